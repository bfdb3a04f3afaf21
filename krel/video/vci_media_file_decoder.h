#pragma once

#include "krel/audio/aci_media_file_decoder.h"
#include "krel/media/media_file_decoder.h"
#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/threading/win32/thread_win32_impl.h"
#include "krel/timing/moving_average.h"
#include "krel/video/vci_info.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krel::video
{

class h264_hw_decoder_nvidia;

// The decoder of the system's own ".vci" video: it reads the information
// file, opens the single H.264 data file, borrows an H.264 decoder from the
// decoder pool and renders frames into textures, the next frame of the play
// direction decoded ahead. It runs its own play clock (the precise
// millisecond clock) and follows the show's requested frame through a drift
// filter, applies the in/out frames and loop modes, and plays a companion
// ".aci" sound through an embedded sound decoder. Containers of the kind
// "aci" are sound only; "uncompressed" ones are refused.
//
// Lock order: the state mutex, then the worker mutex.
class vci_media_file_decoder : public media::media_file_decoder
{
  public:
    vci_media_file_decoder();
    ~vci_media_file_decoder() override;

    // Opens `path` (".vci" appended when the path holds none) with the
    // worker reading when `threaded_read` and uploads by two pixel buffers
    // when `threaded_upload`.
    bool open_read_file(const std::string& path, bool threaded_read, bool threaded_upload);

    int32_t get_type() const override { return media::decoder_kind_vci; }
    void close() override;
    bool open(const std::string& path) override { return open_read_file(path, true, false); }
    bool is_open() const override;
    bool is_playing() const override;
    void play() override { set_speed(1.0); }
    void pause() override { set_speed(0.0); }
    void stop() override;
    void step_backward(int32_t frames) override;
    void step_forward(int32_t frames) override;
    void set_speed(double speed) override;
    double get_speed() const override;
    void seek(double position) override;
    double get_position() const override;
    void seek_time(double seconds) override;
    double get_time() const override;
    void set_frame(int64_t frame, bool raw) override;
    int64_t get_current_frame(bool raw) const override;
    double get_frame_fraction() const override;
    int64_t get_file_frame(int64_t frame, bool unfolded) const override;
    bool is_looping() const override;
    void set_looping(bool looping) override;
    void set_in_frame(uint32_t frame) override;
    void set_out_frame(uint32_t frame) override;
    uint32_t get_in_frame() const override;
    uint32_t get_out_frame() const override;
    uint32_t get_start_frame() const override;
    bool refresh() override;
    double get_frame_rate() const override;
    void set_frame_rate(double rate) override;
    uint32_t get_frame_count() const override;
    double get_duration() const override;
    bool has_video() const override;
    uint32_t get_width() const override;
    uint32_t get_height() const override;
    uint32_t get_source_width() const override;
    uint32_t get_source_height() const override;
    int32_t get_codec() const override;
    void set_pixel_format(int32_t format) override;
    int32_t get_pixel_format() const override;
    void set_loop_mode(int32_t mode) override;
    int32_t get_loop_mode() const override;
    bool is_threaded_read() const override;
    void set_threaded_read(bool threaded) override;
    bool has_audio() const override;
    uint32_t get_channel_count() const override;
    double get_audio_gain() const override;
    void set_audio_gain(double gain) override;
    audio::channel_map get_input_channel_map() const override;
    void set_input_channel_map(const audio::channel_map& map) override;
    audio::channel_map get_output_channel_map() const override;
    void set_output_channel_map(const audio::channel_map& map) override;
    double get_audio_latency() const override;
    void set_audio_latency(double seconds) override;
    bool render_frame(gl::texture_rectangle& texture, int32_t frame, bool force) override;
    bool render_position(gl::texture_rectangle& texture, double position) override;
    bool render_current(gl::texture_rectangle& texture) override;
    // H.264 media give no pictures in memory.
    using media_file_decoder::get_picture;
    using media_file_decoder::get_picture_rgb;
    virtual bool get_picture(picture_rgba8& target, int32_t frame) { return false; }
    virtual bool get_picture_rgb(picture_rgb8& target, int32_t frame) { return false; }

    // For checking: the frame last positioned or rendered, the one the
    // decoder delivered last, and the companion sound.
    int32_t get_last_decoded_frame() const;
    bool is_sound_open() const;
    const audio::aci_media_file_decoder& get_sound() const { return sound_; }

  private:
    // The worker's body.
    void execute();
    void read_info();
    void close_locked();
    void resync_sound(double seconds);
    bool get_texture_h264(gl::texture_rectangle& texture, int32_t index);
    bool double_pbo_mode() const;
    int64_t clock_frames(int64_t now_ms) const;
    void anchor_clock(int64_t frame);

    mutable std::recursive_mutex mutex_;
    mutable std::recursive_mutex worker_mutex_;
    bool worker_stopped_ = true;
    bool worker_stop_requested_ = false;
    std::atomic<bool> threaded_upload_{false};
    std::string info_path_;
    std::string directory_;
    std::string name_;
    timing::moving_average sync_average_{"VCI sync timer", 1000, 30};
    int32_t current_frame_ = 0;
    int32_t last_decoded_frame_ = -1;
    int32_t last_rendered_frame_ = -1;
    int64_t clock_start_ = 0;
    int64_t clock_start_frame_ = 0;
    int32_t in_frame_ = 0;
    int32_t out_frame_ = 0;
    int32_t start_number_ = 0;
    double frame_rate_;
    double speed_ = 1.0;
    int32_t kind_ = vci_type_uncompressed;
    int32_t pixel_format_ = media::pixel_format_none;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t source_width_ = 0;
    int32_t source_height_ = 0;
    int32_t video_length_ = 0;
    int32_t data_file_count_ = 0;
    int32_t loop_mode_ = media::loop_mode_loop;
    bool valid_ = false;
    bool threaded_read_ = false;
    audio::aci_media_file_decoder sound_;
    bool has_sound_file_ = false;
    bool sound_open_ = false;
    bool sound_wanted_ = false;
    double resync_tolerance_ = 0.075;
    cuvideo_format video_format_{};
    std::vector<uint64_t> frame_offsets_;
    std::unique_ptr<h264_hw_decoder_nvidia> decoder_;
    system::ifile_stream data_stream_;
    // The worker thread (declared last: joined before the members it uses go).
    krel::async worker_{"vci_media_file_decoder", [this] { execute(); }};
};

} // namespace krel::video
