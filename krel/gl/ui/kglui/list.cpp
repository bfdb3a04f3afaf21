#include "krel/gl/ui/kglui/list.h"

#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <climits>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/list_impl";
constexpr int32_t selection_event = 13;
constexpr int32_t collapsed_event = 19;
constexpr int32_t expanded_event = 20;

item* first_child_of_type(const item* row, int32_t type)
{
    if (row == nullptr || row->get_kind() != kind_container)
        return nullptr;
    for (item* child : static_cast<const container*>(row)->items_)
        if (child != nullptr && child->get_type() == type)
            return child;
    return nullptr;
}

} // namespace

list::list(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
           const vector2i& position)
    : container(name, id, visible, has_bar, fixed, position)
{
}

list::~list() = default;

int32_t list::get_type() const
{
    return item_type::list;
}

// -------------------------------------------------------------------- rows

void list::insert_item(list_item* it, int32_t index, int32_t depth)
{
    if (it == nullptr || index < 0)
        return;
    const int32_t n = int32_t(items_.size());
    max_depth_ = std::max(max_depth_, depth);
    it->row_index_ = index;
    it->depth_ = depth;
    it->placement_ = 1;
    it->pointer_sensitive_ = pointer_sensitive_;
    it->editable_ = editable_;
    it->callback_ = [this](event& e) { on_row_event(e); };
    it->set_contextual_menu(items_contextual_menu_);

    if (auto_size_mode_)
    {
        const int32_t width = it->get_size().x();
        if (width < auto_width_)
        {
            it->set_size(auto_width_, it->size_.y());
        }
        else if (width > auto_width_)
        {
            auto_width_ = width;
            items_size_.x() = width;
            for (list_item* other : get_list_items())
                other->set_size(auto_width_, other->size_.y());
        }
    }
    else
    {
        it->set_size(items_size_);
    }

    auto* row = new widget(it->label_, invalid_id, true, false, true, {0, 0});
    row->margin_ = 0;
    row->spacing_ = 0;
    row->layout_mode_ = 1;
    row->h_alignment_ = 1;
    row->v_alignment_ = 0;
    row->horizontal_scroll_mode_ = 1;
    row->vertical_scroll_mode_ = 1;
    row->forward_mouse_ = true;
    row->pointer_sensitive_ = pointer_sensitive_;
    auto* expander = new sub_list_button("default button", invalid_id);
    expander->row_index_ = it->row_index_;
    expander->visible_ = false;
    expander->pointer_sensitive_ = pointer_sensitive_;
    expander->callback_ = [this](event& e) { on_row_event(e); };
    row->add_item(expander);
    row->add_item(it);
    if (!it->sub_texts_.empty())
    {
        row->set_colors(it->color_, it->second_color_);
        row->auto_colors_ = false;
        row->add_item(make_sub_text_strip(*it));
    }

    container::insert_item(index, row);

    for (int32_t& selected : selected_indices_)
        if (selected >= index)
            ++selected;
    if (current_index_ >= index)
        ++current_index_;
    if (anchor_index_ >= index)
        ++anchor_index_;
    if (index != n)
        renumber_rows();
}

widget* list::make_sub_text_strip(const list_item& it) const
{
    const int32_t height = it.get_size().y();
    auto* strip = new widget("", invalid_id, true, false, true, {0, 0});
    strip->pointer_sensitive_ = false;
    strip->layout_mode_ = 1;
    strip->h_alignment_ = 2;
    strip->v_alignment_ = 0;
    strip->horizontal_scroll_mode_ = 1;
    strip->vertical_scroll_mode_ = 1;
    strip->set_colors(it.color_, it.second_color_);
    strip->auto_colors_ = false;
    int32_t id = 1;
    for (const std::string& text : it.sub_texts_)
    {
        auto* column = new label(text, id++);
        column->set_colors(it.color_, it.second_color_);
        const vector2i low = column->get_min_size();
        const vector2i high = column->get_max_size();
        column->set_size(std::clamp(sub_text_width_, low.x(), high.x()), std::clamp(height, low.y(), high.y()));
        column->set_skin_type(it.sub_text_skin_type_);
        strip->add_item(column);
    }
    const int64_t width = int64_t(it.sub_texts_.size()) * sub_text_width_;
    strip->set_size(int32_t(std::min<int64_t>(width, INT32_MAX)), height);
    strip->placement_ = 0;
    strip->set_position(sub_text_x_, 0);
    return strip;
}

void list::add_item(list_item* it)
{
    insert_item(it, int32_t(items_.size()), 0);
}

void list::add_sub_item(list_item* parent, list_item* it)
{
    if (it == nullptr)
        return;
    const std::vector<list_item*> rows = get_list_items();
    const int32_t p = index_of(parent, rows);
    if (parent == nullptr || p < 0)
    {
        insert_item(it, int32_t(items_.size()), 0);
        return;
    }
    const int32_t d = parent->depth_;
    int32_t at = int32_t(rows.size());
    for (int32_t r = p + 1; r < int32_t(rows.size()); ++r)
    {
        if (rows[size_t(r)]->depth_ <= d)
        {
            at = r;
            break;
        }
    }
    insert_item(it, at, d + 1);
}

void list::add_items(const std::vector<list_item*>& items)
{
    lock_update_size();
    for (list_item* it : items)
        insert_item(it, int32_t(items_.size()), 0);
    unlock_update_size(true);
}

void list::remove_item(list_item* it)
{
    if (it == nullptr)
        return;
    const std::vector<list_item*> rows = get_list_items();
    const int32_t first = index_of(it, rows);
    if (first < 0)
        return;
    // The row and its whole subtree are one run of rows: taken out in one
    // pass, so a deep tree neither recurses per level nor renumbers per row.
    int32_t end = first + 1;
    while (end < int32_t(rows.size()) && rows[size_t(end)]->depth_ > it->depth_)
        ++end;
    const int32_t count = end - first;
    if (!report_assertion(it->get_parent() != nullptr, "it->get_parent() != 0", source_file, __LINE__))
        return;
    if (!report_assertion(rows.size() == items_.size(), "list_items.size() == items_.size()", source_file,
                          __LINE__))
        return;

    std::vector<int32_t> kept;
    kept.reserve(selected_indices_.size());
    for (int32_t selected : selected_indices_)
    {
        if (selected >= first && selected < end)
            continue;
        kept.push_back(selected >= end ? selected - count : selected);
    }
    selected_indices_ = std::move(kept);
    for (int32_t* row : {&current_index_, &anchor_index_})
    {
        if (*row >= first && *row < end)
            *row = -1;
        else if (*row >= end)
            *row -= count;
    }

    lock_update_size();
    container::remove_range(first, count);
    renumber_rows();
    update_max_depth();
    unlock_update_size(true);
}

void list::remove_item_at(int32_t row)
{
    remove_item(get_list_item(row));
}

void list::remove_items(const std::vector<list_item*>& items)
{
    remove_list_items(items);
}

void list::clear()
{
    selected_indices_.clear();
    current_index_ = -1;
    anchor_index_ = -1;
    max_depth_ = 0;
    remove_all_items(true);
    auto_width_ = size_.x() - 2 * margin_;
    if (auto_size_mode_)
        items_size_.x() = auto_width_;
}

list_item* list::get_list_item(int32_t row) const
{
    if (row < 0 || row >= int32_t(items_.size()))
        return nullptr;
    const item* row_widget = items_[size_t(row)];
    if (row_widget == nullptr || row_widget->get_type() != item_type::widget)
        return nullptr;
    return static_cast<list_item*>(first_child_of_type(row_widget, item_type::list_item));
}

std::vector<list_item*> list::get_list_items() const
{
    std::vector<list_item*> found;
    for (const item* row_widget : items_)
    {
        if (row_widget == nullptr || row_widget->get_type() != item_type::widget)
            continue;
        if (item* it = first_child_of_type(row_widget, item_type::list_item))
            found.push_back(static_cast<list_item*>(it));
    }
    return found;
}

int32_t list::index_of(const list_item* it, const std::vector<list_item*>& items) const
{
    if (it == nullptr)
        return -1;
    auto found = std::find(items.begin(), items.end(), it);
    return found == items.end() ? -1 : int32_t(found - items.begin());
}

list_item* list::find_item_by_custom_id(int32_t custom_id) const
{
    for (list_item* it : get_list_items())
        if (it->custom_id_ == custom_id)
            return it;
    return nullptr;
}

bool list::has_sub_items(const list_item* it) const
{
    if (it == nullptr)
        return false;
    if (it->has_sub_items_)
        return true;
    const list_item* next = get_list_item(it->row_index_ + 1);
    return next != nullptr && next->depth_ > it->depth_;
}

int32_t list::count_visible_rows(int32_t n) const
{
    int32_t count = 0;
    for (int32_t r = 0; r < n && r < int32_t(items_.size()); ++r)
        if (items_[size_t(r)] != nullptr && items_[size_t(r)]->visible_)
            ++count;
    return count;
}

void list::expand_item(int32_t row, bool all)
{
    list_item* it = get_list_item(row);
    if (it == nullptr || !it->collapsed_)
        return;
    it->collapsed_ = false;
    if (all)
        for (list_item* sub : get_descendants(it))
            sub->collapsed_ = false;
    update_size();
    event e;
    e.type = item_type::list;
    e.et = expanded_event;
    e.id = id_;
    e.s_id = string_id_;
    e.en = it->label_;
    e.c_id = it->custom_id_;
    e.cs_id = it->string_id_;
    send_event(std::move(e));
}

void list::collapse_item(int32_t row, bool recursive)
{
    list_item* it = get_list_item(row);
    if (it == nullptr || it->collapsed_)
        return;
    it->collapsed_ = true;
    if (recursive)
        for (list_item* sub : get_descendants(it))
            sub->collapsed_ = true;
    update_size();

    const std::vector<list_item*> rows = get_list_items();
    bool bound_set = false;
    int32_t bound = 0;
    bool had_descendants = false;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        list_item* candidate = rows[r];
        if (candidate == it)
        {
            bound_set = true;
            bound = it->depth_;
            continue;
        }
        if (bound_set && candidate->depth_ <= bound)
            bound_set = false;
        if (!bound_set)
            continue;
        had_descendants = true;
        deselect_index(int32_t(r));
        if (current_index_ == int32_t(r))
            current_index_ = -1;
    }
    if (had_descendants)
        send_list_event(selection_event);

    event e;
    e.type = item_type::list;
    e.et = collapsed_event;
    e.id = id_;
    e.s_id = string_id_;
    e.en = it->label_;
    e.c_id = it->custom_id_;
    e.cs_id = it->string_id_;
    send_event(std::move(e));
}

void list::set_ancestors_expanded(int32_t custom_id, bool expand)
{
    list_item* it = find_item_by_custom_id(custom_id);
    if (it == nullptr)
        return;
    const int32_t steps = it->depth_;
    for (int32_t k = 0; k < steps; ++k)
    {
        list_item* parent = get_parent_row(it);
        if (parent == nullptr)
            break;
        if (expand && parent->collapsed_)
            expand_item(parent->row_index_, false);
        else if (!expand && !parent->collapsed_)
            collapse_item(parent->row_index_, false);
        it = parent;
    }
}

void list::remove_children(list_item* it)
{
    remove_list_items(get_children(it));
}

void list::on_row_event(event& e)
{
    if (e.type == item_type::list_item)
    {
        if (e.et != 0 && e.et != 7 && e.et != 10)
            return;
        event forwarded(e);
        forwarded.type = item_type::list;
        forwarded.i = e.id;
        forwarded.id = id_;
        forwarded.s_id = string_id_;
        send_event(std::move(forwarded));
    }
    else if (e.type == item_type::button && e.et == 0 && get_list_item(e.id) != nullptr)
    {
        if (e.b)
            expand_item(e.id, e.kms.ctrl_down);
        else
            collapse_item(e.id, e.kms.ctrl_down);
    }
}

void list::set_items_size(int32_t width, int32_t height)
{
    auto_size_mode_ = false;
    items_size_ = {width, height};
    auto_width_ = width;
    lock_update_size();
    for (list_item* it : get_list_items())
        it->set_size(width, height);
    unlock_update_size(true);
}

void list::set_contextual_menu(std::shared_ptr<contextual_menu> menu)
{
    // The rows' menu: every list item holds a share of it.
    items_contextual_menu_ = std::move(menu);
    for (list_item* it : get_list_items())
        it->set_contextual_menu(items_contextual_menu_);
}

void list::set_pointer_sensitive(bool on)
{
    pointer_sensitive_ = on;
    for (item* row : items_)
    {
        if (row == nullptr || row->get_kind() != kind_container)
            continue;
        row->pointer_sensitive_ = on;
        for (item* part : static_cast<container*>(row)->items_)
            if (part != nullptr)
                part->pointer_sensitive_ = on;
    }
}

void list::set_editable(bool on)
{
    editable_ = on;
    for (list_item* it : get_list_items())
        it->editable_ = on;
}

void list::layout()
{
    // Resizing and placing a row's items would otherwise ask the list for a
    // new layout once per row (their update walks up to the list): the guard
    // keeps this one pass over the rows.
    const bool was_locked = update_locked_;
    update_locked_ = true;
    if (auto_size_mode_)
    {
        auto_width_ = 0;
        const std::vector<list_item*> rows = get_list_items();
        for (list_item* it : rows)
        {
            it->set_auto_size(true);
            auto_width_ = std::max(auto_width_, it->size_.x());
        }
        items_size_.x() = auto_width_;
        for (list_item* it : rows)
            it->set_size(auto_width_, it->size_.y());
    }

    const int32_t h = items_size_.y();
    int32_t collapse_level = INT_MAX;
    for (item* row : items_)
    {
        auto* expander = static_cast<button*>(first_child_of_type(row, item_type::button));
        auto* it = static_cast<list_item*>(first_child_of_type(row, item_type::list_item));
        if (expander == nullptr || it == nullptr)
            continue;
        bool shown = false;
        if (max_depth_ != 0)
        {
            const int32_t d = it->depth_;
            // A huge depth (from a file) must not overflow the indentation.
            const int32_t indent = int32_t(std::clamp<int64_t>(int64_t(d) * indent_, 0, INT32_MAX / 2));
            if (!has_sub_items(it))
            {
                expander->set_visible(false);
                it->set_position(indent + h, 0);
                it->update_size();
                if (collapse_level >= d)
                    collapse_level = INT_MAX;
                shown = it->visible_ && d <= collapse_level;
            }
            else
            {
                if (d <= collapse_level)
                    collapse_level = INT_MAX;
                if (d < collapse_level && it->collapsed_)
                    collapse_level = d;
                expander->set_position(indent, 0);
                expander->set_size(h, h);
                if (auto* arrow = dynamic_cast<sub_list_button*>(expander))
                    arrow->collapsed_ = it->collapsed_;
                expander->set_visible(true);
                it->set_position(indent + h, 0);
                it->update_size();
                shown = d <= collapse_level;
            }
        }
        else
        {
            expander->set_visible(false);
            it->set_position(0, 0);
            shown = it->visible_;
        }
        row->set_visible(shown);
    }
    update_locked_ = was_locked;
    container::layout();
}

// --------------------------------------------------------------- selection

void list::set_selection_mode(const int32_t& mode)
{
    selection_mode_ = mode;
    const std::vector<list_item*> rows = get_list_items();
    if (mode == 0)
    {
        current_index_ = -1;
        anchor_index_ = -1;
        selected_indices_.clear();
        for (list_item* it : rows)
            it->value_ = false;
    }
    else if (mode == 1)
    {
        selected_indices_.clear();
        if (current_index_ != -1)
            selected_indices_.push_back(current_index_);
        for (size_t r = 0; r < rows.size(); ++r)
            rows[r]->value_ = int32_t(r) == current_index_;
    }
}

void list::set_selected_index(int32_t row)
{
    if (selection_mode_ == 0)
        return;
    const std::vector<int32_t> selected = selected_indices_;
    for (int32_t index : selected)
        deselect_index(index);
    if (row < 0 || row >= int32_t(items_.size()))
    {
        current_index_ = -1;
        anchor_index_ = -1;
        return;
    }
    current_index_ = row;
    anchor_index_ = row;
    selected_indices_.push_back(row);
    if (list_item* it = get_list_item(row))
        it->value_ = true;
}

void list::deselect_index(int32_t row)
{
    auto found = std::find(selected_indices_.begin(), selected_indices_.end(), row);
    if (found == selected_indices_.end())
        return;
    selected_indices_.erase(found);
    if (list_item* it = get_list_item(row))
        it->value_ = false;
}

void list::clear_selection()
{
    selected_indices_.clear();
    for (list_item* it : get_list_items())
        it->value_ = false;
}

bool list::is_index_selected(int32_t row) const
{
    return std::find(selected_indices_.begin(), selected_indices_.end(), row) != selected_indices_.end();
}

std::vector<list_item*> list::get_selected_items() const
{
    std::vector<list_item*> found;
    for (int32_t row : selected_indices_)
        if (list_item* it = get_list_item(row))
            found.push_back(it);
    return found;
}

event list::make_list_event(int32_t event_kind) const
{
    event e;
    e.type = item_type::list;
    e.et = event_kind;
    e.id = id_;
    e.s_id = string_id_;
    if (list_item* current = get_list_item(current_index_))
    {
        e.i = current_index_;
        e.c_id = current->custom_id_;
        e.en = current->label_;
        e.s = current->label_;
        e.cs_id = current->string_id_;
    }
    else
    {
        e.i = -1;
        e.c_id = -1;
    }
    for (size_t k = 0; k < selected_indices_.size(); ++k)
    {
        const list_item* it = get_list_item(selected_indices_[k]);
        e.lv.push_back(selected_indices_[k]);
        e.lvid.push_back(it != nullptr ? it->custom_id_ : -1);
        if (k > 0)
            e.sd += "|";
        if (it != nullptr)
            e.sd += it->label_;
    }
    return e;
}

void list::send_list_event(int32_t event_kind)
{
    send_event(make_list_event(event_kind));
}

void list::add_selected_index(int32_t row)
{
    list_item* it = get_list_item(row);
    if (row < 0 || row >= int32_t(get_list_items().size()) || it == nullptr)
        return;
    if (!is_index_selected(row))
        selected_indices_.push_back(row);
    it->value_ = true;
}

// ------------------------------------------------------------ row lookups

void list::row_at_point(const vector2i& point, int32_t& row)
{
    row = -1;
    if (items_.empty())
        return;
    item* hit = get_item_at_point(point, hit_test_options{false, true, true});
    if (hit == nullptr)
        return;
    const std::vector<list_item*> rows = get_list_items();
    auto found = std::find(rows.begin(), rows.end(), hit);
    if (found != rows.end())
        row = int32_t(found - rows.begin());
}

void list::drop_position(const vector2i& point, int32_t& row, bool& after)
{
    row = -1;
    after = false;
    const std::vector<list_item*> rows = get_list_items();
    if (!report_assertion(rows.size() == items_.size(), "list_items.size() == items_.size()", source_file,
                          __LINE__))
        return;
    int32_t last_visible = -1;
    for (size_t r = 0; r < items_.size(); ++r)
        if (items_[r]->visible_)
            last_visible = int32_t(r);
    if (items_.empty() || last_visible < 0)
        return;
    const int axis = layout_mode_ == 0 ? 1 : 0;
    const bool scrolled = axis == 1 ? vertical_scroll_shown_ : horizontal_scroll_shown_;
    const slider* bar = axis == 1 ? vertical_scroll_bar_ : horizontal_scroll_bar_;
    double c = point[axis];
    if (scrolled && bar != nullptr)
        c += double(int64_t(content_size_[axis]) - size_[axis]) * bar->value_;
    auto start = [&](size_t r) { return double(items_[r]->position_[axis]); };
    auto length = [&](size_t r) { return double(items_[r]->get_size()[axis]); };
    auto middle = [&](size_t r) { return start(r) + double(int32_t(length(r)) / 2); };
    if (c <= middle(0))
    {
        row = 0;
        return;
    }
    if (c >= middle(size_t(last_visible)))
    {
        row = last_visible;
        after = true;
        return;
    }
    size_t previous = 0;
    for (size_t r = 1; r < items_.size(); ++r)
    {
        if (!items_[r]->visible_)
            continue;
        if (rows[r]->depth_ < rows[previous]->depth_ && c <= start(previous) + length(previous))
        {
            row = int32_t(previous);
            after = true;
            return;
        }
        if (c <= middle(r))
        {
            row = int32_t(r);
            return;
        }
        previous = r;
    }
}

vector2i list::get_drop_marker_position()
{
    int32_t r = -1;
    bool after = false;
    drop_position(drop_position_, r, after);
    if (r < 0 || r >= int32_t(items_.size()))
        return {0, 0};
    const item* row_widget = items_[size_t(r)];
    const list_item* it = get_list_item(r);
    vector2i base = row_widget->position_ + items_.front()->display_offset_;
    if (it != nullptr)
        base = base + it->position_;
    const int axis = layout_mode_ == 0 ? 1 : 0;
    if (after)
        base[axis] += row_widget->get_size()[axis] - 2;
    else if (r > 0)
        base[axis] -= spacing_ / 2 + 2;
    return base;
}

// ------------------------------------------------------- row bookkeeping

void list::renumber_rows()
{
    const std::vector<list_item*> rows = get_list_items();
    report_assertion(rows.size() == items_.size(), "list_items.size() == items_.size()", source_file,
                     __LINE__);
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r]->row_index_ = int32_t(r);
    std::vector<sub_list_button*> arrows;
    for (item* it : get_items_of_type(item_type::button))
        if (auto* arrow = dynamic_cast<sub_list_button*>(it))
            arrows.push_back(arrow);
    report_assertion(arrows.size() == items_.size(), "sub_list_buttons.size() == items_.size()", source_file,
                     __LINE__);
    for (size_t r = 0; r < arrows.size(); ++r)
        arrows[r]->row_index_ = int32_t(r);
}

void list::update_max_depth()
{
    const std::vector<list_item*> rows = get_list_items();
    report_assertion(rows.size() == items_.size(), "list_items.size() == items_.size()", source_file,
                     __LINE__);
    max_depth_ = 0;
    for (const list_item* it : rows)
        max_depth_ = std::max(max_depth_, it->depth_);
}

std::vector<list_item*> list::get_children(const list_item* it) const
{
    std::vector<list_item*> found;
    const std::vector<list_item*> rows = get_list_items();
    const int32_t r = index_of(it, rows);
    if (r < 0)
        return found;
    for (size_t k = size_t(r) + 1; k < rows.size() && rows[k]->depth_ > it->depth_; ++k)
        if (rows[k]->depth_ == it->depth_ + 1)
            found.push_back(rows[k]);
    return found;
}

std::vector<list_item*> list::get_descendants(const list_item* it) const
{
    std::vector<list_item*> found;
    const std::vector<list_item*> rows = get_list_items();
    const int32_t r = index_of(it, rows);
    if (r < 0)
        return found;
    for (size_t k = size_t(r) + 1; k < rows.size() && rows[k]->depth_ > it->depth_; ++k)
        found.push_back(rows[k]);
    return found;
}

list_item* list::get_parent_row(const list_item* it) const
{
    const std::vector<list_item*> rows = get_list_items();
    const int32_t r = index_of(it, rows);
    if (r <= 0 || it->depth_ == 0)
        return nullptr;
    for (int32_t k = r - 1; k >= 0; --k)
        if (rows[size_t(k)]->depth_ < it->depth_)
            return rows[size_t(k)];
    return nullptr;
}

bool list::is_descendant(const list_item* row, const list_item* other) const
{
    if (row == nullptr || other == nullptr)
        return false;
    const std::vector<list_item*> subtree = get_descendants(row);
    return std::find(subtree.begin(), subtree.end(), other) != subtree.end();
}

int32_t list::get_row_index(int32_t id) const
{
    for (const list_item* it : get_list_items())
        if (it->custom_id_ == id)
            return it->row_index_;
    return -1;
}

void list::remove_list_items(const std::vector<list_item*>& items)
{
    if (items.empty())
        return;
    lock_update_size();
    for (list_item* it : items)
        remove_item(it);
    unlock_update_size(true);
}

void list::remove_rows(int32_t index, int32_t count)
{
    if (get_list_item(index) == nullptr)
        return;
    lock_update_size();
    if (count >= 0)
    {
        for (int32_t k = 0; k < count; ++k)
        {
            list_item* it = get_list_item(index);
            if (it == nullptr)
                break;
            remove_item(it);
        }
    }
    else
    {
        while (list_item* it = get_list_item(index))
            remove_item(it);
    }
    unlock_update_size(true);
}

void list::select_with_descendants(list_item* it, bool with_row)
{
    if (selection_mode_ != 2 || it == nullptr)
        return;
    set_selected_index(with_row ? it->row_index_ : it->row_index_ + 1);
    for (list_item* sub : get_descendants(it))
    {
        const item* row_widget = sub->get_parent();
        if (row_widget != nullptr && row_widget->visible_)
            add_selected_index(sub->row_index_);
    }
}

void list::set_selection(const std::vector<int32_t>& rows, int32_t current)
{
    if (selection_mode_ != 2)
        return;
    clear_selection();
    if (current != -1)
    {
        current_index_ = -1;
        anchor_index_ = -1;
    }
    const int32_t limit = std::min(int32_t(items_.size()), int32_t(get_list_items().size()));
    for (int32_t row : rows)
    {
        if (row < 0 || row >= limit)
            continue;
        selected_indices_.push_back(row);
        if (list_item* it = get_list_item(row))
            it->value_ = true;
        if (row == current)
        {
            current_index_ = row;
            anchor_index_ = row;
        }
    }
}

// ------------------------------------------------------------ moving rows

namespace
{

// Whether the row lies in the subtree of a selected row (below it).
bool under_selected_row(const list& rows, const std::vector<list_item*>& items, int32_t row)
{
    if (row < 0 || row >= int32_t(items.size()))
        return false;
    for (int32_t selected : rows.selected_indices_)
    {
        if (selected < 0 || selected >= int32_t(items.size()) || selected == row)
            continue;
        if (rows.is_descendant(items[size_t(selected)], items[size_t(row)]))
            return true;
    }
    return false;
}

} // namespace

bool list::can_drop_into(int32_t row) const
{
    const std::vector<list_item*> rows = get_list_items();
    if (row < 0 || row >= int32_t(rows.size()) || is_index_selected(row))
        return false;
    return !under_selected_row(*this, rows, row);
}

bool list::can_drop_at(int32_t row) const
{
    return !under_selected_row(*this, get_list_items(), row);
}

void list::move_items(int32_t target, bool after, bool as_child)
{
    const std::vector<list_item*> rows = get_list_items();
    if (target < 0 || target >= int32_t(rows.size()) || rows.size() != items_.size())
        return;
    list_item* target_item = rows[size_t(target)];
    const int32_t depth = target_item->depth_ + (as_child ? 1 : 0);
    std::vector<list_item*> selected_items;
    for (int32_t index : selected_indices_)
        if (index >= 0 && index < int32_t(rows.size()))
            selected_items.push_back(rows[size_t(index)]);
    list_item* current_item =
        current_index_ >= 0 && current_index_ < int32_t(rows.size()) ? rows[size_t(current_index_)] : nullptr;

    std::vector<item*> moved;
    std::vector<item*> kept;
    std::vector<const list_item*> moved_items;
    int32_t insert_index = -1;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        list_item* row = rows[r];
        if (std::find(moved_items.begin(), moved_items.end(), row) != moved_items.end())
            continue;
        if (is_index_selected(int32_t(r)))
        {
            const int32_t shift = depth - row->depth_;
            const std::vector<list_item*> subtree = get_descendants(row);
            row->depth_ = depth;
            moved.push_back(items_[r]);
            moved_items.push_back(row);
            for (list_item* below : subtree)
            {
                below->depth_ += shift;
                moved.push_back(below->parent_);
                moved_items.push_back(below);
            }
            continue;
        }
        if (int32_t(r) == target)
        {
            insert_index = int32_t(kept.size());
            if (after)
                insert_index += as_child ? 1 : 1 + int32_t(get_descendants(row).size());
        }
        kept.push_back(items_[r]);
    }
    if (insert_index < 0)
        insert_index = int32_t(kept.size());
    if (!report_assertion(insert_index <= int32_t(kept.size()), "insert_index <= (int)moved_items.size()",
                          source_file, __LINE__))
        insert_index = int32_t(kept.size());
    kept.insert(kept.begin() + insert_index, moved.begin(), moved.end());
    items_ = kept;

    renumber_rows();
    update_max_depth();
    clear_selection();
    for (list_item* row : selected_items)
        add_selected_index(row->row_index_);
    current_index_ = current_item != nullptr ? current_item->row_index_ : -1;
    anchor_index_ = -1;
    update_size();
}

} // namespace krel::kglui
