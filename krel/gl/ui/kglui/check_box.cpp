#include "krel/gl/ui/kglui/check_box.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

#include <GL/glew.h>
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
    update_size();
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

bool check_box::on_mouse(const mouse_event& state)
{
    if (state.button != 0)
        return false;
    const vector2i size = get_size();
    const vector2i& p = state.position_in_item;
    switch (state.type)
    {
    case 0:
    case 4:
        pressed_ = true;
        return true;
    case 1:
        if (pressed_)
        {
            value_ = !value_;
            send_value_event();
        }
        pressed_ = false;
        return true;
    case 3:
        pressed_ = p.x() >= 0 && p.x() <= size.x() && p.y() >= 0 && p.y() <= size.y();
        return true;
    default:
        return false;
    }
}

void check_box::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    if (auto_size_)
    {
        const int32_t text_width = font_manager::instance()->get_text_width(label_, font_);
        size_.x() = std::clamp(size_.y() + text_width + 4, min_size_.x(), max_size_.x());
    }
    update_display_text();
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void check_box::update_display_text()
{
    font_manager* fonts = font_manager::instance();
    display_label_ = label_;
    int32_t width = fonts->get_text_width(display_label_, font_);
    // The text starts 4 pixels after the box: that is all the room it loses,
    // so a check box of automatic width shows its whole caption.
    const int32_t room = size_.x() - (size_.y() + 4);
    const int32_t ellipsis = fonts->get_text_width("...", font_);
    if (width > room)
    {
        if (room >= ellipsis)
        {
            while (!display_label_.empty() && width + ellipsis > room)
            {
                display_label_.pop_back();
                width = fonts->get_text_width(display_label_, font_);
            }
            display_label_ += "...";
        }
        else
        {
            display_label_.clear();
        }
    }
    text_size_ = {fonts->get_text_width(display_label_, font_), fonts->get_line_height(font_)};
}

void check_box::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("check_box::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const int32_t h = get_size().y();
    const float b = (hovered_ ? 1.2f : 1.0f) + (pressed_ && focused_ ? 0.2f : 0.0f);
    gl::texture* texture = nullptr;
    if (root->skin_.get_texture(skin_type_, value_ ? 3 : 1, 0, texture) && texture != nullptr &&
        texture->is_valid())
    {
        root->use_texture(texture);
        if (!auto_colors_)
            root->set_draw_color(value_ ? second_color_ : color_, 1, float(alpha), b, false);
        else if (!value_)
            root->set_draw_color(0, float(alpha), b, false);
        else
        {
            root->set_draw_color(1, float(alpha), b, false);
            glColor4f(1.0f, 1.0f, 1.0f, float(alpha) * b);
        }
        draw_texture_quad(*texture, float(position.x()), float(position.y()), float(h), float(h), false,
                          false);
        root->use_texture(nullptr);
    }
    if (display_label_.empty())
        return;
    const int32_t line_height = font_manager::instance()->get_line_height(font_);
    root->draw_text(text_cache_, float(position.x() + h + 4), float(position.y() + h / 2 + line_height / 2),
                    display_label_, float(alpha), font_);
}

} // namespace krel::kglui
