#pragma once

#include "app/orvane_data.h"
#include "app/orvane_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krel
{
class orvane_dialog;
class orvane_model;
namespace gl
{
class gl_window;
class gl_context;
} // namespace gl
} // namespace krel

namespace velkran
{
class orvane_controller;

// Every top-level window of the process: the main window (index 0) with the
// user interface, the output windows, and a hidden window whose context every
// window shares its objects with.
class views
{
  public:
    using display_source = std::function<krel::display_layout()>;

    views();
    ~views();
    views(const views&) = delete;
    views& operator=(const views&) = delete;

    void set_model(krel::orvane_model* model);
    void set_controller(orvane_controller* controller);
    void set_windows_visible(bool visible) { windows_visible_ = visible; }
    void set_msaa(bool on) { msaa_ = on; }
    void set_msaa_samples(unsigned samples) { msaa_samples_ = samples; }
    void set_vsync(bool on);
    bool get_vsync() const { return vsync_; }

    void create(bool automatic);
    void recreate_dialogs(bool automatic);
    void show(bool visible);
    void draw();
    krel::gl::gl_context* get_shared_context();
    void* get_dialog_window(int32_t index) const;
    int32_t dialog_count() const { return int32_t(orvane_dialog_list_.size()); }
    krel::orvane_dialog* get_dialog(int32_t index) const;
    bool is_main_window_foreground() const;
    bool is_main_window_fullscreen() const;
    bool bring_main_window_to_front();
    void use_display_resolution_for_controller();
    void update_controller();
    void refresh_menu(int32_t id);
    void refresh_controller();
    void save_workspace(int32_t slot);
    std::string get_ui_state(const std::vector<int32_t>& ids);
    void update_cursor();
    void set_fade_level(double level);

    orvane_view& get_main_view() { return main_view_; }
    const std::vector<std::unique_ptr<projector_view>>& get_projector_views() const
    {
        return projector_views_;
    }

    // Where the display layout comes from (SDL's displays by default).
    void set_display_source(display_source source) { display_source_ = std::move(source); }
    krel::display_layout get_display_layout() const;

    // The default layout of the windows by role and output count.
    void set_default_dialog_layout();

    // The open project's name: its folder's.
    static std::string get_project_name();

  private:
    void build_automatic_projector_views();
    void build_fixed_projector_views();
    void create_dialogs(bool automatic);
    void automatic_layout(const krel::display_layout& layout);
    void add_dialog();
    void delete_dialogs();
    void end_of_build();
    // "Velkran - <project>" on the main window, "Velkran output N" on the
    // output windows.
    void set_window_titles();
    projector_view* add_projector_view(std::vector<int32_t> outputs, int32_t width, int32_t height);

    krel::orvane_model* orvane_model_ = nullptr;
    orvane_controller* orvane_controller_ = nullptr;
    std::unique_ptr<krel::gl::gl_window> gl_window_base_;
    std::vector<std::unique_ptr<krel::orvane_dialog>> orvane_dialog_list_;
    orvane_view main_view_;
    std::vector<std::unique_ptr<projector_view>> projector_views_;
    bool windows_visible_ = true;
    bool msaa_ = false;
    bool vsync_ = true;
    unsigned msaa_samples_ = 0;
    bool first_pass_done_ = false;
    display_source display_source_;
};
} // namespace velkran
