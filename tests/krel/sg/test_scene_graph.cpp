#include "krel/sg/led/led_processor.h"
#include "krel/sg/scene_graph.h"
#include "tests/krel/sg/sg_test_kinds.h"
#include "tests/krel/sg/sg_test_scene.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::sg
{
namespace
{

using scene_graph_test = krel::test::log_capture;
using test::make_null;

TEST_F(scene_graph_test, the_factory_makes_the_kinds_built_here_and_refuses_the_rest)
{
    const primitive::pointer group = scene_graph::create_primitive(primitive_type_null, "Null");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->get_type(), 7);
    EXPECT_TRUE(group->is_a(7));
    for (const int32_t other : {0, 1, 4})
        EXPECT_FALSE(group->is_a(other));
    EXPECT_EQ(static_cast<null_primitive&>(*group).lt_id, -1);
    EXPECT_EQ(group->get_label(), "Null");
    EXPECT_EQ(group->id_, -1);
    EXPECT_EQ(group->get_keys().size(), 1);
    EXPECT_EQ(group->get_keys().get_current_key()->name, "Preset 1");

    // Objects, virtual cameras, the three projector kinds, tracked bodies,
    // measurements, curves, automation, volumetric models and LED
    // processors.
    const struct
    {
        int32_t type;
        std::vector<int32_t> is;
    } made[] = {{0, {0}}, {1, {1}}, {4, {4, 1}}, {5, {5, 1}}, {10, {10, 1}}, {3, {3}}, {11, {11}}, {12, {12}}, {9, {9}}, {2, {2}}, {6, {6}}};
    for (const auto& kind : made)
    {
        const primitive::pointer p = scene_graph::create_primitive(kind.type, "");
        ASSERT_NE(p, nullptr) << kind.type;
        EXPECT_EQ(p->get_type(), kind.type);
        for (const int32_t t : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12})
            EXPECT_EQ(p->is_a(t), std::find(kind.is.begin(), kind.is.end(), t) != kind.is.end())
                << kind.type << " is_a " << t;
    }

    // Kinds not made here, and codes no kind has.
    for (const int32_t type : {8, 13, 14, -1})
    {
        const size_t before = messages_at(log_level_error).size();
        EXPECT_EQ(scene_graph::create_primitive(type, "x"), nullptr) << type;
        const auto errors = messages_at(log_level_error);
        ASSERT_EQ(errors.size(), before + 1) << type;
        EXPECT_EQ(errors.back().message, "scene_graph::create_primitive : could not create primitive");
        EXPECT_EQ(errors.back().module, "global.scene_graph");
    }
}

TEST_F(scene_graph_test, added_primitives_are_numbered_children_first_and_selected)
{
    scene_graph scene;
    EXPECT_TRUE(scene.get_all_primitives().empty());
    EXPECT_EQ(scene.get_primitive_at(0), nullptr);
    EXPECT_EQ(scene.get_primitive(0), nullptr) << "the root is never listed";
    EXPECT_EQ(scene.get_root().id_, 0);

    auto group = make_null("group", -1);
    group->add_child(make_null("one", -1));
    group->add_child(make_null("two", -1));
    scene.add_primitive(group, false);
    EXPECT_EQ(group->children_[0]->id_, 1);
    EXPECT_EQ(group->children_[1]->id_, 2);
    EXPECT_EQ(group->id_, 3);
    EXPECT_EQ(scene.get_next_primitive_id(), 4);
    EXPECT_EQ(scene.get_selected_primitives().size(), 3u);
    EXPECT_EQ(group->parent_, &scene.get_root());
    EXPECT_EQ(scene.get_primitive(2)->get_label(), "two");
    EXPECT_EQ(scene.get_primitive_at(0), group.get());
    EXPECT_EQ(scene.get_model_ids(), std::vector<int32_t>({3, 1, 2}));

    // Adding one already in the tree renumbers it where it is.
    auto single = make_null("single", -1);
    scene.add_primitive(single, true);
    EXPECT_EQ(scene.get_selected_primitives(), std::vector<primitive*>({single.get()}));
    scene.add_primitive(group->children_[0], false);
    EXPECT_EQ(group->children_[0]->id_, 5);
    EXPECT_EQ(group->children_.size(), 2u);
    EXPECT_EQ(scene.get_root().children_.size(), 2u);
    scene.add_primitive(nullptr, true);
    EXPECT_EQ(scene.get_next_primitive_id(), 6);

    // Modified flags are cleared on the whole tree.
    EXPECT_TRUE(scene.get_root().modified_);
    scene.clear_modified();
    EXPECT_FALSE(scene.get_root().modified_);
    for (primitive* p : scene.get_all_primitives())
        EXPECT_FALSE(p->modified_);
    group->children_[1]->set_label("changed");
    EXPECT_TRUE(scene.get_root().modified_);
    EXPECT_TRUE(group->modified_);

    // Emptying keeps the counter.
    scene.clear_state_key_data();
    EXPECT_TRUE(scene.get_all_primitives().empty());
    EXPECT_EQ(group->parent_, nullptr);
    EXPECT_EQ(scene.get_next_primitive_id(), 6);
}

TEST_F(scene_graph_test, ids_read_from_a_file_raise_the_counter_and_duplicates_are_renumbered)
{
    null_primitive source("");
    source.add_child(make_null("a", 40));
    source.add_child(make_null("b", 7));
    source.children_[1]->add_child(make_null("b1", 40)); // a duplicate
    source.add_child(make_null("c", -1));                // no id
    std::ostringstream text;
    text << source;

    scene_graph scene;
    scene.add_primitive(make_null("before", -1), false);
    std::istringstream in(text.str());
    EXPECT_TRUE(scene.read_root(in));
    ASSERT_EQ(scene.get_all_primitives().size(), 4u);
    EXPECT_EQ(scene.get_primitive(40)->get_label(), "a") << "the first keeps its id";
    EXPECT_EQ(scene.get_primitive(7)->get_label(), "b");
    const primitive* b1 = scene.get_primitive(7)->children_[0].get();
    const primitive* c = scene.get_root().children_[2].get();
    EXPECT_EQ(b1->id_, 41);
    EXPECT_EQ(c->id_, 42);
    EXPECT_EQ(scene.get_next_primitive_id(), 43);
    EXPECT_EQ(scene.get_primitive(41), b1);
    EXPECT_TRUE(logged("renumbered: 40->41 -1->42"));

    // A new primitive continues above every id.
    auto added = make_null("added", -1);
    scene.add_primitive(added, false);
    EXPECT_EQ(added->id_, 43);

    // A stream without the root element reads nothing.
    std::istringstream nothing("<something>");
    EXPECT_FALSE(scene.read_root(nothing));
    EXPECT_TRUE(scene.get_all_primitives().empty());
}

TEST_F(scene_graph_test, key_lists_number_name_and_copy_their_keys)
{
    primitive_key_list keys;
    EXPECT_EQ(keys.get_current_id(), -1);
    EXPECT_EQ(keys.get_current_key(), nullptr);
    EXPECT_EQ(keys.add_key(""), 1);
    keys.get_current_key()->translate = {1, 2, 3};
    EXPECT_EQ(keys.add_key(""), 2);
    EXPECT_EQ(keys.get_key(1)->translate, math::vector3d(1, 2, 3)) << "a new key copies the current one";
    keys.get_key(1)->id = 4;
    keys.set_current_id(4);
    EXPECT_EQ(keys.add_key(""), 2);
    EXPECT_EQ(keys.add_key(""), 3);
    EXPECT_EQ(keys.get_current_key()->name, "Preset 3");
    EXPECT_EQ(keys.add_key("Front"), 5);
    EXPECT_EQ(keys.get_current_key()->name, "Front");
    EXPECT_EQ(keys.size(), 5);

    keys.select_key(0);
    EXPECT_EQ(keys.get_current_id(), 1);
    keys.select_key(9);
    keys.select_key(-1);
    EXPECT_EQ(keys.get_current_id(), 1);
    EXPECT_EQ(keys.get_current_index(), 0);
    EXPECT_EQ(keys.get_key(5), nullptr);
    EXPECT_EQ(keys.find_key(4)->name, "Preset 2");

    primitive_key_list copy(keys);
    copy.get_key(0)->name = "changed";
    EXPECT_EQ(keys.get_key(0)->name, "Preset 1");
    EXPECT_EQ(copy.get_current_id(), 1);

    keys.clear();
    EXPECT_EQ(keys.size(), 0);
    EXPECT_EQ(keys.get_current_id(), 1) << "the current id stays";
    EXPECT_EQ(keys.get_current_key(), nullptr);

    // Keys of the three classes in order; an LED key's unknown elements are
    // skipped and the element closes its wrapper.
    std::istringstream in("<pski_save>\n<pjakt_iter>\n<pak>\n<name>\nP\n</name>\n<id> 3 </id>\n</pak>\n"
                          "</pjakt_iter>\n<pski_iter>\n<name>\nkept\n</name>\n<id> 1 </id>\n</pski_iter>\n"
                          "<lpakt_iter>\n<lpak>\n<unknown>\n<x>\n1\n</x>\n</unknown>\n<id>\n7\n</id>\n"
                          "<cur_pr>\n4\n</cur_pr>\n</lpak>\n</lpakt_iter>\n</pski_save>");
    in >> keys;
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys.get_key(0)->type(), 1);
    EXPECT_EQ(keys.get_key(0)->name, "P");
    EXPECT_EQ(keys.get_key(0)->id, 3);
    EXPECT_EQ(keys.get_key(1)->name, "kept");
    ASSERT_EQ(keys.get_key(2)->type(), 2);
    EXPECT_EQ(keys.get_key(2)->name, "State Key");
    EXPECT_EQ(keys.get_key(2)->id, 7);
    EXPECT_EQ(static_cast<led_processor_animation_key*>(keys.get_key(2))->cur_pr, 4);
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

// The scene the whole-scene tests write: groups, objects, a virtual camera,
// projectors of the three kinds with keys, views, presets, calibrations and
// warps.
void build_show_scene(scene_graph& scene)
{
    auto stage = std::make_shared<null_primitive>("Stage");
    stage->set_translation_abs({0, 1, 0}, false);
    auto wall = test::make_object("wall model", "Wall");
    auto floor = test::make_object("floor model", "Floor");
    floor->set_rotation_abs({-90, 0, 0}, false);
    wall->add_child(floor);
    stage->add_child(wall);
    stage->add_child(test::make_camera("Front"));
    scene.add_primitive(stage, true);
    auto rig = std::make_shared<null_primitive>("Rig");
    rig->add_child(test::make_projector(projector_type, "PJ 1", 1));
    rig->add_child(test::make_projector(projector_type, "PJ 2", 2));
    rig->add_child(test::make_projector(moving_light_type, "Spot", 3));
    scene.add_primitive(rig, false);
    scene.add_primitive(test::make_projector(camera_type, "Witness", 4), false);
    scene.set_next_primitive_id(scene.get_next_primitive_id() + 5); // ids given out and deleted since
}

std::string scene_text(const scene_graph& scene)
{
    std::ostringstream os;
    scene.write_root_primitive(os);
    scene.write_next_primitive_id(os);
    return os.str();
}

TEST_F(scene_graph_test, a_whole_scene_round_trips_through_the_root)
{
    scene_graph scene;
    build_show_scene(scene);
    const std::string text = scene_text(scene);
    EXPECT_EQ(text.rfind("<root_primitive>\n<null_primitive>\n<base>\n<primitive>\n", 0), 0u);
    EXPECT_TRUE(text.ends_with("\n</root_primitive>\n\n<next_primitive_id>\n" +
                               std::to_string(scene.get_next_primitive_id()) + "\n</next_primitive_id>\n"));

    scene_graph read;
    std::istringstream in(text + "<world_size>");
    ASSERT_TRUE(read.read_root_primitive(in));
    ASSERT_TRUE(read.read_next_primitive_id(in));
    EXPECT_EQ(scene_text(read), text);
    EXPECT_EQ(read.get_next_primitive_id(), scene.get_next_primitive_id());
    std::string next;
    in >> next;
    EXPECT_EQ(next, "<world_size>");

    const std::vector<primitive*>& before = scene.get_all_primitives();
    const std::vector<primitive*>& after = read.get_all_primitives();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(after[i]->id_, before[i]->id_);
        EXPECT_EQ(after[i]->get_type(), before[i]->get_type());
        EXPECT_EQ(after[i]->get_label(), before[i]->get_label());
        const math::affine_3x4 a = after[i]->get_world_matrix(true), b = before[i]->get_world_matrix(true);
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(a.data_[k], b.data_[k], 1e-9) << before[i]->get_label();
    }
    EXPECT_EQ(read.get_primitives_by_type(4).size(), 2u);
    EXPECT_EQ(read.get_primitives_by_type(1).size(), 5u) << "projectors are virtual cameras too";
    EXPECT_EQ(read.get_model_ids().size(), 4u);
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(scene_graph_test, the_root_readers_leave_other_elements_and_keep_ids_apart)
{
    scene_graph scene;
    std::istringstream foreign("<world_size> 1 1 1");
    EXPECT_FALSE(scene.read_root_primitive(foreign));
    EXPECT_FALSE(scene.read_next_primitive_id(foreign));
    EXPECT_EQ(foreign.tellg(), 0);

    // A counter below an id of the tree is raised above it.
    scene_graph source;
    build_show_scene(source);
    std::ostringstream os;
    source.write_root_primitive(os);
    os << "<next_primitive_id>\n2\n</next_primitive_id>\n";
    std::istringstream in(os.str());
    ASSERT_TRUE(scene.read_root_primitive(in));
    ASSERT_TRUE(scene.read_next_primitive_id(in));
    int32_t highest = 0;
    for (const primitive* p : scene.get_all_primitives())
        highest = std::max(highest, p->id_);
    EXPECT_EQ(scene.get_next_primitive_id(), highest + 1);

    // What the server model hands over each frame.
    EXPECT_FALSE(scene.get_all_projector_depth_maps());
    scene.set_all_projector_depth_maps(true);
    scene.set_output_ids({4, 2});
    EXPECT_TRUE(scene.get_all_projector_depth_maps());
    EXPECT_EQ(scene.get_output_ids(), (std::set<int32_t>{2, 4}));
}

} // namespace
} // namespace krel::sg
