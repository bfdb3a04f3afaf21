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

// The scene editor's programs: every entry compiles from the prepared text
// with its parameter table.
TEST_F(scene_program_test, every_scene_entry_compiles_from_the_prepared_text_with_its_parameters)
{
    EXPECT_NE(scene_programs_source.find("MAX_NUM_PJ"), std::string_view::npos);
    const std::string& prepared = prepared_scene_programs_source();
    EXPECT_EQ(prepared.find("MAX_NUM_PJ"), std::string::npos);
    EXPECT_EQ(&prepared, &prepared_scene_programs_source()) << "one copy serves every compilation";
    EXPECT_EQ(depth_gl_vp_program().source, prepared);

    struct vertex_case
    {
        gl::program_text text;
        std::vector<gl::test::expected_parameter> parameters;
    };
    const vertex_case vertex_cases[] = {
        {depth_gl_vp_program(),
         {{"mvp", type::float4x4}, {"object", type::float4x4}, {"params", type::float3}}},
        {shading_gl_vp_program(), {{"mvp", type::float4x4}, {"object", type::float4x4}}},
        {shadow_gl_vp_program(),
         {{"mvp", type::float4x4}, {"object", type::float4x4}, {"params", type::float4}}},
        {texture_rendering_vp_program(), {{"projection", type::float4x4}, {"modelview", type::float4x4}}},
    };
    for (const auto& c : vertex_cases)
    {
        gl::cg::vertex_program program;
        program.load(c.text.source, c.text.entry);
        ASSERT_TRUE(program.is_loaded()) << c.text.entry << (errors().empty() ? "" : "\n" + errors().front());
        EXPECT_TRUE(gl::test::has_parameters(program, c.parameters));
    }
    const vertex_case fragment_cases[] = {
        {depth_gl_fp_program(), {{"mvp", type::float4x4}, {"params", type::float4}}},
        {shading_gl_fp_program(),
         {{"camera_center", type::float3},
          {"ambient_color", type::float3},
          {"diffuse_color", type::float3},
          {"specular_color", type::float4},
          {"light_pos", type::float4, 100},
          {"light_color", type::float3, 100},
          {"light_params", type::float4},
          {"object_params", type::float4}}},
        {single_pass_fp_program(),
         {{"cam_center", type::float3},
          {"pj_depth_map_3d", type::sampler3d},
          {"pj_pov_tex", type::sampler_rect},
          {"pj_params_tex", type::sampler_rect},
          {"video_tex", type::sampler_rect},
          {"video_tex_params", type::float3},
          {"global_params", type::float4},
          {"study_params", type::float4},
          {"ambient_color", type::float3},
          {"diffuse_color", type::float3},
          {"specular_color", type::float4},
          {"blend_params", type::float4},
          {"uv_resize_params", type::float4}}},
        {led_gl_fp_program(),
         {{"video_tex", type::sampler_rect},
          {"video_tex_params", type::float3},
          {"processor_param", type::float4},
          {"cam_center", type::float3},
          {"coverage_bb", type::float4}}},
        {light_beam_fp_program(),
         {{"eye_center", type::float3},
          {"PJ_center", type::float4},
          {"light_params", type::float4},
          {"pj0_mvp", type::float4x4},
          {"pj0_depth_map", type::sampler3d},
          {"shadow_params", type::float4},
          {"anim_params", type::float4}}},
        {tex_coord_fp_program(), {}},
        {color_invert_fp_program(),
         {{"alpha", type::float1}, {"texture_size", type::float2}, {"texture", type::sampler_rect}}},
    };
    for (const auto& c : fragment_cases)
    {
        fragment_program program;
        ASSERT_TRUE(load(program, c.text));
        EXPECT_TRUE(gl::test::has_parameters(program, c.parameters));
    }
}

} // namespace
} // namespace krel::sg
