#include "krel/timing/date_time.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <istream>
#include <ostream>

namespace krel::timing
{

namespace
{

std::string two_digits(int value)
{
    return value < 10 && value >= 0 ? "0" + std::to_string(value) : std::to_string(value);
}

} // namespace

date_time::date_time(int16_t year, int16_t month, int16_t day) : year_(year), month_(month), day_(day) {}

date_time::date_time(int16_t year, int16_t month, int16_t day, int16_t day_of_week, int16_t hour, int16_t minute,
                     int16_t second, int16_t milliseconds)
    : year_(year), month_(month), day_(day), day_of_week_(day_of_week), hour_(hour), minute_(minute), second_(second),
      milliseconds_(milliseconds)
{
}

date_time::date_time(now_t)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    year_ = int16_t(local.tm_year + 1900);
    month_ = int16_t(local.tm_mon + 1);
    day_ = int16_t(local.tm_mday);
    day_of_week_ = int16_t(local.tm_wday);
    hour_ = int16_t(local.tm_hour);
    minute_ = int16_t(local.tm_min);
    second_ = int16_t(local.tm_sec);
    milliseconds_ = int16_t(ts.tv_nsec / 1'000'000);
}

date_time::date_time(double day_number)
{
    // Half a millisecond guards the floors below against representation error.
    const double d = day_number + 5.787037037037037e-9;
    const double jd = std::floor(d);
    // Richards' algorithm for the Gregorian calendar.
    const long long J = static_cast<long long>(jd);
    const long long f = J + 1401 + (((4 * J + 274277) / 146097) * 3) / 4 - 38;
    const long long e = 4 * f + 3;
    const long long g = (e % 1461) / 4;
    const long long h = 5 * g + 2;
    day_ = int16_t((h % 153) / 5 + 1);
    month_ = int16_t(((h / 153 + 2) % 12) + 1);
    year_ = int16_t(e / 1461 - 4716 + (12 + 2 - month_) / 12);
    day_of_week_ = 0;

    double ms = (d - jd) * 86'400'000.0;
    const long long total = static_cast<long long>(std::floor(ms));
    hour_ = int16_t(total / 3'600'000);
    minute_ = int16_t((total / 60'000) % 60);
    second_ = int16_t((total / 1000) % 60);
    milliseconds_ = int16_t(total % 1000);
}

double date_time::get_day_number() const
{
    // Fliegel and Van Flandern, integer arithmetic with truncating division.
    const long long a = (long long)month_ - 14;
    const long long b = (long long)year_ + a / 12;
    const long long jd =
        day_ + ((a % 12) * 367 + 4404) / 12 + (b + 4800) * 1461 / 4 - ((b + 4900) / 100) * 3 / 4 - 32075;
    const double fraction =
        double((((long long)hour_ * 60 + minute_) * 60 + second_) * 1000 + milliseconds_) / 86'400'000.0;
    return double(jd) + fraction;
}

bool date_time::operator==(const date_time& o) const
{
    return year_ == o.year_ && month_ == o.month_ && day_ == o.day_ && day_of_week_ == o.day_of_week_ &&
           hour_ == o.hour_ && minute_ == o.minute_ && second_ == o.second_ && milliseconds_ == o.milliseconds_;
}

std::string date_time::get_date_string() const
{
    return std::to_string(year_) + date_separator_ + two_digits(month_) + date_separator_ + two_digits(day_);
}

std::string date_time::get_time_string() const
{
    return two_digits(hour_) + time_separator_ + two_digits(minute_) + time_separator_ + two_digits(second_);
}

std::string date_time::to_string() const
{
    // Noon and the afternoon hours are PM; hour 12 stays 12.
    const int hour12 = hour_ > 12 ? hour_ - 12 : hour_;
    return get_date_string() + " " + two_digits(hour12) + time_separator_ + two_digits(minute_) + " " +
           (hour_ >= 12 ? "PM" : "AM");
}

const date_time& date_time::empty_date()
{
    static const date_time empty;
    return empty;
}

void date_time::from_json(const nlohmann::json& json)
{
    int16_t* fields[] = {&year_, &month_, &day_of_week_, &day_, &hour_, &minute_, &second_, &milliseconds_};
    const char* keys[] = {"year", "month", "day_of_week", "day", "hour", "minute", "second", "milliseconds"};
    for (int i = 0; i < 8; ++i)
    {
        *fields[i] = 0;
        read_int(json, keys[i], *fields[i]);
    }
}

void date_time::to_json(nlohmann::json& json) const
{
    json["year"] = year_;
    json["month"] = month_;
    json["day_of_week"] = day_of_week_;
    json["day"] = day_;
    json["hour"] = hour_;
    json["minute"] = minute_;
    json["second"] = second_;
    json["milliseconds"] = milliseconds_;
}

void date_time::write(std::ostream& os) const
{
    os << year_ << ' ' << month_ << ' ' << day_of_week_ << ' ' << day_ << ' ' << hour_ << ' ' << minute_ << ' '
       << second_ << ' ' << milliseconds_;
}

void date_time::read(std::istream& is)
{
    is >> year_ >> month_ >> day_of_week_ >> day_ >> hour_ >> minute_ >> second_ >> milliseconds_;
}

} // namespace krel::timing
