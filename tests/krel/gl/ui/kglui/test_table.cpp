// The table: structure and layout, cells and headers, the selection rules
// driven through on_cell_event, keys, edit forwarding, splitters, fitting,
// row reordering and scrolling.
#include "krel/config_singleton_impl.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/table.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>
#include <limits>
#include <tuple>

namespace krel::kglui::test
{
namespace
{

constexpr int32_t table_id_in_cells = 48;
using origin = table::event_origin;

class table_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        record_application_events();
        window_ = add_window(7);
        table_ = new table("grid", 300);
        table_->set_string_id("grid");
        window_->add_item(table_);
    }

    void TearDown() override
    {
        config_singleton::instance()->set_toggle(table_id_in_cells, false);
        ui_fixture::TearDown();
    }

    // Rows x columns, 100 px columns, a 20 px header row, in a mode.
    void shape(int32_t rows, int32_t columns, int32_t mode)
    {
        table_->set_size(rows, columns);
        table_->header_height_ = 20;
        for (int32_t c = 0; c < columns; ++c)
            table_->get_column_header(c)->set_width(100);
        table_->get_selection()->set_mode(mode);
        table_->update();
    }

    // Table events the application received of one kind.
    std::vector<event> table_events(int32_t kind)
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.type == item_type::table && e.et == kind)
                found.push_back(e);
        return found;
    }

    static event cell_event(int32_t kind, int32_t modifiers, int32_t button = 0)
    {
        event e;
        e.et = kind;
        e.i = button;
        e.kms.ctrl_down = modifiers == 1 || modifiers == 3;
        e.kms.shift_down = modifiers == 2 || modifiers == 3;
        return e;
    }

    line* splitter(bool column, int32_t k)
    {
        return static_cast<line*>(
            (column ? table_->column_splitters_ : table_->row_splitters_)->items_[size_t(k)]);
    }

    widget* window_ = nullptr;
    table* table_ = nullptr;
};

// ------------------------------------------------------------------ structure

TEST_F(table_test, out_of_range_handles_reach_throw_away_objects_that_leave_the_table_unchanged)
{
    EXPECT_EQ(table_->get_row_count(), 0);
    EXPECT_EQ(table_->get_column_count(), 0);
    EXPECT_EQ(table_->get_cell(0, 0)->get_label()->get_id(), invalid_id);
    table_->get_cell(0, 0)->set_name("ghost");
    table_->dirty_ = false;
    table_->get_cell(5, 5)->set_name("ghost");
    table_->get_column_header(3)->set_sort_order(1);
    EXPECT_FALSE(table_->dirty_);
    EXPECT_EQ(table_->get_row_count(), 0);

    table_->set_size(2, 2);
    // A header position is never a custom cell; a text cell is not one either.
    EXPECT_NE(table_->get_custom_cell(-1, 0).get(), nullptr);
    EXPECT_EQ(table_->get_custom_cell(-1, 0)->get_child_count(), 0);
    EXPECT_NE(static_cast<void*>(table_->get_custom_cell(0, 0).get()),
              static_cast<void*>(table_->get_cell_widget(0, 0)));
    EXPECT_EQ(table_->get_cell(0, -1).get(), table_->get_cell_widget(0, -1));
    EXPECT_EQ(table_->get_cell(-1, 1).get(), table_->get_cell_widget(-1, 1));
    EXPECT_EQ(table::get_selection(nullptr)->get_selected_cells().size(), 0u);

    table_->dirty_ = false;
    table_->get_cell(1, 1)->set_name("real");
    EXPECT_TRUE(table_->dirty_);
}

TEST_F(table_test, resizing_is_idempotent_and_shrinking_deletes_rows_headers_and_splitters)
{
    table_->set_size(3, 2);
    item* first_row = table_->rows_->items_[0];
    table_->dirty_ = false;
    table_->set_size(3, 2);
    EXPECT_FALSE(table_->dirty_);
    EXPECT_EQ(table_->rows_->items_[0], first_row);

    table_->set_size(1, 2);
    EXPECT_EQ(table_->get_row_count(), 1);
    EXPECT_EQ(table_->rows_->get_child_count(), 1);
    EXPECT_EQ(table_->row_splitters_->get_child_count(), 1);
    EXPECT_EQ(table_->rows_->items_[0], first_row);

    table_->set_row_count(4);
    EXPECT_EQ(table_->get_column_count(), 2);
    table_->set_column_count(5);
    EXPECT_EQ(table_->get_row_count(), 4);
    EXPECT_EQ(table_->column_splitters_->get_child_count(), 5);
    for (int32_t r = 0; r < 4; ++r)
        EXPECT_EQ(table_->get_row(r)->get_child_count(), 5);
    table_->set_column_count(1);
    EXPECT_EQ(table_->get_row(3)->get_child_count(), 1);
}

TEST_F(table_test, default_cells_carry_the_table_id_only_with_the_toggle_and_factories_make_the_rest)
{
    config_singleton::instance()->set_toggle(table_id_in_cells, true);
    table_->set_size(1, 1);
    EXPECT_EQ(table_->get_cell(0, 0)->get_label()->get_id(), 300);
    config_singleton::instance()->set_toggle(table_id_in_cells, false);
    table_->set_size(2, 1);
    EXPECT_EQ(table_->get_cell(1, 0)->get_label()->get_id(), invalid_id);

    std::vector<vector2i> asked;
    table_->set_cell_factory(
        [&asked](const vector2i& p)
        {
            asked.push_back(p);
            return new table_cell_custom();
        });
    table_->set_size(2, 2);
    EXPECT_EQ(asked, (std::vector<vector2i>{{0, 1}, {1, 1}}));
    EXPECT_EQ(table_->get_cell_widget(1, 1)->get_type(), item_type::table_cell_custom);
    EXPECT_EQ(table_->get_cell_widget(1, 0)->get_type(), item_type::table_cell);
}

TEST_F(table_test, shrinking_drops_selected_positions_and_an_anchor_beyond_the_new_size)
{
    shape(5, 3, 6);
    table_->get_selection()->add_cells({{1, 1}, {4, 0}, {2, 2}});
    table_->set_size(3, 2);
    EXPECT_EQ(table_->selection_.get_selected_cells(), (std::vector<vector2i>{{1, 1}}));
    EXPECT_EQ(table_->selection_.anchor_, vector2i(0, 0));
    EXPECT_EQ(table_->selection_.cells_by_column_.count(2), 0u);
    table_->send_table_event(13);
    EXPECT_EQ(table_events(13).back().lv, (std::vector<int32_t>{1, 1}));
}

TEST_F(table_test, header_areas_hide_at_zero_and_splitters_sit_on_the_column_edges)
{
    shape(2, 3, 0);
    EXPECT_TRUE(table_->column_header_area_->visible_);
    EXPECT_FALSE(table_->row_header_area_->visible_);
    EXPECT_EQ(table_->rows_->position_, vector2i(0, 20));
    for (int32_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(splitter(true, k)->get_size(), vector2i(5, 18));
        EXPECT_EQ(splitter(true, k)->position_, vector2i(100 * (k + 1) - 3, 1)) << k;
        EXPECT_EQ(table_->get_cell_widget(1, k)->get_size(), vector2i(100, 16));
    }
    table_->header_height_ = 0;
    table_->set_row_header_width(30);
    table_->update();
    EXPECT_FALSE(table_->column_header_area_->visible_);
    EXPECT_TRUE(table_->row_header_area_->visible_);
    EXPECT_EQ(table_->rows_->position_, vector2i(30, 0));
    EXPECT_EQ(splitter(false, 1)->position_, vector2i(1, 32 - 3));
}

// Offsets past the 32-bit range stop at its end instead of wrapping round
// to negative places.
TEST_F(table_test, header_and_splitter_offsets_stop_at_the_largest_place)
{
    constexpr int32_t top = std::numeric_limits<int32_t>::max();
    shape(3, 3, 0);
    table_->set_row_header_width(30);
    for (int32_t k = 0; k < 3; ++k)
    {
        table_->get_column_header(k)->set_width(1'500'000'000);
        table_->get_row_header(k)->item::set_height(1'500'000'000);
    }
    table_->update();
    const std::vector<int32_t> expected_places = {0, 1'500'000'000, top};
    const std::vector<int32_t> expected_splitters = {1'500'000'000 - 3, top, top};
    for (int32_t k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(table_->get_cell_widget(-1, k)->position_.x(), expected_places[size_t(k)]);
        EXPECT_EQ(splitter(true, k)->position_.x(), expected_splitters[size_t(k)]);
        EXPECT_EQ(table_->get_cell_widget(k, -1)->position_.y(), expected_places[size_t(k)]);
        EXPECT_EQ(splitter(false, k)->position_.y(), expected_splitters[size_t(k)]);
    }
}

TEST_F(table_test, rows_alternate_grey_and_a_custom_row_takes_its_header_at_its_own_index)
{
    shape(3, 2, 2);
    EXPECT_NEAR(table_->get_row(0)->color_[0], 1.176, 1e-9);
    EXPECT_NEAR(table_->get_row(1)->color_[0], 1.764, 1e-9);
    EXPECT_NEAR(table_->get_row(2)->color_[0], 1.176, 1e-9);
    table_->get_selection()->add_cell({1, 0});
    table_->update();
    EXPECT_NEAR(table_->get_row(1)->color_[1], 5.372, 1e-9);

    table_->insert_custom_row(3, 40);
    EXPECT_EQ(table_->get_row_count(), 4);
    EXPECT_EQ(table_->get_row_header(3)->get_height(), 40);
    EXPECT_EQ(table_->get_cell_widget(3, 1)->get_type(), item_type::table_cell_custom);
    EXPECT_NEAR(table_->get_row(3)->color_[0], 5.0, 1e-9);

    // In the middle: the header and splitter go to the row's own index, so
    // row k keeps header k.
    item* old_header_1 = table_->row_headers_->items_[1];
    table_->insert_custom_row(1, 30);
    EXPECT_EQ(table_->get_row_count(), 5);
    EXPECT_EQ(table_->row_splitters_->get_child_count(), 5);
    EXPECT_EQ(table_->get_row_header(1)->get_height(), 30);
    EXPECT_EQ(table_->row_headers_->items_[2], old_header_1);
    EXPECT_EQ(table_->get_cell_widget(1, 0)->get_type(), item_type::table_cell_custom);
    EXPECT_EQ(table_->get_row_header(4)->get_height(), 40);
    table_->update();
    EXPECT_EQ(table_->get_cell_widget(1, 0)->get_size().y(), 30);
    EXPECT_EQ(table_->get_cell_widget(2, 0)->get_size().y(), table_->get_row_header(2)->get_height());
}

TEST_F(table_test, the_cell_container_is_made_on_first_use_as_a_plain_holder_and_kept)
{
    shape(2, 2, 0);
    const int32_t children = table_->get_child_count();
    widget* holder = table_->get_cell_container();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(table_->get_cell_container(), holder);
    EXPECT_EQ(table_->get_child_count(), children + 1);
    EXPECT_EQ(table_->items_.back(), holder);
    EXPECT_EQ(holder->parent_, table_);
    EXPECT_EQ(holder->get_id(), invalid_id);
    EXPECT_TRUE(holder->visible_);
    EXPECT_EQ(holder->get_bar_size(), vector2i(0, 0));
    EXPECT_EQ(holder->margin_, 0);
    EXPECT_EQ(holder->spacing_, 0);
    EXPECT_EQ(holder->h_alignment_, 1);
    EXPECT_EQ(holder->v_alignment_, 1);
    EXPECT_TRUE(holder->background_without_bar_);
    EXPECT_EQ(holder->frame_color_, (color{0, 0, 0, 0}));

    // What it holds is found through the table and its window, and the grid
    // itself lays out as before.
    auto* note = new label("note", 310);
    holder->add_item(note);
    EXPECT_EQ(table_->find_item(310, item_type::label), note);
    EXPECT_EQ(window_->find_item(310, item_type::label), note);
    table_->set_size(3, 2);
    table_->update();
    EXPECT_EQ(table_->rows_->position_, vector2i(0, 20));
    EXPECT_EQ(table_->get_cell_widget(2, 1)->get_size(), vector2i(100, 16));
    EXPECT_EQ(table_->get_cell_container(), holder);
}

TEST_F(table_test, rows_draggable_arms_the_cells_and_clearing_the_filter_shows_every_row)
{
    table_->set_size(3, 2);
    table_->set_rows_draggable(true);
    table_->update();
    EXPECT_TRUE(table_->row_reorder_);
    EXPECT_TRUE(table_->get_cell_widget(2, 1)->draggable_);
    // Off stops the reordering only: the cells may still drag the selection out.
    table_->set_rows_draggable(false);
    EXPECT_FALSE(table_->row_reorder_);
    EXPECT_TRUE(table_->cells_draggable_);

    table_->set_row_visible(0, false);
    table_->set_row_visible(2, false);
    table_->dirty_ = false;
    table_->clear_filter();
    EXPECT_TRUE(table_->dirty_);
    for (int32_t r = 0; r < 3; ++r)
    {
        EXPECT_TRUE(table_->get_row(r)->visible_) << r;
        EXPECT_TRUE(table_->get_cell_widget(r, -1)->visible_) << r;
        EXPECT_TRUE(table_->row_splitters_->items_[size_t(r)]->visible_) << r;
    }
}

TEST_F(table_test, the_icon_offset_moves_icon_and_text_and_header_sort_states_mark_the_header)
{
    shape(1, 1, 0);
    {
        auto cell = table_->get_cell(0, 0);
        cell->set_name("clip");
        cell->set_text_alignment(1, 0);
        cell->icon_always_ = true;
        ASSERT_NE(cell->get_label(), nullptr);
        EXPECT_EQ(cell->get_label()->get_label(), "clip");
    }
    table_->update();
    auto* cell = static_cast<table_cell*>(table_->get_cell_widget(0, 0));
    const int32_t text_x = cell->content_->position_.x();
    EXPECT_EQ(cell->icon_->position_.x(), 0);
    table_->dirty_ = false;
    table_->get_cell(0, 0)->set_icon_offset(12);
    EXPECT_TRUE(table_->dirty_);
    table_->update();
    EXPECT_EQ(cell->icon_->position_.x(), 12);
    EXPECT_EQ(cell->content_->position_.x(), text_x + 12);

    // The shown sort state: hidden at 0, up and down arrows, only on a
    // sortable header.
    table_->get_column_header(0)->set_sortable(true);
    auto* header = static_cast<table_header*>(table_->get_cell_widget(-1, 0));
    for (auto [state, shown, skin] :
         std::vector<std::tuple<int32_t, bool, int32_t>>{{1, true, 73}, {2, true, 74}, {0, false, -1}})
    {
        SCOPED_TRACE(state);
        table_->dirty_ = false;
        table_->get_column_header(0)->set_sort_order(state);
        EXPECT_TRUE(table_->dirty_);
        header->update_sort_indicator();
        EXPECT_EQ(header->sort_button_->visible_, shown);
        if (shown)
        {
            EXPECT_EQ(header->sort_button_->get_skin_type(), skin);
        }
    }
    table_->dirty_ = false;
    table_->get_column_header(0)->set_sortable(false);
    EXPECT_TRUE(table_->dirty_);
    table_->get_column_header(0)->set_sort_order(2);
    header->update_sort_indicator();
    EXPECT_FALSE(header->sort_button_->visible_);
}

// remove_cell by mode on a selection of the four cells of rows 0-1 and
// columns 0-1.
TEST_F(table_test, removing_a_cell_drops_its_row_its_column_or_itself_by_mode)
{
    struct remove_case
    {
        int32_t mode;
        vector2i removed;
        std::vector<vector2i> left;
    };
    const std::vector<remove_case> cases = {
        {1, {0, 7}, {{1, 0}, {1, 1}}},
        {2, {1, 0}, {{0, 0}, {0, 1}}},
        {3, {9, 1}, {{0, 0}, {1, 0}}},
        {4, {0, 0}, {{0, 1}, {1, 1}}},
        {5, {0, 1}, {{0, 0}, {1, 0}, {1, 1}}},
        {6, {1, 1}, {{0, 0}, {0, 1}, {1, 0}}},
        {0, {0, 0}, {{0, 1}, {1, 0}, {1, 1}}},
        // A position that is not selected leaves the cells as they were.
        {6, {5, 5}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
    };
    for (const remove_case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " remove " << c.removed.x() << "," << c.removed.y());
        table_selection selection;
        selection.set_mode(6);
        selection.add_cells({{0, 0}, {0, 1}, {1, 0}, {1, 1}});
        selection.set_mode(c.mode);
        selection.changed_ = false;
        selection.remove_cell(c.removed);
        EXPECT_EQ(selection.get_selected_cells(), c.left);
        EXPECT_EQ(selection.anchor_, c.removed);
        EXPECT_TRUE(selection.changed_);
        // Both indexes agree, and no emptied entry is left behind.
        size_t by_column = 0;
        for (const auto& [column, rows] : selection.cells_by_column_)
        {
            EXPECT_FALSE(rows.empty()) << column;
            by_column += rows.size();
            for (int32_t row : rows)
                EXPECT_TRUE(selection.contains_cell({row, column}));
        }
        EXPECT_EQ(by_column, c.left.size());
        for (const auto& [row, columns] : selection.cells_by_row_)
            EXPECT_FALSE(columns.empty()) << row;
    }
}

// ---------------------------------------------------------- cells and headers

TEST_F(table_test, a_header_is_never_narrower_than_its_button_title_and_margin)
{
    shape(1, 1, 0);
    table_->get_column_header(0)->set_name("Name");
    table_->get_column_header(0)->set_width(20);
    EXPECT_EQ(table_->get_column_header(0)->get_width(),
              14 + fonts()->get_text_width("Name", header_font()) + 8);
}

TEST_F(table_test, sortable_headers_cycle_ascending_and_descending_and_clear_the_others)
{
    shape(2, 2, 5);
    table_->set_sortable(true);
    table_->get_column_header(0)->set_name("Name");
    table_->get_column_header(1)->set_name("Size");
    table_->update();
    auto* name = static_cast<table_header*>(table_->get_cell_widget(-1, 0));
    auto* size = static_cast<table_header*>(table_->get_cell_widget(-1, 1));
    mouse_event press;
    press.type = 0;
    press.button = 0;
    for (int k = 0; k < 3; ++k)
        name->on_mouse(press);
    size->on_mouse(press);
    const auto sorts = table_events(38);
    ASSERT_EQ(sorts.size(), 4u);
    EXPECT_EQ((std::vector<bool>{sorts[0].b, sorts[1].b, sorts[2].b, sorts[3].b}),
              (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(sorts[3].i, 1);
    EXPECT_EQ(sorts[3].s, "Size");
    EXPECT_EQ(sorts[3].id, 300);
    EXPECT_EQ(sorts[3].s_id, "grid");
    EXPECT_EQ(name->sort_state_, 0);
    table_->update();
    EXPECT_FALSE(name->sort_button_->visible_);
    EXPECT_TRUE(size->sort_button_->visible_);
    EXPECT_EQ(size->sort_button_->get_skin_type(), 73);
    // Not sortable: the same press is a header press that selects the column's cells.
    table_->set_sortable(false);
    table_->get_column_header(0)->set_sortable(false);
    table_->update();
    name->on_mouse(press);
    root()->process_events();
    EXPECT_EQ(table_events(38).size(), 4u);
    EXPECT_EQ(table_->selection_.get_selected_cells(), (std::vector<vector2i>{{1, 0}}));
}

TEST_F(table_test, cell_mouse_events_report_kinds_and_a_drag_starts_beyond_two_pixels)
{
    shape(1, 1, 5);
    auto* cell = table_->get_cell_widget(0, 0);
    std::vector<int32_t> kinds;
    cell->callback_ = [&kinds](event& e) { kinds.push_back(e.et); };
    cell->draggable_ = true;
    mouse_event m;
    m.press_position = {10, 10};
    for (auto [type, dx] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {3, 2}, {3, 3}, {1, 3}, {4, 0}, {2, 0}})
    {
        m.type = type;
        m.position = {10 + dx, 10};
        cell->on_mouse(m);
    }
    root()->process_events();
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 4, 4, 34, 2, 5}));
}

TEST_F(table_test, cell_content_shows_only_with_text_and_colours_follow_highlight)
{
    shape(1, 1, 0);
    auto* cell = static_cast<table_cell*>(table_->get_cell_widget(0, 0));
    EXPECT_FALSE(cell->content_->visible_);
    table_->get_cell(0, 0)->set_name("x");
    table_->update();
    EXPECT_TRUE(cell->content_->visible_);
    cell->item::dirty_ = false;
    cell->set_name("x");
    EXPECT_FALSE(cell->item::dirty_);

    cell->base_color_ = {1, 1, 1, 0.5};
    cell->selected_ = true;
    cell->hovered_ = true;
    cell->update_colors();
    EXPECT_EQ(cell->color_, (color{1, 1, 1, 0.5}));
    cell->highlight_ = true;
    cell->update_colors();
    EXPECT_EQ(cell->color_, (color{4, 4, 4, 0.5}));
}

// ----------------------------------------------------------- selection rules

struct rule_case
{
    const char* name;
    int32_t mode;
    std::vector<int32_t> selected_rows; // before, in a row mode
    vector2i anchor;
    int32_t kind;
    int32_t modifiers;
    int32_t button;
    vector2i at;
    std::vector<int32_t> rows_after;
    vector2i anchor_after;
    bool reported;
};

TEST_F(table_test, the_mouse_rule_table_turns_cell_events_into_selections)
{
    const std::vector<rule_case> cases = {
        {"plain press on empty", 2, {}, {0, 0}, 1, 0, 0, {3, 0}, {3}, {3, 1}, true},
        {"ctrl press on empty", 2, {}, {0, 0}, 1, 1, 0, {3, 0}, {3}, {3, 1}, true},
        {"plain press on selected waits", 2, {1, 3}, {3, 0}, 1, 0, 0, {3, 0}, {1, 3}, {3, 0}, false},
        {"plain release on selected selects it", 2, {1, 3}, {3, 0}, 2, 0, 0, {3, 0}, {3}, {3, 1}, true},
        {"ctrl release on selected removes", 2, {1, 3}, {3, 0}, 2, 1, 0, {1, 0}, {3}, {1, 1}, true},
        {"ctrl press on unselected adds", 2, {1}, {1, 0}, 1, 1, 0, {4, 0}, {1, 4}, {4, 1}, true},
        {"shift press makes a range", 2, {2}, {2, 0}, 1, 2, 0, {5, 0}, {2, 3, 4, 5}, {5, 0}, true},
        {"ctrl shift press extends", 2, {0}, {5, 0}, 1, 3, 0, {7, 0}, {0, 5, 6, 7}, {7, 0}, true},
        {"single mode ctrl press replaces", 1, {1}, {1, 0}, 1, 1, 0, {4, 0}, {4}, {4, 1}, true},
        {"right press on selected keeps", 2, {1, 3}, {3, 0}, 1, 0, 2, {3, 0}, {1, 3}, {3, 0}, false},
        {"right press on unselected selects", 2, {1}, {1, 0}, 1, 0, 2, {6, 0}, {6}, {6, 1}, true},
        {"middle press does nothing", 2, {1}, {1, 0}, 1, 0, 1, {6, 0}, {1}, {1, 0}, false},
    };
    for (const rule_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        shape(8, 2, c.mode);
        table_->selection_.clear();
        for (int32_t r : c.selected_rows)
            table_->selection_.add_cells({{r, 0}, {r, 1}});
        table_->selection_.anchor_ = c.anchor;
        // A release follows the press that armed it.
        if (c.kind == 2)
            table_->on_cell_event(c.at, origin::row_header, cell_event(1, c.modifiers, c.button));
        received_.clear();
        table_->on_cell_event(c.at, origin::row_header, cell_event(c.kind, c.modifiers, c.button));
        EXPECT_EQ(table_->selection_.get_selected_rows(), c.rows_after);
        EXPECT_EQ(table_->selection_.anchor_, c.anchor_after);
        const auto reports = table_events(13);
        EXPECT_EQ(reports.size(), c.reported ? 1u : 0u);
        if (c.reported && !reports.empty())
        {
            EXPECT_EQ(reports[0].lv, c.rows_after);
            EXPECT_EQ(reports[0].i, c.anchor_after.x());
        }
        received_.clear();
    }
}

TEST_F(table_test, cell_modes_select_cells_and_report_row_column_pairs)
{
    shape(3, 2, 5);
    table_->on_cell_event({1, 1}, origin::cell, cell_event(1, 0, 2));
    EXPECT_EQ(table_->selection_.get_selected_cells(), (std::vector<vector2i>{{1, 1}}));
    table_->on_cell_event({1, 1}, origin::cell, cell_event(1, 0, 2));
    EXPECT_EQ(table_->selection_.get_selected_cells(), (std::vector<vector2i>{{1, 1}}));

    table_->get_selection()->set_mode(6);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 2; ++c)
            table_->get_cell(r, c)->set_name(std::string(1, char('a' + 2 * r + c)));
    root()->process_events();
    received_.clear();
    system::set_modifier_keys(true, false, false);
    EXPECT_TRUE(table_->on_key('A', 1));
    system::set_modifier_keys(false, false, false);
    const auto reports = table_events(13);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].lv, (std::vector<int32_t>{0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1}));
    EXPECT_EQ(reports[0].sd, "a|b|c|d|e|f");
    EXPECT_EQ(reports[0].i, -1);
}

TEST_F(table_test, row_events_join_header_string_ids_and_mode_zero_reports_no_lists)
{
    shape(3, 1, 2);
    table_->get_row_header(0)->set_string_id("A");
    table_->get_row_header(2)->set_string_id("B");
    table_->get_selection()->add_cells({{0, 0}, {2, 0}});
    table_->send_table_event(13);
    auto e = table_events(13).back();
    EXPECT_EQ(e.sd, "A|B");
    EXPECT_EQ(e.cs_id, "B");
    EXPECT_EQ(e.lv, (std::vector<int32_t>{0, 2}));

    table_->get_selection()->set_mode(0);
    received_.clear();
    table_->on_cell_event({1, 0}, origin::cell, cell_event(1, 0));
    EXPECT_EQ(table_->selection_.get_selected_cells(), (std::vector<vector2i>{{1, 0}}));
    e = table_events(13).back();
    EXPECT_TRUE(e.lv.empty());
    EXPECT_TRUE(e.sd.empty());
}

TEST_F(table_test, double_clicks_report_only_without_modifiers)
{
    shape(2, 1, 2);
    table_->on_cell_event({1, 0}, origin::row_header, cell_event(5, 2));
    EXPECT_TRUE(table_events(5).empty());
    table_->on_cell_event({1, 0}, origin::row_header, cell_event(5, 0));
    EXPECT_EQ(table_events(5).size(), 1u);
}

TEST_F(table_test, arrow_keys_move_the_row_selection_in_mode_two_only)
{
    shape(3, 1, 2);
    table_->selection_.select_row({0, 0});
    EXPECT_TRUE(table_->on_key(0x26, 1));
    EXPECT_EQ(table_->selection_.get_selected_rows(), (std::vector<int32_t>{0}));
    EXPECT_EQ(table_events(13).size(), 1u);
    EXPECT_TRUE(table_->on_key(0x28, 1));
    system::set_modifier_keys(false, true, false);
    EXPECT_TRUE(table_->on_key(0x28, 1));
    system::set_modifier_keys(false, false, false);
    EXPECT_EQ(table_->selection_.get_selected_rows(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(table_->on_key(0x28, 1));
    EXPECT_EQ(table_->selection_.get_selected_rows(), (std::vector<int32_t>{2}));

    table_->get_selection()->set_mode(1);
    EXPECT_FALSE(table_->on_key(0x28, 1));
}

TEST_F(table_test, a_finished_cell_edit_is_forwarded_with_the_anchor)
{
    shape(2, 2, 5);
    table_->get_cell(1, 1)->set_name("old");
    table_->get_cell(1, 1)->set_editable(true);
    table_->update();
    table_->selection_.add_cell({1, 1});
    label* text = table_->get_cell(1, 1)->get_label();
    text->set_label("new");
    text->previous_label_ = "old";
    text->send_text_event();
    const auto edits = [this]
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.et == 7 && e.id == 300)
                found.push_back(e);
        return found;
    }();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].type, item_type::label);
    EXPECT_EQ(edits[0].s, "new");
    EXPECT_EQ(edits[0].sd, "old");
    EXPECT_EQ(edits[0].ad, 1);
    EXPECT_EQ(edits[0].bd, 1);
}

// ------------------------------------------------------------------ sizing

TEST_F(table_test, splitter_drags_resize_within_limits_and_report_each_step)
{
    shape(2, 2, 0);
    table_->set_row_header_width(30);
    table_->set_resizable(true);
    table_->get_column_header(0)->set_name("Name");
    table_->update();
    mouse_event m;
    m.button = 0;
    auto drag = [&](line* l, vector2i from, std::vector<vector2i> steps)
    {
        m.type = 0;
        m.position = from;
        l->on_mouse(m);
        for (const vector2i& s : steps)
        {
            m.type = 3;
            m.position = s;
            l->on_mouse(m);
        }
        // The release would add a step of no distance: end the drag here.
        l->dragging_ = false;
        root()->process_events();
    };
    drag(splitter(false, 0), {0, 0}, {{0, 5}, {0, 10}});
    EXPECT_EQ(table_->get_row_header(0)->get_height(), 26);
    auto steps = table_events(9);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_FALSE(steps[1].b);
    EXPECT_EQ(steps[1].d, 26);

    received_.clear();
    drag(splitter(true, 0), {0, 0}, {{-500, 0}});
    EXPECT_EQ(table_->get_column_header(0)->get_width(),
              14 + fonts()->get_text_width("Name", header_font()) + 8);
    EXPECT_TRUE(table_events(9).back().b);
    drag(splitter(false, 1), {0, 0}, {{0, -500}});
    EXPECT_EQ(table_->get_row_header(1)->get_height(), 0);

    // Not resizable: nothing drags and nothing fits.
    table_->set_resizable(false);
    table_->get_row_header(0)->item::dirty_ = true;
    table_->update();
    received_.clear();
    drag(splitter(false, 0), {0, 0}, {{0, 5}});
    m.type = 4;
    splitter(false, 0)->on_mouse(m);
    EXPECT_TRUE(table_events(9).empty());
    EXPECT_EQ(table_->get_row_header(0)->get_height(), 26);
}

TEST_F(table_test, fitting_grows_a_column_to_its_widest_text_and_never_shrinks)
{
    shape(3, 2, 0);
    std::string text = "W";
    const font_description font = table_->get_cell(0, 0)->get_label()->font_;
    while (fonts()->get_text_width(text + "W", font) <= 120)
        text += "W";
    table_->get_cell(1, 0)->set_name(text);
    table_->get_cell(1, 0)->set_text_alignment(1, 0);
    table_->get_column_header(0)->set_width(60);
    table_->update();
    const int32_t wide = fonts()->get_text_width(text, font);
    table_->fit_to_content(0, true);
    EXPECT_EQ(table_->get_column_header(0)->get_width(), wide + 8);
    table_->get_column_header(1)->set_width(300);
    table_->get_cell(0, 1)->set_name("short");
    table_->update();
    table_->fit_to_content(1, true);
    EXPECT_EQ(table_->get_column_header(1)->get_width(), 300);
}

TEST_F(table_test, ensure_row_visible_scrolls_one_row_towards_the_row_and_only_when_there_is_room)
{
    shape(20, 1, 2);
    table_->item::set_size(100, 20 + 5 * 16);
    table_->update();
    ASSERT_TRUE(table_->rows_->vertical_scroll_shown_);
    const double range = table_->rows_->content_size_.y() - table_->rows_->get_height();
    ASSERT_GT(range, 0);
    table_->ensure_row_visible(1);
    EXPECT_EQ(table_->rows_->vertical_scroll_bar_->value_, 0.0);
    table_->ensure_row_visible(10);
    EXPECT_NEAR(table_->rows_->vertical_scroll_bar_->value_, 16 / range, 1e-9);
    table_->ensure_row_visible(0);
    EXPECT_NEAR(table_->rows_->vertical_scroll_bar_->value_, 0.0, 1e-9);
}

// ------------------------------------------------------------ drag and drop

TEST_F(table_test, dropping_selected_rows_reorders_them_renumbers_and_reports)
{
    struct reorder_case
    {
        std::vector<int32_t> selected;
        int32_t drop;
        std::vector<int32_t> order;
        std::vector<int32_t> selected_after;
    };
    for (const reorder_case& c :
         std::vector<reorder_case>{{{1, 3}, 5, {0, 2, 4, 1, 3}, {3, 4}}, {{3}, 1, {0, 3, 1, 2, 4}, {1}}})
    {
        table_->set_size(0, 0);
        shape(5, 1, 2);
        std::vector<table::table_row*> rows;
        for (int32_t r = 0; r < 5; ++r)
        {
            rows.push_back(table_->get_row(r));
            table_->get_row_header(r)->set_string_id(std::to_string(r));
        }
        for (int32_t r : c.selected)
            table_->selection_.add_cell({r, 0});
        received_.clear();
        table_->move_selected_rows(c.drop);
        for (int32_t k = 0; k < 5; ++k)
        {
            EXPECT_EQ(table_->get_row(k), rows[size_t(c.order[size_t(k)])]) << k;
            EXPECT_EQ(table_->get_row(k)->index_, k);
            EXPECT_EQ(table_->get_cell_widget(k, -1)->get_string_id(), std::to_string(c.order[size_t(k)]));
            EXPECT_NEAR(table_->get_row(k)->base_color_[0], k % 2 == 0 ? 1.176 : 1.764, 1e-9);
        }
        const auto moved = table_events(14);
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(moved[0].ad, c.drop);
        EXPECT_EQ(table_events(13).back().lv, c.selected_after);
    }
}

TEST_F(table_test, the_drop_row_follows_the_pointer_half_and_drags_carry_their_type)
{
    shape(4, 2, 2);
    table_->set_row_reorder(true);
    EXPECT_TRUE(table_->cells_draggable_);
    table_->update();
    table_->selection_.add_cell({1, 0});
    table_->start_selection_drag();
    ASSERT_TRUE(root()->dragging_);
    EXPECT_EQ(root()->drag_data_.icon_type, 65);
    EXPECT_EQ(root()->drag_data_.indices, (std::vector<int32_t>{1}));
    EXPECT_EQ(root()->drag_data_.source, table_);
    const drag_data drag = root()->drag_data_;
    // Row 2 spans 32 to 48 below the 20 px header.
    EXPECT_TRUE(table_->accepts_drop(drag, {10, 20 + 32 + 7}));
    EXPECT_EQ(table_->drop_row_, 2);
    EXPECT_TRUE(table_->accepts_drop(drag, {10, 20 + 32 + 9}));
    EXPECT_EQ(table_->drop_row_, 3);
    EXPECT_TRUE(table_->accepts_drop(drag, {10, 500}));
    EXPECT_EQ(table_->drop_row_, 4);

    // A second drag while one runs is refused; two cells make type 66.
    table_->selection_.add_cell({2, 0});
    table_->start_selection_drag();
    EXPECT_EQ(root()->drag_data_.icon_type, 65);
    root()->dragging_ = false;
    table_->start_selection_drag();
    EXPECT_EQ(root()->drag_data_.icon_type, 66);

    // In a cell mode the same drag is no reorder.
    table_->get_selection()->set_mode(5);
    EXPECT_FALSE(table_->accepts_drop(root()->drag_data_, {10, 30}));
}

TEST_F(table_test, an_own_row_drag_over_a_table_without_rows_neither_marks_nor_moves)
{
    shape(2, 1, 2);
    table_->set_row_reorder(true);
    table_->selection_.add_cell({0, 0});
    table_->start_selection_drag();
    const drag_data drag = root()->drag_data_;
    table_->on_drag_enter(drag, {5, 25});
    table_->set_size(0, 1);
    EXPECT_TRUE(table_->accepts_drop(drag, {5, 25}));
    EXPECT_EQ(table_->drop_row_, 0);
    table_->move_selected_rows(0);
    EXPECT_EQ(table_->get_row_count(), 0);
    EXPECT_TRUE(table_->selection_.get_selected_cells().empty());
}

TEST_F(table_test, a_row_drag_near_an_edge_scrolls_a_tenth_of_a_row_per_frame)
{
    shape(20, 1, 2);
    table_->item::set_size(100, 20 + 5 * 16);
    table_->update();
    ASSERT_TRUE(table_->rows_->vertical_scroll_shown_);
    table_->rows_->set_vertical_scroll(0.5);
    const vector2i top = table_->rows_->get_absolute_position();
    const int32_t bottom = top.y() + table_->rows_->get_height();
    struct edge_case
    {
        int32_t pointer_y;
        double change;
    };
    for (const edge_case& c :
         std::vector<edge_case>{{top.y() + 5, -0.005}, {bottom - 5, 0.005}, {top.y() + 40, 0.0}})
    {
        const double before = table_->rows_->vertical_scroll_bar_->value_;
        root()->mouse_state_.position = {10, c.pointer_y};
        table_->auto_scroll();
        EXPECT_NEAR(table_->rows_->vertical_scroll_bar_->value_ - before, c.change, 1e-9) << c.pointer_y;
    }
    // Without a scroll bar nothing moves.
    table_->item::set_size(100, 1000);
    table_->update();
    ASSERT_FALSE(table_->rows_->vertical_scroll_shown_);
    const double resting = table_->rows_->vertical_scroll_bar_->value_;
    root()->mouse_state_.position = {10, top.y() + 1};
    table_->auto_scroll();
    EXPECT_EQ(table_->rows_->vertical_scroll_bar_->value_, resting);
}

} // namespace
} // namespace krel::kglui::test
