#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace krel::media::fx
{

// The sixteen definitions of `blend_func_custom(a, b)` (a the background, b
// the layer after its colour correction), one per `transform_fp`, in the
// order of their start-up globals. Divisions keep a denominator at least a
// tiny epsilon away from 0, so no infinity or NaN reaches a float canvas.
extern const std::array<std::string_view, 16> blend_function_sources;

// The text that returns the layer unchanged (b): the transform program of
// every mode without a custom function.
constexpr int neutral_blend_function = 11;

// How the drawing colour of a layer is made from its intensity k and opacity o.
enum class drawing_color_rule
{
    intensity_opacity,         // (k, k, k, o)
    premultiplied_opaque,      // (k·o, k·o, k·o, 1)
    premultiplied_translucent, // (k·o, k·o, k·o, o)
};

// GL blend factors and equations, by their GL values.
namespace blend_gl
{
constexpr unsigned zero = 0;
constexpr unsigned one = 1;
constexpr unsigned src_color = 0x0300;
constexpr unsigned one_minus_src_color = 0x0301;
constexpr unsigned src_alpha = 0x0302;
constexpr unsigned one_minus_src_alpha = 0x0303;
constexpr unsigned dst_color = 0x0306;
constexpr unsigned func_add = 0x8006;
constexpr unsigned min = 0x8007;
constexpr unsigned max = 0x8008;
constexpr unsigned func_subtract = 0x800A;
constexpr unsigned func_reverse_subtract = 0x800B;
} // namespace blend_gl

// One blend mode: its id and name (in the property panel's order), the blend
// function its transform program carries, whether the compositor copies the
// background so that the function applies, and the fixed-function blending
// onto the target (alpha always by maximum).
struct blend_mode
{
    int id;
    std::string_view name;
    int blend_function; // index into blend_function_sources
    bool uses_background;
    unsigned color_equation;
    // Factors; none for the modes that keep the current ones (maximum and
    // minimum ignore them, and unknown ids leave them).
    std::optional<std::array<unsigned, 2>> factors;
    drawing_color_rule drawing_color;
};

// Ids 1 to 25 in panel order.
extern const std::array<blend_mode, 25> blend_modes;

// The mode of an id; 0 and unknown ids get the neutral record (no function,
// colour add, alpha maximum, factors left as they are).
const blend_mode& get_blend_mode(int id);

// The drawing colour of a layer with intensity k and opacity o under the mode.
std::array<float, 4> blend_drawing_color(int id, float intensity, float opacity);

// Turns blending on with the mode's equations and factors (current context).
void set_blend_state(int id);

} // namespace krel::media::fx
