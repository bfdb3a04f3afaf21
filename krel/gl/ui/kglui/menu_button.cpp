#include "krel/gl/ui/kglui/menu_button.h"

#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/key_names.h"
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
}

sub_menu_toggle::~sub_menu_toggle() = default;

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

} // namespace krel::kglui
