// The user interface's program in both texture forms, drawn on a real context:
// every colour mode, the keep-white tint, distance-field coverage and the
// downscale kernels, against references written from the program's rules.
#include "krel/gl/ui/kglui/kglui_program_source.h"
#include "tests/support/program_test_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::kglui
{
namespace
{

using gl::cg::fragment_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::program_inputs;
using gl::test::test_texture;
using vec4 = std::array<float, 4>;

enum parameter_id
{
    texture_id,
    colorize_id,
    global_brightness_id,
    color_brightness_id,
    intensity_id,
    ignore_global_brightness_id,
    sdf_filter_size_id,
    sdf_premultiplied_id,
    tex_kernel_id,
};

struct settings
{
    float colorize = 0.0f;
    float global_brightness = 1.0f;
    float color_brightness = 1.0f;
    float intensity = 1.0f;
    float ignore_global_brightness = 0.0f;
};

// The colour modes as the toolkit describes them (distance-field text aside).
vec4 reference(vec4 t, const vec4& v, const settings& s)
{
    const float c = s.colorize;
    vec4 out = t;
    if (c > 4.5f)
    {
        out = {v[0], v[1], v[2], t[3] * v[3]};
    }
    else if (c > 3.5f)
    {
        out = v;
    }
    else if (c > 2.5f)
    {
        out = {v[0] * s.color_brightness, v[1] * s.color_brightness, v[2] * s.color_brightness, v[3]};
    }
    else if (c > 1.5f)
    {
        for (int k = 0; k < 4; ++k)
            out[k] = t[k] * v[k] * (k < 3 ? s.color_brightness : 1.0f);
    }
    else if (c > 0.5f)
    {
        const float i = (t[0] + t[1] + t[2]) * 0.333f;
        for (int k = 0; k < 3; ++k)
        {
            const float tinted = t[k] * v[k] * s.color_brightness;
            if (i > 0.5f && i < 0.85f)
                out[k] = tinted + (t[k] - tinted) * (i - 0.5f) / 0.35f;
            else if (i <= 0.5f)
                out[k] = tinted;
        }
        out[3] = t[3] * v[3];
    }
    else
    {
        out[3] = t[3] * v[3];
    }
    for (int k = 0; k < 3; ++k)
    {
        if (s.ignore_global_brightness < 0.5f)
            out[k] *= s.global_brightness;
        out[k] *= s.intensity;
    }
    return out;
}

class kglui_program_test : public gl::test::program_fixture
{
  protected:
    // Draws `texels` (one row) through the program, pixel x reading texel x.
    gl::test::pixels draw(fragment_program& program, texture_form form, const std::vector<vec4>& texels,
                          const settings& s, const vec4& colour, float sdf_filter = 0.0f,
                          float premultiplied = 0.0f, std::array<float, 3> kernel = {0.0f, 0.0f, 0.0f})
    {
        std::vector<float> values;
        for (const vec4& t : texels)
            values.insert(values.end(), t.begin(), t.end());
        const int count = int(texels.size());
        const auto kind =
            form == texture_form::rectangle ? test_texture::rectangle : test_texture::texture_2d;
        const test_texture texture = test_texture::from_floats(kind, count, 1, 4, values);
        program_inputs inputs;
        inputs.sampler(texture_id, texture.id())
            .value(colorize_id, {s.colorize})
            .value(global_brightness_id, {s.global_brightness})
            .value(color_brightness_id, {s.color_brightness})
            .value(intensity_id, {s.intensity})
            .value(ignore_global_brightness_id, {s.ignore_global_brightness})
            .value(sdf_filter_size_id, {sdf_filter})
            .value(sdf_premultiplied_id, {premultiplied})
            .value(tex_kernel_id, {kernel[0], kernel[1], kernel[2]});
        draw_options options;
        options.width = count;
        options.height = 1;
        options.color = colour;
        const float span = form == texture_form::rectangle ? float(count) : 1.0f;
        options.tex_coords = {0.0f, 0.0f, span, 1.0f};
        return gl::test::draw_program(program, inputs, options);
    }
};

TEST_F(kglui_program_test, both_forms_compile_with_the_parameter_table)
{
    for (const auto form : {texture_form::rectangle, texture_form::texture_2d})
    {
        fragment_program program;
        ASSERT_TRUE(load(program, kglui_fp_program(form)));
        EXPECT_TRUE(gl::test::has_parameters(
            program, {{"texture", form == texture_form::rectangle ? type::sampler_rect : type::sampler2d},
                      {"colorize", type::float1},
                      {"global_brightness", type::float1},
                      {"color_brightness", type::float1},
                      {"intensity", type::float1},
                      {"ignore_global_brightness", type::float1},
                      {"sdf_filter_size", type::float1},
                      {"sdf_premultiplied", type::float1},
                      {"tex_kernel", type::float3}}));
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(kglui_program_test, keep_white_tint_keeps_bright_texels_and_tints_dark_ones)
{
    // Greys of intensity 0.9 (kept), 0.3 (fully tinted) and 0.675 (halfway).
    const std::vector<vec4> texels = {
        {0.9f, 0.9f, 0.9f, 0.6f}, {0.3f, 0.3f, 0.3f, 0.6f}, {0.675f, 0.675f, 0.675f, 0.6f}};
    const vec4 tint = {1.0f, 0.5f, 0.25f, 0.8f};
    settings s;
    s.colorize = 1.0f;
    for (const auto form : {texture_form::rectangle, texture_form::texture_2d})
    {
        fragment_program program;
        ASSERT_TRUE(load(program, kglui_fp_program(form)));
        const auto out = draw(program, form, texels, s, tint);
        const auto kept = out.at(0, 0);
        EXPECT_NEAR(kept[0], 0.9f, 1e-5f);
        EXPECT_NEAR(kept[1], 0.9f, 1e-5f);
        EXPECT_NEAR(kept[2], 0.9f, 1e-5f);
        EXPECT_NEAR(kept[3], 0.48f, 1e-5f);
        const auto tinted = out.at(1, 0);
        EXPECT_NEAR(tinted[0], 0.3f, 1e-5f);
        EXPECT_NEAR(tinted[1], 0.15f, 1e-5f);
        EXPECT_NEAR(tinted[2], 0.075f, 1e-5f);
        // Halfway between the tinted and the plain grey (the band is 0.5..0.85
        // of the 0.333-weighted sum, so 0.675 sits just under its middle).
        const auto half = out.at(2, 0);
        const float f = (0.675f * 3.0f * 0.333f - 0.5f) / 0.35f;
        EXPECT_NEAR(f, 0.5f, 0.01f);
        EXPECT_NEAR(half[1], 0.675f * 0.5f + (0.675f - 0.675f * 0.5f) * f, 1e-5f);
        for (int x = 0; x < 3; ++x)
        {
            const vec4 expected = reference(texels[size_t(x)], tint, s);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(out.at(x, 0)[k], expected[k], 1e-5f) << "pixel " << x << " channel " << k;
        }
    }
}

TEST_F(kglui_program_test, colour_modes_and_brightness_follow_the_table)
{
    const std::vector<vec4> texels = {
        {0.2f, 0.4f, 0.6f, 0.5f}, {0.9f, 0.7f, 0.1f, 1.0f}, {0.3f, 0.3f, 0.3f, 0.25f}};
    const vec4 colour = {0.5f, 1.0f, 0.25f, 0.75f};
    struct row
    {
        settings s;
    };
    // colorize, global brightness, colour brightness, intensity, ignore flag
    const row rows[] = {
        {{0.0f, 1.0f, 1.0f, 1.0f, 0.0f}}, // colour ignored
        {{0.0f, 1.5f, 1.0f, 0.8f, 0.0f}}, // global brightness and intensity
        {{0.0f, 1.5f, 1.0f, 0.8f, 1.0f}}, // global brightness ignored
        {{1.0f, 1.2f, 0.7f, 1.0f, 0.0f}}, // keep-white tint
        {{2.0f, 1.0f, 1.3f, 1.0f, 0.0f}}, // texture times colour
        {{3.0f, 1.0f, 0.6f, 1.0f, 0.0f}}, // colour without texture
        {{4.0f, 2.0f, 0.6f, 0.5f, 0.0f}}, // plain colour
        {{5.0f, 1.0f, 0.6f, 1.0f, 0.0f}}, // tint with the texture's alpha
        {{5.4f, 1.0f, 0.6f, 1.0f, 0.0f}}, // still mode 5 below 5.5
    };
    for (const auto form : {texture_form::rectangle, texture_form::texture_2d})
    {
        fragment_program program;
        ASSERT_TRUE(load(program, kglui_fp_program(form)));
        for (const row& r : rows)
        {
            const auto out = draw(program, form, texels, r.s, colour);
            for (int x = 0; x < 3; ++x)
            {
                const vec4 expected = reference(texels[size_t(x)], colour, r.s);
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(out.at(x, 0)[k], expected[k], 1e-5f)
                        << "colorize " << r.s.colorize << " pixel " << x << " channel " << k;
            }
        }
    }
}

TEST_F(kglui_program_test, distance_field_coverage_is_half_at_the_middle_value)
{
    // A filter width of 0.1 in texture units: coverage runs from 0 at
    // distance 0.4 to 1 at 0.6.
    const std::vector<float> distances = {0.3f, 0.4f, 0.45f, 0.5f, 0.55f, 0.6f, 0.8f, 0.5f};
    const vec4 colour = {0.2f, 0.6f, 1.0f, 0.8f};
    settings s;
    s.colorize = 6.0f;
    for (const auto form : {texture_form::rectangle, texture_form::texture_2d})
    {
        fragment_program program;
        ASSERT_TRUE(load(program, kglui_fp_program(form)));
        std::vector<vec4> texels;
        for (float d : distances)
            texels.push_back({1.0f, 1.0f, 1.0f, d});
        const int n = int(texels.size());
        // One pixel per texel: fwidth(tc.x) is one texel, that is 1/n of the
        // texture; the rectangle form divides by the width, the 2D form's
        // coordinate already runs 0..1.
        const float filter = 0.1f * float(n);
        for (float premultiplied : {0.0f, 1.0f})
        {
            const auto out = draw(program, form, texels, s, colour, filter, premultiplied);
            for (int x = 0; x < n; ++x)
            {
                const float f = std::clamp((distances[size_t(x)] - 0.4f) / 0.2f, 0.0f, 1.0f);
                const float alpha = colour[3] * f;
                const auto p = out.at(x, 0);
                EXPECT_NEAR(p[3], alpha, 1e-4f) << "distance " << distances[size_t(x)];
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(p[k], premultiplied > 0.0f ? colour[k] * alpha : colour[k], 1e-4f);
            }
            EXPECT_NEAR(out.at(3, 0)[3], colour[3] * 0.5f, 1e-4f) << "half coverage at 0.5";
        }
    }
}

TEST_F(kglui_program_test, downscale_kernels_weigh_the_partial_column)
{
    fragment_program program;
    ASSERT_TRUE(load(program, kglui_fp_program(texture_form::rectangle)));
    const std::vector<vec4> texels = {{0.2f, 0.1f, 0.0f, 1.0f},
                                      {0.4f, 0.9f, 0.0f, 1.0f},
                                      {1.0f, 0.3f, 0.5f, 1.0f},
                                      {0.0f, 0.0f, 0.0f, 1.0f}};
    settings s;
    // One output pixel reading from texel 0's centre.
    auto one = [&](std::array<float, 3> kernel)
    {
        std::vector<float> values;
        for (const vec4& t : texels)
            values.insert(values.end(), t.begin(), t.end());
        const test_texture texture = test_texture::from_floats(test_texture::rectangle, 4, 1, 4, values);
        program_inputs inputs;
        inputs.sampler(texture_id, texture.id())
            .value(colorize_id, {0.0f})
            .value(global_brightness_id, {1.0f})
            .value(intensity_id, {1.0f})
            .value(tex_kernel_id, {kernel[0], kernel[1], kernel[2]});
        draw_options options;
        options.width = 1;
        options.height = 1;
        options.tex_coords = {0.5f, 0.5f, 0.5f, 0.5f};
        return gl::test::draw_program(program, inputs, options).at(0, 0);
    };
    const vec4 box = one({2.5f, 1.0f, 1.0f});
    EXPECT_NEAR(box[0], (0.2f + 0.4f + 0.5f * 1.0f) / 2.5f, 1e-5f);
    EXPECT_NEAR(box[1], (0.1f + 0.9f + 0.5f * 0.3f) / 2.5f, 1e-5f);
    EXPECT_NEAR(box[2], (0.5f * 0.5f) / 2.5f, 1e-5f);
    EXPECT_NEAR(box[3], 1.0f, 1e-5f);
    const vec4 most = one({2.5f, 1.0f, 2.0f});
    EXPECT_NEAR(most[0], 1.0f, 1e-6f);
    EXPECT_NEAR(most[1], 0.9f, 1e-6f);
    EXPECT_NEAR(most[2], 0.5f, 1e-6f);
    const vec4 plain = one({2.5f, 1.0f, 0.0f});
    EXPECT_NEAR(plain[0], 0.2f, 1e-6f);
    EXPECT_NEAR(plain[1], 0.1f, 1e-6f);
}

} // namespace
} // namespace krel::kglui
