#pragma once

#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/media/media_file_decoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace krel::media
{

// What the player asks of the decoder it makes for a path.
struct open_request
{
    std::string path;
    bool keep_full_size = false;
    bool threaded_read = true;
    bool threaded_upload = false;
};

// The object through which layers, the scheduler, input devices, media tasks
// and file views play one media file. It picks the decoder by the path
// (a directory is an image sequence, a file by its extension), forwards the
// decoder operations with safe answers while nothing is open, and turns a
// frame into a texture, blending two consecutive frames of the system's own
// video when the time falls between them. Main thread only; rendering needs
// the current GL context.
class player
{
  public:
    // The decoder families: each makes and opens its decoder for a request
    // and tells whether it opened. Every family has its built-in decoder; a
    // registered opener takes its place (tests). The still-image and
    // image-sequence decoders are the player's own.
    enum decoder_family : int32_t
    {
        family_vci = 0,       // file type 1
        family_vc4 = 1,       // file type 2
        family_wmf_video = 2, // file types 3, 4, 5, 7 to 11
        family_wmf_audio = 3, // file types 22, 23, 25
    };
    using decoder_opener =
        std::function<std::shared_ptr<media_file_decoder>(const open_request& request, bool& opened)>;
    // Installs (or, with an empty opener, removes) an opener in place of a
    // family's built-in decoder.
    static void register_decoder(decoder_family family, decoder_opener opener);

    explicit player(bool owns_textures);
    ~player();
    player(const player&) = delete;
    player& operator=(const player&) = delete;

    // Closes, keeps the path and opens the decoder for it. A missing or empty
    // file keeps the path but makes no decoder; a refused type or a decoder
    // that fails to open leaves no decoder and an empty path.
    bool open(const std::string& path, bool keep_full_size, bool threaded_read, bool threaded_upload);
    void close();
    bool is_open() const;
    // The stored path; unless absolute, relative to the working directory
    // when the path lies inside it.
    std::string get_file_path(bool absolute) const;
    std::shared_ptr<media_file_decoder> get_decoder() const { return media_file_decoder_; }
    int32_t get_type() const;

    void play();
    void pause();
    void set_frame(int64_t frame, bool raw);
    void set_speed(double speed);
    void set_in_frame(uint32_t frame);
    void set_out_frame(uint32_t frame);
    void set_pixel_format(int32_t format);
    void set_loop_mode(int32_t mode);
    void set_audio_gain(double gain);
    void set_input_channel_map(const audio::channel_map& map);
    void set_audio_latency(double seconds);
    void set_threaded_read(bool threaded);
    void set_visible_region(double left, double top, double right, double bottom);
    bool is_playing() const;
    double get_speed() const;
    double get_audio_gain() const;
    bool has_video() const;
    bool has_region() const;
    uint32_t get_width() const;
    uint32_t get_height() const;
    uint32_t get_start_frame() const;
    int64_t get_current_frame(bool raw) const;
    double get_frame_rate() const;
    media_region get_region() const;

    // The frame, blended with its neighbour by the fraction where that
    // applies, into `out`.
    bool render(gl::texture_rectangle& out, int32_t frame, double fraction);
    // render at the decoder's raw current frame and fraction; a decoder of
    // another kind than the system's own video renders its current frame
    // itself (a running one moves on).
    bool render_current(gl::texture_rectangle& out);
    // Straight from the decoder, never blended: its current frame or the
    // given one.
    bool render_frame(gl::texture_rectangle& out, int32_t frame, bool current);
    void set_frame_blending(bool enabled);
    bool request_async_upload(int32_t frame);
    bool request_async_upload_current();
    bool take_async_texture(gl::texture_rectangle& out);

    // The blend state, for those who look at it.
    const gl::texture_rectangle& get_texture_a() const { return texture_a_; }
    const gl::texture_rectangle& get_texture_b() const { return texture_b_; }
    int32_t get_previous_frame() const { return previous_frame_; }
    int32_t get_newest_frame() const { return newest_frame_; }

  private:
    void drop_blend_textures();
    bool draw_blend(gl::texture_rectangle& out, double weight);

    std::shared_ptr<media_file_decoder> media_file_decoder_;
    std::string path_;
    gl::texture_rectangle texture_a_{true};
    gl::texture_rectangle texture_b_{true};
    bool blending_enabled_ = true;
    bool blend_reset_ = true;
    int32_t previous_frame_ = -1;
    int32_t newest_frame_ = -1;
    double last_step_ = 0.0;
    double last_position_ = 0.0;
    const bool owns_textures_;
    gl::framebuffer framebuffer_{0, true};
};

} // namespace krel::media
