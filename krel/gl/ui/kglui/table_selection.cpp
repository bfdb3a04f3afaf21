#include "krel/gl/ui/kglui/table_selection.h"

namespace krel::kglui
{

void table_selection::empty_maps()
{
    cells_by_row_.clear();
    cells_by_column_.clear();
    changed_ = true;
}

void table_selection::clear()
{
    empty_maps();
    anchor_ = {0, 0};
}

void table_selection::add_cell(const vector2i& position)
{
    if (is_single_mode())
        empty_maps();
    cells_by_row_[position.x()].insert(position.y());
    cells_by_column_[position.y()].insert(position.x());
    anchor_ = position;
    changed_ = true;
}

void table_selection::add_cells(const std::vector<vector2i>& positions)
{
    for (const vector2i& p : positions)
        add_cell(p);
}

void table_selection::set_cells(const std::vector<vector2i>& positions)
{
    empty_maps();
    add_cells(positions);
}

void table_selection::select_row(const vector2i& position)
{
    empty_maps();
    cells_by_row_[position.x()].insert(position.y());
    cells_by_column_[position.y()].insert(position.x());
    anchor_ = position;
}

namespace
{

// Erases `key` from `primary` and from every set of `secondary`.
void erase_line(std::map<int32_t, std::set<int32_t>>& primary,
                std::map<int32_t, std::set<int32_t>>& secondary, int32_t key)
{
    primary.erase(key);
    for (auto it = secondary.begin(); it != secondary.end();)
    {
        it->second.erase(key);
        it = it->second.empty() ? secondary.erase(it) : std::next(it);
    }
}

void erase_pair(std::map<int32_t, std::set<int32_t>>& by, int32_t key, int32_t value)
{
    auto it = by.find(key);
    if (it == by.end())
        return;
    it->second.erase(value);
    if (it->second.empty())
        by.erase(it);
}

} // namespace

void table_selection::remove_cell(const vector2i& position)
{
    if (mode_ == 1 || mode_ == 2)
    {
        erase_line(cells_by_row_, cells_by_column_, position.x());
    }
    else if (mode_ == 3 || mode_ == 4)
    {
        erase_line(cells_by_column_, cells_by_row_, position.y());
    }
    else
    {
        erase_pair(cells_by_row_, position.x(), position.y());
        erase_pair(cells_by_column_, position.y(), position.x());
    }
    anchor_ = position;
    changed_ = true;
}

void table_selection::set_mode(int32_t mode)
{
    mode_ = mode;
    changed_ = true;
}

std::vector<int32_t> table_selection::get_selected_rows() const
{
    std::vector<int32_t> rows;
    for (const auto& [row, columns] : cells_by_row_)
        rows.push_back(row);
    return rows;
}

std::vector<int32_t> table_selection::get_selected_columns() const
{
    std::vector<int32_t> columns;
    for (const auto& [column, rows] : cells_by_column_)
        columns.push_back(column);
    return columns;
}

std::vector<vector2i> table_selection::get_selected_cells() const
{
    std::vector<vector2i> cells;
    for (const auto& [row, columns] : cells_by_row_)
        for (int32_t column : columns)
            cells.emplace_back(row, column);
    return cells;
}

bool table_selection::is_selected(const vector2i& position) const
{
    switch (mode_)
    {
    case 1:
    case 2:
        return cells_by_row_.count(position.x()) != 0;
    case 3:
    case 4:
        return cells_by_column_.count(position.y()) != 0;
    case 5:
    case 6:
        return contains_cell(position);
    default:
        return false;
    }
}

bool table_selection::contains_cell(const vector2i& position) const
{
    auto it = cells_by_row_.find(position.x());
    return it != cells_by_row_.end() && it->second.count(position.y()) != 0;
}

void table_selection::drop_outside(int32_t rows, int32_t columns)
{
    std::vector<vector2i> kept;
    bool dropped = false;
    for (const vector2i& p : get_selected_cells())
    {
        if (p.x() < rows && p.y() < columns)
            kept.push_back(p);
        else
            dropped = true;
    }
    if (dropped)
    {
        empty_maps();
        for (const vector2i& p : kept)
        {
            cells_by_row_[p.x()].insert(p.y());
            cells_by_column_[p.y()].insert(p.x());
        }
    }
    if (anchor_.x() >= rows || anchor_.y() >= columns)
    {
        anchor_ = {0, 0};
        changed_ = true;
    }
}

} // namespace krel::kglui
