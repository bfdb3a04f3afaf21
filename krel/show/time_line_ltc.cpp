#include "krel/log_stream.h"
#include "krel/show/show_data.h"
#include "krel/show/time_code_chase.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/show/time_engine.h"
#include "krel/show/time_line_impl.h"
#include "krel/timing/clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace krel::show
{

namespace
{

constexpr int32_t play_toggle = 1015;
constexpr int32_t pause_toggle = 1016;
constexpr int32_t seek_request = 2;
constexpr int64_t resync_note_interval_ms = 3000;

std::atomic<int64_t> last_resync_note_ms{std::numeric_limits<int64_t>::min() / 2};

timing::time time_at(int64_t timecode, int64_t rate)
{
    timing::time t;
    t.set_frame_rate(rate);
    t.set_timecode_number(timecode);
    return t;
}

} // namespace

bool time_line::update_ltc()
{
    last_ltc_time = ltc_time;
    if (!ltc_.sources || !ltc_.sources->get_time_code_data())
        return false;
    type::time_code_data& data = *ltc_.sources->get_time_code_data();
    std::lock_guard data_lock(data.get_mutex());
    type::time_code_parameters* source = data.find_parameter(view_.tc_id);
    const bool active = tc_enabled && source && view_.ltc_running;
    if (!active || is_preview_programming())
        return active;

    ltc_time = time_at(ltc_.sources->get_timecode_number(*source, source->fps, true), source->fps);
    const timing::time show_tc = time_code_chase::source_time(*source, false, timing::get_time_ms());

    const double min_level = ltc_.settings ? ltc_.settings->time_code_sync_min_audio_level : 0.0;
    const int32_t min_consecutive = ltc_.settings ? ltc_.settings->time_code_sync_min_consecutive_frames : 0;
    const double max_offset = ltc_.settings ? ltc_.settings->time_code_sync_max_frame_offset : 2.0;

    const int64_t step = ltc_time.get_frame() - last_ltc_time.get_frame();
    const bool same = last_ltc_time == ltc_time;
    bool invalid = false;
    if (std::llabs(step) > 30 || same || ltc_time < timing::time(0.0))
    {
        invalid = true;
        if (!same)
            log_stream::verbose() << "LTC skip: " << ltc_time.to_timecode_string()
                                  << " last LTC: " << last_ltc_time.to_timecode_string();
    }
    else
        invalid = min_level > source->level && source->mode == time_code_interface::mode_linear;

    if (min_consecutive > 0)
    {
        if (std::llabs(step) >= 30)
        {
            consecutive_count = 0;
            invalid = true;
        }
        else
        {
            if (!same)
                ++consecutive_count;
            if (consecutive_count < min_consecutive)
                invalid = true;
        }
    }

    if (step >= 1 && step <= 3)
    {
        ++play_count;
        pause_count = 0;
    }
    else if (!same)
        play_count = 0;
    else
        ++pause_count;

    std::string action;
    if (!invalid && view_.tc_auto && speed_ == 0.0 && play_count >= 5)
    {
        if (ltc_.post_event)
            ltc_.post_event(base_id + play_toggle, 3, "Play");
        action = "LTC auto Play";
    }
    else if (view_.tc_auto_stop && speed_ != 0.0 && pause_count == 5)
    {
        if (ltc_.post_event)
            ltc_.post_event(base_id + pause_toggle, 3, "Pause");
        action = "LTC auto Pause";
    }
    if (!action.empty())
        log_stream::verbose() << action << "@ LTC : " << ltc_time.to_timecode_string()
                              << " - play count : " << play_count << " - pause count : " << pause_count;

    if (!invalid && ltc_.clock)
    {
        double clock_us = 0.0;
        int64_t framerate = 0;
        {
            std::lock_guard clock_lock(ltc_.clock->get_mutex());
            clock_us = ltc_.clock->get_current_time().get_usec();
            framerate = ltc_.clock->get_framerate();
        }
        if (time_code_chase::drifted(show_tc.get_usec(), clock_us, max_offset, framerate))
        {
            const int64_t now = timing::get_time_ms();
            int64_t last = last_resync_note_ms.load();
            if (now - last >= resync_note_interval_ms &&
                last_resync_note_ms.compare_exchange_strong(last, now))
                log_stream::info("show.timeline")
                    << "TC Re-Sync Timeline"
                    << "\n(Note: This issue may have been triggered several times.)";
            if (ltc_.update_callback)
                ltc_.update_callback(seek_request, show_tc, true);
        }
    }
    return true;
}

} // namespace krel::show
