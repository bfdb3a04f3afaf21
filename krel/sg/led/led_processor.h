#pragma once

#include "krel/sg/led/led_screen.h"
#include "krel/sg/primitive_key_list.h"
#include "krel/sg/virtual_camera.h"

#include <map>
#include <utility>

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
    // The first screen whose id is the selected screen id; null when none.
    led_screen* get_selected_screen();

    std::vector<led_screen> screens;
    int32_t selected_screen_id = -1;
};

// The LED processor kind as far as its output is drawn here: the output
// size and offsets, brightness and contrast, and LED processor keys. Its
// editor, file element and DMX output come with the LED processor
// subsystem.
class led_processor : public virtual_camera
{
  public:
    explicit led_processor(const std::string& model_name);
    led_processor(const led_processor& other) = default;

    int32_t get_type() const override { return led_processor_type; }
    bool is_a(int32_t type) const override { return type == led_processor_type; }
    // The current key when it is an LED processor key, else null.
    led_processor_animation_key* get_current_led_key();

    double brightness = 0.0;
    double contrast = 1.0;
    double out_w = 1920.0;
    double out_h = 1080.0;
    double w_off = 0.0;
    double h_off = 0.0;
    bool output_dmx = false;
};

// A quad's key (screen id, quad id).
using led_quad_key = std::pair<int32_t, int32_t>;
using led_quad_textures = std::map<led_quad_key, const gl::texture*>;

} // namespace krel::sg
