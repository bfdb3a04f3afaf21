#include "krel/video/nv12_programs.h"

namespace krel::video
{

const std::string_view nv12_programs_source = R"(
struct vertex_input
{
    vec4 position;
    vec4 normal;
    vec2 tex_coord_0;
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
#ifdef shader_alpha_fp
uniform sampler2DRect texture_alpha;
#endif
uniform vec2 size;
#ifdef shader_alpha_fp
uniform vec2 native_size;
uniform vec2 alpha_size;
#endif

vertex_to_fragment nv12_input()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    return IN;
}

// The texel at c (the frame is sampled with nearest filtering).
float nv12_texel(vec2 c)
{
    return texture2DRect(texture, c).r;
}

vec3 nv12_rgb(vec2 t)
{
    float Y = texture2DRect(texture, t).r - 16.0 / 256.0;
    vec2 c = vec2(floor(t.x / 2.0) * 2.0, floor(t.y / 2.0) + size.y);
    float Cb = nv12_texel(c);
    float Cr = nv12_texel(c + vec2(1.0, 0.0));
    if (mod(floor(t.y), 2.0) == 1.0)
    {
        // Odd rows lie between two chroma rows.
        Cb = (Cb + nv12_texel(c + vec2(0.0, 1.0))) / 2.0;
        Cr = (Cr + nv12_texel(c + vec2(1.0, 1.0))) / 2.0;
    }
    Cb = Cb - 0.5;
    Cr = Cr - 0.5;
    vec3 rgb = vec3(1.1644 * Y + 1.5960 * Cr, 1.1644 * Y - 0.3918 * Cb - 0.8130 * Cr, 1.1644 * Y + 2.0172 * Cb);
    return clamp(rgb, 0.0, 1.0);
}

#ifdef shader_fp
fragment_output nv12_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    OUT.color = vec4(nv12_rgb(IN.tex_coord_0), 1.0);
    return OUT;
}

void shader_fp()
{
    gl_FragColor = nv12_shade(nv12_input()).color;
}
#endif

#ifdef shader_alpha_fp
fragment_output nv12_alpha_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    vec2 t = IN.tex_coord_0;
    float alpha = 1.0;
    if (alpha_size.x > 0.0 && alpha_size.y > 0.0)
    {
        vec2 a = (t / native_size) * alpha_size;
        a.y = alpha_size.y - a.y;
        alpha = texture2DRect(texture_alpha, a).r;
    }
    OUT.color = vec4(nv12_rgb(t), alpha);
    return OUT;
}

void shader_alpha_fp()
{
    gl_FragColor = nv12_alpha_shade(nv12_input()).color;
}
#endif
)";

gl::program_text nv12_shader_fp_program()
{
    return {std::string(nv12_programs_source), "shader_fp"};
}

gl::program_text nv12_shader_alpha_fp_program()
{
    return {std::string(nv12_programs_source), "shader_alpha_fp"};
}

} // namespace krel::video
