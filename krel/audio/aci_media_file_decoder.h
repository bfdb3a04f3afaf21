#pragma once

#include "krel/audio/audio_buffer_queue.h"
#include "krel/media/media_file_decoder.h"
#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/threading/win32/thread_win32_impl.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace krel::audio
{

// The system's own sound container: an information file (".aci", a short
// text of tags) and a data file (".acd", interleaved samples, frame after
// frame, no header). Samples are 4 bytes: IEEE floats, or signed 32-bit
// integers when the information says is_float 0.
//
// The decoder feeds the audio output from a thread of its own (the playback
// loop): it keeps the decoder's buffer queue a few blocks ahead, each block
// lasting one output buffer at the current speed, read forwards or
// backwards inside the in/out range, resampled to the output rate by picking
// frames, split into planes and scaled by the gain. Every operation and
// every pass of the loop hold the decoder's recursive mutex.
class aci_media_file_decoder : public media::media_file_decoder
{
  public:
    aci_media_file_decoder();
    ~aci_media_file_decoder() override;

    int32_t get_type() const override { return media::decoder_kind_aci; }
    void close() override;
    bool is_open() const override;
    bool is_playing() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void set_speed(double speed) override;
    double get_speed() const override;
    void seek(double position) override;
    double get_position() const override;
    void seek_time(double seconds) override;
    double get_time() const override;
    void set_frame(int64_t frame, bool raw) override;
    int64_t get_current_frame(bool raw) const override;
    uint32_t get_in_frame() const override;
    uint32_t get_out_frame() const override;
    double get_frame_rate() const override;
    uint32_t get_frame_count() const override;
    double get_duration() const override;
    void set_loop_mode(int32_t mode) override;
    int32_t get_loop_mode() const override;
    bool has_audio() const override { return true; }
    uint32_t get_channel_count() const override;
    double get_audio_gain() const override;
    void set_audio_gain(double gain) override;
    channel_map get_input_channel_map() const override;
    void set_input_channel_map(const channel_map& map) override;
    channel_map get_output_channel_map() const override;
    void set_output_channel_map(const channel_map& map) override;
    // The whole sound of `base_path` + ".aci"/".acd", one block of points
    // per channel (channel 0 first), one sample frame in every
    // trunc(441 / resolution). Resolutions outside (0, 441] are refused.
    bool read_audio_overview(const std::string& base_path, double resolution,
                             std::shared_ptr<audio_buffer>& overview, bool& float_samples) override;

    // Opens base_path + ".aci" and base_path + ".acd"; with `start`, the
    // playback loop starts. An information file that lacks a sample rate,
    // channel count, frame count or sample size, or whose samples are not 4
    // bytes, is refused ("Cannot open audio file : <path> is not valid.").
    bool open_container(const std::string& base_path, bool start);
    // Moves the in or out frame; with `move`, a play head outside the new
    // range is brought to it.
    void set_in_frame_and_position(uint32_t frame, bool move);
    void set_out_frame_and_position(uint32_t frame, bool move);

    // One pass of the playback loop: moves the head by what the output
    // consumed and queues one block when fewer than 10 wait. The loop's
    // thread calls it; tests drive it directly on a decoder opened without
    // the loop. The milliseconds to rest before the next pass (1, or 16
    // without an output device); 0 when the loop has to end.
    int32_t run_playback_pass();

    // For waiting and checking: the head, the byte position of the next
    // read, the signed speed the loop plays at, and whether an output
    // device was found by the last pass.
    int64_t get_play_position() const;
    uint64_t get_read_position() const;
    double get_current_speed() const;
    bool is_output_active() const;
    bool is_loop_running() const;
    size_t get_queued_blocks() const { return buffer_queue_.size(); }

  private:
    // The playback loop's thread body.
    void execute();
    void close_locked();
    void stop_playback_loop();
    void feed_block();
    // Reads `frames` frames from `frame` on into `target`; the frames read.
    uint32_t read_frames(uint64_t frame, uint32_t frames, uint8_t* target);
    uint64_t read_data_from_stream_file(uint8_t* buffer, uint64_t bytes);
    uint64_t frame_bytes() const { return uint64_t(bytes_per_frame_) * channels_; }

    mutable std::recursive_mutex mutex_;
    system::ifile_stream data_stream_;
    double gain_ = 1.0;
    double speed_ = 1.0;
    double current_speed_ = 1.0;
    bool playing_ = false;
    uint32_t loop_mode_ = 0;
    uint32_t in_frame_ = 0;
    uint32_t out_frame_ = 0;
    uint32_t sample_rate_ = 0;
    uint32_t channels_ = 0;
    uint64_t frame_count_ = 0;
    uint32_t bytes_per_frame_ = 0;
    bool is_float_ = true;
    audio_buffer_queue buffer_queue_;
    int64_t play_position_ = 0;
    bool output_active_ = false;
    bool thread_running_ = false;
    bool stop_requested_ = false;
    // A forward block ran into a ping-pong turn: the next block plays back.
    bool turn_pending_ = false;
    // The next frame to read: forward, the next one to sound; backward, the
    // one after it (a backward block ends there).
    uint64_t read_frame_ = 0;
    // The loop's thread (declared last: it is joined before the members it
    // uses go).
    krel::async loop_thread_{"aci_media_file_decoder", [this] { execute(); }};
};

// The thinned sound of the media whose ".aci" lies next to `media_path`
// (same name, extension replaced), with its duration and sample rate; false
// when there is none or it cannot be read.
bool load_audio_overview(const std::string& media_path, double resolution,
                         std::shared_ptr<audio_buffer>& overview, bool& float_samples, double& duration,
                         uint32_t& sample_rate);

} // namespace krel::audio
