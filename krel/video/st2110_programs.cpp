#include "krel/video/st2110_programs.h"

namespace krel::video
{

const std::string_view st2110_conversion_source = R"(
struct vertex_input
{
    vec3 pos;
    vec4 col;
    vec2 tex;
};

struct vertex_to_fragment
{
    vec4 position;
    vec2 tex_coord_0;
    vec4 color;
};

struct fragment_output
{
    vec4 color;
};

uniform sampler2DRect texture;
uniform vec2 tex_ratio;

vertex_to_fragment conversion_input()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    return IN;
}

// One pixel's 10-bit components, rounded.
uvec3 conversion_10_bits(float x, float row)
{
    vec3 c = clamp(texture2DRect(texture, vec2(x + 0.5, row)).rgb, 0.0, 1.0);
    return uvec3(floor(c * 1023.0 + 0.5));
}

// The four bytes of a texel, from its normalised components.
uint conversion_word(vec2 at)
{
    uvec4 b = uvec4(floor(texture2DRect(texture, at) * 255.0));
    return b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);
}

fragment_output no_conversion_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    OUT.color = clamp(texture2DRect(texture, IN.tex_coord_0), 0.0, 1.0);
    return OUT;
}

fragment_output conversion_32_to_30_be_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    uint k = uint(IN.tex_coord_0.x);
    float row = IN.tex_coord_0.y;
    // Word k covers the end of pixel p0 and the start of pixel p0 + 1.
    uint p0 = (32u * k) / 30u;
    uvec3 c0 = bitfieldReverse(conversion_10_bits(float(p0), row)) >> 22u;
    uvec3 c1 = bitfieldReverse(conversion_10_bits(float(p0 + 1u), row)) >> 22u;
    uint v0 = (c0.b << 20) | (c0.g << 10) | c0.r;
    uint v1 = (c1.b << 20) | (c1.g << 10) | c1.r;
    uint o = (32u * k) % 30u;
    uint w = bitfieldReverse((v0 >> o) | (v1 << (30u - o)));
    OUT.color = vec4(float((w >> 24) & 255u), float((w >> 16) & 255u), float((w >> 8) & 255u), float(w & 255u)) /
                255.0;
    return OUT;
}

fragment_output conversion_30_to_32_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    uint x = uint(IN.tex_coord_0.x);
    float row = IN.tex_coord_0.y;
    uint k0 = (30u * x) / 32u;
    uint k1 = (30u * (x + 1u)) / 32u;
    uint o = (30u * x) % 32u;
    uint v = conversion_word(vec2(float(k0) + 0.5, row)) >> o;
    // A shift by 32 gives 0: a pixel that starts a word takes nothing from
    // the next one.
    if (float(k1) < tex_ratio.x && o != 0u)
        v = v | (conversion_word(vec2(float(k1) + 0.5, row)) << (32u - o));
    OUT.color = vec4(float(v & 1023u), float((v >> 10) & 1023u), float((v >> 20) & 1023u), 1023.0) / 1023.0;
    return OUT;
}

void no_conversion_fp()
{
    gl_FragColor = no_conversion_shade(conversion_input()).color;
}

void conversion_32_to_30_be_fp()
{
    gl_FragColor = conversion_32_to_30_be_shade(conversion_input()).color;
}

void conversion_30_to_32_fp()
{
    gl_FragColor = conversion_30_to_32_shade(conversion_input()).color;
}
)";

gl::program_text no_conversion_fp_program()
{
    return {std::string(st2110_conversion_source), "no_conversion_fp"};
}

gl::program_text conversion_32_to_30_be_fp_program()
{
    return {std::string(st2110_conversion_source), "conversion_32_to_30_be_fp"};
}

gl::program_text conversion_30_to_32_fp_program()
{
    return {std::string(st2110_conversion_source), "conversion_30_to_32_fp"};
}

} // namespace krel::video
