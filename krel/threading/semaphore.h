#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace krel::threading
{

// Counting semaphore with a maximum: posting past the maximum fails instead of
// overflowing; waits may have a time limit.
class semaphore
{
public:
    explicit semaphore(int initial_count = 0, int max_count = 1024);
    semaphore(const semaphore&) = delete;
    semaphore& operator=(const semaphore&) = delete;

    // Raises the count by one; false when it is already at the maximum.
    bool post();
    // Blocks until the count is positive, then lowers it.
    void wait();
    // As wait(), giving up after the time limit; true when the count was taken.
    bool wait_for(std::chrono::milliseconds timeout);
    bool try_wait();
    int count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    int count_;
    const int initial_count_;
    const int max_count_;
};

} // namespace krel::threading
