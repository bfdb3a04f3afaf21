#include "krel/gl/gl_settings.h"

#include "krel/config_singleton_impl.h"

#include <GL/glew.h>

#include <atomic>

namespace krel::gl
{

namespace
{

std::atomic<bool> prompt_on_error{false};
std::atomic<bool> break_on_error{false};

void set_bit(uint32_t& mask, uint32_t bit, bool on)
{
    if (on)
        mask |= bit;
    else
        mask &= ~bit;
}

} // namespace

gl_settings& get_gl_settings()
{
    return config_singleton::instance()->get_gl_settings();
}

void gl_settings::apply_message_filter() const
{
    if (!debug_context || glDebugMessageControl == nullptr)
        return;
    if (!debug_output)
    {
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        return;
    }
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    const GLenum sources[] = {GL_DEBUG_SOURCE_API,         GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_SOURCE_SHADER_COMPILER,
                              GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_SOURCE_APPLICATION,   GL_DEBUG_SOURCE_OTHER};
    for (int i = 0; i < 6; ++i)
        if (!(source_mask & (1u << i)))
            glDebugMessageControl(sources[i], GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    const GLenum types[] = {GL_DEBUG_TYPE_ERROR,       GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR,
                            GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_TYPE_PERFORMANCE,         GL_DEBUG_TYPE_MARKER,
                            GL_DEBUG_TYPE_PUSH_GROUP,  GL_DEBUG_TYPE_POP_GROUP,           GL_DEBUG_TYPE_OTHER};
    for (int i = 0; i < 9; ++i)
        if (!(type_mask & (1u << i)))
            glDebugMessageControl(GL_DONT_CARE, types[i], GL_DONT_CARE, 0, nullptr, GL_FALSE);
    const GLenum severities[] = {GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SEVERITY_MEDIUM, GL_DEBUG_SEVERITY_LOW,
                                 GL_DEBUG_SEVERITY_NOTIFICATION};
    for (int i = 0; i < 4; ++i)
        if (!(severity_mask & (1u << i)))
            glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, severities[i], 0, nullptr, GL_FALSE);
}

void gl_settings::set_source_bit(uint32_t bit, bool on)
{
    set_bit(source_mask, bit, on);
    apply_message_filter();
}

void gl_settings::set_type_bit(uint32_t bit, bool on)
{
    set_bit(type_mask, bit, on);
    apply_message_filter();
}

void gl_settings::set_severity_bit(uint32_t bit, bool on)
{
    set_bit(severity_mask, bit, on);
    apply_message_filter();
}

void gl_settings::set_debug_output(bool on)
{
    debug_output = on;
    apply_message_filter();
}

void gl_settings::set_debug_context(bool on)
{
    debug_context = on;
    apply_message_filter();
}

void gl_settings::set_version(int major, int minor)
{
    major_version = major;
    minor_version = minor;
}

std::string gl_settings::get_title() const
{
    return "OpenGL (" + std::to_string(major_version) + "." + std::to_string(minor_version) +
           (debug_context ? " debug" : "") + ")";
}

void set_prompt_on_error(bool on)
{
    prompt_on_error.store(on);
}

bool get_prompt_on_error()
{
    return prompt_on_error.load();
}

void set_break_on_error(bool on)
{
    break_on_error.store(on);
}

bool get_break_on_error()
{
    return break_on_error.load();
}

} // namespace krel::gl
