// The layer colour correction on a real context, drawn through
// color_correction_fp into a float target, against the written rules over a
// table of colours and settings.
#include "krel/color_correction_programs.h"
#include "tests/support/color_reference.h"
#include "tests/support/program_test_support.h"

#include <cmath>
#include <gtest/gtest.h>

namespace krel
{
namespace
{

using gl::cg::fragment_program;
namespace type = gl::cg::type;
using gl::test::program_inputs;
using gl::test::test_texture;
namespace reference = krel::test::color;

enum parameter_id
{
    texture_id,
    bc_id,
    hsl_id,
    gamma_id,
    gain_id,
    invert_id,
    input_levels_id,
    output_levels_id,
    shadows_id,
    midtones_id,
    highlights_id,
    curves_color_map_id,
    curves_color_map_options_id,
};

template <size_t N> std::vector<float> floats(const std::array<double, N>& values)
{
    return std::vector<float>(values.begin(), values.end());
}

class color_correction_program_test : public gl::test::program_fixture
{
  protected:
    // Draws the colours (one row) through the program and returns their rgb.
    std::vector<reference::rgb> correct(fragment_program& program, const std::vector<reference::rgb>& colours,
                                        const reference::correction& p, const reference::curve_table& curves,
                                        unsigned texture_format = gl::test::format::rgba32f)
    {
        std::vector<float> texels;
        for (const auto& c : colours)
            texels.insert(texels.end(), {float(c[0]), float(c[1]), float(c[2]), 1.0f});
        const int n = int(colours.size());
        const auto image =
            test_texture::from_floats(test_texture::rectangle, n, 1, 4, texels, texture_format);
        std::vector<float> table;
        for (const auto& entry : curves)
            table.insert(table.end(), entry.begin(), entry.end());
        const auto curve_texture = test_texture::from_floats(test_texture::rectangle, 256, 1, 4, table);
        program_inputs inputs;
        inputs.sampler(texture_id, image.id())
            .value(bc_id, floats(p.bc))
            .value(hsl_id, floats(p.hsl))
            .value(gamma_id, floats(p.gamma))
            .value(gain_id, floats(p.gain))
            .value(invert_id, floats(p.invert))
            .value(input_levels_id, floats(p.input_levels))
            .value(output_levels_id, floats(p.output_levels))
            .value(shadows_id, floats(p.shadows))
            .value(midtones_id, floats(p.midtones))
            .value(highlights_id, floats(p.highlights))
            .sampler(curves_color_map_id, curve_texture.id())
            .value(curves_color_map_options_id, floats(p.options));
        gl::test::draw_options options;
        options.width = n;
        options.height = 1;
        const auto out = gl::test::draw_program(program, inputs, options);
        std::vector<reference::rgb> result;
        for (int x = 0; x < n; ++x)
        {
            const auto px = out.at(x, 0);
            EXPECT_NEAR(px[3], 1.0f, 1e-6f) << "alpha is the texture's times the drawing colour's";
            result.push_back({px[0], px[1], px[2]});
        }
        return result;
    }
};

// Colours away from the points where a hue or a curve step changes.
const std::vector<reference::rgb> colours = {
    {0.8, 0.3, 0.1},    {0.1, 0.7, 0.35},  {0.2, 0.25, 0.9},   {0.5, 0.5, 0.5}, {0.95, 0.9, 0.3},
    {0.05, 0.02, 0.12}, {0.6, 0.15, 0.75}, {0.33, 0.62, 0.81}, {0.9, 0.9, 0.9}, {0.0, 0.0, 0.0},
};

reference::curve_table ramp_curves()
{
    reference::curve_table table(256);
    for (size_t i = 0; i < 256; ++i)
    {
        const float x = float(i) / 255.0f;
        table[i] = {x * x, 1.0f - x, 0.25f + 0.5f * x, std::sqrt(x)};
    }
    return table;
}

TEST_F(color_correction_program_test, compiles_with_the_parameter_table)
{
    fragment_program program;
    ASSERT_TRUE(load(program, color_correction_fp_program()));
    EXPECT_TRUE(gl::test::has_parameters(program, {{"texture", type::sampler_rect},
                                                   {"bc", type::float2},
                                                   {"hsl", type::float3},
                                                   {"gamma", type::float3},
                                                   {"gain", type::float3},
                                                   {"invert", type::float3},
                                                   {"input_levels", type::float2},
                                                   {"output_levels", type::float2},
                                                   {"shadows", type::float2},
                                                   {"midtones", type::float2},
                                                   {"highlights", type::float2},
                                                   {"curves_color_map", type::sampler_rect},
                                                   {"curves_color_map_options", type::float3}}));
}

TEST_F(color_correction_program_test, settings_over_colours_match_the_rules)
{
    fragment_program program;
    ASSERT_TRUE(load(program, color_correction_fp_program()));
    struct row
    {
        const char* what;
        reference::correction p;
        bool ramp = false;
    };
    auto with = [](auto change)
    {
        reference::correction p;
        change(p);
        return p;
    };
    const std::vector<row> rows = {
        {"identity", {}},
        {"hue +40", with(
                        [](auto& p) {
                            p.hsl = {40, 1, 0};
                        })},
        {"hue +300 wraps", with(
                               [](auto& p) {
                                   p.hsl = {300, 1, 0};
                               })},
        {"hue -40 alone changes nothing", with(
                                              [](auto& p) {
                                                  p.hsl = {-40, 1, 0};
                                              })},
        {"hue -40 with saturation", with(
                                        [](auto& p) {
                                            p.hsl = {-40, 1.2, 0};
                                        })},
        {"saturation 0.4", with(
                               [](auto& p) {
                                   p.hsl = {0, 0.4, 0};
                               })},
        {"saturation 1.8 clamped", with(
                                       [](auto& p) {
                                           p.hsl = {0, 1.8, 0};
                                       })},
        {"lightness +0.3", with(
                               [](auto& p) {
                                   p.hsl = {0, 1, 0.3};
                               })},
        {"lightness -0.5", with(
                               [](auto& p) {
                                   p.hsl = {0, 1, -0.5};
                               })},
        {"brightness and contrast", with(
                                        [](auto& p) {
                                            p.bc = {0.1, 0.4};
                                        })},
        {"contrast below -1 flattens", with(
                                           [](auto& p) {
                                               p.bc = {-0.05, -1.5};
                                           })},
        {"gains", with(
                      [](auto& p) {
                          p.gain = {1.2, 0.8, 0.5};
                      })},
        {"identity curves with master", with(
                                            [](auto& p) {
                                                p.options = {1, 4, 1};
                                            })},
        {"ramp curves with master",
         with(
             [](auto& p) {
                 p.options = {1, 4, 1};
             }),
         true},
        {"ramp curves without master",
         with(
             [](auto& p) {
                 p.options = {1, 0, 1};
             }),
         true},
        {"ramp curves off",
         with(
             [](auto& p) {
                 p.options = {0, 4, 1};
             }),
         true},
        {"inversion", with(
                          [](auto& p) {
                              p.invert = {1, 0, 1};
                          })},
        {"shadows", with(
                        [](auto& p) {
                            p.shadows = {200, 0.8};
                        })},
        {"midtones", with(
                         [](auto& p) {
                             p.midtones = {30, -0.6};
                         })},
        {"highlights", with(
                           [](auto& p) {
                               p.highlights = {120, 1.0};
                           })},
        {"all three ranges", with(
                                 [](auto& p)
                                 {
                                     p.shadows = {10, 0.5};
                                     p.midtones = {250, 0.7};
                                     p.highlights = {60, -0.4};
                                 })},
        {"input levels", with(
                             [](auto& p) {
                                 p.input_levels = {0.1, 0.85};
                             })},
        {"output levels", with(
                              [](auto& p) {
                                  p.output_levels = {0.2, 0.7};
                              })},
        {"gamma", with(
                      [](auto& p) {
                          p.gamma = {2.2, 0.45, 1.0};
                      })},
        {"gamma under the black level", with(
                                            [](auto& p)
                                            {
                                                p.input_levels = {0.3, 1.0};
                                                p.gamma = {2.0, 0.5, 1.5};
                                            })},
        // No power of a negative value (NaN) reaches a float canvas.
        {"gamma under the black level, unclamped", with(
                                                       [](auto& p)
                                                       {
                                                           p.input_levels = {0.3, 1.0};
                                                           p.gamma = {2.0, 0.5, 1.5};
                                                           p.options = {0, 4, 0};
                                                       })},
        {"everything",
         with(
             [](auto& p)
             {
                 p.hsl = {20, 1.1, 0.05};
                 p.bc = {0.02, 0.1};
                 p.gain = {1.05, 0.95, 1.0};
                 p.options = {1, 4, 1};
                 p.invert = {0, 1, 0};
                 p.shadows = {180, 0.3};
                 p.midtones = {90, 0.2};
                 p.highlights = {300, 0.1};
                 p.input_levels = {0.05, 0.95};
                 p.gamma = {1.1, 0.9, 1.2};
                 p.output_levels = {0.02, 0.98};
             }),
         true},
    };
    const auto identity = reference::identity_curves();
    const auto ramp = ramp_curves();
    for (const row& r : rows)
    {
        const auto& curves = r.ramp ? ramp : identity;
        const auto out = correct(program, colours, r.p, curves);
        for (size_t i = 0; i < colours.size(); ++i)
        {
            const auto expected = reference::color_correction(colours[i], r.p, curves);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out[i][size_t(k)], expected[size_t(k)], 2e-5)
                    << r.what << ", colour " << i << ", channel " << k;
        }
    }
    // The rows that must leave colours as they are.
    const auto unchanged = correct(program, colours, rows[3].p, identity);
    for (size_t i = 0; i < colours.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(float(unchanged[i][size_t(k)]), float(colours[i][size_t(k)]));
    EXPECT_TRUE(errors().empty());
}

TEST_F(color_correction_program_test, clamping_follows_the_source_kind)
{
    fragment_program program;
    ASSERT_TRUE(load(program, color_correction_fp_program()));
    const std::vector<reference::rgb> bright = {{1.5, 2.0, 0.25}, {3.0, 0.5, 1.25}, {0.4, 0.6, 0.8}};
    // Neutral settings with the clamp off pass values above 1 unchanged.
    reference::correction neutral;
    neutral.options = {0, 4, 0};
    const auto passed = correct(program, bright, neutral, reference::identity_curves());
    for (size_t i = 0; i < bright.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(float(passed[i][size_t(k)]), float(bright[i][size_t(k)]));

    // Gains and levels above 1: a float source keeps them, an 8-bit one is
    // limited to 1 after each clamping step.
    reference::correction push;
    push.gain = {2.0, 1.5, 1.2};
    push.output_levels = {0.1, 0.9};
    push.options = {0, 4, 0};
    const std::vector<reference::rgb> source = {{0.8, 0.6, 0.4}, {0.2, 0.9, 1.0}};
    const auto hdr = correct(program, source, push, reference::identity_curves());
    EXPECT_GT(hdr[0][0], 1.0);
    push.options = {0, 4, 1};
    const auto ldr = correct(program, source, push, reference::identity_curves(), gl::test::format::rgba8);
    EXPECT_NEAR(ldr[0][0], 0.9, 2e-5) << "limited to 1, then the output levels";
    for (size_t i = 0; i < source.size(); ++i)
    {
        auto p = push;
        p.options = {0, 4, 0};
        const auto expected_hdr = reference::color_correction(source[i], p, reference::identity_curves());
        reference::rgb stored = source[i];
        for (double& v : stored)
            v = std::round(v * 255.0) / 255.0;
        const auto expected_ldr = reference::color_correction(stored, push, reference::identity_curves());
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(hdr[i][size_t(k)], expected_hdr[size_t(k)], 2e-5);
            EXPECT_NEAR(ldr[i][size_t(k)], expected_ldr[size_t(k)], 2e-5);
        }
    }
}

} // namespace
} // namespace krel
