#include "krel/media/fx/blend_modes.h"

#include <GL/glew.h>

namespace krel::media::fx
{

namespace
{

// Dodge, burn and divide keep a denominator nearer 0 than a tiny epsilon at
// that epsilon with its sign, so 0/0 gives 0 (1 for burn) and x/0 a large
// finite value (8-bit targets still clamp it to 1). Each text carries its own
// helper, since one function text is joined per program.
constexpr std::string_view color_burn = R"(
vec3 blend_denominator(vec3 d)
{
    const float epsilon = 1.0e-6;
    return mix(d, mix(vec3(epsilon), vec3(-epsilon), lessThan(d, vec3(0.0))), lessThan(abs(d), vec3(epsilon)));
}
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return 1.0 - (1.0 - a) / blend_denominator(b);
}
)";

constexpr std::string_view color_dodge = R"(
vec3 blend_denominator(vec3 d)
{
    const float epsilon = 1.0e-6;
    return mix(d, mix(vec3(epsilon), vec3(-epsilon), lessThan(d, vec3(0.0))), lessThan(abs(d), vec3(epsilon)));
}
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return a / blend_denominator(1.0 - b);
}
)";

constexpr std::string_view divide = R"(
vec3 blend_denominator(vec3 d)
{
    const float epsilon = 1.0e-6;
    return mix(d, mix(vec3(epsilon), vec3(-epsilon), lessThan(d, vec3(0.0))), lessThan(abs(d), vec3(epsilon)));
}
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return a / blend_denominator(b);
}
)";

} // namespace

const std::array<std::string_view, 16> blend_function_sources = {
    // 1: Color Burn
    color_burn,
    // 2: Color Dodge
    color_dodge,
    // 3: Color (hue and saturation of the layer, lightness of the background)
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    vec3 A = rgb_2_hsl_x(a);
    vec3 B = rgb_2_hsl_x(b);
    return hsl_2_rgb_x(vec3(B.x, B.y, A.z));
}
)",
    // 4: Difference
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return abs(a - b);
}
)",
    // 5: Divide
    divide,
    // 6: Exclusion
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return 0.5 - 2.0 * (b - 0.5) * (a - 0.5);
}
)",
    // 7: Hard-Light
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return mix(1.0 - 2.0 * (1.0 - a) * (1.0 - b), 2.0 * a * b, lessThan(b, vec3(0.5)));
}
)",
    // 8: Hue (hue of the layer, saturation and lightness of the background)
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    vec3 A = rgb_2_hsl_x(a);
    vec3 B = rgb_2_hsl_x(b);
    return hsl_2_rgb_x(vec3(B.x, A.y, A.z));
}
)",
    // 9: Linear Burn
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return a + b - 1.0;
}
)",
    // 10: Luminosity (lightness of the layer)
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    vec3 A = rgb_2_hsl_x(a);
    vec3 B = rgb_2_hsl_x(b);
    return hsl_2_rgb_x(vec3(A.x, A.y, B.z));
}
)",
    // 11: Multiply
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return a * b;
}
)",
    // 12: the layer unchanged
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return b;
}
)",
    // 13: Overlay
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return mix(1.0 - 2.0 * (1.0 - a) * (1.0 - b), 2.0 * a * b, lessThan(a, vec3(0.5)));
}
)",
    // 14: Saturation (saturation of the layer)
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    vec3 A = rgb_2_hsl_x(a);
    vec3 B = rgb_2_hsl_x(b);
    return hsl_2_rgb_x(vec3(A.x, B.y, A.z));
}
)",
    // 15: Screen Alpha
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    return 1.0 - (1.0 - b) * (1.0 - a);
}
)",
    // 16: Soft-Light
    R"(
vec3 blend_func_custom(vec3 a, vec3 b)
{
    vec3 low = 2.0 * a * b + a * a * (1.0 - 2.0 * b);
    // A float background below 0 has no square root: it counts as 0 there.
    vec3 high = 2.0 * a * (1.0 - b) + sqrt(max(a, vec3(0.0))) * (2.0 * b - 1.0);
    return mix(high, low, lessThan(b, vec3(0.5)));
}
)",
};

namespace
{

using rule = drawing_color_rule;
using factor_pair = std::array<unsigned, 2>;
constexpr factor_pair alpha_mix{blend_gl::src_alpha, blend_gl::one_minus_src_alpha};
constexpr int neutral = neutral_blend_function;

} // namespace

const std::array<blend_mode, 25> blend_modes = {{
    {1, "Mix", neutral, false, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {2, "Add", neutral, false, blend_gl::func_add, factor_pair{blend_gl::src_alpha, blend_gl::one},
     rule::intensity_opacity},
    {3, "Sub", neutral, false, blend_gl::func_reverse_subtract,
     factor_pair{blend_gl::src_alpha, blend_gl::one}, rule::intensity_opacity},
    {4, "Sub Reverse", neutral, false, blend_gl::func_subtract,
     factor_pair{blend_gl::src_alpha, blend_gl::one}, rule::intensity_opacity},
    {5, "Maximum", neutral, false, blend_gl::max, std::nullopt, rule::premultiplied_opaque},
    {6, "Minimum", neutral, false, blend_gl::min, std::nullopt, rule::premultiplied_opaque},
    {7, "Mix Alpha", neutral, false, blend_gl::func_add,
     factor_pair{blend_gl::one, blend_gl::one_minus_src_alpha}, rule::premultiplied_translucent},
    {8, "Multiply", neutral, false, blend_gl::func_add, factor_pair{blend_gl::dst_color, blend_gl::zero},
     rule::intensity_opacity},
    {9, "Screen", neutral, false, blend_gl::func_add,
     factor_pair{blend_gl::one, blend_gl::one_minus_src_color}, rule::premultiplied_translucent},
    {10, "Overlay", 12, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {11, "Soft-Light", 15, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {12, "Hard-Light", 6, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {13, "Multiply + Mix Alpha", 10, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    // Compiled with the multiply function, but drawn without a background.
    {14, "Multiply + Mix Alpha 2", 10, false, blend_gl::func_add,
     factor_pair{blend_gl::dst_color, blend_gl::one_minus_src_alpha}, rule::intensity_opacity},
    {15, "Color", 2, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {16, "Color Dodge", 1, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {17, "Color Burn", 0, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {18, "Linear Burn", 8, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {19, "Divide", 4, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {20, "Difference", 3, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {21, "Screen Alpha", 14, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {22, "Exclusion", 5, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {23, "Hue", 7, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {24, "Saturation", 13, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
    {25, "Luminosity", 9, true, blend_gl::func_add, alpha_mix, rule::intensity_opacity},
}};

const blend_mode& get_blend_mode(int id)
{
    static const blend_mode unknown{
        0, "", neutral, false, blend_gl::func_add, std::nullopt, rule::intensity_opacity};
    if (id >= 1 && id <= int(blend_modes.size()))
        return blend_modes[size_t(id - 1)];
    return unknown;
}

std::array<float, 4> blend_drawing_color(int id, float intensity, float opacity)
{
    const float ko = intensity * opacity;
    switch (get_blend_mode(id).drawing_color)
    {
    case rule::premultiplied_opaque:
        return {ko, ko, ko, 1.0f};
    case rule::premultiplied_translucent:
        return {ko, ko, ko, opacity};
    default:
        return {intensity, intensity, intensity, opacity};
    }
}

void set_blend_state(int id)
{
    const blend_mode& mode = get_blend_mode(id);
    glEnable(GL_BLEND);
    glBlendEquationSeparate(mode.color_equation, GL_MAX);
    if (mode.factors)
        glBlendFunc((*mode.factors)[0], (*mode.factors)[1]);
}

} // namespace krel::media::fx
