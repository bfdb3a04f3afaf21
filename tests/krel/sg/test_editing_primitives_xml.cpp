#include "krel/sg/automation_primitive.h"
#include "krel/sg/measurement_primitive.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_xml.h"
#include "krel/sg/tessik_primitive.h"
#include "krel/sg/zarn_input_settings.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace krel::sg
{
namespace
{

using math::vector3d;

class editing_xml_test : public krel::test::log_capture
{
  protected:
    void TearDown() override
    {
        measurement_primitive::set_unit_system(measurement_primitive::units_metres);
        log_capture::TearDown();
    }

    static std::string text_of(const primitive& p)
    {
        std::ostringstream os;
        p.save(os, true);
        return os.str();
    }
};

// --- Tracking primitive --------------------------------------------------------

TEST_F(editing_xml_test, tracked_body_round_trips_and_rebuilds_its_model_from_the_markers)
{
    test::registered_model model(test::make_grid_plane("body", 1.0, 3));
    ASSERT_GT(model->vertex_count(), 3);

    tessik_primitive body("body");
    body.set_label("rigid body");
    body.reference_points_ = {{4, 0.5, 0.0, 0.0}, {-1, 0.0, 0.25, 0.0}, {9, 0.0, 0.0, -0.75}};
    body.grid_opacity_ = 0.25;
    body.grid_resolution_ = 7;
    body.hide_rigid_points_ = true;
    body.show_trackers_ids_ = false;
    body.use_dynamic_rigid_points_ = true;
    body.lfi_ = 12;
    const std::string saved = text_of(body);

    std::istringstream in(saved);
    tessik_primitive loaded("");
    loaded.load(in);
    EXPECT_EQ(text_of(loaded), saved);
    EXPECT_EQ(loaded.get_label(), "rigid body");
    EXPECT_EQ(loaded.grid_resolution_, 7);
    EXPECT_EQ(loaded.lfi_, 12);
    EXPECT_TRUE(loaded.use_dynamic_rigid_points_);
    EXPECT_FALSE(loaded.show_trackers_ids_);
    // The model is now one vertex per marker, in order.
    ASSERT_EQ(model->vertex_count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model->positions_[i], body.reference_points_[size_t(i)].position()) << i;
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(editing_xml_test, older_kadu_element_loads_the_base_and_keeps_tracking_defaults)
{
    null_primitive source("");
    source.set_label("older  body");
    source.reference_points_ = {{2, 1.0, 2.0, 3.0}};
    std::ostringstream base;
    source.primitive::save(base, false);

    std::istringstream in("<kadu_object>\n" + base.str() + "</kadu_object>\n<after>");
    tessik_primitive loaded("");
    loaded.load(in);
    EXPECT_EQ(loaded.get_label(), "older  body") << "a label with blanks stays whole";
    ASSERT_EQ(loaded.reference_points_.size(), 1u);
    EXPECT_EQ(loaded.reference_points_[0].id, 2);
    EXPECT_EQ(loaded.grid_resolution_, 10);
    EXPECT_EQ(loaded.lfi_, -1);
    EXPECT_EQ(xml::read_token(in), "<after>");
}

TEST_F(editing_xml_test, tracked_body_gives_no_reference_points_and_ignores_other_elements)
{
    auto body = std::make_shared<tessik_primitive>("");
    body->reference_points_ = {{1, 1.0, 0.0, 0.0}};
    auto child = std::make_shared<null_primitive>("");
    child->reference_points_ = {{2, 0.0, 1.0, 0.0}};
    body->add_child(child);
    EXPECT_TRUE(body->get_reference_points(true, false).empty());
    EXPECT_TRUE(body->get_world_reference_points(true, false).empty());

    std::istringstream in("<null_primitive> </null_primitive>");
    body->load(in);
    EXPECT_EQ(xml::read_token(in), "<null_primitive>");
    EXPECT_EQ(body->reference_points_.size(), 1u);

    // The factory makes the kind, so scene files bring it back as a child.
    const primitive::pointer made = scene_graph::create_primitive(primitive_type_tracking, "t");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->is_a(primitive_type_tracking));
}

// --- Camera input settings ------------------------------------------------------

TEST_F(editing_xml_test, camera_input_settings_round_trip_in_any_tag_order)
{
    zarn_input_settings s;
    s.gain = 2.5;
    s.ir_power = 0.75;
    s.threshold = 0.125;
    s.frame_rate = 60;
    s.exposure = 300;
    s.video_mode = 3;
    s.ir_filter = true;
    s.track_halvorns = true;
    std::ostringstream out;
    out << s;
    EXPECT_EQ(out.str().rfind("<zarn_input_settings>\n<gain>\n2.5\n</gain>\n<ir_power>\n", 0), 0u);

    zarn_input_settings read;
    std::istringstream in(out.str());
    in >> read;
    EXPECT_EQ(read, s);

    // Reversed order, an unknown child, a flag written as 7, missing tags.
    zarn_input_settings partial;
    std::istringstream shuffled("<zarn_input_settings> <track_halvorns> 7 </track_halvorns> <odd> 1 </odd> "
                                "<exposure> 40 </exposure> <gain> 3 </gain> </zarn_input_settings>");
    shuffled >> partial;
    EXPECT_TRUE(partial.track_halvorns);
    EXPECT_EQ(partial.exposure, 40);
    EXPECT_EQ(partial.gain, 3.0);
    zarn_input_settings defaults;
    EXPECT_EQ(partial.frame_rate, defaults.frame_rate);
    EXPECT_EQ(partial.ir_filter, defaults.ir_filter);

    // Another element is left in the stream.
    std::istringstream other("<something> </something>");
    zarn_input_settings untouched = s;
    other >> untouched;
    EXPECT_EQ(untouched, s);
    EXPECT_EQ(xml::read_token(other), "<something>");
}

// --- Measurement ----------------------------------------------------------------

TEST_F(editing_xml_test, measurement_texts_follow_the_unit_system)
{
    struct text_case
    {
        int32_t units;
        vector3d a, b;
        std::string text;
    };
    const text_case cases[] = {
        {0, {0, 0, 0}, {3, 4, 0}, "5 m"},
        {1, {0, 0, 0}, {3, 4, 0}, "16.404 ft"},
        {7, {0, 0, 0}, {3, 4, 0}, "5"},
        {0, {1, 1, 1}, {1, 1, 1}, "0 m"},
    };
    for (const text_case& c : cases)
    {
        measurement_primitive::set_unit_system(c.units);
        EXPECT_EQ(measurement_primitive::distance_text(c.a, c.b), c.text) << c.units;
    }
}

TEST_F(editing_xml_test, measurement_angle_at_the_corner)
{
    struct angle_case
    {
        vector3d start, corner, final_point;
        double degrees;
    };
    const angle_case cases[] = {
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 90.0},
        {{2, 0, 0}, {0, 0, 0}, {-3, 0, 0}, 180.0},
        {{1, 1, 0}, {0, 0, 0}, {3, 0, 0}, 45.0},
        // A side of length 0 is not normalised: the dot product is 0.
        {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 90.0},
    };
    measurement_primitive m("");
    for (const angle_case& c : cases)
    {
        m.start.position = c.start;
        m.angle.position = c.corner;
        m.final_point.position = c.final_point;
        EXPECT_NEAR(m.get_angle(true), c.degrees, 1e-9);
        EXPECT_NEAR(m.get_angle(false), c.degrees * M_PI / 180.0, 1e-12);
    }
    EXPECT_EQ(measurement_primitive::angle_text(90.0), "90.00\xB0");
    EXPECT_EQ(measurement_primitive::angle_text(-12.3456), "-12.35\xB0");
    EXPECT_EQ(measurement_primitive::angle_text(std::nan("")), "nan\xB0");
}

TEST_F(editing_xml_test, measurement_geometry_points_follow_the_broken_line)
{
    measurement_primitive m("");
    m.start.position = {1, 0, 0};
    m.final_point.position = {0, 2, 0};
    m.angle.position = {0, 0, 3};
    m.set_translation_abs({10, 0, 0}, false);
    EXPECT_EQ(m.get_geometry_points(false), (std::vector<vector3d>{{1, 0, 0}, {0, 2, 0}}));
    m.line_broken = true;
    EXPECT_EQ(m.get_geometry_points(false), (std::vector<vector3d>{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}));
    EXPECT_EQ(m.get_world_geometry_points(), (std::vector<vector3d>{{11, 0, 0}, {10, 2, 0}, {10, 0, 3}}));
}

TEST_F(editing_xml_test, measurement_xml_is_byte_stable_and_sets_the_shared_unit_system)
{
    measurement_primitive m("");
    m.set_label("span");
    m.line_broken = true;
    m.render_ = true;
    m.start = {3, {0.5, -1.25, 2}, 17};
    m.final_point = {-1, {4, 5, 6}, -1};
    m.angle = {8, {0, 0, 0.125}, 0};
    measurement_primitive::set_unit_system(1);
    const std::string saved = text_of(m);
    // -1 is written unsigned.
    EXPECT_NE(saved.find("<final_position_vertex_index>\n4294967295\n\n</final_position_vertex_index>"),
              std::string::npos);

    measurement_primitive::set_unit_system(0);
    std::istringstream in(saved);
    measurement_primitive loaded("");
    loaded.load(in);
    EXPECT_EQ(measurement_primitive::get_unit_system(), 1) << "reading switches every measurement";
    EXPECT_EQ(text_of(loaded), saved);
    EXPECT_EQ(loaded.start, m.start);
    EXPECT_EQ(loaded.final_point, m.final_point);
    EXPECT_EQ(loaded.angle, m.angle);
    EXPECT_TRUE(loaded.line_broken);
    EXPECT_TRUE(loaded.render_);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // Info elements without a sub-tag, and a fresh point: no vertex (-1).
    std::istringstream sparse("<measurement_primitive> <start_position_info> <start_position_linked_id> 4 "
                              "</start_position_linked_id> <junk> </start_position_info> "
                              "<line_broken> 1 </wrong> </measurement_primitive>");
    measurement_primitive partial("");
    partial.load(sparse);
    EXPECT_EQ(partial.start.linked_id, 4);
    EXPECT_EQ(partial.start.vertex_index, -1);
    EXPECT_EQ(partial.final_point.vertex_index, -1);
    EXPECT_TRUE(partial.line_broken);
    EXPECT_TRUE(logged("token == \"</line_broken>\""));

    const primitive::pointer made = scene_graph::create_primitive(primitive_type_measurement, "m");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->is_a(primitive_type_measurement));
}

} // namespace
} // namespace krel::sg

namespace krel::sg
{
namespace
{

// --- Automation -----------------------------------------------------------------

TEST_F(editing_xml_test, automation_element_round_trips_with_and_without_base)
{
    automation_primitive a("");
    a.set_label("lights cue");
    a.set_translation_abs({1, 2, 3}, false);
    a.add_child(std::make_shared<null_primitive>("child"));
    const std::string saved = text_of(a);
    EXPECT_EQ(saved.rfind("<automation_primitive>\n<base>\n", 0), 0u);
    EXPECT_NE(saved.find("</base>\n\n</automation_primitive>\n"), std::string::npos);
    std::istringstream in(saved);
    automation_primitive loaded("");
    loaded.load(in);
    EXPECT_EQ(text_of(loaded), saved);
    EXPECT_EQ(loaded.children_.size(), 1u);

    // No <base>: the constructed defaults stay.
    std::istringstream bare("<automation_primitive>\n\n</automation_primitive>\n");
    automation_primitive empty("model");
    empty.load(bare);
    EXPECT_EQ(text_of(empty), text_of(automation_primitive("model")));
    EXPECT_TRUE(messages_at(log_level_error).empty());
    for (const int32_t other : {0, 7})
        EXPECT_FALSE(empty.is_a(other));
}

} // namespace
} // namespace krel::sg
