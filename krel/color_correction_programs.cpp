#include "krel/color_correction_programs.h"

namespace krel
{

const std::string_view color_correction_library_source = R"(
float fmod(float a, float b) { return a - b * trunc(a / b); }
vec2 fmod(vec2 a, vec2 b) { return a - b * trunc(a / b); }
vec3 fmod(vec3 a, vec3 b) { return a - b * trunc(a / b); }
vec4 fmod(vec4 a, vec4 b) { return a - b * trunc(a / b); }
float saturate(float x) { return clamp(x, 0.0, 1.0); }
vec3 saturate(vec3 x) { return clamp(x, 0.0, 1.0); }
vec4 saturate(vec4 x) { return clamp(x, 0.0, 1.0); }

vec3 hue_2_rgb(float H)
{
    float R = abs(H * 6.0 - 3.0) - 1.0;
    float G = 2.0 - abs(H * 6.0 - 2.0);
    float B = 2.0 - abs(H * 6.0 - 4.0);
    return saturate(vec3(R, G, B));
}

float rgbcv_2_hue(vec3 RGB, float C, float V)
{
    vec3 delta = (vec3(V) - RGB) / C;
    delta = delta - delta.brg;
    delta = delta + vec3(2.0, 4.0, 6.0);
    delta.brg = step(vec3(V), RGB) * delta.brg;
    float H = max(delta.r, max(delta.g, delta.b));
    return fract(H / 6.0);
}

vec3 hsl_2_rgb(float H, float S, float L)
{
    vec3 base = hue_2_rgb(H / 360.0);
    float C = (1.0 - abs(2.0 * L - 1.0)) * S;
    return (base - 0.5) * C + L;
}

vec3 rgb_2_hsl(vec3 RGB)
{
    float high = max(RGB.r, max(RGB.g, RGB.b));
    float low = min(RGB.r, min(RGB.g, RGB.b));
    float L = (high + low) * 0.5;
    float C = high - low;
    float H = 0.0;
    float S = 0.0;
    if (C != 0.0)
    {
        H = rgbcv_2_hue(RGB, C, high);
        S = C / (1.0 - abs(2.0 * L - 1.0));
    }
    return vec3(H * 360.0, S, L);
}

vec3 color_correction_clamp(vec3 color, vec3 options)
{
    return options.z > 0.5 ? saturate(color) : color;
}

vec3 color_correction_tint(float hue)
{
    return hue_2_rgb(hue / 360.0) - hue_2_rgb(fmod(hue + 180.0, 360.0) / 360.0);
}

vec3 color_correction(vec3 color, vec2 bc, vec3 hsl, vec3 gamma, vec3 gain, vec3 invert, vec2 input_levels,
                      vec2 output_levels, vec2 shadows, vec2 midtones, vec2 highlights,
                      sampler2DRect curves_color_map, vec3 curves_color_map_options)
{
    vec3 options = curves_color_map_options;
    if (hsl.z < -0.001 || hsl.z > 0.001 || hsl.x > 0.001 || hsl.y < 0.99 || hsl.y > 1.01)
    {
        vec3 c = rgb_2_hsl(color);
        c.x = fmod(c.x + hsl.x, 360.0);
        c.y = c.y * hsl.y;
        c.z = c.z * (1.0 + hsl.z);
        if (options.z > 0.5)
            c.yz = clamp(c.yz, 0.0, 1.0);
        color = hsl_2_rgb(c.x, c.y, c.z);
    }
    if (bc.x < -0.001 || bc.x > 0.001 || bc.y < -0.001 || bc.y > 0.001)
    {
        color = color + bc.x;
        color = (color - 0.5) * max(bc.y + 1.0, 0.0) + 0.5;
    }
    color = color * gain;
    if (options.x > 0.5)
    {
        color = color_correction_clamp(color, options);
        vec3 u = clamp(color * 255.0 + 0.5, 0.0, 255.0);
        color = vec3(texture2DRect(curves_color_map, vec2(u.r, 0.0)).r,
                     texture2DRect(curves_color_map, vec2(u.g, 0.0)).g,
                     texture2DRect(curves_color_map, vec2(u.b, 0.0)).b);
        if (options.y > 3.0)
        {
            u = clamp(color * 255.0 + 0.5, 0.0, 255.0);
            color = vec3(texture2DRect(curves_color_map, vec2(u.r, 0.0)).a,
                         texture2DRect(curves_color_map, vec2(u.g, 0.0)).a,
                         texture2DRect(curves_color_map, vec2(u.b, 0.0)).a);
        }
    }
    color = color_correction_clamp(color, options);
    color = mix(color, 1.0 - color, greaterThan(invert, vec3(0.5)));

    float gray = dot(color, vec3(0.3, 0.59, 0.11));
    if (shadows.y < -0.001 || shadows.y > 0.001)
    {
        float factor = (cos(1.5708 * gray + 1.5708) + 1.0) * shadows.y;
        color = color + color_correction_tint(shadows.x) * factor / 4.0;
        color = color_correction_clamp(color, options);
    }
    if (midtones.y < -0.001 || midtones.y > 0.001)
    {
        float factor = ((cos(-3.14159 + gray * 6.2832) + 1.0) / 2.0) * midtones.y;
        color = color + color_correction_tint(midtones.x) * factor / 4.0;
        color = color_correction_clamp(color, options);
    }
    if (highlights.y < -0.001 || highlights.y > 0.001)
    {
        float factor = (cos(1.5708 * gray + 3.14159) + 1.0) * highlights.y;
        color = color + color_correction_tint(highlights.x) * factor / 4.0;
        color = color_correction_clamp(color, options);
    }

    if (input_levels.x > 0.0 || input_levels.y < 1.0)
    {
        // The panel lets white meet black: a span nearer 0 than 0.001 counts
        // as 0.001 with its sign, so no infinity or NaN reaches the canvas.
        float span = input_levels.y - input_levels.x;
        if (abs(span) < 0.001)
            span = span < 0.0 ? -0.001 : 0.001;
        color = (color - input_levels.x) / span;
    }
    // Below zero (under the input black level) the power has no value; such
    // channels stay 0, as the clamp that follows makes them on 8-bit images.
    for (int k = 0; k < 3; ++k)
        if (gamma[k] > 1.001 || gamma[k] < 0.999)
            color[k] = pow(max(color[k], 0.0), gamma[k]);
    color = color_correction_clamp(color, options);
    if (output_levels.x > 0.0 || output_levels.y < 1.0)
        color = color * (output_levels.y - output_levels.x) + output_levels.x;
    return color;
}
)";

const std::string_view color_correction_fp_source = R"(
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
uniform vec2 bc;
uniform vec3 hsl;
uniform vec3 gamma;
uniform vec3 gain;
uniform vec3 invert;
uniform vec2 input_levels;
uniform vec2 output_levels;
uniform vec2 shadows;
uniform vec2 midtones;
uniform vec2 highlights;
uniform sampler2DRect curves_color_map;
uniform vec3 curves_color_map_options;

fragment_output color_correction_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    vec4 c = IN.color * texture2DRect(texture, IN.tex_coord_0);
    OUT.color.rgb = color_correction(c.rgb, bc, hsl, gamma, gain, invert, input_levels, output_levels, shadows,
                                     midtones, highlights, curves_color_map, curves_color_map_options);
    OUT.color.a = c.a;
    return OUT;
}

void color_correction_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    gl_FragColor = color_correction_shade(IN).color;
}
)";

gl::program_text color_correction_fp_program()
{
    std::string source;
    source.append(color_correction_library_source).append(color_correction_fp_source);
    return {std::move(source), "color_correction_fp"};
}

} // namespace krel
