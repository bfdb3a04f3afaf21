#include "krel/monitoring/view_values.h"

#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/profiler_repository.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

namespace krel::monitoring::view
{

namespace
{

// Below this a minimum counts as measured.
constexpr double measured_below = 2147483647.0;

constexpr std::array<double, 3> low_color{0.0, 0.3, 0.0};
constexpr std::array<double, 3> middle_color{0.9, 0.9, 0.0};
constexpr std::array<double, 3> high_color{0.8, 0.0, 0.0};

color mix(const std::array<double, 3>& from, const std::array<double, 3>& to, double d)
{
    d = std::clamp(d, 0.0, 1.0);
    return {from[0] * (1 - d) + to[0] * d, from[1] * (1 - d) + to[1] * d, from[2] * (1 - d) + to[2] * d, 1.0};
}

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}

} // namespace

const std::array<const char*, column_count> column_titles = {
    "Call/Sec", "CPU Min", "CPU Avg", "CPU Max", "CPU Usage", "GPU Min", "GPU Avg", "GPU Max", "GPU Usage"};
const std::array<const char*, column_count> column_short_titles = {"Calls/Sec", "Min", "Avg", "Max", "%",
                                                                   "Min",       "Avg", "Max", "%"};

bool is_cpu_measured(const profiler& record)
{
    return record.cpu_min < measured_below;
}

bool is_gpu_measured(const profiler& record)
{
    return record.gpu_min < measured_below;
}

double column_value(int32_t column, const profiler& record)
{
    const bool cpu = column >= 0 && column <= 4;
    if (cpu ? !is_cpu_measured(record) : !is_gpu_measured(record))
        return 0.0;
    switch (column)
    {
    case 0:
        return double(record.num_iter);
    case 1:
        return record.cpu_min;
    case 2:
        return record.cpu_total / (record.num_iter == 0 ? 1 : record.num_iter);
    case 3:
        return record.cpu_max;
    case 4:
        return record.cpu_usage;
    case 5:
        return record.gpu_min;
    case 6:
        return record.gpu_total / (record.gpu_num_iter == 0 ? 1 : record.gpu_num_iter);
    case 7:
        return record.gpu_max;
    case 8:
        return record.gpu_usage;
    default:
        return 0.0;
    }
}

std::string column_text(int32_t column, const profiler& record)
{
    if (column < 0 || column >= column_count)
        return "-";
    const bool cpu = column <= 4;
    if (cpu ? !is_cpu_measured(record) : !is_gpu_measured(record))
        return "-";
    if (column == 0)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%5d", record.num_iter);
        return text;
    }
    return format(column == 4 || column == 8 ? "%0.1f" : "%0.4f", column_value(column, record));
}

color threshold_color(double x, double t)
{
    if (x < t)
        return mix(low_color, middle_color, t > 0 ? x / t : 1.0);
    // With t at 1 or above there is no upper segment: anything from t on is
    // the high colour.
    return mix(middle_color, high_color, t < 1 ? (x - t) / (1 - t) : 1.0);
}

color get_cell_color(int32_t column, const profiler& record, double red_threshold, double yellow_threshold)
{
    const double red = red_threshold > 0 ? red_threshold : 1.0;
    const double mid = yellow_threshold / red;
    if (column >= 0 && column <= 4 && is_cpu_measured(record))
    {
        if (column == 0)
            return record.num_iter > calls_red_above ? color_red : color_black;
        if (column == 4)
            return threshold_color(record.cpu_usage * 0.02, 0.3);
        return threshold_color(column_value(column, record) / red, mid);
    }
    if (column >= 5 && column <= 8 && is_gpu_measured(record))
    {
        if (column == 8)
            return threshold_color(record.gpu_usage * 0.02, 0.3);
        return threshold_color(column_value(column, record) / red, mid);
    }
    return color_black;
}

color get_cell_color(int32_t column, const profiler& record)
{
    const profiler_repository* holder = profiler_repository::instance();
    return get_cell_color(column, record, holder->red_threshold, holder->yellow_threshold);
}

bool read_leading_integer(std::string_view text, int64_t& value)
{
    value = 0;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated negatively, so the smallest 64-bit number fits too.
    int64_t result = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const int digit = text[i] - '0';
        if (result < (std::numeric_limits<int64_t>::min() + digit) / 10)
            return false;
        result = result * 10 - digit;
    }
    if (!negative)
    {
        if (result == std::numeric_limits<int64_t>::min())
            return false;
        result = -result;
    }
    value = result;
    return true;
}

} // namespace krel::monitoring::view
