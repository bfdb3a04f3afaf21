// A sub-sequence following an external time code.
#include "krel/show/show_data.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_code_chase.h"
#include "krel/show/time_code_data.h"

#include <cstdlib>
#include <mutex>

namespace krel::show
{

namespace
{

std::mutex callback_mutex;
chase_callback auto_play;
chase_callback auto_pause;

chase_callback get_callback(const chase_callback& callback)
{
    std::lock_guard lock(callback_mutex);
    return callback;
}

timing::time time_of(int64_t number)
{
    timing::time t;
    t.set_timecode_number(number);
    return t;
}

constexpr int32_t chase_jump_frames = 30;
constexpr int32_t chase_fire_count = 5;

} // namespace

void set_time_code_auto_play_callback(chase_callback callback)
{
    std::lock_guard lock(callback_mutex);
    auto_play = std::move(callback);
}

void set_time_code_auto_pause_callback(chase_callback callback)
{
    std::lock_guard lock(callback_mutex);
    auto_pause = std::move(callback);
}

double sub_sequence::get_speed() const
{
    std::lock_guard lock(clock_->get_mutex());
    return clock_->get_speed();
}

void sub_sequence::chase_time_code(const std::shared_ptr<type::time_code_data>& data, int64_t now_ms)
{
    if (!itc_enable_ || !data)
        return;
    if (now_ms == 0)
        now_ms = clock_->clock_ms();
    int64_t a_number = 0;
    timing::time a;
    {
        std::lock_guard lock(data->get_mutex());
        type::time_code_parameters* source = data->find_parameter(itc_id_);
        if (source == nullptr || !source->active)
            return;
        a_number =
            source->get_time_code(static_cast<int32_t>(timing::time::get_default_frame_rate()), true, now_ms);
        a = time_code_chase::source_time(*source, false, now_ms);
    }
    // Steps of the code are counted in its frame labels.
    const int64_t frame_b = time_of(last_time_code_).get_frame();
    const int64_t frame_c = time_of(a_number).get_frame();

    const timing::time d = clock_->get_current_time(now_ms);
    const bool skip =
        std::llabs(frame_b - frame_c) > chase_jump_frames || a_number == last_time_code_ || a_number < 0;

    const double max_frames = settings_ != nullptr ? settings_->time_code_sync_max_frame_offset : 2.0;
    if (time_code_chase::drifted(a.get_usec(), d.get_usec(), max_frames, timing::time::get_default_frame_rate()) &&
        !skip)
        clock_->set_time(a, now_ms);

    int32_t& advancing = chase_counters_[0];
    int32_t& stalled = chase_counters_[1];
    const double speed = get_speed();
    const chase_callback play = get_callback(auto_play);
    const chase_callback pause = get_callback(auto_pause);
    if (play && itc_aplay_ && speed == 0.0 && advancing == chase_fire_count)
        play(*this);
    else if (pause && itc_apause_ && speed != 0.0 && stalled == chase_fire_count)
        pause(*this);

    if (frame_b < frame_c && frame_c < frame_b + 4)
    {
        ++advancing;
        stalled = 0;
    }
    else if (a_number == last_time_code_)
        ++stalled;
    else
        advancing = 0;
    last_time_code_ = a_number;
}

} // namespace krel::show
