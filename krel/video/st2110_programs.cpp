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

const std::string_view pgroup_pack_compute_source = R"(#version 450 compatibility
layout(local_size_x = 32) in;

layout(binding = 0, rgba8) readonly uniform image2DRect src_image_rgba8;
layout(binding = 0, rgb10_a2) readonly uniform image2DRect src_image_rgb10_a2;
layout(binding = 0, rgba16) readonly uniform image2DRect src_image_rgba16;
layout(binding = 0, rgba16f) readonly uniform image2DRect src_image_rgba16f;
layout(binding = 0, rgba32f) readonly uniform image2DRect src_image_rgba32f;

layout(std430, binding = 1) writeonly buffer pgroup_words
{
    uint dwords[];
};

layout(location = 0) uniform uint src_image_format = 0u;

ivec2 source_size()
{
    if (src_image_format == 8u)
        return imageSize(src_image_rgba8);
    if (src_image_format == 10u)
        return imageSize(src_image_rgb10_a2);
    if (src_image_format == 16u)
        return imageSize(src_image_rgba16);
    if (src_image_format == 0x32Fu)
        return imageSize(src_image_rgba32f);
    return imageSize(src_image_rgba16f);
}

// Pixel `index` of the image in row-major order, as a 30-bit value; a pixel
// past the image's end reads as zero.
uint source_pixel(uint index, ivec2 size)
{
    ivec2 at = ivec2(int(index % uint(size.x)), int(index / uint(size.x)));
    vec4 c;
    if (src_image_format == 8u)
        c = imageLoad(src_image_rgba8, at);
    else if (src_image_format == 10u)
        c = imageLoad(src_image_rgb10_a2, at);
    else if (src_image_format == 16u)
        c = imageLoad(src_image_rgba16, at);
    else if (src_image_format == 0x32Fu)
        c = imageLoad(src_image_rgba32f, at);
    else
        c = imageLoad(src_image_rgba16f, at);
    uvec3 v = uvec3(clamp(c.rgb, 0.0, 1.0) * 1023.0);
    return v.r | (v.g << 10) | (v.b << 20);
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    ivec2 size = source_size();
    // ceil(30 n / 32) = n - floor(n / 16) words, without overflow: the last,
    // partial word too, and nothing past it.
    uint pixels = uint(size.x) * uint(size.y);
    uint words = pixels - pixels / 16u;
    if (i >= words)
        return;
    // p = floor(32 i / 30) and o = 32 i mod 30, without forming 32 i.
    uint p = i + i / 15u;
    uint o = 2u * (i % 15u);
    uint v0 = source_pixel(p, size);
    uint v1 = source_pixel(p + 1u, size);
    dwords[i] = (v1 << (30u - o)) | (v0 >> o);
}
)";

gl::program_text pgroup_pack_compute_program()
{
    return {std::string(pgroup_pack_compute_source), "main"};
}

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
