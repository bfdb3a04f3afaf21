#include "krel/gl/framebuffer_impl.h"

#include "krel/gl/gl_profiler_scope.h"
#include "krel/gl/gl_tools.h"
#include "krel/gl/state_keeper.h"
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

// Takes a record out of its context's chain of bound framebuffers. The chain
// goes on from the framebuffer bound before it: as head, the context's head
// moves there and, when the record's context is current, the GL bindings it
// replaced come back; deeper in the chain, the framebuffer bound after it
// will restore, on its unbind, the bindings this one had found.
void unlink_from_chain(framebuffer_context_data& data)
{
    gl_context* context = data.context;
    if (context == nullptr)
        return;
    framebuffer_context_data* head = context->get_bound_framebuffer();
    if (head == &data)
    {
        context->set_bound_framebuffer(data.next_bound);
        if (data.is_bound_ && gl_context::get_current_context() == context)
        {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, data.saved_read_binding);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, data.saved_draw_binding);
        }
        return;
    }
    for (framebuffer_context_data* later = head; later != nullptr; later = later->next_bound)
    {
        if (later->next_bound != &data)
            continue;
        later->next_bound = data.next_bound;
        if (later->saved_read_binding == data.read_fbo || later->saved_read_binding == data.draw_fbo)
            later->saved_read_binding = data.saved_read_binding;
        if (later->saved_draw_binding == data.read_fbo || later->saved_draw_binding == data.draw_fbo)
            later->saved_draw_binding = data.saved_draw_binding;
        return;
    }
}

} // namespace

void framebuffer_context_data::release()
{
    gl_profiler_scope scope("FB del");
    if (read_fbo != 0 && draw_fbo != 0)
    {
        glDeleteFramebuffers(1, &read_fbo);
        if (samples != 0 && draw_fbo != read_fbo)
            glDeleteFramebuffers(1, &draw_fbo);
        glDeleteRenderbuffers(GLsizei(renderbuffers.size()), renderbuffers.data());
    }
    renderbuffer_made.fill(false);
    renderbuffers.fill(0);
    if (managed)
        unlink_from_chain(*this);
    read_fbo = 0;
    draw_fbo = 0;
    saved_read_binding = 0;
    saved_draw_binding = 0;
    next_bound = nullptr;
    is_bound_ = false;
    width = 0;
    height = 0;
}

bool framebuffer_context_data::attach_texture(const texture& tex, uint32_t attachment, int32_t layer)
{
    if (!report_assertion(is_bound_ && tex.is_valid() && attachment < max_color_attachments,
                          "is_bound_ && tex.is_valid() && attachment < max_color_attachments", source_name,
                          __LINE__))
        return false;
    gl_profiler_scope scope("FB attach");
    const uint32_t tex_width = uint32_t(tex.get_width());
    const uint32_t tex_height = uint32_t(tex.get_height());
    if (tex_width != width || tex_height != height)
    {
        width = tex_width;
        height = tex_height;
        renderbuffer_made.fill(false);
    }
    const GLenum point = GL_COLOR_ATTACHMENT0 + attachment;
    const uint32_t name = tex.get_id();
    if (samples != 0)
    {
        create_renderbuffer(attachment, tex.get_format());
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, point, tex.get_target(), name, 0);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, renderbuffers[attachment]);
    }
    else if (tex.get_kind() == texture_kind_3d)
    {
        glFramebufferTexture3D(GL_FRAMEBUFFER, point, tex.get_target(), name, 0, layer);
    }
    else
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, tex.get_target(), name, 0);
    }
    return true;
}

void framebuffer_context_data::create_renderbuffer(uint32_t slot, unsigned internal_format)
{
    gl_profiler_scope scope("FB create_renderbuffer");
    if (!report_assertion(slot < max_renderbuffers, "index < max_renderbuffers", source_name, __LINE__))
        return;
    if (renderbuffer_made[slot])
        return;
    if (renderbuffers[slot] == 0)
        glGenRenderbuffers(1, &renderbuffers[slot]);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[slot]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal_format, GLsizei(width), GLsizei(height));
    renderbuffer_made[slot] = true;
}

void framebuffer_context_data::resolve()
{
    if (samples == 0)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, draw_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, read_fbo);
    glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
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

void framebuffer::bind_read()
{
    if (samples_ == 0)
        return;
    if (context_data* data = current_context_data())
        data->resolve();
}

void framebuffer::attach_texture(const texture& tex, uint32_t attachment, int32_t layer)
{
    context_data* data = current_context_data();
    const bool attached = data != nullptr && data->attach_texture(tex, attachment, layer);
    // Only an attachment that was made replaces the stored texture: a refused
    // one leaves the framebuffer drawing into the previous texture.
    if (attached && tex.is_valid())
        texture_ = tex;
}

void framebuffer::attach_current()
{
    gl_profiler_scope scope("FB attach");
    context_data* data = current_context_data();
    if (data == nullptr || !report_assertion(data->is_bound_, "is_bound_", source_name, __LINE__))
        return;
    data->create_renderbuffer(depth_renderbuffer_slot, GL_DEPTH_COMPONENT24);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              data->renderbuffers[depth_renderbuffer_slot]);
}

void framebuffer::detach(uint32_t attachment)
{
    context_data* data = current_context_data();
    if (data == nullptr ||
        !report_assertion(data->is_bound_ && attachment < max_color_attachments,
                          "is_bound_ && attachment < max_color_attachments", source_name, __LINE__))
        return;
    const GLenum point = GL_COLOR_ATTACHMENT0 + attachment;
    if (samples_ != 0)
    {
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    }
    else
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
    }
    texture_ = texture_rectangle(true);
}

void framebuffer::create_renderbuffer(uint32_t slot, unsigned internal_format)
{
    if (context_data* data = current_context_data())
        data->create_renderbuffer(slot, internal_format);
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

bool framebuffer::matches(int32_t width, int32_t height, unsigned format) const
{
    return texture_.is_valid() && texture_.get_width() == width && texture_.get_height() == height &&
           texture_.get_format() == format;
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

// --- checker framebuffer -----------------------------------------------------

checker_framebuffer::checker_framebuffer() : framebuffer(0, true)
{
}

checker_framebuffer::~checker_framebuffer()
{
    release_context_data();
}

void checker_framebuffer::copy_texture(const texture& source, const texture& destination)
{
    bind();
    attach_texture(destination, 0, 0);
    const bool has_data = destination.is_valid();
    const int32_t width = has_data ? destination.get_width() : 0;
    const int32_t height = has_data ? destination.get_height() : 0;
    push_viewport(0, 0, width, height);
    draw_over_checker(source, width, height, 1.0f);
    pop_viewport();
    unbind();
}

namespace
{

// The letterbox of a picture of this aspect inside the unit square.
void letterbox(float aspect, float& x, float& y, float& width, float& height)
{
    x = 0.0f;
    y = 0.0f;
    width = 1.0f;
    height = 1.0f;
    if (aspect <= 1.0f)
    {
        x = (1.0f - aspect) / 2.0f;
        width = aspect;
    }
    else
    {
        y = (1.0f - 1.0f / aspect) / 2.0f;
        height = 1.0f / aspect;
    }
}

} // namespace

void checker_framebuffer::draw_over_checker(const texture& source, int32_t width, int32_t height, float aspect)
{
    state_keeper cull(gs_cull_face);
    state_keeper depth(gs_depth_test);
    state_keeper colour(gs_current_color);
    state_keeper clear_colour(gs_color_clear_value);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (gl::has_alpha(source.get_format()))
        draw_checker(width, height, true, aspect);
    state_keeper blend(gs_blend);
    state_keeper mag_filter(gs_texture_mag_filter);
    state_keeper min_filter(gs_texture_min_filter);
    glEnable(GL_BLEND);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    {
        value_keeper blend_src(GL_BLEND_SRC);
        value_keeper blend_dst(GL_BLEND_DST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        float x, y, w, h;
        letterbox(aspect, x, y, w, h);
        source.draw(x, y, w, h, true, false, false);
        blend_dst.release();
        blend_src.release();
    }
}

void checker_framebuffer::draw_checker(int32_t width, int32_t height, bool normalised, float aspect)
{
    if (!checker_.is_valid() || checker_.get_width() == 0)
    {
        static const uint8_t pattern[12] = {208, 208, 208, 255, 255, 255, 255, 255, 255, 208, 208, 208};
        checker_.put_data(2, 2, pattern, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, false);
    }
    glEnable(checker_.get_target());
    checker_.bind();
    glTexParameteri(checker_.get_target(), GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(checker_.get_target(), GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(checker_.get_target(), GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(checker_.get_target(), GL_TEXTURE_WRAP_T, GL_REPEAT);
    int32_t w = width;
    int32_t h = height;
    if (aspect <= 1.0f)
        w = int32_t(float(width) * aspect);
    else
        h = int32_t(float(height) / aspect);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(float(w) / float(checker_period), float(h) / float(checker_period), 1.0f);
    glMatrixMode(GL_MODELVIEW);
    {
        state_keeper blend(gs_blend);
        glDisable(GL_BLEND);
        float x, y, qw, qh;
        letterbox(aspect, x, y, qw, qh);
        checker_.draw(x, y, qw, qh, normalised, false, false);
    }
    checker_.reset_texture_matrix();
}

} // namespace krel::gl
