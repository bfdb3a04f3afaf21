#include "krel/audio/ltc_decoder.h"

namespace krel::audio
{

void ltc_decoder::set_enabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

bool ltc_decoder::is_enabled() const
{
    std::lock_guard lock(mutex_);
    return enabled_;
}

void ltc_decoder::set_device(int32_t device)
{
    std::lock_guard lock(mutex_);
    device_ = device;
}

void ltc_decoder::set_channel(int32_t channel)
{
    std::lock_guard lock(mutex_);
    channel_ = channel;
}

void ltc_decoder::set_samples(int32_t samples)
{
    std::lock_guard lock(mutex_);
    samples_ = samples;
}

int32_t ltc_decoder::get_samples() const
{
    std::lock_guard lock(mutex_);
    return samples_;
}

void ltc_decoder::set_reader(reader source)
{
    std::lock_guard lock(mutex_);
    reader_ = std::move(source);
}

int64_t ltc_decoder::get_timecode(int64_t& stamp)
{
    std::lock_guard lock(mutex_);
    if (enabled_ && reader_)
        last_ = reader_(device_, channel_, samples_);
    stamp = last_.stamp;
    return last_.timecode;
}

double ltc_decoder::get_rate() const
{
    std::lock_guard lock(mutex_);
    return last_.rate;
}

double ltc_decoder::get_level() const
{
    std::lock_guard lock(mutex_);
    return last_.level;
}

} // namespace krel::audio
