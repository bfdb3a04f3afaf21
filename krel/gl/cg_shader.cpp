#include "krel/gl/cg_shader.h"

#include "krel/gl/glsl_program.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>

namespace krel::gl
{

cg_shader::~cg_shader()
{
    reset();
}

bool cg_shader::compile(shader_type type, const std::string& source, const std::string& entry_point)
{
    const GLenum stage = type == shader_type::geometry ? GL_GEOMETRY_SHADER
                         : type == shader_type::vertex ? GL_VERTEX_SHADER
                                                       : GL_FRAGMENT_SHADER;
    const separable_program made = make_separable_program(stage, cg::make_entry_source(source, entry_point));
    if (!made.compiled)
    {
        log_stream::error() << "Failed to compile Cg shader:";
        log_stream::error() << made.listing;
        return false;
    }
    if (made.program == 0)
    {
        log_stream::error() << "Failed to load Cg program: " << made.listing << ".";
        return false;
    }
    const GLuint program = made.program;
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
    if (program_ != 0 && gl_context::has_current_render_context() && glDeleteProgram != nullptr)
        glDeleteProgram(program_);
    program_ = 0;
    params_.clear();
    name_to_idx_.clear();
    uniforms_.clear();
    samplers_.clear();
    loaded_ = false;
}

} // namespace krel::gl
