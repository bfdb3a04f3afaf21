#include "krel/gl/ui/kglui/widget.h"

#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"

namespace krel::kglui
{

widget::widget(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
               const vector2i& position)
    : container(name, id, visible, has_bar, fixed, position)
{
    update_bar_size();
    const vector2i bar = get_bar_size();
    if (has_bar_)
        min_size_ = {bar.x(), bar.y() + icon_size_.y()};
    else
        min_size_ = {0, icon_size_.y()};
}

widget::~widget() = default;

int32_t widget::get_type() const
{
    return item_type::widget;
}

void widget::add_item(item* it)
{
    if (it != nullptr)
        container::add_item(it);
}

pop_up_widget::pop_up_widget(item* owner)
    : widget("", invalid_id, true, false, true, {0, 0}), owner_item_(owner)
{
}

pop_up_widget::~pop_up_widget() = default;

int32_t pop_up_widget::get_type() const
{
    return item_type::pop_up_widget;
}

status_bar::status_bar(const std::string& name, int32_t id) : container(name, id, true, false, true, {0, 0})
{
    layout_mode_ = 1;
    h_alignment_ = 1;
    margin_ = 0;
    spacing_ = 5;
    background_without_bar_ = true;
    horizontal_scroll_mode_ = 1;
    vertical_scroll_mode_ = 1;
    update_size();

    label first("", invalid_id);
    first.pointer_sensitive_ = false;
    label_1_ = new label(first);
    label_2_ = new label(first);
    label_2_->set_text("");
    label_3_ = new label(first);
    label_3_->set_text("");
    line divider("", invalid_id);
    divider.pointer_sensitive_ = false;
    divider.position_.y() = 1;
    divider.placement_ = 0;
    divider.vertical_ = true;
    divider.line_width_ = 2.0f;
    divider.set_size(2, 14);
    line_1_ = new line(divider);
    line_2_ = new line(divider);
    for (item* child : std::initializer_list<item*>{label_1_, line_1_, label_2_, line_2_, label_3_})
        add_item(child);
    set_size(size_.x(), 16);
}

status_bar::~status_bar() = default;

int32_t status_bar::get_type() const
{
    return item_type::status_bar;
}

void status_bar::set_left_text(const std::string& text)
{
    if (label_1_ != nullptr)
        label_1_->set_label(text);
}

void status_bar::set_middle_text(const std::string& text)
{
    if (label_2_ != nullptr)
        label_2_->set_label(text);
}

void status_bar::set_right_text(const std::string& text)
{
    if (label_3_ != nullptr)
        label_3_->set_label(text);
}

} // namespace krel::kglui
