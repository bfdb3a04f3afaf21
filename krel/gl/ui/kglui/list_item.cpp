#include "krel/gl/ui/kglui/list_item.h"

#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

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

void list_item::on_draw(const vector2i& position, double alpha)
{
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    color plate = value_ ? root->get_selection_color()
                         : (hovered_ ? color{0.3, 0.3, 0.3, 1.0} : color{0.18, 0.18, 0.18, 1.0});
    plate[3] = alpha;
    root->set_draw_color(4, 1.0f, 1.0f, false);
    draw_color_quad(float(position.x()), float(position.y()), float(position.x() + size.x()),
                    float(position.y() + size.y()), plate, plate, plate, plate);
    draw_item_label(*this, position, float(alpha), 4, false);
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
    if (state.button != 0 && state.button != 2)
        return false;
    if (state.type != 0)
        return state.type == 1 || state.type == 3;
    // The row widget's parent is the list.
    container* row = parent_;
    container* owner = row != nullptr ? row->parent_ : nullptr;
    if (owner == nullptr || owner->get_type() != item_type::list)
        return false;
    auto* rows = static_cast<list*>(owner);
    rows->set_selected_index(row_index_);
    rows->send_list_event(13);
    return true;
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
