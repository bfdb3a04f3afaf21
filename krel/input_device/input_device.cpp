#include "krel/input_device/input_device.h"

#include <GL/glew.h>

namespace krel::input_device
{

input_device::input_device(std::string name, int32_t kind) : kind_(kind), model_name_(std::move(name)) {}

input_device::~input_device()
{
    // No other thread may be inside the device while its members go.
    std::lock_guard lock(mutex_);
}

int32_t input_device::get_type() const
{
    std::lock_guard lock(mutex_);
    return kind_;
}

std::string input_device::get_model_name() const
{
    std::lock_guard lock(mutex_);
    return model_name_;
}

std::string input_device::get_display_name() const
{
    std::lock_guard lock(mutex_);
    return label_.empty() ? model_name_ : label_;
}

void input_device::set_label(std::string label)
{
    std::lock_guard lock(mutex_);
    label_ = std::move(label);
}

bool input_device::get_flip() const
{
    std::lock_guard lock(mutex_);
    return flip_;
}

void input_device::set_flip(bool flip)
{
    std::lock_guard lock(mutex_);
    flip_ = flip;
}

gl::texture_rectangle input_device::get_texture()
{
    std::lock_guard lock(mutex_);
    if (!texture_updated_)
    {
        const GLboolean blend = glIsEnabled(GL_BLEND);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        texture_updated_ = update_texture(texture_);
        if (depth)
            glEnable(GL_DEPTH_TEST);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        if (blend)
            glEnable(GL_BLEND);
    }
    gl::texture_rectangle handle = texture_;
    if (flip_)
        handle.flipped_ = !handle.flipped_;
    return handle;
}

void input_device::begin_frame()
{
    std::lock_guard lock(mutex_);
    texture_updated_ = false;
}

bool input_device::update_texture(gl::texture_rectangle& output)
{
    static_cast<void>(output);
    return false;
}

} // namespace krel::input_device
