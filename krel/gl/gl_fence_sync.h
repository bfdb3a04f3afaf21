#pragma once

#include <cstdint>

struct __GLsync;

namespace krel::gl
{

// One GL fence: a producer sets it after issuing GPU work, a consumer waits on
// it (on the GPU or on the CPU) and the wait deletes it. Fences are shared
// between contexts; the users hand the fence over with their own locks.
class gl_fence_sync
{
public:
    // The status client_wait gives when no fence is pending.
    static constexpr unsigned no_fence = 0;
    static constexpr uint64_t no_timeout = ~uint64_t(0);

    gl_fence_sync() = default;
    ~gl_fence_sync();
    gl_fence_sync(const gl_fence_sync&) = delete;
    gl_fence_sync& operator=(const gl_fence_sync&) = delete;

    // Creates the fence in the current context and flushes that context, so
    // that a wait in any other context can end. A pending fence is kept (and
    // the misuse reported).
    void set();
    // Makes the current context's GPU wait for the fence, then deletes it.
    // False when no fence was pending.
    bool gpu_wait();
    // Blocks the calling thread until the fence is signalled or the time-out
    // (nanoseconds) passes; returns the GL status (GL_ALREADY_SIGNALED,
    // GL_CONDITION_SATISFIED, GL_TIMEOUT_EXPIRED, GL_WAIT_FAILED). A signalled
    // fence is deleted; an expired or failed wait leaves it pending.
    unsigned client_wait(uint64_t timeout_ns = no_timeout);
    // Deletes a pending fence.
    void reset();
    bool is_pending() const { return fence_id_ != nullptr; }

private:
    __GLsync* fence_id_ = nullptr;
};

} // namespace krel::gl
