#include "krel/gl/ui/kglui/menu_button.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/key_names.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

#include <algorithm>

namespace krel::kglui
{

namespace
{

// Width and fitted text of a menu entry; `minimum_width` is the least
// automatic width.
void size_entry(item& entry, const std::string& shortcut_text, const vector2i& shortcut_size,
                int32_t minimum_width)
{
    font_manager* fonts = font_manager::instance();
    entry.display_label_ = entry.label_;
    int32_t text_width = fonts->get_text_width(entry.label_, entry.font_);
    if (entry.auto_size_)
    {
        int32_t width = shortcut_text.empty() ? text_width + 8 : text_width + shortcut_size.x() + 40;
        width = std::max(width, minimum_width);
        entry.size_.x() = std::min(std::max(width, entry.min_size_.x()), entry.max_size_.x());
    }
    const int32_t room = entry.size_.x() - 4;
    const int32_t ellipsis = fonts->get_text_width("...", entry.font_);
    if (text_width >= room && room > ellipsis)
    {
        while (!entry.display_label_.empty() && text_width + ellipsis >= entry.size_.x() - 4)
        {
            entry.display_label_.pop_back();
            text_width = fonts->get_text_width(entry.display_label_, entry.font_);
        }
        entry.display_label_ += "...";
        text_width += ellipsis;
    }
    else if (room <= ellipsis && !entry.display_label_.empty())
    {
        entry.display_label_.clear();
        text_width = 0;
    }
    entry.text_size_ = {text_width, fonts->get_line_height(entry.font_)};
}

// The shortcut text of the first key binding that sends the id.
std::string first_binding_text(int32_t id)
{
    const std::vector<key_entry> keys = kglui_interface::instance()->get_keys_of_event(id);
    return keys.empty() ? std::string() : get_shortcut_text(keys.front());
}

void measure(const item& entry, const std::string& text, vector2i& size)
{
    font_manager* fonts = font_manager::instance();
    size = text.empty()
               ? vector2i(0, 0)
               : vector2i(fonts->get_text_width(text, entry.font_), fonts->get_line_height(entry.font_));
}

event activation(const item& entry, int32_t context_id, const std::string& context_string)
{
    event e;
    e.type = entry.get_type();
    e.id = entry.id_;
    e.s_id = entry.string_id_;
    e.i = context_id;
    e.c_id = context_id;
    e.s = context_string;
    e.cs_id = context_string;
    return e;
}

} // namespace

menu_button::menu_button(const std::string& name, int32_t id) : item(name, id)
{
    pointer_sensitive_ = false;
    shortcut_text_ = first_binding_text(id_);
    measure(*this, shortcut_text_, shortcut_size_);
    update_size();
}

menu_button::~menu_button() = default;

int32_t menu_button::get_type() const
{
    return item_type::menu_button;
}

void menu_button::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    size_entry(*this, shortcut_text_, shortcut_size_, default_item_width);
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void menu_button::activate(int32_t context_id, const std::string& context_string)
{
    event e = activation(*this, context_id, context_string);
    e.et = 0;
    send_event(std::move(e));
}

menu_toggle::menu_toggle(const std::string& name, int32_t id, bool value) : item(name, id), value_(value)
{
    pointer_sensitive_ = false;
    if (id_ != invalid_id)
    {
        shortcut_text_ = first_binding_text(id_);
        measure(*this, shortcut_text_, shortcut_size_);
    }
    update_size();
}

menu_toggle::~menu_toggle() = default;

int32_t menu_toggle::get_type() const
{
    return item_type::menu_toggle;
}

void menu_toggle::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    size_entry(*this, shortcut_text_, shortcut_size_, 0);
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void menu_toggle::activate(int32_t context_id, const std::string& context_string)
{
    event e = activation(*this, context_id, context_string);
    e.et = 12;
    e.b = value_;
    send_event(std::move(e));
}

void menu_toggle::set_shortcut_text(const std::string& text)
{
    shortcut_text_ = text;
    font_manager* fonts = font_manager::instance();
    shortcut_size_ = {fonts->get_text_width(text, font_), fonts->get_line_height(font_)};
    update_size();
}

sub_menu_toggle::sub_menu_toggle(const std::string& name, int32_t id, bool value)
    : menu_toggle(name, id, value)
{
    update_size();
}

sub_menu_toggle::~sub_menu_toggle() = default;

void sub_menu_toggle::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    size_entry(*this, shortcut_text_, shortcut_size_, 0);
    int32_t arrow_width = 0;
    int32_t arrow_height = 0;
    if (auto_size_ && kglui_interface::instance()->skin_.get_texture_size(74, 1, arrow_width, arrow_height) &&
        arrow_width > 0)
        size_.x() = std::min(size_.x() + arrow_width + 5, max_size_.x());
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

int32_t sub_menu_toggle::get_type() const
{
    return item_type::sub_menu_toggle;
}

void sub_menu_toggle::send_open_event()
{
    event e;
    e.type = get_type();
    e.et = 12;
    e.id = index_;
    e.b = value_;
    send_event(std::move(e));
}

sub_contextual_menu_toggle::sub_contextual_menu_toggle(const std::string& name, int32_t id, bool value)
    : menu_toggle(name, id, value)
{
}

sub_contextual_menu_toggle::~sub_contextual_menu_toggle() = default;

int32_t sub_contextual_menu_toggle::get_type() const
{
    return item_type::sub_contextual_menu_toggle;
}

void sub_contextual_menu_toggle::send_open_event()
{
    event e;
    e.type = get_type();
    e.et = 12;
    e.id = index_;
    e.b = value_;
    send_event(std::move(e));
}

color kglui_interface::get_row_color(const item* entry) const
{
    const color even{0.1176, 0.1176, 0.1176, 1.0};
    const color odd{0.1764, 0.1764, 0.1764, 1.0};
    if (entry == nullptr || entry->get_parent() == nullptr)
        return even;
    int32_t index = 0;
    for (const item* child : entry->get_parent()->items_)
    {
        if (child == nullptr || !child->visible_ || child->get_type() == item_type::line)
            continue;
        if (child == entry)
            return index % 2 == 1 ? odd : even;
        ++index;
    }
    return even;
}

namespace
{

// The highlight is fainter while the pointer only moves than while a button is down.
double highlight_alpha()
{
    const int32_t action = kglui_interface::instance()->get_mouse_state().type;
    return (action == 0 || action == 3 || action == 4) ? 0.5 : 0.25;
}

void draw_entry_texts(item& entry, const std::string& shortcut_text, const vector2i& shortcut_size,
                      const vector2i& position, double alpha, int32_t text_x)
{
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = entry.get_size();
    const int32_t line_height = font_manager::instance()->get_line_height(entry.font_);
    const int32_t row = position.y() + size.y() / 2 + line_height / 2;
    if (!entry.display_label_.empty())
        root->draw_text(entry.text_cache_, float(position.x() + text_x), float(row), entry.display_label_,
                        float(alpha), entry.font_);
    if (!shortcut_text.empty())
    {
        static font_manager::text_data shortcut_cache;
        root->draw_text(shortcut_cache, float(position.x() + size.x() - shortcut_size.x() - 4), float(row),
                        shortcut_text, float(alpha), entry.font_);
    }
}

// A skin icon drawn for one frame through a short-lived button.
void draw_glyph(int32_t skin_type, const vector2i& position, const vector2i& size, double alpha)
{
    button glyph("", invalid_id);
    glyph.set_skin_type(skin_type);
    const vector2i g = glyph.get_size();
    glyph.draw_frame({position.x() + size.x() - g.x() - 5, position.y() + size.y() / 2 - g.y() / 2}, alpha);
}

} // namespace

void menu_button::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("menu_button::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float x0 = float(position.x());
    const float y0 = float(position.y());
    const float x1 = x0 + float(size.x());
    const float y1 = y0 + float(size.y());
    if (auto_colors_)
        fill_rect(x0, y0, x1, y1, root->get_row_color(this), 4, alpha, 1.0f);
    else
        fill_rect(x0, y0, x1, y1, color_, 4, alpha, 1.0f);
    if (highlighted_)
        fill_rect(x0, y0, x1, y1, {1, 1, 1, highlight_alpha()}, 3, alpha, 1.0f);
    draw_entry_texts(*this, shortcut_text_, shortcut_size_, position, alpha, 4);
}

void menu_toggle::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("menu_toggle::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float x0 = float(position.x());
    const float y0 = float(position.y());
    const float x1 = x0 + float(size.x());
    const float y1 = y0 + float(size.y());
    fill_rect(x0, y0, x1, y1, value_ ? root->get_accent_color() : color{0.1, 0.1, 0.1, 1.0}, 4, alpha, 1.0f);
    const color ic = interface_color();
    const color inner =
        value_ ? color{ic[0] * 0.4, ic[1] * 0.4, ic[2] * 0.4, 1.0} : root->get_row_color(this);
    fill_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, inner, 4, alpha, 1.0f);
    if (highlighted_)
        fill_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, {1, 1, 1, highlight_alpha()}, 4, alpha, 1.0f);
    draw_entry_texts(*this, shortcut_text_, shortcut_size_, position, alpha, 4);
}

void sub_menu_toggle::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("sub_menu_toggle::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float x0 = float(position.x());
    const float y0 = float(position.y());
    const float x1 = x0 + float(size.x());
    const float y1 = y0 + float(size.y());
    if (value_)
        fill_rect(x0, y0, x1, y1, interface_color(), 3, alpha, 0.4f);
    if (highlighted_)
        fill_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, {1, 1, 1, 0.25}, 4, alpha, 1.0f);
    button arrow("", invalid_id);
    arrow.set_skin_type(74);
    const vector2i a = arrow.show_label_ ? vector2i(0, 0) : arrow.get_size();
    const int32_t line_height = font_manager::instance()->get_line_height(font_);
    if (!display_label_.empty())
        root->draw_text(text_cache_, float(position.x() + (size.x() - a.x() + 5) / 2 - text_size_.x() / 2),
                        float(position.y() + (line_height + size.y()) / 2), display_label_, float(alpha),
                        font_);
    if (a.x() > 0)
        arrow.draw_frame({position.x() + size.x() - a.x() - 5, position.y() + size.y() / 2 - a.y() / 2},
                         alpha);
}

void sub_contextual_menu_toggle::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("sub_contextual_menu_toggle::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float x0 = float(position.x());
    const float y0 = float(position.y());
    const float x1 = x0 + float(size.x());
    const float y1 = y0 + float(size.y());
    fill_rect(x0, y0, x1, y1, {0, 0, 0, 1}, 4, alpha, 1.0f);
    const color ic = interface_color();
    const color inner =
        value_ ? color{ic[0] * 0.4, ic[1] * 0.4, ic[2] * 0.4, 1.0} : root->get_row_color(this);
    fill_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, inner, 4, alpha, 1.0f);
    if (highlighted_)
        fill_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, {1, 1, 1, 0.25}, 4, alpha, 1.0f);
    draw_entry_texts(*this, std::string(), {0, 0}, position, alpha, 2);
    draw_glyph(71, position, size, alpha);
}

} // namespace krel::kglui
