// The layer programs on a real context: straight_fp and the sixteen
// transform_fp, drawn into float targets and compared with the written rules
// of crop, pan, stretch, soft edges, downscaling, colour correction and alpha
// shaping.
#include "krel/media/fx/blend_modes.h"
#include "krel/media/fx/transform_programs.h"
#include "tests/support/layer_reference.h"

#include <gtest/gtest.h>
#include <random>

namespace krel::media::fx
{
namespace
{

using gl::cg::fragment_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::test_texture;
using krel::test::layer::image;
using krel::test::layer::params;
using krel::test::layer::rgba;
namespace color = krel::test::color;

image random_image(int width, int height, unsigned seed, bool bytes)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    image img{width, height, {}};
    for (int i = 0; i < width * height; ++i)
    {
        rgba t;
        for (double& v : t)
            v = bytes ? byte(engine) / 255.0 : byte(engine) / 200.0;
        img.texels.push_back(t);
    }
    return img;
}

// Columns of distinct values, for the reads that pick texels.
image ramp_image(int width, int height)
{
    image img{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.texels.push_back(
                {0.05 + 0.9 * x / width, 0.1 + 0.8 * y / height, 0.5, 0.25 + 0.5 * ((x + y) % 2)});
    return img;
}

class transform_program_test : public gl::test::program_fixture
{
  protected:
    void SetUp() override
    {
        program_fixture::SetUp();
        std::vector<float> table;
        for (const auto& entry : color::identity_curves())
            table.insert(table.end(), entry.begin(), entry.end());
        curves_ = test_texture::from_floats(test_texture::rectangle, 256, 1, 4, table);
    }
    void TearDown() override
    {
        curves_ = {};
        program_fixture::TearDown();
    }

    // Draws the image through the program over a width x height target whose
    // quad spans the whole image.
    gl::test::pixels draw(fragment_program& program, const image& img, params p, int width, int height,
                          const std::array<float, 4>& colour, unsigned format = gl::test::format::rgba32f,
                          const test_texture* alpha = nullptr, const test_texture* back = nullptr)
    {
        const auto texture = test_texture::from_floats(test_texture::rectangle, img.width, img.height, 4,
                                                       img.floats(), format);
        p.texture_size[0] = img.width;
        p.texture_size[1] = img.height;
        draw_options options;
        options.width = width;
        options.height = height;
        options.color = colour;
        options.tex_coords = {0.0f, 0.0f, float(img.width), float(img.height)};
        const auto in = krel::test::layer::inputs_of(p, texture.id(), alpha ? alpha->id() : texture.id(),
                                                     back ? back->id() : texture.id(), curves_.id());
        return gl::test::draw_program(program, in, options);
    }

    // Compares every pixel with the reference.
    void expect_reference(const gl::test::pixels& out, const image& img, params p,
                          const std::array<float, 4>& colour, const char* what,
                          const image* alpha_image = nullptr, double tolerance = 1e-5)
    {
        p.texture_size[0] = img.width;
        p.texture_size[1] = img.height;
        const rgba vertex{colour[0], colour[1], colour[2], colour[3]};
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
            {
                const double tx = (x + 0.5) * img.width / out.width;
                const double ty = (y + 0.5) * img.height / out.height;
                const rgba expected = krel::test::layer::transform(img, tx, ty, x + 0.5, y + 0.5, p, vertex,
                                                                   nullptr, {}, alpha_image);
                const auto actual = out.at(x, y);
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(actual[size_t(k)], expected[size_t(k)], tolerance)
                        << what << ": pixel " << x << ", " << y << " channel " << k;
            }
    }

    test_texture curves_;
};

const std::vector<gl::test::expected_parameter> transform_parameters = {
    {"texture", type::sampler_rect},
    {"alpha_texture", type::sampler_rect},
    {"texture_size", type::float4},
    {"alpha_texture_size", type::float2},
    {"crop_params", type::float4},
    {"crop_params_2", type::float4},
    {"texture_back", type::sampler_rect},
    {"texture_back_params", type::float3},
    {"alpha_bcg_params", type::float4},
    {"alpha_options", type::float4},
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
    {"curves_color_map_options", type::float3},
};

TEST_F(transform_program_test, straight_and_every_transform_compile_with_one_parameter_list)
{
    fragment_program straight;
    ASSERT_TRUE(load(straight, straight_fp_program()));
    EXPECT_TRUE(gl::test::has_parameters(straight, transform_parameters));
    for (int function = 0; function < int(blend_function_sources.size()); ++function)
    {
        fragment_program transform;
        ASSERT_TRUE(load(transform, transform_fp_program(function))) << "blend function " << function;
        EXPECT_TRUE(gl::test::has_parameters(transform, transform_parameters))
            << "blend function " << function;
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(transform_program_test, neutral_transform_draws_exactly_what_straight_draws)
{
    fragment_program straight;
    fragment_program transform;
    ASSERT_TRUE(load(straight, straight_fp_program()));
    ASSERT_TRUE(load(transform, transform_fp_program(neutral_blend_function)));
    const std::array<float, 4> colour{0.8f, 0.9f, 0.7f, 0.6f};
    for (const bool bytes : {true, false})
    {
        const image img = random_image(7, 5, bytes ? 1u : 2u, bytes);
        params p;
        p.cc.options = {0, 4, bytes ? 1.0 : 0.0};
        const unsigned format = bytes ? gl::test::format::rgba8 : gl::test::format::rgba32f;
        const auto a = draw(straight, img, p, 7, 5, colour, format);
        const auto b = draw(transform, img, p, 7, 5, colour, format);
        ASSERT_EQ(a.rgba.size(), b.rgba.size());
        for (size_t i = 0; i < a.rgba.size(); ++i)
            ASSERT_EQ(a.rgba[i], b.rgba[i]) << (bytes ? "8-bit" : "float") << " value " << i;
        // And both are the texture times the drawing colour.
        const auto first = a.at(3, 2);
        EXPECT_NEAR(first[0], float(img.at(3, 2)[0]) * colour[0], 1e-6f);
    }
}

TEST_F(transform_program_test, crop_pan_stretch_soft_edge_and_downscale_follow_the_rules)
{
    fragment_program transform;
    ASSERT_TRUE(load(transform, transform_fp_program(neutral_blend_function)));
    const std::array<float, 4> white{1, 1, 1, 1};
    struct row
    {
        const char* what;
        params p;
        int width;
        int height;
    };
    auto with = [](auto change)
    {
        params p;
        change(p);
        return p;
    };
    // A 16 x 8 image drawn one texel per pixel unless the row says otherwise.
    const image img = ramp_image(16, 8);
    const std::vector<row> rows = {
        {"full window", {}, 16, 8},
        {"crop window on texel centres",
         with(
             [](params& p) {
                 p.crop = {1.5 / 16, 13.5 / 16, 6.5 / 8, 1.5 / 8};
             }),
         16, 8},
        {"soft edge",
         with(
             [](params& p) {
                 p.crop_2 = {0, 0, 0, 0.1875};
             }),
         16, 8},
        {"cropped soft edge",
         with(
             [](params& p)
             {
                 p.crop = {0.2, 0.9, 0.8, 0.1};
                 p.crop_2 = {0, 0, 0, 0.15};
             }),
         16, 8},
        {"pan in normal mode",
         with(
             [](params& p) {
                 p.crop_2 = {0.125, -0.25, 0, 0};
             }),
         16, 8},
        {"pan in stretch mode",
         with(
             [](params& p) {
                 p.crop_2 = {0.125, 0.25, 1, 0};
             }),
         16, 8},
        {"stretched crop window",
         with(
             [](params& p)
             {
                 p.crop = {0.25, 0.75, 0.875, 0.125};
                 p.crop_2 = {0, 0, 1, 0.2};
             }),
         16, 8},
        {"downscale 2.5 x 1",
         with(
             [](params& p)
             {
                 p.texture_size[2] = 2.5;
                 p.texture_size[3] = 1;
             }),
         4, 8},
        {"downscale 2 x 2.5",
         with(
             [](params& p)
             {
                 p.texture_size[2] = 2;
                 p.texture_size[3] = 2.5;
             }),
         8, 4},
    };
    for (const row& r : rows)
    {
        const auto out = draw(transform, img, r.p, r.width, r.height, white);
        expect_reference(out, img, r.p, white, r.what);
    }

    // The same facts by hand.
    {
        // The crop test is strict: texel 1's centre lies on the left border.
        const auto out = draw(transform, img, rows[1].p, 16, 8, white);
        EXPECT_EQ(out.at(1, 3)[3], 0.0f);
        EXPECT_GT(out.at(2, 3)[3], 0.0f);
        EXPECT_EQ(out.at(13, 3)[3], 0.0f) << "right border";
        EXPECT_EQ(out.at(5, 6)[3], 0.0f) << "top border";
        EXPECT_EQ(out.at(5, 1)[3], 0.0f) << "bottom border";
        EXPECT_GT(out.at(12, 5)[3], 0.0f);
    }
    {
        // e = 0.1875: pixel 1's centre is e/2 from the left border.
        const auto out = draw(transform, img, rows[2].p, 16, 8, white);
        EXPECT_NEAR(out.at(1, 4)[3], img.at(1, 4)[3] * 0.5, 1e-6);
        // 0.5 texels from both the left and the bottom border: both factors.
        EXPECT_NEAR(out.at(0, 0)[3], img.at(0, 0)[3] * (0.5 / 16 / 0.1875) * (0.5 / 8 / 0.1875), 1e-6);
    }
    {
        // Stretch: the picture moves right by 0.125 of its width (2 texels),
        // the strip on the left is transparent.
        params p;
        p.crop_2 = {0.125, 0, 1, 0};
        const auto out = draw(transform, img, p, 16, 8, white);
        EXPECT_EQ(out.at(0, 3)[3], 0.0f);
        EXPECT_EQ(out.at(1, 3)[3], 0.0f);
        EXPECT_NEAR(out.at(2, 3)[0], img.at(0, 3)[0], 1e-6);
        EXPECT_NEAR(out.at(9, 3)[0], img.at(7, 3)[0], 1e-6);
        // Normal: the same pan moves it left; the right strip leaves the window.
        p.crop_2 = {0.125, 0, 0, 0};
        const auto moved = draw(transform, img, p, 16, 8, white);
        EXPECT_NEAR(moved.at(0, 3)[0], img.at(2, 3)[0], 1e-6);
        EXPECT_NEAR(moved.at(9, 3)[0], img.at(11, 3)[0], 1e-6);
        EXPECT_EQ(moved.at(14, 3)[3], 0.0f);
        EXPECT_EQ(moved.at(15, 3)[3], 0.0f);
    }
    {
        // Downscale 2.5 on x, a 10-texel row over 4 pixels: pixel 1's centre
        // is at 3.75, so it reads columns 3, 4 and 5 with weights 1, 1, 0.5.
        const image row = ramp_image(10, 1);
        const auto out = draw(transform, row, rows[7].p, 4, 1, white);
        const double expected = (row.at(3, 0)[0] + row.at(4, 0)[0] + 0.5 * row.at(5, 0)[0]) / 2.5;
        EXPECT_NEAR(out.at(1, 0)[0], expected, 1e-6);
    }
}

TEST_F(transform_program_test, alpha_shaping_gives_the_written_values)
{
    fragment_program transform;
    ASSERT_TRUE(load(transform, transform_fp_program(neutral_blend_function)));
    const image img = random_image(6, 4, 7u, true);
    // A separate alpha image of its own size, read at the same normalised spot.
    const image alpha_image = ramp_image(3, 2);
    const auto alpha_texture =
        test_texture::from_floats(test_texture::rectangle, 3, 2, 4, alpha_image.floats());
    const std::array<float, 4> colour{0.9f, 0.8f, 1.0f, 0.75f};
    struct row
    {
        const char* what;
        params p;
    };
    auto with = [](auto change)
    {
        params p;
        change(p);
        return p;
    };
    const std::vector<row> rows = {
        {"neutral shaping", {}},
        {"shaping off", with(
                            [](params& p) {
                                p.alpha_options = {1, 1, 1, 0};
                            })},
        {"from luminance", with(
                               [](params& p) {
                                   p.alpha_options = {0, 1, 0, 0};
                               })},
        {"offset, gain, gamma", with(
                                    [](params& p) {
                                        p.alpha_bcg = {0.1, 0.8, 2.2, 0};
                                    })},
        {"inverted", with(
                         [](params& p) {
                             p.alpha_bcg = {0, 1, 1, 0.5};
                         })},
        {"as grey", with(
                        [](params& p)
                        {
                            p.alpha_bcg = {0.05, 1.2, 0.7, 0};
                            p.alpha_options = {0, 0, 1, 0};
                        })},
        {"from the alpha image", with(
                                     [](params& p)
                                     {
                                         p.alpha_options = {0, 0, 0, 1};
                                         p.alpha_texture_size = {3, 2};
                                     })},
        {"luminance of the alpha image as grey", with(
                                                     [](params& p)
                                                     {
                                                         p.alpha_options = {0, 1, 1, 1};
                                                         p.alpha_texture_size = {3, 2};
                                                     })},
    };
    for (const row& r : rows)
    {
        const auto out = draw(transform, img, r.p, 6, 4, colour, gl::test::format::rgba8, &alpha_texture);
        expect_reference(out, img, r.p, colour, r.what, &alpha_image);
    }
    // Shown as grey: opaque (times the drawing colour's alpha) and grey.
    const auto grey = draw(transform, img, rows[5].p, 6, 4, colour, gl::test::format::rgba8, &alpha_texture);
    const double shaped = std::pow(img.at(2, 1)[3] * 1.2, 0.7) + 0.05;
    EXPECT_NEAR(grey.at(2, 1)[0], shaped * colour[0], 1e-5);
    EXPECT_NEAR(grey.at(2, 1)[2], shaped * colour[2], 1e-5);
    EXPECT_NEAR(grey.at(2, 1)[3], colour[3], 1e-6);
}

TEST_F(transform_program_test, colour_correction_runs_inside_the_transform)
{
    fragment_program transform;
    ASSERT_TRUE(load(transform, transform_fp_program(neutral_blend_function)));
    const image img = random_image(5, 3, 11u, false);
    params p;
    p.cc.hsl = {25, 1.1, 0.05};
    p.cc.bc = {0.03, 0.2};
    p.cc.gain = {1.3, 1.1, 0.9};
    p.cc.invert = {0, 1, 0};
    p.cc.shadows = {200, 0.4};
    p.cc.midtones = {40, 0.3};
    p.cc.highlights = {300, -0.2};
    p.cc.input_levels = {0.05, 0.9};
    p.cc.gamma = {1.2, 0.8, 1.0};
    p.cc.output_levels = {0.02, 0.95};
    for (const double clamp : {0.0, 1.0})
    {
        p.cc.options = {0, 4, clamp};
        const std::array<float, 4> colour{1, 1, 1, 1};
        const auto out = draw(transform, img, p, 5, 3, colour);
        expect_reference(out, img, p, colour, clamp > 0 ? "clamped" : "unclamped", nullptr, 3e-5);
    }
}

} // namespace
} // namespace krel::media::fx
