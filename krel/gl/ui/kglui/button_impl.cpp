#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::kglui
{

button::button(std::string name, int32_t id) : item(name, id)
{
    set_skin_type(1);
}

button::button(const button& other) = default;

button::~button() = default;

int32_t button::get_type() const
{
    return item_type::button;
}

void button::set_skin_type(const int32_t& type)
{
    if (type == 1 || type == 15 || type == 46)
    {
        show_label_ = true;
    }
    else
    {
        show_label_ = false;
        int32_t width = 0;
        int32_t height = 0;
        if (kglui_interface::instance()->skin_.get_texture_size(type, 1, width, height) && width > 0 &&
            height > 0)
            item::set_size(vector2i(width, height));
    }
    skin_type_ = type;
}

bool button::on_mouse(const mouse_event& state)
{
    last_mouse_position_ = state.position;
    if (state.button != 0)
        return false;
    const vector2i size = get_size();
    const vector2i& p = state.position_in_item;
    const bool inside = p.x() >= 0 && p.x() <= size.x() && p.y() >= 0 && p.y() <= size.y();
    switch (state.type)
    {
    case 0:
    case 4:
        pressed_ = true;
        if (action_on_mouse_down_)
            click(state);
        return true;
    case 1:
        pressed_ = false;
        if (!action_on_mouse_down_ && inside)
            click(state);
        return true;
    case 3:
        pressed_ = inside;
        return true;
    default:
        return false;
    }
}

void button::click(const mouse_event& state)
{
    event e;
    e.type = get_type();
    e.et = 0;
    e.id = id_;
    e.s_id = string_id_;
    if (!confirm_action_)
    {
        send_event(std::move(e));
        return;
    }
    auto* box = new message_box("Confirmation Box", confirmation_message_, invalid_id, last_mouse_position_,
                                true, message_box::button_entry("OK", 1, e, 13),
                                message_box::button_entry("Cancel", 0, event(), 27), nullptr);
    kglui_interface::instance()->show_modal(box, false);
}

sub_list_button::sub_list_button(std::string name, int32_t id) : button(std::move(name), id) {}

sub_list_button::~sub_list_button() = default;

void sub_list_button::click(const mouse_event& state)
{
    event e;
    e.type = item_type::button;
    e.et = 0;
    e.id = row_index_;
    e.b = collapsed_;
    send_event(std::move(e));
}

namespace
{

// The skin's end caps keep their texel size and the middle stretches; the
// pressed look is the skin upside down.
void draw_three_slice(const gl::texture& texture, float x, float y, float w, float h, bool pressed)
{
    const float scaled = float(texture.get_width());
    if (scaled <= 0.0f)
        return;
    const float b = std::min(0.5f, 10.0f / scaled);
    const float s_max = texture.is_rectangle() ? float(texture.get_width()) : 1.0f;
    const float t_max = texture.is_rectangle() ? float(texture.get_height()) : 1.0f;
    const float top = pressed ? t_max : 0.0f;
    const float bottom = pressed ? 0.0f : t_max;
    const float xs[4] = {x, x + 10.0f, x + w - 10.0f, x + w};
    const float us[4] = {0.0f, b * s_max, (1.0f - b) * s_max, s_max};
    glActiveTexture(GL_TEXTURE0);
    texture.enable();
    texture.bind();
    gl::cg::fragment_program* program = kglui_interface::instance()->get_current_program();
    if (program != nullptr && program->is_loaded())
        program->set_parameter_sampler(0, texture.get_id());
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 4; ++i)
    {
        glTexCoord2f(us[i], top);
        glVertex2f(xs[i], y);
        glTexCoord2f(us[i], bottom);
        glVertex2f(xs[i], y + h);
    }
    glEnd();
    texture.unbind();
}

} // namespace

void button::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("button::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float x = float(position.x());
    const float y = float(position.y());
    const float w = float(size.x());
    const float h = float(size.y());
    const bool lit = hovered_ || drag_over_;
    const float bright = lit ? 1.2f : 1.0f;
    switch (skin_type_)
    {
    case 1:
    {
        gl::texture* texture = nullptr;
        const int32_t state = pressed_ ? 3 : (hovered_ ? 2 : 1);
        if (root->skin_.get_texture(1, state, 0, texture) && texture != nullptr && texture->is_valid() &&
            texture->get_width() > 0)
        {
            root->use_texture(texture);
            if (!auto_colors_)
                root->set_draw_color(pressed_ ? second_color_ : color_, 2, float(alpha), bright, false);
            else if (pressed_)
                root->set_draw_color(root->get_selection_color(), 2, float(alpha), bright, false);
            else
                root->set_draw_color(0, float(alpha), bright, false);
            draw_three_slice(*texture, x, y, w, h, pressed_);
            root->use_texture(nullptr);
        }
        break;
    }
    case 15:
    {
        fill_rect(x, y, x + w, y + h, {0, 0, 0, 1}, 4, alpha, 1.0f);
        color inner;
        float b = 1.0f;
        if (auto_colors_)
        {
            inner = pressed_ ? root->get_selection_color() : interface_color();
            b = pressed_ ? 1.0f : (lit ? 0.6f : 0.4f);
        }
        else
        {
            inner = pressed_ ? second_color_ : color_;
            b = pressed_ ? 1.0f : (lit ? 0.95f : 0.9f);
        }
        fill_rect(x + 1, y + 1, x + w - 1, y + h - 1, inner, 4, alpha, b);
        break;
    }
    case 46:
        if (auto_colors_)
            fill_rect(x, y, x + w, y + h, pressed_ ? interface_color() : color{1, 1, 1, 1}, pressed_ ? 3 : 4,
                      alpha, lit ? 0.6f : 0.4f);
        else
            fill_rect(x, y, x + w, y + h, pressed_ ? second_color_ : color_, 3, alpha, bright);
        break;
    case -1:
    {
        if (auto_colors_)
        {
            if (pressed_)
                fill_rect(x, y, x + w, y + h, interface_color(), 3, alpha, 0.48f);
            else if (lit)
                fill_rect(x, y, x + w, y + h, interface_color(), 3, alpha, 0.6f);
        }
        else
        {
            if (pressed_)
                fill_rect(x, y, x + w, y + h, second_color_, 3, alpha, 0.8f);
            else if (lit)
                fill_rect(x, y, x + w, y + h, color_, 3, alpha, 1.0f);
        }
        if (texture_ && texture_->is_valid())
        {
            root->use_texture(texture_.get());
            root->set_draw_color({1, 1, 1, 1}, 2, float(alpha), 1.0f, false);
            draw_texture_quad(*texture_, x, y, w, h, false, false);
            root->use_texture(nullptr);
        }
        break;
    }
    default:
    {
        gl::texture* texture = nullptr;
        if (root->skin_.get_texture(skin_type_, lit ? 3 : 1, 0, texture) && texture != nullptr &&
            texture->is_valid())
        {
            root->use_texture(texture);
            if (auto_colors_)
                root->set_draw_color(pressed_ ? 1 : 0, float(alpha), 1.0f, false);
            else
                root->set_draw_color(pressed_ ? second_color_ : color_, 1, float(alpha), 1.0f, false);
            draw_texture_quad(*texture, x, y, w, h, false, false);
            root->use_texture(nullptr);
        }
        break;
    }
    }
    if (show_label_ && !display_label_.empty())
    {
        const int32_t line_height = font_manager::instance()->get_line_height(font_);
        // The text size the item keeps with its display text: nothing is measured while drawing.
        const int32_t text_width = text_size_.x();
        const int32_t offset_x = text_h_alignment_ == 1   ? 4
                                 : text_h_alignment_ == 2 ? size.x() - text_width - 4
                                                          : size.x() / 2 - text_width / 2;
        const int32_t offset_y = text_v_alignment_ == 1   ? size.y() - line_height - 4
                                 : text_v_alignment_ == 2 ? 4
                                                          : line_height / 2 + size.y() / 2;
        // The root draws a text up from its baseline; a fifth of the line lies below it.
        root->draw_text(text_cache_, float(position.x() + offset_x),
                        float(position.y() + offset_y - line_height / 5), display_label_, float(alpha),
                        font_);
    }
    if (pressed_ && send_event_on_button_hold_)
    {
        event e;
        e.type = get_type();
        e.et = 0;
        e.id = id_;
        send_event(std::move(e));
    }
}

void sub_list_button::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("sub_list_button::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float w = float(size.x());
    const float h = float(size.y());
    const float cx = float(position.x()) + w / 2.0f;
    const float cy = float(position.y()) + h / 2.0f;
    // Unrotated the arrow points along the (+x, +y) diagonal; collapsed it
    // is turned by -45 degrees to point along +x.
    const float angle = collapsed_ ? -0.78539816f : 0.0f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    auto triangle = [&](float divisor)
    {
        const float corners[3][2] = {
            {-w / divisor, h / divisor}, {w / divisor, h / divisor}, {w / divisor, -h / divisor}};
        glBegin(GL_TRIANGLES);
        for (const auto& corner : corners)
            glVertex2f(cx + corner[0] * c - corner[1] * s, cy + corner[0] * s + corner[1] * c);
        glEnd();
    };
    root->set_draw_color({0, 0, 0, 1}, 4, float(alpha), 1.0f, false);
    triangle(4.0f);
    const bool lit = hovered_ || drag_over_;
    if (auto_colors_)
    {
        const float brightness = (collapsed_ ? 0.9f : 0.7f) + (lit ? 0.2f : 0.0f);
        const color shade = pressed_ ? interface_color() : root->get_accent_color();
        root->set_draw_color(shade, 3, float(alpha), brightness, false);
    }
    else
    {
        root->set_draw_color(pressed_ ? second_color_ : color_, 3, float(alpha), lit ? 1.2f : 1.0f, false);
    }
    triangle(size.x() < 16 || size.y() < 16 ? 4.0f : 5.0f);
}

void button::read(std::istream& is)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (!(is >> token) || (token != "<button>" && token != "<item>"))
    {
        is.clear();
        is.seekg(start);
        return;
    }
    if (token == "<item>")
    {
        is.seekg(start);
        item::read(is);
        return;
    }
    constexpr const char* source = "krel/gl/ui/kglui/button_impl";
    while (is >> token && token != "</button>")
    {
        if (token == "<button_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</button_item>", source);
        }
        else if (token == "<action_on_mouse_down>")
        {
            is >> action_on_mouse_down_;
            expect_closing_tag(is, "</action_on_mouse_down>", source);
        }
        else if (token == "<send_event_on_button_hold>")
        {
            is >> send_event_on_button_hold_;
            expect_closing_tag(is, "</send_event_on_button_hold>", source);
        }
    }
    report_assertion(token == "</button>", "token == \"</button>\"", source, __LINE__);
}

std::ostream& button::write(std::ostream& os) const
{
    os << "<button>\n";
    os << "<button_item> ";
    item::write(os);
    os << " </button_item> ";
    os << "<action_on_mouse_down> " << (action_on_mouse_down_ ? 1 : 0) << " </action_on_mouse_down> ";
    os << "<send_event_on_button_hold> " << (send_event_on_button_hold_ ? 1 : 0)
       << " </send_event_on_button_hold> ";
    os << "</button>\n";
    return os;
}

} // namespace krel::kglui
