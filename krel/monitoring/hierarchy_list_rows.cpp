#include "krel/monitoring/hierarchy_list_rows.h"

#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"

namespace krel::monitoring::view
{

namespace
{

constexpr kglui::color transparent{0.0, 0.0, 0.0, 0.0};
constexpr int32_t skin_transparent = 57;

kglui::color to_ui(const color& c)
{
    return {c[0], c[1], c[2], c[3]};
}

} // namespace

void hierarchy_list_rows::clear()
{
    list_.clear();
}

void hierarchy_list_rows::begin_update()
{
    list_.lock_update_size();
}

void hierarchy_list_rows::end_update()
{
    list_.unlock_update_size(true);
}

kglui::list_item* hierarchy_list_rows::add_row(const row_description& description,
                                               kglui::list_item* parent_row)
{
    auto* row = new kglui::list_item(description.caption, int32_t(description.custom_id));
    row->set_tooltip(description.caption);
    row->set_text_alignment(1, 0);
    row->set_action_on_mouse_down(true);
    row->collapsed_ = !description.expanded;
    row->set_colors(transparent, transparent);
    row->global_text_color_ = false;
    row->set_text_color(to_ui(description.text_color()));
    row->sub_text_skin_type_ = description.cell_skin();
    row->sub_texts_ = description.cell_texts();
    row->set_min_width(description.width);
    row->set_max_width(description.width);
    row->set_width(description.width);

    // A parent row that is not in the list puts the row at the end, depth 0.
    list_.add_sub_item(parent_row, row);

    kglui::container* row_widget = row->get_parent();
    if (row_widget != nullptr)
        for (size_t i = 0; i < row->sub_texts_.size(); ++i)
        {
            auto* cell = new kglui::label(row->sub_texts_[i], int32_t(i + 1));
            cell->set_skin_type(row->sub_text_skin_type_);
            cell->set_text_alignment(0, 0);
            cell->auto_size_ = false;
            cell->size_ = {row_description::cell_width, row->get_height()};
            cell->set_position(row_description::cells_offset + int32_t(i) * row_description::cell_width, 0);
            cell->pointer_sensitive_ = false;
            if (description.cell_skin() == skin_transparent)
                cell->set_colors(transparent, transparent);
            row_widget->add_item(cell);
        }
    return row;
}

void hierarchy_list_rows::remove_row(kglui::list_item* row)
{
    if (row != nullptr)
        list_.remove_item(row);
}

std::vector<kglui::label*> hierarchy_list_rows::get_cells(kglui::list_item* row)
{
    std::vector<kglui::label*> cells;
    kglui::container* row_widget = row != nullptr ? row->get_parent() : nullptr;
    if (row_widget == nullptr)
        return cells;
    for (kglui::item* child : row_widget->items_)
        if (child != nullptr && child->get_type() == kglui::item_type::label && child->get_id() >= 1 &&
            child->get_id() <= row_description::cell_count)
            cells.push_back(static_cast<kglui::label*>(child));
    return cells;
}

int32_t hierarchy_list_rows::get_cell_count(kglui::list_item* row) const
{
    return int32_t(get_cells(row).size());
}

void hierarchy_list_rows::set_cell(kglui::list_item* row, int32_t cell, const std::string& text,
                                   const color& colour)
{
    const std::vector<kglui::label*> cells = get_cells(row);
    if (cell < 1 || cell > int32_t(cells.size()))
        return;
    kglui::label* target = cells[size_t(cell - 1)];
    target->set_text(text);
    target->set_colors(to_ui(colour), to_ui(colour));
}

std::vector<uint32_t> hierarchy_list_rows::get_selected_ids() const
{
    std::vector<uint32_t> ids;
    for (const kglui::list_item* row : list_.get_selected_items())
        ids.push_back(uint32_t(row->custom_id_));
    return ids;
}

} // namespace krel::monitoring::view
