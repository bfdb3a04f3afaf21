#include "krel/media/property.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"

#include <atomic>
#include <cstdio>
#include <locale>
#include <mutex>
#include <set>
#include <sstream>

namespace krel
{

namespace property_detail
{

void report_invalid_type(bool getter, const void* type)
{
    static std::mutex mutex;
    static std::set<std::pair<bool, const void*>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert({getter, type}).second)
            return;
    }
    log_stream::error() << "Media Property: Invalid type"
                        << "\n(Note: This issue may have been triggered several times.)";
}

bool check_same_type(const property_base& a, const property_base& b)
{
    return report_assertion(a.get_type_id() == b.get_type_id(), "type_id_ == other.get_type_id()",
                            "krel/property", __LINE__);
}

} // namespace property_detail

namespace
{

std::ostringstream classic_out()
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    return os;
}

std::istringstream classic_in(const std::string& text)
{
    std::istringstream is(text);
    is.imbue(std::locale::classic());
    return is;
}

// One stream extraction from the start of the text; 0 when none is read.
template <typename N> N read_number(const std::string& text)
{
    auto is = classic_in(text);
    N value{};
    if (!(is >> value))
        return N{};
    return value;
}

template <typename E> std::string code_text(E value)
{
    return std::to_string(int32_t(value));
}

template <typename T> bool plain_less(const T& a, const T& b)
{
    return a < b;
}

} // namespace

template <typename T> bool property<T>::less(const property_base& other) const
{
    if (!property_detail::check_same_type(*this, other))
        return false;
    const T& b = static_cast<const property<T>&>(other).value();
    if constexpr (std::is_same_v<T, std::string>)
        return string_less(value_, b);
    else if constexpr (std::is_same_v<T, math::vector<2, int>>)
        return value_[0] < b[0] || (value_[0] == b[0] && value_[1] < b[1]);
    else if constexpr (std::is_enum_v<T>)
        return int32_t(value_) < int32_t(b);
    else
        return value_ < b;
}

template <typename T> std::string property<T>::to_string() const
{
    if constexpr (std::is_same_v<T, std::string>)
        return value_;
    else if constexpr (std::is_same_v<T, bool>)
        return value_ ? "1" : "0";
    else if constexpr (std::is_enum_v<T>)
        return code_text(value_);
    else if constexpr (std::is_same_v<T, timing::date_time>)
    {
        auto os = classic_out();
        const auto u = [](int16_t v) { return unsigned(uint16_t(v)); };
        os << u(value_.year_) << ' ' << u(value_.month_) << ' ' << u(value_.day_of_week_) << ' '
           << u(value_.day_) << ' ' << u(value_.hour_) << ' ' << u(value_.minute_) << ' ' << u(value_.second_)
           << ' ' << u(value_.milliseconds_);
        return os.str();
    }
    else if constexpr (std::is_same_v<T, math::vector<2, int>>)
        return std::to_string(value_[0]) + " " + std::to_string(value_[1]);
    else if constexpr (std::is_same_v<T, system::sequence_info>)
    {
        auto os = classic_out();
        value_.write_xml(os);
        return os.str();
    }
    else if constexpr (std::is_same_v<T, timing::time>)
    {
        char usec[64];
        std::snprintf(usec, sizeof(usec), "%.32g", value_.get_usec());
        return std::string("<time>\n<usec> ") + usec + " </usec>\n</time>\n";
    }
    else
    {
        auto os = classic_out();
        os << value_;
        return os.str();
    }
}

template <typename T> void property<T>::from_string(const std::string& text)
{
    if constexpr (std::is_same_v<T, std::string>)
        value_ = text;
    else if constexpr (std::is_same_v<T, bool>)
    {
        // Only the stored "1" is true ("true" included reads false).
        value_ = read_number<int64_t>(text) == 1;
    }
    else if constexpr (std::is_enum_v<T>)
        value_ = T(read_number<int32_t>(text));
    else if constexpr (std::is_same_v<T, timing::date_time>)
    {
        value_ = timing::date_time();
        auto is = classic_in(text);
        int16_t* fields[8] = {&value_.year_, &value_.month_,  &value_.day_of_week_, &value_.day_,
                              &value_.hour_, &value_.minute_, &value_.second_,      &value_.milliseconds_};
        for (int16_t* field : fields)
        {
            unsigned number = 0;
            if (!(is >> number))
            {
                *field = 0;
                break;
            }
            *field = int16_t(number);
        }
    }
    else if constexpr (std::is_same_v<T, math::vector<2, int>>)
    {
        auto is = classic_in(text);
        int x = 0, y = 0;
        if (!(is >> x))
            x = 0;
        else if (!(is >> y))
            y = 0;
        value_ = math::vector<2, int>(x, y);
    }
    else if constexpr (std::is_same_v<T, system::sequence_info>)
    {
        value_ = system::sequence_info();
        auto is = classic_in(text);
        value_.read_xml(is);
    }
    else if constexpr (std::is_same_v<T, timing::time>)
    {
        value_ = timing::time(0.0);
        auto is = classic_in(text);
        timing::read_time_xml(is, value_);
        value_.set_frame_rate(0);
    }
    else
        value_ = read_number<T>(text);
}

template class property<uint32_t>;
template class property<double>;
template class property<timing::date_time>;
template class property<std::string>;
template class property<math::vector<2, int>>;
template class property<system::sequence_info>;
template class property<timing::time>;
template class property<pixel_format>;
template class property<color_correction::primaries>;
template class property<video_codec>;
template class property<uint64_t>;
template class property<bool>;

} // namespace krel
