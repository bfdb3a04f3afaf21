#pragma once

#include "krel/gl/shader_type.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace krel::gl
{

// The driver's info log of a shader object or a program object: the text up
// to its terminating NUL, without trailing line ends; empty when it has none.
std::string read_shader_log(uint32_t shader);
std::string read_program_log(uint32_t program);

// One stage compiled and linked into a separable program object, the form in
// which the Cg-language programs run (see cg/glsl_source.h). On failure the
// object is 0, `compiled` tells which step failed and `listing` holds the
// driver's log of that step.
struct separable_program
{
    uint32_t program = 0;
    bool compiled = false;
    std::string listing;
};
separable_program make_separable_program(unsigned gl_stage, const std::string& text);

// The GL shader type of a stage (GL_INVALID_ENUM for undefined or another value).
unsigned to_gl_shader_type(shader_type type);

// The GLSL shader object of one program stage.
class glsl_shader
{
  public:
    glsl_shader() = default;
    ~glsl_shader() = default; // the owner destroys it with the context current
    glsl_shader(const glsl_shader&) = delete;
    glsl_shader& operator=(const glsl_shader&) = delete;

    // Compiles the source into a new shader object; it replaces the stage's
    // object only when it compiled, so a failed recompile leaves the stage as
    // it was (its object and its flag).
    bool compile(shader_type type, const std::string& source);
    void destroy();

    bool is_compiled() const { return compiled_; }
    uint32_t get_id() const { return id_; }

  private:
    bool compiled_ = false;
    uint32_t id_ = 0;
};

// The GLSL program object of a program, with its active uniforms.
class glsl_program
{
  public:
    glsl_program() = default;
    ~glsl_program() = default; // the owner destroys it with the context current
    glsl_program(const glsl_program&) = delete;
    glsl_program& operator=(const glsl_program&) = delete;

    // Links the stages that have shader objects (vertex, geometry, fragment,
    // compute) and detaches every one of them again afterwards.
    bool link(const glsl_shader& vertex, const glsl_shader& geometry, const glsl_shader& fragment,
              const glsl_shader& compute);
    bool collect_uniforms();
    bool use();
    void destroy();

    bool is_linked() const { return linked_; }
    uint32_t get_id() const { return id_; }
    const std::unordered_map<std::string, int>& get_uniform_indices() const { return uniform_indices_; }

  private:
    bool linked_ = false;
    uint32_t id_ = 0;
    std::unordered_map<std::string, int> uniform_indices_;
};

} // namespace krel::gl
