#pragma once

#include "krel/singleton.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace krel::video
{
class h264_hw_decoder_nvidia;
}

namespace krel::gl
{

// The pool of H.264 decoders: a file takes one for its stream's six
// parameters and gives it back when it closes; the next file with the same
// parameters gets the same decoder ("Cuvid Manager - Decoder recycled")
// instead of a new one, with its thread, GL context, surfaces and textures.
// Idle decoders are bounded by the setting h264_max_size (GiB): the per-frame
// update destroys the oldest while they hold more. After destroy_all (the
// application's shutdown) a decoder given back is destroyed.
//
// Used from the threads that open and close files and from the main thread's
// model update, under one recursive mutex. Destroying a decoder needs a GL
// context current on the calling thread.
class cuvid_decoder_manager : public singleton<cuvid_decoder_manager>
{
  public:
    using decoder_ptr = std::unique_ptr<video::h264_hw_decoder_nvidia>;
    // Makes a decoder for the six parameters; tests install their own.
    using decoder_factory =
        std::function<decoder_ptr(int32_t coded_width, int32_t coded_height, int32_t display_width,
                                  int32_t display_height, int32_t codec, bool alpha)>;

    cuvid_decoder_manager();
    // Destroys the idle decoders.
    ~cuvid_decoder_manager();

    // The oldest idle decoder with these parameters, else a new one.
    decoder_ptr get_decoder(int32_t coded_width, int32_t coded_height, int32_t display_width,
                            int32_t display_height, int32_t codec, bool alpha);
    void release_decoder(decoder_ptr decoder);
    // Destroys the oldest idle decoders while they hold more than
    // h264_max_size; a size of 0 destroys them all.
    void update();
    // Destroys every idle decoder; later releases destroy theirs.
    void destroy_all();
    // Bytes of the idle decoders.
    uint64_t get_pooled_size() const;
    size_t get_idle_count() const;
    // Decoders made by the pool and not destroyed by it.
    uint64_t get_total_count() const;
    bool is_destroyed() const { return destroyed_.load(); }
    // With option 44 "Dev Mode Debug": the text, the pooled size in GiB and
    // the counts, at INFO.
    void log_stats(const std::string& text) const;
    // An empty factory restores the built-in decoder; idle decoders are
    // dropped either way.
    void set_decoder_factory(decoder_factory factory);

  private:
    const uint64_t bytes_per_gb_ = uint64_t(1) << 30;
    mutable std::recursive_mutex mutex_;
    std::deque<decoder_ptr> idle_;
    uint64_t total_ = 0;
    std::atomic<bool> destroyed_{false};
    decoder_factory factory_;
};

} // namespace krel::gl
