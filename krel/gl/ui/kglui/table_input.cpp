// The table's selection rules, its events, keyboard navigation, edit
// forwarding, row drag and drop, splitter sizing and scrolling.
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/system/desktop_control.h"

#include <algorithm>
#include <cmath>

namespace krel::kglui
{

namespace
{

constexpr int32_t key_a = 0x41;
constexpr int32_t key_up = 0x26;
constexpr int32_t key_down = 0x28;
constexpr int32_t event_double_click = 5;
constexpr int32_t event_label_edited = 7;
constexpr int32_t event_splitter = 9;
constexpr int32_t event_selection = 13;
constexpr int32_t event_rows_moved = 14;
constexpr int32_t event_drag_start = 34;

int32_t modifier_code(const key_modifiers_state& kms)
{
    if (kms.ctrl_down && kms.shift_down)
        return 3;
    if (kms.shift_down)
        return 2;
    return kms.ctrl_down ? 1 : 0;
}

std::string join_ids(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& p : parts)
        text += p + "|";
    if (!text.empty())
        text.pop_back();
    return text;
}

} // namespace

// --------------------------------------------------------------- mouse rules

void table::build_mouse_rules()
{
    auto select = [](table& t, const vector2i& p, event_origin o, const event&)
    {
        t.selection_.set_cells({});
        t.selection_.add_cells(t.targets(p, o));
        t.send_table_event(event_selection);
    };
    auto add = [](table& t, const vector2i& p, event_origin o, const event&)
    {
        t.selection_.add_cells(t.targets(p, o));
        t.send_table_event(event_selection);
    };
    auto remove = [](table& t, const vector2i& p, event_origin o, const event&)
    {
        for (const vector2i& target : t.targets(p, o))
            t.selection_.remove_cell(target);
        t.send_table_event(event_selection);
    };
    auto range = [](bool extending)
    {
        return [extending](table& t, const vector2i& p, event_origin o, const event&)
        {
            const vector2i a = t.selection_.anchor_;
            // A header stands for its whole row or column.
            const int32_t last_row = std::max(t.get_row_count() - 1, 0);
            const int32_t last_column = std::max(t.get_column_count() - 1, 0);
            vector2i from{std::min(a.x(), p.x()), std::min(a.y(), p.y())};
            vector2i to{std::max(a.x(), p.x()), std::max(a.y(), p.y())};
            if (o == event_origin::row_header)
                from.y() = 0, to.y() = last_column;
            else if (o == event_origin::column_header)
                from.x() = 0, to.x() = last_row;
            std::vector<vector2i> cells;
            for (int32_t r = std::max(from.x(), 0); r <= to.x(); ++r)
                for (int32_t c = std::max(from.y(), 0); c <= to.y(); ++c)
                    cells.emplace_back(r, c);
            if (!extending)
                t.selection_.set_cells({});
            t.selection_.add_cells(cells);
            t.selection_.add_cell(p);
            t.send_table_event(event_selection);
        };
    };
    // (kind, modifiers, on selected, selection empty, button)
    mouse_rules_[{1, 0, false, true, 0}] = select;
    mouse_rules_[{1, 1, false, true, 0}] = select;
    mouse_rules_[{1, 2, false, true, 0}] = range(false);
    mouse_rules_[{1, 3, false, true, 0}] = range(false);
    mouse_rules_[{1, 0, false, false, 0}] = select;
    mouse_rules_[{1, 1, false, false, 0}] = add;
    mouse_rules_[{1, 2, false, false, 0}] = range(false);
    mouse_rules_[{1, 3, false, false, 0}] = range(true);
    mouse_rules_[{2, 0, true, false, 0}] = select;
    mouse_rules_[{2, 1, true, false, 0}] = remove;
    mouse_rules_[{1, 2, true, false, 0}] = range(false);
    mouse_rules_[{1, 3, true, false, 0}] = range(true);
    mouse_rules_[{1, 0, false, true, 2}] = select;
    mouse_rules_[{1, 0, false, false, 2}] = select;
}

std::vector<vector2i> table::targets(const vector2i& position, event_origin origin) const
{
    std::vector<vector2i> list;
    if (origin == event_origin::row_header)
    {
        for (int32_t c = 0; c < get_column_count(); ++c)
            list.emplace_back(position.x(), c);
    }
    else if (origin == event_origin::column_header)
    {
        for (int32_t r = 0; r < get_row_count(); ++r)
            list.emplace_back(r, position.y());
    }
    else
    {
        list.push_back(position);
    }
    return list;
}

void table::on_cell_event(const vector2i& position, event_origin origin, const event& e)
{
    if (mouse_rules_.empty())
        build_mouse_rules();
    const int32_t m = modifier_code(e.kms);
    if (e.et == 1)
    {
        press_on_empty_selection_ = selection_.cells_by_row_.empty();
        press_on_selected_ = selection_.is_selected(position);
        if (press_on_selected_ && (selection_.mode_ == 5 || selection_.mode_ == 6))
        {
            if (origin == event_origin::row_header)
                for (int32_t c = 0; c < get_column_count(); ++c)
                    press_on_selected_ = press_on_selected_ && selection_.contains_cell({position.x(), c});
            else if (origin == event_origin::column_header)
                for (int32_t r = 0; r < get_row_count(); ++r)
                    press_on_selected_ = press_on_selected_ && selection_.contains_cell({r, position.y()});
        }
    }
    const auto rule = mouse_rules_.find({e.et, m, press_on_selected_, press_on_empty_selection_, e.i});
    if (rule != mouse_rules_.end())
        rule->second(*this, position, origin, e);
    if (e.et == event_double_click && m == 0)
        send_table_event(event_double_click);
    else if (e.et == event_drag_start)
        start_selection_drag();
}

// ---------------------------------------------------------------- the events

event table::make_table_event(int32_t kind)
{
    event e;
    e.type = item_type::table;
    e.et = kind;
    e.id = id_;
    e.s_id = string_id_;
    const vector2i anchor = selection_.anchor_;
    if (auto* cell = dynamic_cast<table_cell*>(get_cell_widget(anchor.x(), anchor.y())))
        e.en = cell->get_text();
    e.ad = anchor.x();
    e.bd = anchor.y();
    const int32_t mode = selection_.mode_;
    std::vector<std::string> ids;
    if (mode == 1 || mode == 2)
    {
        for (int32_t row : selection_.get_selected_rows())
        {
            e.lv.push_back(row);
            auto* header = get_cell_widget(row, -1);
            e.lvid.push_back(header != nullptr ? header->cell_id_ : invalid_id);
            ids.push_back(header != nullptr ? header->get_string_id() : std::string());
        }
        auto* header = get_cell_widget(anchor.x(), -1);
        e.c_id = header != nullptr ? header->cell_id_ : invalid_id;
        e.cs_id = header != nullptr ? header->get_string_id() : std::string();
        e.s = e.cs_id;
        e.i = anchor.x();
    }
    else if (mode == 3 || mode == 4)
    {
        for (int32_t column : selection_.get_selected_columns())
        {
            e.lv.push_back(column);
            auto* header = get_cell_widget(-1, column);
            e.lvid.push_back(header != nullptr ? header->cell_id_ : invalid_id);
            ids.push_back(header != nullptr ? header->get_string_id() : std::string());
        }
        auto* header = dynamic_cast<table_header*>(get_cell_widget(-1, anchor.y()));
        e.c_id = header != nullptr ? header->cell_id_ : invalid_id;
        e.cs_id = header != nullptr ? header->get_string_id() : std::string();
        e.s = header != nullptr ? header->get_text() : std::string();
        e.i = anchor.y();
    }
    else if (mode == 5 || mode == 6)
    {
        for (const vector2i& p : selection_.get_selected_cells())
        {
            e.lv.push_back(p.x());
            e.lv.push_back(p.y());
            auto* cell = get_cell_widget(p.x(), p.y());
            e.lvid.push_back(cell != nullptr ? cell->cell_id_ : invalid_id);
            if (auto* text_cell = dynamic_cast<table_cell*>(cell))
                ids.push_back(text_cell->get_text());
        }
        auto* cell = get_cell_widget(anchor.x(), anchor.y());
        e.c_id = cell != nullptr ? cell->cell_id_ : invalid_id;
        e.cs_id = cell != nullptr ? cell->get_string_id() : std::string();
        if (auto* text_cell = dynamic_cast<table_cell*>(cell))
            e.s = text_cell->get_text();
        e.i = -1;
    }
    e.sd = join_ids(ids);
    return e;
}

void table::send_table_event(int32_t kind)
{
    send_event(make_table_event(kind));
}

// ------------------------------------------------------------------ keyboard

bool table::on_key(int32_t key, const int32_t& action)
{
    const bool taken = container::on_key(key, action);
    if (action != 1)
        return taken;
    const key_modifiers_state held = system::get_modifier_keys();
    const int32_t mode = selection_.mode_;
    if ((key == key_up || key == key_down) && mode == 2)
    {
        vector2i p = selection_.anchor_;
        if (key == key_up && p.x() > 0)
            --p.x();
        else if (key == key_down && p.x() + 1 < get_row_count())
            ++p.x();
        if (held.shift_down)
            selection_.add_cell(p);
        else
            selection_.select_row(p);
        send_table_event(event_selection);
        ensure_row_visible(p.x());
        dirty_ = true;
        return true;
    }
    if (key == key_a && held.ctrl_down && !held.shift_down && !held.alt_down)
    {
        std::vector<vector2i> all;
        if (mode == 2)
            for (int32_t r = 0; r < get_row_count(); ++r)
                all.emplace_back(r, 0);
        else if (mode == 4)
            for (int32_t c = 0; c < get_column_count(); ++c)
                all.emplace_back(0, c);
        else if (mode == 6)
            for (int32_t r = 0; r < get_row_count(); ++r)
                for (int32_t c = 0; c < get_column_count(); ++c)
                    all.emplace_back(r, c);
        if (!all.empty())
        {
            selection_.set_cells(all);
            send_table_event(event_selection);
            dirty_ = true;
            return true;
        }
    }
    return taken;
}

void table::on_label_event(event& e)
{
    if (e.et != event_label_edited)
        return;
    event forwarded;
    forwarded.id = id_;
    forwarded.s_id = e.s_id;
    forwarded.type = e.type;
    forwarded.et = e.et;
    forwarded.ad = selection_.anchor_.x();
    forwarded.bd = selection_.anchor_.y();
    forwarded.s = e.s;
    forwarded.sd = e.sd;
    send_event(std::move(forwarded));
}

// ------------------------------------------------------------- drag and drop

void table::start_selection_drag()
{
    drag_data drag;
    drag.source_id = id_;
    drag.source_name = string_id_;
    drag.icon_type = selection_.get_selected_cells().size() < 2 ? 65 : 66;
    drag.source = this;
    const int32_t mode = selection_.mode_;
    const vector2i anchor = selection_.anchor_;
    table_cell_base* anchor_item = nullptr;
    if (mode == 1 || mode == 2)
        anchor_item = get_cell_widget(anchor.x(), -1);
    else if (mode == 3 || mode == 4)
        anchor_item = get_cell_widget(-1, anchor.y());
    else if (mode == 5 || mode == 6)
        anchor_item = get_cell_widget(anchor.x(), anchor.y());
    drag.second_id = anchor_item != nullptr ? anchor_item->cell_id_ : invalid_id;
    std::vector<std::string> ids;
    auto take = [&](table_cell_base* part)
    {
        drag.custom_ids.push_back(part != nullptr ? part->cell_id_ : invalid_id);
        ids.push_back(part != nullptr ? part->get_string_id() : std::string());
    };
    if (mode == 1 || mode == 2)
        for (int32_t row : selection_.get_selected_rows())
            drag.indices.push_back(row), take(get_cell_widget(row, -1));
    else if (mode == 3 || mode == 4)
        for (int32_t column : selection_.get_selected_columns())
            drag.indices.push_back(column), take(get_cell_widget(-1, column));
    else if (mode == 5 || mode == 6)
        for (const vector2i& p : selection_.get_selected_cells())
        {
            drag.indices.push_back(p.x());
            drag.indices.push_back(p.y());
            take(get_cell_widget(p.x(), p.y()));
        }
    drag.second_name = join_ids(ids);
    kglui_interface::instance()->start_drag(drag);
}

bool table::is_own_row_drag(const drag_data& drag) const
{
    return drag.source == this && row_reorder_ && (selection_.mode_ == 1 || selection_.mode_ == 2);
}

bool table::accepts_drop(const drag_data& drag, const vector2i& position)
{
    if (!is_own_row_drag(drag))
        return container::accepts_drop(drag, position);
    const int64_t y = int64_t(position.y()) - header_height_ - get_scroll_offset();
    int32_t drop = 0;
    bool found = false;
    for (int32_t i = 0; i < rows_->get_child_count(); ++i)
    {
        const item* row = rows_->items_[size_t(i)];
        if (row == nullptr || !row->visible_)
            continue;
        const int64_t middle =
            (int64_t(row->position_.y()) + row->display_offset_.y() + row->get_height() / 2);
        if (y <= middle)
        {
            drop = i;
            found = true;
            break;
        }
        drop = i + 1;
    }
    (void)found;
    drop_row_ = drop;
    return drop_row_ >= 0 && drop_row_ <= get_row_count();
}

void table::on_drag_enter(const drag_data& drag, const vector2i& position)
{
    if (!is_own_row_drag(drag))
    {
        container::on_drag_enter(drag, position);
        return;
    }
    drag_over_ = true;
    accepts_drop(drag, position);
}

void table::on_drag_leave()
{
    drag_over_ = false;
    drop_row_ = -1;
}

void table::on_drop(const drag_data& drag, const vector2i& position)
{
    if (is_own_row_drag(drag) && drop_row_ >= 0 && drop_row_ <= get_row_count())
    {
        move_selected_rows(drop_row_);
        on_drag_leave();
        return;
    }
    container::on_drop(drag, position);
}

void table::auto_scroll()
{
    const int32_t n = get_row_count();
    if (!rows_->vertical_scroll_shown_ || rows_->vertical_scroll_bar_ == nullptr || n <= 0)
        return;
    const vector2i top_left = rows_->get_absolute_position();
    const int64_t top = top_left.y();
    const int64_t bottom = top + rows_->get_height();
    const int64_t pointer = kglui_interface::instance()->mouse_state_.position.y();
    double value = rows_->vertical_scroll_bar_->value_;
    const double step = 0.1 / n;
    if (pointer - top <= header_height_)
        value -= step;
    else if (bottom - pointer <= header_height_)
        value += step;
    else
        return;
    rows_->set_vertical_scroll(value);
}

void table::draw_items(const vector2i& position, double alpha)
{
    container::draw_items(position, alpha);
    const int32_t n = get_row_count();
    if (!drag_over_ || !row_reorder_ || (selection_.mode_ != 1 && selection_.mode_ != 2) || drop_row_ < 0 ||
        drop_row_ > n)
        return;
    // No rows left during the drag: nothing to mark, nothing to scroll.
    if (n == 0)
        return;
    auto_scroll();
    const item* row = rows_->items_[size_t(std::min(drop_row_, n - 1))];
    int64_t y = int64_t(position.y()) + header_height_ + row->position_.y() + row->display_offset_.y();
    y += drop_row_ == n ? row->get_height() - 2 : 1;
    const float thickness = 2.0f;
    fill_rect(float(position.x()), float(y) - thickness / 2, float(position.x() + row->get_width()),
              float(y) + thickness / 2, {1, 1, 1, 1}, 4, alpha, 1.0f);
}

void table::move_selected_rows(int32_t d)
{
    std::vector<table_row*> moving;
    for (int32_t r : selection_.get_selected_rows())
        if (table_row* row = get_row(r))
            moving.push_back(row);
    int32_t t = d;
    for (table_row* row : moving)
    {
        auto& items = rows_->items_;
        const auto found = std::find(items.begin(), items.end(), row);
        if (row->index_ < d)
            --t;
        if (found != items.end())
        {
            const int32_t p = int32_t(found - items.begin());
            const int32_t count = int32_t(items.size());
            const int32_t target = std::min(count - 1, t);
            if (target >= 0)
            {
                items.erase(items.begin() + p);
                items.insert(items.begin() + target, row);
                auto& headers = row_headers_->items_;
                if (p < int32_t(headers.size()) && target < int32_t(headers.size()))
                {
                    item* header = headers[size_t(p)];
                    headers.erase(headers.begin() + p);
                    headers.insert(headers.begin() + target, header);
                    header->dirty_ = true;
                }
            }
        }
        ++t;
    }
    selection_.clear();
    for (int32_t i = 0; i < rows_->get_child_count(); ++i)
    {
        table_row* row = get_row(i);
        if (row != nullptr && row->index_ != i && row->index_ != -1)
        {
            row->index_ = i;
            row->update_colors();
        }
    }
    for (table_row* row : moving)
    {
        const auto& items = rows_->items_;
        const auto found = std::find(items.begin(), items.end(), row);
        if (found != items.end())
            selection_.add_cell({int32_t(found - items.begin()), 0});
    }
    selection_.anchor_ = {d, 0};
    send_table_event(event_rows_moved);
    send_table_event(event_selection);
    rows_->update_size();
    dirty_ = true;
}

// --------------------------------------------------------- sizing and scroll

void table::on_splitter_event(int32_t index, bool is_column, const event& e)
{
    if (e.et == 8)
    {
        table_header* header =
            dynamic_cast<table_header*>(is_column ? get_cell_widget(-1, index) : get_cell_widget(index, -1));
        if (header == nullptr)
            return;
        const double distance = is_column ? e.ad : e.bd;
        const double current = is_column ? header->get_width() : header->get_height();
        const int32_t size = int32_t(std::max(0.0, current + distance));
        if (is_column)
            header->set_width(size);
        else
            header->item::set_height(size);
        header->item::dirty_ = true;
        event report;
        report.type = item_type::table;
        report.et = event_splitter;
        report.id = id_;
        report.s_id = string_id_;
        report.i = index;
        report.d = is_column ? header->get_width() : header->get_height();
        report.b = is_column;
        report.s = header->get_text();
        send_event(std::move(report));
        dirty_ = true;
    }
    else if (e.et == 5)
    {
        fit_to_content(index, is_column);
    }
}

void table::fit_to_content(int32_t index, bool is_column)
{
    int32_t result = 0;
    const int32_t count = is_column ? get_row_count() : get_column_count();
    font_manager* fonts = font_manager::instance();
    for (int32_t k = 0; k < count; ++k)
    {
        auto* cell =
            dynamic_cast<table_cell*>(is_column ? get_cell_widget(k, index) : get_cell_widget(index, k));
        if (cell == nullptr || cell->label_w_ == nullptr || cell->content_ == nullptr)
            continue;
        const label* text = cell->label_w_;
        int32_t needed = 0;
        if (is_column)
            needed = cell->content_->position_.x() + 2 * 4 +
                     fonts->get_text_width(text->item::get_label(), text->font_);
        else
            needed = cell->content_->position_.y() + 2 * 2 + fonts->get_line_height(text->font_);
        const int32_t current = is_column ? cell->get_width() : cell->get_height();
        if (needed > current)
            result = std::max(result, needed);
    }
    if (result > 0)
    {
        if (is_column)
            get_column_header(index)->set_width(result);
        else
            get_row_header(index)->item::set_height(result);
    }
    update();
}

void table::ensure_row_visible(int32_t row)
{
    if (!rows_->vertical_scroll_shown_ || rows_->vertical_scroll_bar_ == nullptr)
        return;
    const auto* header = get_cell_widget(row, -1);
    if (header == nullptr)
        return;
    const int64_t h = header->get_height();
    const int64_t s = spacing_;
    const int64_t view = rows_->get_height();
    const int64_t content = rows_->content_size_.y();
    // Nothing to scroll when the content fits the view.
    if (content - view <= 0)
        return;
    const int64_t o = -int64_t(rows_->get_scroll_offset());
    int64_t target = o;
    if (o + view < h * (row + 1) + row * s)
        target = o + h + s;
    else if (row * (h + s) >= o)
        return;
    else
        target = o - h - s;
    rows_->set_vertical_scroll(double(target) / double(content - view));
}

} // namespace krel::kglui
