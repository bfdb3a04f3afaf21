#pragma once

#include "krel/gl/cg_shader.h"
#include "krel/gl/glsl_program.h"
#include "krel/gl/shader_type.h"
#include "krel/noncopyable.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace krel::gl
{

// The language programs whose lang_ is default_ bind with: Cg until the
// preferences say otherwise; not persisted.
extern std::atomic<shader_lang> default_shader_lang;
// 1 (Cg) or 2 (GLSL); any other value asserts and falls back to Cg.
void set_default_shader_lang(int lang);

// One stage of a program: its Cg part and its GLSL part. The stage type is
// fixed by the first compile that produces a shader.
class shader : public noncopyable
{
  public:
    shader();
    ~shader();

    bool compile(shader_lang lang, shader_type type, const std::string& source,
                 const std::string& entry_point);

    shader_type get_type() const { return type_; }
    cg_shader& get_cg() { return *cg_; }
    const cg_shader& get_cg() const { return *cg_; }
    glsl_shader& get_glsl() { return *glsl_; }
    const glsl_shader& get_glsl() const { return *glsl_; }
    // True when the Cg part holds a program (loaded or not).
    bool has_cg_program() const { return cg_->get_program() != 0; }

  private:
    shader_type type_ = shader_type::undefined;
    std::unique_ptr<cg_shader> cg_;
    std::unique_ptr<glsl_shader> glsl_;
};

// A shader program of up to four stages (vertex, geometry, fragment, compute)
// whose stages are compiled as Cg or as GLSL, behind one interface. Calling
// order: when is_loaded() is false set lang_, compile each stage used, then
// link (Cg-only programs too: link decides whether the Cg stages are ready);
// per use: setters, enable, draw or dispatch, disable.
//
// Main thread, with a context of the share group current; the GL objects go
// with the program, so destroy it with such a context current.
class program : public noncopyable
{
  public:
    program();
    ~program();

    bool link();
    bool enable();
    bool disable();
    // A vertex, geometry or fragment stage loaded (Cg) or compiled (GLSL); the
    // compute stage is not asked.
    bool is_loaded() const;

    bool set_1f(const std::string& name, float value);
    // GLSL only: false on a program with any Cg stage.
    bool set_1ui(const std::string& name, unsigned value);
    // `count` matrices (GLSL; Cg sets one); order 0 row-major, 1 column-major.
    bool set_matrix4f(const std::string& name, int count, int order, const float* values);
    // The Cg parameters of that name in the vertex, geometry and fragment
    // stages, in that order, at most one each.
    std::vector<const cg_shader::parameter_handle*> find_cg_parameters(const std::string& name) const;

    bool is_cg_ready() const { return *cg_ready_; }
    const glsl_program& get_glsl() const { return *glsl_; }

    shader vertex_;
    shader geometry_;
    shader fragment_;
    shader compute_;
    // The language enable and disable use; callers assign it.
    shader_lang lang_ = shader_lang::default_;

  private:
    shader_lang effective_lang() const;
    bool any_cg_program() const;
    // The uniform's location in the linked GLSL program, or -1 (reported).
    int glsl_location(const std::string& name) const;

    std::unique_ptr<bool> cg_ready_;
    std::unique_ptr<glsl_program> glsl_;
};

} // namespace krel::gl
