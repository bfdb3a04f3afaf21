#include "krel/gl/ui/kglui/message_box.h"

#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"

namespace krel::kglui
{

message_box::button_entry::button_entry(std::string caption_text, int32_t button_value,
                                        ::krel::kglui::event e, int32_t shortcut_key)
    : caption(std::move(caption_text)), value(button_value), event(std::move(e)), key(shortcut_key)
{
}

message_box::message_box(std::string title, int32_t id, const vector2i& position, bool modal)
    : widget(title, id, true, true, false, position), title_(title), modal_(modal)
{
    margin_ = 10;
    spacing_ = 10;
    closable_ = false;
    minimisable_ = false;
    restore();
    armed_ = true;
}

message_box::message_box(std::string title, std::string text, int32_t id, const vector2i& position,
                         bool modal, const button_entry& button_1, widget* content)
    : message_box(std::move(title), id, position, modal)
{
    text_ = std::move(text);
    buttons_[0] = button_1;
    finish_construction(content);
}

message_box::message_box(std::string title, std::string text, int32_t id, const vector2i& position,
                         bool modal, const button_entry& button_1, const button_entry& button_2,
                         widget* content)
    : message_box(std::move(title), id, position, modal)
{
    text_ = std::move(text);
    buttons_[0] = button_1;
    buttons_[1] = button_2;
    finish_construction(content);
}

message_box::message_box(std::string title, std::string text, int32_t id, const vector2i& position,
                         bool modal, const button_entry& button_1, const button_entry& button_2,
                         const button_entry& button_3, widget* content)
    : message_box(std::move(title), id, position, modal)
{
    text_ = std::move(text);
    buttons_[0] = button_1;
    buttons_[1] = button_2;
    buttons_[2] = button_3;
    finish_construction(content);
}

message_box::message_box(std::string title, std::string text, int32_t id, const vector2i& position,
                         bool modal, const button_entry& button_1, const button_entry& button_2,
                         const button_entry& button_3, const button_entry& button_4, widget* content)
    : message_box(std::move(title), id, position, modal)
{
    text_ = std::move(text);
    buttons_[0] = button_1;
    buttons_[1] = button_2;
    buttons_[2] = button_3;
    buttons_[3] = button_4;
    finish_construction(content);
}

void message_box::finish_construction(widget* content)
{
    content_ = content;
    if (!text_.empty())
        add_text_label();
    if (content_ != nullptr)
        add_item(content_);
    build_buttons(this);
}

message_box::~message_box()
{
    // The content is one of the children, which the container part deletes:
    // deleting it here as well would free it twice. Only a content that was
    // taken out of the box and left without parent is still the box's own.
    if (content_ != nullptr && content_->get_parent() == nullptr)
        delete content_;
    content_ = nullptr;
}

void message_box::add_content()
{
    if (content_ != nullptr)
        add_item(content_);
}

bool message_box::on_key(int32_t key, const int32_t& action)
{
    const bool taken = widget::on_key(key, action);
    if (action != 1)
        return taken;
    for (size_t place = 0; place < buttons_.size(); ++place)
    {
        if (buttons_[place].key == -1 || buttons_[place].key != key)
            continue;
        ::krel::kglui::event e;
        switch (place)
        {
        case 0:
            press_button_1(e);
            break;
        case 1:
            press_button_2(e);
            break;
        case 2:
            press_button_3(e);
            break;
        default:
            press_button_4(e);
            break;
        }
        return true;
    }
    return taken;
}

void show_message_box(const char* text, bool fixed, bool modal)
{
    auto* box = new message_box("Information Box", text != nullptr ? text : "", invalid_id, {0, 0}, modal,
                                message_box::button_entry("OK", 0, ::krel::kglui::event(), 13), nullptr);
    box->fixed_ = fixed;
    kglui_interface::instance()->show_modal(box, true);
}

int32_t message_box::get_type() const
{
    return item_type::message_box;
}

void message_box::add_text_label()
{
    label text("", invalid_id);
    text.set_text_mode(2, "");
    text.set_text(text_);
    if (text.label_as_tooltip_)
        text.set_tooltip(text_);
    add(text);
}

widget* message_box::build_buttons(message_box* box)
{
    auto* row = new widget("", invalid_id, true, false, true, {0, 0});
    row->layout_mode_ = 1;
    row->update_size();
    bool any = false;
    for (const button_entry& entry : box->buttons_)
        any = any || !entry.caption.empty();
    if (!any)
        box->buttons_[0] = button_entry("Ok", 0, ::krel::kglui::event(), -1);
    for (size_t place = 0; place < box->buttons_.size(); ++place)
    {
        if (box->buttons_[place].caption.empty())
            continue;
        auto* press = new button(box->buttons_[place].caption, invalid_id);
        press->callback_ = [box, place](::krel::kglui::event& e)
        {
            switch (place)
            {
            case 0:
                box->press_button_1(e);
                break;
            case 1:
                box->press_button_2(e);
                break;
            case 2:
                box->press_button_3(e);
                break;
            default:
                box->press_button_4(e);
                break;
            }
        };
        row->add_item(press);
    }
    box->add_item(row);
    return row;
}

void message_box::press(size_t place)
{
    if (!armed_)
        return;
    const button_entry& entry = buttons_[place];
    if (entry.event.type != 0 || entry.event.et != -1)
        send_event(entry.event);
    send_event(::krel::kglui::event(item_type::message_box, id_, entry.value));
    armed_ = false;
    hide();
}

void message_box::press_button_1(::krel::kglui::event& e)
{
    press(0);
}

void message_box::press_button_2(::krel::kglui::event& e)
{
    press(1);
}

void message_box::press_button_3(::krel::kglui::event& e)
{
    press(2);
}

void message_box::press_button_4(::krel::kglui::event& e)
{
    press(3);
}

} // namespace krel::kglui
