// The entry's declared uniform list: the ids of the Cg-class programs.
#include "krel/gl/cg/glsl_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krel::gl::cg
{
namespace
{

std::vector<std::string> names(const std::vector<declared_uniform>& uniforms)
{
    std::vector<std::string> result;
    for (const auto& uniform : uniforms)
        result.push_back(uniform.name);
    return result;
}

TEST(glsl_source, entries_see_their_own_sections_in_declaration_order)
{
    const std::string source = R"(
uniform sampler2DRect texture; // shared by every entry
#ifdef bgra_2_rgba_fp
uniform vec2 tex_ratio;
void bgra_2_rgba_fp() { gl_FragColor = texture2DRect(texture, gl_FragCoord.xy * tex_ratio).bgra; }
#endif
#if defined(uyvy_2_rgb_fp) || defined(uyva_2_rgba_fp)
uniform float width;
#ifndef uyva_2_rgba_fp
uniform vec4 matrix_row;
#else
uniform vec4 alpha_row;
#endif
#elif 1
uniform float fallback;
#endif
/* uniform float commented; */
)";
    struct entry_case
    {
        const char* entry;
        std::vector<std::string> expected;
    };
    const entry_case cases[] = {
        {"bgra_2_rgba_fp", {"texture", "tex_ratio", "fallback"}},
        {"uyvy_2_rgb_fp", {"texture", "width", "matrix_row"}},
        {"uyva_2_rgba_fp", {"texture", "width", "alpha_row"}},
        {"other", {"texture", "fallback"}},
    };
    for (const entry_case& c : cases)
        EXPECT_EQ(names(scan_uniforms(source, c.entry)), c.expected) << c.entry;
}

TEST(glsl_source, types_arrays_bindings_and_macros)
{
    const std::string source = R"(
#define COUNT 3
#define TEX sampler2DRect
layout(binding = 4) uniform sampler2D overlay;
uniform TEX base, second;
uniform highp vec4 colours[COUNT * 2];
uniform mat4 transform;
uniform mat3 normal_matrix;
uniform samplerCube sky;
uniform int mode = 2, other_mode;
uniform Block { vec4 inside; } block;
struct light { vec3 position; };
uniform light lamp;
void main() { uniform_like(); }
)";
    const auto uniforms = scan_uniforms(source, "main");
    ASSERT_EQ(names(uniforms), (std::vector<std::string>{"overlay", "base", "second", "colours", "transform",
                                                         "normal_matrix", "sky", "mode", "other_mode", "lamp"}));
    EXPECT_EQ(uniforms[0].type, type::sampler2d);
    EXPECT_EQ(uniforms[0].binding, 4);
    EXPECT_TRUE(uniforms[0].is_sampler);
    EXPECT_EQ(uniforms[1].type, type::sampler_rect);
    EXPECT_EQ(uniforms[1].binding, -1);
    EXPECT_EQ(uniforms[2].type, type::sampler_rect);
    EXPECT_EQ(uniforms[3].type, type::array);
    EXPECT_EQ(uniforms[3].element_type, type::float4);
    EXPECT_EQ(uniforms[3].array_size, 6);
    EXPECT_EQ(uniforms[4].type, type::float4x4);
    EXPECT_EQ(uniforms[5].type, type::float3x3);
    EXPECT_EQ(uniforms[6].type, type::sampler_cube);
    EXPECT_EQ(uniforms[7].type, type::unknown);
    EXPECT_FALSE(uniforms[7].is_sampler);
    EXPECT_EQ(uniforms[9].type, type::unknown);
}

TEST(glsl_source, the_entry_becomes_main_after_the_version_line)
{
    EXPECT_EQ(make_entry_source("void tint() {}\n", "tint"),
              "#version 450 compatibility\n#define tint main\n#line 1\nvoid tint() {}\n");
    EXPECT_EQ(make_entry_source("// head\n#version 430 compatibility\nvoid main() {}\n", "main"),
              "// head\n#version 430 compatibility\n#define main main\n#line 3\nvoid main() {}\n");
}

TEST(glsl_source, glsl_type_codes)
{
    EXPECT_EQ(cg_type_of("float"), 1045);
    EXPECT_EQ(cg_type_of("vec4"), 1048);
    EXPECT_EQ(cg_type_of("mat4"), 1064);
    EXPECT_EQ(cg_type_of("sampler2DRect"), 1068);
    EXPECT_EQ(cg_type_of("samplerCube"), 1069);
    EXPECT_EQ(cg_type_of("ivec2"), type::unknown);
}

} // namespace
} // namespace krel::gl::cg
