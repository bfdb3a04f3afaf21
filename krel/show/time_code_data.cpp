#include "krel/show/time_code_data.h"

#include "krel/show/show_ids.h"
#include "krel/timing/time.h"

namespace krel::show::type
{

time_code_data::~time_code_data()
{
    clear();
}

int64_t rescale_timecode_frames(int64_t n, int32_t from, int32_t to)
{
    if (from <= 0)
        return n;
    const double x = static_cast<double>(to) / static_cast<double>(from);
    if (x == 1.0)
        return n;
    return (n / 100) * 100 + static_cast<int64_t>(static_cast<double>(n % 100) * x);
}

int64_t time_code_parameters::get_time_code(int32_t rate, bool mark, int64_t now_ms)
{
    if (mark)
        last_read_ms = now_ms;
    const auto default_rate = static_cast<int32_t>(timing::time::get_default_frame_rate());
    int64_t e = timecode;
    if (fps > 0 && static_cast<double>(default_rate) / static_cast<double>(fps) != 1.0)
        e = rescale_timecode_frames(e, fps, default_rate);
    timing::time t;
    t.set_timecode_number(e);
    // Kept in microseconds: whole milliseconds would drop a frame of rates
    // whose frames are not whole milliseconds.
    const double shift = static_cast<double>(offset) * 1000.0;
    double usec = offset_op == 0 ? t.get_usec() + shift : t.get_usec() - shift;
    if (usec < 0.0)
        usec = 0.0;
    const int64_t n = timing::time(usec).to_timecode_number();
    return rate == default_rate ? n : rescale_timecode_frames(n, default_rate, rate);
}

time_code_parameters* time_code_data::add_parameter()
{
    time_code_parameters* added = nullptr;
    {
        std::lock_guard lock(mutex_);
        // An exhausted counter hands out nothing rather than wrapping to a
        // negative id or replacing a record.
        if (next_id_ >= largest_show_id || next_id_ < 0)
            return nullptr;
        ++next_id_;
        auto record = std::make_unique<time_code_parameters>();
        record->id = next_id_;
        record->name = "Time Code " + std::to_string(next_id_);
        added = record.get();
        parameters_[next_id_] = std::move(record);
    }
    changed.emit();
    return added;
}

bool time_code_data::insert_parameter(std::unique_ptr<time_code_parameters> record)
{
    {
        std::lock_guard lock(mutex_);
        const int32_t id = record->id;
        if (parameters_.count(id) != 0)
            return false;
        parameters_[id] = std::move(record);
        // Ids come from texts range-checked, so id + 1 cannot overflow.
        if (next_id_ < id)
            next_id_ = id + 1;
    }
    changed.emit();
    return true;
}

int32_t time_code_data::get_id_counter() const
{
    std::lock_guard lock(mutex_);
    return next_id_;
}

void time_code_data::set_id_counter(int32_t counter)
{
    std::lock_guard lock(mutex_);
    next_id_ = counter;
}

time_code_parameters* time_code_data::find_parameter(int32_t id)
{
    std::lock_guard lock(mutex_);
    const auto it = parameters_.find(id);
    return it == parameters_.end() ? nullptr : it->second.get();
}

void time_code_data::remove_parameter(int32_t id)
{
    {
        std::lock_guard lock(mutex_);
        if (parameters_.erase(id) == 0)
            return;
    }
    changed.emit();
}

void time_code_data::clear()
{
    {
        std::lock_guard lock(mutex_);
        parameters_.clear();
    }
    changed.emit();
}

size_t time_code_data::size() const
{
    std::lock_guard lock(mutex_);
    return parameters_.size();
}

} // namespace krel::show::type
