#pragma once

#include "krel/media/media_file_decoder.h"
#include "krel/video/mf_source_reader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace krel::audio
{

// Reads the first sound track of a file through a source reader that its
// owner keeps (the video decoder for the sound of a video, the audio
// decoder for sound files): asks for 32-bit float samples, tells the rate,
// channels, sample size and length, and converts the whole track into the
// system's own container (".aci" information and ".acd" samples). A
// conversion runs on the caller's thread and reports its progress through
// a record the caller shares, which can pause or cancel it.
class wmf_audio_reader_module
{
  public:
    explicit wmf_audio_reader_module(mf::source_reader* reader) : reader_(reader) {}
    ~wmf_audio_reader_module();
    wmf_audio_reader_module(const wmf_audio_reader_module&) = delete;
    wmf_audio_reader_module& operator=(const wmf_audio_reader_module&) = delete;

    // Float output configured, format and duration read; false (numbers
    // cleared, reader forgotten) when any step failed.
    bool open_file();
    // Writes the whole first sound stream into the two files, each whole or
    // not at all: a failed or cancelled conversion leaves no new file (an
    // older file of the same name stays as it was).
    bool extract_audio_tracks_uncompressed(const std::string& info_path, const std::string& data_path,
                                           media::audio_read_progress& progress);

    uint32_t get_sample_rate() const { return sample_rate_; }
    uint32_t get_channels() const { return channels_; }
    // (whole seconds of the duration + 1) x the sample rate.
    uint32_t get_frame_count() const { return frame_count_; }
    int64_t get_duration() const { return duration_; }
    uint32_t get_bytes_per_sample() const { return bytes_per_sample_; }
    const mf::wave_format& get_wave_format() const { return wave_format_; }

    // How a paused conversion waits before it looks at the state again
    // (100 ms); tests count the naps instead.
    using sleeper = std::function<void(std::chrono::milliseconds)>;
    void set_sleeper(sleeper nap) { sleep_ = std::move(nap); }

  private:
    mf::HRESULT configure_audio_stream(mf::media_type& type);
    mf::HRESULT configure_audio_format(const mf::media_type& type);
    void extract_audio_data();
    void clear();

    uint32_t sample_rate_ = 0;
    uint32_t channels_ = 0;
    uint32_t frame_count_ = 0;
    int64_t duration_ = 0;
    uint32_t bytes_per_sample_ = 0;
    mf::wave_format wave_format_{};
    mf::source_reader* reader_ = nullptr;
    sleeper sleep_;
};

} // namespace krel::audio
