#include "krel/gl/ui/kglui/button.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"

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
        if (kglui_interface::instance()->skin_.get_texture_size(type, 1, width, height))
            item::set_size(vector2i(width, height));
    }
    skin_type_ = type;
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

} // namespace krel::kglui
