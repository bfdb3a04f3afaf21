#include "krel/gl/ui/kglui/custom_item.h"

#include "krel/gl/gl_debug_group.h"

namespace krel::kglui
{

custom_item::custom_item(std::string name, int32_t id) : item(name, id) {}

custom_item::~custom_item()
{
    leave_callback_ = nullptr;
    enter_callback_ = nullptr;
    mouse_callback_ = nullptr;
    draw_callback_ = nullptr;
}

int32_t custom_item::get_type() const
{
    return item_type::custom_item;
}

void custom_item::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("custom_item::on_draw()");
    if (draw_callback_)
        draw_callback_(position, float(alpha), *this);
}

bool custom_item::on_mouse(const mouse_event& state)
{
    return mouse_callback_ ? mouse_callback_(state, *this) : false;
}

void custom_item::on_mouse_enter(const vector2i& position)
{
    item::on_mouse_enter(position);
    if (enter_callback_)
        enter_callback_(position, *this);
}

void custom_item::on_mouse_leave()
{
    item::on_mouse_leave();
    if (leave_callback_)
        leave_callback_();
}

} // namespace krel::kglui
