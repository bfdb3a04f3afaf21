#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <unordered_map>

namespace krel::gl
{

// Listeners of GL events: buffer swaps and context destruction. Listeners run
// on the thread that raises the event, under the registry's recursive mutex,
// so a listener may add or remove listeners but must not raise an event.
class gl_hooks
{
public:
    enum gl_event : int
    {
        swap_begin = 2,      // before the buffers are swapped
        swap_end = 3,        // after the swap, also after a failed one
        frame_done = 4,      // right after swap_end
        context_destroy = 5, // a context is about to go, while it is current
    };
    using listener = std::function<void(gl_event)>;

    static gl_hooks* instance();

    // Returns the listener's id: never 0, never reused.
    uint64_t add_listener(gl_event event, listener function);
    // A listener removed while a trigger runs is still called by that trigger
    // and erased after it. False when no event holds the id.
    bool remove_listener(uint64_t id);
    void trigger(gl_event event);

private:
    gl_hooks() = default;

    std::recursive_mutex mutex_;
    std::unordered_map<int, std::unordered_map<uint64_t, listener>> listeners_;
    uint64_t next_id_ = 0;
    bool inside_trigger_ = false;
    std::unordered_map<int, std::set<uint64_t>> pending_removals_;
};

} // namespace krel::gl
