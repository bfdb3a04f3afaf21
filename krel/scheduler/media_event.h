#pragma once

#include "krel/scheduler/scheduler_event.h"

#include <memory>

namespace krel::gl
{
class texture_rectangle;
}
namespace krel::media
{
class media_system;
class player;
} // namespace krel::media

namespace krel::scheduler
{

// Plays a converted image or video of the media library in its own player
// and draws its current frame with the event's fades.
class media_event : public scheduler_event
{
  public:
    static constexpr int32_t play_loop = 0;
    static constexpr int32_t play_once = 1;
    static constexpr int32_t play_ping_pong = 2;
    // Loops counted into a duration: enough for any show, small enough that
    // duration x loops stays far inside 64 bits.
    static constexpr int32_t max_loop_count = 100000;

    explicit media_event(media::media_system* system);
    ~media_event() override;

    void draw(unsigned a, unsigned b, float opacity) override;
    void trigger(const timing::time& local_position) override;
    void stop() override;
    // A video's own duration (times the loop count unless played once);
    // the stored duration for anything else.
    timing::time get_duration() const override;
    void write(std::ostream& os) const override;
    void read(std::istream& is) override;

    // The fade factor at the current position: 0..1.
    double get_fade_factor() const;
    bool prepare_player();

    // From outside: clamped to 1..max_loop_count; play modes 0..2.
    void set_loop_count(int64_t count);
    void set_play_mode(int32_t mode);
    int32_t get_loop_count() const { return loop_count_; }
    int32_t get_play_mode() const { return play_mode_; }

  private:
    int64_t target_frame() const;

    std::unique_ptr<media::player> player_;
    int32_t loop_count_ = 1;
    int32_t play_mode_ = play_once;
    media::media_system* media_system_;
    std::unique_ptr<gl::texture_rectangle> texture_;
};

} // namespace krel::scheduler
