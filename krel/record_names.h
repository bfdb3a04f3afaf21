#pragma once

#include <array>
#include <string_view>

namespace krel
{

// The elements of one stored undo action: the enclosing element, the owner
// (only when the action has one), then the action's four texts in order.
inline constexpr std::string_view undo_action_tag = "undo_action";
inline constexpr std::string_view undo_owner_id_tag = "owner_id";
inline constexpr std::array<std::string_view, 4> undo_action_field_tags = {
    "action_type", "action_description", "undo_action_state", "redo_action_state"};

// A colour-primaries record: the red, green and blue primaries and the white
// point inside "chromaticities".
inline constexpr std::string_view chromaticities_tag = "chromaticities";
inline constexpr std::array<std::string_view, 4> chromaticity_point_tags = {"r", "g", "b", "w"};

// The base name of the default cue file ("xml" folder of the assets, ".xml").
inline constexpr std::string_view default_cues_name = "default_cues";

} // namespace krel
