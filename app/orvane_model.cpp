#include "app/orvane_model.h"

#include "app/application.h"
#include "app/fatal_exception_policy.h"
#include "app/views.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/log_stream.h"
#include "krel/system/atomic_file.h"
#include "krel/system/restart.h"
#include "krel/timing/clock.h"
#include "krel/undo_manager_impl.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace krel
{
namespace
{
std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

std::string side_file_path(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                                 ? path.substr(0, dot)
                                 : path;
    return stem + ".uuc";
}

bool write_atomically(const std::string& path, const std::string& text)
{
    system::atomic_file file(path);
    if (!file.is_open() || !file.write(text.data(), text.size()) || !file.commit())
    {
        log_stream::error() << "orvane_model::save : could not write " << path;
        return false;
    }
    return true;
}

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}
} // namespace

orvane_model::orvane_model() : local_id_(host_name()), mouse_data_(new std::vector<kglui::mouse_data>())
{
    clock_ms_ = [] { return timing::get_time_ms(); };
    new_project();
}

orvane_model::~orvane_model()
{
    delete mouse_data_;
}

orvane_data& orvane_model::local_orvane_data()
{
    return project_.servers[local_id_];
}

const orvane_data& orvane_model::local_orvane_data() const
{
    static const orvane_data empty;
    const auto found = project_.servers.find(local_id_);
    return found != project_.servers.end() ? found->second : empty;
}

void orvane_model::new_project()
{
    project_ = project_data();
    orvane_data& local = project_.servers[local_id_];
    local.ip_id = local_id_;
    local.orvane_type = 0;
    project_.selected_orvane = local_id_;
}

std::string orvane_model::make_project_file_path(const std::string& name)
{
    return file_utils::make_path(directory_manager::instance()->get_directory(6),
                                 name.empty() ? "default_save" : name, ".ovd");
}

bool orvane_model::open_project(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        log_stream::info() << "No project at " << path << " : starting a new project.";
        new_project();
        return true;
    }
    project_data loaded;
    if (!loaded.read(file))
    {
        log_stream::error()
            << "orvane_model::open_project : " << path
            << " is not a whole project document ; a new project is started and the file is kept.";
        new_project();
        return false;
    }
    project_ = loaded;
    if (project_.servers.find(local_id_) == project_.servers.end())
    {
        orvane_data& local = project_.servers[local_id_];
        local.ip_id = local_id_;
    }

    std::ifstream side(side_file_path(path), std::ios::binary);
    if (side)
    {
        // A reload keeps the zoom the display gave.
        kglui::kglui_interface* ui = root();
        const float zoom = ui->system_zoom;
        std::string token;
        while (side >> token)
        {
            if (token == "<kglui>")
            {
                ui->read_settings(side);
                side >> token; // </kglui>
            }
        }
        ui->set_ui_zoom(zoom);
    }
    return true;
}

bool orvane_model::save(const std::string& path)
{
    kglui::kglui_interface* ui = root();
    ui->save_workspace(0);
    std::ostringstream document;
    project_.write(document);
    std::ostringstream settings;
    settings << "<kglui>\n";
    ui->write_settings(settings);
    settings << "\n</kglui>\n";
    const bool saved = write_atomically(path, document.str());
    return write_atomically(side_file_path(path), settings.str()) && saved;
}

double orvane_model::fade_level_at(int64_t now) const
{
    if (!fading_)
        return fade_target_;
    const double progress = std::clamp(double(now - fade_start_) / double(fade_time_ms), 0.0, 1.0);
    return fade_from_ + (fade_target_ - fade_from_) * progress;
}

void orvane_model::start_output_fade(double target)
{
    const int64_t now = clock_ms_();
    fade_from_ = fade_level_at(now);
    fade_target_ = target;
    fade_start_ = now;
    fading_ = true;
}

double orvane_model::get_output_fade() const
{
    return fade_level_at(clock_ms_());
}

void orvane_model::timer_update_win32()
{
    velkran::install_fatal_exception_policy(config_singleton::instance()->get_restart_on_thread_crash());
    if (views_ != nullptr)
        views_->set_fade_level(get_output_fade());
    // A deferred action runs once the windows have faded out.
    if (deferred_event_ && deferred_event_->id > 0 && clock_ms_() - fade_start_ >= fade_time_ms)
    {
        if (views_ != nullptr)
            views_->show(false);
        kglui::event pending = *deferred_event_;
        execute_event(pending);
    }
}

bool orvane_model::defer_event(const kglui::event& e)
{
    if (deferred_event_ && deferred_event_->id > 0)
        return true;
    start_output_fade(0.0);
    deferred_event_ = std::make_unique<kglui::event>(e);
    return false;
}

void orvane_model::timer_update_sync() {}

bool orvane_model::get_value(kglui::event&)
{
    // The show, the scene and the cues answer here once they exist.
    return false;
}

void orvane_model::handle_mouse(const kglui::mouse_data& data)
{
    mouse_data_->push_back(data);
    if (mouse_data_->size() > 64)
        mouse_data_->erase(mouse_data_->begin());
}

const std::vector<kglui::mouse_data>& orvane_model::get_received_mouse_data() const
{
    return *mouse_data_;
}

void orvane_model::post_quit()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void orvane_model::execute_event(kglui::event& e)
{
    received_ids_.push_back(e.id);
    if (received_ids_.size() > 256)
        received_ids_.erase(received_ids_.begin());
    kglui::kglui_interface* ui = root();
    const bool local = !e.ne;
    switch (e.id)
    {
    case 16:
        if (local)
            ui->set_hidden(ui->get_global_show());
        return;
    case 17:
    case 18:
        if (local)
            ui->cycle_top_containers(e.id == 17);
        return;
    case 19:
        if (local)
        {
            if (ui->is_fullscreen())
                ui->suspend_fullscreen();
            else
                ui->restore_fullscreen();
        }
        return;
    case 20:
        if (local)
            ui->gather_windows();
        return;
    case 242:
    case 130001010:
        // Saved and ended after the windows faded out.
        if (local && defer_event(e))
        {
            deferred_event_.reset();
            save(make_project_file_path(""));
            post_quit();
        }
        return;
    case 10003423:
        if (local)
            system::exit_process(0, false);
        return;
    case 313:
        if (local)
            undo_manager::instance()->undo();
        return;
    case 314:
        if (local)
            undo_manager::instance()->redo();
        return;
    case 328:
        if (views_ != nullptr)
        {
            const bool on = local ? !views_->get_vsync() : e.b;
            views_->set_vsync(on);
            e.b = on;
        }
        return;
    case 357:
        ui->reload_skin(directory_manager::instance()->get_directory(2));
        return;
    case 10003024:
        input_lock_mode_ = e.i;
        return;
    case 130004001:
        ui->set_zui_pan({0, 0});
        ui->zui_zoom = 1.0f;
        return;
    case 130004002:
        ui->hide_all_top_containers();
        return;
    case 130004003:
        ui->take_screenshots(true);
        return;
    case 130004005:
        if (kglui::container* front = ui->get_top_container())
            front->set_visible(false);
        return;
    case 130005010:
        ui->reset_workspaces();
        return;
    default:
        break;
    }
    if (e.id >= 130005001 && e.id <= 130005004)
    {
        if (!e.ne)
            ui->apply_workspace(e.id - 130005000);
        return;
    }
    if (e.id >= 130005006 && e.id <= 130005009)
    {
        if (!e.ne)
            ui->save_workspace(e.id - 130005005);
        return;
    }
    // The owners of the other actions are not part of this build yet.
    if (reported_ids_.insert(e.id).second)
        log_stream::verbose() << "orvane_model : action " << e.id << " has no handler yet ; dropped.";
}
} // namespace krel
