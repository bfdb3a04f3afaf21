#include "krel/gl/cg_shader.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>
#include <GL/glx.h>

namespace krel::gl
{

namespace
{

std::string info_log(GLuint object, bool is_program)
{
    GLint length = 0;
    if (is_program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
    {
        if (is_program)
            glGetProgramInfoLog(object, length, nullptr, text.data());
        else
            glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
        text.pop_back();
    return text;
}

} // namespace

cg_shader::~cg_shader()
{
    reset();
}

bool cg_shader::compile(shader_type type, const std::string& source, const std::string& entry_point)
{
    const GLenum stage = type == shader_type::geometry ? GL_GEOMETRY_SHADER
                         : type == shader_type::vertex ? GL_VERTEX_SHADER
                                                       : GL_FRAGMENT_SHADER;
    const std::string text = cg::make_entry_source(source, entry_point);
    const char* pointer = text.c_str();
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &pointer, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE)
    {
        log_stream::error() << "Failed to compile Cg shader:";
        log_stream::error() << info_log(shader, false);
        glDeleteShader(shader);
        return false;
    }
    const GLuint program = glCreateProgram();
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDetachShader(program, shader);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE)
    {
        log_stream::error() << "Failed to load Cg program: " << info_log(program, true) << ".";
        glDeleteProgram(program);
        return false;
    }
    reset();
    type_ = type;
    program_ = program;
    source_ = source;
    entry_point_ = entry_point;
    if (collect_parameters())
    {
        loaded_ = true;
        return true;
    }
    loaded_ = false;
    log_stream::error() << "Failed to collect Cg shader parameters.";
    return false;
}

bool cg_shader::collect_parameters()
{
    KREL_ASSERT(params_.empty());
    KREL_ASSERT(name_to_idx_.empty());
    KREL_ASSERT(uniforms_.empty());
    for (const cg::declared_uniform& uniform : cg::scan_uniforms(source_, entry_point_))
    {
        const int position = static_cast<int>(params_.size());
        parameter_handle handle;
        handle.name = uniform.name;
        handle.type = uniform.type;
        handle.program = program_;
        handle.location = uniform.name.empty() ? -1 : glGetUniformLocation(program_, uniform.name.c_str());
        params_.push_back(handle);
        name_to_idx_[uniform.name] = position;
        uniforms_.push_back(position);
        if (uniform.is_sampler)
            samplers_.push_back(position);
    }
    return true;
}

const cg_shader::parameter_handle* cg_shader::find_parameter(const std::string& name) const
{
    auto found = name_to_idx_.find(name);
    if (found == name_to_idx_.end() || found->second < 0 || size_t(found->second) >= params_.size())
        return nullptr;
    return &params_[size_t(found->second)];
}

void cg_shader::reset()
{
    if (program_ != 0 && glXGetCurrentContext() != nullptr && glDeleteProgram != nullptr)
        glDeleteProgram(program_);
    program_ = 0;
    params_.clear();
    name_to_idx_.clear();
    uniforms_.clear();
    samplers_.clear();
    loaded_ = false;
}

} // namespace krel::gl
