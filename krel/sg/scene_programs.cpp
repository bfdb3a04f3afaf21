#include "krel/sg/scene_programs.h"

namespace krel::sg
{

const std::string_view scene_color_correction_source = R"(
vec3 color_correction(vec3 color, vec3 p)
{
    return pow(color, vec3(p.z)) * p.y + p.x;
}

float color_correction(float v, vec3 p)
{
    v = v * p.y;
    if (v > 0.5)
        v = 1.0 - 0.5 * pow(2.0 * (1.0 - v), p.x);
    else
        v = 0.5 * pow(2.0 * v, p.x);
    return pow(v, p.z);
}
)";

const std::string_view led_processor_render_source = R"(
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
uniform vec2 tex_size;
uniform float brightness;
uniform float contrast;

fragment_output led_processor_render_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    vec2 tc = IN.tex_coord_0;
    // From -width on, coordinates wrap around into 0..width (the remainder
    // keeps the dividend's sign).
    float shifted = tc.x + tex_size.x;
    tc.x = shifted - tex_size.x * trunc(shifted / tex_size.x);
    OUT.color = IN.color * texture2DRect(texture, tc);
    OUT.color.rgb = (OUT.color.rgb + brightness) * contrast;
    return OUT;
}

void led_processor_render_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    gl_FragColor = led_processor_render_shade(IN).color;
}
)";

const std::string_view display_float_tex_source = R"(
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

fragment_output display_float_tex_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    float r = texture2DRect(texture, IN.tex_coord_0).r;
    OUT.color = vec4(r, r, r, 1.0);
    return OUT;
}

void display_float_tex_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    gl_FragColor = display_float_tex_shade(IN).color;
}
)";

gl::program_text led_processor_render_fp_program()
{
    std::string source;
    source.append(scene_color_correction_source).append(led_processor_render_source);
    return {std::move(source), "led_processor_render_fp"};
}

gl::program_text display_float_tex_fp_program()
{
    return {std::string(display_float_tex_source), "display_float_tex_fp"};
}

} // namespace krel::sg
