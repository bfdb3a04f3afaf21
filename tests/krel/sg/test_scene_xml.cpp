#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/timing/clock.h"
#include "tests/krel/sg/sg_test_kinds.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <sstream>

namespace krel::sg
{
namespace
{

using test::make_camera;
using test::make_object;
using test::make_projector;

std::string sg_text(const scene_graph& sg)
{
    std::ostringstream os;
    sg.write(os);
    return os.str();
}

// Every kind built here, two scene presets with their own blending values and
// capture settings, keys, and the editors' saved states.
void build_full_scene(scene_graph& sg)
{
    auto group = std::make_shared<null_primitive>("group");
    group->add_child(make_object("wall.obj", "wall"));
    group->add_child(make_camera("free"));
    sg.add_primitive(group, false);
    sg.add_primitive(make_projector(projector_type, "pj", 1), false);
    sg.add_primitive(make_projector(camera_type, "cam", 2), false);
    sg.add_primitive(make_projector(moving_light_type, "ml", 3), false);
    auto node = std::make_shared<null_primitive>("node");
    node->get_keys().add_key("Up");
    node->get_keys().get_current_key()->translate = {0, 2, 0};
    sg.add_primitive(node, false);

    sg_animation_key_interface& keys = sg.get_key_interface();
    keys.create_scene_preset("Stage");
    scene_state_key& stage = *keys.get_current_state_key();
    stage.key_data_[1].bpd.black_level = 0.125;
    stage.key_data_[1].is_.projector.exposure = 8000;
    stage.key_data_[1].is_.camera.ir_filter = false;
    stage.key_data_[2].fix_preset_id = 1;
    keys.pfod_ = 1.5;
    keys.pfid_ = 0.25;
    keys.pbd_ = 0.5;
    keys.caci_ = 3;
    keys.new_preset_name_ = "Next one";
    keys.auto_save_locked_ = true;
    sg.set_world_size({30, 12.5, 40});
    sg.editor_state().sg_ui_text = "<sg_ui_data>\n<grid>\n1\n</grid>\n</sg_ui_data>";
    sg.editor_state().is_snap_enabled = true;
    sg.editor_state().dmx_output_view = 2;
}

class scene_xml_test : public krel::test::log_capture
{
};

TEST_F(scene_xml_test, a_whole_scene_writes_reads_and_writes_the_same_bytes)
{
    scene_graph sg;
    build_full_scene(sg);
    const std::string first = sg_text(sg);

    scene_graph back;
    int moved = 0, changed = 0;
    auto m = back.get_primitives_moved_signal().connect([&] { ++moved; });
    auto c = back.get_changed_signal().connect([&] { changed += moved; });
    std::istringstream is(first + "<after>");
    ASSERT_TRUE(back.read(is));
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(changed, 1) << "moved first, then changed";
    std::string next;
    is >> next;
    EXPECT_EQ(next, "<after>");
    EXPECT_EQ(sg_text(back), first);
    EXPECT_TRUE(messages_at(log_level_error).empty()) << messages_at(log_level_error).front().message;

    EXPECT_EQ(back.get_all_primitives().size(), sg.get_all_primitives().size());
    EXPECT_EQ(back.get_next_primitive_id(), sg.get_next_primitive_id());
    EXPECT_EQ(back.get_world_size(), (math::vector3d{30, 12.5, 40}));
    const sg_animation_key_interface& keys = back.get_key_interface();
    ASSERT_EQ(keys.get_current_id(), 1);
    EXPECT_EQ(keys.pfod_, 1.5);
    EXPECT_EQ(keys.new_preset_name_, "Next one");
    scene_state_key* stage = back.get_key_interface().get_current_state_key();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->name_, "Stage");
    EXPECT_EQ(stage->key_data_[1].bpd.black_level, 0.125);
    EXPECT_EQ(stage->key_data_[1].is_.projector.exposure, 8000u);
    EXPECT_FALSE(stage->key_data_[1].is_.camera.ir_filter);
    EXPECT_TRUE(back.editor_state().is_snap_enabled);
    EXPECT_EQ(back.editor_state().dmx_output_view, 2);
    EXPECT_EQ(back.editor_state().led_refresh_mask, 0xffu);

    // The borders' lock is written but not taken back.
    sg.editor_state().are_borders_locked = true;
    std::istringstream locked(sg_text(sg));
    back.read(locked);
    EXPECT_FALSE(back.editor_state().are_borders_locked);

    // Another first token: nothing read, nothing consumed.
    std::istringstream other("<scene_graph>\n<sg>");
    EXPECT_FALSE(back.read(other));
    other >> next;
    EXPECT_EQ(next, "<scene_graph>");
    EXPECT_EQ(back.get_all_primitives().size(), sg.get_all_primitives().size());
}

TEST_F(scene_xml_test, ids_from_a_file_never_let_the_counter_hand_out_a_live_id)
{
    // A counter below the largest id, and a repeated id.
    scene_graph sg;
    auto a = std::make_shared<null_primitive>("a");
    auto b = std::make_shared<null_primitive>("b");
    sg.add_primitive(a, false);
    sg.add_primitive(b, false);
    b->id_ = a->id_;
    sg.set_next_primitive_id(1);
    std::istringstream is(sg_text(sg));
    scene_graph back;
    back.read(is);
    ASSERT_EQ(back.get_all_primitives().size(), 2u);
    const int32_t first = back.get_all_primitives()[0]->id_;
    const int32_t second = back.get_all_primitives()[1]->id_;
    EXPECT_NE(first, second);
    EXPECT_GT(back.get_next_primitive_id(), std::max(first, second));
    EXPECT_TRUE(logged("renumbered"));
    auto added = std::make_shared<null_primitive>("new");
    back.add_primitive(added, false);
    EXPECT_EQ(back.get_primitive(added->id_), added.get());

    // Without <next_primitive_id>: the largest id + 1, or 1 for no primitive.
    std::string text = sg_text(sg);
    const size_t from = text.find("\n<next_primitive_id>");
    const size_t to = text.find("</next_primitive_id>\n") + std::string("</next_primitive_id>\n").size();
    text.erase(from, to - from);
    std::istringstream without(text);
    back.read(without);
    EXPECT_EQ(back.get_next_primitive_id(), 3);
    std::istringstream empty("<sg>\n</sg>\n");
    back.read(empty);
    EXPECT_EQ(back.get_next_primitive_id(), 1);
}

TEST_F(scene_xml_test, a_file_holding_the_largest_id_keeps_every_new_id_unique)
{
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    scene_graph sg;
    for (const char* label : {"a", "b", "c"})
        sg.add_primitive(std::make_shared<null_primitive>(label), false);
    // Ids 1, 2 and the largest; the file's counter either at the largest id
    // or left out.
    sg.get_all_primitives()[2]->id_ = largest;
    for (const int32_t counter : {largest, 0})
    {
        sg.set_next_primitive_id(counter);
        std::string text = sg_text(sg);
        if (counter == 0)
        {
            const size_t from = text.find("\n<next_primitive_id>");
            const size_t to =
                text.find("</next_primitive_id>\n") + std::string("</next_primitive_id>\n").size();
            text.erase(from, to - from);
        }
        std::istringstream is(text);
        scene_graph back;
        ASSERT_TRUE(back.read(is));
        ASSERT_EQ(back.get_all_primitives().size(), 3u);

        // New primitives, a duplicate and a written and re-read scene.
        for (int i = 0; i < 4; ++i)
            back.add_primitive(std::make_shared<null_primitive>("new"), false);
        const primitive* copy = back.duplicate_primitive(back.get_all_primitives()[0]->id_, 0);
        ASSERT_NE(copy, nullptr);
        std::istringstream again(sg_text(back));
        scene_graph reread;
        reread.read(again);
        reread.add_primitive(std::make_shared<null_primitive>("later"), false);

        for (scene_graph* scene : {&back, &reread})
        {
            std::set<int32_t> ids;
            for (const primitive* p : scene->get_all_primitives())
            {
                EXPECT_GT(p->id_, 0) << "counter " << counter;
                EXPECT_TRUE(ids.insert(p->id_).second) << "id " << p->id_ << " twice, counter " << counter;
            }
        }
        EXPECT_NE(back.get_primitive(largest), nullptr) << "the file's own id stays";
    }
}

TEST_F(scene_xml_test, world_sizes_that_are_not_numbers_are_written_as_zero_and_wrong_tags_are_reported)
{
    scene_graph sg;
    sg.set_world_size({std::numeric_limits<double>::quiet_NaN(), 5, std::numeric_limits<double>::infinity()});
    const std::string text = sg_text(sg);
    EXPECT_NE(text.find("<world_size>\n0 5 0\n</world_size>"), std::string::npos);

    std::istringstream is(
        "<sg>\n<world_size>\n1 2 3\n</world_sise>\n<next_primitive_id>\n9\n</next_primitive_id>\n</sg>\n");
    scene_graph back;
    back.read(is);
    EXPECT_TRUE(logged("token == \"</world_size>\""));
    EXPECT_EQ(back.get_world_size(), (math::vector3d{1, 2, 3}));
    EXPECT_EQ(back.get_next_primitive_id(), 9) << "reading went on";
}

// The older list form: items with key, type and data holding a parent_id.
std::string list_item(int32_t key, int32_t type, int32_t parent, const std::string& label)
{
    primitive::pointer p = scene_graph::create_primitive(type, label);
    p->id_ = key;
    std::ostringstream element;
    p->save(element, false);
    // Older files keep the parent inside the primitive's own element.
    std::string data = element.str();
    data.insert(data.find('\n') + 1, "<parent_id>\n" + std::to_string(parent) + "\n</parent_id>\n");
    std::ostringstream os;
    os << "<sg_list_iter>\n<key>\n"
       << key << "\n</key>\n<type>\n"
       << type << "\n</type>\n<data>\n"
       << data << "\n</data>\n</sg_list_iter>\n";
    return os.str();
}

TEST_F(scene_xml_test, the_list_form_rebuilds_the_tree_and_never_makes_a_cycle)
{
    const std::string text = "<sg>\n<sg_size>\n5\n</sg_size>\n<sg_list>\n" + list_item(1, 0, -1, "wall") +
                             list_item(2, 0, 1, "on wall") + list_item(3, 4, 5, "parent comes later") +
                             list_item(4, 0, 4, "own parent") + list_item(5, 0, 2, "deep") +
                             "</sg_list>\n</sg>\n";
    scene_graph sg;
    std::istringstream is(text);
    sg.read(is);
    EXPECT_FALSE(logged("sg_size == iter"));
    ASSERT_EQ(sg.get_all_primitives().size(), 5u);
    EXPECT_EQ(sg.get_primitive(2)->get_parent(), sg.get_primitive(1));
    EXPECT_EQ(sg.get_primitive(5)->get_parent(), sg.get_primitive(2));
    EXPECT_EQ(sg.get_primitive(3)->get_parent(), &sg.get_root()) << "its parent came later";
    EXPECT_EQ(sg.get_primitive(4)->get_parent(), &sg.get_root());
    EXPECT_TRUE(logged("names itself as its parent"));
    EXPECT_EQ(sg.get_primitive(3)->get_type(), projector_type);
    EXPECT_EQ(sg.get_next_primitive_id(), 6);

    // A count that does not match is reported; what was read stays. A huge
    // count sizes nothing.
    std::istringstream short_list("<sg>\n<sg_size>\n2000000000\n</sg_size>\n<sg_list>\n" +
                                  list_item(1, 0, -1, "a") + "</sg_list>\n</sg>\n");
    sg.read(short_list);
    EXPECT_TRUE(logged("sg_size == iter"));
    EXPECT_EQ(sg.get_all_primitives().size(), 1u);
}

TEST_F(scene_xml_test, snapshots_restore_poses_key_data_and_selection)
{
    scene_graph sg;
    auto wall = make_object("wall.obj", "wall");
    auto node = std::make_shared<null_primitive>("node");
    sg.add_primitive(wall, false);
    sg.add_primitive(node, false);
    sg.get_key_interface().get_current_state_key()->find_key_data(wall->id_)->bpd.contrast = 0.5;
    std::ostringstream save;
    sg.write_primitive_save(save, {wall.get(), nullptr, node.get()});
    EXPECT_NE(save.str().find("<sak>\n<sak_id>\n0</sak_id>\n<sakd>\n<sakd>\n"), std::string::npos);

    // Moved and re-weighted, then restored in place.
    wall->set_translation_abs({9, 9, 9}, false);
    sg.get_key_interface().get_current_state_key()->find_key_data(wall->id_)->bpd.contrast = 1.0;
    std::istringstream back(save.str());
    sg.read_primitive_save(back);
    EXPECT_EQ(wall->get_translation_abs(), (math::vector3d{0.5, -1, 2}));
    EXPECT_EQ(sg.get_key_interface().get_current_state_key()->find_key_data(wall->id_)->bpd.contrast, 0.5);
    EXPECT_EQ(wall->get_parent(), &sg.get_root());

    // Deleted, then recreated under the root with its stored id, selection
    // and preset entry.
    sg.delete_primitive(node->id_);
    wall->sel_ = true;
    std::istringstream again(save.str());
    sg.read_primitive_save(again);
    primitive* made = sg.get_primitive(2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_label(), "node");
    EXPECT_EQ(made->get_parent(), &sg.get_root());
    EXPECT_NE(sg.get_key_interface().get_current_state_key()->find_key_data(2), nullptr);
    EXPECT_EQ(sg.get_key_interface().get_current_state_key()->key_data_.size(), 2u);
    EXPECT_GT(sg.get_next_primitive_id(), 2);

    // Selection: the current primitive and exactly the listed ids that exist.
    sg.editor_state().current_primitive_id = 2;
    std::ostringstream selection;
    sg.write_primitive_selection(selection, {wall.get()});
    EXPECT_EQ(selection.str(), "<primitive_selection>\n<cur_sel>\n2</cur_sel>\n<sg_list_iter>\n<key> 1 "
                               "</key>\n</sg_list_iter>\n</primitive_selection>\n");
    sg.editor_state().current_primitive_id = -1;
    made->sel_ = true;
    std::istringstream read_selection(selection.str() + "");
    sg.read_primitive_selection(read_selection);
    EXPECT_EQ(sg.get_selected_ids(), (std::vector<int32_t>{1}));
    EXPECT_EQ(sg.editor_state().current_primitive_id, 2);
    std::istringstream gone("<primitive_selection>\n<sg_list_iter>\n<key> 77 </key>\n</sg_list_iter>\n"
                            "<sg_list_iter>\n<key> 2 </key>\n</sg_list_iter>\n</primitive_selection>\n");
    sg.read_primitive_selection(gone);
    EXPECT_EQ(sg.get_selected_ids(), (std::vector<int32_t>{2}));
}

TEST_F(scene_xml_test, scene_presets_and_their_records_read_back)
{
    // Older and sparse forms: an empty name, no <is>, booleans above 1.
    std::istringstream ssk(
        "<ssk>\n<ssk_name>\n\n</ssk_name>\n<ssk_id>\n4\n</ssk_id>\n"
        "<sak_data_iter>\n<sakd>\n<sg_id>\n3\n</sg_id>\n</sakd>\n\n</sak_data_iter>\n"
        "<sak_data_iter>\n<sakd>\n<sg_id>\n5\n</sg_id>\n<is>\n<input_settings>\n<projector>\n"
        "<zarn_input_settings>\n<ir_filter>\n2\n</ir_filter>\n<exposure>\n100\n</exposure>\n"
        "</zarn_input_settings>\n</projector>\n<camera>\n<zarn_input_settings>\n<ir_filter>\n-1\n"
        "</ir_filter>\n</zarn_input_settings>\n</camera>\n</input_settings>\n</is>\n</sakd>\n"
        "</sak_data_iter>\n</ssk>\n");
    scene_state_key key("Preset", -1);
    key.read(ssk);
    EXPECT_EQ(key.name_, "no name");
    EXPECT_EQ(key.id_, 4);
    ASSERT_EQ(key.key_data_.size(), 2u);
    const input_settings defaults;
    EXPECT_EQ(key.key_data_[0].is_.projector.exposure, 4000u) << "role defaults without <is>";
    EXPECT_EQ(key.key_data_[0].is_.reconstruction.ir_power, 15.0);
    EXPECT_TRUE(key.key_data_[1].is_.projector.ir_filter);
    EXPECT_EQ(key.key_data_[1].is_.projector.exposure, 100u);
    EXPECT_FALSE(key.key_data_[1].is_.camera.ir_filter);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // Records: one per primitive.
    key.add_key_data(sg_animation_key_data(3, 9, 9));
    EXPECT_EQ(key.key_data_.size(), 2u);
    EXPECT_EQ(key.key_data_[0].primitive_animation_key_id, -1);

    // A wrong closing tag is reported and reading goes on.
    std::istringstream wrong("<ssk>\n<ssk_id>\n7\n</ssk_ix>\n<ssk_name>\nLate\n</ssk_name>\n</ssk>\n");
    key.read(wrong);
    EXPECT_TRUE(logged("token == \"</ssk_id>\""));
    EXPECT_EQ(key.name_, "Late");
    std::istringstream not_ours("<sakd>");
    key.read(not_ours);
    std::string token;
    not_ours >> token;
    EXPECT_EQ(token, "<sakd>");
}

TEST_F(scene_xml_test, the_key_interface_keeps_presets_by_lowest_free_id)
{
    scene_graph sg;
    sg_animation_key_interface& keys = sg.get_key_interface();
    ASSERT_EQ(keys.get_state_keys().size(), 1u);
    EXPECT_EQ(keys.get_state_keys()[0].name_, "Scene Preset 0");
    EXPECT_EQ(keys.get_blending_interface().get_options().blending_type, 8);
    auto a = std::make_shared<null_primitive>("a");
    sg.add_primitive(a, false);
    keys.create_scene_preset("");
    keys.create_scene_preset("Stage");
    keys.get_state_keys()[1].id_ = 3;
    keys.set_current_id(3);
    keys.create_scene_preset("");
    EXPECT_EQ(keys.get_current_id(), 1);
    EXPECT_EQ(keys.get_current_state_key()->name_, "Scene Preset 1");
    EXPECT_EQ(keys.get_current_state_key()->key_data_.size(), 1u);
    EXPECT_EQ(keys.get_state_keys()[2].name_, "Stage");
    EXPECT_EQ(keys.get_state_key(9), nullptr);

    // <spi> without presets: one made from the scene.
    std::istringstream empty(" <spi>\n <cur> 5 </cur> \n<new_preset_name>\n\n</new_preset_name>\n</spi>");
    keys.new_preset_name_ = "kept";
    keys.read(empty);
    ASSERT_EQ(keys.get_state_keys().size(), 1u);
    EXPECT_EQ(keys.get_state_keys()[0].name_, "Scene Preset 0");
    EXPECT_EQ(keys.get_state_keys()[0].key_data_.size(), 1u);
    EXPECT_EQ(keys.new_preset_name_, "kept");

    std::ostringstream os;
    keys.write(os);
    EXPECT_EQ(os.str().substr(os.str().size() - 6), "</spi>") << "no line feed at the end";

    // Selection text.
    sg.clear_selection();
    EXPECT_EQ(keys.selection_text(""), "<selection> </selection>\n");
    a->sel_anim_ = true;
    sg.editor_state().selection_mode = 1;
    EXPECT_EQ(keys.selection_text("x"), "<selection> 1 </selection>\n<user_data>\nx\n</user_data>\n");

    keys.add_scene_preset(scene_state_key("Copied", 40));
    EXPECT_EQ(keys.get_current_state_key()->name_, "Copied");
    EXPECT_EQ(keys.get_current_id(), 1);
}

class key_transition_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
        clock_.set_ms(start_ms);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }
    void step(double seconds)
    {
        clock_.set_ms(start_ms + int64_t(std::llround(seconds * 1000.0)));
        sg_.get_key_interface().update_transitions();
    }

    static constexpr int64_t start_ms = 1'000'000;
    timing::manual_clock clock_;
    scene_graph sg_;
};

TEST_F(key_transition_test, a_plain_primitive_glides_along_the_smooth_step)
{
    auto node = std::make_shared<null_primitive>("n");
    sg_.add_primitive(node, false);
    node->set_max_speed_t(2.0);
    node->set_max_speed_r(1.0);
    node->set_max_speed_s(4.0);
    node->set_translation_abs({1, 0, 0}, false);
    node->get_keys().add_key("target");
    primitive_animation_key& key = *node->get_keys().get_current_key();
    key.translate = {3, -2, 4};
    key.rotate = {90, 0, -30};
    key.scale = {2, 2, 0.5};
    key.opacity = 0.25;
    key.opacity_dur = 3.0;
    node->get_keys().find_key(1)->opacity = 1.0;
    int moved = 0;
    auto token = sg_.get_primitives_moved_signal().connect([&] { ++moved; });
    sg_.get_key_interface().start_key_transition(node.get(), nullptr);
    ASSERT_EQ(sg_.get_key_interface().get_transitions().size(), 1u);

    const std::vector<double> times = {0.25, 0.5, 1.0, 1.5, 2.5, 3.5, 4.5};
    std::ostringstream program;
    program << "def s(t, d):\n    u = 1.0 if d == 0 else min(t / d, 1.0)\n    return 3*u*u - 2*u**3\n"
            << "for t in [0.25, 0.5, 1.0, 1.5, 2.5, 3.5, 4.5]:\n"
            << "    print(1 + 2*s(t, 2), 90*s(t, 1), 1 + 1*s(t, 4), 1 - 0.75*s(t, 3))\n";
    const std::vector<double> expected = krel::test::parse_numbers(krel::test::run_python(program.str()));
    ASSERT_EQ(expected.size(), times.size() * 4);
    for (size_t i = 0; i < times.size(); ++i)
    {
        step(times[i]);
        EXPECT_NEAR(node->get_translation_abs()[0], expected[4 * i], 1e-9) << times[i];
        EXPECT_NEAR(node->get_rotation_abs()[0], expected[4 * i + 1], 1e-9) << times[i];
        EXPECT_NEAR(node->get_scale_abs()[0], expected[4 * i + 2], 1e-9) << times[i];
        EXPECT_NEAR(node->get_opacity(), expected[4 * i + 3], 1e-9) << times[i];
    }
    EXPECT_TRUE(sg_.get_key_interface().get_transitions().empty()) << "every channel is over at 4.5 s";
    EXPECT_EQ(node->get_scale_abs(), (math::vector3d{2, 2, 0.5}));
    EXPECT_EQ(moved, int(times.size()));
    step(5.0);
    EXPECT_EQ(moved, int(times.size())) << "no transitions, no signal";

    // A restart starts from where the primitive is; a duration of 0 jumps.
    node->get_keys().select_key(0);
    sg_.get_key_interface().start_key_transition(node.get(), nullptr);
    step(6.0);
    const double halfway = node->get_translation_abs()[0];
    EXPECT_GT(halfway, 1.0);
    EXPECT_LT(halfway, 3.0);
    sg_.get_key_interface().start_key_transition(node.get(), nullptr);
    ASSERT_EQ(sg_.get_key_interface().get_transitions().size(), 1u);
    step(6.0);
    EXPECT_NEAR(node->get_translation_abs()[0], halfway, 1e-12) << "no jump at the restart";
    node->set_max_speed_t(0.0);
    sg_.get_key_interface().start_key_transition(node.get(), nullptr);
    step(6.0);
    EXPECT_EQ(node->get_translation_abs()[0], 0.0) << "duration 0 jumps to the key";
}

TEST_F(key_transition_test, devices_fade_out_switch_once_while_dark_and_fade_in)
{
    auto pj = std::make_shared<projector>("");
    sg_.add_primitive(pj, false);
    projector_animation_key& first = *pj->get_current_projector_key();
    first.add_fixture_preset(); // id 1
    first.cur_fd_ = -1;
    pj->get_keys().add_key("second");
    projector_animation_key& second = *pj->get_current_projector_key();
    second.fixture_presets[0].id = 7;
    pj->get_keys().set_current_id(1);
    pj->contrast_ = 0.8;
    sg_animation_key_interface& keys = sg_.get_key_interface();
    keys.pfod_ = 1.0;
    keys.pbd_ = 0.5;
    keys.pfid_ = 2.0;

    // Already showing the key and preset: nothing to do.
    const sg_animation_key_data same(pj->id_, 1, -1);
    keys.start_key_transition(pj.get(), &same);
    EXPECT_TRUE(keys.get_transitions().empty());

    const sg_animation_key_data to(pj->id_, 2, 7);
    keys.start_key_transition(pj.get(), &to);
    ASSERT_EQ(keys.get_transitions().size(), 1u);
    step(0.5);
    EXPECT_NEAR(pj->contrast_, 0.4, 1e-12);
    EXPECT_EQ(pj->get_keys().get_current_id(), 1);

    // Restarted half-way: one record, fading out from the level reached.
    keys.start_key_transition(pj.get(), &to);
    ASSERT_EQ(keys.get_transitions().size(), 1u);
    step(1.0);
    EXPECT_NEAR(pj->contrast_, 0.2, 1e-12);
    step(1.7);
    EXPECT_EQ(pj->contrast_, 0.0);
    EXPECT_EQ(pj->get_keys().get_current_id(), 2) << "applied while dark";
    EXPECT_EQ(second.cur_fd_, 0) << "the preset of id 7";
    step(3.0);
    EXPECT_NEAR(pj->contrast_, 0.8 * 0.5, 1e-12) << "fading in to the level at creation";
    step(4.1);
    EXPECT_EQ(pj->contrast_, 0.8);
    EXPECT_TRUE(keys.get_transitions().empty());

    // A preset index from a file outside the list is never used.
    first.views.clear();
    first.cur_vc_ = 5;
    const sg_animation_key_data back(pj->id_, 1, 99);
    keys.start_key_transition(pj.get(), &back);
    step(10.0);
    EXPECT_EQ(pj->get_keys().get_current_id(), 1);
    EXPECT_EQ(first.cur_fd_, -1);

    // A camera switches at once, whatever the times.
    auto cam = std::dynamic_pointer_cast<projector>(scene_graph::create_primitive(camera_type, ""));
    sg_.add_primitive(cam, false);
    cam->get_keys().add_key("other");
    cam->get_keys().set_current_id(1);
    const sg_animation_key_data cam_to(cam->id_, 2, -1);
    keys.start_key_transition(cam.get(), &cam_to);
    step(10.0);
    EXPECT_EQ(cam->get_keys().get_current_id(), 2) << "switched at the next update";
    EXPECT_EQ(cam->contrast_, 0.0) << "no time has passed: that update shows level 0";
    step(10.001);
    EXPECT_EQ(cam->contrast_, 1.0);
    EXPECT_TRUE(keys.get_transitions().empty());

    // No key at all: no transition.
    auto bare = std::make_shared<null_primitive>("bare");
    sg_.add_primitive(bare, false);
    bare->get_keys().clear();
    keys.start_key_transition(bare.get(), nullptr);
    EXPECT_TRUE(keys.get_transitions().empty());
}

} // namespace
} // namespace krel::sg
