#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <map>
#include <set>
#include <vector>

namespace krel::kglui
{

// What a table has selected, as (row, column) pairs indexed both ways. The
// mode says what counts: 1 and 2 rows, 3 and 4 columns, 5 and 6 cells (the
// odd modes hold one position at most); any other mode shows nothing.
class table_selection
{
  public:
    void clear();
    void add_cell(const vector2i& position);
    void add_cells(const std::vector<vector2i>& positions);
    // Replaces the selection, keeping the anchor until the first addition.
    void set_cells(const std::vector<vector2i>& positions);
    // Exactly this position, anchored there.
    void select_row(const vector2i& position);
    // The whole row (modes 1, 2), the whole column (3, 4) or the one cell.
    void remove_cell(const vector2i& position);
    void set_mode(int32_t mode);
    int32_t get_mode() const { return mode_; }
    std::vector<int32_t> get_selected_rows() const;
    std::vector<int32_t> get_selected_columns() const;
    std::vector<vector2i> get_selected_cells() const;
    bool is_selected(const vector2i& position) const;
    bool contains_cell(const vector2i& position) const;
    // Forgets every position at or beyond the given counts; an anchor
    // outside them goes back to (0, 0).
    void drop_outside(int32_t rows, int32_t columns);

    int32_t mode_ = 0;
    vector2i anchor_{0, 0};
    std::map<int32_t, std::set<int32_t>> cells_by_row_;
    std::map<int32_t, std::set<int32_t>> cells_by_column_;
    bool changed_ = true;

  private:
    void empty_maps();
    bool is_single_mode() const { return mode_ == 1 || mode_ == 3 || mode_ == 5; }
};

} // namespace krel::kglui
