#pragma once

#include "krel/gl/ui/kglui/event.h"
#include "krel/math/vector.h"
#include "krel/sg/led/led_processor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace krel::kglui
{
class table_cell_base;
class widget;
} // namespace krel::kglui

namespace krel::sg
{

class object;
class scene_graph;

// The LED editor's state that the scene draws from, and its two views: the
// processor's output and the selected screen's source picture, each with its
// quads, measurements and resolution label. The editor's panels, events and
// quad tools come with the LED editor itself.
//
// Main thread, with the view's GL context current while drawing.
class led_processor_ui
{
  public:
    struct polyline_vertex
    {
        math::vector2d position;
        std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    };
    using segment = std::pair<math::vector2d, math::vector2d>;

    explicit led_processor_ui(scene_graph& sg) : sg_(sg) {}

    // The processor output view of the selected LED processor, in the
    // current viewport of width x height pixels.
    void render_output_view(int32_t width, int32_t height, double alpha);
    // The selected screen's source picture with its quads at their source
    // rectangles.
    void render_input_view(int32_t width, int32_t height, double alpha);
    // The measuring polyline and, with lengths shown, each segment's length
    // in pixels of `resolution` beside it.
    void draw_measure_labels(const math::vector2i& resolution, const math::vector2i& view_size, double alpha);
    // "<low 32 bits> <high 32 bits>" in the top right corner.
    static void draw_resolution_label(uint64_t values, int32_t width, int32_t height, double alpha);

    // The "Unlock Borders" toggle shows the inverse.
    void set_borders_locked(bool locked) { borders_locked_ = locked; }
    bool get_borders_locked() const { return borders_locked_; }

    // The LED processor subsystem's own drawings: the DMX overlay of the
    // selected quad and the panel grid of an LED surface object.
    std::function<void(led_processor&, const led_processor_quad&)> draw_dmx_overlay;
    std::function<void(object&, const std::array<float, 4>&)> draw_panel_grid;

    bool show_pattern_ = false;
    bool pattern_off_ = false;
    bool fine_grid_ = false;
    // 0: one pattern per output size; 1: the grid colour picture.
    int32_t grid_mode_ = 0;
    // 0: the input view is hovered, 1: the output view.
    int32_t hover_mode_ = -1;
    led_quad_key hovered_quad_{-1, -1};
    bool panel_grid_ = false;
    std::vector<polyline_vertex> polyline_;
    std::vector<segment> segments_;
    bool show_lengths_ = false;
    // Width in the low 32 bits, height in the high ones.
    uint64_t output_resolution_ = 0;
    uint64_t input_resolution_ = 0;
    bool borders_locked_ = true;

    // --- The LED panel ------------------------------------------------------------

    // Builds the panel with item ids from `id_base` on and returns it for
    // the scene editor's "Calibration Tools" window, which owns it. The
    // panel holds, for now, the media-text label (+402) and the selector
    // (+403) inside the body (+401).
    kglui::widget* build_panel(int32_t id_base);
    // The panel's refresh step: reads and clears the refresh requests.
    void update_panel();
    // An event of the panel's range (id base to id base + 499); false for
    // any other id and before the panel is built.
    bool on_event(const kglui::event& e);
    // A DMX table cell: the address label (+68), the "edited" icon (+89,
    // hidden until an address is edited by hand) and the channel label
    // (+69), centred. The table owns it.
    kglui::table_cell_base* make_led_table_cell(int32_t row, int32_t column) const;

    int32_t id_base_ = kglui::invalid_id;
    // Refresh requests: bit 0 the processor list ... bit 7 the DMX fixture
    // configuration; all set until the first refresh.
    uint32_t refresh_ = 0xff;

  private:
    // The selected calibration display when it is an LED processor with an
    // LED key.
    led_processor* selected_processor(led_processor_animation_key*& key);
    const gl::texture* pattern_texture(led_processor& p);

    scene_graph& sg_;
};

} // namespace krel::sg
