#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/media/media_system.h"
#include "krel/sg/led/led_processor_ui.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "krel/gl/ui/kglui/table_cell.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/sg/error_ramp.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/krel/sg/sg_test_scene.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace krel::sg
{
namespace
{

using scene_support_test = krel::test::log_capture;
using colour = std::array<double, 4>;

TEST_F(scene_support_test, calibration_errors_are_coloured_green_to_yellow_to_red)
{
    const struct
    {
        double value, low, mid, high;
        colour expected;
    } cases[] = {
        {-0.5, 0, 1, 2, {0, 1, 0, 1}},  {0, 0, 1, 2, {0, 1, 0, 1}},   {0.5, 0, 1, 2, {0.5, 1, 0, 1}},
        {1, 0, 1, 2, {1, 1, 0, 1}},     {1.5, 0, 1, 2, {1, 0.5, 0, 1}}, {2, 0, 1, 2, {1, 0, 0, 1}},
        {2.5, 0, 1, 2, {1, 0, 0, 1}},
        // Equal thresholds: the upper side's colour, no division by zero.
        {1, 1, 1, 2, {1, 1, 0, 1}},     {2, 0, 2, 2, {1, 0, 0, 1}},   {1, 1, 1, 1, {1, 0, 0, 1}},
        {0.5, 0, 2, 2, {0.25, 1, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_ramp_color(c.value, c.low, c.mid, c.high), c.expected)
            << c.value << " in " << c.low << " " << c.mid << " " << c.high;
}

TEST_F(scene_support_test, face_walks_visit_each_face_once_and_start_outside_the_mesh_at_the_end)
{
    const std::shared_ptr<model_3d> cube = test::make_cube("support_cube");
    ASSERT_EQ(cube->get_face_count(), 6);
    const model_3d::halfedge_circulator end(cube.get(), -1);
    // The z- face was given as 0, 2, 3, 1.
    std::vector<int32_t> corners;
    for (model_3d::halfedge_circulator c(cube.get(), cube->get_face_halfedge(0)); !(c == end); ++c)
        corners.push_back(cube->get_halfedge_vertex(c.current));
    EXPECT_EQ(corners.size(), 4u);
    std::vector<int32_t> expected = {0, 2, 3, 1};
    std::rotate(expected.begin(), std::find(expected.begin(), expected.end(), corners.front()), expected.end());
    EXPECT_EQ(corners, expected);
    EXPECT_EQ(cube->get_positions().size(), 8u);
    for (const int32_t outside : {-1, cube->halfedge_count(), 1000})
        EXPECT_TRUE(model_3d::halfedge_circulator(cube.get(), outside) == end) << outside;
    EXPECT_EQ(cube->get_face_halfedge(6), -1);
}

TEST_F(scene_support_test, panel_factories_and_the_visibility_toggle)
{
    for (const auto& [row, column, custom] :
         std::vector<std::tuple<int, int, bool>>{{0, 1, true}, {4, 1, true}, {13, 1, true}, {16, 1, true},
                                                 {12, 1, false}, {13, 0, false}, {5, 1, false}, {0, 0, false}})
    {
        std::unique_ptr<kglui::table_cell_base> cell(sg_ui::make_calculator_cell(row, column));
        EXPECT_EQ(dynamic_cast<kglui::table_cell_custom*>(cell.get()) != nullptr, custom) << row << "," << column;
        EXPECT_EQ(cell->get_id(), kglui::invalid_id);
    }
    std::unique_ptr<kglui::slider> slider(sg_ui::make_led_panel_slider("X", 11227));
    EXPECT_EQ(slider->min_value_, 1.0);
    EXPECT_EQ(slider->max_value_, 100.0);
    EXPECT_EQ(slider->precision_, 0);
    EXPECT_EQ(slider->edit_precision_, 0);
    EXPECT_EQ(slider->get_size().x(), 176);

    scene_graph scene;
    sg_ui ui(scene);
    auto shown = test::make_null("shown", -1), hidden = test::make_null("hidden", -1);
    scene.add_primitive(shown, false);
    scene.add_primitive(hidden, false);
    hidden->set_opacity(0.0, false);
    auto state = [&](const std::string& text, bool before)
    {
        kglui::toggle t(text, 1, before);
        ui.refresh_visibility_toggle(t);
        return t.value_;
    };
    const std::string shown_id = std::to_string(shown->id_), hidden_id = std::to_string(hidden->id_);
    EXPECT_TRUE(state(shown_id, false));
    EXPECT_FALSE(state(hidden_id, true));
    ui.solo_ids_ = {hidden->id_};
    EXPECT_FALSE(state(shown_id, true)) << "solo shows only the solo primitives";
    EXPECT_TRUE(state(hidden_id, false));
    // Texts that name no primitive leave the toggle alone.
    for (const char* text : {"-1", "999", "abc", ""})
        EXPECT_TRUE(state(text, true)) << text;
}

} // namespace
} // namespace krel::sg

namespace krel::sg
{
namespace
{

TEST_F(scene_support_test, pending_names_add_one_automation_and_no_measurement)
{
    scene_graph scene;
    sg_ui ui(scene);
    ui.pending_names_ = {"Automation", "Measurement", "Automation", "Null"};
    ui.add_pending_primitives();
    EXPECT_TRUE(ui.pending_names_.empty());
    ASSERT_EQ(scene.get_all_primitives().size(), 2u);
    EXPECT_EQ(scene.get_all_primitives()[0]->get_type(), primitive_type_automation);
    EXPECT_EQ(scene.get_all_primitives()[1]->get_type(), primitive_type_null);
    EXPECT_EQ(ui.selected_id_, scene.get_all_primitives()[1]->id_);
    EXPECT_EQ(ui.property_panel_id_, ui.selected_id_);
    const auto warnings = messages_at(log_level_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "You can only have one instance of an Automation object.");

    // A window id that is not there: not visible, and showing it does nothing.
    ui.window_id_ = 4242;
    EXPECT_FALSE(ui.is_window_visible());
    EXPECT_FALSE(ui.is_window_on_top());
    ui.set_window_visible(true);
    EXPECT_FALSE(ui.is_window_visible());
}

} // namespace
} // namespace krel::sg

namespace krel::sg
{
namespace
{

constexpr int32_t led_base = 9500;

TEST_F(scene_support_test, led_table_cells_hold_the_address_the_edited_icon_and_the_channel_centred)
{
    scene_graph scene;
    led_processor_ui led(scene);
    std::unique_ptr<kglui::widget> panel(led.build_panel(led_base));
    std::unique_ptr<kglui::table_cell_base> cell(led.make_led_table_cell(3, 7));
    ASSERT_NE(dynamic_cast<kglui::table_cell_custom*>(cell.get()), nullptr);
    EXPECT_EQ(cell->get_id(), kglui::invalid_id);
    EXPECT_EQ(cell->base_color_, kglui::kglui_interface::instance()->draw_color_);
    ASSERT_EQ(cell->get_items().size(), 1u);
    auto* column = dynamic_cast<kglui::container*>(cell->get_items()[0]);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->get_id(), kglui::invalid_id);
    EXPECT_EQ(column->h_alignment_, 1);
    EXPECT_EQ(column->v_alignment_, 1);
    const std::vector<kglui::item*> items = column->get_items();
    ASSERT_EQ(items.size(), 3u);
    const int32_t label_width = 40 - 2 * cell->margin_;
    for (const auto& [index, id] : std::vector<std::pair<int, int32_t>>{{0, led_base + 68}, {2, led_base + 69}})
    {
        auto* text = dynamic_cast<kglui::label*>(items[index]);
        ASSERT_NE(text, nullptr) << index;
        EXPECT_EQ(text->get_id(), id);
        EXPECT_EQ(text->font_.size, 10);
        EXPECT_EQ(text->font_.name, font_manager::instance()->default_font_name_);
        EXPECT_EQ(text->get_size().x(), label_width);
    }
    auto* edited = dynamic_cast<kglui::icon*>(items[1]);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->get_id(), led_base + 89);
    EXPECT_EQ(edited->get_size(), kglui::vector2i(12, 12));
    EXPECT_FALSE(edited->is_visible()) << "shown only for an address edited by hand";
}

TEST_F(scene_support_test, media_texts_reach_the_led_panel_on_the_main_thread_only)
{
    threading::main_thread_dispatcher& dispatcher = threading::main_thread_dispatcher::instance();
    dispatcher.set_main_thread();
    dispatcher.execute();
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    media::media_system media;
    scene_graph scene;
    led_processor_ui led(scene);
    auto ui = std::make_unique<sg_ui>(scene);
    ui->set_led_editor(&led);

    // Before the panel exists a text only runs the refresh step.
    ui->set_media_system(media);
    EXPECT_EQ(ui->get_media_system(), &media);
    media.get_library().media_change_started.emit("early.mp4");
    EXPECT_EQ(led.refresh_, 0u);

    kglui::widget* panel = led.build_panel(led_base);
    root->add_top_container(panel);
    auto* text = dynamic_cast<kglui::label*>(panel->find_item(led_base + 402, kglui::item_type::label));
    auto* selector = dynamic_cast<kglui::combo*>(panel->find_item(led_base + 403, kglui::item_type::combo));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(selector, nullptr);
    selector->add_entry({"Screen A", 4});
    selector->add_entry({"Screen B", 5});
    selector->set_selected_index(1);
    EXPECT_NE(led.refresh_, 0u);

    media.get_library().media_change_started.emit("clip.mov");
    EXPECT_EQ(text->get_label(), "clip.mov");
    EXPECT_EQ(selector->get_selected_index(), 0);
    EXPECT_EQ(led.refresh_, 0u);

    // From a task thread the panel is left alone until the main thread runs
    // its tasks.
    selector->set_selected_index(1);
    std::thread([&media] { media.get_library().media_change_started.emit("worker.mov"); }).join();
    EXPECT_EQ(text->get_label(), "clip.mov");
    EXPECT_EQ(selector->get_selected_index(), 1);
    dispatcher.execute();
    EXPECT_EQ(text->get_label(), "worker.mov");
    EXPECT_EQ(selector->get_selected_index(), 0);

    // A text posted just before the editor goes does nothing afterwards.
    std::thread([&media] { media.get_library().media_change_started.emit("late.mov"); }).join();
    ui.reset();
    dispatcher.execute();
    EXPECT_EQ(text->get_label(), "worker.mov");
    // Nor does a text after it, which no longer reaches it.
    media.get_library().media_change_started.emit("later.mov");
    EXPECT_EQ(text->get_label(), "worker.mov");

    EXPECT_TRUE(led.on_event(kglui::event(kglui::item_type::label, led_base + 499)));
    EXPECT_FALSE(led.on_event(kglui::event(kglui::item_type::label, led_base + 500)));
    EXPECT_FALSE(led.on_event(kglui::event(kglui::item_type::label, led_base - 1)));
    root->remove_top_container(panel, true);
}

} // namespace
} // namespace krel::sg
