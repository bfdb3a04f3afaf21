#pragma once

#include "app/project_dialogs.h"
#include "app/project_file_set.h"
#include "krel/timing/date_time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace krel::kglui
{
class event;
class message_box;
} // namespace krel::kglui

namespace krel
{
class orvane_model;

// The commands of the product menus (File, System, Show, Tools, Monitoring,
// View, Canvas view, workspaces, Help), routed by id from the block that
// starts at 130000000. An event relayed by another server arrives
// update-only (`ne`): the handlers then act only where a command says so and
// otherwise just refresh their menu's check marks.
//
// The parts of the program the commands reach are seams, so that the
// subsystems not built yet (the show's panels, the scene editor, ...) can
// join by giving their target, and tests can answer the dialogs.
class menu_command_handlers
{
  public:
    static constexpr int32_t null_event_id = -999999999;

    // A user-interface part that a menu entry shows and hides.
    struct target
    {
        std::function<bool()> shown;
        // The toolkit's front element is this part.
        std::function<bool()> front;
        std::function<void(bool)> apply;
    };

    // The toolkit's file dialog, until the toolkit brings its own: opened
    // with the result id its action button sends (with the chosen path).
    struct file_dialog_request
    {
        int32_t result_id = 0;
        std::vector<std::pair<std::string, std::vector<std::string>>> filters;
        std::string start_directory;
        int32_t mode = 0; // 0 open, 3 save
        std::string title;
        std::string button;
        bool import_folders = false;
    };

    struct parts
    {
        // The whole document (code 1) and the io-module XML (code 10) to the
        // other servers.
        std::function<void()> synchronise;
        std::function<int64_t()> clock_ms;
        std::function<timing::date_time()> now;
        std::function<bool()> option_27; // "Use new file dialog"
        std::function<void(int32_t slot)> save_workspace;
        // The operator's own saves are on purpose; relayed ones and the
        // autosave are not.
        std::function<bool(const std::string& path, save_kind kind)> save;
        std::function<std::string()> default_save_path;
        std::function<void(const std::string& path, int32_t mode)> share_and_load;
        std::function<std::string()> project_name;
        std::function<std::string()> configuration_directory; // directory id 6
        std::function<std::string()> working_directory;
        // Leaves full screen and keeps the event for later: true when it did.
        std::function<bool(kglui::event&)> leave_fullscreen;
        // The system's open (false) or save (true) dialog: the chosen path,
        // empty when none.
        std::function<std::string(bool save, const std::string& start_directory)> system_dialog;
        std::function<void(const file_dialog_request&)> open_file_dialog;
        // Shows the box modal and centred (it takes the box).
        std::function<void(kglui::message_box*)> show_box;

        std::function<int32_t()> layout_mode;
        std::function<void(int32_t)> set_layout_mode;
        // Configuration toggle 46 picks the profiler container.
        std::function<bool()> option_46;
        std::function<void(bool shown)> color_picker;
        std::function<bool()> color_picker_shown;
        std::function<void(const std::string& address)> open_web_page;
        std::function<void()> documentation_full_page;
    };

    explicit menu_command_handlers(parts p);

    // A part named by a menu entry; entries without a given part toggle the
    // toolkit item of the entry's target id, and a missing one is skipped.
    void set_target(int32_t command_id, target t);

    void on_menu_command(kglui::event& e);
    void on_file_menu(kglui::event& e);
    void on_system_menu(kglui::event& e);
    void on_show_menu(kglui::event& e);
    void on_tools_menu(kglui::event& e);
    void on_monitoring_menu(kglui::event& e);
    void on_view_menu(kglui::event& e);
    void on_layout_menu(kglui::event& e);
    void on_workspace_command(kglui::event& e);
    void on_help_menu(kglui::event& e);

    void open_file_dialog(int32_t result_id, const std::string& start_directory, int32_t mode,
                          const std::string& title, const std::string& button, bool import_folders);
    static std::vector<std::pair<std::string, std::vector<std::string>>> project_file_filters();

    int32_t import_show_data_only_ = 0;
    // The documentation page "Online Documentation" opens.
    std::string documentation_address_ = "https://velkran.example/documentation";

  private:
    // The toolkit item of the id as a part (nothing when it does not exist).
    target item_target(int32_t item_id) const;
    target target_of(int32_t command_id, int32_t item_id) const;
    // Applies the toggle rule (not for update-only events).
    void toggle(kglui::event& e, const target& t);
    // Sets each entry's check mark to its part's shown state.
    void refresh_checks(int32_t menu_id, const std::vector<std::pair<int32_t, bool>>& marks);
    bool shown(const target& t) const { return t.shown && t.shown(); }
    void show_import_box(int32_t id, const std::string& path);
    void show_box(kglui::message_box* box);
    // Saves to the path an event names: a plain file name, or a path inside
    // the configuration folder when it came from another server.
    bool save_to_event_path(const kglui::event& e, bool relayed);
    std::string relative_to_working_directory(const std::string& path) const;
    std::string configuration_directory() const;
    void save_workspace_slot_0();

    parts parts_;
    rate_limiter synchronise_limit_;
    std::map<int32_t, target> targets_;
};

// Registers the menu commands with the model's dispatcher: the model's
// saving, loading and sharing, the toolkit's workspaces and dialogs.
void connect_menu_commands(orvane_model& model);

} // namespace krel
