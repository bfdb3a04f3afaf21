#pragma once

#include "krel/scheduler/scheduler_event.h"

#include <functional>

namespace krel::scheduler
{

// Runs a cue of the cue list (by its id, `external_id`) when the playlist
// position enters the event.
class cue_event : public scheduler_event
{
  public:
    // Executes a cue by id with the cue-trigger flag; the cue subsystem
    // installs it at start-up (empty: cue events do nothing).
    using cue_executor = std::function<void(int32_t cue_id)>;
    static void set_cue_executor(cue_executor executor);

    // Executes the cue once on entering the event: the playlist triggers
    // every covered event on every update, and a cue (a toggle, say) must
    // not run again while the position stays inside. Leaving (stop) and
    // re-entering runs it again. The position is not stored: a cue event is
    // never active.
    void trigger(const timing::time& local_position) override;
    void stop() override;

  private:
    bool inside_ = false;
};

} // namespace krel::scheduler
