#include "krel/gl/cg/cg_program.h"

#include "krel/gl/cg_context.h"
#include "krel/gl/glsl_program.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/system/text_scrambler.h"

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <iostream>
#include <set>

namespace krel::gl::cg
{

namespace
{

constexpr const char* source_name = "krel/gl/cg/cg_program";

// The Cg runtime's code and text for a program that does not compile.
constexpr int compiler_error_code = 1;
constexpr const char* compiler_error_text = "The compile returned an error.";

using matrix4 = std::array<double, 16>; // column-major

matrix4 read_gl_matrix(GLenum which)
{
    std::array<GLdouble, 16> values{};
    glGetDoublev(which, values.data());
    matrix4 m{};
    for (int i = 0; i < 16; ++i)
        m[i] = values[i];
    return m;
}

matrix4 multiply(const matrix4& a, const matrix4& b)
{
    matrix4 r{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            r[column * 4 + row] = sum;
        }
    return r;
}

matrix4 transpose(const matrix4& m)
{
    matrix4 r{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            r[row * 4 + column] = m[column * 4 + row];
    return r;
}

// The inverse by cofactors; a singular matrix stays as it is.
matrix4 inverse(const matrix4& m)
{
    matrix4 inv{};
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const double determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (std::fabs(determinant) < 1e-300)
        return m;
    for (double& value : inv)
        value /= determinant;
    return inv;
}

// The GL state matrix as the uniform receives it (column-major).
matrix4 state_matrix(int matrix, int transform)
{
    matrix4 m{};
    switch (matrix)
    {
    case modelview_matrix:
        m = read_gl_matrix(GL_MODELVIEW_MATRIX);
        break;
    case projection_matrix:
        m = read_gl_matrix(GL_PROJECTION_MATRIX);
        break;
    case texture_matrix:
        m = read_gl_matrix(GL_TEXTURE_MATRIX);
        break;
    default:
        m = multiply(read_gl_matrix(GL_PROJECTION_MATRIX), read_gl_matrix(GL_MODELVIEW_MATRIX));
        break;
    }
    switch (transform)
    {
    case matrix_transpose:
        return transpose(m);
    case matrix_inverse:
        return inverse(m);
    case matrix_inverse_transpose:
        return transpose(inverse(m));
    default:
        return m;
    }
}

void upload_matrix(GLuint program, GLint location, int32_t type, const matrix4& column_major)
{
    if (type == type::float3x3)
    {
        float values[9];
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                values[column * 3 + row] = float(column_major[column * 4 + row]);
        glProgramUniformMatrix3fv(program, location, 1, GL_FALSE, values);
        return;
    }
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = float(column_major[i]);
    glProgramUniformMatrix4fv(program, location, 1, GL_FALSE, values);
}

void upload_row_major(GLuint program, GLint location, int32_t type, int count, const double* values)
{
    const int size = type == type::float3x3 ? 9 : 16;
    std::vector<float> converted(size_t(size) * size_t(count));
    for (size_t i = 0; i < converted.size(); ++i)
        converted[i] = float(values[i]);
    if (type == type::float3x3)
        glProgramUniformMatrix3fv(program, location, count, GL_TRUE, converted.data());
    else
        glProgramUniformMatrix4fv(program, location, count, GL_TRUE, converted.data());
}

GLenum sampler_target(int32_t type)
{
    switch (type)
    {
    case type::sampler1d:
        return GL_TEXTURE_1D;
    case type::sampler3d:
        return GL_TEXTURE_3D;
    case type::sampler_rect:
        return GL_TEXTURE_RECTANGLE;
    case type::sampler_cube:
        return GL_TEXTURE_CUBE_MAP;
    default:
        return GL_TEXTURE_2D;
    }
}

bool one_of(int32_t value, std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        if (v == value)
            return true;
    return false;
}

} // namespace

// program_base

program_base::program_base(int32_t profile, unsigned stage, unsigned stage_bit)
    : profile_(profile), stage_(stage), stage_bit_(stage_bit)
{
}

program_base::~program_base() = default;

bool program_base::has_gl_context() const
{
    return gl_context::has_current_render_context() && glCreateShader != nullptr;
}

uint32_t program_base::compile(const std::string& source, const std::string& entry, std::string& listing) const
{
    separable_program made = make_separable_program(stage_, make_entry_source(source, entry));
    listing = std::move(made.listing);
    return made.program;
}

void program_base::collect_parameters(const std::string& source, const std::string& entry, bool vertex_rules)
{
    std::set<int32_t> bound_units;
    const std::vector<declared_uniform> declared = scan_uniforms(source, entry);
    for (const declared_uniform& uniform : declared)
        if (uniform.is_sampler && uniform.binding >= 0)
            bound_units.insert(uniform.binding);
    int32_t next_unit = 0;
    for (const declared_uniform& uniform : declared)
    {
        parameter p;
        p.name = uniform.name;
        p.type = uniform.type;
        p.element_type = uniform.element_type;
        p.array_size = uniform.array_size;
        if (!p.name.empty())
            p.location = glGetUniformLocation(program_, p.name.c_str());
        if (uniform.is_sampler)
        {
            if (uniform.binding >= 0)
                p.unit = uniform.binding;
            else
            {
                while (bound_units.count(next_unit) != 0)
                    ++next_unit;
                p.unit = next_unit++;
            }
            if (p.location >= 0)
                glProgramUniform1i(program_, p.location, p.unit);
        }
        if (p.name.empty() || p.type == type::struct_)
        {
            p.accepted = false; // skipped silently, but keeps its id
        }
        else
        {
            p.accepted = vertex_rules
                             ? one_of(p.type, {type::array, type::half, type::half3, type::half4, type::float1,
                                               type::float2, type::float3, type::float4, type::float3x3,
                                               type::float4x4, type::sampler2d, type::sampler_rect})
                             : one_of(p.type, {type::array, type::half, type::half3, type::half4, type::float1,
                                               type::float2, type::float3, type::float4, type::float3x3,
                                               type::float4x4, type::sampler2d, type::sampler3d,
                                               type::sampler_rect});
            if (!p.accepted)
            {
                if (vertex_rules)
                {
                    log_stream::error() << "using unsupported parameter type: " << p.name;
                    report_assertion(false, "0", source_name, __LINE__);
                }
                else
                {
                    std::cout << "using unsupported parameter type: " << p.name << " (type=" << p.type << ")\n";
                }
            }
        }
        if (!p.name.empty())
            parameter_names_[p.name] = static_cast<int>(parameters_.size());
        parameters_.push_back(std::move(p));
    }
}

void program_base::destroy_program()
{
    if (program_ != 0 && has_gl_context() && glIsProgram(program_))
        glDeleteProgram(program_);
    program_ = 0;
}

void program_base::unload()
{
    if (!initialized_ || program_ == 0)
        return;
    parameters_.clear();
    parameter_names_.clear();
    destroy_program();
    initialized_ = false;
}

void program_base::enable()
{
    if (!report_assertion(is_loaded(), "is_loaded()", source_name, __LINE__))
        return;
    gl_context* context = gl_context::get_current_context();
    if (!report_assertion(context != nullptr, "context", source_name, __LINE__))
        return;
    const GLuint pipeline = context->get_program_pipeline();
    glUseProgram(0);
    glUseProgramStages(pipeline, stage_bit_, program_);
    glBindProgramPipeline(pipeline);
}

void program_base::disable()
{
    gl_context* context = gl_context::get_current_context();
    if (context == nullptr)
        return;
    const GLuint pipeline = context->get_program_pipeline();
    glUseProgramStages(pipeline, stage_bit_, 0);
    // An empty pipeline is unbound, so the fixed-function stages draw again;
    // one that still holds a stage is bound anew to take the change.
    GLint vertex = 0;
    GLint geometry = 0;
    GLint fragment = 0;
    glGetProgramPipelineiv(pipeline, GL_VERTEX_SHADER, &vertex);
    glGetProgramPipelineiv(pipeline, GL_GEOMETRY_SHADER, &geometry);
    glGetProgramPipelineiv(pipeline, GL_FRAGMENT_SHADER, &fragment);
    glBindProgramPipeline(vertex == 0 && geometry == 0 && fragment == 0 ? 0 : pipeline);
}

int program_base::find_parameter(const std::string& name) const
{
    auto found = parameter_names_.find(name);
    return found != parameter_names_.end() ? found->second : -1;
}

const program_base::parameter& program_base::get_parameter(int parameter_id) const
{
    static const parameter none;
    return is_valid_parameter(parameter_id) ? parameters_[size_t(parameter_id)] : none;
}

const program_base::parameter* program_base::settable(int parameter_id) const
{
    if (!report_assertion(is_valid_parameter(parameter_id), "is_valid_parameter( parameter_id )", source_name,
                          __LINE__))
        return nullptr;
    return &parameters_[size_t(parameter_id)];
}

// fragment_program

fragment_program::fragment_program() : program_base(cg_context::profile_gp5fp, GL_FRAGMENT_SHADER, GL_FRAGMENT_SHADER_BIT)
{
}

fragment_program::~fragment_program()
{
    unload();
}

void fragment_program::load(const std::string& source, const std::string& entry_point)
{
    if (!initialized_)
    {
        report_assertion(cg_context::is_profile_supported(profile_), "cgGLIsProfileSupported( fragment_profile_ ) != 0",
                         source_name, __LINE__);
        initialized_ = true;
    }
    if (!report_assertion(has_gl_context(), "gl_context::has_current_render_context()", source_name, __LINE__,
                          "A fragment program loads with a GL context current."))
        return;
    parameters_.clear();
    parameter_names_.clear();

    std::string listing;
    std::string compiled_source = source;
    uint32_t made = compile(source, entry_point, listing);
    if (made == 0)
    {
        log_stream::error() << "Fragment shader compilation error:";
        log_stream::error() << (listing.empty() ? std::string("<empty>") : listing);
        // The text may be stored scrambled.
        const std::string plain = system::unscramble_text(source);
        if (!plain.empty())
        {
            compiled_source = plain;
            made = compile(plain, entry_point, listing);
        }
        if (made == 0)
        {
            log_stream::error() << "unable to create fragment program:\n"
                                << entry_point << "\n"
                                << "Cg Error # :" << compiler_error_code << " : " << compiler_error_text << "\n"
                                << "Compiler Error:" << listing << "\n";
            // A program that does not compile leaves nothing loaded, so that
            // no caller draws with an older program unawares.
            destroy_program();
            initialized_ = false;
            return;
        }
    }
    destroy_program();
    program_ = made;
    file_name_ = "[inlined program code]";
    entry_point_ = entry_point;
    collect_parameters(compiled_source, entry_point, false);
}

bool fragment_program::check_type(const parameter& p, std::initializer_list<int32_t> types) const
{
    if (p.accepted && (types.size() == 0 || one_of(p.type, types)))
        return true;
    log_stream::error() << "unable to set fragment_program parameter in : " << entry_point_ << "\n";
    return false;
}

void fragment_program::set_parameter_1d(int parameter_id, float x)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && check_type(*p, {type::float1}) && p->location >= 0)
        glProgramUniform1f(program_, p->location, x);
}

void fragment_program::set_parameter_2d(int parameter_id, float x, float y)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && check_type(*p, {type::float2}) && p->location >= 0)
        glProgramUniform2f(program_, p->location, x, y);
}

void fragment_program::set_parameter_3d(int parameter_id, float x, float y, float z)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && check_type(*p, {type::float3}) && p->location >= 0)
        glProgramUniform3f(program_, p->location, x, y, z);
}

void fragment_program::set_parameter_4d(int parameter_id, float x, float y, float z, float w)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && check_type(*p, {type::float4}) && p->location >= 0)
        glProgramUniform4f(program_, p->location, x, y, z, w);
}

void fragment_program::set_parameter_array_3d(int parameter_id, int offset, int count, const float* values)
{
    const parameter* p = settable(parameter_id);
    if (p == nullptr || !check_type(*p, {}))
        return;
    const GLint location = glGetUniformLocation(program_, (p->name + "[" + std::to_string(offset) + "]").c_str());
    if (location >= 0)
        glProgramUniform3fv(program_, location, count, values);
}

void fragment_program::set_parameter_array_4d(int parameter_id, int offset, int count, const float* values)
{
    const parameter* p = settable(parameter_id);
    if (p == nullptr || !check_type(*p, {}))
        return;
    const GLint location = glGetUniformLocation(program_, (p->name + "[" + std::to_string(offset) + "]").c_str());
    if (location >= 0)
        glProgramUniform4fv(program_, location, count, values);
}

void fragment_program::set_state_matrix(int parameter_id, int matrix, int transform)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && check_type(*p, {type::float4x4, type::float3x3}) && p->location >= 0)
        upload_matrix(program_, p->location, p->type, state_matrix(matrix, transform));
}

void fragment_program::set_matrix(int parameter_id, const double* values)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && check_type(*p, {type::float4x4, type::float3x3}) && p->location >= 0)
        upload_row_major(program_, p->location, p->type, 1, values);
}

void fragment_program::set_matrix_array(int parameter_id, int offset, int count, const double* values)
{
    const parameter* p = settable(parameter_id);
    if (p == nullptr || !check_type(*p, {}))
        return;
    const GLint location = glGetUniformLocation(program_, (p->name + "[" + std::to_string(offset) + "]").c_str());
    if (location >= 0)
        upload_row_major(program_, location, p->element_type, count, values);
}

void fragment_program::set_parameter_sampler(int parameter_id, uint32_t texture)
{
    const parameter* p = settable(parameter_id);
    if (p == nullptr || !check_type(*p, {type::sampler2d, type::sampler_rect, type::sampler3d}) || p->unit < 0)
        return;
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GLenum(GL_TEXTURE0 + p->unit));
    glBindTexture(sampler_target(p->type), texture);
    glActiveTexture(GLenum(active));
}

// vertex_program

vertex_program::vertex_program() : program_base(cg_context::profile_gp5vp, GL_VERTEX_SHADER, GL_VERTEX_SHADER_BIT)
{
}

vertex_program::~vertex_program()
{
    if (initialized_)
    {
        destroy_program();
        initialized_ = false;
    }
}

void vertex_program::load(const std::string& source, const std::string& entry_point)
{
    if (!initialized_)
    {
        profile_ = cg_context::profile_gp4vp;
        report_assertion(cg_context::is_profile_supported(profile_), "cgGLIsProfileSupported( vertex_profile_ ) != 0",
                         source_name, __LINE__);
        initialized_ = true;
    }
    if (!report_assertion(has_gl_context(), "gl_context::has_current_render_context()", source_name, __LINE__,
                          "A vertex program loads with a GL context current."))
        return;
    parameters_.clear();
    parameter_names_.clear();

    std::string listing;
    const uint32_t made = compile(source, entry_point, listing);
    if (made == 0)
    {
        log_stream::error() << "Vertex shader compilation error:";
        log_stream::error() << (listing.empty() ? std::string("<empty>") : listing);
        report_assertion(false, "false", source_name, __LINE__);
        // Nothing stays loaded: an older program would draw unawares.
        destroy_program();
        return;
    }
    destroy_program();
    program_ = made;
    file_name_ = "[inlined program code]";
    entry_point_ = entry_point;
    collect_parameters(source, entry_point, true);
}

void vertex_program::set_parameter_1d(int parameter_id, float x)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && p->accepted && p->location >= 0)
        glProgramUniform1f(program_, p->location, x);
}

void vertex_program::set_parameter_2d(int parameter_id, float x, float y)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && p->accepted && p->location >= 0)
        glProgramUniform2f(program_, p->location, x, y);
}

void vertex_program::set_parameter_4d(int parameter_id, float x, float y, float z, float w)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && p->accepted && p->location >= 0)
        glProgramUniform4f(program_, p->location, x, y, z, w);
}

void vertex_program::set_state_matrix(int parameter_id, int matrix, int transform)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && p->accepted && p->location >= 0)
        upload_matrix(program_, p->location, p->type, state_matrix(matrix, transform));
}

void vertex_program::set_matrix(int parameter_id, const double* values)
{
    const parameter* p = settable(parameter_id);
    if (p != nullptr && p->accepted && p->location >= 0)
        upload_row_major(program_, p->location, p->type, 1, values);
}

} // namespace krel::gl::cg
