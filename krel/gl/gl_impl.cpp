#include "krel/gl/gl_impl.h"

#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/gl/win32/glx_platform.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"

#include <GL/glew.h>
#include <GL/glxext.h>

#include <atomic>
#include <cstring>

namespace krel::gl
{

namespace
{

int32_t max_texture_wh = 0;
int32_t max_texture_d = 0;
int32_t max_framebuffer_w = 0;
int32_t max_framebuffer_h = 0;

std::atomic<bool> glew_pending{true};
std::atomic<bool> glew_ready{false};

constexpr GLenum gpu_memory_total_nvx = 0x9048;     // GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX
constexpr GLenum gpu_memory_available_nvx = 0x9049; // GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX

bool has_gl_extension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    using get_stringi_t = const GLubyte* (*)(GLenum, GLuint);
    auto get_stringi = reinterpret_cast<get_stringi_t>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glGetStringi")));
    if (get_stringi == nullptr)
        return false;
    for (GLint i = 0; i < count; ++i)
    {
        const GLubyte* extension = get_stringi(GL_EXTENSIONS, GLuint(i));
        if (extension != nullptr && std::strcmp(reinterpret_cast<const char*>(extension), name) == 0)
            return true;
    }
    return false;
}

double renderer_memory_kb()
{
    if (glx::get_extensions(glx::get_display()).find("GLX_MESA_query_renderer") == std::string::npos)
        return 0.0;
    using query_t = Bool (*)(int, unsigned int*);
    auto query = reinterpret_cast<query_t>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned int megabytes = 0;
    if (query == nullptr || !gl_context::has_current_render_context() || !query(GLX_RENDERER_VIDEO_MEMORY_MESA, &megabytes))
        return 0.0;
    return double(megabytes) * 1024.0;
}

double nvx_memory_kb(GLenum parameter)
{
    GLint kilobytes = 0;
    glGetIntegerv(parameter, &kilobytes);
    return double(kilobytes);
}

} // namespace

void query_limits()
{
    GLint max_tex_wh = 0;
    GLint max_tex_d = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex_wh);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max_tex_d);
    report_assertion(max_tex_wh > 0, "max_tex_wh > 0", "krel/gl/gl_impl", __LINE__);
    report_assertion(max_tex_d > 0, "max_tex_d > 0", "krel/gl/gl_impl", __LINE__);
    max_texture_wh = max_tex_wh;
    max_texture_d = max_tex_d;
    log_stream::info() << string_utils::format("GL - Max texture size %d x %d x %d", max_tex_wh, max_tex_wh, max_tex_d);

    GLint max_fb_w = 0;
    GLint max_fb_h = 0;
    glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &max_fb_w);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &max_fb_h);
    report_assertion(max_fb_w > 0, "max_fb_w > 0", "krel/gl/gl_impl", __LINE__);
    report_assertion(max_fb_h > 0, "max_fb_h > 0", "krel/gl/gl_impl", __LINE__);
    report_assertion(max_fb_w == max_tex_wh, "max_fb_w == max_tex_wh", "krel/gl/gl_impl", __LINE__);
    max_framebuffer_w = max_fb_w;
    max_framebuffer_h = max_fb_h;
    log_stream::info() << string_utils::format("GL - Max framebuffer size %d x %d", max_fb_w, max_fb_h);
}

int32_t get_max_texture_width()
{
    return max_texture_wh;
}

int32_t get_max_texture_height()
{
    return max_texture_wh;
}

int32_t get_max_texture_depth()
{
    return max_texture_d;
}

int32_t get_max_framebuffer_width()
{
    return max_framebuffer_w;
}

int32_t get_max_framebuffer_height()
{
    return max_framebuffer_h;
}

bool init_glew()
{
    if (!glew_pending.exchange(false))
        return false;
    const GLenum result = glewInit();
    if (result == GLEW_OK)
    {
        glew_ready.store(true);
        log_stream::info() << "GLEW initialized successfully";
        return true;
    }
    log_stream::error() << "GLEW initialization failed";
    return false;
}

bool is_glew_ready()
{
    return glew_ready.load();
}

bool has_extension(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    if (Display* display = glx::get_display())
    {
        for (const std::string& token : string_utils::split(glx::get_extensions(display), ' '))
            if (token == name)
                return true;
        return false;
    }
    return has_gl_extension(name);
}

double get_available_video_memory_kb()
{
    if (has_gl_extension("GL_NVX_gpu_memory_info"))
        return nvx_memory_kb(gpu_memory_available_nvx);
    // Mesa tells the renderer's memory but not how much of it is free.
    return renderer_memory_kb();
}

double get_total_video_memory_kb()
{
    if (has_gl_extension("GL_NVX_gpu_memory_info"))
        return nvx_memory_kb(gpu_memory_total_nvx);
    return renderer_memory_kb();
}

} // namespace krel::gl
