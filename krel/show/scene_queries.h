#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace krel::gl
{
class texture_rectangle;
}

namespace krel::show
{

// What a sequence asks of the 3D scene whose primitives are its screens. The
// scene graph answers these for its primitives, by id; an id that names no
// primitive answers false, 0 or empty everywhere. Main thread only.
class scene_queries
{
  public:
    // Primitive type codes the show looks at.
    enum primitive_type : int32_t
    {
        type_object = 0,
        type_virtual_camera = 1, // projectors, cameras and moving lights answer it too
        type_tracking = 3,
        type_projector = 4,
        type_camera = 5,
        type_led_processor = 6,
        type_null = 7,
        type_automation = 9,
        type_moving_light = 10,
    };

    virtual ~scene_queries() = default;

    // Every primitive of the scene, in scene order; names in the same order.
    virtual std::vector<int32_t> get_primitive_ids() = 0;
    virtual std::vector<std::string> get_primitive_names() = 0;
    virtual bool has_primitive(int32_t id) = 0;
    virtual bool is_a(int32_t id, int32_t type) = 0;
    // The current opacity, its running transition included.
    virtual double get_opacity(int32_t id) = 0;
    // An object whose filter matched and that shows on screen.
    virtual bool is_screen_shown(int32_t id) = 0;
    // An object's blend and display modes (a screen without output: blend
    // mode 3 or display mode 1).
    virtual int32_t get_blend_mode(int32_t id) = 0;
    virtual int32_t get_display_mode(int32_t id) = 0;
    // "<pix_res>" truncated.
    virtual std::pair<int32_t, int32_t> get_pixel_resolution(int32_t id) = 0;
    virtual std::string get_name(int32_t id) = 0;
    // The name and the two further texts the screen search looks in.
    virtual std::array<std::string, 3> get_search_texts(int32_t id) = 0;
    virtual void set_filter_match(int32_t id, bool match) = 0;
    // How an object composites its canvas: 0 "RGB - Blend None", any other
    // value with its alpha.
    virtual int32_t get_comp_blend_mode(int32_t id) { return 0; }
    // Hands a screen object the canvas it projects.
    virtual void set_canvas(int32_t id, const gl::texture_rectangle& canvas) {}
    // Hands a screen object of per-output canvases (display mode 3) those
    // canvases, by output index.
    virtual void set_output_canvases(int32_t id, const std::map<int32_t, gl::texture_rectangle>& canvases) {}
    // The output indices of the scene, ascending.
    virtual std::vector<int32_t> get_output_indices() { return {}; }
    // Stores the deferred canvas render of a post-effect screen (display
    // mode 4), replacing the previous one; the scene renderer calls it with
    // an output index once it has drawn that output.
    virtual void set_post_fx_renderer(int32_t id, std::function<void(int32_t)> render) {}
};

} // namespace krel::show
