#include "krel/gl/gl_fence_sync.h"

#include "krel/krel_assert.h"

#include <GL/glew.h>

namespace krel::gl
{

gl_fence_sync::~gl_fence_sync()
{
    reset();
}

void gl_fence_sync::set()
{
    if (!report_assertion(fence_id_ == nullptr, "fence_id_ == 0", "krel/gl/gl_fence_sync", __LINE__))
        return;
    fence_id_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // A fence that never reaches the GPU is never signalled: a waiter in
    // another context would wait for ever.
    glFlush();
}

bool gl_fence_sync::gpu_wait()
{
    if (fence_id_ == nullptr)
        return false;
    glWaitSync(fence_id_, 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(fence_id_);
    fence_id_ = nullptr;
    return true;
}

unsigned gl_fence_sync::client_wait(uint64_t timeout_ns)
{
    if (fence_id_ == nullptr)
        return no_fence;
    const GLenum status = glClientWaitSync(fence_id_, 0, timeout_ns);
    if (status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED)
    {
        glDeleteSync(fence_id_);
        fence_id_ = nullptr;
    }
    return status;
}

void gl_fence_sync::reset()
{
    if (fence_id_ == nullptr)
        return;
    if (glDeleteSync != nullptr)
        glDeleteSync(fence_id_);
    fence_id_ = nullptr;
}

} // namespace krel::gl
