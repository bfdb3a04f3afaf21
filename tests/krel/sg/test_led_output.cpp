#include "krel/gl/gfx.h"
#include "krel/gl/texture_impl.h"
#include "krel/sg/calibration_grid.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/led_processor_quad.h"
#include "krel/sg/sg_renderer.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace krel::sg
{
namespace
{

using gl::test::rgba;
using math::vector2d;

// A 2 x 2 texture, one colour per texel, bottom row first.
const rgba texels[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};

class led_output_test : public gl::test::gpu_fixture
{
  protected:
    static constexpr int size = 64;

    void SetUp() override
    {
        gpu_fixture::SetUp();
        target_ = std::make_unique<gl::test::raw_target>(size, size);
        target_->bind();
        glViewport(0, 0, size, size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        std::vector<uint8_t> pixels;
        for (const auto& row : texels)
            for (const rgba& t : row)
                pixels.insert(pixels.end(), t.begin(), t.end());
        texture_.put_data(2, 2, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        // Whole texels, so that a pixel shows the texel it falls in.
        texture_.bind();
        texture_.set_parameter(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        texture_.set_parameter(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        texture_.unbind();
    }
    void TearDown() override
    {
        texture_ = gl::texture_rectangle(false);
        target_.reset();
        gpu_fixture::TearDown();
    }

    // Where the quad's picture lands, worked out on the CPU: the destination
    // corners A = (X1, Y1), B = (X1, Y0), C = (X0, Y0), D = (X0, Y1) carry
    // the source corners of the orientation; the map between is affine.
    static rgba expected_at(const led_processor_quad& q, const vector2d& p)
    {
        const double sx = q.src_pos.x(), sy = q.src_pos.y(), sw = q.src_size.x(), sh = q.src_size.y();
        const vector2d corner[4] = {{sx, sy + sh}, {sx + sw, sy + sh}, {sx + sw, sy}, {sx, sy}};
        const int order[4][4] = {{1, 2, 3, 0}, {0, 1, 2, 3}, {3, 0, 1, 2}, {2, 3, 0, 1}};
        const vector2d a = corner[order[q.orientation][0]], b = corner[order[q.orientation][1]],
                       c = corner[order[q.orientation][2]], d = corner[order[q.orientation][3]];
        (void)a;
        double x0 = q.dst_pos.x(), x1 = x0 + q.dst_size.x(), y0 = q.dst_pos.y(), y1 = y0 + q.dst_size.y();
        if (q.flop)
            std::swap(x0, x1);
        if (q.flip)
            std::swap(y0, y1);
        const double u = (p.x() - x0) / (x1 - x0), v = (p.y() - y0) / (y1 - y0);
        const vector2d t = c + (b - c) * u + (d - c) * v;
        return texels[std::min(1, int(t.y() * 2))][std::min(1, int(t.x() * 2))];
    }

    std::unique_ptr<gl::test::raw_target> target_;
    gl::texture_rectangle texture_{false};
};

TEST_F(led_output_test, quads_land_where_a_cpu_placement_puts_their_source)
{
    const std::array<float, 4> white = {1, 1, 1, 1};
    for (int orientation = 0; orientation < 4; ++orientation)
        for (const bool flip : {false, true})
            for (const bool flop : {false, true})
            {
                led_processor_quad q;
                q.dst_pos = {0.25, 0.25};
                q.dst_size = {0.5, 0.5};
                q.orientation = orientation;
                q.flip = flip;
                q.flop = flop;
                gl::test::clear_to(0, 0, 0, 1);
                sg_renderer::draw_led_quad(q, &texture_, 0.0f, 0.0f, white, false, false, false, white);
                const std::string what = "orientation " + std::to_string(orientation) +
                                         (flip ? " flip" : "") + (flop ? " flop" : "");
                // The centres of the destination's four quarters.
                for (const int px : {24, 40})
                    for (const int py : {24, 40})
                    {
                        const rgba want = expected_at(q, {(px + 0.5) / size, (py + 0.5) / size});
                        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(px, py), want, 3))
                            << what << " at " << px << ", " << py;
                    }
                EXPECT_TRUE(gl::test::near(gl::test::read_pixel(8, 8), {0, 0, 0, 255}, 3)) << what;
            }
}

TEST_F(led_output_test, a_quarter_of_the_source_goes_to_the_offset_destination_with_an_outline_in_place)
{
    led_processor_quad q;
    q.src_pos = {0.5, 0.0}; // the green texel
    q.src_size = {0.5, 0.5};
    q.dst_pos = {0.25, 0.25};
    q.dst_size = {0.25, 0.25};
    const std::array<float, 4> white = {1, 1, 1, 1}, magenta = {1, 0, 1, 1};
    gl::test::clear_to(0, 0, 0, 1);
    // Offsets of an eighth: right and down.
    sg_renderer::draw_led_quad(q, &texture_, 0.125f, 0.125f, white, false, false, true, magenta);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(28, 20), {0, 255, 0, 255}, 3)) << "moved fill";
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(20, 28), {0, 0, 0, 255}, 3)) << "not in place";
    // The outline around (16..32, 16..32), without the offsets.
    int outline = 0;
    for (int i = 16; i <= 32; ++i)
        outline += gl::test::near(gl::test::read_pixel(i, 16), {255, 0, 255, 255}, 3) ||
                   gl::test::near(gl::test::read_pixel(i, 15), {255, 0, 255, 255}, 3);
    EXPECT_GT(outline, 12);

    // Placed at its source rectangle, no texture: the colour alone.
    gl::test::clear_to(0, 0, 0, 1);
    const std::array<float, 4> grey = {0.5f, 0.5f, 0.5f, 1.0f};
    sg_renderer::draw_led_quad(q, nullptr, 0.0f, 0.0f, grey, true, false, false, grey);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(48, 16), {128, 128, 128, 255}, 3));
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(16, 16), {0, 0, 0, 255}, 3));
}

TEST_F(led_output_test, the_processor_output_places_each_visible_quad_of_its_key)
{
    led_processor p("LED Processor");
    p.id_ = 3;
    led_processor_animation_key* key = p.get_current_led_key();
    ASSERT_NE(key, nullptr);
    led_screen screen;
    screen.id = 5;
    const struct
    {
        int orientation;
        bool flip, flop, visible;
        vector2d at;
    } placed[] = {{1, true, false, true, {0.0, 0.0}}, {3, false, true, true, {0.5, 0.5}},
                  {0, false, false, false, {0.5, 0.0}}};
    int32_t id = 0;
    for (const auto& c : placed)
    {
        led_processor_quad q;
        q.screen_id = screen.id;
        q.id = id++;
        q.orientation = c.orientation;
        q.flip = c.flip;
        q.flop = c.flop;
        q.visible = c.visible;
        q.dst_pos = c.at;
        q.dst_size = {0.5, 0.5};
        screen.quads.push_back(q);
    }
    key->screens.push_back(screen);
    // A hidden screen draws nothing.
    led_screen hidden = screen;
    hidden.id = 6;
    hidden.visible = false;
    hidden.quads[0].dst_pos = {0.0, 0.5};
    hidden.quads[0].screen_id = 6;
    key->screens.push_back(hidden);
    const std::map<std::pair<int32_t, int32_t>, const gl::texture*> textures = {
        {{5, 0}, &texture_}, {{5, 1}, &texture_}, {{5, 2}, &texture_}, {{6, 0}, &texture_}};

    sg_renderer renderer;
    gl::test::clear_to(1, 1, 1, 1);
    renderer.render_led_output(&p, textures, false, 1.0, {});
    for (size_t k = 0; k < 2; ++k)
        for (const double fx : {0.25, 0.75})
            for (const double fy : {0.25, 0.75})
            {
                const led_processor_quad& q = screen.quads[k];
                const vector2d at = q.dst_pos + vector2d{fx * 0.5, fy * 0.5};
                const int px = int(at.x() * size), py = int(at.y() * size);
                EXPECT_TRUE(gl::test::near(gl::test::read_pixel(px, py),
                                           expected_at(q, {(px + 0.5) / size, (py + 0.5) / size}), 3))
                    << "quad " << k << " at " << px << ", " << py;
            }
    // The hidden quad and the hidden screen leave the black background.
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(48, 16), {0, 0, 0, 255}, 3));
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(16, 48), {0, 0, 0, 255}, 3));

    // The test pattern replaces the pictures: the grid drawn for this
    // output's size, the same texture for every quad.
    p.out_w = 400;
    p.out_h = 200;
    gl::test::clear_to(0, 0, 0, 1);
    renderer.render_led_output(&p, textures, true, 1.0, {});
    const gl::texture_rectangle& pattern = renderer.get_calibration_grid().texture_for(true, p.id_);
    ASSERT_TRUE(pattern.is_valid());
    EXPECT_EQ(pattern.get_width(), 400);
    EXPECT_EQ(pattern.get_height(), 200);
    int lit = 0;
    for (int y = 0; y < 32; y += 2)
        for (int x = 0; x < 32; x += 2)
            lit += !gl::test::near(gl::test::read_pixel(x, y), {0, 0, 0, 255}, 3);
    EXPECT_GT(lit, 32) << "a pattern quad";
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(48, 16), {0, 0, 0, 255}, 3)) << "the hidden quad";

    // Without an LED key nothing is drawn.
    led_processor plain("x");
    plain.get_keys().clear();
    gl::test::clear_to(1, 1, 1, 1);
    renderer.render_led_output(&plain, textures, false, 1.0, {});
    renderer.render_led_output(nullptr, textures, false, 1.0, {});
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(16, 16), {255, 255, 255, 255}, 3));
}

} // namespace
} // namespace krel::sg
