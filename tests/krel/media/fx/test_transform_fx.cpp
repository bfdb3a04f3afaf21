// The transform effect as the layer drawer: when the straight program is
// taken, where the quad lands for position, scale and rotations about the
// offset pivot, the downscale factors, the members reaching the program, and
// the blend modes with a background, against references written from the
// drawing rules and the blend formulas.
#include "krel/media/fx/transform_fx.h"
#include "tests/krel/media/fx/fx_test_support.h"
#include "tests/support/color_reference.h"
#include "tests/support/layer_reference.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::media::fx
{
namespace
{

using test::make_floats;
using test::make_texture;
using test::rgba;
namespace color = krel::test::color;
namespace layer = krel::test::layer;

class transform_fx_test : public test::fx_fixture
{
  protected:
    // Draws the effect's input into a w x h float target with an orthographic
    // projection deep enough for the x and y rotations.
    test::pixels draw(transform_fx& effect, int w, int h, float cx, float cy, float ox, float oy, float sx,
                      float sy)
    {
        return render(w, h,
                      [&]
                      {
                          glMatrixMode(GL_PROJECTION);
                          glLoadIdentity();
                          glOrtho(0, w, 0, h, -1000, 1000);
                          glMatrixMode(GL_MODELVIEW);
                          glLoadIdentity();
                          effect.draw(w, h, cx, cy, 0.0f, ox, oy, sx, sy);
                      });
    }
};

TEST_F(transform_fx_test, the_straight_program_is_taken_exactly_when_everything_is_neutral)
{
    transform_fx effect;
    const gl::texture_rectangle source =
        make_texture(4, 4, make_floats(4, 4, [](int, int) { return rgba{}; }));
    effect.set_input_texture(0, source);
    float fx = 0, fy = 0;
    struct row
    {
        const char* what;
        std::function<void(transform_fx&)> set;
        bool straight;
    };
    const row rows[] = {
        {"defaults, blend mode 5", [](transform_fx& e) { e.blend_mode_ = 5; }, true},
        {"crop_resize alone", [](transform_fx& e) { e.crop_resize_ = 1.0; }, true},
        {"brightness within the tolerance", [](transform_fx& e) { e.brightness_ = 0.0009; }, true},
        {"perspective 10", [](transform_fx& e) { e.perspective_ = 10; }, false},
        {"brightness", [](transform_fx& e) { e.brightness_ = 0.002; }, false},
        {"invert g", [](transform_fx& e) { e.invert_g_ = true; }, false},
        {"blend mode 10", [](transform_fx& e) { e.blend_mode_ = 10; }, false},
        {"curves", [](transform_fx& e) { e.curves_enabled_ = true; }, false},
        {"alpha gain", [](transform_fx& e) { e.alpha_gain_ = 0.5; }, false},
        {"alpha from luma", [](transform_fx& e) { e.alpha_from_luma_ = true; }, false},
        {"downscale by 4", [](transform_fx& e) { e.smooth_downscale_ = true; }, false},
    };
    for (const row& r : rows)
    {
        transform_fx e;
        e.set_input_texture(0, source);
        r.set(e);
        // Drawn 1 x 1: a 4-texel source is a downscale by 4 when averaging is on.
        EXPECT_EQ(e.uses_straight_program(1, 1, 1, 1, fx, fy), r.straight) << r.what;
    }
    transform_fx masked;
    masked.set_input_texture(0, source);
    masked.set_input_texture(2, source);
    EXPECT_FALSE(masked.uses_straight_program(4, 4, 1, 1, fx, fy)) << "a mask";

    // Perspective changes the program, not the pixels.
    const gl::texture_rectangle ramp = make_texture(8, 6,
                                                    make_floats(8, 6,
                                                                [](int x, int y) {
                                                                    return rgba{x / 8.0f, y / 6.0f, 0.5f, 1};
                                                                }));
    transform_fx plain;
    plain.set_input_texture(0, ramp);
    transform_fx perspective;
    perspective.set_input_texture(0, ramp);
    perspective.perspective_ = 10;
    const auto a = draw(plain, 8, 6, 0.5f, 0.5f, 0, 0, 1, 1);
    const auto b = draw(perspective, 8, 6, 0.5f, 0.5f, 0, 0, 1, 1);
    EXPECT_EQ(a.rgba, b.rgba);
    EXPECT_TRUE(test::near_rgba(a.at(5, 2), {5 / 8.0f, 2 / 6.0f, 0.5f, 1}, 1e-6));
}

TEST_F(transform_fx_test, downscale_factors_average_blocks_and_ignore_degenerate_sizes)
{
    transform_fx effect;
    effect.smooth_downscale_ = true;
    float fx = 0, fy = 0;
    // No input: an empty source averages nothing.
    effect.uses_straight_program(960, 540, 1, 1, fx, fy);
    EXPECT_EQ(fx, 1.0f);
    EXPECT_EQ(fy, 1.0f);

    // One white texel in every 4 x 4 block of a picture 4 times larger than
    // the target: each pixel averages a block, one sixteenth of it white,
    // where a plain sample between texels sees black.
    const gl::texture_rectangle checker =
        make_texture(64, 48,
                     make_floats(64, 48,
                                 [](int x, int y) {
                                     return x % 4 == 0 && y % 4 == 0 ? rgba{1, 1, 1, 1} : rgba{0, 0, 0, 1};
                                 }));
    effect.set_input_texture(0, checker);
    struct row
    {
        float sx, sy;
        float fx, fy;
    };
    const row rows[] = {
        {1, 1, 4, 4},
        {0.5f, 2, 8, 2},
        {0, 1, 1, 4}, // a zero scale would divide by zero
        {std::nanf(""), INFINITY, 1, 1},
        {0.01f, 0.01f, 16, 16},
    };
    for (const row& r : rows)
    {
        effect.uses_straight_program(16, 12, r.sx, r.sy, fx, fy);
        EXPECT_EQ(fx, r.fx) << r.sx;
        EXPECT_EQ(fy, r.fy) << r.sy;
    }
    effect.crop_resize_ = 1;
    effect.crop_left_ = 0.25;
    effect.crop_right_ = 0.75;
    effect.uses_straight_program(16, 12, 1, 1, fx, fy);
    EXPECT_EQ(fx, 2.0f) << "a resized crop shows half the width";
    effect.crop_resize_ = 0;
    effect.crop_left_ = 0;
    effect.crop_right_ = 1;

    // Inside the picture (the blocks of the edge pixels reach past it).
    const auto averaged = draw(effect, 16, 12, 0.5f, 0.5f, 0, 0, 1, 1);
    for (int y = 1; y < 11; ++y)
        for (int x = 1; x < 15; ++x)
            ASSERT_TRUE(test::near_rgba(averaged.at(x, y), {0.0625f, 0.0625f, 0.0625f, 1}, 1e-5))
                << x << "," << y;
    effect.smooth_downscale_ = false;
    const auto sampled = draw(effect, 16, 12, 0.5f, 0.5f, 0, 0, 1, 1);
    EXPECT_TRUE(test::near_rgba(sampled.at(5, 5), {0, 0, 0, 1}, 1e-5));

    // A zero scale draws nothing and leaves no NaN behind.
    const auto empty = draw(effect, 16, 12, 0.5f, 0.5f, 0, 0, 0, 1);
    for (float v : empty.rgba)
        ASSERT_EQ(v, 0.0f);
}

// Where a target pixel centre comes from in the source (u, v in 0..1), or
// false when it lies outside the quad: the inverse of
// T(pivot) Rx Ry Rz T(-pivot) S(w, h) on the z = 0 plane, seen from the front.
bool source_of(double px, double py, int w, int h, double cx, double cy, double ox, double oy, double sx,
               double sy, double rx, double ry, double rz, double& u, double& v)
{
    const double d = M_PI / 180;
    const double cxr = std::cos(rx * d), sxr = std::sin(rx * d);
    const double cyr = std::cos(ry * d), syr = std::sin(ry * d);
    const double czr = std::cos(rz * d), szr = std::sin(rz * d);
    // R = Rx Ry Rz; only its upper-left 2 x 2 matters for an orthographic view.
    const double r00 = cyr * czr, r01 = -cyr * szr;
    const double r10 = sxr * syr * czr + cxr * szr, r11 = -sxr * syr * szr + cxr * czr;
    const double pxv = w * (cx + ox), pyv = h * (cy + oy);
    const double qx = px - pxv, qy = py - pyv;
    const double det = r00 * r11 - r01 * r10;
    const double X = (r11 * qx - r01 * qy) / det + pxv;
    const double Y = (-r10 * qx + r00 * qy) / det + pyv;
    u = (X / w - (cx - sx / 2)) / sx;
    v = (Y / h - (cy - sy / 2)) / sy;
    return u > 0 && u < 1 && v > 0 && v < 1;
}

TEST_F(transform_fx_test, quads_land_where_position_scale_and_rotations_put_them)
{
    // Each texel holds its own coordinates, so a pixel tells where it sampled.
    const int sw = 64, sh = 64;
    const gl::texture_rectangle source =
        make_texture(sw, sh,
                     make_floats(sw, sh,
                                 [&](int x, int y) {
                                     return rgba{(x + 0.5f) / sw, (y + 0.5f) / sh, 1, 1};
                                 }));
    struct row
    {
        const char* what;
        float cx, cy, ox, oy, sx, sy;
        double rx, ry, rz;
    };
    const row rows[] = {
        {"centred", 0.5f, 0.5f, 0, 0, 1, 1, 0, 0, 0},
        {"moved and scaled", 0.3f, 0.6f, 0, 0, 0.5f, 0.25f, 0, 0, 0},
        {"z about the centre", 0.5f, 0.5f, 0, 0, 0.6f, 0.6f, 0, 0, 30},
        {"z about an offset pivot", 0.5f, 0.5f, 0.25f, -0.2f, 0.5f, 0.5f, 0, 0, -50},
        {"x rotation", 0.5f, 0.5f, 0, 0.1f, 0.8f, 0.8f, 60, 0, 0},
        {"y rotation", 0.5f, 0.5f, -0.1f, 0, 0.8f, 0.8f, 0, 45, 0},
        {"all three", 0.45f, 0.55f, 0.05f, 0, 0.7f, 0.6f, 20, -25, 15},
    };
    const int w = 40, h = 32;
    for (const row& r : rows)
    {
        transform_fx effect;
        effect.set_input_texture(0, source);
        effect.rotate_x_ = r.rx;
        effect.rotate_y_ = r.ry;
        effect.rotate_z_ = r.rz;
        const auto out = draw(effect, w, h, r.cx, r.cy, r.ox, r.oy, r.sx, r.sy);
        int inside = 0, checked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                double u, v;
                const bool in = source_of(x + 0.5, y + 0.5, w, h, r.cx, r.cy, r.ox, r.oy, r.sx, r.sy, r.rx,
                                          r.ry, r.rz, u, v);
                // Pixels whose centre lies near an edge of the quad may go either way.
                double u2, v2;
                bool edge = false;
                for (const auto& [dx, dy] : {std::pair{-0.9, -0.9}, {0.9, -0.9}, {-0.9, 0.9}, {0.9, 0.9}})
                    edge |= source_of(x + 0.5 + dx, y + 0.5 + dy, w, h, r.cx, r.cy, r.ox, r.oy, r.sx, r.sy,
                                      r.rx, r.ry, r.rz, u2, v2) != in;
                if (edge)
                    continue;
                ++checked;
                const rgba p = out.at(x, y);
                if (in)
                {
                    ++inside;
                    ASSERT_TRUE(test::near_rgba(p, {float(u), float(v), 1, 1}, 1.0 / sw + 1e-4))
                        << r.what << " at " << x << "," << y;
                }
                else
                    ASSERT_TRUE(test::near_rgba(p, {0, 0, 0, 0}, 0)) << r.what << " at " << x << "," << y;
            }
        EXPECT_GT(inside, 20) << r.what;
        EXPECT_GT(checked, w * h / 2) << r.what;
    }
}

TEST_F(transform_fx_test, working_members_reach_the_program)
{
    // One colour per column; every correction member set, compared with the
    // correction formulas, on a float source (no clamps) and an 8-bit one.
    const std::vector<color::rgb> colours = {
        {0.1, 0.5, 0.9}, {0.8, 0.3, 0.2}, {0.95, 0.9, 0.1}, {0.4, 0.4, 0.4}};
    const int w = int(colours.size());
    for (const bool bytes : {false, true})
    {
        std::vector<float> values = make_floats(w, 1,
                                                [&](int x, int)
                                                {
                                                    const auto& c = colours[size_t(x)];
                                                    return rgba{float(c[0]), float(c[1]), float(c[2]), 1};
                                                });
        if (bytes)
            for (float& v : values)
                v = std::round(v * 255) / 255;
        const gl::texture_rectangle source =
            make_texture(w, 1, values, bytes ? gl::test::format::rgba8 : gl::test::format::rgba32f);
        transform_fx effect;
        effect.set_input_texture(0, source);
        color::correction p;
        effect.brightness_ = 0.1, p.bc[0] = 0.1;
        effect.contrast_ = 0.3, p.bc[1] = 0.3;
        effect.hue_ = 40, p.hsl[0] = 40;
        effect.saturation_ = 1.2, p.hsl[1] = 1.2;
        effect.lightness_ = 0.1, p.hsl[2] = 0.1;
        effect.color_r_ = 1.3, p.gain[0] = 1.3;
        effect.color_b_ = 0.7, p.gain[2] = 0.7;
        effect.invert_g_ = true, p.invert[1] = 1;
        effect.midtones_hue_ = 200, p.midtones[0] = 200;
        effect.midtones_gain_ = 0.5, p.midtones[1] = 0.5;
        effect.input_black_level_ = 0.05, p.input_levels[0] = 0.05;
        effect.input_white_level_ = 0.9, p.input_levels[1] = 0.9;
        effect.gamma_g_ = 1.4, p.gamma[1] = 1.4;
        effect.output_black_level_ = 0.1, p.output_levels[0] = 0.1;
        p.options[2] = bytes ? 1 : 0;
        const auto out = draw(effect, w, 1, 0.5f, 0.5f, 0, 0, 1, 1);
        bool above_one = false;
        for (int x = 0; x < w; ++x)
        {
            const auto& c = colours[size_t(x)];
            const color::rgb src = {values[size_t(x) * 4], values[size_t(x) * 4 + 1],
                                    values[size_t(x) * 4 + 2]};
            const color::rgb e = color::color_correction(bytes ? src : c, p, color::identity_curves());
            EXPECT_TRUE(test::near_rgba(out.at(x, 0), {float(e[0]), float(e[1]), float(e[2]), 1}, 2e-3))
                << (bytes ? "8-bit" : "float") << " column " << x;
            for (int k = 0; k < 3; ++k)
                above_one |= out.at(x, 0)[size_t(k)] > 1.0f;
        }
        EXPECT_EQ(above_one, !bytes) << "values above 1 survive only a float source";
    }

    // The input levels may meet: no infinity or NaN reaches the canvas.
    const gl::texture_rectangle grey = make_texture(2, 1, {0.2f, 0.5f, 0.7f, 1, 0.6f, 0.6f, 0.6f, 1});
    transform_fx levels;
    levels.set_input_texture(0, grey);
    levels.input_black_level_ = levels.input_white_level_ = 0.5;
    const auto out = draw(levels, 2, 1, 0.5f, 0.5f, 0, 0, 1, 1);
    for (float v : out.rgba)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(out.at(1, 0)[0], 100.0f, 0.01f) << "(0.6 - 0.5) / 0.001";

    // Powers of values below 0 (a float source, a negative alpha gain) take
    // 0 instead of giving NaN.
    const gl::texture_rectangle negative = make_texture(1, 1, {-0.3f, 0.5f, 0.7f, 1});
    transform_fx powers;
    powers.set_input_texture(0, negative);
    powers.gamma_r_ = 2.0;
    powers.alpha_gain_ = -1.0;
    powers.alpha_gamma_ = 2.0;
    const auto powered = draw(powers, 1, 1, 0.5f, 0.5f, 0, 0, 1, 1);
    EXPECT_TRUE(test::near_rgba(powered.at(0, 0), {0, 0.5f, 0.7f, 0}, 1e-5));
}

TEST_F(transform_fx_test, blend_modes_combine_the_layer_with_the_background)
{
    // Backgrounds by column, layers by row; floats outside 0..1 included.
    const std::vector<double> backs = {0.0, 0.25, 0.5, 0.8, 1.0, 1.5, -0.25};
    const std::vector<double> layers = {0.0, 0.2, 0.5, 0.7, 1.0};
    const int w = int(backs.size()), h = int(layers.size());
    const auto back_colour = [&](int x) {
        return color::rgb{backs[size_t(x)], 0.6, 1.0 - backs[size_t(x)] * 0.5};
    };
    const auto layer_colour = [&](int y) {
        return color::rgb{layers[size_t(y)], 1.0 - layers[size_t(y)], 0.3};
    };
    const gl::texture_rectangle back =
        make_texture(w, h,
                     make_floats(w, h,
                                 [&](int x, int)
                                 {
                                     const auto c = back_colour(x);
                                     return rgba{float(c[0]), float(c[1]), float(c[2]), 1};
                                 }));
    const gl::texture_rectangle layer =
        make_texture(w, h,
                     make_floats(w, h,
                                 [&](int, int y)
                                 {
                                     const auto c = layer_colour(y);
                                     return rgba{float(c[0]), float(c[1]), float(c[2]), 1};
                                 }));
    // Every custom function is checked over a grid with its program alone;
    // here the modes reach their programs through the drawer: the divisions
    // and the square root at their edges, an HSL mode, and every mode that
    // must draw the layer as it is (each program costs a compile).
    std::vector<int> modes = {11, 15, 16, 17, 19, -1, 26, 1000, std::numeric_limits<int>::min()};
    for (int m = 0; m <= 9; ++m)
        modes.push_back(m);
    for (const int mode : modes)
    {
        transform_fx effect;
        effect.set_input_texture(0, layer);
        effect.set_input_texture(1, back);
        effect.blend_mode_ = mode;
        const auto out = draw(effect, w, h, 0.5f, 0.5f, 0, 0, 1, 1);
        const int id = mode >= 10 && mode <= 25 ? mode : -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const color::rgb e = color::blend(id, back_colour(x), layer_colour(y));
                const auto p = out.at(x, y);
                for (size_t k = 0; k < 3; ++k)
                {
                    ASSERT_TRUE(std::isfinite(p[k])) << "mode " << mode << " at " << x << "," << y;
                    ASSERT_NEAR(p[k], e[k], std::max(2e-3, std::fabs(e[k]) * 1e-4))
                        << "mode " << mode << " background " << backs[size_t(x)] << " layer "
                        << layers[size_t(y)] << " channel " << k;
                }
            }
    }
}

TEST_F(transform_fx_test, crop_and_alpha_members_reach_the_program)
{
    // A float source with a gradient in every channel, a mask of another
    // size; the drawer's pixels against the layer reference of the same
    // settings, pixels on a crop edge left out.
    const int w = 32, h = 24, mw = 16, mh = 12;
    layer::image source{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            source.texels.push_back({(x + 0.5) / w, (y + 0.5) / h, 0.5, 0.25 + 0.5 * (x + 0.5) / w});
    layer::image mask{mw, mh, {}};
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x)
            mask.texels.push_back({0, 0, 0, (y + 0.5) / mh});
    const gl::texture_rectangle source_texture = make_texture(w, h, source.floats());
    const gl::texture_rectangle mask_texture = make_texture(mw, mh, mask.floats());

    struct row
    {
        const char* what;
        std::function<void(transform_fx&)> set;
        bool with_mask;
    };
    const row rows[] = {
        {"crop with a soft edge",
         [](transform_fx& e)
         {
             e.crop_left_ = 0.25, e.crop_right_ = 0.75, e.crop_top_ = 0.9, e.crop_bottom_ = 0.1;
             e.crop_soft_edge_ = 0.1;
         },
         false},
        {"resized crop with pan",
         [](transform_fx& e)
         {
             e.crop_left_ = 0.25, e.crop_right_ = 0.75, e.crop_top_ = 0.8, e.crop_bottom_ = 0.2;
             e.crop_resize_ = 1, e.crop_pan_x_ = 0.1, e.crop_pan_y_ = 0.05, e.crop_soft_edge_ = 0.2;
         },
         false},
        {"alpha offset, gain, gamma, invert",
         [](transform_fx& e)
         { e.alpha_offset_ = 0.1, e.alpha_gain_ = 0.5, e.alpha_gamma_ = 2, e.alpha_invert_ = true; },
         false},
        {"alpha from luma, shown", [](transform_fx& e) { e.alpha_from_luma_ = e.alpha_show_ = true; }, false},
        {"alpha from the mask", [](transform_fx& e) { e.alpha_gain_ = 0.8; }, true},
        {"source alpha kept", [](transform_fx& e) { e.alpha_keep_source_ = true, e.alpha_gain_ = 0.3; },
         true},
    };
    for (const row& r : rows)
    {
        transform_fx effect;
        effect.set_input_texture(0, source_texture);
        if (r.with_mask)
            effect.set_input_texture(2, mask_texture);
        r.set(effect);
        layer::params p;
        p.texture_size = {double(w), double(h), -1, -1};
        p.alpha_texture_size = r.with_mask ? std::array<double, 2>{double(mw), double(mh)}
                                           : std::array<double, 2>{double(w), double(h)};
        p.crop = {effect.crop_left_, effect.crop_right_, effect.crop_top_, effect.crop_bottom_};
        p.crop_2 = {effect.crop_pan_x_, effect.crop_pan_y_, effect.crop_resize_, effect.crop_soft_edge_};
        p.alpha_bcg = {effect.alpha_offset_, effect.alpha_gain_, effect.alpha_gamma_,
                       effect.alpha_invert_ ? 1.0 : 0.0};
        p.alpha_options = {effect.alpha_keep_source_ ? 1.0 : 0.0, effect.alpha_from_luma_ ? 1.0 : 0.0,
                           effect.alpha_show_ ? 1.0 : 0.0, r.with_mask ? 1.0 : 0.0};
        p.cc.options = {0, 4, 0};
        const auto out = draw(effect, w, h, 0.5f, 0.5f, 0, 0, 1, 1);
        const auto reference = [&](double tx, double ty) {
            return layer::transform(source, tx, ty, tx, ty, p, {1, 1, 1, 1}, nullptr, {}, &mask);
        };
        int checked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const layer::rgba e = reference(x + 0.5, y + 0.5);
                // Inside or outside the crop window may differ within a pixel.
                bool edge = false;
                for (const double d : {-0.75, 0.75})
                    edge |= (reference(x + 0.5 + d, y + 0.5)[3] == 0) != (e[3] == 0) ||
                            (reference(x + 0.5, y + 0.5 + d)[3] == 0) != (e[3] == 0);
                if (edge)
                    continue;
                ++checked;
                // The reference samples texels where the GPU may interpolate
                // between them: a gradient step of tolerance.
                ASSERT_TRUE(test::near_rgba(
                    out.at(x, y), {float(e[0]), float(e[1]), float(e[2]), float(e[3])}, 1.5 / w + 1e-4))
                    << r.what << " at " << x << "," << y;
            }
        EXPECT_GT(checked, w * h / 3) << r.what;
    }
}

} // namespace
} // namespace krel::media::fx
