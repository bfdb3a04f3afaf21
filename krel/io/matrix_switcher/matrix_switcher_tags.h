#pragma once

#include <string_view>

namespace krel::io::matrix_switcher
{

// The elements of a matrix switcher device's saved record, in the order it
// writes them: the connection, the crosspoint states (one byte a crosspoint,
// input i and output j at i + j × inputs, each followed by a blank), the
// current internal preset, then the custom labels ("index=label" a line,
// empty labels left out, each element only when its list is not empty).
inline constexpr std::string_view base_tag = "matrix_switcher_device";
inline constexpr std::string_view ip_address_tag = "ip_address";
inline constexpr std::string_view port_tag = "port";
inline constexpr std::string_view matrix_size_tag = "matrix_size"; // inputs and outputs
inline constexpr std::string_view matrix_state_tag = "matrix_state";
inline constexpr std::string_view internal_preset_tag = "current_internal_preset";
inline constexpr std::string_view custom_input_labels_tag = "custom_input_labels";
inline constexpr std::string_view custom_output_labels_tag = "custom_output_labels";

} // namespace krel::io::matrix_switcher
