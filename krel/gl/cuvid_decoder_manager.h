#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace krel::video
{
class h264_hw_decoder_nvidia;
}

namespace krel::gl
{

// The pool of H.264 decoders: a file takes one for its stream's six
// parameters and gives it back when it closes; the next file with the same
// parameters gets the same decoder ("Cuvid Manager - Decoder recycled")
// instead of a new one. This is the pool's least form (taking, giving back,
// recycling); trimming by size and the shutdown path come with the decoder.
class cuvid_decoder_manager
{
  public:
    using decoder_ptr = std::unique_ptr<video::h264_hw_decoder_nvidia>;
    // Makes a decoder for the six parameters; tests install their own.
    using decoder_factory =
        std::function<decoder_ptr(int32_t coded_width, int32_t coded_height, int32_t display_width,
                                  int32_t display_height, int32_t codec, bool alpha)>;

    static cuvid_decoder_manager* instance();

    decoder_ptr get_decoder(int32_t coded_width, int32_t coded_height, int32_t display_width,
                            int32_t display_height, int32_t codec, bool alpha);
    void release_decoder(decoder_ptr decoder);
    size_t get_idle_count() const;
    // An empty factory restores the built-in decoder; idle decoders are
    // dropped either way.
    void set_decoder_factory(decoder_factory factory);

  private:
    cuvid_decoder_manager() = default;

    mutable std::recursive_mutex mutex_;
    std::deque<decoder_ptr> idle_;
    decoder_factory factory_;
};

} // namespace krel::gl
