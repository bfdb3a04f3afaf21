#include "krel/gl/ui/kglui/table.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"

#include <algorithm>
#include <limits>

namespace krel::kglui
{

namespace
{

constexpr int32_t table_id_in_cells_toggle = 48;
constexpr int32_t north_south_cursor = 32645;
constexpr int32_t west_east_cursor = 32644;
constexpr color row_even{1.176, 1.176, 1.176, 1.0};
constexpr color row_odd{1.764, 1.764, 1.764, 1.0};
constexpr color row_selected{2.313, 5.372, 3.96, 1.0};
constexpr color custom_row_color{5.0, 5.0, 5.0, 1.0};
constexpr color splitter_color{0.2, 0.2, 0.2, 1.0};

int32_t clamp_to_int(int64_t value)
{
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

widget* make_component()
{
    auto* w = new widget("", invalid_id, true, false, true, {0, 0});
    w->margin_ = 0;
    w->spacing_ = 0;
    w->min_size_ = {0, 0};
    return w;
}

// Throw-away objects behind out-of-range handles: made once, never deleted
// (they outlive every toolkit root of the process).
template <typename T> T* empty_object()
{
    static T* object = []
    {
        if constexpr (std::is_same_v<T, table_header>)
        {
            auto* header = new table_header(invalid_id);
            return header;
        }
        else
        {
            return new T();
        }
    }();
    return object;
}

bool in_modes(int32_t mode, std::initializer_list<int32_t> modes)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

} // namespace

// ------------------------------------------------------------------ table_row

table::table_row::table_row(int32_t index) : widget("", invalid_id, true, false, true, {0, 0}), index_(index)
{
    layout_mode_ = 1;
    margin_ = 0;
    spacing_ = 0;
    min_size_ = {0, 0};
    background_without_bar_ = true;
    update_colors();
}

void table::table_row::update_colors()
{
    if (row_selected_)
        base_color_ = row_selected;
    else
        base_color_ = index_ % 2 == 0 ? row_even : row_odd;
    color_ = base_color_;
    second_color_ = base_color_;
    auto_colors_ = false;
}

void table::table_row::on_mouse_enter(const vector2i& position)
{
    container::on_mouse_enter(position);
    if (!row_highlight_)
        return;
    color c = base_color_;
    for (int k = 0; k < 3; ++k)
        c[k] += 2.0;
    color_ = c;
    second_color_ = c;
}

void table::table_row::on_mouse_leave()
{
    container::on_mouse_leave();
    color_ = base_color_;
    second_color_ = base_color_;
}

// ---------------------------------------------------------------------- table

table::table(const std::string& name, int32_t id) : container(name, id, true, false, true, {0, 0})
{
    margin_ = 0;
    spacing_ = 0;
    layout_mode_ = 1;
    h_alignment_ = 1;
    v_alignment_ = 1;
    horizontal_scroll_mode_ = 1;
    vertical_scroll_mode_ = 1;

    lock_update_size();
    row_header_area_ = make_component();
    row_headers_ = make_component();
    row_splitters_ = make_component();
    for (widget* headers : {row_headers_})
    {
        headers->background_without_bar_ = true;
        headers->set_colors({0, 0, 0, 1}, {0, 0, 0, 1});
        headers->auto_colors_ = false;
    }
    row_header_area_->add_item(row_headers_);
    row_header_area_->add_item(row_splitters_);
    add_item(row_header_area_);

    column_header_area_ = make_component();
    column_headers_ = make_component();
    column_splitters_ = make_component();
    column_headers_->background_without_bar_ = true;
    column_headers_->set_colors({0, 0, 0, 1}, {0, 0, 0, 1});
    column_headers_->auto_colors_ = false;
    column_header_area_->add_item(column_headers_);
    column_header_area_->add_item(column_splitters_);
    add_item(column_header_area_);

    rows_ = make_component();
    rows_->h_alignment_ = 1;
    rows_->v_alignment_ = 1;
    rows_->background_without_bar_ = true;
    add_item(rows_);
    unlock_update_size(false);
}

table::~table() = default;

int32_t table::get_type() const
{
    return item_type::table;
}

std::function<void()> table::dirty_release(bool* flag)
{
    return [this, flag] { dirty_ = dirty_ || *flag; };
}

int32_t table::get_column_count() const
{
    return column_headers_ != nullptr ? column_headers_->get_child_count() : 0;
}

int32_t table::get_row_count() const
{
    return row_headers_ != nullptr ? row_headers_->get_child_count() : 0;
}

table::table_row* table::get_row(int32_t row) const
{
    if (rows_ == nullptr || row < 0 || row >= rows_->get_child_count())
        return nullptr;
    return dynamic_cast<table_row*>(rows_->items_[size_t(row)]);
}

table_cell_base* table::get_cell_widget(int32_t row, int32_t column) const
{
    if (row >= 0 && column == -1)
        return row < get_row_count() ? dynamic_cast<table_cell_base*>(row_headers_->items_[size_t(row)])
                                     : nullptr;
    if (row == -1 && column >= 0)
        return column < get_column_count()
                   ? dynamic_cast<table_cell_base*>(column_headers_->items_[size_t(column)])
                   : nullptr;
    table_row* r = get_row(row);
    if (r == nullptr || column < 0 || column >= r->get_child_count())
        return nullptr;
    return dynamic_cast<table_cell_base*>(r->items_[size_t(column)]);
}

widget* table::get_cell_container()
{
    if (cell_container_ != nullptr)
        return cell_container_;
    cell_container_ = new widget("", invalid_id, true, false, true, {0, 0});
    cell_container_->margin_ = 0;
    cell_container_->spacing_ = 0;
    cell_container_->h_alignment_ = 1;
    cell_container_->v_alignment_ = 1;
    cell_container_->background_without_bar_ = true;
    cell_container_->frame_color_ = {0, 0, 0, 0};
    add_item(cell_container_);
    return cell_container_;
}

table_handle<table_cell> table::get_cell(int32_t row, int32_t column)
{
    auto* cell = dynamic_cast<table_cell*>(get_cell_widget(row, column));
    if (cell == nullptr)
        return {empty_object<table_cell>(), nullptr};
    return {cell, dirty_release(&cell->item::dirty_)};
}

table_handle<table_cell_custom> table::get_custom_cell(int32_t row, int32_t column)
{
    auto* cell = dynamic_cast<table_cell_custom*>(get_cell_widget(row, column));
    if (cell == nullptr)
        return {empty_object<table_cell_custom>(), nullptr};
    return {cell, dirty_release(&cell->item::dirty_)};
}

table_handle<table_header> table::get_column_header(int32_t column)
{
    if (column < 0)
        return {empty_object<table_header>(), nullptr};
    auto* header = dynamic_cast<table_header*>(get_cell_widget(-1, column));
    if (header == nullptr)
        return {empty_object<table_header>(), nullptr};
    return {header, dirty_release(&header->item::dirty_)};
}

table_handle<table_header> table::get_row_header(int32_t row)
{
    if (row < 0)
        return {empty_object<table_header>(), nullptr};
    auto* header = dynamic_cast<table_header*>(get_cell_widget(row, -1));
    if (header == nullptr)
        return {empty_object<table_header>(), nullptr};
    return {header, dirty_release(&header->item::dirty_)};
}

table_handle<table_selection> table::get_selection()
{
    return {&selection_, dirty_release(&selection_.changed_)};
}

table_handle<table_selection> table::get_selection(table* t)
{
    if (t == nullptr)
        return {empty_object<table_selection>(), nullptr};
    return t->get_selection();
}

void table::set_cell_factory(const cell_factory& factory)
{
    cell_factory_ = factory;
}

// ------------------------------------------------------------- construction

table_header* table::make_header(int32_t index, bool is_column)
{
    auto* header = new table_header(id_);
    header->background_without_bar_ = true;
    header->item::set_size(default_item_width, default_item_height);
    // The header's place is looked up when it acts: rows move by reordering.
    widget* owner = is_column ? column_headers_ : row_headers_;
    auto position_of = [owner, header]
    {
        const auto& items = owner->items_;
        const auto it = std::find(items.begin(), items.end(), header);
        return it == items.end() ? -1 : int32_t(it - items.begin());
    };
    header->sort_action_ = [this, position_of, is_column]
    {
        const int32_t k = position_of();
        if (k >= 0)
            sort_request(k, is_column);
    };
    header->callback_ = [this, position_of, is_column](event& e)
    {
        const int32_t k = position_of();
        if (k < 0)
            return;
        const int32_t mode = selection_.mode_;
        if (is_column && in_modes(mode, {3, 4, 5, 6}))
            on_cell_event({-1, k}, event_origin::column_header, e);
        else if (!is_column && in_modes(mode, {1, 2, 5, 6}))
            on_cell_event({k, -1}, event_origin::row_header, e);
    };
    header->item::dirty_ = true;
    (void)index;
    return header;
}

line* table::make_splitter(int32_t index, bool is_column)
{
    auto* splitter = new line(0, 0, 1.0f, is_column, invalid_id);
    splitter->set_manipulable(false);
    splitter->set_colors(splitter_color, splitter_color);
    splitter->auto_colors_ = false;
    splitter->callback_ = [this, index, is_column](event& e) { on_splitter_event(index, is_column, e); };
    return splitter;
}

void table::set_size(int64_t rows_wanted, int64_t columns_wanted)
{
    const int32_t rows = std::max(clamp_to_int(rows_wanted), 0);
    const int32_t columns = std::max(clamp_to_int(columns_wanted), 0);
    const int32_t r_count = get_row_count();
    const int32_t c_count = get_column_count();
    if (rows == r_count && columns == c_count)
        return;
    widget* parts[] = {row_headers_, row_splitters_, column_headers_, column_splitters_, rows_};
    lock_update_size();
    for (widget* w : parts)
        w->lock_update_size();

    for (int32_t k = r_count; k > rows; --k)
    {
        row_headers_->remove_item_at(row_headers_->get_child_count() - 1, true);
        row_splitters_->remove_item_at(row_splitters_->get_child_count() - 1, true);
    }
    for (int32_t k = r_count; k < rows; ++k)
    {
        row_headers_->add_item(make_header(k, false));
        row_splitters_->add_item(make_splitter(k, false));
    }
    for (int32_t k = c_count; k > columns; --k)
    {
        column_headers_->remove_item_at(column_headers_->get_child_count() - 1, true);
        column_splitters_->remove_item_at(column_splitters_->get_child_count() - 1, true);
    }
    for (int32_t k = c_count; k < columns; ++k)
    {
        column_headers_->add_item(make_header(k, true));
        column_splitters_->add_item(make_splitter(k, true));
    }
    for (int32_t k = rows_->get_child_count(); k > rows; --k)
        rows_->remove_item_at(rows_->get_child_count() - 1, true);
    for (int32_t k = rows_->get_child_count(); k < rows; ++k)
        rows_->add_item(new table_row(k));

    const bool id_in_cells = config_singleton::instance()->get_toggle(table_id_in_cells_toggle);
    for (int32_t i = 0; i < rows_->get_child_count(); ++i)
    {
        auto* row = static_cast<container*>(rows_->items_[size_t(i)]);
        row->lock_update_size();
        for (int32_t j = row->get_child_count(); j < columns; ++j)
        {
            table_cell_base* cell = nullptr;
            if (cell_factory_)
                cell = cell_factory_({i, j});
            else
                cell = new table_cell(id_in_cells ? id_ : invalid_id);
            if (cell == nullptr)
                cell = new table_cell(invalid_id);
            row->add_item(cell);
        }
        while (row->get_child_count() > columns)
            row->remove_item_at(row->get_child_count() - 1, true);
        row->unlock_update_size(false);
    }
    // Positions beyond the new size no longer exist: events must not report them.
    selection_.drop_outside(rows, columns);

    for (widget* w : parts)
        w->unlock_update_size(false);
    unlock_update_size(false);
    dirty_ = true;
}

void table::set_row_count(int32_t rows)
{
    if (column_headers_ == nullptr)
        return;
    set_size(int64_t(rows), int64_t(get_column_count()));
}

void table::set_column_count(int32_t columns)
{
    if (row_headers_ == nullptr)
        return;
    set_size(int64_t(get_row_count()), int64_t(columns));
}

void table::insert_custom_row(int32_t index, int32_t height)
{
    index = std::clamp(index, 0, get_row_count());
    auto* row = new table_row(-1);
    row->base_color_ = custom_row_color;
    row->set_colors(custom_row_color, custom_row_color);
    row->auto_colors_ = false;
    rows_->insert_item(index, row);
    // Header and splitter at the same index, so header order stays row order.
    row_headers_->insert_item(index, make_header(index, false));
    row_splitters_->insert_item(index, make_splitter(index, false));
    for (int32_t c = 0; c < get_column_count(); ++c)
        row->add_item(new table_cell_custom());
    get_row_header(index)->item::set_height(height);
    dirty_ = true;
}

void table::set_row_visible(int32_t row, bool visible)
{
    if (row < 0 || row >= get_row_count())
        return;
    if (table_row* r = get_row(row))
        r->set_visible(visible);
    row_headers_->items_[size_t(row)]->set_visible(visible);
    if (row < row_splitters_->get_child_count())
        row_splitters_->items_[size_t(row)]->set_visible(visible);
    dirty_ = true;
}

void table::set_column_visible(int32_t column, bool visible)
{
    if (column == -1)
    {
        for (item* header : row_headers_->items_)
            header->set_visible(visible);
    }
    else if (column >= 0)
    {
        for (item* row : rows_->items_)
        {
            auto* r = static_cast<container*>(row);
            if (column < r->get_child_count())
                r->items_[size_t(column)]->set_visible(visible);
        }
        if (column < get_column_count() && column < column_splitters_->get_child_count())
        {
            column_headers_->items_[size_t(column)]->set_visible(visible);
            column_splitters_->items_[size_t(column)]->set_visible(visible);
        }
    }
    dirty_ = true;
}

void table::mark_headers_modified()
{
    for (widget* headers : {row_headers_, column_headers_})
        for (item* h : headers->items_)
            h->dirty_ = true;
    dirty_ = true;
}

void table::set_row_header_width(int32_t width)
{
    // The row headers take the new width only when they are refreshed.
    if (width != row_header_width_)
        mark_headers_modified();
    row_header_width_ = width;
    dirty_ = true;
}

void table::set_resizable(bool on)
{
    if (on != resizable_)
        mark_headers_modified();
    resizable_ = on;
}

void table::set_sortable(bool on)
{
    if (on != sortable_)
        mark_headers_modified();
    sortable_ = on;
}

void table::set_row_reorder(bool on)
{
    row_reorder_ = on;
    if (on)
        cells_draggable_ = true;
}

void table::clear_filter()
{
    for (int32_t r = 0; r < get_row_count(); ++r)
        set_row_visible(r, true);
}

void table::begin_update_all()
{
    for (widget* w : {row_header_area_, row_headers_, row_splitters_, column_header_area_, column_headers_,
                      column_splitters_, rows_})
        w->lock_update_size();
    for (item* row : rows_->items_)
        row->lock_update_size();
    lock_update_size();
}

void table::end_update_all()
{
    for (item* row : rows_->items_)
        row->unlock_update_size(false);
    for (widget* w : {row_header_area_, row_headers_, row_splitters_, column_header_area_, column_headers_,
                      column_splitters_, rows_})
        w->unlock_update_size(true);
    unlock_update_size(true);
}

void table::reset_sort_indicators()
{
    for (item* h : column_headers_->items_)
        if (auto* header = dynamic_cast<table_header*>(h))
            header->set_sort_order(0);
    for (item* h : row_headers_->items_)
        if (auto* header = dynamic_cast<table_header*>(h))
            header->set_sort_order(0);
}

void table::sort_request(int32_t index, bool is_column)
{
    table_header* header =
        dynamic_cast<table_header*>(is_column ? get_cell_widget(-1, index) : get_cell_widget(index, -1));
    if (header == nullptr)
        return;
    const int32_t previous = header->sort_state_;
    reset_sort_indicators();
    header->set_sort_order(previous == 1 ? 2 : 1);
    dirty_ = true;

    event e;
    e.type = item_type::table;
    e.et = 38;
    e.id = id_;
    e.s_id = string_id_;
    e.i = index;
    e.b = header->sort_state_ == 1;
    e.s = header->get_text();
    send_event(std::move(e));
}

// ------------------------------------------------------------------- refresh

void table::update()
{
    widget* parts[] = {column_splitters_,
                       column_headers_,
                       column_header_area_,
                       row_splitters_,
                       row_headers_,
                       row_header_area_,
                       rows_};
    lock_update_size();
    for (widget* w : parts)
        w->lock_update_size();
    const int32_t mode = selection_.mode_;

    rows_->set_position(row_header_width_, header_height_);
    for (widget* w : {row_headers_, row_splitters_, column_headers_, column_splitters_})
        w->set_position(0, 0);
    row_header_area_->set_position(0, header_height_);
    row_header_area_->visible_ = row_header_width_ != 0;

    const int32_t row_count = get_row_count();
    const int32_t column_count = get_column_count();
    if (row_header_area_->visible_)
    {
        int64_t y = 0;
        for (int32_t k = 0; k < row_count; ++k)
        {
            auto* header = static_cast<table_header*>(row_headers_->items_[size_t(k)]);
            auto* splitter = k < row_splitters_->get_child_count()
                                 ? static_cast<line*>(row_splitters_->items_[size_t(k)])
                                 : nullptr;
            if (header->item::dirty_)
            {
                header->sortable_ = sortable_;
                header->update_sort_indicator();
                header->set_cell_size(row_header_width_, header->get_height());
                if (splitter != nullptr)
                {
                    splitter->visible_ = header->visible_;
                    splitter->set_manipulable(resizable_);
                    splitter->cursor_ = resizable_ ? north_south_cursor : arrow_cursor;
                }
            }
            header->set_position(0, clamp_to_int(y));
            const bool highlight = in_modes(mode, {1, 2, 5, 6});
            if (header->highlight_ != highlight)
            {
                header->highlight_ = highlight;
                header->item::dirty_ = true;
            }
            if (header->visible_)
                y += header->get_height();
            if (splitter != nullptr)
            {
                splitter->item::set_size(row_header_width_ - 2, 5);
                splitter->set_position(1, clamp_to_int(y - 3));
            }
        }
    }

    column_header_area_->set_position(row_header_width_, 0);
    column_header_area_->visible_ = header_height_ != 0;
    if (column_header_area_->visible_)
    {
        int64_t x = 0;
        for (int32_t k = 0; k < column_count; ++k)
        {
            auto* header = static_cast<table_header*>(column_headers_->items_[size_t(k)]);
            auto* splitter = k < column_splitters_->get_child_count()
                                 ? static_cast<line*>(column_splitters_->items_[size_t(k)])
                                 : nullptr;
            if (header->item::dirty_)
            {
                header->sortable_ = sortable_;
                header->update_sort_indicator();
                header->set_cell_size(header->get_width(), header_height_);
                if (splitter != nullptr)
                {
                    splitter->visible_ = header->visible_;
                    splitter->set_manipulable(resizable_);
                    splitter->cursor_ = resizable_ ? west_east_cursor : arrow_cursor;
                }
            }
            header->set_position(clamp_to_int(x), 0);
            header->highlight_ = in_modes(mode, {3, 4, 5, 6});
            if (header->visible_)
                x += header->get_width();
            if (splitter != nullptr)
            {
                splitter->item::set_size(5, header_height_ - 2);
                splitter->set_position(clamp_to_int(x - 3), 1);
            }
        }
    }

    const event_origin origin = in_modes(mode, {1, 2})   ? event_origin::row_header
                                : in_modes(mode, {3, 4}) ? event_origin::column_header
                                                         : event_origin::cell;
    for (int32_t j = 0; j < rows_->get_child_count(); ++j)
    {
        table_row* row = get_row(j);
        if (row == nullptr)
            continue;
        auto* row_header =
            j < row_count ? static_cast<table_header*>(row_headers_->items_[size_t(j)]) : nullptr;
        row->row_highlight_ = in_modes(mode, {1, 2});
        if (row->row_highlight_)
        {
            const bool selected = selection_.is_selected({j, 0});
            if (selected != row->row_selected_)
            {
                row->row_selected_ = selected;
                row->update_colors();
            }
        }
        else if (row->row_selected_)
        {
            row->row_selected_ = false;
            row->update_colors();
        }
        row->background_without_bar_ = !in_modes(mode, {3, 4, 5, 6});
        row->lock_update_size();
        for (int32_t k = 0; k < row->get_child_count(); ++k)
        {
            auto* cell = dynamic_cast<table_cell_base*>(row->items_[size_t(k)]);
            auto* column_header =
                k < column_count ? static_cast<table_header*>(column_headers_->items_[size_t(k)]) : nullptr;
            if (cell == nullptr || column_header == nullptr || row_header == nullptr || !cell->visible_)
                continue;
            if (cell->item::dirty_ || column_header->item::dirty_ || row_header->item::dirty_)
            {
                cell->set_cell_size(column_header->get_width(), row_header->get_height());
                cell->draggable_ = cells_draggable_;
                cell->highlight_ = in_modes(mode, {3, 4, 5, 6});
                cell->item::dirty_ = false;
            }
            bool selected = false;
            if (in_modes(mode, {5, 6}))
                selected = selection_.contains_cell({j, k});
            else if (in_modes(mode, {3, 4}))
                selected = selection_.is_selected({j, k});
            cell->background_without_bar_ = in_modes(mode, {3, 4, 5, 6});
            if (selected != cell->selected_)
            {
                cell->selected_ = selected;
                cell->update_colors();
            }
            cell->callback_ = [this, j, k, origin](event& e) { on_cell_event({j, k}, origin, e); };
            if (auto* text_cell = dynamic_cast<table_cell*>(cell))
                text_cell->label_w_->callback_ = [this](event& e) { on_label_event(e); };
        }
        row->unlock_update_size(true);
    }

    for (item* h : column_headers_->items_)
        h->dirty_ = false;
    for (item* h : row_headers_->items_)
        h->dirty_ = false;
    dirty_ = false;
    selection_.changed_ = false;

    for (widget* w : parts)
        w->unlock_update_size(true);
    unlock_update_size(true);
}

namespace
{

int32_t scroll_offset_x(const container* c)
{
    if (!c->horizontal_scroll_shown_ || c->horizontal_scroll_bar_ == nullptr)
        return 0;
    return c->items_.empty() ? 0 : c->items_.front()->display_offset_.x();
}

int32_t scroll_offset_y(const container* c)
{
    if (!c->vertical_scroll_shown_ || c->vertical_scroll_bar_ == nullptr)
        return 0;
    return c->items_.empty() ? 0 : c->items_.front()->display_offset_.y();
}

} // namespace

void table::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("table::on_draw()");
    if (dirty_)
        update();
    const int32_t sx = scroll_offset_x(rows_);
    const int32_t sy = scroll_offset_y(rows_);
    column_headers_->position_ = {sx, 0};
    column_splitters_->position_ = {sx, 0};
    row_headers_->position_ = {0, sy};
    row_splitters_->position_ = {0, sy};
    container::on_draw(position, alpha);
}

void table::layout()
{
    if (rows_ != nullptr)
    {
        rows_->lock_update_size();
        if (auto_size_)
            rows_->min_size_ = {min_size_.x(), rows_->min_size_.y()};
        else
            rows_->min_size_ = {size_.x(), std::max(size_.y() - header_height_, 0)};
        const vector2i basis = auto_size_ ? max_size_ : size_;
        rows_->max_size_ = {std::max(clamp_to_int(int64_t(basis.x()) - row_header_width_), 0),
                            std::max(clamp_to_int(int64_t(basis.y()) - header_height_), 0)};
        rows_->min_size_ = {std::min(rows_->min_size_.x(), rows_->max_size_.x()),
                            std::min(rows_->min_size_.y(), rows_->max_size_.y())};
        rows_->unlock_update_size(false);
        rows_->layout();
        rows_->apply_scroll_offset();
    }
    container::layout();
}

} // namespace krel::kglui
