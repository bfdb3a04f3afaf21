#include "krel/gl/glsl_program.h"

#include "krel/gl/gl_tools.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/log_stream.h"

#include <GL/glew.h>
#include <array>
#include <vector>

namespace krel::gl
{

namespace
{

std::string trimmed_log(std::vector<char> buffer)
{
    std::string text(buffer.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The GL names can only go while a context of their share group is current;
// without one they went with the last context.
bool can_delete()
{
    return gl_context::has_current_render_context();
}

} // namespace

std::string read_shader_log(uint32_t shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> buffer(size_t(length > 0 ? length : 1), '\0');
    if (length > 0)
        glGetShaderInfoLog(shader, length, &length, buffer.data());
    buffer.back() = '\0';
    return trimmed_log(std::move(buffer));
}

std::string read_program_log(uint32_t program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> buffer(size_t(length > 0 ? length : 1), '\0');
    if (length > 0)
        glGetProgramInfoLog(program, length, &length, buffer.data());
    buffer.back() = '\0';
    return trimmed_log(std::move(buffer));
}

separable_program make_separable_program(unsigned gl_stage, const std::string& text)
{
    separable_program made;
    const char* pointer = text.c_str();
    const GLuint shader = glCreateShader(gl_stage);
    glShaderSource(shader, 1, &pointer, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE)
    {
        made.listing = read_shader_log(shader);
        glDeleteShader(shader);
        return made;
    }
    made.compiled = true;
    const GLuint program = glCreateProgram();
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDetachShader(program, shader);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE)
    {
        made.listing = read_program_log(program);
        glDeleteProgram(program);
        return made;
    }
    made.program = program;
    return made;
}

unsigned to_gl_shader_type(shader_type type)
{
    switch (type)
    {
    case shader_type::compute:
        return GL_COMPUTE_SHADER;
    case shader_type::fragment:
        return GL_FRAGMENT_SHADER;
    case shader_type::geometry:
        return GL_GEOMETRY_SHADER;
    case shader_type::vertex:
        return GL_VERTEX_SHADER;
    default:
        return GL_INVALID_ENUM;
    }
}

// glsl_shader

bool glsl_shader::compile(shader_type type, const std::string& source)
{
    // Always a fresh object: compiling into the stage's own object would leave
    // it holding the failed text, and the next link would fail with it.
    const GLuint id = glCreateShader(to_gl_shader_type(type));
    std::string errors;
    if (id == 0)
    {
        get_errors(errors);
        log_stream::error() << "Failed to compile GLSL shader:";
        log_stream::error() << errors;
        return false;
    }
    const char* text = source.c_str();
    glShaderSource(id, 1, &text, nullptr);
    glCompileShader(id);
    GLint status = GL_FALSE;
    glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE)
    {
        log_stream::error() << "Failed to compile GLSL shader:";
        log_stream::error() << read_shader_log(id);
        glDeleteShader(id);
        return false;
    }
    if (id_ != 0)
        glDeleteShader(id_);
    id_ = id;
    compiled_ = true;
    return true;
}

void glsl_shader::destroy()
{
    compiled_ = false;
    if (id_ == 0)
        return;
    if (can_delete())
    {
        glDeleteShader(id_);
        std::string errors;
        if (get_errors(errors))
            log_stream::error() << "Failed to delete GLSL shader: " << errors << ".";
    }
    id_ = 0;
}

// glsl_program

bool glsl_program::link(const glsl_shader& vertex, const glsl_shader& geometry, const glsl_shader& fragment,
                        const glsl_shader& compute)
{
    if (id_ == 0)
        id_ = glCreateProgram();
    const std::array<const glsl_shader*, 4> stages = {&vertex, &geometry, &fragment, &compute};
    for (const glsl_shader* stage : stages)
        if (stage->get_id() != 0)
            glAttachShader(id_, stage->get_id());
    glLinkProgram(id_);
    GLint status = GL_FALSE;
    glGetProgramiv(id_, GL_LINK_STATUS, &status);
    bool result = false;
    if (status == GL_TRUE)
    {
        linked_ = collect_uniforms();
        result = true;
    }
    else
    {
        log_stream::error() << "Failed to link GLSL program:";
        log_stream::error() << read_program_log(id_);
    }
    // Every stage attached here goes again, the compute stage too: one left
    // attached is attached twice by the next link, which GL refuses.
    for (auto it = stages.rbegin(); it != stages.rend(); ++it)
        if ((*it)->get_id() != 0)
            glDetachShader(id_, (*it)->get_id());
    return result;
}

bool glsl_program::collect_uniforms()
{
    if (id_ == 0)
        return false;
    std::string errors;
    GLint max_length = 0;
    glGetProgramiv(id_, GL_ACTIVE_UNIFORM_MAX_LENGTH, &max_length);
    if (get_errors(errors))
    {
        log_stream::error() << "Failed to retrieve max uniform length in GLSL: " << errors << ".";
        return false;
    }
    std::vector<char> name(size_t(max_length > 0 ? max_length : 1), '\0');
    GLint count = 0;
    glGetProgramiv(id_, GL_ACTIVE_UNIFORMS, &count);
    if (get_errors(errors))
    {
        log_stream::error() << "Failed to retrieve number of active GLSL uniforms: " << errors << ".";
        return false;
    }
    for (GLint i = 0; i < count; ++i)
    {
        GLint size = 0;
        GLenum type = 0;
        std::fill(name.begin(), name.end(), '\0');
        glGetActiveUniform(id_, GLuint(i), GLsizei(name.size()), nullptr, &size, &type, name.data());
        if (get_errors(errors))
        {
            log_stream::error() << "Failed to retrieve GLSL uniform #" << i << ": " << errors << ".";
            return false;
        }
        name.back() = '\0';
        uniform_indices_[std::string(name.data())] = i;
    }
    return true;
}

bool glsl_program::use()
{
    glUseProgram(id_);
    std::string errors;
    if (get_errors(errors))
    {
        log_stream::error() << "Failed to enable GLSL program: " << errors << ".";
        return false;
    }
    return true;
}

void glsl_program::destroy()
{
    linked_ = false;
    if (id_ != 0)
    {
        if (can_delete())
        {
            glDeleteProgram(id_);
            std::string errors;
            if (get_errors(errors))
                log_stream::error() << "Failed to delete GLSL program: " << errors << ".";
        }
        id_ = 0;
    }
    uniform_indices_.clear();
}

} // namespace krel::gl
