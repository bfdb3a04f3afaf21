#pragma once

#include "krel/serializable.h"
#include "krel/signal.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel
{
class xml_reader;
}

namespace krel::scheduler
{

// Event type ids: the keys of the type registry, stored as "event_type".
inline constexpr int32_t cue_event_type = 0;
inline constexpr int32_t media_event_type = 1;

// One entry of a scheduler playlist: what it refers to and its place and
// length on the playlist's timeline.
class scheduler_event : public serializable<scheduler_event>
{
  public:
    scheduler_event() = default;
    virtual ~scheduler_event() = default;
    scheduler_event(const scheduler_event&) = delete;
    scheduler_event& operator=(const scheduler_event&) = delete;

    // Emitted after an edit of the loop count or the duration.
    signal<> changed;
    signal<> name_changed;

    virtual void draw(unsigned a, unsigned b, float opacity) {}
    // Plays the event at a position inside it.
    virtual void trigger(const timing::time& local_position) { position = local_position; }
    virtual void stop() { position = timing::time(-1.0); }
    virtual timing::time get_duration() const { return duration; }
    virtual void write(std::ostream& os) const;
    virtual void read(std::istream& is);

    // 0 <= position <= duration.
    bool is_active() const;
    double get_progress() const;
    timing::time get_remaining_time() const;
    void set_name(const std::string& text);
    void set_event_type(int32_t type) { event_type = type; }

    // Stored values from outside (the panel, a replayed edit, a file): a
    // negative or not-a-number time becomes 0.
    void set_duration(const timing::time& value);
    void set_fade_in(const timing::time& value);
    void set_fade_out(const timing::time& value);

    timing::time position{-1.0};
    int32_t id = -1;
    int32_t external_id = -1;
    int32_t event_type = -1;
    std::string name;
    timing::time start;
    timing::time duration;
    timing::time fade_in;
    timing::time fade_out;

  protected:
    // The "scheduler_event" element; its reader registers the handlers of
    // the element's children (times land in `times` and are checked by
    // apply_base_times once read).
    struct base_times
    {
        timing::time duration, fade_in, fade_out;
    };
    void write_base(std::ostream& os) const;
    void bind_base(xml_reader& reader, base_times& times);
    void apply_base_times(const base_times& times);
};

// Whole frames of a time at the default rate.
int64_t frames_of(const timing::time& value);
timing::time time_of_frames(int64_t frames);
// How much of an event shows at a local position: rising over the fade-in,
// falling over the fade-out, 1 between. A fade shorter than one frame is no
// fade (it has no frames to divide by).
double fade_factor(const timing::time& position, const timing::time& duration, const timing::time& fade_in,
                   const timing::time& fade_out);
// A time that is not negative and is a number.
timing::time sanitized_time(const timing::time& value);

} // namespace krel::scheduler
