#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_renderer.h"
#include "krel/sg/sg_ui.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace krel::sg
{
namespace
{

using math::vector3d;

class projector_array_test : public krel::test::log_capture
{
  protected:
    // A centre projector at the origin with `count` projector children.
    std::shared_ptr<projector> make_array(int count)
    {
        auto centre =
            std::static_pointer_cast<projector>(scene_graph::create_primitive(projector_type, "centre"));
        centre->set_translation_abs({}, false);
        centre->set_rotation_abs({}, false);
        for (int i = 0; i < count; ++i)
            centre->add_child(scene_graph::create_primitive(projector_type, "child"));
        return centre;
    }

    static vector3d world_position(const primitive& p) { return p.transform_point({}, false); }

    static void expect_near(const vector3d& a, const vector3d& b, const std::string& what,
                            double tolerance = 1e-9)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a.data_[k], b.data_[k], tolerance) << what << " component " << k;
    }
};

TEST_F(projector_array_test, children_take_the_cells_of_grids_rings_and_arcs)
{
    struct layout_case
    {
        const char* name;
        int32_t aw, ah, ad;
        double awo, aho, ring_x;
        std::vector<vector3d> offsets; // in child order
    };
    const layout_case cases[] = {
        {"row of three", 3, 1, 0, 2.0, 1.0, 1.0, {{-2, 0, 0}, {2, 0, 0}}},
        // The centre is column 1, row 1.
        {"two by two", 2, 2, 1, 1.5, 0.5, 1.0, {{-1.5, -0.5, 0}, {-1.5, 0, 0}, {0, -0.5, 0}}},
        {"unknown mode is a grid", 3, 1, 7, 1.0, 1.0, 1.0, {{-1, 0, 0}, {1, 0, 0}}},
        // Ring of four: theta -180, -90, +90 on the ellipse (x radius, z radius awo).
        {"ring", 4, 1, 2, 3.0, 1.0, 2.0, {{0, 0, -6}, {-2, 0, -3}, {2, 0, -3}}},
        // Arc: awo 12.5 fiftieths = a quarter turn per column, radius 1.
        {"arc",
         3,
         2,
         3,
         12.5,
         0.5,
         1.0,
         {{-1, -0.5, -1}, {-1, 0, -1}, {0, -0.5, 0}, {1, -0.5, -1}, {1, 0, -1}}},
        // An arc step of 0 from a file: no angle, no division.
        {"arc of step 0", 3, 1, 3, 0.0, 1.0, 1.0, {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const layout_case& c : cases)
    {
        auto centre = make_array(int(c.offsets.size()));
        centre->array_.aw = c.aw;
        centre->array_.ah = c.ah;
        centre->array_.ad = c.ad;
        centre->array_.awo = c.awo;
        centre->array_.aho = c.aho;
        centre->array_.ring_radius_x = c.ring_x;
        ASSERT_TRUE(centre->update_array()) << c.name;
        for (size_t i = 0; i < c.offsets.size(); ++i)
            expect_near(world_position(*centre->children_[i]), c.offsets[i],
                        std::string(c.name) + " child " + std::to_string(i));
    }
}

TEST_F(projector_array_test, children_follow_a_moved_and_turned_centre)
{
    auto centre = make_array(2);
    centre->array_.aw = 3;
    centre->array_.awo = 2.0;
    centre->set_translation_abs({1, 2, 3}, false);
    centre->set_rotation_abs({0, 90, 0}, false); // local x is world -z
    expect_near(world_position(*centre->children_[0]), {1, 2, 5}, "left", 1e-6);
    expect_near(world_position(*centre->children_[1]), {1, 2, 1}, "right", 1e-6);
}

TEST_F(projector_array_test, children_aim_at_one_point_or_in_parallel)
{
    for (const bool alt : {true, false})
    {
        auto centre = make_array(2);
        centre->array_.aw = 3;
        centre->array_.awo = 2.0;
        centre->array_.alt = alt;
        const view_control& view = centre->get_view_control();
        const vector3d look = math::transform_point(view.get_pose(), {0, 0, -view.distance_});
        ASSERT_TRUE(centre->update_array());
        for (size_t i = 0; i < 2; ++i)
        {
            auto* child = static_cast<projector*>(centre->children_[i].get());
            const vector3d offset(i == 0 ? -2.0 : 2.0, 0, 0);
            const vector3d want = alt ? look : look + offset;
            expect_near(child->get_view_control().get_target_position(), want,
                        std::string(alt ? "shared" : "parallel") + " child " + std::to_string(i), 1e-6);
        }
    }
}

TEST_F(projector_array_test, mismatched_and_oversized_arrays_move_nothing)
{
    auto centre = make_array(3);
    centre->array_.aw = 3;
    centre->array_.ah = 1;
    for (const auto& child : centre->children_)
        child->set_translation_abs({7, 7, 7}, false);
    EXPECT_FALSE(centre->update_array()) << "3 children, 3 cells";
    centre->array_.aw = 5;
    EXPECT_FALSE(centre->update_array()) << "3 children, 5 cells";
    for (const auto& child : centre->children_)
        EXPECT_EQ(child->get_translation_abs(), vector3d(7, 7, 7));

    // Counts below 1 are one cell; a product past 32 bits is refused.
    auto single = make_array(0);
    single->array_.aw = 0;
    single->array_.ah = -4;
    EXPECT_TRUE(single->update_array());
    single->array_.aw = 100000;
    single->array_.ah = 100000;
    EXPECT_FALSE(single->update_array());
    EXPECT_TRUE(logged("larger than"));
}

TEST_F(projector_array_test, a_child_centre_lays_out_its_own_children)
{
    auto centre = make_array(2);
    centre->array_.aw = 3;
    centre->array_.awo = 2.0;
    auto* inner = static_cast<projector*>(centre->children_[1].get());
    inner->array_.aw = 1;
    inner->array_.ah = 3;
    inner->array_.aho = 0.5;
    inner->add_child(scene_graph::create_primitive(projector_type, "a"));
    inner->add_child(scene_graph::create_primitive(projector_type, "b"));
    ASSERT_TRUE(centre->update_array());
    // The inner centre at x = 2; its children half a unit below and above
    // along its own y (it turned to aim, so only the distance is checked).
    const vector3d middle = world_position(*inner);
    expect_near(middle, {2, 0, 0}, "inner centre", 1e-6);
    for (const auto& grandchild : inner->children_)
    {
        const vector3d p = world_position(*grandchild);
        const double d = std::sqrt(std::pow(p.x() - middle.x(), 2) + std::pow(p.y() - middle.y(), 2) +
                                   std::pow(p.z() - middle.z(), 2));
        EXPECT_NEAR(d, 0.5, 1e-6);
    }
}

// The editor's array operations on a projector of a scene.
class projector_array_editing_test : public projector_array_test
{
  protected:
    projector* add_centre(const vector3d& at)
    {
        auto made = scene_graph::create_primitive(projector_type, "P");
        scene.add_primitive(made, true);
        made->set_translation_abs(at, false);
        return static_cast<projector*>(made.get());
    }
    std::vector<std::string> child_labels(const primitive& p)
    {
        std::vector<std::string> out;
        for (const auto& child : p.children_)
            out.push_back(child->get_label());
        return out;
    }

    scene_graph scene;
    sg_ui ui{scene};
};

TEST_F(projector_array_editing_test, making_an_array_copies_the_centre_into_its_cells)
{
    projector* centre = add_centre({1, 2, 3});
    // Entries of primitives that are gone are dropped from the presets.
    scene_state_key& preset = scene.get_key_interface().get_state_keys()[0];
    preset.key_data_.emplace_back(99, 0, -1);
    preset.key_data_.emplace_back(-1, 0, -1);

    ui.make_projector_array(centre->id_, 3, 2);
    EXPECT_EQ(centre->array_.aw, 3);
    EXPECT_EQ(centre->array_.ah, 2);
    EXPECT_EQ(child_labels(*centre), std::vector<std::string>({"P 1", "P 2", "P 3", "P 4", "P 5"}));
    // Mode 0 aims the centre ahead along -z.
    expect_near(centre->get_view_control().get_view_direction(), {0, 0, -1}, "centre aim", 1e-9);
    // Centre cell column 1, row 1; children column by column.
    const vector3d offsets[] = {{-1, -1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}};
    for (size_t i = 0; i < 5; ++i)
        expect_near(world_position(*centre->children_[i]), vector3d(1, 2, 3) + offsets[i],
                    "child " + std::to_string(i), 1e-9);
    EXPECT_EQ(preset.find_key_data(99), nullptr);
    EXPECT_EQ(preset.find_key_data(-1), nullptr);
    for (const auto& child : centre->children_)
        EXPECT_NE(preset.find_key_data(child->id_), nullptr);
    EXPECT_NE(preset.find_key_data(centre->id_), nullptr);
    EXPECT_TRUE(scene.get_renderer().are_depth_maps_dirty());

    // A matching array is left alone by a refresh.
    const int32_t next = scene.get_next_primitive_id();
    ui.refresh_projector_array(centre->id_);
    EXPECT_EQ(centre->children_.size(), 5u);
    EXPECT_EQ(scene.get_next_primitive_id(), next);
}

TEST_F(projector_array_editing_test, layout_modes_aim_the_centre_and_set_the_aim_distance)
{
    projector* down = add_centre({0, 4, 0});
    down->array_.ad = 1;
    ui.make_projector_array(down->id_, 2, 1);
    expect_near(down->get_view_control().get_view_direction(), {0, -1, 0}, "mode 1 looks down", 1e-9);
    EXPECT_DOUBLE_EQ(down->array_.atl, 2.0);

    projector* ring = add_centre({0, 0, 0});
    ring->array_.ad = 2;
    ring->array_.awo = 3.5;
    ui.make_projector_array(ring->id_, 4, 1);
    EXPECT_DOUBLE_EQ(ring->array_.atl, 3.5);
    ASSERT_EQ(ring->children_.size(), 3u);
    // Ring of four with both radii 3.5 / 1: theta -180, -90, +90 degrees.
    expect_near(world_position(*ring->children_[0]), {0, 0, -2 * 3.5}, "far side", 1e-9);
}

TEST_F(projector_array_editing_test, refresh_fills_a_broken_array_and_refuses_huge_or_foreign_ones)
{
    projector* centre = add_centre({0, 0, 0});
    centre->array_.aw = 3;
    ui.refresh_projector_array(centre->id_);
    EXPECT_EQ(child_labels(*centre), std::vector<std::string>({"P 1", "P 2"}));
    EXPECT_TRUE(centre->update_array());

    // Counts below 1 count as 1.
    projector* column = add_centre({5, 0, 0});
    ui.make_projector_array(column->id_, 0, 3);
    EXPECT_EQ(column->array_.aw, 1);
    EXPECT_EQ(column->children_.size(), 2u);

    // Counts from a file whose product passes 32 bits: refused, nothing made.
    projector* huge = add_centre({9, 0, 0});
    huge->array_.aw = 100000;
    huge->array_.ah = 100000;
    const int32_t next = scene.get_next_primitive_id();
    ui.refresh_projector_array(huge->id_);
    EXPECT_TRUE(huge->children_.empty());
    EXPECT_EQ(scene.get_next_primitive_id(), next);
    EXPECT_TRUE(logged("sg_ui::make_projector_array : an array of 100000 x 100000 cells is larger than 4096"));

    // Not a camera kind, or no primitive: nothing.
    auto group = scene_graph::create_primitive(primitive_type_null, "g");
    scene.add_primitive(group, false);
    ui.make_projector_array(group->id_, 2, 2);
    ui.make_projector_array(12345, 2, 2);
    EXPECT_TRUE(group->children_.empty());
    EXPECT_EQ(scene.get_next_primitive_id(), next + 1);
}

} // namespace
} // namespace krel::sg
