#include "krel/gl/program.h"

#include "krel/gl/gl_settings.h"
#include "krel/gl/gl_tools.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>
#include <array>

namespace krel::gl
{

std::atomic<shader_lang> default_shader_lang{shader_lang::cg};

namespace
{

constexpr const char* source_name = "krel/gl/program";

// The Cg stages run as separable programs in the current context's program
// pipeline: a stage's profile is its place in the pipeline.
GLbitfield stage_bit(shader_type type)
{
    switch (type)
    {
    case shader_type::vertex:
        return GL_VERTEX_SHADER_BIT;
    case shader_type::geometry:
        return GL_GEOMETRY_SHADER_BIT;
    default:
        return GL_FRAGMENT_SHADER_BIT;
    }
}

// The current context's pipeline, or 0 (reported) without one.
GLuint current_pipeline()
{
    gl_context* context = gl_context::get_current_context();
    if (!report_assertion(context != nullptr, "context", source_name, __LINE__))
        return 0;
    return context->get_program_pipeline();
}

// An empty pipeline is unbound, so the fixed-function stages draw again; one
// that still holds a stage is bound anew to take the change.
void rebind_pipeline(GLuint pipeline)
{
    GLint vertex = 0;
    GLint geometry = 0;
    GLint fragment = 0;
    glGetProgramPipelineiv(pipeline, GL_VERTEX_SHADER, &vertex);
    glGetProgramPipelineiv(pipeline, GL_GEOMETRY_SHADER, &geometry);
    glGetProgramPipelineiv(pipeline, GL_FRAGMENT_SHADER, &fragment);
    glBindProgramPipeline(vertex == 0 && geometry == 0 && fragment == 0 ? 0 : pipeline);
}

// The Cg phase of the float setters: every parameter of the name gets the
// value; a failure is logged and the remaining ones are still set.
template <typename Set> bool set_cg_parameters(const program& target, const std::string& name, Set set)
{
    const std::vector<const cg_shader::parameter_handle*> handles = target.find_cg_parameters(name);
    if (handles.empty())
    {
        if (get_gl_settings().verbose)
            log_stream::warning() << "Failed to find Cg parameter '" << name << "'.";
        return false;
    }
    // Errors left by earlier calls are not this setter's.
    std::string stale;
    get_errors(stale);
    bool result = true;
    for (const cg_shader::parameter_handle* handle : handles)
    {
        set(*handle);
        std::string errors;
        if (get_errors(errors))
        {
            log_stream::error() << "Failed to set Cg parameter '" << name << "' (" << errors << ").";
            result = false;
        }
    }
    return result;
}

} // namespace

void set_default_shader_lang(int lang)
{
    if (lang == int(shader_lang::cg) || lang == int(shader_lang::glsl))
    {
        default_shader_lang = shader_lang(lang);
        return;
    }
    report_assertion(false, "false", source_name, __LINE__,
                     "Invalid default shader lang ; must be Cg or GLSL.");
    default_shader_lang = shader_lang::cg;
}

// shader

shader::shader() : cg_(std::make_unique<cg_shader>()), glsl_(std::make_unique<glsl_shader>()) {}

shader::~shader()
{
    cg_->reset();
    glsl_->destroy();
}

bool shader::compile(shader_lang lang, shader_type type, const std::string& source,
                     const std::string& entry_point)
{
    report_assertion(lang != shader_lang::default_, "lang != shader_lang::default_", source_name, __LINE__,
                     "Invalid shader language.");
    if (type_ != shader_type::undefined && type_ != type)
    {
        log_stream::error() << "Attempting to switch shader type, from " << to_string(type_) << " to "
                            << to_string(type) << ".";
        report_assertion(false, "false", source_name, __LINE__);
        return false;
    }
    switch (lang)
    {
    case shader_lang::cg:
    {
        const bool compiled = cg_->compile(type, source, entry_point);
        // The type is fixed as soon as a new program loaded, also when its
        // parameters could not be collected.
        if (cg_->get_type() != shader_type::undefined)
            type_ = cg_->get_type();
        return compiled;
    }
    case shader_lang::glsl:
        if (entry_point != "main")
        {
            log_stream::error() << "GLSL shaders only accept 'main' as they entry_point.";
            return false;
        }
        if (!glsl_->compile(type, source))
            return false;
        type_ = type;
        return true;
    default:
        report_assertion(false, "false", source_name, __LINE__);
        return false;
    }
}

// program

program::program() : cg_ready_(std::make_unique<bool>(false)), glsl_(std::make_unique<glsl_program>()) {}

program::~program()
{
    *cg_ready_ = false;
    glsl_->destroy();
    for (shader* stage : {&vertex_, &geometry_, &fragment_})
    {
        stage->get_cg().reset();
        stage->get_glsl().destroy();
    }
    // The compute stage's objects go with the stage itself.
}

bool program::any_cg_program() const
{
    return vertex_.has_cg_program() || geometry_.has_cg_program() || fragment_.has_cg_program();
}

bool program::link()
{
    if (any_cg_program())
    {
        bool ready = true;
        for (const shader* stage : {&vertex_, &geometry_, &fragment_})
            if (stage->has_cg_program())
                ready = ready && stage->get_cg().is_loaded();
        *cg_ready_ = ready;
    }
    else
    {
        *cg_ready_ = false;
    }
    if (vertex_.get_glsl().get_id() == 0 && geometry_.get_glsl().get_id() == 0 &&
        fragment_.get_glsl().get_id() == 0 && compute_.get_glsl().get_id() == 0)
        return true;
    return glsl_->link(vertex_.get_glsl(), geometry_.get_glsl(), fragment_.get_glsl(), compute_.get_glsl());
}

shader_lang program::effective_lang() const
{
    if (lang_ == shader_lang::cg || lang_ == shader_lang::glsl)
        return lang_;
    return default_shader_lang.load();
}

bool program::enable()
{
    const shader_lang lang = effective_lang();
    if (lang == shader_lang::cg)
    {
        const GLuint pipeline = current_pipeline();
        if (pipeline == 0)
            return false;
        bool any = false;
        for (const shader* stage : {&vertex_, &geometry_, &fragment_})
            if (stage->get_cg().is_loaded())
            {
                glUseProgramStages(pipeline, stage_bit(stage->get_cg().get_type()),
                                   stage->get_cg().get_program());
                any = true;
            }
        if (any)
        {
            glUseProgram(0);
            glBindProgramPipeline(pipeline);
        }
        return true;
    }
    // The Cg profiles go out of use whatever this program holds.
    if (gl_context* context = gl_context::get_current_context())
    {
        const GLuint pipeline = context->get_program_pipeline();
        glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT | GL_GEOMETRY_SHADER_BIT | GL_FRAGMENT_SHADER_BIT,
                           0);
        rebind_pipeline(pipeline);
    }
    if (lang != shader_lang::glsl)
        return true;
    if (glsl_->get_id() == 0)
    {
        log_stream::error() << "Cannot enable an invalid GLSL program.";
        return false;
    }
    return glsl_->use();
}

bool program::disable()
{
    const shader_lang lang = effective_lang();
    if (lang == shader_lang::cg)
    {
        gl_context* context = gl_context::get_current_context();
        if (context == nullptr)
            return true;
        const GLuint pipeline = context->get_program_pipeline();
        for (const shader* stage : {&vertex_, &geometry_, &fragment_})
            if (stage->get_cg().is_loaded())
                glUseProgramStages(pipeline, stage_bit(stage->get_cg().get_type()), 0);
        rebind_pipeline(pipeline);
        return true;
    }
    if (lang == shader_lang::glsl && glsl_->get_id() != 0)
    {
        glUseProgram(0);
        std::string errors;
        if (get_errors(errors))
        {
            log_stream::error() << "Failed to disable GLSL program: " << errors << ".";
            return false;
        }
    }
    return true;
}

bool program::is_loaded() const
{
    for (const shader* stage : {&vertex_, &geometry_, &fragment_})
        if (stage->get_cg().is_loaded() || stage->get_glsl().is_compiled())
            return true;
    return false;
}

std::vector<const cg_shader::parameter_handle*> program::find_cg_parameters(const std::string& name) const
{
    std::vector<const cg_shader::parameter_handle*> handles;
    for (const shader* stage : {&vertex_, &geometry_, &fragment_})
        if (const cg_shader::parameter_handle* handle = stage->get_cg().find_parameter(name))
            handles.push_back(handle);
    return handles;
}

int program::glsl_location(const std::string& name) const
{
    const GLint location = glGetUniformLocation(glsl_->get_id(), name.c_str());
    if (location == -1 && get_gl_settings().verbose)
        log_stream::warning() << "Failed to find GLSL parameter '" << name << "'.";
    return location;
}

bool program::set_1f(const std::string& name, float value)
{
    bool result = true;
    if (*cg_ready_)
        result = set_cg_parameters(*this, name,
                                   [value](const cg_shader::parameter_handle& handle)
                                   { glProgramUniform1f(handle.program, handle.location, value); });
    if (!glsl_->is_linked())
        return result;
    const GLint location = glsl_location(name);
    if (location == -1)
        return false;
    glProgramUniform1f(glsl_->get_id(), location, value);
    return result;
}

bool program::set_1ui(const std::string& name, unsigned value)
{
    bool result = true;
    if (any_cg_program())
    {
        result = false;
        if (get_gl_settings().verbose)
            log_stream::error() << "Cg shaders do not support set_1ui().";
    }
    if (!glsl_->is_linked())
        return result;
    const GLint location = glsl_location(name);
    if (location == -1)
        return false;
    glProgramUniform1ui(glsl_->get_id(), location, value);
    return result;
}

bool program::set_matrix4f(const std::string& name, int count, int order, const float* values)
{
    bool result = true;
    if (*cg_ready_)
        result = set_cg_parameters(
            *this, name,
            [order, values](const cg_shader::parameter_handle& handle)
            {
                if (order == 0)
                    glProgramUniformMatrix4fv(handle.program, handle.location, 1, GL_TRUE, values);
                else if (order == 1)
                    glProgramUniformMatrix4fv(handle.program, handle.location, 1, GL_FALSE, values);
            });
    if (!glsl_->is_linked())
        return result;
    const GLint location = glsl_location(name);
    if (location == -1)
        return false;
    glProgramUniformMatrix4fv(glsl_->get_id(), location, count, order == 0 ? GL_TRUE : GL_FALSE, values);
    return result;
}

} // namespace krel::gl
