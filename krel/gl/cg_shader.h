#pragma once

#include "krel/gl/cg/glsl_source.h"
#include "krel/gl/shader_type.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace krel::gl
{

// The Cg part of one stage of a front-end program: compile and load, and the
// parameter tables through which the front end sets values by name. Served by
// GLSL (see cg/glsl_source.h): the stage is a separable program object.
class cg_shader
{
public:
    // One parameter: its uniform and where the program keeps it.
    struct parameter_handle
    {
        std::string name;
        int32_t type = cg::type::unknown;
        int32_t location = -1; // -1: inactive
        uint32_t program = 0;
    };

    cg_shader() = default;
    ~cg_shader();
    cg_shader(const cg_shader&) = delete;
    cg_shader& operator=(const cg_shader&) = delete;

    // Compiles the entry for the stage (geometry and vertex by name, any other
    // type as a fragment stage). A failure keeps the previous program.
    bool compile(shader_type type, const std::string& source, const std::string& entry_point);
    bool collect_parameters();
    // The parameter of that name, or null.
    const parameter_handle* find_parameter(const std::string& name) const;
    // Destroys the program and empties the tables.
    void reset();

    bool is_loaded() const { return loaded_; }
    uint32_t get_program() const { return program_; }
    shader_type get_type() const { return type_; }
    const std::vector<parameter_handle>& get_parameters() const { return params_; }
    const std::vector<int>& get_uniforms() const { return uniforms_; }
    const std::vector<int>& get_samplers() const { return samplers_; }

private:
    bool loaded_ = false;
    uint32_t program_ = 0;
    shader_type type_ = shader_type::undefined;
    std::string source_;
    std::string entry_point_;
    std::vector<parameter_handle> params_;
    std::unordered_map<std::string, int> name_to_idx_;
    std::vector<int> uniforms_;
    std::vector<int> samplers_;
};

} // namespace krel::gl
