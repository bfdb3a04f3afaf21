#include "krel/media/fx/transform_programs.h"

#include "krel/color_correction_programs.h"
#include "krel/media/fx/blend_modes.h"

namespace krel::media::fx
{

const std::string_view compositing_declarations_source = R"(
struct vertex_to_fragment
{
    vec4 position;
    vec2 screen_pos;
    vec2 tex_coord_0;
    vec4 color;
};

struct fragment_output
{
    vec4 color;
};

vec3 hue_2_rgb_x(float H)
{
    float R = abs(H * 6.0 - 3.0) - 1.0;
    float G = 2.0 - abs(H * 6.0 - 2.0);
    float B = 2.0 - abs(H * 6.0 - 4.0);
    return clamp(vec3(R, G, B), 0.0, 1.0);
}

vec3 hsl_2_rgb_x(vec3 hsl)
{
    vec3 base = hue_2_rgb_x(hsl.x / 360.0);
    float C = (1.0 - abs(2.0 * hsl.z - 1.0)) * hsl.y;
    return (base - 0.5) * C + hsl.z;
}

// Colours whose components differ by less than 0.01 count as grey.
vec3 rgb_2_hsl_x(vec3 color)
{
    float high = max(color.r, max(color.g, color.b));
    float low = min(color.r, min(color.g, color.b));
    float delta = high - low;
    float L = (high + low) / 2.0;
    float H = 0.0;
    float S = 0.0;
    if (delta >= 0.01)
    {
        S = 2.0 * delta * L;
        vec3 d = ((vec3(high) - color) / 6.0 + delta / 2.0) / delta;
        if (color.r == high)
            H = d.b - d.g;
        else if (color.g == high)
            H = 1.0 / 3.0 + d.r - d.b;
        else if (color.b == high)
            H = 2.0 / 3.0 + d.g - d.r;
        if (H < 0.0)
            H += 1.0;
        else if (H > 1.0)
            H -= 1.0;
    }
    return vec3(H * 360.0, S, L);
}
)";

const std::string_view straight_fp_source = R"(
uniform sampler2DRect texture;
uniform sampler2DRect alpha_texture;
uniform vec4 texture_size;
uniform vec2 alpha_texture_size;
uniform vec4 crop_params;
uniform vec4 crop_params_2;
uniform sampler2DRect texture_back;
uniform vec3 texture_back_params;
uniform vec4 alpha_bcg_params;
uniform vec4 alpha_options;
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

fragment_output straight_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    OUT.color = texture2DRect(texture, IN.tex_coord_0) * IN.color;
    return OUT;
}

void straight_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.screen_pos = gl_FragCoord.xy;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    gl_FragColor = straight_shade(IN).color;
}
)";

const std::string_view transform_fp_source = R"(
uniform sampler2DRect texture;
uniform sampler2DRect alpha_texture;
uniform vec4 texture_size;
uniform vec2 alpha_texture_size;
uniform vec4 crop_params;
uniform vec4 crop_params_2;
uniform sampler2DRect texture_back;
uniform vec3 texture_back_params;
uniform vec4 alpha_bcg_params;
uniform vec4 alpha_options;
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

// One texel, or a box over dx by dy texels whose last column and row weigh
// the part they cover.
vec4 transform_sample(vec2 t)
{
    float dx = texture_size.z;
    float dy = texture_size.w;
    if (dx <= 1.0 && dy <= 1.0)
        return texture2DRect(texture, t);
    vec4 sum = vec4(0.0);
    for (float j = 0.0; j < dy; j += 1.0)
        for (float i = 0.0; i < dx; i += 1.0)
            sum += texture2DRect(texture, t + vec2(i, j)) * clamp(dx - i, 0.0, 1.0) * clamp(dy - j, 0.0, 1.0);
    return sum * (1.0 / (dx * dy));
}

fragment_output transform_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    vec2 s = texture_size.xy;
    float L = crop_params.x;
    float R = crop_params.y;
    float T = crop_params.z;
    float B = crop_params.w;
    vec2 P = crop_params_2.xy;
    float e = crop_params_2.w;
    vec2 a = IN.tex_coord_0 / s;
    vec4 tex = vec4(0.0);
    vec2 edge = vec2(0.0);
    if (crop_params_2.z > 0.5)
    {
        // Stretch: the crop window spans the quad; pan moves the picture.
        vec2 u = IN.tex_coord_0 / s;
        u.x = u.x * (R - L) + L;
        u.y = u.y * (T - B) + B;
        edge = vec2(min(abs(R - u.x), abs(L - u.x)), min(abs(B - u.y), abs(T - u.y)));
        u = u - P;
        vec2 t = u * s;
        if (t.x >= 0.0 && t.x < s.x && t.y >= 0.0 && t.y < s.y)
        {
            tex = transform_sample(t);
            edge = edge / vec2(R - L, T - B);
        }
    }
    else
    {
        // Normal: pixels outside the crop window (borders included) stay
        // transparent.
        vec2 t = IN.tex_coord_0 + P * s;
        vec2 u = t / s;
        if (L < u.x && u.x < R && B < u.y && u.y < T)
        {
            tex = transform_sample(t);
            edge = vec2(min(abs(R - u.x), abs(L - u.x)), min(abs(B - u.y), abs(T - u.y)));
        }
    }

    OUT.color.rgb = color_correction(tex.rgb, bc, hsl, gamma, gain, invert, input_levels, output_levels, shadows,
                                     midtones, highlights, curves_color_map, curves_color_map_options);
    OUT.color.a = tex.a;

    if (texture_back_params.x > 0.0)
    {
        vec4 b = texture2DRect(texture_back, IN.screen_pos);
        OUT.color.rgb = blend_func_custom(b.rgb, OUT.color.rgb);
    }

    if (alpha_options.x < 0.5)
    {
        vec4 source = alpha_options.w > 0.5 ? texture2DRect(alpha_texture, a * alpha_texture_size) : tex;
        float alpha = alpha_options.y > 0.5 ? dot(source.rgb, vec3(0.333)) : source.a;
        float base = alpha * alpha_bcg_params.y;
        // A gamma of 1 leaves the value exact (the power is not); below 0 the
        // power has no value, so such an alpha takes 0 first.
        alpha = (alpha_bcg_params.z == 1.0 ? base : pow(max(base, 0.0), alpha_bcg_params.z)) + alpha_bcg_params.x;
        if (alpha_bcg_params.w >= 0.5)
            alpha = 1.0 - alpha;
        OUT.color.a = alpha;
        if (alpha_options.z > 0.5)
        {
            OUT.color.rgb = vec3(alpha);
            OUT.color.a = 1.0;
        }
    }

    if (e > 0.0)
    {
        if (edge.x < e)
            OUT.color.a = OUT.color.a * edge.x / e;
        if (edge.y < e)
            OUT.color.a = OUT.color.a * edge.y / e;
    }
    OUT.color = OUT.color * IN.color;
    return OUT;
}

void transform_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.screen_pos = gl_FragCoord.xy;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    gl_FragColor = transform_shade(IN).color;
}
)";

gl::program_text straight_fp_program()
{
    std::string source;
    source.append(compositing_declarations_source).append(straight_fp_source);
    return {std::move(source), "straight_fp"};
}

gl::program_text transform_fp_program(int blend_function)
{
    if (blend_function < 0 || blend_function >= int(blend_function_sources.size()))
        blend_function = neutral_blend_function;
    std::string source;
    source.append(color_correction_library_source)
        .append(compositing_declarations_source)
        .append(blend_function_sources[size_t(blend_function)])
        .append(transform_fp_source);
    return {std::move(source), "transform_fp"};
}

} // namespace krel::media::fx
