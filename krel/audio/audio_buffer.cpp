#include "krel/audio/audio_buffer.h"

namespace krel::audio
{

audio_buffer::audio_buffer(uint32_t capacity_frames, uint32_t channels, uint32_t bytes_per_sample)
    : bytes_per_sample_(bytes_per_sample), channels_(channels), capacity_(capacity_frames),
      data_(size_t(capacity_frames) * channels * bytes_per_sample)
{
}

float* audio_buffer::float_data()
{
    return bytes_per_sample_ == sizeof(float) ? reinterpret_cast<float*>(data_.data()) : nullptr;
}

const float* audio_buffer::float_data() const
{
    return bytes_per_sample_ == sizeof(float) ? reinterpret_cast<const float*>(data_.data()) : nullptr;
}

} // namespace krel::audio
