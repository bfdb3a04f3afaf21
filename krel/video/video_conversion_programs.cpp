#include "krel/video/video_conversion_programs.h"

namespace krel::video
{

const std::string_view video_conversion_source = R"(
struct vertex_to_fragment
{
    vec4 position;
    vec2 tex_coord_0;
    vec4 color;
};

struct fragment_rgb_output
{
    vec3 color;
};

struct fragment_rgba_output
{
    vec4 color;
};

vertex_to_fragment conversion_input()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    return IN;
}

// Studio-range YUV (0..1 values as read) to RGB. The matrix: 0 Rec. 709,
// 1 Rec. 601, 2 Rec. 2020.
vec4 yuv_2_rgba(vec3 yuv, float rec601, float alpha)
{
    yuv = yuv + vec3(-0.0625, -0.5, -0.5);
    vec3 Rc = vec3(1.164, 0.0, 1.793);
    vec3 Gc = vec3(1.164, -0.213, -0.534);
    vec3 Bc = vec3(1.164, 2.115, 0.0);
    if (rec601 > 1.5)
    {
        Rc = vec3(1.164, 0.0, 1.67867);
        Gc = vec3(1.164, -0.18732, -0.65042);
        Bc = vec3(1.164, 2.14177, 0.0);
    }
    else if (rec601 > 0.5)
    {
        Rc = vec3(1.164, 0.0, 1.5958);
        Gc = vec3(1.164, -0.39173, -0.81290);
        Bc = vec3(1.164, 2.018, 0.0);
    }
    return vec4(dot(Rc, yuv), dot(Gc, yuv), dot(Bc, yuv), alpha);
}

// Byte 0 to 3 of a texel uploaded with its first byte in blue.
float texel_byte(vec4 c, float x)
{
    return x >= 2.9 ? c.a : (x >= 1.9 ? c.r : (x >= 0.9 ? c.g : c.b));
}

#ifdef bgra_2_rgba_fp
uniform sampler2DRect texture;
uniform vec4 params;

fragment_rgba_output bgra_2_rgba_shade(vertex_to_fragment IN)
{
    fragment_rgba_output OUT;
    vec4 c = texture2DRect(texture, IN.tex_coord_0);
    if (params.w > 0.5)
        c = c.bgra;
    if (params.z > 0.5)
        c = vec4(c.g, c.b, c.a, c.r);
    OUT.color = c;
    return OUT;
}

void bgra_2_rgba_fp()
{
    gl_FragColor = bgra_2_rgba_shade(conversion_input()).color;
}
#endif

#ifdef uyvy_2_rgb_fp
uniform sampler2DRect texture;
uniform vec4 params;
uniform float useRec601;

fragment_rgba_output uyvy_2_rgb_shade(vertex_to_fragment IN)
{
    fragment_rgba_output OUT;
    vec2 p = IN.tex_coord_0;
    float code = params.z;
    bool v210 = abs(code - 36.0) < 0.5;
    float k = floor(mod(p.x, 6.0));
    float odd = mod(floor(p.x), 2.0);
    vec2 q = floor(p);
    if (v210)
    {
        // Six pixels in four words.
        q.x = floor(floor(q.x / 6.0) * 6.0 * 2.0 / 3.0) + 0.5;
        if (k > 3.5)
            q.x += 2.0;
        else if (k > 1.5)
            q.x += 1.0;
    }
    else
    {
        q.x = floor(q.x / 2.0) + 0.5;
    }
    // Field modes, on the row index; every row is read at its texel's centre
    // (the flip below turns a centre into a centre).
    float m = params.w;
    float row = q.y;
    if (m >= 4.0)
    {
        // Fields stored one above the other, interleaved again.
        q.y = floor(row / 2.0) + mod(row, 2.0) * (params.y / 2.0) + 0.5;
        m = 0.0;
    }
    else if (m > 2.5)
    {
        q.y = floor(row / 2.0) * 2.0 + 1.5;
        m = 0.0;
    }
    else if (m > 1.5)
    {
        q.y = floor(row / 2.0) * 2.0 + 0.5;
        m = 0.0;
    }
    else
    {
        q.y = row + 0.5;
    }
    q.y = params.y - q.y;
    vec4 c = texture2DRect(texture, q);
    if (m > 0.5)
        c = (c + texture2DRect(texture, q + vec2(0.0, 1.0))) / 2.0;

    vec3 yuv;
    if (v210)
    {
        // Pixels 2k and 2k + 1 share the chroma pair (U_k, V_k).
        vec4 c2 = texture2DRect(texture, q + vec2(1.0, 0.0));
        if (k < 0.5)
            yuv = vec3(c.g, c.b, c.r);
        else if (k < 1.5)
            yuv = vec3(c2.b, c.b, c.r);
        else if (k < 2.5)
            yuv = vec3(c.r, c.g, c2.b);
        else if (k < 3.5)
            yuv = vec3(c2.g, c.g, c2.b);
        else if (k < 4.5)
            yuv = vec3(c2.b, c.r, c2.g);
        else
            yuv = vec3(c2.r, c.r, c2.g);
    }
    else if (abs(code - 5.0) < 0.5)
    {
        yuv = odd > 0.5 ? vec3(c.r, c.a, c.g) : vec3(c.b, c.a, c.g);
    }
    else if (abs(code - 4.0) < 0.5 || abs(code - 6.0) < 0.5)
    {
        yuv = odd > 0.5 ? vec3(c.r, c.g, c.a) : vec3(c.b, c.g, c.a);
    }
    else
    {
        yuv = odd > 0.5 ? vec3(c.a, c.b, c.r) : vec3(c.g, c.b, c.r);
    }
    OUT.color = yuv_2_rgba(yuv, useRec601, 1.0);
    return OUT;
}

void uyvy_2_rgb_fp()
{
    gl_FragColor = uyvy_2_rgb_shade(conversion_input()).color;
}
#endif

#ifdef uyva_2_rgba_fp
uniform sampler2DRect texture_uyvy;
uniform sampler2DRect texture_alpha;
uniform vec3 params;

fragment_rgba_output uyva_2_rgba_shade(vertex_to_fragment IN)
{
    fragment_rgba_output OUT;
    vec2 p = IN.tex_coord_0;
    p.y = params.y - p.y;
    vec4 c = texture2DRect(texture_uyvy, vec2(floor(p.x / 2.0) + 0.5, p.y));
    float odd = mod(floor(p.x), 2.0);
    vec3 yuv = odd > 0.5 ? vec3(c.a, c.b, c.r) : vec3(c.g, c.b, c.r);
    OUT.color = yuv_2_rgba(yuv, params.z, texture2DRect(texture_alpha, p).r);
    return OUT;
}

void uyva_2_rgba_fp()
{
    gl_FragColor = uyva_2_rgba_shade(conversion_input()).color;
}
#endif

#ifdef yv12_2_rgb_fp_pack
uniform sampler2DRect texture_Y;
uniform sampler2DRect texture_VU;
uniform vec4 tex_ratio;
uniform float useRec601;

fragment_rgba_output yv12_2_rgb_pack_shade(vertex_to_fragment IN)
{
    fragment_rgba_output OUT;
    vec2 p = IN.tex_coord_0;
    p.y = tex_ratio.y - p.y;
    float Y = texture2DRect(texture_Y, p).r;
    vec2 v = floor(p / 2.0) + 0.5;
    float V = texture2DRect(texture_VU, v).r;
    float U = texture2DRect(texture_VU, v + vec2(0.0, tex_ratio.y / 2.0)).r;
    OUT.color = yuv_2_rgba(vec3(Y, U, V), useRec601, 1.0);
    return OUT;
}

void yv12_2_rgb_fp_pack()
{
    gl_FragColor = yv12_2_rgb_pack_shade(conversion_input()).color;
}
#endif

#ifdef ya14_2_rgb_fp_pack
uniform sampler2DRect texture_Y;
uniform sampler2DRect texture_VUA;
uniform vec4 tex_ratio;
uniform float useRec601;

fragment_rgba_output ya14_2_rgb_pack_shade(vertex_to_fragment IN)
{
    fragment_rgba_output OUT;
    vec2 p = IN.tex_coord_0;
    p.y = tex_ratio.y - p.y;
    float Y = texture2DRect(texture_Y, p).r;
    // Chroma and alpha are interpolated by the texture filter; no sample
    // reaches into the next plane.
    vec2 v = p / 2.0;
    v.y = clamp(v.y, 1.0, floor(tex_ratio.y / 2.0) - 0.5);
    float V = texture2DRect(texture_VUA, v).r;
    float U = texture2DRect(texture_VUA, v + vec2(0.0, tex_ratio.y / 2.0)).r;
    float A = texture2DRect(texture_VUA, v + vec2(0.0, tex_ratio.y)).r;
    OUT.color = yuv_2_rgba(vec3(Y, U, V), useRec601, A);
    return OUT;
}

void ya14_2_rgb_fp_pack()
{
    gl_FragColor = ya14_2_rgb_pack_shade(conversion_input()).color;
}
#endif

#ifdef ya16_2_rgb_fp_pack
uniform sampler2DRect texture_YA16;
uniform vec4 tex_ratio;
uniform float useRec601;

fragment_rgba_output ya16_2_rgb_pack_shade(vertex_to_fragment IN)
{
    fragment_rgba_output OUT;
    vec2 p = IN.tex_coord_0;
    float oddU = mod(floor(p.x), 2.0);
    float oddV = mod(floor(p.y), 2.0);
    vec2 c = vec2(floor(p.x / 2.0) * 2.0 + 0.5, floor(p.y / 2.0) + 0.5);
    vec4 s1 = texture2DRect(texture_YA16, c);
    vec4 s2 = texture2DRect(texture_YA16, c + vec2(1.0, 0.0));
    float Y = mix(mix(s1.b, s1.g, oddU), mix(s1.r, s1.a, oddU), oddV);
    OUT.color = yuv_2_rgba(vec3(Y, s2.b, s2.g), useRec601, s2.r);
    return OUT;
}

void ya16_2_rgb_fp_pack()
{
    gl_FragColor = ya16_2_rgb_pack_shade(conversion_input()).color;
}
#endif

#ifdef p016_2_rgb_fp_pack
uniform sampler2DRect texture_Y;
uniform vec4 tex_ratio;
uniform float useRec601;

// The quad's coordinates span the whole texture, luma and chroma rows.
fragment_rgba_output p016_2_rgb_pack_shade(vertex_to_fragment IN)
{
    fragment_rgba_output OUT;
    vec2 p = IN.tex_coord_0;
    p.y = tex_ratio.y - p.y;
    vec2 y = floor(p * vec2(1.0, 2.0 / 3.0)) + 0.5;
    vec2 u = floor(y / 2.0) * vec2(2.0, 1.0) + 0.5;
    u.y = u.y + tex_ratio.y * 2.0 / 3.0;
    vec2 v = u + vec2(1.0, 0.0);
    float Y = texture2DRect(texture_Y, y).r;
    float U = texture2DRect(texture_Y, u).r;
    float V = texture2DRect(texture_Y, v).r;
    OUT.color = yuv_2_rgba(vec3(Y, U, V), useRec601, 1.0);
    return OUT;
}

void p016_2_rgb_fp_pack()
{
    gl_FragColor = p016_2_rgb_pack_shade(conversion_input()).color;
}
#endif

#ifdef yv12_2_rgb_fp_pack_single
uniform sampler2DRect texture_YV12;
uniform vec4 tex_ratio;
uniform float useRec601;

// The whole YV12 frame as bytes, four to a texel, W/4 texels wide.
fragment_rgba_output yv12_2_rgb_pack_single_shade(vertex_to_fragment IN)
{
    fragment_rgba_output OUT;
    float W = tex_ratio.z;
    float H = tex_ratio.w;
    vec2 p = IN.tex_coord_0;
    p.y = H - p.y;
    float xY = mod(p.x, 4.0);
    float xC = mod(p.x / 2.0, 4.0);
    vec2 y = vec2(p.x / 4.0, p.y);
    vec2 v = vec2(y.x / 2.0, y.y / 4.0 + H);
    vec2 u = v + vec2(0.0, H / 4.0);
    if (mod(y.y / 2.0, 2.0) > 1.0)
    {
        // Odd chroma rows are the second half of a texture row.
        v.x += W / 8.0;
        u.x += W / 8.0;
    }
    y = floor(y) + 0.5;
    v = floor(v) + 0.5;
    u = floor(u) + 0.5;
    float Y = texel_byte(texture2DRect(texture_YV12, y), xY);
    float U = texel_byte(texture2DRect(texture_YV12, u), xC);
    float V = texel_byte(texture2DRect(texture_YV12, v), xC);
    OUT.color = yuv_2_rgba(vec3(Y, U, V), useRec601, 1.0);
    return OUT;
}

void yv12_2_rgb_fp_pack_single()
{
    gl_FragColor = yv12_2_rgb_pack_single_shade(conversion_input()).color;
}
#endif
)";

const std::string_view block_decoder_source = R"(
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
uniform vec4 params;
uniform float test;

vertex_to_fragment block_input()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    return IN;
}

vec4 block_yuv_2_rgba(vec3 yuv, float alpha)
{
    yuv = yuv + vec3(-16.0 / 256.0, -0.5, -0.5);
    return vec4(dot(vec3(1.164, 0.0, 1.596), yuv), dot(vec3(1.164, -0.391, -0.813), yuv),
                dot(vec3(1.164, 2.018, 0.0), yuv), alpha);
}

// The texel (centre) of a linear offset into rows of params.x texels.
vec2 block_texel(float o)
{
    float L = params.x;
    return vec2(floor(mod(o + 0.5, L)), floor((o + 0.5) / L)) + 0.5;
}

struct block_position
{
    float b;  // block index
    float px; // column inside the block
    float py; // row inside the block
    float by; // block row
};

block_position block_of(vec2 p)
{
    float N = params.z;
    vec2 xy = floor(p);
    float bx = floor(xy.x / N);
    float by = floor(xy.y / N);
    block_position at;
    at.b = bx + by * params.w;
    at.px = xy.x - bx * N;
    at.py = xy.y - by * N;
    at.by = by;
    return at;
}

fragment_output rgb_decoder_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    float N = params.z;
    block_position at = block_of(IN.tex_coord_0);
    float o = at.b * N * N + at.px + at.py * N;
    OUT.color = vec4(texture2DRect(texture, block_texel(o)).rgb, 1.0);
    return OUT;
}

fragment_output uyvy_decoder_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    float N = params.z;
    block_position at = block_of(IN.tex_coord_0);
    // Rows of a block run bottom-up; two pixels to a texel.
    float py = (N - 1.0) - at.py;
    float o = floor((at.b * N * N + at.px + py * N + 0.5) / 2.0);
    vec4 c = texture2DRect(texture, block_texel(o));
    float odd = mod(at.px, 2.0);
    vec3 yuv = odd > 0.5 ? vec3(c.a, c.r, c.b) : vec3(c.g, c.r, c.b);
    OUT.color = block_yuv_2_rgba(yuv, 1.0);
    return OUT;
}

fragment_output ya16_decoder_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    float N = params.z;
    block_position at = block_of(IN.tex_coord_0);
    float o = at.b * N * N / 2.0 + floor(at.px / 2.0) * 2.0 + floor(at.py / 2.0) * N;
    vec2 t = block_texel(o);
    vec4 s1 = texture2DRect(texture, t);
    vec4 s2 = texture2DRect(texture, t + vec2(1.0, 0.0));
    float oddU = mod(at.px, 2.0);
    float oddV = mod(at.py, 2.0);
    float Y = mix(mix(s1.r, s1.g, oddU), mix(s1.b, s1.a, oddU), oddV);
    OUT.color = block_yuv_2_rgba(vec3(Y, s2.r, s2.g), s2.b);
    return OUT;
}

void rgb_decoder_fp()
{
    gl_FragColor = rgb_decoder_shade(block_input()).color;
}

void uyvy_decoder_fp()
{
    gl_FragColor = uyvy_decoder_shade(block_input()).color;
}

void ya16_decoder_fp()
{
    gl_FragColor = ya16_decoder_shade(block_input()).color;
}
)";

namespace
{

gl::program_text conversion(const char* entry)
{
    return {std::string(video_conversion_source), entry};
}

gl::program_text block(const char* entry)
{
    return {std::string(block_decoder_source), entry};
}

} // namespace

gl::program_text bgra_2_rgba_fp_program()
{
    return conversion("bgra_2_rgba_fp");
}
gl::program_text uyvy_2_rgb_fp_program()
{
    return conversion("uyvy_2_rgb_fp");
}
gl::program_text uyva_2_rgba_fp_program()
{
    return conversion("uyva_2_rgba_fp");
}
gl::program_text yv12_2_rgb_fp_pack_program()
{
    return conversion("yv12_2_rgb_fp_pack");
}
gl::program_text ya14_2_rgb_fp_pack_program()
{
    return conversion("ya14_2_rgb_fp_pack");
}
gl::program_text ya16_2_rgb_fp_pack_program()
{
    return conversion("ya16_2_rgb_fp_pack");
}
gl::program_text p016_2_rgb_fp_pack_program()
{
    return conversion("p016_2_rgb_fp_pack");
}
gl::program_text yv12_2_rgb_fp_pack_single_program()
{
    return conversion("yv12_2_rgb_fp_pack_single");
}
gl::program_text rgb_decoder_fp_program()
{
    return block("rgb_decoder_fp");
}
gl::program_text uyvy_decoder_fp_program()
{
    return block("uyvy_decoder_fp");
}
gl::program_text ya16_decoder_fp_program()
{
    return block("ya16_decoder_fp");
}

} // namespace krel::video
