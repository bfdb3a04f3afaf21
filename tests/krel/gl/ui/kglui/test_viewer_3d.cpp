// The 3D viewer: the camera operations against a python3 math transcription,
// the wheel and its clamp, the reset key, a client mouse callback taking a
// drag, and the view drawn on a real context: background, grid and axis
// marker at pixels projected by python3, the camera switch, and the
// magnifier and drop callback while something is dragged over it.
#include "krel/gl/ui/kglui/viewer_3d_widget.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/desktop_control.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/ui_canvas_fixture.h"
#include "tests/krel/gl/ui/kglui/python_formulas.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

const char* camera_script = R"(
def frame(yaw, pitch, d):
    right = [math.cos(yaw), 0.0, -math.sin(yaw)]
    up = [-math.sin(yaw) * math.sin(pitch), math.cos(pitch), -math.cos(yaw) * math.sin(pitch)]
    back = [math.cos(pitch) * math.sin(yaw), math.sin(pitch), math.cos(pitch) * math.cos(yaw)]
    return right, up, back

def rotate(v, axis, angle):
    n = math.sqrt(sum(c * c for c in axis))
    k = [c / n for c in axis]
    c, s = math.cos(angle), math.sin(angle)
    dot = sum(a * b for a, b in zip(k, v))
    cross = [k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]]
    return [v[i] * c + cross[i] * s + k[i] * dot * (1 - c) for i in range(3)]

def formula(yaw, pitch, d, tx, ty, tz, a, b):
    right, up, back = frame(yaw, pitch, d)
    t = [tx, ty, tz]
    eye = [t[i] + back[i] * d for i in range(3)]
    panned = [t[i] - right[i] * d * a + up[i] * d * b for i in range(3)]
    travelled = [t[i] - back[i] * d * a for i in range(3)]
    v = [t[i] - eye[i] for i in range(3)]
    v = rotate(v, up, -a)
    v = rotate(v, right, -b)
    nt = [eye[i] + v[i] for i in range(3)]
    dx, dy, dz = [eye[i] - nt[i] for i in range(3)]
    look = [nt[0], nt[1], nt[2], math.sqrt(dx * dx + dy * dy + dz * dz), math.atan2(dx, dz),
            math.atan2(dy, math.sqrt(dx * dx + dz * dz))]
    return eye + panned + travelled + look
)";

class viewer_3d_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        window_ = add_window(1, "window", {0, 0});
        window_->set_size(600, 600);
        viewer_ = new viewer_3d_widget("view", 90);
        window_->add_item(viewer_);
        viewer_->placement_ = 0;
        viewer_->set_auto_size(false);
        viewer_->set_size(200, 100);
        record_application_events();
    }

    bool mouse(int type, int button, vector2i at, bool ctrl = false, bool shift = false)
    {
        mouse_event m;
        m.type = type;
        m.button = button;
        m.position = at;
        m.position_in_item = at;
        m.ctrl = ctrl;
        m.shift = shift;
        return viewer_->on_mouse(m);
    }

    widget* window_ = nullptr;
    viewer_3d_widget* viewer_ = nullptr;
};

TEST_F(viewer_3d_test, camera_operations_match_the_python_transcription)
{
    std::vector<std::vector<double>> cases = {
        {0, 0, 1, 0, 0, 0, 0.1, 0.2},        {0.7, -0.3, 4, 1, 2, -3, 0.5, -0.25},
        {-2.1, 1.2, 0.01, 5, 0, 0, -0.3, 0.4}, {3.0, 0.9, 100, -1, -1, 1, 0.05, 0.05},
    };
    const auto expected = python_rows(camera_script, cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 answered";
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& e = expected[i];
        auto reset = [&]
        {
            viewer_->yaw_ = c[0], viewer_->pitch_ = c[1], viewer_->distance_ = c[2];
            viewer_->target_ = {c[3], c[4], c[5]};
        };
        reset();
        const math::vector3d eye = viewer_->get_eye();
        const math::affine_3x4 f = viewer_->camera_frame();
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_NEAR(eye[r], e[size_t(r)], 1e-12) << i;
            EXPECT_DOUBLE_EQ(f(r, 3), c[3 + size_t(r)]);
        }
        viewer_->pan(c[6], c[7]);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(viewer_->target_[r], e[3 + size_t(r)], 1e-12) << "pan " << i;
        reset();
        viewer_->travel(c[6]);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(viewer_->target_[r], e[6 + size_t(r)], 1e-12) << "travel " << i;
        reset();
        viewer_->look_around(c[6], c[7]);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(viewer_->target_[r], e[9 + size_t(r)], 1e-9) << "look around " << i;
        EXPECT_NEAR(viewer_->distance_, e[12], 1e-9) << i;
        EXPECT_NEAR(viewer_->yaw_, e[13], 1e-9) << i;
        EXPECT_NEAR(viewer_->pitch_, e[14], 1e-9) << i;
        const math::vector3d after = viewer_->get_eye();
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(after[r], eye[r], 1e-9) << "the eye stays " << i;
    }
    // look_at from an eye and a target returns the pitch.
    EXPECT_NEAR(viewer_->look_at({0, 3, 4}, {0, 0, 0}), std::atan2(3, 4), 1e-15);
    EXPECT_DOUBLE_EQ(viewer_->distance_, 5);
    EXPECT_DOUBLE_EQ(viewer_->yaw_, 0);
}

TEST_F(viewer_3d_test, the_wheel_zooms_and_clamps_and_drags_move_the_camera)
{
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(mouse(5, -1, {50, 50}));
    EXPECT_NEAR(viewer_->distance_, std::exp(-2.5), 1e-12);
    mouse(6, -1, {50, 50}, false, true);
    EXPECT_NEAR(viewer_->distance_, std::exp(-2.5 + 0.025), 1e-12) << "Shift: a tenth";
    for (int k = 0; k < 100000; ++k)
        mouse(5, -1, {50, 50});
    EXPECT_DOUBLE_EQ(viewer_->distance_, 0.000001);
    viewer_->distance_ = 2.0;
    mouse(5, -1, {50, 50}, true);
    EXPECT_NEAR(viewer_->target_.z(), -0.5, 1e-12) << "Ctrl: travel instead";
    EXPECT_DOUBLE_EQ(viewer_->distance_, 2.0);

    viewer_->reset_camera();
    mouse(0, 0, {50, 50});
    mouse(3, 0, {70, 40});
    EXPECT_NEAR(viewer_->yaw_, -20 * 0.005, 1e-12);
    EXPECT_NEAR(viewer_->pitch_, -10 * 0.005, 1e-12);
    mouse(1, 0, {70, 40});
    mouse(0, 2, {70, 40});
    mouse(3, 2, {80, 40});
    EXPECT_NE(viewer_->target_.x(), 0.0) << "the right button pans";

    // A client mouse callback that takes the drag leaves the camera alone.
    viewer_->reset_camera();
    int seen = 0;
    viewer_->set_mouse_callback([&](const mouse_event&, int32_t w, int32_t h) {
        ++seen;
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 100);
        return true;
    });
    mouse(0, 0, {50, 50});
    mouse(3, 0, {90, 90});
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(viewer_->yaw_, 0.0);
    EXPECT_EQ(viewer_->pitch_, 0.0);
}

TEST_F(viewer_3d_test, r_resets_unless_ctrl_and_the_reset_entry_asks_the_client_first)
{
    viewer_->set_mouse_callback([](const mouse_event&, int32_t, int32_t) { return false; });
    viewer_->yaw_ = 1;
    system::set_modifier_keys(true, false, false);
    EXPECT_FALSE(viewer_->on_key('R', 1));
    EXPECT_EQ(viewer_->yaw_, 1.0);
    system::set_modifier_keys(false, false, false);
    EXPECT_TRUE(viewer_->on_key('R', 1));
    EXPECT_EQ(viewer_->yaw_, 0.0);

    int resets = 0;
    viewer_->set_mouse_callback([&](const mouse_event& m, int32_t, int32_t) {
        resets += m.type == 4 && m.button == 2;
        return false;
    });
    viewer_->yaw_ = 2;
    event e;
    e.i = 7;
    viewer_->on_mode_selected(e);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(viewer_->yaw_, 2.0) << "the client resets its own camera";
    e.i = 3;
    viewer_->on_mode_selected(e);
    EXPECT_EQ(viewer_->control_mode_, 3);
    EXPECT_FALSE(viewer_->mode_combo_.is_visible());
    EXPECT_EQ(viewer_->mode_combo_.size(), 7);

    // A double-click reports itself.
    viewer_->set_mouse_callback(nullptr);
    mouse(4, 0, {5, 5});
    root()->process_events();
    bool double_click = false;
    for (const event& r : received_)
        double_click = double_click || (r.id == 90 && r.et == 5 && r.type == 36);
    EXPECT_TRUE(double_click);
}

// ---- Drawing ----

constexpr int canvas = 200;

class viewer_3d_draw_test : public ui_canvas_fixture
{
  protected:
    viewer_3d_draw_test() : ui_canvas_fixture(canvas, canvas, true) {}

    void SetUp() override
    {
        ui_canvas_fixture::SetUp();
        viewer_ = new viewer_3d_widget("view", 90);
        viewer_->placement_ = 0;
        viewer_->set_position(20, 20);
        viewer_->set_auto_size(false);
        viewer_->set_size(100, 100);
        window_->add_item(viewer_);
    }

    void draw() { draw_frame(); }

    // Pixels of the viewer, y downwards.
    gl::test::rgba at(int x, int y) const
    {
        const vector2i o = viewer_->get_absolute_position();
        return pixel_at(o.x() + x, o.y() + y);
    }

    bool around(int x, int y, const gl::test::rgba& c, int tolerance)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (gl::test::near(at(x + dx, y + dy), c, tolerance))
                    return true;
        return false;
    }

    viewer_3d_widget* viewer_ = nullptr;
};

TEST_F(viewer_3d_draw_test, background_grid_and_axes_at_their_projected_pixels)
{
    draw();
    EXPECT_TRUE(gl::test::near(at(50, 50), {102, 102, 102, 255}, 1)) << "only the grey background";

    viewer_->grid_ = true;
    viewer_->axes_ = true;
    viewer_->distance_ = 5;
    viewer_->pitch_ = 0.4;
    viewer_->yaw_ = 0.3;
    int calls = 0;
    float projection_33 = 0;
    viewer_->set_draw_callback([&](int32_t w, int32_t h, float) {
        ++calls;
        EXPECT_EQ(w, 100);
        EXPECT_EQ(h, 100);
        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        projection_33 = m[11];
    });
    draw();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(projection_33, -1.0f) << "a perspective projection";

    const char* project = R"(
def formula(yaw, pitch, d, x, y, z):
    right = [math.cos(yaw), 0.0, -math.sin(yaw)]
    up = [-math.sin(yaw) * math.sin(pitch), math.cos(pitch), -math.cos(yaw) * math.sin(pitch)]
    back = [math.cos(pitch) * math.sin(yaw), math.sin(pitch), math.cos(pitch) * math.cos(yaw)]
    eye = [back[i] * d for i in range(3)]
    rel = [[x, y, z][i] - eye[i] for i in range(3)]
    cx = sum(rel[i] * right[i] for i in range(3))
    cy = sum(rel[i] * up[i] for i in range(3))
    cz = sum(rel[i] * back[i] for i in range(3))
    f = 1 / math.tan(math.radians(30))
    return [50 + 50 * f * cx / -cz, 50 - 50 * f * cy / -cz]
)";
    const double yaw = 0.3, pitch = 0.4;
    const math::vector3d eye = viewer_->get_eye() * (1.0 / 1024.0);
    const std::vector<std::vector<double>> points = {
        {yaw, pitch, 5, eye.x() + 0.5, eye.y(), eye.z()}, // red axis
        {yaw, pitch, 5, eye.x(), eye.y() + 0.5, eye.z()}, // green axis
        {yaw, pitch, 5, 2, 0, -2},                        // a grid line (x = 2)
        {yaw, pitch, 5, -1.5, 0, 0},                      // the x centre line
    };
    const auto pixels = python_rows(project, points);
    ASSERT_EQ(pixels.size(), points.size()) << "python3 answered";
    auto pixel = [&](size_t i) { return vector2i{int(pixels[i][0]), int(pixels[i][1])}; };
    EXPECT_TRUE(around(pixel(0).x(), pixel(0).y(), {255, 0, 0, 255}, 30)) << pixels[0][0] << "," << pixels[0][1];
    EXPECT_TRUE(around(pixel(1).x(), pixel(1).y(), {0, 255, 0, 255}, 30)) << pixels[1][0] << "," << pixels[1][1];
    EXPECT_TRUE(around(pixel(2).x(), pixel(2).y(), {26, 26, 26, 255}, 3)) << pixels[2][0] << "," << pixels[2][1];
    EXPECT_TRUE(around(pixel(3).x(), pixel(3).y(), {0, 0, 0, 255}, 3)) << pixels[3][0] << "," << pixels[3][1];

    // Without the camera the callback sees the UI's own projection.
    viewer_->camera_ = false;
    draw();
    EXPECT_EQ(projection_33, 0.0f);
}

TEST_F(viewer_3d_draw_test, the_magnifier_follows_a_drag_and_the_drop_gets_its_matrices)
{
    viewer_->set_draw_callback([](int32_t, int32_t, float) {});
    viewer_->set_drop_acceptance(true, {77}, {});
    std::array<float, 16> dropped{};
    int32_t dropped_id = 0;
    viewer_->set_drop_callback([&](const vector2i&, int32_t id, const std::array<float, 16>& modelview,
                                   const std::array<float, 16>&, const std::array<int32_t, 4>&) {
        dropped = modelview;
        dropped_id = id;
    });
    drag_data drag;
    drag.source_id = 77;
    root()->dragging_ = true;
    viewer_->on_drag_enter(drag, {50, 50});
    ASSERT_TRUE(viewer_->is_drag_over());
    draw();
    EXPECT_EQ(viewer_->control_mode_, 0) << "the mode returns after the frame";
    EXPECT_NE(viewer_->modelview_[15], 0.0f) << "matrices kept";
    // The patch outline: 12 pixels wide around the pointer, in red.
    bool outline = false;
    for (int x = 42; x <= 45; ++x)
        outline = outline || gl::test::near(at(x, 50), {255, 0, 0, 255}, 30);
    EXPECT_TRUE(outline);

    viewer_->on_drop(drag, {50, 50});
    EXPECT_EQ(dropped_id, 77);
    EXPECT_EQ(dropped, viewer_->modelview_);

    // Outside the widget on one axis: no magnifier.
    viewer_->on_drag_enter(drag, {150, 50});
    draw();
    for (int x = 0; x < 100; ++x)
        EXPECT_FALSE(gl::test::near(at(x, 50), {255, 0, 0, 255}, 30)) << x;
    root()->dragging_ = false;

    // A widget without size draws nothing and divides by nothing.
    viewer_->set_size(0, 0);
    draw();
}

} // namespace
} // namespace krel::kglui::test
