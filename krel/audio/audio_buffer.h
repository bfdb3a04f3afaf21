#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krel::audio
{

// One block of samples on its way to the audio output. Blocks queued for
// the output are planar: all frames of channel 0, then of channel 1, ...
// (sample of frame f, channel c at c x frames + f).
class audio_buffer
{
  public:
    audio_buffer() = default;
    // Room for `capacity_frames` frames of `channels` samples of
    // `bytes_per_sample` bytes each; no frames yet.
    audio_buffer(uint32_t capacity_frames, uint32_t channels, uint32_t bytes_per_sample = sizeof(float));

    // The samples as floats; null unless the samples are 4-byte floats.
    float* float_data();
    const float* float_data() const;
    uint8_t* data() { return data_.data(); }
    const uint8_t* data() const { return data_.data(); }

    // Frames held, never above the capacity.
    uint32_t frames_ = 0;
    uint32_t bytes_per_sample_ = sizeof(float);
    uint32_t channels_ = 0;
    uint32_t capacity_ = 0;
    // The frames of the source (a file) the block plays, when it was
    // resampled from another number of them; 0: as many as it holds.
    uint32_t source_frames_ = 0;

  private:
    std::vector<uint8_t> data_;
};

} // namespace krel::audio
