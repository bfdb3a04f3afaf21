#include "krel/gl/framebuffer_impl.h"

#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>

#include <mutex>
#include <set>

namespace krel::gl
{

namespace
{

constexpr const char* source_name = "krel/gl/framebuffer_impl";

std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<framebuffer*>& all_framebuffers()
{
    static std::set<framebuffer*> framebuffers;
    return framebuffers;
}

std::set<framebuffer*>& managed_framebuffers()
{
    static std::set<framebuffer*> framebuffers;
    return framebuffers;
}

} // namespace

void framebuffer_context_data::release()
{
    if (read_fbo != 0 && draw_fbo != 0)
    {
        glDeleteFramebuffers(1, &read_fbo);
        if (samples != 0 && draw_fbo != read_fbo)
            glDeleteFramebuffers(1, &draw_fbo);
    }
    if (managed && context != nullptr && context->get_bound_framebuffer() == this)
        context->set_bound_framebuffer(nullptr);
    read_fbo = 0;
    draw_fbo = 0;
    saved_read_binding = 0;
    saved_draw_binding = 0;
    next_bound = nullptr;
    is_bound_ = false;
    width = 0;
    height = 0;
}

framebuffer::framebuffer(int32_t samples, bool managed)
    : context_object(context_object_kind::framebuffer), samples_(samples), managed_(managed)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    all_framebuffers().insert(this);
    if (managed)
        managed_framebuffers().insert(this);
}

framebuffer::~framebuffer()
{
    destroy_all_context_data();
    std::lock_guard<std::mutex> lock(registry_mutex());
    all_framebuffers().erase(this);
    managed_framebuffers().erase(this);
}

std::unique_ptr<context_data_base> framebuffer::make_context_data(gl_context* context)
{
    auto data = std::make_unique<context_data>();
    data->managed = managed_;
    data->samples = samples_;
    return data;
}

framebuffer::context_data* framebuffer::current_context_data()
{
    gl_context* context = gl_context::get_current_context();
    if (!report_assertion(context != nullptr, "context", source_name, __LINE__))
        return nullptr;
    return static_cast<context_data*>(context->get_context_data(this));
}

void framebuffer::bind()
{
    context_data* data = current_context_data();
    if (data == nullptr || !report_assertion(!data->is_bound_, "!is_bound_", source_name, __LINE__))
        return;
    if (data->read_fbo == 0 || data->draw_fbo == 0)
    {
        if (samples_ != 0)
        {
            glGenFramebuffers(1, &data->read_fbo);
            glGenFramebuffers(1, &data->draw_fbo);
        }
        else
        {
            glGenFramebuffers(1, &data->read_fbo);
            data->draw_fbo = data->read_fbo;
        }
    }
    GLint read_binding = 0;
    GLint draw_binding = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_binding);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_binding);
    data->saved_read_binding = uint32_t(read_binding);
    data->saved_draw_binding = uint32_t(draw_binding);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, data->read_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, data->draw_fbo);
    data->is_bound_ = true;
    if (managed_)
    {
        data->next_bound = data->context->get_bound_framebuffer();
        data->context->set_bound_framebuffer(data);
    }
}

void framebuffer::unbind()
{
    context_data* data = current_context_data();
    if (data == nullptr || !report_assertion(data->is_bound_, "is_bound_", source_name, __LINE__))
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, data->saved_read_binding);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, data->saved_draw_binding);
    data->is_bound_ = false;
    data->saved_read_binding = 0;
    data->saved_draw_binding = 0;
    if (managed_)
    {
        data->context->set_bound_framebuffer(data->next_bound);
        data->next_bound = nullptr;
    }
}

framebuffer::context_data* framebuffer::push_viewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    context_data* data = current_context_data();
    if (data == nullptr)
        return nullptr;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    data->viewport = {viewport[0], viewport[1], viewport[2], viewport[3]};
    data->viewport_stack.push_back(data->viewport);
    data->viewport = {x, y, width, height};
    glViewport(x, y, width, height);
    return data;
}

void framebuffer::pop_viewport()
{
    context_data* data = current_context_data();
    if (data == nullptr ||
        !report_assertion(!data->viewport_stack.empty(), "!viewport_stack.empty()", source_name, __LINE__))
        return;
    data->viewport = data->viewport_stack.back();
    data->viewport_stack.pop_back();
    glViewport(data->viewport[0], data->viewport[1], data->viewport[2], data->viewport[3]);
}

void framebuffer::report_leftovers()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    log_stream::debug() << "Freeing " << managed_framebuffers().size() << " managed framebuffers.";
    for (framebuffer* managed : managed_framebuffers())
        managed->release_context_data();
    if (all_framebuffers().empty())
        return;
    log_stream::warning() << "Left with " << all_framebuffers().size() << " framebuffers.";
    report_assertion(false, "false", source_name, __LINE__);
}

size_t framebuffer::get_live_count()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return all_framebuffers().size();
}

} // namespace krel::gl
