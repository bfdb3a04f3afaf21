#include "krel/video/test_pattern_programs.h"

namespace krel::video
{

const std::string_view smpte_bars_source = R"(
struct vertex_to_fragment
{
    vec4 position;
    vec2 tex_coord_0;
    vec3 color;
};

struct fragment_output
{
    vec4 color;
};

vertex_to_fragment smpte_input()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color.rgb;
    return IN;
}

vec3 smpte_bars(vec2 at, float s)
{
    const float black = 0.04;
    const float blackish = 0.08;
    const float super_black = 0.0;
    const float super_white = 1.0;
    float m = s * (1.0 - 0.04) + 0.04;
    vec3 red = vec3(m, 0.0, 0.0);
    vec3 green = vec3(0.0, m, 0.0);
    vec3 blue = vec3(0.0, 0.0, m);
    vec3 white = red + green + blue;
    vec3 yellow = red + green;
    vec3 cyan = green + blue;
    vec3 magenta = red + blue;
    float x = at.x;
    float y = at.y;
    int bar = int(clamp(floor(x * 7.0), 0.0, 6.0));
    if (y > 0.25)
    {
        vec3 top[7] = vec3[7](white, yellow, cyan, green, magenta, red, blue);
        return top[bar];
    }
    if (y > 0.1875)
    {
        vec3 middle[7] = vec3[7](blue, vec3(black), magenta, vec3(black), cyan, vec3(black), white);
        return middle[bar];
    }
    if (x < 0.535)
    {
        float field = floor(x / (0.535 / 3.0));
        if (field < 0.5)
            return vec3(0.0, 0.13, 0.3);
        if (field < 1.5)
            return vec3(super_white);
        return vec3(0.2, 0.0, 0.4);
    }
    if (x < 5.0 / 7.0 || x >= 6.0 / 7.0)
        return vec3(black);
    float pluge = floor((x - 5.0 / 7.0) * 21.0);
    if (pluge < 0.5)
        return vec3(super_black);
    if (pluge < 1.5)
        return vec3(black);
    return vec3(blackish);
}

fragment_output smpte_shade(vertex_to_fragment IN, float s)
{
    fragment_output OUT;
    OUT.color = vec4(smpte_bars(IN.tex_coord_0, s), 1.0);
    return OUT;
}

void fp_smpte_bars_75()
{
    gl_FragColor = smpte_shade(smpte_input(), 0.75).color;
}

void fp_smpte_bars_100()
{
    gl_FragColor = smpte_shade(smpte_input(), 1.0).color;
}
)";

const std::string_view safety_overlay_source = R"(
struct vertex_to_fragment
{
    vec4 position;
    vec2 tex_coord_0;
    vec3 color;
};

struct fragment_output
{
    vec4 color;
};

uniform vec4 circle;
uniform vec4 ellipse;
uniform vec4 title_safe;
uniform vec4 middle_cross;
uniform vec4 border;
uniform vec4 thirds;
uniform vec4 background;
uniform vec2 u_resolution;
uniform float thickness_offset;
uniform sampler2DRect texture;

// A line at p covers the coordinates strictly within the half width.
bool on_line(float coordinate, float p)
{
    return coordinate > p - thickness_offset && coordinate < p + thickness_offset;
}

fragment_output safety_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    float x = IN.tex_coord_0.x;
    float y = IN.tex_coord_0.y;
    float W = u_resolution.x;
    float H = u_resolution.y;
    float t = thickness_offset;
    vec4 color = background.a != 0.0 ? vec4(background.rgb, 1.0) : texture2DRect(texture, IN.tex_coord_0);

    if (title_safe.a != 0.0)
    {
        bool hit = on_line(x, 0.05 * W) || on_line(x, 0.1 * W) || on_line(x, 0.9 * W) || on_line(x, 0.95 * W) ||
                   on_line(y, 0.05 * H) || on_line(y, 0.1 * H) || on_line(y, 0.9 * H) || on_line(y, 0.95 * H);
        if (hit)
            color = vec4(title_safe.rgb, 1.0);
    }
    if (middle_cross.a != 0.0 && (on_line(x, 0.5 * W) || on_line(y, 0.5 * H)))
        color = vec4(middle_cross.rgb, 1.0);
    if (thirds.a != 0.0 && (on_line(x, W / 3.0) || on_line(x, 2.0 * W / 3.0)))
        color = vec4(thirds.rgb, 1.0);

    vec2 d = vec2(x - W / 2.0, y - H / 2.0);
    if (circle.a != 0.0)
    {
        float distance = length(d);
        if (distance >= H / 2.0 - 2.0 * t && distance <= H / 2.0)
            color = vec4(circle.rgb, 1.0);
    }
    if (ellipse.a != 0.0)
    {
        vec2 outer = d / vec2(W / 2.0, H / 2.0);
        vec2 inner = d / vec2(W / 2.0 - 2.0 * t, H / 2.0 - 2.0 * t);
        if (dot(outer, outer) <= 1.0 && dot(inner, inner) >= 1.0)
            color = vec4(ellipse.rgb, 1.0);
    }
    if (border.a != 0.0 && (x <= 2.0 * t || x >= W - 2.0 * t || y <= 2.0 * t || y >= H - 2.0 * t))
        color = vec4(border.rgb, 1.0);
    OUT.color = color;
    return OUT;
}

void main()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color.rgb;
    gl_FragColor = safety_shade(IN).color;
}
)";

gl::program_text fp_smpte_bars_100_program()
{
    return {std::string(smpte_bars_source), "fp_smpte_bars_100"};
}

gl::program_text fp_smpte_bars_75_program()
{
    return {std::string(smpte_bars_source), "fp_smpte_bars_75"};
}

gl::program_text safety_overlay_program()
{
    return {std::string(safety_overlay_source), "main"};
}

} // namespace krel::video
