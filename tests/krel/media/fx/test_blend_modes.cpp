// The blend modes: the id table, the sixteen blend functions inside
// transform_fp over a grid of (background, layer) colours in a float target,
// and the fixed-function blending of every id on an 8-bit target.
#include "krel/media/fx/blend_modes.h"
#include "krel/media/fx/transform_programs.h"
#include "tests/support/layer_reference.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace krel::media::fx
{
namespace
{

using gl::cg::fragment_program;
using gl::test::draw_options;
using gl::test::test_texture;
using krel::test::layer::params;
namespace color = krel::test::color;
using color::rgb;

TEST(blend_mode_table, ids_names_and_drawing_colours_in_panel_order)
{
    const char* const names[] = {"Mix",
                                 "Add",
                                 "Sub",
                                 "Sub Reverse",
                                 "Maximum",
                                 "Minimum",
                                 "Mix Alpha",
                                 "Multiply",
                                 "Screen",
                                 "Overlay",
                                 "Soft-Light",
                                 "Hard-Light",
                                 "Multiply + Mix Alpha",
                                 "Multiply + Mix Alpha 2",
                                 "Color",
                                 "Color Dodge",
                                 "Color Burn",
                                 "Linear Burn",
                                 "Divide",
                                 "Difference",
                                 "Screen Alpha",
                                 "Exclusion",
                                 "Hue",
                                 "Saturation",
                                 "Luminosity"};
    for (int id = 1; id <= 25; ++id)
    {
        const blend_mode& mode = get_blend_mode(id);
        EXPECT_EQ(mode.id, id);
        EXPECT_EQ(mode.name, names[id - 1]);
        // The background is copied for the custom functions, except id 14.
        EXPECT_EQ(mode.uses_background, id >= 10 && id != 14) << id;
        if (id < 10)
        {
            EXPECT_EQ(mode.blend_function, neutral_blend_function) << id;
        }
    }
    EXPECT_EQ(get_blend_mode(14).blend_function, get_blend_mode(13).blend_function)
        << "compiled with multiply";
    for (int id : {0, 26, -3})
    {
        EXPECT_EQ(get_blend_mode(id).blend_function, neutral_blend_function);
        EXPECT_FALSE(get_blend_mode(id).uses_background);
    }
    const float k = 0.8f, o = 0.5f;
    for (int id = 0; id <= 26; ++id)
    {
        const auto c = blend_drawing_color(id, k, o);
        if (id == 5 || id == 6)
            EXPECT_EQ(c, (std::array<float, 4>{k * o, k * o, k * o, 1.0f})) << id;
        else if (id == 7 || id == 9)
            EXPECT_EQ(c, (std::array<float, 4>{k * o, k * o, k * o, o})) << id;
        else
            EXPECT_EQ(c, (std::array<float, 4>{k, k, k, o})) << id;
    }
}

class blend_mode_test : public gl::test::program_fixture
{
};

// Backgrounds across, layers up; greys, black and white for the divisions,
// a near-grey within 0.01 for the HSL modes.
const std::vector<rgb> backgrounds = {{0, 0, 0},       {1, 1, 1},         {0.5, 0.5, 0.5},   {0.2, 0.6, 0.9},
                                      {0.9, 0.3, 0.1}, {0.25, 0.25, 0.3}, {0.7, 0.7, 0.705}, {0.4, 0.8, 0.2}};
const std::vector<rgb> layers = {{0, 0, 0},       {1, 1, 1},       {0.5, 0.5, 0.5},  {0.8, 0.1, 0.3},
                                 {0.1, 0.9, 0.6}, {0.3, 0.3, 0.3}, {0.6, 0.2, 0.95}, {0.2, 0.6, 0.9}};

TEST_F(blend_mode_test, every_custom_function_matches_its_formula_over_a_grid)
{
    const int w = int(backgrounds.size());
    const int h = int(layers.size());
    std::vector<float> back_texels;
    std::vector<float> layer_texels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const rgb& a = backgrounds[size_t(x)];
            const rgb& b = layers[size_t(y)];
            back_texels.insert(back_texels.end(), {float(a[0]), float(a[1]), float(a[2]), 1.0f});
            layer_texels.insert(layer_texels.end(), {float(b[0]), float(b[1]), float(b[2]), 1.0f});
        }
    const auto back = test_texture::from_floats(test_texture::rectangle, w, h, 4, back_texels);
    const auto layer = test_texture::from_floats(test_texture::rectangle, w, h, 4, layer_texels);
    std::vector<float> curve_values;
    for (const auto& entry : color::identity_curves())
        curve_values.insert(curve_values.end(), entry.begin(), entry.end());
    const auto curves = test_texture::from_floats(test_texture::rectangle, 256, 1, 4, curve_values);

    std::map<int, std::unique_ptr<fragment_program>> programs;
    for (int id = 10; id <= 25; ++id)
    {
        const int function = get_blend_mode(id).blend_function;
        auto& program = programs[function];
        if (!program)
        {
            program = std::make_unique<fragment_program>();
            ASSERT_TRUE(load(*program, transform_fp_program(function)));
        }
        params p;
        p.texture_size = {double(w), double(h), -1, -1};
        p.back = {double(w), double(h), double(id)};
        p.alpha_options = {1, 0, 0, 0};
        p.cc.options = {0, 4, 0};
        draw_options options;
        options.width = w;
        options.height = h;
        const auto out = gl::test::draw_program(
            *program, krel::test::layer::inputs_of(p, layer.id(), layer.id(), back.id(), curves.id()),
            options);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const rgb expected = color::blend(id, backgrounds[size_t(x)], layers[size_t(y)]);
                const auto actual = out.at(x, y);
                for (size_t k = 0; k < 3; ++k)
                {
                    ASSERT_TRUE(std::isfinite(actual[k]))
                        << get_blend_mode(id).name << " at " << x << ", " << y;
                    EXPECT_NEAR(actual[k], expected[k], 2e-5 * std::max(1.0, std::fabs(expected[k])))
                        << get_blend_mode(id).name << ": background " << x << ", layer " << y << ", channel "
                        << k;
                }
                EXPECT_EQ(actual[3], 1.0f);
            }

        // The written edge cases, by hand.
        const auto at = [&](int background, int layer_row) { return out.at(background, layer_row); };
        switch (id)
        {
        case 16: // 0/0 gives 0; x/0 a large finite value
            EXPECT_EQ(at(0, 1)[0], 0.0f);
            EXPECT_GT(at(2, 1)[0], 1.0e5f);
            break;
        case 17: // 0/0 gives 1
            EXPECT_EQ(at(1, 0)[0], 1.0f);
            EXPECT_LT(at(0, 0)[0], -1.0e5f);
            break;
        case 19:
            EXPECT_EQ(at(0, 0)[0], 0.0f);
            EXPECT_GT(at(1, 0)[0], 1.0e5f);
            break;
        case 20: // a layer with the background's own colour gives black
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(at(3, 7)[k], 0.0f, 1e-6f);
            break;
        case 21: // white stays white; black shows the layer
            for (size_t k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(at(1, 3)[k], 1.0f, 1e-6f);
                EXPECT_NEAR(at(0, 3)[k], float(layers[3][k]), 1e-6f);
            }
            break;
        case 23: // a grey background stays grey whatever the layer
            for (int row = 0; row < h; ++row)
                for (int grey : {2, 6})
                {
                    const auto c = at(grey, row);
                    EXPECT_NEAR(c[0], c[1], 1e-6f);
                    EXPECT_NEAR(c[1], c[2], 1e-6f);
                }
            break;
        default:
            break;
        }
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(blend_mode_test, fixed_function_blending_gives_the_table_colours_on_an_8_bit_target)
{
    const std::array<float, 4> background{0.6f, 0.3f, 0.2f, 0.5f};
    const std::array<double, 4> layer_colour{0.5, 0.8, 0.1, 0.7};
    const float k = 0.9f, o = 0.8f;
    const auto layer = test_texture::from_floats(
        test_texture::rectangle, 1, 1, 4,
        {float(layer_colour[0]), float(layer_colour[1]), float(layer_colour[2]), float(layer_colour[3])});
    std::vector<float> curve_values;
    for (const auto& entry : color::identity_curves())
        curve_values.insert(curve_values.end(), entry.begin(), entry.end());
    const auto curves = test_texture::from_floats(test_texture::rectangle, 256, 1, 4, curve_values);
    std::map<int, std::unique_ptr<fragment_program>> programs;
    for (int id = 0; id <= 26; ++id)
    {
        const blend_mode& mode = get_blend_mode(id);
        auto& program = programs[mode.blend_function];
        if (!program)
        {
            program = std::make_unique<fragment_program>();
            ASSERT_TRUE(load(*program, transform_fp_program(mode.blend_function)));
        }
        // No background input: the custom function is not applied (id 14
        // blends through its fixed-function rule only).
        params p;
        p.texture_size = {1, 1, -1, -1};
        p.back = {0, 0, double(id)};
        p.alpha_options = {1, 0, 0, 0};
        draw_options options;
        options.width = 2;
        options.height = 2;
        options.internal_format = gl::test::format::rgba8;
        options.clear = background;
        options.color = blend_drawing_color(id, k, o);
        options.tex_coords = {0.5f, 0.5f, 0.5f, 0.5f};
        GLint factors[2] = {};
        options.before = [&]
        {
            // Unknown ids keep the factors that were set.
            glBlendFunc(GL_ONE, GL_ZERO);
            set_blend_state(id);
            glGetIntegerv(GL_BLEND_SRC_RGB, &factors[0]);
            glGetIntegerv(GL_BLEND_DST_RGB, &factors[1]);
        };
        const auto out = gl::test::draw_program(
            *program, krel::test::layer::inputs_of(p, layer.id(), layer.id(), layer.id(), curves.id()),
            options);

        std::array<double, 4> d;
        for (size_t c = 0; c < 4; ++c)
            d[c] = std::round(background[c] * 255.0) / 255.0;
        std::array<double, 4> s;
        for (size_t c = 0; c < 4; ++c)
            s[c] = layer_colour[c] * options.color[c];
        const double as = s[3];
        std::array<double, 4> expected;
        for (size_t c = 0; c < 3; ++c)
        {
            double v = 0;
            switch (id)
            {
            case 2:
                v = s[c] * as + d[c];
                break;
            case 3:
                v = d[c] - s[c] * as;
                break;
            case 4:
                v = s[c] * as - d[c];
                break;
            case 5:
                v = std::max(s[c], d[c]);
                break;
            case 6:
                v = std::min(s[c], d[c]);
                break;
            case 7:
                v = s[c] + d[c] * (1 - as);
                break;
            case 8:
                v = s[c] * d[c];
                break;
            case 9:
                v = s[c] + d[c] * (1 - s[c]);
                break;
            case 14:
                v = s[c] * d[c] + d[c] * (1 - as);
                break;
            case 0:
            case 26:
                v = s[c]; // factors one and zero were kept
                break;
            default:
                v = s[c] * as + d[c] * (1 - as);
                break;
            }
            expected[c] = std::clamp(v, 0.0, 1.0);
        }
        expected[3] = std::max(as, d[3]);
        // The 8-bit blender works on quantised operands: within 1.5 steps.
        const auto bytes = out.bytes_at(1, 1);
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(bytes[c], expected[c] * 255.0, 1.5)
                << "id " << id << " (" << mode.name << ") channel " << c;
        if (id == 0 || id == 26)
        {
            EXPECT_EQ(factors[0], GL_ONE);
            EXPECT_EQ(factors[1], GL_ZERO);
        }
    }
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace krel::media::fx
