#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace krel::sg
{

// The keys of the display identification settings in the scene editor's
// display options (`<cdo>`), in the order the record writes them after its
// fixed elements.
inline constexpr std::array<std::string_view, 12> display_ident_option_keys = {
    "display_ident_text",      // boolean: draw the output's name
    "display_ident_dot",       // boolean: draw the centre mark
    "gradient_show_positions", // boolean: mark the gradient's end points
    "gradient_fuzzyness",      // float: the gradient's softness (0 to 10)
    "solid_color",             // colour of the solid output type
    "gradient_src_color",      // colour
    "gradient_src_pos",        // 2D position (0 to 1 each)
    "gradient_dst_color",      // colour
    "gradient_dst_pos",        // 2D position
    "output_type",             // integer, display_ident_output_types
    "test_pattern",            // integer, display_ident_test_patterns
    "gradient_type",           // integer, display_ident_gradient_types
};

// The choices of the integer settings, by value.
inline constexpr std::array<std::string_view, 4> display_ident_output_types = {
    "Per output color", "Solid color", "Test pattern", "Color gradient"};
inline constexpr std::array<std::string_view, 2> display_ident_test_patterns = {"SMPTE bars 75%",
                                                                                "SMPTE bars 100%"};
inline constexpr std::array<std::string_view, 2> display_ident_gradient_types = {"Linear", "Circular"};

// One keyed element: "<key>", a line break, the value, a line break,
// "</key>" and a line break. Booleans are 0 or 1, integers decimal, a colour
// "r g b" and a position "x y"; a component that is not finite is written 0.
void write_display_ident_flag(std::ostream& os, std::string_view key, bool value);
void write_display_ident_number(std::ostream& os, std::string_view key, float value);
void write_display_ident_integer(std::ostream& os, std::string_view key, int32_t value);
void write_display_ident_color(std::ostream& os, std::string_view key, const std::array<double, 3>& rgb);
void write_display_ident_position(std::ostream& os, std::string_view key, const std::array<double, 2>& xy);

} // namespace krel::sg
