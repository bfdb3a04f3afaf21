#pragma once

#include "krel/gl/cg/glsl_source.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace krel::gl::cg
{

// Matrices of the GL state that set_state_matrix reads, and what is done to
// them (the values of the cgGL enumerations).
enum gl_matrix : int
{
    matrix_identity = 0,
    matrix_transpose = 1,
    matrix_inverse = 2,
    matrix_inverse_transpose = 3,
    modelview_matrix = 4,
    projection_matrix = 5,
    texture_matrix = 6,
    modelview_projection_matrix = 7,
};

// A standalone program of one stage, loaded from a source text and an entry
// name, with its parameters addressed by id. The programs are GLSL
// (see glsl_source.h) compiled into separable program objects, so a vertex
// and a fragment program enabled together make one pipeline, and a fragment
// program alone keeps the fixed-function vertex stage.
//
// A parameter id is the position of a uniform in the entry's declared list;
// ids never move: a uniform of a type the setters do not take keeps its id
// and refuses values. A uniform the compiler dropped (location -1) is
// inactive: setting it does nothing, and is no error. Samplers get texture
// units in declaration order (or their layout binding); setting a sampler
// binds the texture to its unit.
//
// Main thread only, with a context of the share group current.
class program_base
{
public:
    struct parameter
    {
        std::string name;
        int32_t type = type::unknown;         // Cg code; type::array for arrays
        int32_t element_type = type::unknown; // the code of one element
        int32_t array_size = 0;
        int32_t location = -1; // -1: inactive
        int32_t unit = -1;     // samplers: the texture unit
        bool accepted = false; // a type the setters take
    };

    program_base(const program_base&) = delete;
    program_base& operator=(const program_base&) = delete;

    // Binds the program into the current context's pipeline for its stage.
    void enable();
    // Takes the program's stage out of the pipeline (fixed function again).
    void disable();
    bool is_loaded() const { return initialized_ && program_ != 0; }
    bool is_initialized() const { return initialized_; }
    void unload();
    bool is_valid_parameter(int parameter_id) const
    {
        return parameter_id >= 0 && parameter_id < static_cast<int>(parameters_.size());
    }

    int get_parameter_count() const { return static_cast<int>(parameters_.size()); }
    // The id of a parameter by name, or -1.
    int find_parameter(const std::string& name) const;
    const parameter& get_parameter(int parameter_id) const;
    const std::string& get_entry_point() const { return entry_point_; }
    const std::string& get_file_name() const { return file_name_; }
    int32_t get_profile() const { return profile_; }
    uint32_t get_program_name() const { return program_; }

protected:
    program_base(int32_t profile, unsigned stage, unsigned stage_bit);
    ~program_base();

    // Compiles `source` for the entry into a separable program; 0 and the
    // compiler's listing when it fails.
    uint32_t compile(const std::string& source, const std::string& entry, std::string& listing) const;
    void collect_parameters(const std::string& source, const std::string& entry, bool vertex_rules);
    void destroy_program();
    // The id check every setter starts with; then whether the parameter takes
    // values at all (false: inactive or refused, nothing to do).
    const parameter* settable(int parameter_id) const;
    bool has_gl_context() const;

    int32_t profile_;
    const unsigned stage_;
    const unsigned stage_bit_;
    uint32_t program_ = 0;
    std::map<std::string, int> parameter_names_;
    std::vector<parameter> parameters_;
    std::string file_name_;
    std::string entry_point_;
    bool initialized_ = false;
};

class fragment_program : public program_base
{
public:
    fragment_program();
    ~fragment_program();

    // Loads the entry from the source text (or, when the text does not
    // compile, from the text unscrambled). Callers test is_loaded: a load
    // that fails leaves nothing loaded, also when a program was loaded before.
    void load(const std::string& source, const std::string& entry_point);

    // Each setter refuses (and logs) a parameter of another type.
    void set_parameter_1d(int parameter_id, float x);
    void set_parameter_2d(int parameter_id, float x, float y);
    void set_parameter_3d(int parameter_id, float x, float y, float z);
    void set_parameter_4d(int parameter_id, float x, float y, float z, float w);
    void set_parameter_array_3d(int parameter_id, int offset, int count, const float* values);
    void set_parameter_array_4d(int parameter_id, int offset, int count, const float* values);
    void set_state_matrix(int parameter_id, int matrix, int transform);
    // Row-major values.
    void set_matrix(int parameter_id, const double* values);
    void set_matrix_array(int parameter_id, int offset, int count, const double* values);
    // Binds the GL texture to the sampler's unit.
    void set_parameter_sampler(int parameter_id, uint32_t texture);

private:
    bool check_type(const parameter& p, std::initializer_list<int32_t> types) const;
};

class vertex_program : public program_base
{
public:
    vertex_program();
    ~vertex_program();

    void load(const std::string& source, const std::string& entry_point);

    // No type check.
    void set_parameter_1d(int parameter_id, float x);
    void set_parameter_2d(int parameter_id, float x, float y);
    void set_parameter_4d(int parameter_id, float x, float y, float z, float w);
    void set_state_matrix(int parameter_id, int matrix, int transform);
    void set_matrix(int parameter_id, const double* values);
};

} // namespace krel::gl::cg
