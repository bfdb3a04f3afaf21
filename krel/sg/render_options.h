#pragma once

#include <cstdint>

namespace krel::sg
{

// What a drawing pass hands to each primitive's render operation. Each pass
// sets every field for every primitive it draws; each kind reads the fields
// that concern it.
struct render_options
{
    // Argument of an object's custom draw function; -1 when there is none.
    int32_t draw_argument = -1;
    // An object with a custom draw function draws through it; when clear it
    // draws nothing.
    bool draw_custom = false;
    // The model may be drawn through its display list.
    bool use_display_list = true;
    // The primitive multiplies its own world matrix into the model-view; clear
    // when a GPU program receives the object matrix as a parameter.
    bool apply_world_matrix = true;
    // A primitive drawn with an opacity below 1 blends.
    bool blend_translucent = false;
    // Drawn as a silhouette.
    bool silhouette_blend = false;
    // An object also draws its pose-offset ghost.
    bool draw_pose_ghost = false;
    // RGB; an object keeps the current GL colour when the red part is below 0.
    double color[3] = {1.0, 1.0, 1.0};
    // Multiplies the effective opacity into the alpha of the colour.
    double alpha_factor = 1.0;
    // 0 or more: used in place of the primitive's opacity; -1 keeps its own.
    double opacity_override = -1.0;
};

} // namespace krel::sg
