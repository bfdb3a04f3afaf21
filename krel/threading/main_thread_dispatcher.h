#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace krel::threading
{

// Work that must run on the main thread (GL, the UI toolkit, the model) is
// posted here from any thread and runs, in posting order, at the main thread's
// next execute(). A post made on the main thread itself runs at once.
class main_thread_dispatcher
{
public:
    static main_thread_dispatcher& instance();

    // Makes the calling thread the main thread (the application does this when
    // it is built).
    void set_main_thread();
    bool is_main_thread() const;

    void invoke(std::function<void()> callable);
    // Runs everything posted so far. An exception from a callable leaves
    // execute() and drops the rest of that batch.
    void execute();

    size_t pending_count() const;

private:
    main_thread_dispatcher();

    mutable std::recursive_mutex mutex_;
    std::vector<std::function<void()>> pending_;
    uint32_t main_thread_id_ = 0;
};

} // namespace krel::threading
