#pragma once

// The hierarchy list in memory: the rows the view makes, in list order with
// their depths, cells and selection, for tests of the view without widgets.

#include "krel/monitoring/hierarchy_view.h"

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace krel::test
{

struct memory_row
{
    monitoring::view::row_description description;
    int32_t depth = 0;
    std::vector<std::string> cell_texts;
    std::vector<monitoring::view::color> cell_colors;
};

class memory_rows : public monitoring::view::hierarchy_rows
{
  public:
    static memory_row* of(kglui::list_item* row) { return reinterpret_cast<memory_row*>(row); }
    static kglui::list_item* handle(memory_row* row) { return reinterpret_cast<kglui::list_item*>(row); }

    void clear() override { order_.clear(); }
    void begin_update() override { ++updates_; }
    void end_update() override {}

    kglui::list_item* add_row(const monitoring::view::row_description& description,
                              kglui::list_item* parent_row) override
    {
        memory_row& row = storage_.emplace_back();
        row.description = description;
        row.cell_texts = description.cell_texts();
        row.cell_colors.assign(row.cell_texts.size(), monitoring::view::color_black);
        auto parent = std::find(order_.begin(), order_.end(), of(parent_row));
        if (parent_row == nullptr || parent == order_.end())
        {
            order_.push_back(&row);
            return handle(&row);
        }
        row.depth = (*parent)->depth + 1;
        auto after = parent + 1;
        while (after != order_.end() && (*after)->depth > (*parent)->depth)
            ++after;
        order_.insert(after, &row);
        return handle(&row);
    }

    void remove_row(kglui::list_item* handle_row) override
    {
        auto row = std::find(order_.begin(), order_.end(), of(handle_row));
        if (row == order_.end())
            return;
        auto end = row + 1;
        while (end != order_.end() && (*end)->depth > (*row)->depth)
            ++end;
        order_.erase(row, end);
    }

    int32_t get_cell_count(kglui::list_item* row) const override
    {
        return int32_t(of(row)->cell_texts.size());
    }

    void set_cell(kglui::list_item* row, int32_t cell, const std::string& text,
                  const monitoring::view::color& colour) override
    {
        memory_row* r = of(row);
        r->cell_texts.at(size_t(cell - 1)) = text;
        r->cell_colors.at(size_t(cell - 1)) = colour;
    }

    std::vector<uint32_t> get_selected_ids() const override { return selected_; }

    bool is_listed(kglui::list_item* row) const
    {
        return std::find(order_.begin(), order_.end(), of(row)) != order_.end();
    }
    // "caption@depth" for every row in list order.
    std::vector<std::string> outline() const
    {
        std::vector<std::string> lines;
        for (const memory_row* row : order_)
            lines.push_back(row->description.caption + "@" + std::to_string(row->depth));
        return lines;
    }
    const std::vector<memory_row*>& rows() const { return order_; }

    std::vector<uint32_t> selected_;
    int updates_ = 0;

  private:
    std::list<memory_row> storage_;
    std::vector<memory_row*> order_;
};

} // namespace krel::test
