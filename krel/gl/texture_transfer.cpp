// Moving pixels into and out of the texture family: storage requests and
// uploads, drawing a texture as a quad, copies through a framebuffer, texture
// matrices, read-backs and the upload fence.
#include "krel/config_singleton_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_profiler_scope.h"
#include "krel/gl/gl_vertex.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/vertex_array_impl.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <mutex>

namespace krel::gl
{

namespace
{

constexpr const char* texture_source = "krel/gl/texture_impl";
constexpr const char* framebuffer_source = "krel/gl/framebuffer_impl";
constexpr unsigned line_read_picture = 195;
constexpr unsigned line_read_memory = 260;
constexpr unsigned line_framebuffer_context = 833;
constexpr unsigned line_allocate = 933;
constexpr unsigned line_rectangle_draw = 1609;
constexpr unsigned line_3d_put_data = 2689;
constexpr int toggle_tex_cache_recycler = 31;

const GLubyte quad_indices[4] = {0, 1, 2, 3};

// The quad of the 2D kinds: one client-store array of four vertices, made on
// the first draw and kept for the run (main thread only).
gl_vertex_array<gl_vertex_t2f_v2f>& quad_array()
{
    static std::once_flag once;
    static std::shared_ptr<gl_vertex_array<gl_vertex_t2f_v2f>> array;
    std::call_once(once,
                   []
                   {
                       array = std::make_shared<gl_vertex_array<gl_vertex_t2f_v2f>>(false);
                       array->init(4, GL_STREAM_DRAW);
                   });
    return *array;
}

// The quad of the rectangle kinds' core path: a vertex-array object (one GL
// name per context) reading positions from attribute 0 and texture
// coordinates from attribute 1, each from a buffer of its own. The buffers
// belong to one share group; they are made again when the current context
// does not share with the one they were made in.
struct core_quad
{
    std::unique_ptr<vertex_array> vao;
    GLuint buffers[2] = {0, 0};
    native_context anchor = nullptr;
};

core_quad*& core_quad_instance()
{
    static core_quad* quad = nullptr;
    return quad;
}

bool gl_ok(unsigned line)
{
    return report_assertion(glGetError() == GL_NO_ERROR, "glGetError() == 0", texture_source, line);
}

core_quad* prepare_core_quad()
{
    gl_context* context = gl_context::get_current_context();
    if (context == nullptr)
        return nullptr;
    core_quad*& quad = core_quad_instance();
    if (quad == nullptr)
        quad = new core_quad;
    const native_context native = context->get_render_context();
    const bool usable = quad->buffers[0] != 0 && gl_context::shares_objects(quad->anchor, native) &&
                        glIsBuffer(quad->buffers[0]) && glIsBuffer(quad->buffers[1]);
    if (usable)
        return quad;
    glGetError();
    glGenBuffers(2, quad->buffers);
    gl_ok(1675);
    for (GLuint buffer : quad->buffers)
    {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl_ok(1677);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl_ok(1679);
    }
    quad->anchor = native;
    if (!quad->vao)
        quad->vao = std::make_unique<vertex_array>();
    vertex_array& vao = *quad->vao;
    vao.clear();
    for (uint32_t attribute = 0; attribute < 2; ++attribute)
    {
        vertex_array::attribute_record& record = vao.attribute(attribute);
        record.binding = attribute;
        record.size = 2;
        record.type = GL_FLOAT;
        record.normalized = false;
        record.relative_offset = 0;
        vertex_array::binding_record& binding = vao.binding(attribute);
        binding.buffer = quad->buffers[attribute];
        binding.offset = 0;
        binding.stride = 8;
    }
    return quad;
}

bool recycler_toggle_on()
{
    return config_singleton::instance()->get_toggle(toggle_tex_cache_recycler);
}

void set_sampling(unsigned target)
{
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace

// --- storage and uploads -----------------------------------------------------

void texture::allocate(int32_t width, int32_t height, int32_t depth, unsigned format,
                       unsigned internal_format, unsigned type, const void* pixels, bool force_upload)
{
    gl_profiler_scope scope("texture::allocate_memory");
    if (!report_assertion(width > 0 && height > 0, "width_p > 0 && height_p > 0", texture_source,
                          line_allocate) ||
        !data_)
        return;
    data_valid_ = true;
    glEnable(target_);
    bool same = data_->valid_ && data_->width_ == width && data_->height_ == height &&
                data_->depth_ == depth && data_->format_ == internal_format;
    const bool upload = pixels != nullptr || force_upload;
    if (!same && data_->managed_ && recycler_toggle_on())
    {
        gl_profiler_scope recycled_scope("texture::allocate() - get_recycled");
        std::shared_ptr<shared_texture> recycled =
            tex_manager::instance()->get_recycled(width, height, depth, internal_format, target_);
        if (recycled)
        {
            data_ = std::move(recycled);
            same = true;
        }
    }
    if (!same)
    {
        gl_profiler_scope allocate_scope("texture::allocate() - allocate + upload");
        bind();
        data_->width_ = width;
        data_->height_ = height;
        data_->format_ = internal_format;
        data_->depth_ = depth;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(target_, 0, GLint(internal_format), width, height, 0, format, type, pixels);
    }
    else
    {
        bind();
        if (upload)
        {
            gl_profiler_scope upload_scope("texture::allocate() - upload");
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(target_, 0, 0, 0, width, height, format, type, pixels);
        }
    }
    set_sampling(target_);
    glBindTexture(target_, 0);
    glDisable(target_);
    if (data_->managed_ && data_->valid_)
    {
        std::lock_guard<std::recursive_mutex> lock(tex_manager::get_pool_lock());
        tex_manager::instance()->register_texture(this);
    }
}

void texture::ensure_size(int32_t width, int32_t height, unsigned internal_format)
{
    if (data_ && data_->valid_ && data_->width_ == width && data_->height_ == height &&
        data_->format_ == internal_format)
        return;
    put_data(width, height, nullptr, GL_RGB, internal_format, GL_UNSIGNED_BYTE, false);
}

void texture_2d::put_data(int32_t width, int32_t height, const void* pixels, unsigned format,
                          unsigned internal_format, unsigned type, bool force_upload)
{
    gl_profiler_scope scope("texture_2d::put_data");
    allocate(width, height, 1, format, internal_format, type, pixels, false);
}

void texture_rectangle::put_data(int32_t width, int32_t height, const void* pixels, unsigned format,
                                 unsigned internal_format, unsigned type, bool force_upload)
{
    gl_profiler_scope scope("texture_rectangle::put_data");
    allocate(width, height, 1, format, internal_format, type, pixels, force_upload);
}

void texture_3d::put_data(int32_t width, int32_t height, const void* pixels, unsigned format,
                          unsigned internal_format, unsigned type, bool force_upload)
{
    put_data(width, height, 1, 0, 1, pixels, format, internal_format, type);
}

void texture_3d::put_data(int32_t width, int32_t height, int32_t depth, int32_t z_offset, int32_t slice_count,
                          const void* pixels, unsigned format, unsigned internal_format, unsigned type)
{
    if (!report_assertion(width > 0 && height > 0 && depth > 0, "width_ > 0 && height_ > 0 && depth_ > 0",
                          texture_source, line_3d_put_data) ||
        !data_)
        return;
    data_valid_ = true;
    glEnable(target_);
    bind();
    glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    shared_texture& record = *data_;
    if (!record.valid_ || record.width_ != width || record.height_ != height || record.depth_ != depth ||
        record.format_ != internal_format)
    {
        gl_profiler_scope allocate_scope("texture_3d::put_data() - allocate + upload");
        record.width_ = width;
        record.height_ = height;
        record.depth_ = depth;
        record.format_ = internal_format;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage3D(target_, 0, GLint(internal_format), width, height, depth, 0, format, type, nullptr);
    }
    if (pixels != nullptr)
    {
        gl_profiler_scope upload_scope("texture_3d::put_data() - upload");
        glTexSubImage3D(target_, 0, 0, 0, z_offset, record.width_, record.height_, slice_count, format, type,
                        pixels);
    }
    glBindTexture(target_, 0);
    glDisable(target_);
}

void texture_3d::ensure_size(int32_t width, int32_t height, int32_t depth, unsigned internal_format)
{
    put_data(width, height, depth, 0, 1, nullptr, GL_RGB, internal_format, GL_UNSIGNED_BYTE);
}

// --- drawing -----------------------------------------------------------------

void texture_2d::draw(float x, float y, float width, float height, bool normalised, bool vertices_only,
                      bool rotate) const
{
    if (!data_ || !data_->valid_)
        return;
    if (normalised)
        GFX::instance()->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glEnable(target_);
    bind();
    gl_vertex_array<gl_vertex_t2f_v2f>& array = quad_array();
    // Texture corners of q0 (x, y), q1 (x, y + h), q2 (x + w, y), q3 (x + w, y + h).
    static constexpr float corners[4][4][2] = {
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, // plain
        {{0, 1}, {0, 0}, {1, 1}, {1, 0}}, // flipped
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, // rotated
        {{1, 1}, {1, 0}, {0, 1}, {0, 0}}, // rotated and flipped
    };
    const auto& t = corners[(rotate ? 2 : 0) + (flipped_ ? 1 : 0)];
    const float positions[4][2] = {{x, y}, {x, y + height}, {x + width, y}, {x + width, y + height}};
    gl_vertex_t2f_v2f* vertices = array.map_buffer();
    if (vertices != nullptr)
        for (int i = 0; i < 4; ++i)
            vertices[i] = {t[i][0], t[i][1], positions[i][0], positions[i][1]};
    array.unmap_buffer();
    array.draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(target_, 0);
    glDisable(target_);
    if (normalised)
        pop_projection_and_modelview();
}

void texture_rectangle::draw(float x, float y, float width, float height, bool normalised, bool vertices_only,
                             bool rotate) const
{
    if (!data_ || !data_->valid_)
        return;
    const float w = float(data_->width_);
    const float h = float(data_->height_);
    report_assertion(data_->width_ > 0 && data_->height_ > 0, "width() > 0 && height() > 0", texture_source,
                     line_rectangle_draw);
    if (vertices_only)
    {
        // Inside the caller's glBegin/glEnd only vertex attributes are
        // allowed: enabling, binding and matrix calls would each raise
        // GL_INVALID_OPERATION there and change nothing. The caller binds.
        const float left = x;
        const float right = x + width;
        const float bottom = y;
        const float top = y + height;
        if (flipped_)
        {
            glTexCoord2i(0, GLint(h));
            glVertex2f(left, bottom);
            glTexCoord2i(0, 0);
            glVertex2f(left, top);
            glTexCoord2i(GLint(w), 0);
            glVertex2f(right, top);
            glTexCoord2i(GLint(w), GLint(h));
            glVertex2f(right, bottom);
        }
        else if (!rotate)
        {
            glTexCoord2i(0, 0);
            glVertex2f(left, bottom);
            glTexCoord2i(0, GLint(h));
            glVertex2f(left, top);
            glTexCoord2i(GLint(w), GLint(h));
            glVertex2f(right, top);
            glTexCoord2i(GLint(w), 0);
            glVertex2f(right, bottom);
        }
        else
        {
            glTexCoord2i(0, 0);
            glVertex2f(right, bottom);
            glTexCoord2i(0, GLint(h));
            glVertex2f(left, bottom);
            glTexCoord2i(GLint(w), GLint(h));
            glVertex2f(left, top);
            glTexCoord2i(GLint(w), 0);
            glVertex2f(right, top);
        }
        return;
    }
    if (normalised)
        GFX::instance()->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glEnable(target_);
    bind();
    {
        const float tex_coords[8] = {0.0f, 0.0f, 0.0f, h, w, 0.0f, w, h};
        const float x0 = x;
        const float x1 = x + width;
        const float y0 = y;
        const float y1 = y + height;
        float positions[8];
        if (rotate && flipped_)
        {
            const float p[8] = {x1, y1, x0, y1, x1, y0, x0, y0};
            std::copy(p, p + 8, positions);
        }
        else if (rotate)
        {
            const float p[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
            std::copy(p, p + 8, positions);
        }
        else if (flipped_)
        {
            const float p[8] = {x0, y1, x0, y0, x1, y1, x1, y0};
            std::copy(p, p + 8, positions);
        }
        else
        {
            const float p[8] = {x0, y0, x0, y1, x1, y0, x1, y1};
            std::copy(p, p + 8, positions);
        }
        if (!use_core_path_)
        {
            glVertexPointer(2, GL_FLOAT, 0, positions);
            glTexCoordPointer(2, GL_FLOAT, 0, tex_coords);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, quad_indices);
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        else if (core_quad* quad = prepare_core_quad())
        {
            glGetError();
            glNamedBufferData(quad->buffers[0], sizeof(positions), positions, GL_DYNAMIC_DRAW);
            gl_ok(1713);
            glNamedBufferData(quad->buffers[1], sizeof(tex_coords), tex_coords, GL_DYNAMIC_DRAW);
            gl_ok(1715);
            quad->vao->bind();
            gl_ok(1719);
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, quad_indices);
            gl_ok(1723);
            glBindVertexArray(0);
            gl_ok(1727);
        }
    }
    glBindTexture(target_, 0);
    glDisable(target_);
    if (normalised)
        pop_projection_and_modelview();
}

void texture::release_shared_quads()
{
    core_quad*& quad = core_quad_instance();
    if (quad == nullptr)
        return;
    if (quad->buffers[0] != 0 && gl_context::get_current_context() != nullptr &&
        gl_context::shares_objects(quad->anchor, gl_context::get_current_context()->get_render_context()))
        glDeleteBuffers(2, quad->buffers);
    delete quad;
    quad = nullptr;
}

// --- copies --------------------------------------------------------------------

namespace
{

// Draws `source` into `target` through a temporary framebuffer; `keep_stored`
// also makes the target the framebuffer's stored texture.
void copy_through_framebuffer(texture& target, const texture& source, bool keep_stored)
{
    const int32_t width = source.get_width();
    const int32_t height = source.get_height();
    framebuffer temporary(0, true);
    temporary.bind();
    if (keep_stored)
    {
        temporary.attach_texture(target, 0, 0);
    }
    else
    {
        gl_context* context = gl_context::get_current_context();
        if (report_assertion(context != nullptr, "context", framebuffer_source, line_framebuffer_context))
            if (framebuffer::context_data* data = temporary.current_context_data())
                data->attach_texture(target, 0, 0);
    }
    temporary.push_viewport(0, 0, width, height);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    temporary.pop_viewport();
    temporary.unbind();
}

} // namespace

void texture_2d::cpy_from_tex(const texture& source)
{
    gl_profiler_scope scope("texture_rectangle::cpy_from_tex");
    if (!source.is_valid())
        return;
    put_data(source.get_width(), source.get_height(), nullptr, GL_RGB, source.get_format(), GL_UNSIGNED_BYTE,
             false);
    copy_through_framebuffer(*this, source, false);
}

void texture_rectangle::cpy_from_tex(const texture& source)
{
    gl_profiler_scope scope("texture_rectangle::cpy_from_tex");
    if (!source.is_valid())
        return;
    ensure_size(source.get_width(), source.get_height(), source.get_format());
    copy_through_framebuffer(*this, source, true);
}

// --- texture matrices ------------------------------------------------------------

void texture_2d::set_texture_matrix(bool reset)
{
    glMatrixMode(GL_TEXTURE);
    if (reset)
        glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

namespace
{

// The texture matrix back to identity, leaving the model-view matrix current.
void load_identity_texture_matrix()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

void texture_2d::reset_texture_matrix()
{
    load_identity_texture_matrix();
}

void texture_3d::set_texture_matrix(bool reset)
{
    glMatrixMode(GL_TEXTURE);
    if (reset)
        glLoadIdentity();
    glScalef(float(get_width()), float(get_height()), float(get_depth()));
    glMatrixMode(GL_MODELVIEW);
}

void texture_3d::reset_texture_matrix()
{
    load_identity_texture_matrix();
}

void texture_rectangle::set_texture_matrix(bool reset)
{
    glMatrixMode(GL_TEXTURE);
    if (reset)
        glLoadIdentity();
    const float w = float(get_width());
    float h = float(get_height());
    if (flipped_)
    {
        glTranslatef(0.0f, h, 0.0f);
        h = -h;
    }
    glScalef(w, h, 1.0f);
    glMatrixMode(GL_MODELVIEW);
}

void texture_rectangle::reset_texture_matrix()
{
    load_identity_texture_matrix();
}

// --- read-backs -----------------------------------------------------------------

void texture_rectangle::read_gl_buffer(int32_t x, int32_t y, int32_t width, int32_t height,
                                       unsigned internal_format, unsigned format, unsigned type)
{
    gl_profiler_scope scope("texture_rectangle::read_gl_buffer");
    allocate(width, height, 1, format, internal_format, type, nullptr, false);
    glEnable(target_);
    bind();
    glCopyTexSubImage2D(target_, 0, 0, 0, x, y, get_width(), get_height());
    glBindTexture(target_, 0);
    glDisable(target_);
}

void texture::read_pixels_to_picture(int32_t x, int32_t y, int32_t width, int32_t height,
                                     picture_rgb8& picture, unsigned format)
{
    if (!report_assertion(width > 0 && height > 0, "width_ > 0 && height_ > 0", texture_source,
                          line_read_picture))
        return;
    // The picture holds three bytes a pixel: a wider format would write past it.
    if (!report_assertion(bits_per_pixel(format, GL_UNSIGNED_BYTE) == 24, "format has three components",
                          texture_source, line_read_picture))
        return;
    if (!picture.has_data() || picture.get_width() != width || picture.get_height() != height)
    {
        picture_rgb8 replacement;
        if (!replacement.reset(width, height))
            return;
        picture = std::move(replacement);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, format, GL_UNSIGNED_BYTE, picture.get_data());
}

void texture::read_pixels_to_memory(int32_t x, int32_t y, int32_t width, int32_t height, void* destination,
                                    unsigned format, unsigned type)
{
    if (!report_assertion(width > 0 && height > 0, "width_ > 0 && height_ > 0", texture_source,
                          line_read_memory))
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, format, type, destination);
}

// --- the upload fence -------------------------------------------------------------

void texture::sync_set()
{
    if (!data_)
        return;
    std::lock_guard<std::mutex> lock(data_->fence_mutex_);
    gl_fence_sync& fence = data_->fence_;
    // A fence the consumer has not waited for yet guards an earlier upload;
    // keeping only it would let the consumer draw this one half done. The new
    // fence comes after a GPU wait on the old one, so it covers both.
    if (fence.is_pending())
        fence.gpu_wait();
    fence.set();
}

bool texture::sync_wait()
{
    gl_profiler_scope scope("texture::sync_wait()", false);
    if (!data_)
        return false;
    std::lock_guard<std::mutex> lock(data_->fence_mutex_);
    return data_->fence_.gpu_wait();
}

} // namespace krel::gl
