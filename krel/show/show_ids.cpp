#include "krel/show/show_ids.h"

#include "krel/log_stream.h"

#include <algorithm>
#include <limits>

namespace krel::show
{

namespace
{

constexpr int32_t counter_end = std::numeric_limits<int32_t>::max();

// The id a counter value gives and the value after it.
int32_t id_of(int32_t value)
{
    return value == std::numeric_limits<int32_t>::min() ? counter_end : (value < 0 ? -value : value);
}

void report_exhausted()
{
    log_stream::error("show") << "show ids : id counter exhausted at " << counter_end;
}

} // namespace

int32_t take_show_id(int32_t& counter)
{
    const int32_t id = id_of(counter);
    if (counter == counter_end)
        report_exhausted();
    else
        ++counter;
    return id;
}

int32_t take_show_id(std::atomic<int32_t>& counter)
{
    int32_t value = counter.load();
    while (true)
    {
        if (value == counter_end)
        {
            report_exhausted();
            return counter_end;
        }
        if (counter.compare_exchange_weak(value, value + 1))
            return id_of(value);
    }
}

int32_t checked_id_counter(int64_t value, int32_t largest_in_use, const std::string& name)
{
    // Never at or below an id in use: the next id taken would repeat it.
    const int32_t above =
        std::max<int32_t>(largest_in_use < largest_show_id ? largest_in_use + 1 : counter_end, 1);
    if (is_valid_show_id(value))
        return std::max(int32_t(value), largest_in_use < 0 ? int32_t(value) : above);
    const int32_t replacement = above;
    log_stream::warning("show") << "show ids : " << name << " " << value << " is out of range; "
                                << replacement << " is used instead";
    return replacement;
}

int32_t id_repair::repair(int32_t id)
{
    const bool valid = is_valid_show_id(id);
    if (valid)
        largest_ = std::max(largest_, id);
    if (largest_ >= 0 && counter_ <= largest_)
        counter_ = largest_ + 1;
    if (!valid || !seen_.insert(id).second)
    {
        id = take_show_id(counter_);
        seen_.insert(id);
    }
    return id;
}

} // namespace krel::show
