#include "krel/mapping/mapping_manager.h"

#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/file_browser.h"

namespace krel::mapping
{

namespace
{

// The browser's modes: several files to open, one name to save under.
constexpr int32_t import_mode = 1;
constexpr int32_t export_mode = 3;

void show_preset_dialog(int32_t event_id, int32_t mode, const char* title, const char* button)
{
    const std::vector<kglui::file_filter> filters = {{"Preset (*.iop)", {"*.iop"}}, {"All files", {"*.*"}}};
    // The shell works in the project directory: its presets are in "config".
    const std::string folder = file_utils::get_current_directory() + "/config";
    kglui::event answer;
    answer.id = event_id;
    kglui::show_file_dialog(answer, filters, folder, mode, title, button, false);
}

} // namespace

void mapping_manager::show_import_preset_dialog() const
{
    show_preset_dialog(base_id_ + import_preset_offset, import_mode, "Import preset", "Import");
}

void mapping_manager::show_export_preset_dialog(int32_t event_id) const
{
    show_preset_dialog(event_id, export_mode, "Export preset", "Export");
}

mapping_manager& mapping_manager::instance()
{
    static mapping_manager manager(default_base_id);
    return manager;
}

void mapping_manager::learn(const kglui::event& e)
{
    if (!control_learning_)
        return;
    if (int64_t(e.id) >= int64_t(base_id_) && int64_t(e.id) <= int64_t(base_id_) + 50)
        return;
    if (e.eet || e.ct)
        return;
    // Tab widgets (item type 10) select their pages with kind 13 too.
    if (!(e.et == 0 || e.et == 12 || e.et == 13) || (e.et == 13 && e.type == 10))
        return;
    learned_local_event_.name_ = e.en;
    learned_local_event_.id_ = e.id;
    learned_local_event_.string_id_ = e.s_id;
    learned_local_event_.item_type_ = e.type;
    learned_local_event_.event_type_ = e.et;
}

bool mapping_manager::handle_event(const kglui::event& e)
{
    if (e.id < base_id_ || int64_t(e.id) > int64_t(base_id_) + 99999)
        return false;
    if (e.id == base_id_ + control_learning_offset && !e.ne)
    {
        // A peer's copy leaves this server's learning mode alone.
        control_learning_ = e.b;
        learned_local_event_ = local_event_data();
    }
    return true;
}

void mapping_manager::clear()
{
    control_learning_ = false;
    learned_local_event_ = local_event_data();
}

int32_t mapping_manager::get_export_event_id(int32_t trigger_value) const
{
    const int64_t selected = int64_t(base_id_) + export_selected_trigger_offset;
    return base_id_ + (int64_t(trigger_value) == selected ? export_selected_preset_offset : export_preset_offset);
}

} // namespace krel::mapping
