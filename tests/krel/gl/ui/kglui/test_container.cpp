// Containers: the column, row, grid and anchored layouts, scroll bars by
// mode, the title bar's caption, minimising, visibility and replayed events.
#include "krel/gl/ui/kglui/slider.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <climits>
#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

using container_test = ui_fixture;

plain_item* add_sized(container& parent, int32_t width, int32_t height, int32_t id = 100)
{
    auto* child = new plain_item("", id);
    child->set_size(width, height);
    parent.add_item(child);
    return child;
}

TEST_F(container_test, an_empty_column_spans_two_margins)
{
    widget w("w", 1, true, false, true, {0, 0});
    w.update_size();
    EXPECT_EQ(w.content_size_, vector2i(4, 4));
    EXPECT_EQ(w.size_, vector2i(4, 16)) << "raised to the widget's minimum (0, icon height)";
    EXPECT_FALSE(w.horizontal_scroll_shown_);
    EXPECT_FALSE(w.vertical_scroll_shown_);

    w.set_size(100, 50);
    EXPECT_EQ(w.content_size_, vector2i(100, 50)) << "a fixed size raises the extent to itself";
    EXPECT_FALSE(w.horizontal_scroll_shown_);

    w.set_size(2, 16);
    EXPECT_TRUE(w.horizontal_scroll_shown_) << "smaller than the four-pixel extent";
}

TEST_F(container_test, a_column_stacks_children_below_the_title_bar)
{
    widget w("w", 1, true, true, true, {0, 0});
    plain_item* a = add_sized(w, 50, 16);
    plain_item* b = add_sized(w, 80, 20);
    plain_item* c = add_sized(w, 30, 16);
    EXPECT_EQ(a->position_.y(), 18);
    EXPECT_EQ(b->position_.y(), 36);
    EXPECT_EQ(c->position_.y(), 58);
    EXPECT_EQ(w.content_size_.y(), 76);
    EXPECT_EQ(w.content_size_.x(), 84);

    // Centred by default, never left of the margin.
    EXPECT_EQ(w.size_.x(), std::max(84, w.min_size_.x()));
    EXPECT_EQ(a->position_.x(), std::max((w.size_.x() - 50) / 2, 2));
    plain_item* wide = add_sized(w, 400, 10);
    w.set_size(200, 200);
    EXPECT_EQ(wide->position_.x(), 2);
    w.h_alignment_ = 2;
    w.update_size();
    EXPECT_EQ(b->position_.x(), 200 - 80 - 2);
    w.h_alignment_ = 1;
    w.update_size();
    EXPECT_EQ(b->position_.x(), 2);
}

TEST_F(container_test, a_row_places_children_side_by_side)
{
    widget w("w", 1, true, false, true, {0, 0});
    w.layout_mode_ = 1;
    plain_item* a = add_sized(w, 50, 16);
    plain_item* b = add_sized(w, 80, 20);
    EXPECT_EQ(a->position_, vector2i(2, 2));
    EXPECT_EQ(b->position_, vector2i(54, 2));
    EXPECT_EQ(w.content_size_, vector2i(2 + 50 + 80 + 2 + 2, 2 + 20 + 2));
    EXPECT_EQ(w.size_, w.content_size_);
}

TEST_F(container_test, a_grid_fits_as_many_columns_as_the_width_allows)
{
    widget w("w", 1, true, false, true, {0, 0});
    w.layout_mode_ = 2;
    w.set_size(150, 100);
    std::vector<plain_item*> cells;
    for (int k = 0; k < 5; ++k)
        cells.push_back(add_sized(w, 40, 30));
    const int32_t top = 2;
    EXPECT_EQ(cells[0]->position_, vector2i(2, top));
    EXPECT_EQ(cells[1]->position_, vector2i(44, top));
    EXPECT_EQ(cells[2]->position_, vector2i(86, top));
    EXPECT_EQ(cells[3]->position_, vector2i(2, top + 32));
    EXPECT_EQ(cells[4]->position_, vector2i(44, top + 32));
    EXPECT_EQ(w.content_size_, vector2i(150, std::max(100, top + 2 + 2 * 30 + 2 + 2)));

    // A cell wider than the container still gives one column.
    w.set_size(30, 400);
    EXPECT_EQ(cells[1]->position_, vector2i(2, top + 32));
}

TEST_F(container_test, an_automatic_grid_under_the_default_maximum_width_lays_out_in_one_row)
{
    // The available width comes from the default maximum (2147483647): the
    // column count must not overflow nor be found by counting down.
    widget w("w", 1, true, false, true, {0, 0});
    w.layout_mode_ = 2;
    std::vector<plain_item*> cells;
    for (int k = 0; k < 5; ++k)
        cells.push_back(add_sized(w, 40, 30));
    EXPECT_TRUE(w.auto_size_);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(cells[size_t(k)]->position_, vector2i(2 + 42 * k, 2));
    EXPECT_EQ(w.size_, vector2i(2 + 5 * 40 + 4 * 2 + 2, 2 + 2 + 30 + 2));
}

TEST_F(container_test, extents_from_huge_positions_and_sizes_stay_within_the_int_range)
{
    widget w("w", 1, true, false, true, {0, 0});
    plain_item* far = add_sized(w, 1000, 10);
    far->set_position(INT_MAX - 10, 5);
    w.update_size();
    EXPECT_EQ(w.content_size_.x(), INT_MAX);
    EXPECT_EQ(w.size_.x(), INT_MAX);

    widget row("row", 2, true, false, true, {0, 0});
    row.layout_mode_ = 1;
    add_sized(row, INT_MAX - 100, 10);
    add_sized(row, INT_MAX - 100, 10);
    EXPECT_EQ(row.content_size_.x(), INT_MAX);
}

TEST_F(container_test, anchored_children_take_their_place_in_the_container)
{
    struct
    {
        int32_t code;
        vector2i expected;
    } cases[] = {
        {2, {2, 2}},    {3, {90, 2}}, {4, {178, 2}}, {5, {2, 45}},    {6, {90, 45}},
        {7, {178, 45}}, {8, {2, 88}}, {9, {90, 88}}, {10, {178, 88}}, {11, {2, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        widget w("w", 1, true, false, true, {0, 0});
        w.set_size(200, 100);
        auto* child = new plain_item("", 2);
        child->set_size(20, 10);
        child->placement_ = c.code;
        w.add_item(child);
        EXPECT_EQ(child->position_, c.expected);
    }

    widget w("w", 1, true, false, true, {0, 0});
    w.set_size(200, 100);
    w.vertical_scroll_mode_ = 2;
    auto* child = new plain_item("", 2);
    child->set_size(20, 10);
    child->placement_ = 10;
    w.add_item(child);
    ASSERT_TRUE(w.vertical_scroll_shown_);
    const int32_t bar = w.vertical_scroll_bar_->get_size().x();
    EXPECT_EQ(child->position_.x(), 200 - 2 - (bar + 2) - 20);
}

TEST_F(container_test, scroll_bars_follow_their_mode)
{
    struct
    {
        int32_t horizontal_mode;
        int32_t vertical_mode;
        int32_t child_x;
        bool horizontal;
        bool vertical;
    } cases[] = {
        {0, 0, 300, true, false}, {1, 0, 300, false, false}, {2, 0, 10, true, false},
        {0, 2, 10, false, true},  {0, 0, 10, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.horizontal_mode) + " " + std::to_string(c.vertical_mode));
        widget w("w", 1, true, false, true, {0, 0});
        w.set_size(200, 100);
        w.horizontal_scroll_mode_ = c.horizontal_mode;
        w.vertical_scroll_mode_ = c.vertical_mode;
        plain_item* child = add_sized(w, 50, 16);
        child->set_position(c.child_x, 10);
        w.update_size();
        EXPECT_EQ(w.horizontal_scroll_shown_, c.horizontal);
        EXPECT_EQ(w.vertical_scroll_shown_, c.vertical);
        if (c.child_x == 300)
        {
            EXPECT_GE(w.content_size_.x(), 350);
        }
        if (c.horizontal)
        {
            const slider* bar = w.horizontal_scroll_bar_;
            EXPECT_EQ(bar->position_, vector2i(2, 100 - bar->get_size().y()));
            EXPECT_EQ(bar->get_size().x(), 200 - 4);
            EXPECT_EQ(bar->get_size().y(), 10);
            EXPECT_EQ(bar->get_parent(), &w);
        }
        if (c.vertical)
        {
            const slider* bar = w.vertical_scroll_bar_;
            EXPECT_EQ(bar->get_size(), vector2i(10, 100 - 4));
            EXPECT_EQ(bar->position_, vector2i(190, 2));
        }
    }
}

TEST_F(container_test, scrolling_offsets_every_child_by_the_hidden_part)
{
    widget w("w", 1, true, false, true, {0, 0});
    w.set_size(100, 100);
    plain_item* child = add_sized(w, 50, 16);
    child->set_position(10, 290);
    w.update_size();
    ASSERT_TRUE(w.vertical_scroll_shown_);
    w.vertical_scroll_bar_->value_ = 0.5;
    w.apply_scroll_offset();
    const int32_t hidden = w.content_size_.y() - 100;
    EXPECT_EQ(child->display_offset_, vector2i(0, -hidden / 2));
    EXPECT_EQ(child->position_, vector2i(10, 290));
}

TEST_F(container_test, the_caption_is_elided_into_the_title_bar)
{
    widget w("Projector output configuration and calibration", 1, true, true, false, {0, 0});
    w.set_min_size(0, 0);
    w.set_size(150, 60);
    const int32_t free = 150 - 16 - 16 - 10; // closable and minimisable
    const int32_t ellipsis = text_width("...");
    std::string kept = w.label_;
    while (!kept.empty() && text_width(kept) + ellipsis > free)
        kept.pop_back();
    EXPECT_EQ(w.display_label_, kept + "...");
    EXPECT_EQ(w.text_size_.x(), text_width(kept) + ellipsis);
    EXPECT_EQ(w.bar_size_.x(), 150);

    w.set_size(40, 60);
    EXPECT_EQ(w.display_label_, "") << "not even the dots fit";
    EXPECT_EQ(w.text_size_.x(), 0);

    widget bare("caption", 2, true, false, true, {0, 0});
    bare.update_size();
    EXPECT_EQ(bare.display_label_, "");
    EXPECT_EQ(bare.text_size_, vector2i(0, 0));
}

TEST_F(container_test, a_minimised_container_takes_the_place_of_its_title_bar)
{
    widget* outer = add_window(1);
    auto* inner = new widget("inner", 2, true, true, true, {0, 0});
    inner->set_size(200, 150);
    outer->add_item(inner);
    const int32_t full = outer->content_size_.y();
    inner->minimise();
    EXPECT_EQ(inner->get_size(), inner->bar_size_);
    EXPECT_EQ(outer->content_size_.y(), full - 150 + inner->bar_size_.y());
    inner->restore();
    EXPECT_EQ(outer->content_size_.y(), full);
}

TEST_F(container_test, apply_event_replays_container_actions_addressed_to_it)
{
    widget* top = add_window(1);
    auto* panel = new widget("panel", 7, true, true, false, {0, 0});
    top->add_item(panel);
    top->maximised_ = true;
    auto replay = [&](int32_t kind, int32_t id = 7)
    {
        event e(0, id);
        e.et = kind;
        e.s = "renamed";
        e.ad = 300.7;
        e.bd = 200.2;
        panel->apply_event(e);
    };
    replay(7, 99);
    EXPECT_EQ(panel->label_, "panel");
    replay(7);
    EXPECT_EQ(panel->label_, "renamed");
    replay(9);
    EXPECT_EQ(panel->size_, vector2i(300, 200));
    EXPECT_FALSE(top->maximised_) << "cleared on the top-level ancestor";
    replay(19);
    EXPECT_TRUE(panel->minimised_);
    replay(20);
    EXPECT_FALSE(panel->minimised_);
    replay(18);
    EXPECT_FALSE(panel->visible_);
    replay(42);
    EXPECT_FALSE(panel->visible_);
}

TEST_F(container_test, hiding_drops_the_fade_and_showing_a_shown_top_container_only_brings_it_forward)
{
    widget* back = add_window(1, "back");
    widget* front = add_window(2, "front");
    back->minimise();
    clock_->advance_ms(40);
    const uint64_t stamp = back->visibility_time_;
    back->set_visible(true);
    EXPECT_EQ(back->visibility_time_, stamp);
    EXPECT_EQ(root()->top_containers_.back(), back);
    EXPECT_FALSE(back->minimised_);
    EXPECT_EQ(root()->focus_item_, back);

    front->fade_alpha_ = 1.0f;
    front->hide();
    EXPECT_EQ(front->fade_alpha_, 0.0f);
    EXPECT_EQ(front->visibility_time_, uint64_t(timing::get_time_ms()));
}

TEST_F(container_test, a_plain_container_reports_that_it_has_no_type)
{
    container plain("plain", 1, true, false, true, {0, 0});
    EXPECT_EQ(plain.get_type(), 0);
    EXPECT_TRUE(logged("Call to unimplemented function"));
    EXPECT_EQ(plain.get_kind(), kind_container);
}

} // namespace
} // namespace krel::kglui::test
