#include "krel/threading/semaphore.h"

namespace krel::threading
{

semaphore::semaphore(int initial_count, int max_count)
    : count_(initial_count), initial_count_(initial_count), max_count_(max_count)
{
}

bool semaphore::post()
{
    // Notified under the lock: a waiter that sees the count may return and
    // destroy the semaphore (a start-up handshake on the stack) at once, so
    // nothing may touch it after the lock is let go.
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ >= max_count_)
        return false;
    ++count_;
    condition_.notify_one();
    return true;
}

void semaphore::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool semaphore::wait_for(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!condition_.wait_for(lock, timeout, [this] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

bool semaphore::try_wait()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ <= 0)
        return false;
    --count_;
    return true;
}

int semaphore::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

} // namespace krel::threading
