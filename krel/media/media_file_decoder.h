#pragma once

#include "krel/audio/audio_buffer_queue.h"
#include "krel/color/colorspaces_impl.h"
#include "krel/picture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace krel::gl
{
class texture_rectangle;
}
namespace krel::audio
{
class audio_buffer;
}

namespace krel::media
{

// Decoder kinds (get_type).
enum decoder_kind : int32_t
{
    decoder_kind_vci = 0,
    decoder_kind_aci = 1,
    decoder_kind_frames = 4, // Media Foundation video, still images, image sequences
    decoder_kind_wmf_audio = 5,
    decoder_kind_vc4 = 8,
};

// Pixel-format codes of decoded frames.
enum pixel_format : int32_t
{
    pixel_format_none = -1,
    pixel_format_auto = 0,
    pixel_format_bgr = 1,
    pixel_format_yv12 = 2,
    pixel_format_uyvy = 3,
    pixel_format_yuyv = 4,
    pixel_format_yvyu = 5,
    pixel_format_yuy2 = 6,
    pixel_format_yvu9 = 7,
    pixel_format_bgra = 8,
    pixel_format_rgb = 9,
    pixel_format_ya14 = 10,
    pixel_format_uyvyt = 11,
    pixel_format_rgba = 12,
    pixel_format_argb = 13,
    pixel_format_ya16 = 16,
    pixel_format_uyva = 17,
    pixel_format_bgra64 = 30,
    pixel_format_argb64 = 31,
    pixel_format_bgr48 = 32,
    pixel_format_p016 = 33,
    pixel_format_bgr32 = 34,
    pixel_format_rgb32 = 35,
    pixel_format_v210 = 36,
    pixel_format_rgba64f = 37,
    pixel_format_rgb48f = 38,
    pixel_format_ya16f = 39,
    pixel_format_rgb30 = 40,
};

// Loop modes.
enum loop_mode : int32_t
{
    loop_mode_loop = 0,
    loop_mode_once = 1,
    loop_mode_ping_pong = 2,
    loop_mode_ping_pong_alt = 3,
};

// "Auto", "BGR" ... for the codes of the table, "-" for every other code.
std::string get_pixel_format_name(int32_t format);
// "Uncompressed", "H264" ... and "Unknown" for every other code.
std::string get_codec_name(int32_t codec);
// Whether frames of the format carry alpha (8, 10, 12, 13, 16, 17, 30, 31, 37, 39).
bool is_alpha_pixel_format(int32_t format);

// The visible part of a decoded frame, in pixels; all zero for the whole frame.
struct media_region
{
    int32_t full_width = 0;
    int32_t full_height = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const media_region&) const = default;
};

// How far an audio extraction got, shared with the thread that asks.
struct audio_read_progress
{
    std::mutex mutex;
    double progress = 0.0;
    int32_t state = 0; // 0 run, 1 cancel, 2 pause
};

// The interface behind which every media file plays: video containers,
// still images, image sequences and audio. A decoder a subclass does not
// implement answers the safe base values (0, false, -1, empty) and does
// nothing for commands; rendering and picture calls then return false and
// leave their target untouched. Frames count from 0; positions are 0 at the
// first frame and 1 at the last; times are seconds. The render operations
// run on the thread that owns the GL context. Held by shared ownership.
class media_file_decoder
{
  public:
    media_file_decoder() = default;
    virtual ~media_file_decoder() = default;
    media_file_decoder(const media_file_decoder&) = delete;
    media_file_decoder& operator=(const media_file_decoder&) = delete;

    virtual int32_t get_type() const = 0;
    virtual void close() {}
    virtual bool open(const std::string& path) { return false; }
    virtual bool is_open() const { return false; }
    virtual bool is_playing() const { return false; }
    virtual void play() {}
    virtual void pause() {}
    virtual void stop() {}
    virtual void step_backward(int32_t frames) {}
    virtual void step_forward(int32_t frames) {}
    virtual void set_speed(double speed) {}
    virtual double get_speed() const { return 0.0; }
    virtual void seek(double position) {}
    virtual double get_position() const { return 0.0; }
    virtual void seek_time(double seconds) {}
    virtual double get_time() const { return 0.0; }
    virtual void set_frame(int64_t frame, bool raw) {}
    virtual int64_t get_current_frame(bool raw) const { return 0; }
    virtual double get_frame_fraction() const { return 0.0; }
    virtual int64_t get_file_frame(int64_t frame, bool unfolded) const { return 0; }
    virtual bool is_looping() const { return false; }
    virtual void set_looping(bool looping) {}
    virtual void set_in_frame(uint32_t frame) {}
    virtual void set_out_frame(uint32_t frame) {}
    virtual uint32_t get_in_frame() const { return 0; }
    virtual uint32_t get_out_frame() const { return 0; }
    virtual uint32_t get_start_frame() const { return 0; }
    virtual bool refresh() { return false; }
    virtual double get_frame_rate() const { return 0.0; }
    virtual void set_frame_rate(double rate) {}
    virtual uint32_t get_frame_count() const { return 0; }
    virtual double get_duration() const { return 0.0; }
    virtual bool has_video() const { return false; }
    virtual bool has_alpha() const { return is_alpha_pixel_format(get_pixel_format()); }
    virtual uint32_t get_width() const { return 0; }
    virtual uint32_t get_height() const { return 0; }
    virtual uint32_t get_source_width() const { return get_width(); }
    virtual uint32_t get_source_height() const { return get_height(); }
    virtual int32_t get_codec() const { return -1; }
    virtual void set_pixel_format(int32_t format) {}
    virtual int32_t get_pixel_format() const { return pixel_format_none; }
    virtual void set_loop_mode(int32_t mode) {}
    virtual int32_t get_loop_mode() const { return -1; }
    virtual bool has_region() const { return false; }
    virtual media_region get_region() const { return {}; }
    virtual bool is_threaded_read() const { return false; }
    virtual void set_threaded_read(bool threaded) {}
    virtual void set_visible_region(double left, double top, double right, double bottom) {}
    virtual void set_mip_level(int32_t level) {}
    virtual int32_t get_mip_level() const { return 0; }
    virtual bool has_audio() const { return false; }
    virtual uint32_t get_channel_count() const { return 0; }
    virtual double get_audio_gain() const { return 0.0; }
    virtual void set_audio_gain(double gain) {}
    virtual audio::channel_map get_input_channel_map() const { return {}; }
    virtual void set_input_channel_map(const audio::channel_map& map) {}
    virtual audio::channel_map get_output_channel_map() const { return {}; }
    virtual void set_output_channel_map(const audio::channel_map& map) {}
    virtual double get_audio_latency() const { return 0.0; }
    virtual void set_audio_latency(double seconds) {}
    virtual bool read_audio(const std::string& info_path, const std::string& data_path,
                            audio_read_progress& progress)
    {
        return false;
    }
    virtual bool read_audio_overview(const std::string& base_path, double resolution,
                                     std::shared_ptr<audio::audio_buffer>& overview, bool& float_samples)
    {
        return false;
    }
    // The frame (mapped by get_file_frame) into the texture; skipped when
    // that frame is there already, unless forced.
    virtual bool render_frame(gl::texture_rectangle& texture, int32_t frame, bool force)
    {
        return render_current(texture);
    }
    virtual bool render_position(gl::texture_rectangle& texture, double position)
    {
        return render_current(texture);
    }
    virtual bool render_current(gl::texture_rectangle& texture) { return false; }
    // The current frame with its pixel format reported.
    virtual bool get_picture(picture_rgba8& target, int32_t& format)
    {
        format = get_pixel_format();
        return get_picture(target);
    }
    virtual bool get_picture(picture_rgba8& target) { return false; }
    virtual bool get_picture_rgb(picture_rgb8& target, int32_t& format)
    {
        format = get_pixel_format();
        return get_picture_rgb(target);
    }
    virtual bool get_picture_rgb(picture_rgb8& target) { return false; }
    virtual bool request_async_upload(int32_t frame) { return false; }
    virtual bool take_async_texture(gl::texture_rectangle& texture) { return false; }

    const color_correction::color_primaries& get_primaries() const { return primaries_; }

    // Two flags no operation of the interface sets; the image and Media
    // Foundation decoders read the first.
    bool flag_a_ = false;
    bool flag_b_ = false;

  protected:
    color_correction::color_primaries primaries_;
};

} // namespace krel::media
