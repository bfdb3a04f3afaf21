#pragma once

#include "krel/show/layer_container_impl.h"
#include "krel/threading/win32/thread_win32_impl.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace krel::show
{

// A layer's preload slot: a copy of a clip and the path of its media, which a
// filler may prepare in the layer's preload player ahead of the clip's start.
// The layer looks at the slot (after wait_idle) before it opens a clip's media
// itself. Nothing fills the slot or starts its thread yet, so every load finds
// it empty; the contract is kept so that a filler can be attached.
class preload_container : public threading::thread
{
  public:
    preload_container();
    // Waits until the slot is idle.
    ~preload_container() override;

    void on_thread_start() override {}
    // The thread's work: the slot is idle again.
    void run(void* argument) override;

    // Returns once no preload is in progress.
    void wait_idle();
    bool is_busy() const;

    // The slot; touched only by the layer's thread after wait_idle.
    layer_container& get_container() { return container_; }
    const std::string& get_path() const { return path_; }
    // An empty clip and no path.
    void reset();

  private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool busy_ = false;
    layer_container container_;
    std::string path_;
};

} // namespace krel::show
