#include "krel/config_singleton_impl.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/sg/curve_primitive.h"
#include "krel/sg/measurement_primitive.h"
#include "krel/sg/null_primitive.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace krel::sg
{
namespace
{

using gl::test::rgba;
using math::vector3d;

// Drawing of the scene-editing overlays on a target large enough for labels,
// in a window-pixel projection (one unit per pixel, origin bottom left).
class editing_overlay_test : public gl::test::gpu_fixture
{
  protected:
    static constexpr int width = 320;
    static constexpr int height = 200;

    void SetUp() override
    {
        gpu_fixture::SetUp();
        large_ = std::make_unique<gl::test::raw_target>(width, height);
        large_->bind();
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview_);
        glGetDoublev(GL_PROJECTION_MATRIX, projection_);
        glPointSize(5.0f);
        glDisable(GL_BLEND);
        gl::test::clear_to(0, 0, 0, 1);
    }

    void TearDown() override
    {
        config_singleton::instance()->set_toggle(25, false);
        config_singleton::instance()->set_toggle(40, true);
        measurement_primitive::set_unit_system(0);
        if (window_ && window_->has_window())
        {
            window_->get_context()->make_current();
            font_manager::destroy_instance();
            large_.reset();
        }
        gpu_fixture::TearDown();
    }

    struct label
    {
        std::string text;
        vector3d at; // the point in window pixels
    };

    // What the labels alone must look like: each text in the colour with its
    // bottom left `below` pixels under and 5 pixels right of its point.
    std::vector<uint8_t> expected_labels(const std::vector<label>& labels, const float colour[4],
                                         double below, bool blend)
    {
        gl::test::clear_to(0, 0, 0, 1);
        gl::GFX* gfx = gl::GFX::instance();
        gfx->set_blend(blend);
        if (blend)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gfx->set_color(colour[0], colour[1], colour[2], colour[3]);
        gfx->push_ortho(0, width, height, 0, -1, 1);
        font_description font;
        font.name = "tahoma";
        font.size = 12;
        for (const label& l : labels)
            if (!l.text.empty())
                font_manager::instance()->draw_text(l.text, float(l.at.x() + 5),
                                                    float(height - l.at.y() + below), font, 6);
        gfx->pop_projection();
        gfx->pop_modelview();
        glDisable(GL_BLEND);
        return frame_without(labels);
    }

    // The frame with a 7-pixel square around every point blacked out.
    std::vector<uint8_t> frame_without(const std::vector<label>& points)
    {
        std::vector<uint8_t> frame = gl::test::read_region(0, 0, width, height);
        for (const label& p : points)
            for (int y = int(p.at.y()) - 3; y <= int(p.at.y()) + 3; ++y)
                for (int x = int(p.at.x()) - 3; x <= int(p.at.x()) + 3; ++x)
                    if (x >= 0 && y >= 0 && x < width && y < height)
                        for (int k = 0; k < 3; ++k)
                            frame[size_t(y * width + x) * 4 + k] = 0;
        return frame;
    }

    static void expect_same(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                            const std::string& what)
    {
        ASSERT_EQ(actual.size(), expected.size());
        size_t lit = 0, differing = 0;
        for (size_t i = 0; i < actual.size(); i += 4)
        {
            lit += expected[i] + expected[i + 1] + expected[i + 2] > 0;
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(actual[i + k]) - int(expected[i + k])) > 2)
                {
                    ++differing;
                    break;
                }
        }
        EXPECT_GT(lit, 0u) << what << ": the expected labels draw something";
        EXPECT_EQ(differing, 0u) << what;
    }

    static rgba pixel_at(const vector3d& p) { return gl::test::read_pixel(int(p.x()), int(p.y())); }

    double modelview_[16];
    double projection_[16];
    const int32_t viewport_[4] = {0, 0, width, height};
    std::unique_ptr<gl::test::raw_target> large_;
};

const rgba yellow = {255, 255, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255},
           magenta = {255, 0, 255, 255};

TEST_F(editing_overlay_test, local_reference_points_are_coloured_and_labelled)
{
    null_primitive p("");
    // Far apart, so that labels do not meet; pixel centres.
    p.reference_points_ = {
        {5, 10.5, 60.5, 0}, {0, 160.5, 60.5, 0}, {-1, 10.5, 120.5, 0}, {12, 160.5, 120.5, 0}};
    p.selected_reference_point_ = 1;
    p.render_reference_points(modelview_, projection_, viewport_);
    EXPECT_TRUE(gl::test::near(pixel_at(p.reference_points_[0].position()), green, 3));
    EXPECT_TRUE(gl::test::near(pixel_at(p.reference_points_[1].position()), yellow, 3));
    EXPECT_TRUE(gl::test::near(pixel_at(p.reference_points_[2].position()), green, 3));
    std::vector<label> labels;
    const char* texts[] = {"C0/ID5", "R1", "R2", "C3/ID12"};
    for (size_t i = 0; i < 4; ++i)
        labels.push_back({texts[i], p.reference_points_[i].position()});
    const std::vector<uint8_t> drawn = frame_without(labels);
    const float white[4] = {1, 1, 1, 1};
    expect_same(drawn, expected_labels(labels, white, 5.0, false), "local labels");

    // Neither matrix stack is left deeper than it was.
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
}

TEST_F(editing_overlay_test, world_reference_points_follow_toggle_25)
{
    auto parent = std::make_shared<null_primitive>("");
    parent->reference_points_ = {{5, 10.5, 40.5, 0}, {-1, 10.5, 90.5, 0}};
    auto child = std::make_shared<null_primitive>("");
    child->set_translation_abs({150, 0, 0}, false);
    child->reference_points_ = {{-1, 10.5, 40.5, 0}, {7, 10.5, 90.5, 0}, {0, 10.5, 140.5, 0}};
    auto hidden = std::make_shared<null_primitive>("");
    hidden->reference_points_ = {{3, 100.5, 180.5, 0}};
    hidden->set_opacity(0.0, false);
    parent->add_child(child);
    parent->add_child(hidden);
    parent->selected_reference_point_ = 1;
    const float label_colour[4] = {0.4f, 0.4f, 1.0f, 1.0f};
    const vector3d o0(10.5, 40.5, 0), o1(10.5, 90.5, 0), c0(160.5, 40.5, 0), c1(160.5, 90.5, 0),
        c2(160.5, 140.5, 0);

    // Off: own points green (the selected one yellow), descendants blue, every
    // untracked point an "R:" label, numbered through the whole list.
    parent->render_world_reference_points(modelview_, projection_, viewport_);
    EXPECT_TRUE(gl::test::near(pixel_at(o0), green, 3));
    EXPECT_TRUE(gl::test::near(pixel_at(o1), yellow, 3));
    EXPECT_TRUE(gl::test::near(pixel_at(c0), blue, 3));
    EXPECT_TRUE(gl::test::near(pixel_at(c2), blue, 3));
    EXPECT_TRUE(gl::test::near(pixel_at({100.5, 180.5, 0}), {0, 0, 0, 255}, 3)) << "opacity 0 adds nothing";
    std::vector<label> off = {{"C:0/ID:5", o0}, {"R:1", o1}, {"R:2", c0}, {"C:3/ID:7", c1}, {"R:4", c2}};
    const std::vector<uint8_t> drawn_off = frame_without(off);
    expect_same(drawn_off, expected_labels(off, label_colour, 20.0, true), "toggle off");
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending back as it was";

    // On: own points magenta apart, the list holds only the descendants,
    // and an untracked one is labelled only while its index is below the
    // number of own points.
    config_singleton::instance()->set_toggle(25, true);
    gl::test::clear_to(0, 0, 0, 1);
    glEnable(GL_BLEND);
    parent->render_world_reference_points(modelview_, projection_, viewport_);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glDisable(GL_BLEND);
    EXPECT_TRUE(gl::test::near(pixel_at(o0), magenta, 3));
    EXPECT_TRUE(gl::test::near(pixel_at(o1), yellow, 3));
    EXPECT_TRUE(gl::test::near(pixel_at(c0), blue, 3));
    EXPECT_TRUE(gl::test::near(pixel_at(c1), yellow, 3)) << "the same index marks one point of each list";
    EXPECT_TRUE(gl::test::near(pixel_at(c2), blue, 3));
    std::vector<label> on = {{"C:0/ID:5", o0}, {"R:1", o1}, {"R:0", c0}, {"C:1/ID:7", c1}, {"", c2}};
    const std::vector<uint8_t> drawn_on = frame_without(on);
    expect_same(drawn_on, expected_labels(on, label_colour, 20.0, true), "toggle on");
}

TEST_F(editing_overlay_test, points_behind_the_camera_get_no_label)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.1, 0.1, -0.0625, 0.0625, 0.1, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glGetDoublev(GL_PROJECTION_MATRIX, projection_);
    null_primitive p("");
    p.reference_points_ = {{5, 0.0, 0.0, 1.0}, {-1, 0.0, 0.0, 0.0}};
    for (const bool world : {false, true})
    {
        gl::test::clear_to(0, 0, 0, 1);
        if (world)
            p.render_world_reference_points(modelview_, projection_, viewport_);
        else
            p.render_reference_points(modelview_, projection_, viewport_);
        const std::vector<uint8_t> frame = gl::test::read_region(0, 0, width, height);
        size_t lit = 0;
        for (size_t i = 0; i < frame.size(); i += 4)
            lit += frame[i] + frame[i + 1] + frame[i + 2] > 0;
        EXPECT_EQ(lit, 0u) << (world ? "world" : "local");
    }
    // In front, the same point is labelled.
    p.reference_points_ = {{5, 0.0, 0.0, -1.0}};
    gl::test::clear_to(0, 0, 0, 1);
    p.render_reference_points(modelview_, projection_, viewport_);
    const std::vector<uint8_t> frame = gl::test::read_region(0, 0, width, height);
    size_t lit = 0;
    for (size_t i = 0; i < frame.size(); i += 4)
        lit += frame[i] + frame[i + 1] + frame[i + 2] > 0;
    EXPECT_GT(lit, 10u);
}

// The grey label backgrounds of a measurement: their width is the text's
// plus 10, so it tells which text was drawn.
TEST_F(editing_overlay_test, measurement_draws_lines_and_labels_only_when_asked)
{
    measurement_primitive m("");
    m.start.position = {100.5, 100.5, 0};
    m.final_point.position = {100.5 + 120, 100.5 + 160, 0}; // 200 pixels long
    // From the first to the last grey pixel of a row.
    const auto grey_run = [&](int row)
    {
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            if (gl::test::near(gl::test::read_pixel(x, row), {51, 51, 51, 255}, 2))
                last = x, first = first < 0 ? x : first;
        return first < 0 ? 0 : last - first + 1;
    };
    const auto lit = [&]
    {
        const std::vector<uint8_t> frame = gl::test::read_region(0, 0, width, height);
        size_t n = 0;
        for (size_t i = 0; i < frame.size(); i += 4)
            n += frame[i] + frame[i + 1] + frame[i + 2] > 0;
        return n;
    };
    render_options options;
    m.render(options);
    EXPECT_EQ(lit(), 0u) << "render flag off";
    m.render_ = true;
    config_singleton::instance()->set_toggle(40, false);
    m.render(options);
    EXPECT_EQ(lit(), 0u) << "measurement mode off";
    config_singleton::instance()->set_toggle(40, true);

    font_manager* fonts = font_manager::instance();
    font_description font;
    font.name = fonts->default_font_name_;
    font.size = fonts->default_font_size_;
    // The label box spans the 15 rows above the midpoint (160.5, 180.5); its
    // top row holds no text.
    const int row = 193;
    for (const auto& [units, text] : {std::pair{0, "200 m"}, std::pair{1, "656.16 ft"}})
    {
        measurement_primitive::set_unit_system(units);
        gl::test::clear_to(0, 0, 0, 1);
        m.render(options);
        EXPECT_NEAR(grey_run(row), fonts->get_text_width(text, font) + 10, 3) << text;
        // Line pixels between the points in the measurement colour.
        EXPECT_GT(lit(), 100u);
    }
}

// A segment shorter than five twentieths of a unit is drawn as 4 chords: the
// line passes the chord between the samples at t = 0 and 0.25, not the curve.
TEST_F(editing_overlay_test, short_curve_segments_are_drawn_with_four_samples)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.02, 0.3, -0.02, 0.18, -1, 1); // 1000 pixels per unit
    glMatrixMode(GL_MODELVIEW);
    curve_point a, b;
    a.position = {0, 0, 0};
    a.in_control = a.in_handle = a.position;
    a.out_control = a.out_handle = {0, 0.4, 0};
    b.position = {0.2, 0, 0};
    b.in_control = b.in_handle = {0.2, 0.4, 0};
    b.out_control = b.out_handle = b.position;
    const vector3d quarter = bezier(a.position, a.out_control, b.in_control, b.position, 0.25);
    const vector3d eighth = bezier(a.position, a.out_control, b.in_control, b.position, 0.125);
    const double chord_x = quarter.x() * eighth.y() / quarter.y();
    ASSERT_GT(chord_x - eighth.x(), 0.008) << "the chord and the curve are apart";
    draw_curve({a, b}, {1.0f, 1.0f, 0.0f}, 3.0f, false, false, 1.0f, 20.0);
    const auto pixel = [](double x, double y)
    { return gl::test::read_pixel(int((x + 0.02) * 1000), int((y + 0.02) * 1000)); };
    const rgba yellow_line = {255, 255, 0, 255};
    EXPECT_TRUE(gl::test::near(pixel(chord_x, eighth.y()), yellow_line, 40)) << "on the chord";
    EXPECT_TRUE(gl::test::near(pixel(eighth.x(), eighth.y()), {0, 0, 0, 255}, 3)) << "off the curve";
    EXPECT_TRUE(gl::test::near(pixel(quarter.x() * 0.1 / quarter.y(), 0.1), yellow_line, 40))
        << "lower on the chord";
}

} // namespace
} // namespace krel::sg
