#pragma once

#include "krel/math/vector.h"
#include "krel/sg/view_transition.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krel
{
class signal_token_base;
}

namespace krel::media
{
class media_system;
}

namespace krel::kglui
{
struct mouse_event;
class slider;
class table_cell_base;
class toggle;
} // namespace krel::kglui

namespace krel::sg
{

class led_processor_ui;
class object_manipulator;
class primitive;
class scene_graph;

// The model vertex nearest to a world ray among the listed primitives that
// are visible (opacity above 0) and not measurements, taken from each one's
// point box hierarchy: the primitive and the vertex's world position go out
// (null and the origin when none is found), and the vertex's index in its
// primitive's candidate list comes back (0 when none).
int pick_vertex_on_ray(object_manipulator* manipulator, const math::vector3d& origin,
                       const math::vector3d& direction, primitive*& picked, math::vector3d& point,
                       const std::vector<primitive*>& primitives);

// The scene editor's operations on the scene that need no window: what its
// panels and menus call. The windows themselves come with the editor.
//
// Main thread only.
class sg_ui
{
  public:
    explicit sg_ui(scene_graph& sg);
    ~sg_ui();
    sg_ui(const sg_ui&) = delete;
    sg_ui& operator=(const sg_ui&) = delete;

    // Makes the virtual camera kind of the id the centre of a columns x rows
    // array: aims it ahead (straight down in layout mode 1), adds columns x
    // rows - 1 copies of it as its children and lays them out. Counts below
    // 1 count as 1; an array above the projector's cell bound is refused
    // (logged) and nothing changes. Any other id does nothing.
    void make_projector_array(int32_t id, int32_t columns, int32_t rows);
    // Remakes the array when its children do not fill its cells.
    void refresh_projector_array(int32_t id);

    // --- The 3D view ------------------------------------------------------------

    // The view of the virtual camera chosen as current view when it exists,
    // else the editor's free view.
    view_control* get_current_view_control();
    void set_current_view_id(int32_t id) { current_view_id_ = id; }
    int32_t get_current_view_id() const { return current_view_id_; }
    // After the scene was read again: a running move of the view stops (the
    // camera it moved may be gone) and a current view id that names no
    // virtual camera any more gives the free view back.
    void apply_current_view();
    view_control& get_free_view() { return free_view_; }
    // Starts a move of the current view to the goal over 1.5 s of the
    // millisecond clock; nothing when the goal equals the current view.
    void start_view_transition(const view_control& goal);
    // One frame of the running move.
    void advance_view_transition();
    const view_transition& get_view_transition() const { return transition_; }
    // Goals: the selection (or, in calibration display, the reference object
    // of the selected device), every model primitive, the default view.
    void focus_selection();
    void frame_all();
    void reset_view();

    // --- Rendering -------------------------------------------------------------

    // The editor's per-frame work: the renderer's frame count and the
    // running move of the current view.
    void render();
    // The scene from the current view into the current viewport (width x
    // height pixels): every primitive as its wire mesh, with the grid and
    // axes when `overlays` is set. `task_mode` -1 is the editor's
    // own.
    void render_scene_3d_view(int32_t width, int32_t height, bool overlays, int32_t task_mode);
    // What one output shows, into the current viewport of width x height:
    // for a projector (or camera) its view of the scene through the
    // projector programs with the scene's blending, for an object its
    // texture; nothing for an id that names no primitive. `alpha` fades the
    // whole output; `output_size` is the output canvas in pixels.
    void render_output(int32_t id, double alpha, const std::array<double, 3>& background,
                       const std::string& name, const std::array<int32_t, 2>& output_size, int32_t width,
                       int32_t height);
    scene_graph& get_scene_graph() { return sg_; }

    // --- Calibration Tools window ------------------------------------------------

    // A mouse event of the "Calibration Tools" window's view of width x
    // height pixels, forwarded to the scene's manipulator for the selected
    // calibration display (a camera kind whose reference primitive exists)
    // when the event's Ctrl flag is set; no modifiers go with it.
    bool on_calibration_tools_mouse(const kglui::mouse_event& event, int32_t width, int32_t height);

    // --- Panels ---------------------------------------------------------------

    // The projector calculator's cells: column 1 of rows 0-4, 13, 15 and 16
    // hold widgets (custom cells); the rest are text cells. The table owns
    // the cell.
    static kglui::table_cell_base* make_calculator_cell(int32_t row, int32_t column);
    // One of the LED panel count and resolution sliders: whole numbers from
    // 1 to 100, 176 pixels wide. The caller owns it.
    static kglui::slider* make_led_panel_slider(const std::string& name, int32_t id);
    // A primitive list row's visibility toggle (its text is the primitive
    // id): on when the primitive is visible, or, while some primitives are
    // shown alone, when it is one of them.
    void refresh_visibility_toggle(kglui::toggle& toggle);

    // --- Adding by name and the editor's window --------------------------------

    // Imports each pending name in order (one automation primitive at most;
    // "Measurement" is skipped); the last primitive made becomes the
    // selected one. The list is emptied.
    void add_pending_primitives();
    std::vector<std::string> pending_names_;
    int32_t selected_id_ = -1;
    int32_t property_panel_id_ = -1;

    // The editor's window among the toolkit's widgets (by its item id); a
    // window that is gone is not visible and cannot be shown.
    bool is_window_visible() const;
    bool is_window_on_top() const;
    void set_window_visible(bool visible);
    int32_t window_id_ = -1;

    // The primitives shown alone ("Solo"); empty when solo is off.
    std::vector<int32_t> solo_ids_;

    // --- The media system -------------------------------------------------------

    // Keeps the media system and follows its media texts: each one refreshes
    // the LED editor's panel, shows the text in its label and resets its
    // selector to the first entry, telling the LED editor of both. A text
    // raised on another thread is shown at the main thread's next task run.
    void set_media_system(media::media_system& system);
    media::media_system* get_media_system() const { return media_system_; }
    // The LED editor beside this editor (its owner sets it).
    void set_led_editor(led_processor_ui* editor) { led_editor_ = editor; }

  private:
    scene_graph& sg_;
    view_control free_view_;
    int32_t current_view_id_ = -1;
    view_transition transition_;
    void show_media_text(const std::string& text);
    media::media_system* media_system_ = nullptr;
    led_processor_ui* led_editor_ = nullptr;
    std::unique_ptr<signal_token_base> media_text_token_;
    // Tasks posted to the main thread hold it weakly: a task that runs after
    // the editor is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace krel::sg
