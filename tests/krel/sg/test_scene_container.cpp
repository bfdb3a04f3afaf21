#include "krel/io/dmx/dmx_manager.h"
#include "krel/sg/blend_file.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "tests/krel/sg/sg_test_kinds.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace krel::sg
{
namespace
{

using test::make_object;
using test::make_projector;

using scene_container_test = krel::test::log_capture;

std::vector<int32_t> ids(const std::vector<primitive*>& list)
{
    std::vector<int32_t> out;
    for (const primitive* p : list)
        out.push_back(p->id_);
    return out;
}

std::shared_ptr<null_primitive> group_of_two()
{
    auto group = std::make_shared<null_primitive>("g");
    group->add_child(std::make_shared<null_primitive>("c1"));
    group->add_child(std::make_shared<null_primitive>("c2"));
    return group;
}

TEST_F(scene_container_test, a_scene_with_only_the_root_answers_empty)
{
    scene_graph sg;
    EXPECT_TRUE(sg.get_all_primitives().empty());
    EXPECT_EQ(sg.get_primitive_at(0), nullptr);
    EXPECT_EQ(sg.get_primitive(0), nullptr) << "the root is not its own descendant";
    EXPECT_TRUE(sg.get_objects().empty());
    EXPECT_TRUE(sg.get_projectors(false, false, false).empty());
    EXPECT_TRUE(sg.get_camera_ids().empty());
    EXPECT_TRUE(sg.get_model_ids().empty());
    EXPECT_TRUE(sg.get_surface_ids().empty());
    EXPECT_TRUE(sg.get_primitive_ids().empty());
    EXPECT_EQ(sg.get_single_selected_primitive(), nullptr);
    EXPECT_EQ(sg.get_world_size(), (math::vector3d{20, 20, 20}));
    EXPECT_EQ(sg.get_primitive_translation(3), (math::vector3d{0, 0, 0}));
}

TEST_F(scene_container_test, groups_are_numbered_children_first_and_queries_sort_the_kinds)
{
    scene_graph sg;
    auto group = group_of_two();
    sg.add_primitive(group, false);
    EXPECT_EQ(group->children_[0]->id_, 1);
    EXPECT_EQ(group->children_[1]->id_, 2);
    EXPECT_EQ(group->id_, 3);
    EXPECT_EQ(sg.get_next_primitive_id(), 4);
    EXPECT_EQ(sg.get_selected_ids(), (std::vector<int32_t>{3, 1, 2})) << "pre-order, all selected";

    auto pj = make_projector(projector_type, "pj", 1);
    auto cam = make_projector(camera_type, "cam", 2);
    auto ml = make_projector(moving_light_type, "ml", 3);
    auto vc = std::make_shared<virtual_camera>("");
    auto wall = make_object("wall.obj", "wall");
    auto deco = make_object("file.blend|mesh", "deco");
    deco->display_mode = display_mode_decorative;
    auto prefix = make_object("file.blender", "prefix only");
    for (const auto& p : std::vector<primitive::pointer>{pj, cam, ml, vc, wall, deco, prefix})
        sg.add_primitive(p, true);
    EXPECT_EQ(sg.get_single_selected_primitive(), prefix.get());

    EXPECT_EQ(ids(sg.get_projectors(false, false, false)),
              (std::vector<int32_t>{pj->id_, cam->id_, ml->id_}));
    EXPECT_EQ(ids(sg.get_projectors(true, true, true)), (std::vector<int32_t>{pj->id_}));
    const std::vector<int32_t> cameras = sg.get_camera_ids();
    const std::vector<int32_t> models = sg.get_model_ids();
    EXPECT_EQ(cameras, (std::vector<int32_t>{pj->id_, cam->id_, ml->id_, vc->id_}));
    for (int32_t id : models)
        EXPECT_EQ(std::count(cameras.begin(), cameras.end(), id), 0) << id;
    EXPECT_EQ(sg.get_model_labels().size(), models.size());
    EXPECT_EQ(sg.get_surface_ids(), (std::vector<int32_t>{wall->id_, prefix->id_}));

    // Model names match up to the first "|", exactly.
    EXPECT_EQ(ids(sg.get_primitives_by_model("file.blend")), (std::vector<int32_t>{deco->id_}));
    EXPECT_TRUE(sg.has_primitive_with_model("wall.obj"));
    EXPECT_FALSE(sg.has_primitive_with_model("file"));

    EXPECT_EQ(ids(sg.get_primitives({wall->id_, -1, 999, wall->id_})),
              (std::vector<int32_t>{wall->id_, wall->id_}));
    EXPECT_EQ(ids(sg.get_root_children_by_type(primitive_type_null)), (std::vector<int32_t>{3}));
    EXPECT_EQ(sg.get_object(pj->id_), nullptr);
    EXPECT_EQ(sg.get_object(wall->id_), wall.get());
    EXPECT_EQ(sg.get_primitive_translation(wall->id_), wall->get_translation_abs());
}

TEST_F(scene_container_test, deleting_takes_the_primitive_out_of_every_key_and_preset)
{
    scene_graph sg;
    auto wall = make_object("wall.obj", "wall");
    auto cube = make_object("cube.obj", "cube");
    sg.add_primitive(wall, false); // 1
    sg.add_primitive(cube, false); // 2
    auto pj = std::make_shared<projector>("");
    projector_animation_key& key = *pj->get_current_projector_key();
    key.views[0].prim_ref_id_ = wall->id_;
    key.add_view_control().fix_data_.linked_ids = {{wall->id_, false}, {cube->id_, true}, {wall->id_, false}};
    key.add_fixture_preset().linked_ids = {{cube->id_, false}, {wall->id_, false}};
    sg.add_primitive(pj, false);
    sg.get_key_interface().create_scene_preset("second");
    ASSERT_NE(sg.get_key_interface().get_state_keys()[0].find_key_data(wall->id_), nullptr);

    EXPECT_EQ(sg.get_linked_projectors(wall.get()), (std::vector<primitive*>{pj.get()}));
    sg.delete_primitive(wall->id_);
    EXPECT_EQ(sg.get_primitive(1), nullptr);
    EXPECT_EQ(key.view_control_count(), 1) << "the view of the wall is gone";
    EXPECT_EQ(key.views[0].fix_data_.linked_ids.size(), 2u) << "one link of the wall is dropped per list";
    EXPECT_EQ(key.fixture_presets[0].linked_ids.size(), 1u);
    for (scene_state_key& preset : sg.get_key_interface().get_state_keys())
    {
        EXPECT_EQ(preset.find_key_data(1), nullptr) << preset.name_;
        EXPECT_NE(preset.find_key_data(cube->id_), nullptr) << preset.name_;
    }

    // A selected group with a selected child goes once.
    sg.clear_selection();
    auto group = group_of_two();
    sg.add_primitive(group, true);
    group->children_[0]->sel_ = false;
    const size_t before = sg.get_all_primitives().size();
    sg.delete_selected_primitives();
    EXPECT_EQ(sg.get_all_primitives().size(), before - 3);
    EXPECT_EQ(sg.get_next_primitive_id(), 7);

    sg.delete_primitive(12345); // nothing
    sg.clear_state_key_data();
    EXPECT_TRUE(sg.get_all_primitives().empty());
    auto later = std::make_shared<null_primitive>("later");
    sg.add_primitive(later, false);
    EXPECT_EQ(later->id_, 7) << "numbering goes on after emptying";
}

TEST_F(scene_container_test, the_change_signal_comes_once_per_changed_frame_and_metadata_only_for_known_ids)
{
    scene_graph sg;
    int changed = 0;
    auto token = sg.get_changed_signal().connect([&] { ++changed; });
    sg.update();
    EXPECT_EQ(changed, 1) << "a new scene counts as changed once";
    sg.update();
    EXPECT_EQ(changed, 1) << "no change, no signal";
    sg.add_primitive(std::make_shared<null_primitive>("a"), false);
    sg.add_primitive(std::make_shared<null_primitive>("b"), false);
    sg.update();
    EXPECT_EQ(changed, 2) << "two changes, one signal";
    sg.update();
    EXPECT_EQ(changed, 2);

    std::vector<int> told;
    auto meta = sg.get_metadata_changed_signal().connect([&](int id) { told.push_back(id); });
    sg.set_metadata(99, "nothing");
    sg.set_metadata(-1, "nothing");
    EXPECT_TRUE(told.empty());
    sg.set_metadata(2, "Meta");
    EXPECT_EQ(told, (std::vector<int>{2}));
    EXPECT_EQ(sg.get_primitive(2)->smd_, "Meta");

    auto mode4 = make_object("m", "m");
    mode4->display_mode = 4;
    sg.add_primitive(mode4, false);
    sg.collect_mode_4_objects();
    EXPECT_EQ(sg.pending_mode_4_ids_.size(), 1u);
    EXPECT_TRUE(sg.pending_mode_4_ids_[mode4->id_]);
}

TEST_F(scene_container_test, linked_ids_follow_the_key_and_bring_parents_of_child_objects)
{
    scene_graph sg;
    auto parent = make_object("p", "p");
    auto child = make_object("c", "c");
    child->hierarchy_mode = hierarchy_mode_child;
    parent->add_child(child);
    sg.add_primitive(parent, false); // child 1, parent 2
    auto top = make_object("t", "t");
    top->hierarchy_mode = hierarchy_mode_child;
    sg.add_primitive(top, false); // 3
    auto pj = std::make_shared<projector>("");
    projector_animation_key& key = *pj->get_current_projector_key();
    key.views[0].fix_data_.linked_ids = {{1, false}, {5, true}};
    key.add_view_control().fix_data_.linked_ids = {{3, false}};
    sg.add_primitive(pj, false);

    EXPECT_EQ(key.get_linked_ids(false), (std::vector<int32_t>{3}));
    // Every view's ids, the second view's first; child objects add their
    // parents, an object under the root adds the root.
    EXPECT_EQ(sg.get_linked_primitive_ids(pj->id_), (std::vector<int32_t>{3, 1, 0, 2}));
    EXPECT_EQ(sg.get_linked_primitive_ids(top->id_), (std::vector<int32_t>{3}));
    EXPECT_TRUE(sg.get_linked_primitive_ids(-1).empty());
    EXPECT_TRUE(sg.get_linked_primitive_ids(77).empty());
}

TEST_F(scene_container_test, the_factories_give_each_kind_its_defaults)
{
    const auto camera = std::dynamic_pointer_cast<projector>(scene_graph::create_primitive(camera_type, "x"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->get_model_name(), "Camera");
    EXPECT_EQ(camera->get_label(), "Camera");
    EXPECT_EQ(camera->get_projection_color(), (std::array<double, 4>{0.2, 0.2, 1.0, 1.0}));
    EXPECT_EQ(camera->texture_projection_mix_, 0.0);
    EXPECT_EQ(camera->silhouette_opacity_, 0.3);
    const auto light =
        std::dynamic_pointer_cast<projector>(scene_graph::create_primitive(moving_light_type, "y"));
    EXPECT_EQ(light->get_model_name(), "Moving Light");
    EXPECT_EQ(light->get_projection_color(), (std::array<double, 4>{1.0, 0.5, 0.2, 1.0}));
    const auto vp = std::dynamic_pointer_cast<virtual_camera>(scene_graph::create_primitive(15, "vp"));
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(vp->projection_color_, (std::array<double, 4>{1.0, 1.0, 0.2, 1.0}));
    for (int32_t refused : {8, 13, 14})
    {
        const size_t before = messages_at(log_level_error).size();
        EXPECT_EQ(scene_graph::create_primitive(refused, ""), nullptr);
        EXPECT_EQ(messages_at(log_level_error).size(), before + 1);
    }

    const struct
    {
        const char* name;
        int32_t type;
    } by_name[] = {{"Camera", camera_type},
                   {"camera", primitive_type_object},
                   {"Projector", projector_type},
                   {"Moving Light", moving_light_type},
                   {"Null", primitive_type_null},
                   {"Virtual Camera", primitive_type_virtual_camera},
                   {"wall.obj", primitive_type_object}};
    for (const auto& c : by_name)
    {
        const primitive::pointer p = scene_graph::create_primitive_from_name(c.name);
        EXPECT_EQ(p->get_type(), c.type) << c.name;
    }
    EXPECT_EQ(scene_graph::create_primitive_from_name("camera")->get_model_name(), "camera");
}

TEST_F(scene_container_test, adding_by_name_selects_and_grouping_keeps_the_place_and_order)
{
    scene_graph sg;
    auto a = std::make_shared<null_primitive>("a");
    auto b = std::make_shared<null_primitive>("b");
    auto c = std::make_shared<null_primitive>("c");
    for (const auto& p : {a, b, c})
        sg.add_primitive(p, false);
    primitive* pj = sg.import_blend_file("Projector", nullptr);
    ASSERT_NE(pj, nullptr);
    EXPECT_EQ(pj->id_, 4);
    EXPECT_EQ(sg.get_selected_ids(), (std::vector<int32_t>{4})) << "alone selected";
    EXPECT_NE(sg.get_key_interface().get_current_state_key()->find_key_data(4), nullptr);
    primitive* under = sg.import_blend_file("Camera", pj);
    EXPECT_EQ(under->get_parent(), pj);
    EXPECT_EQ(sg.get_selected_ids(), (std::vector<int32_t>{4, 5})) << "selection kept under a parent";

    // Grouping b and c: a "Null" where b was, holding b then c, not selected.
    sg.clear_selection();
    b->sel_ = c->sel_ = true;
    sg.group_selected_primitives();
    const auto& top = sg.get_root().children_;
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].get(), a.get());
    EXPECT_EQ(top[1]->get_label(), "Null");
    EXPECT_FALSE(top[1]->sel_);
    ASSERT_EQ(top[1]->children_.size(), 2u);
    EXPECT_EQ(top[1]->children_[0].get(), b.get());
    EXPECT_EQ(top[1]->children_[1].get(), c.get());

    // Different parents: refused with a warning.
    sg.clear_selection();
    a->sel_ = b->sel_ = true;
    sg.group_selected_primitives();
    EXPECT_TRUE(logged("3D Scene : Unable to create Group from current selection"));
    EXPECT_EQ(sg.get_root().children_.size(), 3u);
}

TEST_F(scene_container_test, blender_files_stay_in_the_model_folder_and_their_objects_nest_as_in_the_file)
{
    scene_graph sg;
    sg.set_model_directory("/nonexistent-models");
    sg.add_primitive(std::make_shared<null_primitive>("other"), false);
    primitive* group = sg.import_blend_file("../../etc/stage.blend", sg.get_primitive(1));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->get_label(), "stage.blend") << "only the final name component";
    EXPECT_TRUE(logged("/nonexistent-models/stage.blend")) << "looked up in the model folder";
    EXPECT_FALSE(logged("/nonexistent-models/../"));
    EXPECT_EQ(group->get_parent(), &sg.get_root());
    EXPECT_EQ(group->get_rotation_abs(), (math::vector3d{-90, 0, 0}));

    // A has parent B, B is in collection C; D is in C and E.
    std::vector<blend_object> objects(4);
    objects[0] = {"A", "B", 1, "meshA", {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, true};
    objects[1] = {"B", "", 1, "meshB", {}, {}, {1, 1, 1}, false};
    objects[2] = {"D", "", 2, "", {}, {}, {1, 1, 1}, true};
    objects[3] = {"F", "", 0, "", {}, {}, {1, 1, 1}, true};
    const std::vector<blend_collection> collections = {{"C", {}, {"B", "D"}}, {"E", {}, {"D"}}};
    const auto made = scene_graph::build_blend_primitives(objects, collections, "stage.blend|");
    ASSERT_EQ(made.size(), 6u);
    EXPECT_EQ(made[0]->get_model_name(), "stage.blend|meshA");
    EXPECT_EQ(made[0]->get_parent(), made[1].get());
    EXPECT_EQ(made[1]->get_opacity(), 0.0) << "hidden in the file";
    EXPECT_EQ(made[1]->get_parent(), made[4].get());
    EXPECT_EQ(made[4]->get_label(), "C");
    EXPECT_EQ(made[2]->get_type(), primitive_type_virtual_camera);
    EXPECT_EQ(made[2]->get_parent(), made[4].get()) << "in the first collection that lists it";
    EXPECT_EQ(made[3]->get_type(), primitive_type_null);
    EXPECT_EQ(made[5]->children_.size(), 0u);
}

class fixture_patch_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        dmx().clear();
        dmx().add_profile(7, "Mac Viper");
        dmx().add_profile(30, "Tessik Tracker");
        folder_ = std::filesystem::temp_directory_path() / ("krel_patch_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder_);
        dmx().clear();
        log_capture::TearDown();
    }
    static io::dmx::dmx_manager& dmx() { return *io::dmx::dmx_manager::instance(); }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (folder_ / name).string();
        std::ofstream(path) << text;
        return path;
    }
    static int32_t fixture_of(const primitive& p) { return p.get_current_projector_key()->fix_id; }

    std::filesystem::path folder_;
};

TEST_F(fixture_patch_test, one_patched_light_takes_its_label_pose_and_breaks)
{
    const struct
    {
        int32_t fixture_id, sub_id;
        const char* label;
    } labels[] = {{12, 3, "12 - Spot 3"}, {12, -1, "12 - Spot"}, {-1, 3, "Spot 3"}};
    for (const auto& c : labels)
        EXPECT_EQ(scene_graph::create_patched_moving_light("Spot", "Mac Viper", 7, c.fixture_id, c.sub_id, {},
                                                           {}, {}, {1, 1, 1})
                      ->get_label(),
                  c.label);

    // Universe 1 address 512 and address 1; an address of 0 and one past the
    // last universe are skipped with the light's warning.
    const auto light = scene_graph::create_patched_moving_light(
        "Spot", "Mac Viper", 7, 12, -1, {1024, 0, 513, 64000 * 512 + 1}, {1, 2, 3}, {90, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(light->is_a(moving_light_type));
    EXPECT_EQ(light->get_model_name(), "Moving Light");
    EXPECT_EQ(light->get_translation_abs(), (math::vector3d{1, 3, -2}));
    EXPECT_NEAR(light->get_rotation_abs()[0], 0.1, 1e-9);
    const io::dmx::dmx_manager::fixture f = dmx().get_fixture(fixture_of(*light));
    ASSERT_GE(f.id, 0);
    EXPECT_EQ(f.name, "12 - Spot");
    EXPECT_EQ(f.f_id, 12);
    ASSERT_EQ(f.breaks.size(), 3u);
    EXPECT_EQ(f.breaks[0].universe, 1);
    EXPECT_EQ(f.breaks[0].channel, 511);
    EXPECT_EQ(f.breaks[1].universe, 0) << "break 2 left unpatched";
    EXPECT_EQ(f.breaks[1].channel, 0);
    EXPECT_EQ(f.breaks[2].universe, 1);
    EXPECT_EQ(f.breaks[2].channel, 0);
    EXPECT_TRUE(logged("DMX address 0 of 12 - Spot"));
    EXPECT_TRUE(logged("DMX address 32768001 of 12 - Spot"));

    // A missing profile still makes the light, with the warning.
    const auto lost =
        scene_graph::create_patched_moving_light("Wash", "Nowhere", 9, 4, -1, {1}, {}, {}, {1, 1, 1});
    ASSERT_NE(lost, nullptr);
    EXPECT_LT(fixture_of(*lost), 0);
    EXPECT_TRUE(
        logged("Fixtures Import: Cannot find the associated fixture profile #9 - Nowhere for 4 - Wash. \nFor "
               "grandMA3 fixture profiles"));
}

TEST_F(fixture_patch_test, grandma2_and_grandma3_patches_become_moving_lights)
{
    const std::string ma2 = write("show.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<MA major_vers="3">
<Info datetime="2026-01-01T10:00:00" showfile="tour" />
<Layer index="1" name="Truss">
<Fixture index="1" name="Spot" fixture_id="12">
<FixtureType name="Mac Viper" No="7">
</FixtureType>
<SubFixture index="3" react_to_grandmaster="true">
<Patch>
<Address>1024</Address>
</Patch>
<AbsolutePosition>
<Location x="1" y="2" z="3" />
<Rotation x="90" y="0" z="0" />
</AbsolutePosition>
</SubFixture>
</Fixture>
<Fixture index="2" name="Bar" fixture_id="20">
<FixtureType name="LED Bar" No="8">
</FixtureType>
<SubFixture index="1">
</SubFixture>
<SubFixture index="2">
</SubFixture>
</Fixture>
</Layer>
</MA>
)");
    scene_graph sg;
    ASSERT_TRUE(sg.import_fixture_patch(ma2));
    ASSERT_EQ(sg.get_root().children_.size(), 1u);
    const primitive& root = *sg.get_root().children_[0];
    EXPECT_EQ(root.get_label(), "tour");
    ASSERT_EQ(root.children_.size(), 1u);
    const primitive& layer = *root.children_[0];
    EXPECT_EQ(layer.get_label(), "Truss");
    ASSERT_EQ(layer.children_.size(), 2u);
    const primitive& spot = *layer.children_[0];
    EXPECT_EQ(spot.get_label(), "12 - Spot 3") << "one sub-fixture: directly under the layer";
    EXPECT_EQ(spot.get_translation_abs(), (math::vector3d{1, 3, -2}));
    EXPECT_EQ(dmx().get_fixture(fixture_of(spot)).breaks.at(0).channel, 511);
    EXPECT_EQ(layer.children_[1]->get_label(), "Bar");
    EXPECT_EQ(layer.children_[1]->children_.size(), 2u) << "a sub-group holds the sub-fixtures";
    EXPECT_TRUE(logged("Cannot find the associated fixture profile #8 - LED Bar for 20 - Bar 1"));
    EXPECT_EQ(sg.get_selected_ids().size(), 6u);

    const std::string ma3 = write("rig.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<GMA3 DataVersion="1.9">
<Fixture Name="Spot" FID="12" Mode="7.DMXModes.Standard" Patch="1.512" Layer="Truss 1" PosX="1" PosY="2" PosZ="3" DMXInvertPan="Inverted">
<Fixture Name="TESSIK tag" Mode="30.DMXModes.Basic" Patch="2.001" Layer="Trackers">
</Fixture>
</Fixture>
<Fixture Name="Wash" FID="13" Mode="13" Patch="1.001" Class="Washes">
</Fixture>
<Fixture Name="Tessik alone" Mode="30" Patch="4.001" Class="Lost">
</Fixture>
</GMA3>
)");
    scene_graph rig;
    ASSERT_TRUE(rig.import_fixture_patch(ma3));
    const primitive& top = *rig.get_root().children_.at(0);
    EXPECT_EQ(top.get_label(), "rig");
    ASSERT_EQ(top.children_.size(), 2u) << "a group whose records make nothing is dropped";
    EXPECT_EQ(top.children_[0]->get_label(), "Truss 1");
    EXPECT_EQ(top.children_[1]->get_label(), "Washes");
    const primitive& ma3_spot = *top.children_[0]->children_.at(0);
    EXPECT_EQ(ma3_spot.get_label(), "12 - Spot");
    EXPECT_TRUE(ma3_spot.children_.empty()) << "the tracker makes no light";
    const io::dmx::dmx_manager::fixture spot_fixture = dmx().get_fixture(fixture_of(ma3_spot));
    EXPECT_TRUE(spot_fixture.invert_pan);
    ASSERT_EQ(spot_fixture.breaks.size(), 2u);
    EXPECT_EQ(spot_fixture.breaks[0].universe, 1);
    EXPECT_EQ(spot_fixture.breaks[0].channel, 511);
    EXPECT_EQ(spot_fixture.breaks[1].profile, "Tessik Tracker");
    EXPECT_EQ(spot_fixture.breaks[1].universe, 2);
    EXPECT_EQ(spot_fixture.breaks[1].channel, 0);
    EXPECT_EQ(top.children_[1]->children_.at(0)->get_label(), "13 - Wash");

    // Neither patch: reported, nothing added; the extension must be ".xml".
    EXPECT_FALSE(rig.import_fixture_patch(write("other.xml", "<Other>\n</Other>\n")));
    EXPECT_TRUE(logged("other.xml is not recognized as a grandMA2 or grandMA3 fixture patch file."));
    EXPECT_FALSE(rig.import_fixture_patch(write("show.XML", "<MA>\n</MA>\n")));
    EXPECT_TRUE(logged("only XML patch files from grandMA are supported"));
    EXPECT_EQ(rig.get_root().children_.size(), 1u);
    EXPECT_TRUE(rig.import_fixture_patch(write("empty.xml", "<MA>\n</MA>\n")));
    EXPECT_EQ(rig.get_root().children_.size(), 2u) << "a recognised file without fixtures adds its group";
}

} // namespace
} // namespace krel::sg
