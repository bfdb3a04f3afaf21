#pragma once

#include <cstdint>

namespace krel::audio
{

// The decoder slot of one linear time-code source: it owns the sample buffer
// the source's audio is handed in, sized by the source's sample count.
// Decoding the audio into time codes is not done here yet.
class ltc_decoder
{
  public:
    explicit ltc_decoder(int32_t samples) : samples_(samples) {}

    int32_t get_samples() const { return samples_; }

  private:
    int32_t samples_;
};

} // namespace krel::audio
