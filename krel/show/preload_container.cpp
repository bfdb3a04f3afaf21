#include "krel/show/preload_container.h"

namespace krel::show
{

preload_container::preload_container() : thread("preload_container") {}

preload_container::~preload_container()
{
    wait_idle();
}

void preload_container::run(void*)
{
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    idle_.notify_all();
}

void preload_container::wait_idle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
}

bool preload_container::is_busy() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

void preload_container::reset()
{
    container_ = layer_container();
    path_.clear();
}

} // namespace krel::show
