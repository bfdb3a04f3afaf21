#pragma once

#include "krel/math/quad.h"
#include "krel/sg/primitive.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::sg
{

inline constexpr int32_t default_object_type = 0;

// Blending roles (blend_mode): 2 comes from the legacy <blender> flag; 4 to 6
// are given their meaning by the blending passes.
inline constexpr int32_t blend_mode_use = 0;
inline constexpr int32_t blend_mode_not_for_blending = 1;
inline constexpr int32_t blend_mode_blender = 2;
inline constexpr int32_t blend_mode_blocker = 3;

// Display modes.
inline constexpr int32_t display_mode_projection_surface = 0;
inline constexpr int32_t display_mode_decorative = 1;
inline constexpr int32_t display_mode_led_surface = 2;

// Hierarchy rendering modes.
inline constexpr int32_t hierarchy_mode_none = 0;
inline constexpr int32_t hierarchy_mode_parent = 1;
inline constexpr int32_t hierarchy_mode_child = 2;

// The scene's model instance (kind 0): one model of the model library, found
// by the model name at each draw, with the settings the projection and
// blending passes read: its blending role and transition, the compositing
// blend mode, the display mode with the LED panel layout, the hierarchy mode,
// the calibration texture and the normals display. An optional custom draw
// function replaces the model drawing.
class object : public primitive
{
  public:
    explicit object(const std::string& model_name);
    object(const object& other);
    ~object() override;

    int32_t get_type() const override { return default_object_type; }
    bool is_a(int32_t type) const override { return type == default_object_type; }
    void render(const render_options& options) override;
    // In hierarchy mode Child, the parent's texture.
    gl::texture* get_texture() override;
    void render_bounding_box(bool world) override;
    bool is_blend_target() const override;
    // The <object_2> element; the legacy <object> element is read too.
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;
    // The model with the current GL state, through the model's display list
    // when asked (tracked geometry through a list of the object's own).
    virtual void quick_render(bool use_display_list);

    // Child (2) for every descendant object when the mode is Parent or Child,
    // None otherwise; descendants of other kinds are left alone.
    void set_hierarchy_mode(int32_t mode, bool propagate);
    // On: the mix blend mode when there is none; off: none.
    void set_use_alpha(bool use_alpha);
    void set_calibration_texture_name(const std::string& name);

    math::quad coverage_quad;
    double blending_threshold = 0.0;
    double blending_transition_time = 1.0;
    double blending_transition_threshold = 0.0;
    double convergence = 1.0;
    bool preview_transformation = false;
    int32_t blend_mode = blend_mode_use;
    bool ignore_blending = false;
    bool normal_based_blending = false;
    bool normal_culling = false;
    bool normal_invert = false;
    bool tex_repeat = false;
    bool swap_zy = false;
    bool shadow_check = true;
    bool center_pivot = true;
    int32_t comp_blend_mode = 0;
    std::function<void(int32_t)> draw_function;
    int32_t display_mode = display_mode_projection_surface;
    std::array<int32_t, 2> led_panels_count{16, 9};
    std::array<int32_t, 2> led_panels_res{120, 120};
    bool use_led_panels_res = false;
    int32_t hierarchy_mode = hierarchy_mode_none;
    std::string calibration_texture_name;
    std::vector<math::vector3d> tracked_positions;
    std::array<double, 3> normals_color{1.0, 0.661, 0.153};
    double normals_length = 1.0;
    bool display_normals = false;

  protected:
    bool uses_swap_zy() const override { return swap_zy; }

  private:
    // The tags both element forms share; false for any other token.
    bool read_common_tag(std::istream& is, const std::string& token);
    void read_legacy_tag(std::istream& is, const std::string& token);
};

} // namespace krel::sg
