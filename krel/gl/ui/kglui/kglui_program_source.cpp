#include "krel/gl/ui/kglui/kglui_program_source.h"

namespace krel::kglui
{

const std::string_view texture_2d_prelude = R"(
#define KREL_USE_TEXTURE_2D 1
#define samplerQyx sampler2D
#define texQyx texture2D
)";

const std::string_view texture_rectangle_prelude = R"(
#define KREL_USE_TEXTURE_2D 0
#define samplerQyx sampler2DRect
#define texQyx texture2DRect
)";

const std::string_view kglui_program_source = R"(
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

uniform samplerQyx texture;
uniform float colorize;
uniform float global_brightness;
uniform float color_brightness;
uniform float intensity;
uniform float ignore_global_brightness;
uniform float sdf_filter_size;
uniform float sdf_premultiplied;
uniform vec3 tex_kernel;

vec4 kglui_read(vec2 tc)
{
    if (tex_kernel.z > 1.5)
    {
        // Maximum downscale: the brightest of the texels under the kernel.
        vec4 most = vec4(0.0);
        for (float j = 0.0; j < tex_kernel.y; j += 1.0)
            for (float i = 0.0; i < tex_kernel.x; i += 1.0)
                most = max(most, texQyx(texture, tc + vec2(i, j)));
        return most;
    }
    if (tex_kernel.z > 0.5)
    {
        // Box downscale: the last column and row weigh their covered part.
        vec4 sum = vec4(0.0);
        float weights = 0.0;
        for (float j = 0.0; j < tex_kernel.y; j += 1.0)
            for (float i = 0.0; i < tex_kernel.x; i += 1.0)
            {
                float w = clamp(tex_kernel.x - i, 0.0, 1.0) * clamp(tex_kernel.y - j, 0.0, 1.0);
                sum += texQyx(texture, tc + vec2(i, j)) * w;
                weights += w;
            }
        return sum / weights;
    }
    return texQyx(texture, tc);
}

fragment_output kglui_shade(vertex_to_fragment IN)
{
    fragment_output OUT;
    vec4 v = IN.color;
    float c = colorize;
    // Derivatives are taken before any branch.
    float w = fwidth(IN.tex_coord_0.x) * sdf_filter_size;
#if KREL_USE_TEXTURE_2D == 0
    w = w / float(textureSize(texture).x);
#endif
    vec4 color = kglui_read(IN.tex_coord_0);

    if (c > 5.5)
    {
        // Distance-field text: coverage from the distance value in alpha.
        float d = color.a;
        float f = clamp((d - (0.5 - w)) / (2.0 * w), 0.0, 1.0);
        float alpha = v.a * f;
        color.rgb = sdf_premultiplied > 0.0 ? v.rgb * alpha : v.rgb;
        color.a = alpha;
    }
    else if (c > 4.5)
    {
        color.rgb = v.rgb;
        color.a = color.a * v.a;
    }
    else if (c > 3.5)
    {
        color = v;
    }
    else if (c > 2.5)
    {
        color = v;
        color.rgb = color.rgb * color_brightness;
    }
    else if (c > 1.5)
    {
        color = color * v;
        color.rgb = color.rgb * color_brightness;
    }
    else if (c > 0.5)
    {
        // Tint that keeps white white: bright texels keep their colour,
        // dark ones take the tint, the band between blends the two.
        float i = dot(color.rgb, vec3(0.333));
        vec3 tinted = color.rgb * v.rgb * color_brightness;
        if (i > 0.5 && i < 0.85)
            color.rgb = tinted + (color.rgb - tinted) * (i - 0.5) / 0.35;
        else if (i <= 0.5)
            color.rgb = tinted;
        color.a = color.a * v.a;
    }
    else
    {
        color.a = color.a * v.a;
    }

    if (ignore_global_brightness < 0.5)
        color.rgb = color.rgb * global_brightness;
    color.rgb = color.rgb * intensity;
    OUT.color = color;
    return OUT;
}

void kglui_fp()
{
    vertex_to_fragment IN;
    IN.position = gl_FragCoord;
    IN.tex_coord_0 = gl_TexCoord[0].xy;
    IN.color = gl_Color;
    gl_FragColor = kglui_shade(IN).color;
}
)";

gl::program_text kglui_fp_program(texture_form form)
{
    const std::string_view prelude =
        form == texture_form::rectangle ? texture_rectangle_prelude : texture_2d_prelude;
    std::string source;
    source.reserve(prelude.size() + kglui_program_source.size());
    source.append(prelude).append(kglui_program_source);
    return {std::move(source), "kglui_fp"};
}

} // namespace krel::kglui
