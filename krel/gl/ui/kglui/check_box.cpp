#include "krel/gl/ui/kglui/check_box.h"

#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

#include <algorithm>

namespace krel::kglui
{

namespace
{

constexpr int32_t value_event = 12;

} // namespace

check_box::check_box(const std::string& name, int32_t id, bool value) : item(name, id), value_(value)
{
    skin_type_ = 113;
}

check_box::~check_box() = default;

int32_t check_box::get_type() const
{
    return item_type::check_box;
}

void check_box::apply_event(const event& e)
{
    if (e.id == id_ && e.et == value_event)
        value_ = e.b;
}

void check_box::send_value_event()
{
    event e;
    e.type = get_type();
    e.et = value_event;
    e.id = id_;
    e.s_id = string_id_;
    e.b = value_;
    send_event(std::move(e));
}

void check_box::on_draw(const vector2i& position, double alpha)
{
    const int32_t box = std::min(get_size().y(), 16);
    draw_skin_picture(skin_type_, value_ ? 3 : (hovered_ ? 2 : 1), position, {box, box}, float(alpha), 1.0f);
    draw_item_label(*this, position, float(alpha), box + 4, false);
}

} // namespace krel::kglui
