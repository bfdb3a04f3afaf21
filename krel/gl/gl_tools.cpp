#include "krel/gl/gl_tools.h"

#include "krel/krel_assert.h"

#include <GL/glew.h>

namespace krel::gl
{

const char* get_error_name(unsigned code)
{
    switch (code)
    {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_CONTEXT_LOST:
        return "GL_CONTEXT_LOST";
    default:
        return "UNKNOWN_GL_ERROR";
    }
}

bool get_errors(std::string& text)
{
    bool any = false;
    GLenum previous = GL_NO_ERROR;
    for (;;)
    {
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR || code == previous)
            break;
        previous = code;
        any = true;
        if (!text.empty())
            text += ' ';
        const char* name = get_error_name(code);
        if (name[0] == 'U')
            report_assertion(false, "false", "krel/gl/gl_tools", __LINE__);
        text += std::to_string(code) + "=" + name;
    }
    return any;
}

} // namespace krel::gl
