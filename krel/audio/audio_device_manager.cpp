#include "krel/audio/audio_device_manager.h"

#include "krel/audio/audio_buffer_queue.h"

#include <algorithm>

namespace krel::audio
{

void audio_device_manager::set_devices(std::vector<audio_device_info> devices)
{
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

std::vector<audio_device_info> audio_device_manager::get_devices() const
{
    std::lock_guard lock(mutex_);
    return devices_;
}

bool audio_device_manager::has_playback_device() const
{
    std::lock_guard lock(mutex_);
    return std::any_of(devices_.begin(), devices_.end(), [](const auto& d) { return d.playback_enabled; });
}

uint32_t audio_device_manager::get_playback_sample_rate() const
{
    std::lock_guard lock(mutex_);
    for (const auto& d : devices_)
        if (d.playback_enabled)
            return d.sample_rate;
    return 0;
}

uint32_t audio_device_manager::get_playback_sampling_size() const
{
    std::lock_guard lock(mutex_);
    for (const auto& d : devices_)
        if (d.playback_enabled)
            return d.sampling_size;
    return 0;
}

uint32_t audio_device_manager::get_input_channel_count(size_t index) const
{
    std::lock_guard lock(mutex_);
    return index < devices_.size() ? devices_[index].input_channels : 0;
}

void audio_device_manager::mix_playback(float* out, uint32_t frames, uint32_t channels) const
{
    std::fill(out, out + size_t(frames) * channels, 0.0f);
    audio_buffer_queue::for_each_queue([&](audio_buffer_queue& queue)
                                       { queue.mix_into(out, frames, channels); });
}

} // namespace krel::audio
