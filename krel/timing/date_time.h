#pragma once

#include "krel/jsonable.h"
#include "krel/serializable.h"

#include <cstdint>
#include <string>

namespace krel::timing
{

// A calendar date and time of day (local time), with text and JSON forms.
class date_time : public serializable<date_time>, public jsonable
{
public:
    struct now_t
    {
    };
    static constexpr now_t now{};

    date_time() = default;
    date_time(int16_t year, int16_t month, int16_t day);
    date_time(int16_t year, int16_t month, int16_t day, int16_t day_of_week, int16_t hour, int16_t minute,
              int16_t second, int16_t milliseconds);
    explicit date_time(now_t);
    explicit date_time(double day_number);
    date_time(const date_time&) = default;
    date_time& operator=(const date_time&) = default;
    ~date_time() override = default;

    // Julian day number of the date plus the fraction of the day.
    double get_day_number() const;
    double to_milliseconds() const { return get_day_number() * 86'400'000.0; }
    date_time next_day() const { return date_time(get_day_number() + 1.0); }
    date_time previous_day() const { return date_time(get_day_number() - 1.0); }

    // Equality compares the eight fields (not the separators).
    bool operator==(const date_time& other) const;
    bool operator!=(const date_time& other) const { return !(*this == other); }
    // Ordering compares the day numbers: the day of week never decides.
    bool operator<(const date_time& other) const { return get_day_number() < other.get_day_number(); }
    bool operator>(const date_time& other) const { return other < *this; }

    std::string get_date_string() const;
    std::string get_time_string() const;
    // Date and a 12-hour clock: "2024/03/09 01:05 PM".
    std::string to_string() const;

    static const date_time& empty_date();

    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    // Text form: the eight numbers, year, month, day_of_week, day, hour,
    // minute, second, milliseconds, separated by blanks.
    void write(std::ostream& os) const;
    void read(std::istream& is);

    int16_t year_ = 1;
    int16_t month_ = 1;
    int16_t day_ = 1;
    int16_t day_of_week_ = 0;
    int16_t hour_ = 0;
    int16_t minute_ = 0;
    int16_t second_ = 0;
    int16_t milliseconds_ = 0;
    std::string date_separator_ = "/";
    std::string time_separator_ = ":";
};

} // namespace krel::timing
