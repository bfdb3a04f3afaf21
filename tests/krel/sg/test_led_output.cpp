#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/texture_impl.h"
#include "krel/sg/calibration_grid.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/led/led_processor_quad.h"
#include "krel/sg/led/led_processor_ui.h"
#include "krel/sg/object.h"
#include "krel/sg/scene_graph.h"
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
        // The fonts' textures belong to this context: the pattern's labels
        // and the views' texts loaded them.
        font_manager::destroy_instance();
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
    led_screen screen(5);
    screen.clear_quads();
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
        q.screen_id = screen.prim;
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
    hidden.prim = 6;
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


// The LED editor's views, on a larger target so that labels and quads stay
// apart.
class led_views_test : public led_output_test
{
  protected:
    static constexpr int view = 128;

    void SetUp() override
    {
        led_output_test::SetUp();
        target_ = std::make_unique<gl::test::raw_target>(view, view);
        target_->bind();
        glViewport(0, 0, view, view);
        glDisable(GL_BLEND);
        wall_ = std::make_shared<object>("wall");
        wall_->set_texture(texture_);
        scene_.add_primitive(wall_, false);
        processor_ = std::make_shared<led_processor>("LED Processor");
        scene_.add_primitive(processor_, false);
        key_ = processor_->get_current_led_key();
        led_screen& s = key_->ensure_screen(wall_->id_);
        // The selected quad in the lower left, a second one in the upper
        // right of the output; at their sources the left and right halves.
        s.quads[0].dst_pos = {1.0 / 16, 1.0 / 16};
        s.quads[0].dst_size = {3.0 / 8, 3.0 / 8};
        s.quads[0].src_size = {0.5, 1.0};
        led_processor_quad& other = s.add_quad();
        other.dst_pos = {0.5, 0.5};
        other.dst_size = {7.0 / 16, 7.0 / 16};
        other.src_pos = {0.5, 0.0};
        other.src_size = {0.5, 1.0};
        key_->cur_pr = wall_->id_;
        scene_.editor_state().calibration_display = true;
        scene_.editor_state().current_primitive_id = processor_->id_;
    }
    void TearDown() override
    {
        wall_.reset();
        processor_.reset();
        led_output_test::TearDown();
    }

    led_screen& screen() { return key_->screens[0]; }
    static rgba scaled(const rgba& c, double v)
    {
        return {uint8_t(std::lround(c[0] * v)), uint8_t(std::lround(c[1] * v)), uint8_t(std::lround(c[2] * v)),
                255};
    }
    // The bounding box (x0, y0, x1, y1) of the pixels that pass, GL rows;
    // x0 > x1 when none does.
    template <typename F> static std::array<int, 4> box_of(F&& pass, int size = view)
    {
        const std::vector<uint8_t> px = gl::test::read_region(0, 0, size, size);
        std::array<int, 4> box{size, size, -1, -1};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const uint8_t* p = &px[size_t(y * size + x) * 4];
                if (pass(rgba{p[0], p[1], p[2], p[3]}))
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
        return box;
    }
    static std::string show(const rgba& c)
    {
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
               std::to_string(c[3]) + " ";
    }
    static bool magenta(const rgba& c) { return c[0] > 120 && c[2] > 120 && c[1] < 60; }
    static bool whitish(const rgba& c) { return c[0] > 120 && c[1] > 120 && c[2] > 120; }

    scene_graph scene_;
    std::shared_ptr<object> wall_;
    std::shared_ptr<led_processor> processor_;
    led_processor_animation_key* key_ = nullptr;
};

TEST_F(led_views_test, the_output_view_shows_the_selected_quad_bright_and_outlined_over_dimmed_others)
{
    led_processor_ui ui(scene_);
    const led_processor_quad& chosen = screen().quads[0];
    const led_processor_quad& other = screen().quads[1];
    const struct
    {
        const char* name;
        int32_t hover_mode;
        bool locked;
        double chosen_level, other_level;
    } cases[] = {
        {"plain", -1, false, 1.0, 0.5},
        {"other hovered in the output", 1, false, 1.0, 0.8},
        {"other hovered in the input", 0, false, 1.0, 0.5},
        {"locked screen", -1, true, 0.9, 0.5},
    };
    for (const auto& c : cases)
    {
        ui.hover_mode_ = c.hover_mode;
        ui.hovered_quad_ = {other.screen_id, other.id};
        screen().locked = c.locked;
        gl::test::clear_to(1, 1, 1, 1);
        ui.render_output_view(view, view, 1.0);
        for (const auto* q : {&chosen, &other})
        {
            const double level = q == &chosen ? c.chosen_level : c.other_level;
            for (const double fx : {0.25, 0.75})
                for (const double fy : {0.25, 0.75})
                {
                    const vector2d at = q->dst_pos + vector2d{fx * q->dst_size.x(), fy * q->dst_size.y()};
                    const int px = int(at.x() * view), py = int(at.y() * view);
                    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(px, py),
                                               scaled(expected_at(*q, {(px + 0.5) / view, (py + 0.5) / view}), level),
                                               3))
                        << c.name << " quad " << q->id << " at " << px << ", " << py;
                }
        }
        // The black output around them, and the chosen quad's orange
        // outline on its edge (pixels 8 to 56).
        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(100, 20), {0, 0, 0, 255}, 3)) << c.name;
        int orange = 0;
        for (int x = 10; x < 54; ++x)
            for (const int y : {7, 8})
                orange += gl::test::near(gl::test::read_pixel(x, y), {245, 156, 43, 255}, 3);
        EXPECT_GT(orange, 40) << c.name;
    }

    // The test pattern in every quad, the selected one included.
    ui.hover_mode_ = -1;
    screen().locked = false;
    ui.show_pattern_ = true;
    processor_->out_w = 400;
    processor_->out_h = 200;
    gl::test::clear_to(0, 0, 0, 1);
    ui.render_output_view(view, view, 1.0);
    EXPECT_TRUE(scene_.get_renderer().get_calibration_grid().texture_for(true, processor_->id_).is_valid());
    const auto lit = box_of([](const rgba& c) { return c[0] + c[1] + c[2] > 200; });
    EXPECT_LE(lit[0], 10);
    EXPECT_GE(lit[2], 110);
    // Pattern off: the pictures again.
    ui.pattern_off_ = true;
    gl::test::clear_to(0, 0, 0, 1);
    ui.render_output_view(view, view, 1.0);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(20, 20), expected_at(chosen, {20.5 / view, 20.5 / view}), 3))
        << show(gl::test::read_pixel(20, 20));
}

TEST_F(led_views_test, without_a_processor_or_screen_the_views_say_so_in_the_middle)
{
    led_processor_ui ui(scene_);
    // Wide enough for the texts.
    constexpr int wide = 256;
    target_ = std::make_unique<gl::test::raw_target>(wide, wide);
    target_->bind();
    glViewport(0, 0, wide, wide);
    font_manager* fonts = font_manager::instance();
    font_description font;
    font.name = fonts->default_font_name_;
    font.size = fonts->default_font_size_;
    const struct
    {
        const char* name;
        bool processor_selected;
        bool input;
        const char* text;
    } cases[] = {
        {"output, nothing selected", false, false, "No LED Processor selected."},
        {"input, nothing selected", false, true, "No LED Processor selected."},
        {"input, no screen", true, true, "No Screen selected."},
    };
    for (const auto& c : cases)
    {
        scene_.editor_state().current_primitive_id = c.processor_selected ? processor_->id_ : wall_->id_;
        key_->cur_pr = -1;
        gl::test::clear_to(1, 0, 0, 1);
        if (c.input)
            ui.render_input_view(wide, wide, 0.5);
        else
            ui.render_output_view(wide, wide, 0.5);
        // An opaque black background whatever the alpha, the text centred.
        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(2, 200), {0, 0, 0, 255}, 1)) << c.name;
        const auto text = box_of([](const rgba& p) { return p[0] > 40 && p[0] == p[1] && p[1] == p[2]; }, wide);
        ASSERT_LE(text[0], text[2]) << c.name;
        const int width = fonts->get_text_width(c.text, font);
        EXPECT_NEAR(text[2] - text[0] + 1, width, 4) << c.name;
        EXPECT_NEAR((text[0] + text[2]) / 2.0, wide / 2.0, 3) << c.name;
        EXPECT_NEAR((text[1] + text[3]) / 2.0, wide / 2.0, fonts->get_line_height(font) / 2.0) << c.name;
    }
}

TEST_F(led_views_test, the_input_view_shows_the_screens_picture_dimmed_under_its_quads_at_their_sources)
{
    led_processor_ui ui(scene_);
    int overlays = 0;
    std::array<float, 4> grid_colour{};
    ui.draw_dmx_overlay = [&](led_processor& p, const led_processor_quad& q)
    {
        EXPECT_EQ(&p, processor_.get());
        EXPECT_EQ(q.id, screen().cur_q);
        ++overlays;
    };
    ui.draw_panel_grid = [&](object& o, const std::array<float, 4>& colour)
    {
        EXPECT_EQ(&o, wall_.get());
        grid_colour = colour;
    };
    // The selected quad covers the left half of the picture, the other the
    // right half; shrink the other so that the dimmed picture shows.
    led_processor_quad& other = screen().quads[1];
    other.src_pos = {0.75, 0.0};
    other.src_size = {0.25, 0.5};
    gl::test::clear_to(1, 1, 1, 1);
    ui.render_input_view(view, view, 1.0);
    const struct
    {
        int x, y;
        double level;
    } probes[] = {{20, 20, 1.0}, {40, 100, 1.0}, {110, 20, 0.5}, {80, 100, 0.1}, {80, 20, 0.1}};
    for (const auto& p : probes)
    {
        const rgba texel = texels[p.y * 2 / view][p.x * 2 / view];
        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(p.x, p.y), scaled(texel, p.level), 3))
            << p.x << ", " << p.y;
    }
    EXPECT_EQ(overlays, 0);
    EXPECT_EQ(grid_colour[3], 0.0f) << "not an LED surface";

    // Output to DMX: a red outline and the processor's overlay; the panel
    // grid of an LED surface.
    processor_->output_dmx = true;
    ui.panel_grid_ = true;
    wall_->display_mode = display_mode_led_surface;
    gl::test::clear_to(0, 0, 0, 1);
    ui.render_input_view(view, view, 0.5);
    EXPECT_EQ(overlays, 1);
    EXPECT_EQ(grid_colour, (std::array<float, 4>{0.0f, 1.0f, 1.0f, 0.4f}));
    int red = 0;
    for (int y = 4; y < 124; ++y)
        red += gl::test::near(gl::test::read_pixel(64, y), {217, 64, 64, 255}, 3) ||
               gl::test::near(gl::test::read_pixel(63, y), {217, 64, 64, 255}, 3);
    EXPECT_GT(red, 100);

    // A hidden screen shows only the background and the label.
    screen().visible = false;
    gl::test::clear_to(1, 1, 1, 1);
    ui.render_input_view(view, view, 1.0);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(20, 100), {0, 0, 0, 255}, 1));
}

TEST_F(led_views_test, segment_lengths_sit_beside_their_segments_inside_the_view)
{
    led_processor_ui ui(scene_);
    ui.show_lengths_ = true;
    ui.polyline_ = {{{0.1, 0.5}, {0, 1, 0, 1}}, {{0.9, 0.5}, {0, 1, 0, 1}}};
    font_manager* fonts = font_manager::instance();
    font_description font;
    font.name = fonts->default_font_name_;
    font.size = fonts->default_font_size_;
    const int lh = fonts->get_line_height(font);
    using segment = led_processor_ui::segment;
    const struct
    {
        const char* name;
        segment s;
        const char* text;
        // Expected left edge and top row (GL) of the label, -1 for none.
        double left, bottom;
    } cases[] = {
        {"vertical, left half: to its right", {{0.25, 0.25}, {0.25, 0.75}}, "50.000000 px", 32 + 4,
         view - (64 + lh / 2.0)},
        {"vertical, right half: to its left", {{0.75, 0.25}, {0.75, 0.75}}, "50.000000 px", -1, 64},
        {"upper half: under it", {{0.1, 0.8}, {0.5, 0.8}}, "40.000000 px", 0.3 * view,
         view - (0.2 * view + lh + 2)},
        {"zero length: no label", {{0.4, 0.4}, {0.4, 0.4}}, nullptr, 0, 0},
    };
    for (const auto& c : cases)
    {
        ui.segments_ = {c.s};
        gl::test::clear_to(0, 0, 0, 1);
        ui.draw_measure_labels({100, 100}, {view, view}, 1.0);
        const auto text = box_of(magenta);
        // The polyline in its own colour across the middle.
        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(14, 64), {0, 255, 0, 255}, 3) ||
                    gl::test::near(gl::test::read_pixel(14, 63), {0, 255, 0, 255}, 3))
            << c.name;
        if (!c.text)
        {
            EXPECT_GT(text[0], text[2]) << c.name;
            continue;
        }
        ASSERT_LE(text[0], text[2]) << c.name;
        const double tw = fonts->get_text_width(c.text, font);
        EXPECT_NEAR(text[2] - text[0] + 1, tw, 4) << c.name;
        const double left = c.left >= 0 ? c.left : 96 - (tw + 4);
        EXPECT_NEAR(text[0], left, 3) << c.name;
        // Glyphs sit above the baseline; none below it.
        EXPECT_GE(text[1], c.bottom - 4) << c.name;
        EXPECT_LE(text[3], c.bottom + lh) << c.name;
    }

    // A label that would leave the view is held inside it.
    ui.segments_ = {{{0.95, 0.98}, {0.99, 0.98}}};
    gl::test::clear_to(0, 0, 0, 1);
    ui.draw_measure_labels({10000, 10000}, {view, view}, 1.0);
    const auto text = box_of(magenta);
    ASSERT_LE(text[0], text[2]);
    EXPECT_LE(text[2], view - 1);
    EXPECT_GE(text[0], 0);
    EXPECT_LE(text[3], view - 1);
}

TEST_F(led_views_test, the_resolution_label_stands_in_its_box_in_the_lower_right_corner)
{
    font_manager* fonts = font_manager::instance();
    font_description font;
    font.name = fonts->default_font_name_;
    font.size = fonts->default_font_size_;
    const int tw = fonts->get_text_width("1920 1080", font), lh = fonts->get_line_height(font);
    gl::test::clear_to(0, 0, 0, 1);
    led_processor_ui::draw_resolution_label(1920u | (uint64_t(1080) << 32), view, view, 1.0);
    // The box: (view - tw - 2, 2) up to lh rows, y-down from the top.
    const auto lit = box_of([](const rgba& c) { return c[0] > 0 || c[1] > 0 || c[2] > 0; });
    EXPECT_EQ(lit[0], view - tw - 2);
    EXPECT_EQ(lit[2], view - 3);
    EXPECT_EQ(lit[1], 2);
    EXPECT_EQ(lit[3], lh + 1);
    // 0.2 grey at half alpha over black (the target's alpha is blended too).
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(view - tw - 1, 2), {26, 26, 26, 191}, 3))
        << show(gl::test::read_pixel(view - tw - 1, 2));
    const auto text = box_of(whitish);
    ASSERT_LE(text[0], text[2]);
    EXPECT_NEAR(text[2] - text[0] + 1, tw, 4);
}

} // namespace
} // namespace krel::sg
