#include "app/orvane_controller.h"

#include "app/keyboard_mappable_module.h"
#include "app/orvane_dialog.h"
#include "app/orvane_model.h"
#include "krel/cue_interface.h"
#include "krel/show/show_services.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/scheduler/scheduler_panel.h"
#include "krel/show/show_interface.h"
#include "krel/system/compression.h"
#include "krel/system/desktop_control.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <sstream>

namespace velkran
{
namespace
{
const char* const source_name = "app/orvane_controller";
constexpr int32_t outside_ui_id = -999999998;
constexpr int32_t scene_3d_view_id = 120000032;
constexpr int32_t scheduler_panel_base_id = 160000000;

krel::kglui::kglui_interface* root()
{
    return krel::kglui::kglui_interface::instance();
}

krel::kglui::key_entry entry(int32_t key, bool ctrl, bool alt, bool shift, int32_t event_id, const char* name)
{
    krel::kglui::key_entry e;
    e.key = key;
    e.ctrl = ctrl;
    e.alt = alt;
    e.shift = shift;
    e.event_id = event_id;
    e.action_mask = 2;
    e.name = name;
    e.category = "Global";
    return e;
}
} // namespace

std::vector<krel::kglui::key_entry> orvane_controller::get_shortcut_table()
{
    const bool n = false;
    const bool y = true;
    std::vector<krel::kglui::key_entry> table = {
        entry(9, n, n, n, 16, "Show/Hide UI"),
        entry(9, y, n, n, 18, "Select Previous UI Container"),
        entry(9, y, n, y, 17, "Select Next UI Container"),
        entry(9, n, n, y, 19, "Toggle Fullscreen (VNC)"),
        entry(32, n, n, n, 10003064, "Play/Pause"),
        entry(179, n, n, n, 10003064, "Play/Pause"),
        entry(250, n, n, n, 10003064, "Play/Pause"),
        entry('H', y, y, y, 10003065, "Show Console"),
        entry('Q', y, y, y, 10003423, "Quit (no save)"),
        entry('Z', y, n, n, 313, "Undo"),
        entry('Y', y, n, n, 314, "Redo"),
        entry(13, y, n, n, 130001001, "Synchronize All Servers"),
        entry('L', y, n, n, 130001003, "Load Default Project"),
        entry('L', y, n, y, 130001005, "Load Project..."),
        entry('S', y, n, n, 130001007, "Save Default Project"),
        entry('S', y, y, n, 130001013, "Save Incremental"),
        entry('S', y, n, y, 130001008, "Save Project..."),
        entry('Q', y, n, n, 130001010, "Quit Velkran"),
        entry('S', n, y, n, 130001501, "Show Settings"),
        entry('Z', n, y, n, 130001506, "Show Shadow"),
        entry('C', n, y, n, 130001502, "Show 3D Scene"),
        entry('C', n, y, y, 130001508, "Zarn Workflow"),
        entry('I', n, y, n, 130001503, "Show I/O Manager"),
        entry('M', n, y, n, 130001505, "Show Mapping Manager"),
        entry('N', n, y, n, 130001504, "Show Network Monitor"),
        entry('N', n, y, y, 130001510, "Show Quorvel"),
        entry('U', n, y, n, 130001509, "Show Custom UI Menu"),
        entry('T', n, y, n, 130002001, "Show Timeline"),
        entry('T', n, y, y, 130002014, "Show Screen Mixer"),
        entry('F', n, y, n, 130002002, "Show File Manager"),
        entry('K', n, y, n, 130002004, "Show Keyframe Editor"),
        entry('Q', n, y, n, 130002005, "Show Cue Editor"),
        entry('G', n, y, n, 130002013, "Show Color Correction"),
        entry('V', n, y, n, 130002006, "Show Preview Window"),
        entry('E', n, y, n, 130002017, "Show Scheduler Events Editor"),
        entry('O', n, y, n, 130002501, "Show Output Control"),
        entry('D', n, y, n, 130002502, "Show Timecode Menu"),
        entry('U', n, y, y, 130002504, "Show Undo Stack Menu"),
        entry('Y', n, y, n, 130002505, "Show Color Picker"),
        entry('P', n, y, n, 130003502, "Show Profiler"),
        entry('L', n, y, n, 130003501, "Show Logs Menu"),
        entry('0', n, y, n, 130004001, "Reset UI Pan/Zoom"),
        entry(96, n, y, n, 130004001, "Reset UI Pan/Zoom"),
        entry('W', n, y, y, 130004002, "Hide All UI Widgets"),
        entry('W', n, y, n, 130004005, "Hide Module in Focus"),
        entry(122, n, n, n, 130004504, "Toggle Canvas View"),
        entry('5', n, y, n, 130005001, "Load Workspace 1"),
        entry('6', n, y, n, 130005002, "Load Workspace 2"),
        entry('7', n, y, n, 130005003, "Load Workspace 3"),
        entry('8', n, y, n, 130005004, "Load Workspace 4"),
        entry('5', y, y, n, 130005006, "Save Workspace 1"),
        entry('6', y, y, n, 130005007, "Save Workspace 2"),
        entry('7', y, y, n, 130005008, "Save Workspace 3"),
        entry('8', y, y, n, 130005009, "Save Workspace 4"),
        entry(112, n, n, n, 130005501, "Show Help Menu"),
        entry(114, n, n, n, 20, "Gather All Windows in UI"),
        entry(115, y, y, y, 130004003, "Screenshot All Windows"),
        entry(118, y, y, y, 120215000, "Show Advanced Options Menu"),
        entry('V', y, y, y, 328, "Activate/Deactivate VSync"),
        entry(120, y, y, y, 357, "Reload skin"),
    };
    table.front().modal_ok = true;
    return table;
}

std::string orvane_controller::make_model_export_path(const std::string& models_directory,
                                                      const std::string& model_name)
{
    // Only the name's last component: a model name from a project must not
    // lead the file out of the models folder.
    const size_t cut = model_name.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? model_name : model_name.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    std::string directory = models_directory;
    while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\'))
        directory.pop_back();
    return directory.empty() ? name : directory + "/" + name;
}

orvane_controller::orvane_controller()
{
    key_down_ = [](int32_t key)
    {
        const SDL_Keymod mod = SDL_GetModState();
        switch (key)
        {
        case vk_state::control:
            return (mod & KMOD_CTRL) != 0;
        case vk_state::left_alt:
            return (mod & KMOD_LALT) != 0;
        case vk_state::left_shift:
            return (mod & KMOD_LSHIFT) != 0;
        default:
            return false;
        }
    };
}

orvane_controller::~orvane_controller()
{
    orvane_model_ = nullptr;
}

void orvane_controller::set_model(krel::orvane_model* model)
{
    orvane_model_ = model;
    menus_.set_model(model);
}

bool orvane_controller::key_down(int32_t key) const
{
    return key_down_ ? key_down_(key) : false;
}

void orvane_controller::init()
{
    krel::report_assertion(orvane_model_ != nullptr, "orvane_model_ != 0", source_name, __LINE__);
    krel::kglui::kglui_interface* ui = root();
    for (const auto& e : get_shortcut_table())
        ui->add_application_key(e);
    ui->set_accent_color({5 / 255.0, 215 / 255.0, 133 / 255.0, 1.0});
    ui->set_second_accent_color({219 / 255.0, 228 / 255.0, 66 / 255.0, 1.0});
    ui->set_event_handler([this](krel::kglui::event& e) { handle_event(e); });
    ui->set_mouse_handler([this](const krel::kglui::mouse_data& data) { handle_mouse_data(data); });
    krel::orvane_model* model = orvane_model_;
    ui->set_value_handler([model](krel::kglui::event& e) { return model != nullptr && model->get_value(e); });

    // The media system's UI id base (and with it the export's event id)
    // comes with the media system.
    model_export_id_ = 0;
    models_directory_ = krel::directory_manager::instance()->get_directory(9);

    krel::io::keyboard::keyboard_mappable_module::instance();
    if (ui->find_item_by_id(10500001) == nullptr)
    {
        auto* mapping = new krel::kglui::widget("Mapping Manager", 10500001, false, true, false, {100, 100});
        // The input mappings have no editor in this version: the window
        // says so instead of opening as a bare title bar.
        mapping->add_item(new krel::kglui::label(
            "Input mappings (MIDI, OSC, DMX, keys) cannot be edited in this version.", krel::kglui::invalid_id));
        ui->add_top_container(mapping);
    }
    menus_.build();
    menus_.build_second_stage();
    // The cue editor is built once, hidden, and shown on demand.
    krel::cue_interface* cues = krel::cue_interface::instance();
    cues->create_kglui(krel::cue_interface::editor_base_id);
    cues->set_visible(false);
    // The show asks whose window a window id is (the editor window is the
    // base id + 1).
    krel::show::show_services::set_window_source(krel::cue_interface::editor_base_id + 1, 5);
    if (orvane_model_ != nullptr)
    {
        orvane_model_->get_project().scheduler().get_panel().create_kglui(scheduler_panel_base_id);
        // The show's windows take the ids of the show's range.
        orvane_model_->get_project().show_interface().create_widgets(20000000);
    }
    ui->set_top_containers_visible(false);
}

void orvane_controller::set_ui_enabled(bool enabled)
{
    ui_enabled_ = enabled;
    root()->set_ui_enabled(enabled);
}

void orvane_controller::on_key(uint32_t message, int32_t key)
{
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_ != 0", source_name, __LINE__))
        return;
    const bool combo =
        key_down(vk_state::control) && key_down(vk_state::left_alt) && key_down(vk_state::left_shift);
    const int32_t mode = orvane_model_->get_input_lock_mode();
    if (combo && key == 122 && message == krel::wm::keydown)
    {
        krel::kglui::event e(0, 10003024, int32_t(mode == 2 ? 0 : 2));
        orvane_model_->execute_event(e);
        return;
    }
    if (mode == 2)
        return;
    if (combo && key == 123 && message == krel::wm::keydown)
    {
        krel::kglui::event e(0, 10003024, int32_t(mode == 1 ? 0 : 1));
        orvane_model_->execute_event(e);
        return;
    }
    if (mode == 1)
        return;

    krel::kglui::kglui_interface* ui = root();
    int32_t state = 0;
    if (message == krel::wm::keydown || message == krel::wm::syskeydown)
        state = 1;
    else if (message == krel::wm::keyup || message == krel::wm::syskeyup)
        state = 3;
    else if (message == krel::wm::char_message)
    {
        ui->handle_char(uint32_t(key));
        return;
    }
    else
        return;
    if (ui->handle_key(key, state))
        return;
    if (ui->modal_)
        return;
    const krel::system::key_modifiers_state modifiers = krel::system::get_modifier_keys();
    krel::io::keyboard::keyboard_mappable_module::instance()->on_key(
        key, state, modifiers.ctrl_down, modifiers.alt_down, modifiers.shift_down);
}

void orvane_controller::on_mouse(uint32_t message, uint64_t wparam, int64_t lparam, int32_t, int32_t,
                                 int32_t window_left, int32_t window_top)
{
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_ != 0", source_name, __LINE__))
        return;
    const int32_t mode = orvane_model_->get_input_lock_mode();
    if (mode == 1 || mode == 2)
        return;
    int32_t x = int16_t(lparam & 0xffff);
    int32_t y = int16_t((lparam >> 16) & 0xffff);
    if (message == krel::wm::mousewheel)
    {
        x -= window_left;
        y -= window_top;
    }
    krel::kglui::kglui_interface* ui = root();
    int32_t button = 0;
    int32_t type = 0;
    switch (message)
    {
    case krel::wm::lbuttondown:
        button = 0;
        type = 0;
        break;
    case krel::wm::lbuttonup:
        button = 0;
        type = 1;
        break;
    case krel::wm::lbuttondblclk:
        button = 0;
        type = 4;
        break;
    case krel::wm::rbuttondown:
        button = 2;
        type = 0;
        break;
    case krel::wm::rbuttonup:
        button = 2;
        type = 1;
        break;
    case krel::wm::mbuttondown:
        button = 1;
        type = 0;
        break;
    case krel::wm::mbuttonup:
        button = 1;
        type = 1;
        break;
    case krel::wm::mousewheel:
        button = 1;
        type = int16_t((wparam >> 16) & 0xffff) > 0 ? 5 : 6;
        break;
    case krel::wm::mousemove:
        if ((wparam & (krel::wm::mk_lbutton | krel::wm::mk_rbutton | krel::wm::mk_mbutton)) != 0)
        {
            button = -1;
            type = -1;
            break;
        }
        ui->handle_mouse_move(x, y);
        return;
    default:
        return;
    }
    ui->handle_mouse_button(x, y, button, type);
}

void orvane_controller::refresh(int32_t id)
{
    menus_.refresh(id);
}

void orvane_controller::refresh_all()
{
    menus_.refresh_all();
}

void orvane_controller::save_workspace(int32_t slot)
{
    krel::kglui::kglui_interface* ui = root();
    if (ui->ui_enabled_)
        ui->save_workspace(slot);
}

std::string orvane_controller::get_ui_state(const std::vector<int32_t>& ids)
{
    std::ostringstream state;
    root()->write_ui_state(state, ids);
    std::istringstream source(state.str());
    std::string compressed;
    if (krel::system::compress_to_stream(source, compressed, 1, nullptr, 16384, false) != 0)
        return {};
    return "<kglui_save> " + std::to_string(compressed.size()) + " " + compressed;
}

void orvane_controller::handle_event(krel::kglui::event& e)
{
    krel::report_assertion(orvane_model_ != nullptr, "orvane_model_ != 0", source_name, __LINE__);
    krel::kglui::kglui_interface* ui = root();
    switch (e.id)
    {
    case 292:
        ui->set_snap_dist(int32_t(e.d));
        break;
    case 302:
        ui->set_global_brightness(float(e.d));
        break;
    case 303:
        ui->set_widget_opacity(float(std::clamp(e.d, 0.0, 1.0)));
        break;
    case 309:
        ui->show_color_picker("Text Color", ui->text_color, 310, "", krel::kglui::invalid_id, "");
        break;
    case 310:
        ui->text_color[0] = e.ad;
        ui->text_color[1] = e.bd;
        ui->text_color[2] = e.cd;
        break;
    case 337:
        ui->set_ui_zoom(float(e.d));
        break;
    default:
        break;
    }
    if (orvane_model_ != nullptr)
        orvane_model_->execute_event(e);
}

void orvane_controller::handle_mouse_data(const krel::kglui::mouse_data& data)
{
    if (!krel::report_assertion(orvane_model_ != nullptr, "orvane_model_ != 0", source_name, __LINE__))
        return;
    krel::kglui::mouse_data r = data;
    if (r.item_id == outside_ui_id)
    {
        const int32_t mode = orvane_model_->local_orvane_data().ui.layout_mode;
        if (mode == 5)
        {
            r.x -= r.width / 2;
            r.width /= 2;
        }
        if (mode == 3 || mode == 5)
        {
            r.item_id = scene_3d_view_id;
            r.ctrl_down = true;
        }
    }
    // Previews of the show (20000127) are readdressed once the show exists.
    orvane_model_->handle_mouse(r);
}
} // namespace velkran
