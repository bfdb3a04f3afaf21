#include "krel/sg/led/led_processor.h"

namespace krel::sg
{

std::unique_ptr<primitive_animation_key> led_processor_animation_key::clone() const
{
    return std::make_unique<led_processor_animation_key>(*this);
}

void led_processor_animation_key::assign(const primitive_animation_key& other)
{
    if (const auto* led = dynamic_cast<const led_processor_animation_key*>(&other))
        *this = *led;
    else
        primitive_animation_key::assign(other);
}

led_screen* led_processor_animation_key::get_selected_screen()
{
    for (led_screen& s : screens)
        if (s.id == selected_screen_id)
            return &s;
    return nullptr;
}

led_processor::led_processor(const std::string& model_name) : virtual_camera(model_name)
{
    keys_.set_key_type(system::key_type_led_processor);
    // The key the base made is a plain one: replace it by an LED key.
    keys_.clear();
    keys_.set_current_id(keys_.add_key(std::string()));
}

led_processor_animation_key* led_processor::get_current_led_key()
{
    primitive_animation_key* key = keys_.get_current_key();
    return key && key->type() == system::key_type_led_processor ? static_cast<led_processor_animation_key*>(key)
                                                                 : nullptr;
}

} // namespace krel::sg
