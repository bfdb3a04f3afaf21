#include "krel/system/confirmation_box.h"

#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"

namespace krel::system
{

void show_confirmation_box(int32_t id, const std::string& string_id, const std::string& text,
                           int32_t confirm_value, int32_t cancel_value, const std::string& confirm_label,
                           const std::string& cancel_label, bool fixed)
{
    kglui::event confirm;
    confirm.et = 0;
    confirm.id = id;
    confirm.s_id = string_id;
    confirm.i = confirm_value;
    confirm.b = true;
    kglui::event cancel = confirm;
    cancel.i = cancel_value;
    cancel.b = false;
    constexpr int32_t enter_key = 13;
    constexpr int32_t escape_key = 27;
    auto* box = new kglui::message_box("Confirmation Box", text, kglui::invalid_id, {0, 0}, true,
                                       kglui::message_box::button_entry(confirm_label, 1, confirm, enter_key),
                                       kglui::message_box::button_entry(cancel_label, 0, cancel, escape_key),
                                       nullptr);
    box->fixed_ = fixed;
    kglui::kglui_interface::instance()->show_modal(box, true);
}

} // namespace krel::system
