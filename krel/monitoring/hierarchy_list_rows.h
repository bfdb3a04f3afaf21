#pragma once

#include "krel/monitoring/hierarchy_view.h"

namespace krel::kglui
{
class label;
class list;
} // namespace krel::kglui

namespace krel::monitoring::view
{

// The hierarchy shown in the window's tree list: each row is a list item
// whose value cells are labels (ids 1 to 10) beside it in its row widget,
// 80 pixels apart from 384 pixels after the row's left edge.
class hierarchy_list_rows : public hierarchy_rows
{
  public:
    explicit hierarchy_list_rows(kglui::list& rows) : list_(rows) {}

    void clear() override;
    void begin_update() override;
    void end_update() override;
    kglui::list_item* add_row(const row_description& description, kglui::list_item* parent_row) override;
    void remove_row(kglui::list_item* row) override;
    int32_t get_cell_count(kglui::list_item* row) const override;
    void set_cell(kglui::list_item* row, int32_t cell, const std::string& text, const color& colour) override;
    std::vector<uint32_t> get_selected_ids() const override;

    // The cell labels of a row, in cell order (none for hosts and trees).
    static std::vector<kglui::label*> get_cells(kglui::list_item* row);

  private:
    kglui::list& list_;
};

} // namespace krel::monitoring::view
