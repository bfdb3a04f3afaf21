#pragma once

#include "krel/show/sequence_impl.h"
#include "krel/show/time_engine.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace krel::show
{

// A sequence that mirrors another on a clock of its own, so that the show
// runtime can draw the same content at another time: the cross-fade of the
// sequences after a jump of the show time, and the display of sub-sequences
// that run on their own clock. Its sub-sequences are sub-sequence proxies.
// Never drawn onto the screen objects. Main thread only.
class sequence_proxy : public sequence
{
  public:
    // An empty proxy: no name, id -1, no settings, no scene and no
    // sub-sequence.
    sequence_proxy();
    // A mirror of the source.
    explicit sequence_proxy(const sequence& source);
    ~sequence_proxy() override;

    // Starts a cross-fade: the proxy mirrors the source (when given), its
    // clock goes to start at the speed, and every sub-sequence proxy takes
    // its source's state (the source's layers hand their open players over,
    // so the old position plays on in the proxy) and opens its window
    // (start, length, now).
    static void sync(sequence_proxy& proxy, const timing::time& start, const timing::time& length,
                     double speed, sequence* source);
    // Whether a sub-sequence proxy is within its window; the windows that
    // are over are reset on the way.
    bool is_cross_fading();
    // A proxy with the source's name, id, settings, scene and resolutions
    // but no sub-sequence (the caller fills it), so that no other screen's
    // playback moves into it.
    static std::unique_ptr<sequence_proxy> frame_of(sequence& source);
    // Renders this cross-fade sequence at its own clock and mixes each of its
    // enabled sub-sequences (the old picture) into the target on the same
    // screen (the new one) by the cross-fade's progress; the layers' sound
    // follows the same factor.
    void render_cross_fade(const std::vector<sub_sequence*>& targets, bool controller_rendering,
                           bool preview_visible);

    time_engine& get_clock() { return clock_; }
    const timing::time& get_reference_time() const { return reference_time_; }
    void set_reference_time(const timing::time& t) { reference_time_ = t; }

  private:
    time_engine clock_;
    timing::time reference_time_;
};

} // namespace krel::show
