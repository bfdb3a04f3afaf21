#pragma once

#include "krel/noncopyable.h"

#include <cstdint>
#include <memory>

namespace krel::gl
{

// The system's names of the pieces of GL state that drawing code saves and
// changes. 2 to 14 are enable flags; 27 and 28 are filter values.
enum graphic_state : int32_t
{
    gs_blend = 2,
    gs_depth_test = 3,
    gs_scissor_test = 4,
    gs_line_smooth = 5,
    gs_polygon_smooth = 6,
    gs_point_smooth = 7,
    gs_texture_2d = 8,
    gs_texture_rectangle = 9,
    gs_polygon_offset_line = 10,
    gs_multisample = 11,
    gs_cull_face = 12,
    gs_lighting = 13,
    gs_line_stipple = 14,
    gs_current_color = 16,
    gs_color_clear_value = 17,
    gs_line_width = 18,
    gs_point_size = 19,
    gs_polygon_mode = 20,
    gs_line_stipple_pattern = 21,
    gs_blend_src = 22,
    gs_blend_dst = 23,
    gs_viewport = 24,
    gs_texture_min_filter = 25,
    gs_texture_mag_filter = 26,
    gs_nearest = 27,
    gs_linear = 28,
    gs_depth_func = 29,
    gs_color_write_mask = 30,
};

enum graphic_cull_face_mode : int32_t
{
    cull_front_and_back = 1,
    cull_front = 2,
    cull_back = 3,
};

enum graphic_polygon_mode : int32_t
{
    polygon_point = 1,
    polygon_line = 2,
    polygon_fill = 3,
};

enum graphic_hint_target : int32_t
{
    hint_fragment_shader_derivative = 1,
    hint_texture_compression = 2,
    hint_generate_mipmap = 3,
    hint_perspective_correction = 4,
    hint_point_smooth = 5,
    hint_line_smooth = 6,
    hint_polygon_smooth = 7,
    hint_fog = 8,
};

enum graphic_hint_mode : int32_t
{
    hint_dont_care = 1,
    hint_fastest = 2,
    hint_nicest = 3,
};

// The GL enum of each value, or GL_INVALID_ENUM with a warning (module
// "graphics") for a value that has none.
unsigned translate_graphic_state_to_gl(int32_t state);
unsigned translate_graphic_cull_face_mode_to_gl(int32_t mode);
unsigned translate_graphic_polygon_mode_to_gl(int32_t mode);
unsigned translate_graphic_hint_target_to_gl(int32_t target);
unsigned translate_graphic_hint_mode_to_gl(int32_t mode);

// Whether an enable flag was on; restore() sets it back when it changed.
// Also called directly by clean-up paths.
struct enable_record
{
    unsigned cap = 0; // 0: nothing to restore
    bool was_enabled = false;

    void capture(unsigned capability);
    void restore();
};

// Saves one GL value named by its enum and writes it back on release.
class value_keeper : public noncopyable
{
public:
    value_keeper() = default;
    explicit value_keeper(unsigned parameter) { capture(parameter); }
    ~value_keeper() { release_noexcept(); }

    // Restores what the keeper holds, then reads the current value of
    // `parameter`. A parameter it does not know is logged and holds nothing.
    void capture(unsigned parameter);
    // Writes the value back and empties the keeper.
    void release();
    void release_noexcept() noexcept;

    unsigned get_parameter() const { return parameter_; }
    bool is_holding() const { return parameter_values_ != nullptr; }

private:
    unsigned parameter_ = 0;
    std::unique_ptr<unsigned char[]> parameter_values_;
};

// Saves one piece of GL state for the length of a scope and restores it when
// the scope ends. Keepers nest; the outermost restores last.
class state_keeper : public noncopyable
{
public:
    explicit state_keeper(int32_t state);
    ~state_keeper();

    int32_t get_state() const { return state_; }

private:
    int32_t state_;
    std::unique_ptr<enable_record> enable_;
    std::unique_ptr<value_keeper> value_;
};

// The user interface's scissor rectangle, one for the process.
class scissor
{
public:
    static scissor* instance();

    void set(int32_t x, int32_t y, int32_t width, int32_t height);
    // Switches the scissor test on (unless suspended) or off.
    void set_enabled(bool on);
    // Takes effect at the next set_enabled.
    void set_suspended(bool on);
    void get(int32_t rectangle[4], bool& enabled) const;
    bool is_suspended() const { return suspended_; }

private:
    scissor() = default;

    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t width_ = 10;
    int32_t height_ = 10;
    bool enabled_ = false;
    bool suspended_ = false;
};

// The fixed-function blend modes of layer compositing (0 to 13): sets the
// current colour, the blend equation and the blend factors. The caller
// enables blending. A mode above 13 only sets the colour.
void apply_blend_mode(int32_t mode, float opacity);

// Bits per pixel of client pixels of a format and type.
int bits_per_pixel(unsigned format, unsigned type);
// True in a context of a high-precision type, unless option 35 "Force LDR
// timeline" is on.
bool is_high_precision_context();
// GL_RGBA16F in a high-precision context, else GL_RGBA.
unsigned default_internal_format();
void normalize_vec3(double vector[3]);
void ortho(double left, double right, double bottom, double top, double near_plane, double far_plane);
// Pops the projection matrix, then the model-view matrix; GL_MODELVIEW stays
// the matrix mode.
void pop_projection_and_modelview();
// Prints the texture units, client arrays and bound buffers to standard output.
void dump_state();

} // namespace krel::gl
