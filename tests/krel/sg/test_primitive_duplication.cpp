#include "krel/sg/curve_primitive.h"
#include "krel/sg/measurement_primitive.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "tests/krel/sg/sg_test_kinds.h"
#include "tests/krel/sg/sg_test_scene.h"

#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using duplication_test = krel::test::log_capture;

// The primitive's element as the copy writes it under the source's id.
std::string text_as(primitive& copy, int32_t id)
{
    const int32_t own = copy.id_;
    copy.id_ = id;
    std::string text = test::text_of(copy, false);
    copy.id_ = own;
    return text;
}

primitive* add(scene_graph& scene, const primitive::pointer& p, bool selected)
{
    scene.add_primitive(p, false);
    p->sel_ = selected;
    return p.get();
}

TEST_F(duplication_test, copies_of_each_kind_carry_every_member_but_the_tree)
{
    auto curve = std::make_shared<curve_primitive>("Curve");
    curve->ct = 0.25;
    curve->da = 2;
    auto measure = std::make_shared<measurement_primitive>("Measurement");
    measure->line_broken = true;
    measure->start.position = {1, 2, 3};
    measure->angle.position = {4, 5, 6};
    auto group = test::make_null("group", 4);
    static_cast<null_primitive&>(*group).lt_id = 12;
    const primitive::pointer sources[] = {test::make_object("box", "Box"),
                                          test::make_camera("Camera view"),
                                          test::make_projector(projector_type, "Projector", 1),
                                          test::make_projector(camera_type, "Camera", 2),
                                          test::make_projector(moving_light_type, "Spot", 3),
                                          group,
                                          measure,
                                          curve,
                                          scene_graph::create_primitive(primitive_type_volumetric_model, "Fog")};
    for (const primitive::pointer& source : sources)
    {
        source->id_ = 7;
        source->add_child(test::make_null("child", 8));
        const primitive::pointer copy = scene_graph::create_primitive_copy(source.get());
        ASSERT_NE(copy, nullptr) << source->get_label();
        EXPECT_EQ(copy->get_type(), source->get_type());
        EXPECT_EQ(copy->id_, -1);
        EXPECT_EQ(copy->parent_, nullptr);
        EXPECT_TRUE(copy->children_.empty()) << source->get_label();
        EXPECT_EQ(text_as(*copy, 7), test::text_of(*source, false)) << source->get_label();
    }
    EXPECT_EQ(scene_graph::create_primitive_copy(nullptr), nullptr);
    EXPECT_TRUE(messages_at(log_level_warning).empty());
}

TEST_F(duplication_test, labels_take_the_next_free_number_after_a_blank)
{
    const struct
    {
        std::string source;
        std::vector<std::string> others;
        std::string expected;
    } cases[] = {
        {"Projector", {"Projector 1", "Projector 2"}, "Projector 3"},
        {"Cube 007", {}, "Cube 8"},
        {"Cube7", {}, "Cube7 1"},
        {"Cube", {}, "Cube 1"},
        {"Cube 3", {"Cube 4", "Cube 5"}, "Cube 6"},
    };
    for (const auto& c : cases)
    {
        scene_graph scene;
        primitive* source = add(scene, test::make_null(c.source, -1), false);
        for (const std::string& other : c.others)
            add(scene, test::make_null(other, -1), false);
        const int32_t next = scene.get_next_primitive_id();
        primitive* copy = scene.duplicate_primitive(source->id_, -1);
        ASSERT_NE(copy, nullptr) << c.source;
        EXPECT_EQ(copy->get_label(), c.expected);
        EXPECT_EQ(copy->id_, next);
        EXPECT_EQ(scene.get_next_primitive_id(), next + 1);
        EXPECT_EQ(scene.get_primitive(copy->id_), copy);
    }
}

TEST_F(duplication_test, the_copy_goes_after_the_last_selected_sibling_or_first_under_a_parent)
{
    auto labels = [](const primitive& node)
    {
        std::vector<std::string> out;
        for (const auto& child : node.children_)
            out.push_back(child->get_label());
        return out;
    };
    scene_graph scene;
    primitive* a = add(scene, test::make_null("a", -1), true);
    primitive* b = add(scene, test::make_null("b", -1), false);
    add(scene, test::make_null("c", -1), true);
    primitive* d = add(scene, test::make_null("d", -1), false);
    auto group = test::make_null("g", -1);
    add(scene, group, false);
    auto inner = test::make_null("g1", -1);
    group->add_child(inner);
    scene.add_primitive(inner, false); // selected, but under another parent
    group->children_collapsed_ = true;
    a->sel_anim_ = true;
    a->add_child(test::make_null("a1", -1));
    scene.add_primitive(a->children_[0], false);
    a->children_[0]->sel_ = false;

    // After the later selected sibling c, not after g1; selection kept, the
    // animation selection not, no children copied.
    primitive* copy = scene.duplicate_primitive(a->id_, -1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(labels(scene.get_root()), std::vector<std::string>({"a", "b", "c", "a 1", "d", "g"}));
    EXPECT_TRUE(copy->sel_);
    EXPECT_FALSE(copy->sel_anim_);
    EXPECT_TRUE(copy->children_.empty());

    // With no other selected sibling (g1 is selected but under g), right
    // after the source.
    scene.clear_selection();
    inner->sel_ = true;
    ASSERT_NE(scene.duplicate_primitive(b->id_, -1), nullptr);
    EXPECT_EQ(labels(scene.get_root()), std::vector<std::string>({"a", "b", "b 1", "c", "a 1", "d", "g"}));

    // Under a parent: its first child, and the parent is expanded.
    primitive* under = scene.duplicate_primitive(d->id_, group->id_);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(labels(*group), std::vector<std::string>({"d 1", "g1"}));
    EXPECT_FALSE(group->children_collapsed_);
    EXPECT_EQ(under->parent_, group.get());
}

TEST_F(duplication_test, unknown_sources_and_kinds_without_copy_are_refused_without_using_an_id)
{
    scene_graph scene;
    primitive* tracked = add(scene, scene_graph::create_primitive(primitive_type_tracking, "Tracked"), false);
    primitive* automation = add(scene, scene_graph::create_primitive(primitive_type_automation, "Auto"), false);
    const int32_t next = scene.get_next_primitive_id();
    const size_t count = scene.get_all_primitives().size();
    for (const int32_t id : {tracked->id_, automation->id_})
    {
        const size_t before = messages_at(log_level_warning).size();
        EXPECT_EQ(scene.duplicate_primitive(id, -1), nullptr) << id;
        const auto warnings = messages_at(log_level_warning);
        ASSERT_EQ(warnings.size(), before + 1);
        EXPECT_EQ(warnings.back().message, "scene_graph::create_primitive : could not create primitive");
        EXPECT_EQ(warnings.back().module, "global.scen_graph");
    }
    for (const int32_t id : {-1, 0, 99})
        EXPECT_EQ(scene.duplicate_primitive(id, -1), nullptr) << id;
    EXPECT_EQ(scene.get_next_primitive_id(), next);
    EXPECT_EQ(scene.get_all_primitives().size(), count);
}

TEST_F(duplication_test, every_scene_preset_gives_the_copy_the_sources_settings_under_its_own_ids)
{
    scene_graph scene;
    sg_animation_key_interface& keys = scene.get_key_interface();
    primitive* source = add(scene, test::make_projector(projector_type, "Projector", 1), true);
    keys.create_scene_preset("second");
    keys.create_scene_preset("third");
    ASSERT_EQ(keys.get_state_keys().size(), 3u);
    // Presets 0 and 1 hold settings for the source; preset 2 has no record.
    for (int k = 0; k < 2; ++k)
    {
        sg_animation_key_data* data = keys.get_state_keys()[k].find_key_data(source->id_);
        ASSERT_NE(data, nullptr);
        data->bpd.black_level = 0.125 * (k + 1);
        data->bpd.contrast = 0.5;
        data->fix_preset_id = 3;
        data->primitive_animation_key_id = 0;
        data->is_.camera.exposure = 7 + k;
        data->mask_.set_width(64);
    }
    keys.get_state_keys()[2].remove_key_data(source->id_);

    primitive* copy = scene.duplicate_primitive(source->id_, -1);
    ASSERT_NE(copy, nullptr);
    for (int k = 0; k < 3; ++k)
    {
        const sg_animation_key_data* data = keys.get_state_keys()[k].find_key_data(copy->id_);
        ASSERT_NE(data, nullptr) << k;
        EXPECT_EQ(data->sg_id, copy->id_);
        EXPECT_EQ(data->primitive_animation_key_id, copy->get_keys().get_current_id());
        EXPECT_EQ(data->fix_preset_id, -1);
        EXPECT_EQ(data->mask_.get_width(), 0) << "the mask is not shared";
        if (k < 2)
        {
            EXPECT_EQ(data->bpd, keys.get_state_keys()[k].find_key_data(source->id_)->bpd);
            EXPECT_EQ(data->is_.camera.exposure, 7 + k);
        }
        else
            EXPECT_EQ(data->bpd, blending::blending_parameters_data());
    }
}

TEST_F(duplication_test, a_new_projector_is_numbered_entered_in_the_presets_and_alone_selected)
{
    scene_graph scene;
    add(scene, test::make_null("a", -1), true);
    add(scene, test::make_null("b", -1), true);
    scene.get_key_interface().create_scene_preset("second");
    const int32_t next = scene.get_next_primitive_id();
    primitive* made = scene.add_projector();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_type(), projector_type);
    EXPECT_EQ(made->get_label(), "Projector");
    EXPECT_EQ(made->get_model_name(), "Projector");
    EXPECT_EQ(made->id_, next);
    EXPECT_EQ(made->parent_, &scene.get_root());
    EXPECT_EQ(scene.get_selected_primitives(), std::vector<primitive*>({made}));
    for (scene_state_key& key : scene.get_key_interface().get_state_keys())
        EXPECT_NE(key.find_key_data(made->id_), nullptr) << key.name_;
}

} // namespace
} // namespace krel::sg
