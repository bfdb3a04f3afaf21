#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace krel::audio
{

// One audio device as the decoders and the time-code inputs see it.
struct audio_device_info
{
    std::string name;
    std::string second_name;
    bool playback_enabled = false;
    uint32_t sample_rate = 48000;
    // Frames per output buffer.
    uint32_t sampling_size = 512;
    uint32_t input_channels = 0;
};

// The process-wide list of audio devices. The platform's output fills it when
// it opens its devices; until then it holds the devices installed with
// set_devices (none at start), and a device plays by calling mix_playback.
class audio_device_manager : public singleton<audio_device_manager>
{
  public:
    void set_devices(std::vector<audio_device_info> devices);
    std::vector<audio_device_info> get_devices() const;

    // Whether any device plays.
    bool has_playback_device() const;
    // Of the first device that plays; 0 when none does.
    uint32_t get_playback_sample_rate() const;
    uint32_t get_playback_sampling_size() const;
    // Input channels of a device; 0 for an index outside the list.
    uint32_t get_input_channel_count(size_t index) const;

    // One output buffer of a playing device: clears `out` (frames x channels
    // floats) and mixes every registered decoder queue into it.
    void mix_playback(float* out, uint32_t frames, uint32_t channels) const;

  private:
    friend class singleton<audio_device_manager>;
    audio_device_manager() = default;
    ~audio_device_manager() = default;

    mutable std::mutex mutex_;
    std::vector<audio_device_info> devices_;
};

} // namespace krel::audio
