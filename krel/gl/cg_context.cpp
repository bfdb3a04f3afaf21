#include "krel/gl/cg_context.h"

#include "krel/gl/win32/gl_context_win32_impl.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>

#include <atomic>

namespace krel::gl
{

namespace
{

std::atomic<uint32_t> next_context{1};

} // namespace

cg_context::cg_context()
{
    context_ = next_context++;
    KREL_ASSERT(context_ != 0, "Failed to create Cg context.");
    vertex_profile_ = profile_gp5vp;
    geometry_profile_ = profile_gp5gp;
    fragment_profile_ = profile_gp5fp;
    if (!is_profile_supported(vertex_profile_))
        log_stream::error() << "CG vertex shader profile is not supported.";
    if (!is_profile_supported(geometry_profile_))
        log_stream::error() << "CG geometry shader profile is not supported.";
    if (!is_profile_supported(fragment_profile_))
        log_stream::error() << "CG fragment shader profile is not supported.";
}

cg_context::~cg_context()
{
    if (!is_valid())
        KREL_ASSERT(false, "Invalid Cg context.");
    context_ = 0;
}

bool cg_context::is_profile_supported(int32_t profile)
{
    if (!gl_context::has_current_render_context())
        return true;
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool glsl_450 = major > 4 || (major == 4 && minor >= 5);
    switch (profile)
    {
    case profile_gp4vp:
    case profile_gp5fp:
    case profile_gp5vp:
    case profile_gp5gp:
        return glsl_450;
    default:
        return false;
    }
}

} // namespace krel::gl
