#include "krel/gl/context_object.h"

#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"

#include <atomic>
#include <vector>

namespace krel::gl
{

namespace
{

std::atomic<uint64_t> next_serial{1};

} // namespace

context_object::context_object(context_object_kind kind) : kind_(kind), serial_(next_serial++) {}

void context_object::add_context(gl_context* context)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    KREL_ASSERT(contexts_.find( context ) == contexts_.end());
    contexts_.insert(context);
}

void context_object::remove_context(gl_context* context)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    KREL_ASSERT(contexts_.find( context ) != contexts_.end());
    contexts_.erase(context);
}

bool context_object::has_context(gl_context* context) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return contexts_.find(context) != contexts_.end();
}

size_t context_object::context_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return contexts_.size();
}

context_data_base* context_object::current_context_data_base()
{
    gl_context* context = gl_context::get_current_context();
    if (context == nullptr)
        return nullptr;
    return context->get_context_data(this);
}

// The locks are always taken in one order, a context's table mutex before an
// object's mutex, so the object's mutex is never held while a context is asked
// to do something.
void context_object::destroy_all_context_data()
{
    gl_context* current = gl_context::get_current_context();
    for (;;)
    {
        gl_context* context = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (contexts_.empty())
                break;
            context = *contexts_.begin();
        }
        if (context == current)
        {
            if (!context->destroy_context_data(kind_, serial_))
            {
                // No record although listed: drop the entry so the loop ends.
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                contexts_.erase(context);
            }
        }
        else
        {
            context->detach_context_data(this);
        }
    }
}

void context_object::release_context_data()
{
    std::vector<gl_context*> contexts;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        contexts.assign(contexts_.begin(), contexts_.end());
    }
    gl_context* current = gl_context::get_current_context();
    const context_object_kind kind = kind_;
    const uint64_t key = serial_;
    for (gl_context* context : contexts)
    {
        if (context == current)
            context->release_record(kind, key);
        else
            context->post_command([context, kind, key] { context->release_record(kind, key); });
    }
}

} // namespace krel::gl
