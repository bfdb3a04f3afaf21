#pragma once

#include "krel/sg/led/led_screen.h"
#include "krel/sg/primitive.h"
#include "krel/sg/primitive_key_list.h"

#include <iosfwd>
#include <map>
#include <utility>

namespace krel::gl
{
class texture;
}

namespace krel::sg
{

inline constexpr int32_t led_processor_type = primitive_type_led_processor;

// An LED processor key: the screens the processor feeds in this state and
// the screen chosen in the LED editor.
class led_processor_animation_key : public primitive_animation_key
{
  public:
    using primitive_animation_key::primitive_animation_key;

    int32_t type() const override { return system::key_type_led_processor; }
    std::unique_ptr<primitive_animation_key> clone() const override;
    void assign(const primitive_animation_key& other) override;
    // The first screen whose primitive is the selected one; null when none.
    led_screen* get_selected_screen();

    // Adds a screen of the primitive unless one exists.
    led_screen& ensure_screen(int32_t prim);
    led_screen* find_screen(int32_t prim);
    // The first screen of the primitive; nothing when there is none.
    void remove_screen(int32_t prim);
    // Out-of-range indices are ignored.
    void erase_screen_at(int32_t index);

    // The <lpak> element.
    void write(std::ostream& os) const;
    // Reads an <lpak> element, leaving the enclosing closing tag unread.
    void read(std::istream& is);

    std::vector<led_screen> screens;
    // The primitive of the selected screen.
    int32_t cur_pr = -1;
};

// A piece of LED hardware in the scene: its keys say which primitives it
// takes pictures from and where each quad of them goes in its video output
// (or in DMX). It draws nothing in the 3D views; the renderer's LED paths
// draw its output.
class led_processor : public primitive
{
  public:
    explicit led_processor(const std::string& model_name);
    led_processor(const led_processor& other) = default;
    ~led_processor() override = default;

    int32_t get_type() const override { return led_processor_type; }
    bool is_a(int32_t type) const override { return type == led_processor_type; }
    void render(const render_options&) override {}
    bool is_blend_target() const override { return false; }
    // The <led_processor> element.
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;

    // The current key when it is an LED processor key, else null.
    led_processor_animation_key* get_current_led_key();

    // While false the quads are not sampled for DMX.
    bool calib_view = true;
    double brightness = 0.0;
    double contrast = 1.0;
    double out_w = 1920.0;
    double out_h = 1080.0;
    double w_off = 0.0;
    double h_off = 0.0;
    // The quads go out as DMX pixels instead of video.
    bool output_dmx = false;
};

// A quad's key (screen id, quad id).
using led_quad_key = std::pair<int32_t, int32_t>;
using led_quad_textures = std::map<led_quad_key, const gl::texture*>;

} // namespace krel::sg
