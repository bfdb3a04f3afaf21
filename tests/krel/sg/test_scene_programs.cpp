// The small scene programs on a real context: the LED processor's wrapped
// texture with brightness and contrast, and a float texture shown as grey.
#include "krel/sg/scene_programs.h"
#include "tests/support/program_test_support.h"

#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using gl::cg::fragment_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::program_inputs;
using gl::test::test_texture;

class scene_program_test : public gl::test::program_fixture
{
};

TEST_F(scene_program_test, led_output_wraps_around_and_takes_brightness_and_contrast)
{
    fragment_program program;
    ASSERT_TRUE(load(program, led_processor_render_fp_program()));
    EXPECT_TRUE(gl::test::has_parameters(program, {{"texture", type::sampler_rect},
                                                   {"tex_size", type::float2},
                                                   {"brightness", type::float1},
                                                   {"contrast", type::float1}}));
    const int w = 32;
    std::vector<float> texels;
    for (int x = 0; x < w; ++x)
        texels.insert(texels.end(), {float(x) / w, 0.5f, 1.0f - float(x) / w, 0.8f});
    const auto texture = test_texture::from_floats(test_texture::rectangle, w, 1, 4, texels);
    // Coordinates from -16 to 16: the left half reads the texture's right half.
    draw_options options;
    options.width = w;
    options.height = 1;
    options.tex_coords = {-16.0f, 0.0f, 16.0f, 1.0f};
    options.color = {0.5f, 1.0f, 1.0f, 0.5f};
    const float brightness = 0.1f;
    const float contrast = 1.5f;
    const auto out = gl::test::draw_program(program,
                                            program_inputs()
                                                .sampler(0, texture.id())
                                                .value(1, {float(w), 1.0f})
                                                .value(2, {brightness})
                                                .value(3, {contrast}),
                                            options);
    for (int x = 0; x < w; ++x)
    {
        const int texel = (x - 16 + w) % w;
        const float* t = &texels[size_t(texel) * 4];
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(out.at(x, 0)[c], (options.color[c] * t[c] + brightness) * contrast, 1e-5)
                << "pixel " << x;
        EXPECT_NEAR(out.at(x, 0)[3], options.color[3] * t[3], 1e-6);
    }
    // tc.x = -10 (pixel 6, centre -9.5) reads the texel 10 from the right edge.
    EXPECT_NEAR(out.at(6, 0)[0], (0.5f * float(w - 10) / w + brightness) * contrast, 1e-5);
}

TEST_F(scene_program_test, a_float_texture_shows_its_red_as_grey)
{
    fragment_program program;
    ASSERT_TRUE(load(program, display_float_tex_fp_program()));
    EXPECT_TRUE(gl::test::has_parameters(program, {{"texture", type::sampler_rect}}));
    const auto texture = test_texture::from_floats(test_texture::rectangle, 3, 1, 1, {0.25f, 3.5f, -1.0f},
                                                   gl::test::format::r32f);
    draw_options options;
    options.width = 3;
    options.height = 1;
    const auto out = gl::test::draw_program(program, program_inputs().sampler(0, texture.id()), options);
    const float reds[] = {0.25f, 3.5f, -1.0f};
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(out.at(x, 0), (std::array<float, 4>{reds[x], reds[x], reds[x], 1.0f}));
}

} // namespace
} // namespace krel::sg
