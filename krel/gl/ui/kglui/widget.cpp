#include "krel/gl/ui/kglui/widget.h"

#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/krel_assert.h"

#include <cmath>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{
constexpr const char* source_file = "krel/gl/ui/kglui/widget";
}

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

void widget::save_snapshot(std::string prefix)
{
    container::save_snapshot(prefix);
}

void widget::read(std::istream& is)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (!(is >> token))
    {
        is.clear();
        is.seekg(start);
        return;
    }
    if (token == "<container>")
    {
        is.seekg(start);
        container::read(is);
        return;
    }
    if (token != "<widget>")
    {
        is.seekg(start);
        return;
    }
    while (is >> token && token != "</widget>")
    {
        if (token != "<container_widget>")
            continue;
        container::read(is);
        is >> token;
        report_assertion(token == "</container_widget>", "token == \"</container_widget>\"", source_file,
                         __LINE__);
    }
    report_assertion(token == "</widget>", "token == \"</widget>\"", source_file, __LINE__);
}

std::ostream& widget::write(std::ostream& os) const
{
    os << "<widget>\n";
    os << "<container_widget> ";
    container::write(os);
    os << " </container_widget> ";
    os << "</widget>\n";
    return os;
}

void widget::add_item(item* it)
{
    if (it != nullptr)
        container::add_item(it);
}

void widget::add_items(std::vector<item*> items)
{
    container::add_items(std::move(items));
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

void pop_up_widget::on_focus_out(item* new_focus)
{
    container::on_focus_out(new_focus);
    if (owner_item_ != nullptr)
        owner_item_->on_focus_out(new_focus);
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

status_bar::~status_bar()
{
    remove_all_items(false);
    label_1_ = label_2_ = label_3_ = nullptr;
    line_1_ = line_2_ = nullptr;
}

int32_t status_bar::get_type() const
{
    return item_type::status_bar;
}

void status_bar::set_size(int32_t width, int32_t height)
{
    container::set_size(width, height);
    layout_columns();
}

void status_bar::resize(const vector2i& size)
{
    container::set_size(size.x(), size.y());
    layout_columns();
}

void status_bar::layout_columns()
{
    if (label_1_ == nullptr || label_2_ == nullptr || label_3_ == nullptr)
        return;
    // In floats: the fractions must split 520 as 100, 300, 100.
    const float available = float(size_.x() - 20);
    const float sum = fractions_[0] + fractions_[1] + fractions_[2];
    label* labels[3] = {label_1_, label_2_, label_3_};
    int32_t x = margin_;
    for (int k = 0; k < 3; ++k)
    {
        const int32_t width = sum != 0.0f ? int32_t(std::trunc(fractions_[k] / sum * available)) : 0;
        labels[k]->item::set_size(width, 12);
        labels[k]->set_position(x, labels[k]->position_.y());
        x += labels[k]->get_size().x() + spacing_;
    }
    if (line_1_ != nullptr)
        line_1_->set_position(label_2_->position_.x(), line_1_->position_.y());
    if (line_2_ != nullptr)
        line_2_->set_position(label_3_->position_.x(), line_2_->position_.y());
}

bool status_bar::on_mouse(const mouse_event& state)
{
    if (state.type != 4 || state.button != 0)
        return false;
    int32_t column = -1;
    const int32_t x = state.press_position_in_item.x();
    const label* labels[3] = {label_1_, label_2_, label_3_};
    for (int k = 0; k < 3; ++k)
    {
        if (labels[k] == nullptr)
            continue;
        const int32_t left = labels[k]->position_.x();
        if (left <= x && x <= left + labels[k]->get_size().x())
        {
            column = k;
            break;
        }
    }
    event e;
    e.type = item_type::status_bar;
    e.id = id_;
    e.et = 0;
    e.i = column;
    send_event(std::move(e));
    return true;
}

void status_bar::on_mouse_enter(const vector2i& position)
{
    container::on_mouse_enter(position);
    alpha_factor_ = 1.0f;
}

void status_bar::on_mouse_leave()
{
    container::on_mouse_leave();
    alpha_factor_ = dim_when_idle_ ? 0.3f : 1.0f;
}

void status_bar::container_draw(const vector2i& position, double alpha)
{
    container::container_draw(position, alpha * alpha_factor_);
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
