// The curve editor panel: the ids and kinds of its controls, hidden at build,
// its ten shortcuts (Shift+Right gives base + 15), the grid divisions reaching
// the widget and the slider, a panel the root destroyed, and the refresh of
// the controls from the widget and the view range.
#include "krel/gl/gl_tools.h"
#include "krel/gl/splines/curve_editor_interface.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/desktop_control.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>

namespace krel::gl::splines::test
{
namespace
{

using namespace krel::kglui;

constexpr int32_t B = 4000;

class curve_panel_test : public kglui::test::ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 1200;
        root()->screen_height_ = 900;
        root()->handle_key(0, 3);
        record_application_events();
    }

    curve_editor_interface panel_{"Bezier 1"};
};

TEST_F(curve_panel_test, build_gives_every_control_its_id_and_hides_the_panel)
{
    panel_.build_panel(B);
    EXPECT_EQ(panel_.base_id_, B);
    auto* panel = dynamic_cast<widget*>(root()->find_item_by_id(B + 1, item_type::widget));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->get_label(), "Curve Editor - Bezier 1");
    EXPECT_FALSE(panel->is_visible());
    EXPECT_TRUE(panel->closable_);
    EXPECT_EQ(panel->layout_mode_, 1);
    struct row
    {
        int32_t offset;
        int32_t type;
        const char* label;
    };
    for (const row& r : {row{2, item_type::curves_editor, ""}, row{3, item_type::button, ""},
                         row{4, item_type::slider, "Divisions"}, row{5, item_type::slider_2d, "Position"},
                         row{6, item_type::slider, "Min X"}, row{7, item_type::slider, "Max X"},
                         row{8, item_type::slider, "Min Y"}, row{9, item_type::slider, "Max Y"},
                         row{10, item_type::button, "Reset Curve"}, row{11, item_type::button, ""},
                         row{12, item_type::toggle, "Enable Ease Points"}, row{23, item_type::button, "Reset View"}})
    {
        item* found = root()->find_item_by_id(B + r.offset, r.type);
        ASSERT_NE(found, nullptr) << r.offset;
        EXPECT_EQ(found->get_label(), r.label) << r.offset;
        EXPECT_TRUE(panel->contains(found)) << r.offset;
    }
    EXPECT_EQ(root()->find_item_by_id(B + 3, item_type::button)->get_skin_type(), 63);
    EXPECT_EQ(root()->find_item_by_id(B + 11, item_type::button)->get_skin_type(), 62);
    auto* divisions = dynamic_cast<slider*>(root()->find_item_by_id(B + 4, item_type::slider));
    EXPECT_EQ(divisions->value_, 4);
    EXPECT_EQ(divisions->min_value_, 2);
    EXPECT_EQ(divisions->max_value_, 100);
    EXPECT_EQ(panel_.get_widget()->get_size(), (vector2i{500, 500}));
    // The controls column comes first, so it sits on the left.
    EXPECT_LT(root()->find_item_by_id(B + 10)->get_absolute_position().x(),
              panel_.get_widget()->get_absolute_position().x());
}

TEST_F(curve_panel_test, the_ten_shortcuts_and_their_masks)
{
    panel_.build_panel(B);
    struct row
    {
        int32_t offset;
        int32_t key;
        bool shift;
        uint32_t mask;
        const char* name;
    };
    const row rows[] = {
        {13, 39, false, 6, "Increase X Value (small step)"}, {14, 37, false, 6, "Decrease X Value (small step)"},
        {15, 39, true, 6, "Increase X Value (large step)"},  {16, 37, true, 6, "Decrease X Value (large step)"},
        {17, 38, false, 6, "Increase Y Value (small step)"}, {18, 40, false, 6, "Decrease Y Value (small step)"},
        {19, 38, true, 6, "Increase Y Value (large step)"},  {20, 40, true, 6, "Decrease Y Value (large step)"},
        {21, 34, false, 2, "Select Next Control Point"},     {22, 33, false, 2, "Select Previous Control Point"},
    };
    for (const row& r : rows)
    {
        const auto keys = root()->get_keys_of_event(B + r.offset);
        ASSERT_EQ(keys.size(), 1u) << r.offset;
        EXPECT_EQ(keys[0].key, r.key) << r.offset;
        EXPECT_EQ(keys[0].shift, r.shift) << r.offset;
        EXPECT_FALSE(keys[0].ctrl || keys[0].alt) << r.offset;
        EXPECT_EQ(keys[0].action_mask, r.mask) << r.offset;
        EXPECT_EQ(keys[0].name, r.name);
        EXPECT_EQ(keys[0].category, "Curve Editor");
    }

    // With the panel in front: Right, then Shift+Right.
    auto* panel = root()->find_item_by_id(B + 1, item_type::widget);
    static_cast<widget*>(panel)->show();
    root()->set_foreground_container(static_cast<widget*>(panel));
    root()->handle_key(39, 1);
    root()->handle_key(39, 3);
    root()->handle_key(16, 1);
    system::set_modifier_keys(false, true, false);
    root()->handle_key(39, 1);
    root()->handle_key(39, 3);
    root()->handle_key(16, 3);
    system::set_modifier_keys(false, false, false);
    root()->process_events();
    std::vector<int32_t> ids;
    for (const event& e : received_)
        if (e.id >= B && e.id <= B + 23)
            ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{B + 13, B + 15}));
}

TEST_F(curve_panel_test, grid_divisions_reach_the_widget_and_the_slider)
{
    panel_.set_grid_divisions(20);
    EXPECT_EQ(panel_.get_widget(), nullptr) << "nothing before the panel exists";
    panel_.build_panel(B);
    panel_.set_grid_divisions(20);
    EXPECT_EQ(panel_.get_widget()->grid_divisions_, 20);
    auto* divisions = dynamic_cast<slider*>(root()->find_item_by_id(B + 4, item_type::slider));
    EXPECT_EQ(divisions->value_, 20);
    panel_.set_grid_divisions(0);
    EXPECT_EQ(panel_.get_widget()->grid_divisions_, 20);
    root()->process_events();
    for (const event& e : received_)
        EXPECT_NE(e.id, B + 4) << "set without an event";

    // The root destroys the panel: later calls must not reach the old widget.
    auto* panel = static_cast<container*>(root()->find_item_by_id(B + 1, item_type::widget));
    root()->remove_top_container(panel, true);
    panel_.set_grid_divisions(30);
    panel_.refresh_panel();
    EXPECT_EQ(panel_.get_widget(), nullptr);
}

TEST_F(curve_panel_test, refresh_copies_the_point_the_view_and_the_handle_switch)
{
    panel_.build_panel(B);
    curve_editor_widget* w = panel_.get_widget();
    w->edited_curve_.curve.control_points_ = to_control_points(make_control_points({{0, 0}, {0.25, 0.5}, {1, 1}}));
    w->edited_curve_.highlight_index = 1;
    w->show_handles_ = false;
    panel_.view_min_x_ = 10;
    panel_.view_max_x_ = 30;
    panel_.view_min_y_ = -2;
    panel_.view_max_y_ = 2;
    panel_.refresh_panel();
    auto* position = dynamic_cast<slider_2d*>(root()->find_item_by_id(B + 5, item_type::slider_2d));
    EXPECT_EQ(position->value_, (vector2d{15, 0}));
    EXPECT_EQ(position->get_min_value(), (vector2d{10, -2}));
    EXPECT_EQ(position->get_max_value(), (vector2d{30, 2}));
    const double expected[] = {10, 30, -2, 2};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(dynamic_cast<slider*>(root()->find_item_by_id(B + 6 + k, item_type::slider))->value_,
                  expected[k]);
    EXPECT_FALSE(dynamic_cast<toggle*>(root()->find_item_by_id(B + 12, item_type::toggle))->value_);
}

} // namespace
} // namespace krel::gl::splines::test
