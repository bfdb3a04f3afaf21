#include "krel/gl/ui/kglui/button.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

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
        if (kglui_interface::instance()->skin_.get_texture_size(type, 1, width, height))
            item::set_size(vector2i(width, height));
    }
    skin_type_ = type;
}

bool button::on_mouse(const mouse_event& state)
{
    if (state.button != 0)
        return false;
    last_mouse_position_ = state.position;
    if (state.type == 0 || state.type == 3)
        return true;
    if (state.type != 1)
        return false;
    if (contains(state.position_in_item))
        click(state);
    return true;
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

void button::on_draw(const vector2i& position, double alpha)
{
    const vector2i size = get_size();
    if (skin_type_ == 15)
    {
        const color frame = hovered_ ? color{0.35, 0.35, 0.35, 1.0} : color{0.25, 0.25, 0.25, 1.0};
        kglui_interface::instance()->set_draw_color(4, 1.0f, 1.0f, false);
        draw_color_quad(float(position.x()), float(position.y()), float(position.x() + size.x()),
                        float(position.y() + size.y()), frame, frame, frame, frame);
    }
    else if (skin_type_ != 46)
    {
        draw_skin_picture(skin_type_, hovered_ ? 2 : 1, position, size, float(alpha), 1.0f);
    }
    draw_item_label(*this, position, float(alpha), 0, true);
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
