#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace krel::audio
{

// What a linear time-code decoder delivers: the latest code as the decimal
// number HHMMSSFF (0 when invalid), the audio time stamp of the buffer in
// which it last changed, the measured frame rate and the input's RMS level.
struct ltc_reading
{
    int64_t timecode = 0;
    int64_t stamp = 0;
    double rate = 0.0;
    double level = 0.0;
};

// The decoder of one time-code source. It owns the sample buffer the
// source's audio is handed in, sized by the source's sample count. The audio
// analysis runs behind a reader (the capture of an input channel); without
// one the decoder reads nothing and keeps its zero reading.
class ltc_decoder
{
  public:
    using reader = std::function<ltc_reading(int32_t device, int32_t channel, int32_t samples)>;

    explicit ltc_decoder(int32_t samples = 4096) : samples_(samples) {}
    ltc_decoder(const ltc_decoder&) = delete;
    ltc_decoder& operator=(const ltc_decoder&) = delete;

    void set_enabled(bool enabled);
    bool is_enabled() const;
    void set_device(int32_t device);
    void set_channel(int32_t channel);
    void set_samples(int32_t samples);
    int32_t get_samples() const;
    void set_reader(reader source);

    // The latest code and its stamp (reads the input when a reader is set).
    int64_t get_timecode(int64_t& stamp);
    double get_rate() const;
    double get_level() const;

  private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    int32_t device_ = -1;
    int32_t channel_ = 1;
    int32_t samples_ = 4096;
    reader reader_;
    ltc_reading last_;
};

} // namespace krel::audio
