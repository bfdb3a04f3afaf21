#pragma once

#include "krel/system/sequence_info.h"
#include "krel/video/image_media_file_decoder.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace krel
{
class async;
}
namespace krel::gl
{
class framebuffer;
}
namespace krel::threading
{
class semaphore;
}

namespace krel::video
{

// A directory of numbered pictures played as a video. While playing, a
// loader thread reads the requested frame in the background and the render
// thread keeps showing the picture loaded before; stopped, the frame asked
// for is read when it is drawn, so a seek shows at once. A frame whose file
// is missing shows colour bars. The frame clock runs at the process-wide default frame rate
// from the moment the speed was set; frame numbers wrap into the sequence
// in both directions.
class image_sequence_media_file_decoder : public image_media_file_decoder
{
  public:
    image_sequence_media_file_decoder();
    ~image_sequence_media_file_decoder() override;

    // Opens the first image sequence of the directory and loads its frame 0.
    bool open(const std::string& path) override;
    bool is_open() const override { return info_.is_valid(); }
    // Open and running faster than 1/240.
    bool is_playing() const override;
    void play() override { set_speed(1.0); }
    // Holds the frame that was showing.
    void pause() override;
    void stop() override { pause(); }
    // Stops, then moves n frames on (not past the last frame) or back (not
    // before the first).
    void step_forward(int32_t frames) override;
    void step_backward(int32_t frames) override;
    // A speed of magnitude above 1/240 starts the clock now; below, it stops.
    void set_speed(double speed) override;
    double get_speed() const override { return speed_.load(); }
    // While playing the frame is the clock's (raw first moves the clock to
    // the frame given); the loader is asked for it.
    void set_frame(int64_t frame, bool raw) override;
    int64_t get_current_frame(bool raw) const override;
    uint32_t get_start_frame() const override { return uint32_t(info_.sequence_start_); }
    double get_frame_rate() const override { return fps_.load(); }
    void set_frame_rate(double rate) override { fps_.exchange(rate); }
    uint32_t get_frame_count() const override { return is_open() ? uint32_t(info_.sequence_length_) : 0; }
    uint32_t get_width() const override { return uint32_t(width_); }
    uint32_t get_height() const override { return uint32_t(height_); }
    int32_t get_pixel_format() const override { return pixel_format_; }
    // The clock's frame (render_frame of get_current_frame).
    bool render_current(gl::texture_rectangle& texture) override;
    // The given frame, wrapped into the sequence: held, read now when
    // stopped, else asked of the loader while the picture held is shown.
    bool render_frame(gl::texture_rectangle& texture, int32_t frame, bool force) override;
    using media_file_decoder::get_picture;
    using media_file_decoder::get_picture_rgb;
    bool get_picture(picture_rgba8& target) override;
    bool get_picture_rgb(picture_rgb8& target) override;

    // The frame whose picture is held, -1 when none.
    int32_t get_loaded_frame() const { return loaded_frame_.load(); }
    const system::sequence_info& get_sequence_info() const { return info_; }

  private:
    // Loads frame i unless it is the one held: read outside the mutex,
    // taken in under it.
    bool load_frame(int32_t frame);
    void loader_loop();
    // Into 0 .. frame count - 1.
    int32_t wrap(int64_t frame) const;
    bool frame_file_exists(int32_t frame) const;
    void draw_colour_bars(gl::texture_rectangle& texture);

    system::sequence_info info_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t pixel_format_ = media::pixel_format_none;
    std::atomic<int32_t> loaded_frame_{-1};
    std::atomic<int32_t> requested_frame_{-1};
    std::atomic<double> fps_;
    std::atomic<double> speed_{0.0};
    std::atomic<double> start_us_{0.0};
    // Guards the picture, its upload and the description; never held while
    // a frame is read from its file.
    mutable std::recursive_mutex mutex_;
    // Counts the opens, so that a frame read for an earlier sequence is not
    // taken in.
    uint64_t generation_ = 0;
    std::unique_ptr<threading::semaphore> wake_;
    std::atomic<bool> exit_{false};
    std::unique_ptr<async> loader_;
    std::unique_ptr<gl::framebuffer> framebuffer_;
};

} // namespace krel::video
