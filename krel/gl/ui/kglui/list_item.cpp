#include "krel/gl/ui/kglui/list_item.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr color selection_color{0.2313, 0.5372, 0.396, 1.0};
constexpr color even_row_color{0.1176, 0.1176, 0.1176, 1.0};
constexpr color odd_row_color{0.1764, 0.1764, 0.1764, 1.0};

} // namespace

list_item::list_item(const std::string& name, int32_t custom_id)
    : toggle(name, invalid_id, false), custom_id_(custom_id)
{
    set_text_alignment(1, 0);
    action_on_mouse_down_ = true;
    forward_mouse_ = true;
    set_skin_type(123);
}

list_item::~list_item() = default;

int32_t list_item::get_type() const
{
    return item_type::list_item;
}

bool list_item::flip()
{
    return value_;
}

void list_item::send_value_event()
{
    event e;
    e.type = item_type::list_item;
    e.et = 12;
    e.id = row_index_;
    e.s_id = string_id_;
    e.cs_id = string_id_;
    e.c_id = custom_id_;
    e.b = value_;
    send_event(std::move(e));
}

void list_item::send_rename_event()
{
    event e;
    e.type = item_type::list_item;
    e.et = 7;
    e.id = row_index_;
    e.s_id = string_id_;
    e.cs_id = string_id_;
    e.c_id = custom_id_;
    e.s = label_;
    e.sd = previous_label_;
    send_event(std::move(e));
}

bool list_item::on_mouse(const mouse_event& state)
{
    // The list sees every mouse event after the item (the row forwards them)
    // and does the selection: the item itself never flips its value.
    if (state.button != 0)
        return false;
    const vector2i& p = state.position_in_item;
    const bool on_icon = side_icon_ && in_side_icon_zone(p);
    switch (state.type)
    {
    case 0:
        side_icon_pressed_ = false;
        side_icon_captured_ = false;
        pressed_ = false;
        if (on_icon)
        {
            side_icon_pressed_ = true;
            side_icon_captured_ = true;
        }
        return false;
    case 4:
        side_icon_pressed_ = false;
        side_icon_captured_ = false;
        pressed_ = false;
        if (on_icon)
        {
            side_icon_pressed_ = true;
            side_icon_captured_ = true;
        }
        else if (editable_)
        {
            start_label_edit();
        }
        return true;
    case 1:
        if (side_icon_captured_ && side_icon_pressed_)
        {
            event e;
            e.type = item_type::list_item;
            e.et = 0;
            e.id = row_index_;
            e.s_id = string_id_;
            e.cs_id = string_id_;
            e.c_id = custom_id_;
            send_event(std::move(e));
        }
        side_icon_pressed_ = false;
        side_icon_captured_ = false;
        pressed_ = false;
        return true;
    case 3:
        if (side_icon_captured_)
            side_icon_pressed_ = in_side_icon_zone(p);
        return true;
    default:
        return false;
    }
}

color list_item::get_body_color() const
{
    if (auto_colors_)
        return get_background_color();
    return value_ ? second_color_ : color_;
}

bool list_item::update_own_geometry(const vector2i& position, double alpha)
{
    int32_t inset = 0;
    if (skin_type_ == 123)
        inset = 1;
    else if (skin_type_ != 46 && skin_type_ != 57)
        return false;
    const double x = position.x();
    const double y = position.y();
    const vector2i size = get_size();
    const double w = size.x();
    const double h = size.y();
    const double a = inset;
    auto put = [this](const color& c, double vx, double vy)
    {
        geometry_.push_back(
            {float(c[0]), float(c[1]), float(c[2]), float(c[3]), float(vx), float(vy)});
    };
    color body = get_body_color();
    body[3] *= alpha;
    put(body, x + a, y + a);
    put(body, x + a, y + h - a);
    put(body, x + w - a, y + a);
    put(body, x + w - a, y + h - a);
    if (hovered_ || drag_over_ || (pressed_ && focused_))
    {
        const double shine =
            drag_over_ ? 0.6 : (hovered_ ? 0.25 : 0.0) + (pressed_ && focused_ ? 0.25 : 0.0);
        const color overlay{1, 1, 1, shine * alpha};
        put(overlay, x, y);
        put(overlay, x, y + h);
        put(overlay, x + w, y);
        put(overlay, x + w, y + h);
    }
    if (vertices_)
    {
        if (gl::gl_vertex_c4f_v2f* v = vertices_->map_buffer())
        {
            std::copy(geometry_.begin(), geometry_.end(), v);
            vertices_->unmap_buffer();
        }
    }
    return true;
}

bool list_item::draw_own_body(const vector2i& position, double alpha)
{
    kglui_interface* root = kglui_interface::instance();
    const float a = float(alpha);
    const bool lit = hovered_ || (pressed_ && focused_);
    switch (skin_type_)
    {
    case 123:
    case 46:
    case 57:
    {
        const color body = get_body_color();
        const int32_t mode = auto_colors_ ? 4 : 3;
        if (skin_type_ == 123)
        {
            root->set_draw_color(color{body[0], body[1], body[2], 1.0}, mode, float(body[3]) * a, 1.0f, false);
        }
        else
        {
            root->set_draw_color(body, mode, a, 1.0f, false);
        }
        draw_vertices(GL_TRIANGLE_STRIP, 0, 4);
        if (lit || (skin_type_ == 57 && drag_over_))
        {
            root->set_draw_color(color{1, 1, 1, 1}, 4, 1.0f, 1.0f, false);
            draw_vertices(GL_TRIANGLE_STRIP, 4, 4);
        }
        return true;
    }
    case 113:
    {
        gl::texture* texture = nullptr;
        if (!root->skin_.get_texture(113, value_ ? 3 : 1, 0, texture) || texture == nullptr ||
            !texture->is_valid())
            return true;
        if (auto_colors_)
            root->set_draw_color(color{1, 1, 1, 1}, value_ ? 1 : 0, a, 1.0f, true);
        else
            root->set_draw_color(pressed_ ? second_color_ : color_, 1, a, 1.0f, true);
        const int32_t mode_before = root->drawing_mode_;
        root->use_texture(texture);
        const float side = float(get_size().y());
        draw_texture_quad(*texture, float(position.x()), float(position.y()), side, side, false, false);
        root->set_drawing_mode(mode_before);
        return true;
    }
    default:
        return false;
    }
}

void list_item::set_icon(bool show, const int32_t& skin_type)
{
    side_icon_ = show;
    side_icon_skin_type_ = skin_type;
    int32_t width = 0;
    int32_t height = 0;
    if (kglui_interface::instance()->skin_.get_texture_size(skin_type, 1, width, height))
        side_icon_size_ = {width, height};
    else
        side_icon_size_ = {0, 0};
}

color list_item::get_background_color() const
{
    if (value_)
        return selection_color;
    return row_index_ >= 0 && row_index_ % 2 == 0 ? even_row_color : odd_row_color;
}

std::ostream& list_item::write(std::ostream& os) const
{
    os << "<list_item>\n";
    os << "<list_item_toggle>\n";
    toggle::write(os);
    os << "\n</list_item_toggle>\n";
    os << "<custom_id>\n" << custom_id_ << "\n</custom_id>\n";
    os << "</list_item>\n";
    return os;
}

void list_item::read(std::istream& is)
{
    if (!open_block(is, "<list_item>"))
        return;
    constexpr const char* source = "krel/gl/ui/kglui/list_impl";
    std::string token;
    while (is >> token && token != "</list_item>")
    {
        if (token == "<list_item_toggle>")
        {
            toggle::read(is);
            expect_closing_tag(is, "</list_item_toggle>", source);
        }
        else if (token == "<custom_id>")
        {
            is >> custom_id_;
            expect_closing_tag(is, "</custom_id>", source);
        }
    }
    report_assertion(token == "</list_item>", "token == \"</list_item>\"", source, __LINE__);
}

} // namespace krel::kglui
