#pragma once

#include <array>
#include <cstdint>

namespace krel::sg
{

// What one view asks of the scene renderer for one frame: which pass, which
// overlays, and the colours of the editing situation. The scene editor fills
// one per view and call; the output windows fill one for their projector.
struct scene_render_settings
{
    using colour = std::array<double, 4>;

    bool show_grid = false;
    bool show_axes = false;
    // The current primitive's editing overlay.
    bool show_current_overlay = false;
    bool show_calibration_marks = false;
    bool show_calibration_points = false;
    bool measure_place = false;
    bool measure_move = false;
    bool measure_delete = false;
    // The view shows what a projector outputs: objects go through the
    // projector programs; no measure pass, heat map or bounding boxes.
    bool projector_output = false;
    bool marks_option_1 = false;
    // In the calibration view, each object's per-projector texture instead of
    // the calibration grid.
    bool projected_texture = false;
    bool marks_option_2 = false;
    bool fill_background = false;
    // Projector blending in the projection study, and in the projector view
    // the blend mask of the texture argument.
    bool blend_preview = false;
    bool grid_option = false;
    bool no_depth_prepass = false;

    // 1: calibration view; 2: light study (heat map).
    int32_t view_mode = 0;
    // 1 projection, 2 projection with shadows, 3 texture; else wireframe.
    int32_t rendering_mode = 0;
    // 0 off, 1 incident light, 2 reflected light.
    int32_t heat_map_mode = 0;
    int32_t lux_min = 0;
    // Illuminance of full heat-map colour and full projector brightness.
    int32_t lux_max = 1000;
    // 6: measurement tool (the measure pass); 5: sample-point tool.
    int32_t tool_mode = 0;
    int32_t tool_option = 0;
    int32_t grid_picture = 0;
    int32_t viewport_width = 0;
    int32_t viewport_height = 0;
    // 4 mirrors x, 5 mirrors y (projector view only).
    int32_t output_flip = 0;
    // 1, 2, 3: quarter turns (projector view only).
    int32_t output_rotation = 0;

    double aspect = 16.0 / 9.0;
    double point_size = 5.0;
    double marks_size = 1.0;
    double marks_scale = 1.0;
    double zoom = 1.0;
    // Global alpha of everything the passes draw.
    double alpha = 1.0;

    colour background_color{0.0, 0.0, 0.0, 1.0};
    colour current_color{0.96, 0.61, 0.17, 1.0};
    colour selected_color{0.96, 0.61, 0.17, 1.0};
    colour silhouette_color{1.0, 1.0, 1.0, 1.0};
    colour reference_color{0.5, 0.5, 0.0, 1.0};
    colour linked_color{0.0, 0.0, 1.0, 1.0};
    colour marks_color{0.0, 1.0, 0.0, 1.0};
    colour selected_marks_color{1.0, 1.0, 1.0, 1.0};
};

} // namespace krel::sg
