#include "krel/gl/ui/kglui/label.h"
#include "krel/timing/time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <locale>
#include <muParser.h>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace krel::kglui
{

namespace
{

// A pasted text of some tens of kilobytes makes libstdc++'s regex recurse
// deep enough to overflow the stack; names and codes checked by a pattern
// are far shorter.
constexpr size_t longest_pattern_text = 4096;

// Beyond this the microseconds of a time are no longer whole numbers.
constexpr double longest_time_usec = 9007199254740992.0;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_expression_start(unsigned char c)
{
    if (c >= 8 && c <= 13)
        return true;
    if (is_digit(char(c)))
        return true;
    static const std::string allowed = " !%&()*+,-/:;<=>?$'._[]^{|}~";
    return allowed.find(char(c)) != std::string::npos;
}

int32_t first_space(const std::string& text)
{
    const size_t p = text.find(' ');
    return p == std::string::npos ? -1 : int32_t(p);
}

// A decimal field read from its start: leading blanks skipped, stopped at
// the first other character; saturates instead of overflowing.
int64_t read_field(const std::string& field)
{
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
    {
        negative = field[i] == '-';
        ++i;
    }
    int64_t value = 0;
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10 - 9;
    for (; i < field.size() && is_digit(field[i]); ++i)
        value = value > limit ? std::numeric_limits<int64_t>::max() : value * 10 + (field[i] - '0');
    return negative ? 0 : value;
}

} // namespace

bool is_number_text(const std::string& text)
{
    if (text.empty())
        return true;
    const char first = text[0];
    if (!(first == '-' || is_digit(first) || first == ',' || first == '.'))
        return false;
    int separators = (first == ',' || first == '.') ? 1 : 0;
    for (size_t i = 1; i < text.size(); ++i)
    {
        if (text[i] == ',' || text[i] == '.')
            ++separators;
        else if (!is_digit(text[i]))
            return false;
    }
    return separators <= 1;
}

bool is_number_pair_text(const std::string& text)
{
    const size_t space = text.find(' ');
    if (space == std::string::npos)
        return is_number_text(text);
    if (text.find(' ', space + 1) != std::string::npos)
        return false;
    return is_number_text(text.substr(0, space)) && is_number_text(text.substr(space + 1));
}

bool is_time_code_text(const std::string& text)
{
    if (text.empty())
        return true;
    const char first = text[0];
    if (!(first == '+' || first == '-' || is_digit(first) || first == ':' || first == '.'))
        return false;
    int separators = (first == ':' || first == '.') ? 1 : 0;
    for (size_t i = 1; i < text.size(); ++i)
    {
        if (text[i] == ':' || text[i] == '.')
            ++separators;
        else if (!is_digit(text[i]))
            return false;
    }
    return separators <= 3;
}

bool validate_regex(const std::string& text, const std::string& pattern)
{
    if (pattern.empty())
        return true;
    try
    {
        return std::regex_match(text, std::regex(pattern, std::regex::ECMAScript));
    }
    catch (const std::regex_error& e)
    {
        throw std::runtime_error(std::string("Exception in validate_regex() - ") + e.what());
    }
}

bool evaluate_expression(const std::string& text, double& value)
{
    try
    {
        mu::Parser parser;
        // Only numbers, operators and functions: no named constants, so "pi"
        // stays as typed.
        parser.ClearConst();
        parser.DefineOprt(
            "%", [](double a, double b) { return std::fmod(a, b); }, mu::prMUL_DIV);
        parser.SetExpr(text);
        const double result = parser.Eval();
        if (parser.GetNumResults() != 1)
            return false;
        value = result;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool parse_time_text(const std::string& text, timing::time& value)
{
    if (text.empty())
        return false;
    std::string rest = text;
    char sign = 0;
    if (rest[0] == '+' || rest[0] == '-')
    {
        sign = rest[0];
        rest.erase(0, 1);
    }
    int64_t fields[4] = {0, 0, 0, 0}; // frames, seconds, minutes, hours
    if (rest.find(':') != std::string::npos)
    {
        size_t end = rest.size();
        for (int f = 0; f < 4; ++f)
        {
            const size_t colon = rest.rfind(':', end == 0 ? std::string::npos : end - 1);
            const bool last = colon == std::string::npos || end == 0;
            const size_t begin = last ? 0 : colon + 1;
            fields[f] = read_field(rest.substr(begin, end - begin));
            if (last)
                break;
            end = colon;
        }
    }
    else
    {
        size_t end = rest.size();
        for (int f = 0; f < 3 && end > 0; ++f)
        {
            const size_t begin = end >= 2 ? end - 2 : 0;
            fields[f] = read_field(rest.substr(begin, end - begin));
            end = begin;
        }
        if (end > 0)
            fields[3] = read_field(rest.substr(0, end));
    }
    // The total in frames, checked before a time is made from it.
    const int64_t fps = std::max<int64_t>(1, (timing::time::get_default_frame_rate() + 999) / 1000);
    __int128 frames = __int128(fields[3]) * 3600 * fps + __int128(fields[2]) * 60 * fps +
                      __int128(fields[1]) * fps + fields[0];
    const double usec_per_frame = 1e6 / (double(timing::time::get_default_frame_rate()) / 1000.0);
    if (double(frames) * usec_per_frame > longest_time_usec)
        return false;
    const timing::time typed(fields[3], fields[2], fields[1], fields[0]);
    timing::time result = value;
    if (sign == '+')
        result += typed;
    else if (sign == '-')
        result -= typed;
    else
        result = typed;
    if (!std::isfinite(result.get_usec()) || std::fabs(result.get_usec()) > longest_time_usec)
        return false;
    value = result;
    return true;
}

bool label::accepts(const std::string& candidate, const std::string& inserted) const
{
    switch (text_mode_)
    {
    case 0:
    case 1:
    case 2:
    case 8:
        return true;
    case 3:
        return is_number_text(candidate);
    case 4:
        return is_number_pair_text(candidate);
    case 5:
        return is_expression_start((unsigned char)inserted[0]);
    case 6:
        return is_time_code_text(candidate);
    case 7:
        if (candidate.size() > longest_pattern_text)
            return false;
        return validate_regex(candidate, validation_pattern_);
    default:
        return false;
    }
}

bool label::insert_text(const std::string& text)
{
    if (text.empty())
        return false;
    std::string inserted = text;
    switch (text_mode_)
    {
    case 0:
    case 1:
    case 7:
        std::replace(inserted.begin(), inserted.end(), '\n', ' ');
        break;
    case 3:
    case 4:
    case 5:
        std::replace(inserted.begin(), inserted.end(), ',', '.');
        break;
    case 6:
        std::replace(inserted.begin(), inserted.end(), '.', ':');
        break;
    default:
        break;
    }
    const int32_t length = int32_t(label_.size());
    const int32_t low = std::clamp(std::min(anchor_pos_, marker_pos_), 0, length);
    const int32_t high = std::clamp(std::max(anchor_pos_, marker_pos_), 0, length);
    std::string copy = label_;
    copy.erase(size_t(low), size_t(high - low));
    copy.insert(size_t(low), inserted);
    if (!accepts(copy, inserted))
        return false;
    set_text(copy);
    const int32_t at = low + int32_t(inserted.size());
    anchor_pos_ = at;
    marker_pos_ = at;
    blink_counter_ = 0;
    if (text_mode_ == 1)
        send_text_event();
    return true;
}

void label::select_next_part(bool backwards)
{
    const int32_t length = int32_t(label_.size());
    if (text_mode_ == 4)
    {
        const int32_t space = first_space(label_);
        if (space < 0)
        {
            anchor_pos_ = 0;
            marker_pos_ = length;
        }
        else if (anchor_pos_ <= space)
        {
            anchor_pos_ = space + 1;
            marker_pos_ = length;
        }
        else
        {
            anchor_pos_ = 0;
            marker_pos_ = space;
        }
        return;
    }
    if (text_mode_ != 6)
        return;
    std::vector<int32_t> colons;
    for (int32_t i = 0; i < length; ++i)
        if (label_[size_t(i)] == ':')
            colons.push_back(i);
    const int32_t k = int32_t(colons.size());
    if (k == 0)
    {
        anchor_pos_ = 0;
        marker_pos_ = length;
        return;
    }
    int32_t t = 0;
    for (int32_t c : colons)
        if (c < anchor_pos_)
            ++t;
    auto field_start = [&](int32_t f) { return f == 0 ? 0 : colons[size_t(f - 1)] + 1; };
    auto field_end = [&](int32_t f) { return f >= k ? length : colons[size_t(f)]; };
    int32_t target = 0;
    if (!backwards)
        target = t >= k ? 0 : t + 1;
    else
        target = t == 0 ? k : t - 1;
    anchor_pos_ = field_start(target);
    marker_pos_ = field_end(target);
}

void label::convert_on_leave()
{
    if (text_mode_ == 5)
    {
        double value = 0.0;
        if (evaluate_expression(label_, value))
        {
            char buffer[64];
            if (std::isfinite(value))
                std::snprintf(buffer, sizeof buffer, "%.4f", value);
            else
                std::snprintf(buffer, sizeof buffer, "%f", value);
            // Huge finite values need more room than a fixed buffer.
            if (std::isfinite(value) && std::fabs(value) >= 1e40)
            {
                std::ostringstream big;
                big.imbue(std::locale::classic());
                big << std::fixed << std::setprecision(4) << value;
                label_ = big.str();
            }
            else
            {
                label_ = buffer;
            }
        }
    }
    else if (text_mode_ == 6)
    {
        timing::time base(0.0);
        if (!parse_time_text(previous_label_, base))
            base = timing::time(0.0);
        if (parse_time_text(label_, base))
            label_ = base.to_timecode_string();
    }
}

} // namespace krel::kglui
