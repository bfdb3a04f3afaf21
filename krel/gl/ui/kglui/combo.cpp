#include "krel/gl/ui/kglui/combo.h"

#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/widget.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace krel::kglui
{

namespace
{

constexpr int32_t selection_event = 13;

} // namespace

combo::combo(std::string tooltip, int32_t id) : item("", id)
{
    skin_type_ = 3;
    set_text_alignment(1, 0);
    int32_t width = 0;
    int32_t height = 0;
    kglui_interface::instance()->skin_.get_texture_size(arrow_skin_type_, 1, width, height);
    set_size(size_.x(), height);
    set_tooltip(tooltip);
}

combo::combo(const combo& other)
    : item(other), entries_(other.entries_), filtered_entries_(other.filtered_entries_),
      selected_index_(other.selected_index_), highlighted_index_(other.highlighted_index_),
      previous_index_(other.previous_index_), index_at_open_(other.index_at_open_),
      drop_down_height_(other.drop_down_height_), arrow_skin_type_(other.arrow_skin_type_),
      search_text_(other.search_text_), opens_upward_(other.opens_upward_), flags_(other.flags_)
{
    // The open pop-up belongs to the original alone: the copy starts closed.
}

combo::~combo()
{
    delete pop_up_;
    pop_up_ = nullptr;
}

int32_t combo::get_type() const
{
    return item_type::combo;
}

void combo::apply_event(const event& e)
{
    // The index comes from undo, redo or remote control: one that is not a
    // finite number within the int range is ignored rather than cast.
    if (e.id == id_ && e.et == selection_event && std::isfinite(e.ad) && e.ad >= double(INT32_MIN) &&
        e.ad <= double(INT32_MAX))
        set_selected_index(int32_t(std::trunc(e.ad)));
}

list* combo::get_drop_down() const
{
    return drop_down_;
}

void combo::send_selection_event()
{
    if (selected_index_ == previous_index_)
        return;
    auto selection = [this](int32_t index)
    {
        event e;
        e.type = item_type::combo;
        e.et = selection_event;
        e.id = id_;
        e.s_id = string_id_;
        const entry* chosen = get_entry(index);
        e.i = chosen != nullptr ? chosen->id : -1;
        e.s = chosen != nullptr ? chosen->name : std::string();
        e.ad = index;
        return e;
    };
    if (!confirm_action_)
    {
        send_event(selection(selected_index_));
        return;
    }
    kglui_interface* root = kglui_interface::instance();
    auto* box =
        new message_box("Confirmation Box", confirmation_message_, invalid_id, root->mouse_state_.position,
                        true, message_box::button_entry("OK", 1, selection(selected_index_), 13),
                        message_box::button_entry("Cancel", 0, selection(previous_index_), 27), nullptr);
    root->show_modal(box, false);
}

void combo::add_entry(const entry& value)
{
    entries_.push_back(value);
    if (selected_index_ < 0)
        set_selected_index(0);
}

void combo::remove_entry(int32_t index)
{
    if (index < 0 || index >= int32_t(entries_.size()))
        return;
    entries_.erase(entries_.begin() + index);
    if (index == selected_index_)
        set_selected_index(-1);
    else if (index < selected_index_)
        set_selected_index(selected_index_ - 1);
}

void combo::clear()
{
    entries_.clear();
    selected_index_ = -1;
}

const combo::entry* combo::get_entry(int32_t index) const
{
    if (index < 0 || index >= int32_t(entries_.size()))
        return nullptr;
    return &entries_[size_t(index)];
}

const combo::entry* combo::find_entry(int32_t id) const
{
    for (const entry& e : entries_)
        if (e.id == id)
            return &e;
    return nullptr;
}

int32_t combo::get_selected_index() const
{
    return get_entry(selected_index_) != nullptr ? selected_index_ : -1;
}

int32_t combo::get_selected_id() const
{
    const entry* chosen = get_entry(selected_index_);
    return chosen != nullptr ? chosen->id : -1;
}

std::string combo::get_selected_name() const
{
    const entry* chosen = get_entry(selected_index_);
    return chosen != nullptr ? chosen->name : std::string();
}

void combo::set_selected_index(int32_t index)
{
    if (index != selected_index_)
    {
        previous_index_ = selected_index_;
        selected_index_ = index;
    }
    if (const entry* chosen = get_entry(index))
        set_label(chosen->name);
    else if ((flags_ & keep_text) == 0)
        set_label("");
}

bool combo::select_by_id(int32_t id)
{
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        if (entries_[i].id == id)
        {
            set_selected_index(int32_t(i));
            return true;
        }
    }
    set_selected_index(-1);
    return false;
}

bool combo::select_by_name(const std::string& name)
{
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        if (entries_[i].name == name)
        {
            set_selected_index(int32_t(i));
            return true;
        }
    }
    set_selected_index(-1);
    return false;
}

bool combo::select_by_id_and_name(int32_t id, const std::string& name)
{
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        if (entries_[i].id == id && entries_[i].name == name)
        {
            set_selected_index(int32_t(i));
            return true;
        }
    }
    set_selected_index(-1);
    return false;
}

void combo::step_selection(bool forward)
{
    if (entries_.empty())
    {
        set_selected_index(-1);
        return;
    }
    const int32_t next = selected_index_ + (forward ? 1 : -1);
    set_selected_index(std::clamp(next, 0, int32_t(entries_.size()) - 1));
}

void combo::on_draw(const vector2i& position, double alpha)
{
    const vector2i size = get_size();
    draw_skin_picture(skin_type_, hovered_ ? 2 : 1, position, size, float(alpha), 1.0f);
    int32_t arrow_width = 0;
    int32_t arrow_height = 0;
    if (kglui_interface::instance()->skin_.get_texture_size(arrow_skin_type_, 1, arrow_width, arrow_height))
        draw_skin_picture(arrow_skin_type_, 1, {position.x() + size.x() - arrow_width, position.y()},
                          {arrow_width, std::min(arrow_height, size.y())}, float(alpha), 1.0f);
    draw_item_label(*this, position, float(alpha), 4, false);
}

} // namespace krel::kglui
