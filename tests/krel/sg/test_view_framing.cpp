#include "krel/sg/object.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"
#include "krel/sg/virtual_camera.h"
#include "krel/timing/clock.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using math::vector3d;

void expect_near(const vector3d& a, const vector3d& b, double tolerance, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a.data_[k], b.data_[k], tolerance) << what << " component " << k;
}

class view_framing_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
        model_manager::instance()->add_model(test::make_cube("framing_cube"));
    }
    void TearDown() override
    {
        model_manager::instance()->remove_model("framing_cube");
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }

    // A cube of side `side` centred at the point.
    object* add_cube(const vector3d& at, double side, bool selected)
    {
        auto made = std::make_shared<object>("framing_cube");
        made->set_translation_abs(at, false);
        made->set_scale_abs({side / 2, side / 2, side / 2}, false);
        scene_.add_primitive(made, false);
        made->sel_ = selected;
        return made.get();
    }

    // Runs the transition to its end; the view at 1500 ms must be the goal.
    void finish()
    {
        ASSERT_TRUE(ui_.get_view_transition().active_);
        const view_control goal = ui_.get_view_transition().to_;
        clock_.advance_ms(750);
        ui_.advance_view_transition();
        EXPECT_TRUE(ui_.get_view_transition().active_);
        clock_.advance_ms(750);
        ui_.advance_view_transition();
        EXPECT_FALSE(ui_.get_view_transition().active_);
        EXPECT_TRUE(*ui_.get_current_view_control() == goal);
    }

    timing::manual_clock clock_;
    scene_graph scene_;
    sg_ui ui_{scene_};
};

TEST_F(view_framing_test, frame_all_aims_from_five_units_in_front_of_the_centre_of_the_models)
{
    // No models: from (0, 0, 5) at the origin.
    ui_.frame_all();
    finish();
    expect_near(ui_.get_free_view().get_eye(), {0, 0, 5}, 1e-12, "empty scene eye");
    expect_near(ui_.get_free_view().get_target_position(), {0, 0, 0}, 1e-12, "empty scene target");

    add_cube({-1, 0, 0}, 1, false);
    add_cube({3, 2, 0}, 1, false);
    // Cameras do not count.
    auto camera = std::make_shared<virtual_camera>("cam");
    scene_.add_primitive(camera, false);
    camera->set_translation_abs({50, 50, 50}, false);
    ui_.frame_all();
    finish();
    expect_near(ui_.get_free_view().get_eye(), {1, 1, 5}, 1e-12, "eye");
    expect_near(ui_.get_free_view().get_target_position(), {1, 1, 0}, 1e-12, "target");
    EXPECT_NEAR(ui_.get_free_view().distance_, 5.0, 1e-12);
}

TEST_F(view_framing_test, focus_frames_the_selection_at_the_distance_its_size_and_lens_need)
{
    add_cube({0.5, 0.5, 0.5}, 1, true);
    // Perspective at 53 degrees: sqrt(3) / sqrt(3) / 2 + sqrt(3) / (2 tan 26.5)
    // from the centre, against the view direction (-z for the default view).
    ui_.focus_selection();
    finish();
    const view_control& v = ui_.get_free_view();
    expect_near(v.get_target_position(), {0.5, 0.5, 0.5}, 1e-9, "target");
    const double d = 0.5 + std::sqrt(3.0) / (2.0 * std::tan(26.5 * std::acos(-1.0) / 180.0));
    EXPECT_NEAR(d, 2.237, 1e-3);
    expect_near(v.get_eye(), {0.5, 0.5, 0.5 + d}, 1e-9, "eye");

    // Orthographic, aspect 16:9, a box of diagonal 4.
    scene_.clear_selection();
    const double side = 4.0 / std::sqrt(3.0);
    add_cube({0, 0, 0}, side, true);
    ui_.get_free_view().view_fovy_ = 0.0;
    ui_.get_free_view().view_aspect_ratio_ = 16.0 / 9.0;
    ui_.focus_selection();
    finish();
    EXPECT_NEAR(v.ortho_width_, 3.556, 1e-3);
    EXPECT_NEAR(v.ortho_height_, 2.0, 1e-12);

    // Nothing selected: nothing starts.
    scene_.clear_selection();
    ui_.focus_selection();
    EXPECT_FALSE(ui_.get_view_transition().active_);
}

TEST_F(view_framing_test, an_unsolved_camera_is_flown_into_and_an_equal_goal_starts_nothing)
{
    auto camera = std::make_shared<virtual_camera>("cam");
    scene_.add_primitive(camera, true);
    camera->get_view_control().frame_(0, 3) = 3.0;
    camera->get_view_control().view_fovy_ = 30.0;
    ui_.focus_selection();
    finish();
    EXPECT_TRUE(ui_.get_free_view() == camera->get_view_control());

    // The default view is already current: reset starts nothing.
    ui_.get_free_view() = view_control();
    ui_.reset_view();
    EXPECT_FALSE(ui_.get_view_transition().active_);

    // From elsewhere it eases back: half-way the eye is between the two.
    ui_.get_free_view().frame_(0, 3) = 4.0;
    ui_.reset_view();
    ASSERT_TRUE(ui_.get_view_transition().active_);
    clock_.advance_ms(750);
    ui_.advance_view_transition();
    EXPECT_NEAR(ui_.get_free_view().get_eye().x(), 2.0, 1e-9) << "the Hermite ease is 1/2 at mid-time";
    clock_.advance_ms(750);
    ui_.advance_view_transition();
    EXPECT_TRUE(ui_.get_free_view() == view_control());

    // The camera chosen as current view is the one moved.
    ui_.set_current_view_id(camera->id_);
    ui_.reset_view();
    finish();
    EXPECT_TRUE(camera->get_view_control() == view_control());
}

} // namespace
} // namespace krel::sg
