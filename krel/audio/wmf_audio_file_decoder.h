#pragma once

#include "krel/audio/audio_buffer_queue.h"
#include "krel/audio/wmf_audio_reader_module.h"
#include "krel/media/media_file_decoder.h"
#include "krel/video/mf_source_reader.h"

#include <memory>
#include <mutex>
#include <string>

namespace krel::audio
{

// The decoder of the sound files handed to Media Foundation (.mp3, .m4a,
// .wav): it answers the file's rate, channels, length and duration, and
// converts the sound into the system's own container (read_audio). It plays
// nothing itself: its position queries answer 0 and seeks do nothing.
class wmf_audio_file_decoder : public media::media_file_decoder
{
  public:
    wmf_audio_file_decoder();
    ~wmf_audio_file_decoder() override;

    int32_t get_type() const override { return media::decoder_kind_wmf_audio; }
    void close() override;
    // Paths must be ASCII (each byte becomes one UTF-16 unit).
    bool open(const std::string& path) override;
    bool is_open() const override;
    bool is_playing() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void set_speed(double speed) override;
    double get_speed() const override;
    double get_frame_rate() const override;
    uint32_t get_frame_count() const override;
    double get_duration() const override;
    bool has_audio() const override { return true; }
    uint32_t get_channel_count() const override;
    double get_audio_gain() const override;
    void set_audio_gain(double gain) override;
    bool read_audio(const std::string& info_path, const std::string& data_path,
                    media::audio_read_progress& progress) override;
    int64_t get_duration_100ns() const;

    // The audio reader, for its pause nap (tests).
    wmf_audio_reader_module* get_audio_reader() { return audio_reader_.get(); }

  private:
    void close_locked();

    mutable std::recursive_mutex mutex_;
    double gain_ = 1.0;
    double speed_ = 1.0;
    bool playing_ = false;
    audio_buffer_queue buffer_queue_;
    std::unique_ptr<wmf_audio_reader_module> audio_reader_;
    std::unique_ptr<mf::source_reader> reader_;
    bool com_started_ = false;
};

} // namespace krel::audio
