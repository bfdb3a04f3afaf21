#include "app/application.h"

#include "app/fatal_exception_policy.h"
#include "app/product.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/gl_manager.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/show_interface.h"
#include "krel/system/event_log.h"
#include "krel/system/restart.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "krel/timer.h"
#include "krel/win32/splash_screen_impl.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

namespace velkran
{
namespace
{
const char* const source_name = "app/application";

std::unique_ptr<application> global_application;
std::mutex splash_mutex;
krel::win32::splash_screen* splash = nullptr;
bool splash_created = false;
std::atomic<bool> quit_signal_received{false};

void splash_text(const std::string& text)
{
    get_splash_screen()->set_text("progress", text);
}

double performance_counter_us()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void on_quit_signal(int)
{
    quit_signal_received.store(true);
}

// A profiler scope, opened only while profiling is on.
struct profiler_scope
{
    explicit profiler_scope(const char* name) : name_(name)
    {
        enabled_ = krel::monitoring::profiler_repository::instance()->is_enabled();
        if (enabled_)
            krel::monitoring::profiler_repository::instance()->start_profiler(name_);
    }
    ~profiler_scope()
    {
        if (enabled_)
            krel::monitoring::profiler_repository::instance()->stop_profiler(name_);
    }
    const char* name_;
    bool enabled_ = false;
};
} // namespace

void register_effects()
{
    krel::media::fx::fx_factory::instance()->register_effects();
}

application* get_application()
{
    return global_application.get();
}

void set_application(application* app)
{
    global_application.reset(app);
}

void destroy_application()
{
    global_application.reset();
}

krel::win32::splash_screen* get_splash_screen()
{
    std::lock_guard<std::mutex> lock(splash_mutex);
    if (!splash_created)
    {
        splash = new krel::win32::splash_screen();
        splash_created = true;
    }
    return splash;
}

void destroy_splash_screen()
{
    std::lock_guard<std::mutex> lock(splash_mutex);
    delete splash;
    splash = nullptr;
    splash_created = false;
}

void post_quit_request()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// Xlib ends the process with exit() once this returns, on whichever thread
// met the lost connection: the static destructors would then run while the
// main thread may be writing the project from them, and a save made of
// destroyed data could replace a good file. End at once instead: a save in
// progress never reaches its replace, so the last project file stays whole.
int on_display_lost(Display*)
{
    static const char text[] = "Velkran - the connection to the X server was lost; ending now.\n";
    [[maybe_unused]] const ssize_t written = ::write(2, text, sizeof text - 1);
    _exit(1);
}

void install_quit_signal_handlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // After the window layer's start (which installs its own), before the
    // first window.
    XSetIOErrorHandler(on_display_lost);
}

application::application()
{
    limiter_clock_us_ = performance_counter_us;
    krel::threading::main_thread_dispatcher::instance().set_main_thread();
}

void application::init(void*, bool hide_user_interface, uint32_t network_adapter)
{
    krel::kglui::kglui_interface* root = krel::kglui::kglui_interface::instance();
    root->set_hidden(true);

    model_.set_application(this);
    model_.set_views(&views_);
    controller_.set_model(&model_);
    views_.set_controller(&controller_);
    views_.set_model(&model_);

    splash_text("Network Initialization...");
    model_.set_network_adapter(network_adapter);
    model_.start_network_communication(krel::file_utils::make_path(
        krel::directory_manager::instance()->get_directory(krel::dir_project_config), "network_config", ".dat"));
    views_.set_windows_visible(false);

    splash_text("OpenGL Initialization...");
    views_.create(model_.local_orvane_data().auto_window_creation);
    krel::gl::manager::instance();
    root->set_screen_size(views_.get_main_view().get_width(), views_.get_main_view().get_height());

    splash_text("FXs Initialization...");
    // The effects compile their programs in the shared context, where every
    // window that draws a layer finds them.
    views_.get_shared_context()->make_current();
    register_effects();
    splash_text("Fonts & Skins Initialization...");
    krel::font_manager::instance()->set_font_directory(krel::directory_manager::instance()->get_directory(3));
    views_.get_shared_context()->make_current();
    root->init_skin_and_font(krel::directory_manager::instance()->get_directory(2));
    splash_text("Plugins Initialization...");
    splash_text("Loading Project...");
    controller_.init();
    model_.start_media_tasks();
    model_.start_module_server();
    model_.load_project(krel::orvane_model::make_project_file_path(""), 0);

    const int32_t role = model_.local_orvane_data().orvane_type;
    if (hide_user_interface || (role != 0 && role != 1))
        controller_.set_ui_enabled(false);
    root->set_hidden(false);

    destroy_splash_screen();
    views_.set_windows_visible(true);
    views_.show(true);
}

void application::limit_frame_rate()
{
    const krel::project_data& project = model_.get_project();
    if (!project.accurate_vsync)
        return;
    const double period_ms = 1000.0 / std::max(project.vsync_fps, 1.0);
    double now = limiter_clock_us_();
    while (period_ms > (now - limiter_previous_exit_us_) / 1000.0)
    {
        std::this_thread::yield();
        now = limiter_clock_us_();
    }
    limiter_previous_exit_us_ = now;
}

void application::update()
{
    auto* profiler = krel::monitoring::profiler_repository::instance();
    if (profiler->is_enabled())
        profiler->stop_profiler("application - anti-timer update");
    limit_frame_rate();
    // The show's playhead follows its clock before anything of the frame
    // reads it.
    model_.get_project().show_interface().update_time();

    krel::gl::gl_context* shared = views_.get_shared_context();
    if (shared == nullptr)
        return;
    shared->make_current();
    {
        profiler_scope scope("application - execute actions");
        krel::threading::main_thread_dispatcher::instance().execute();
    }
    {
        profiler_scope scope("application - pre update");
    }
    {
        profiler_scope scope("application - timer update win32");
        model_.timer_update_win32();
    }
    {
        profiler_scope scope("application - view update");
        views_.draw();
        krel::kglui::kglui_interface::instance()->clear_fullscreen_suspension();
    }
    {
        profiler_scope scope("application - post update");
        model_.post_update();
    }
    model_.refresh_profiler_view();
    shared->make_current();
    if (profiler->is_enabled())
        profiler->start_profiler("application - anti-timer update");
}

void application::update_sync()
{
    profiler_scope scope("timer_update_sync");
    model_.timer_update_sync();
}

void application::on_loop_start()
{
    controller_.refresh_all();
    views_.get_shared_context()->make_current();
}

void application::on_loop_end() {}

application::~application()
{
    model_.save(krel::orvane_model::make_project_file_path(""));
    const std::string text = std::string(version_text) + " is shutting down";
    krel::log_stream::info() << text;
    krel::win32::write_to_event_log(product_name, text, -1);

    // Only the project's own "tmp" folder, and only below a real project
    // folder: never a folder that came out of an empty project path.
    const std::string project = krel::directory_manager::instance()->get_directory(5);
    const std::string temporary = krel::directory_manager::instance()->get_directory(11);
    if (project.size() > 1 && temporary == project + "tmp/" && krel::file_utils::directory_exists(temporary))
        krel::file_utils::remove_directory_contents(temporary, true);

    if (krel::config_singleton::instance()->get_toggle(54))
    {
        krel::log_stream::info() << "Quitting immediately.";
        krel::system::exit_process(0, false);
    }
    krel::gl::tex_manager::destroy_instance();
}

int32_t main_loop()
{
    krel::timer sync_timer(5);
    sync_timer.callback_ = []
    {
        application* app = get_application();
        if (krel::report_assertion(app != nullptr, "app != 0", source_name, __LINE__))
            app->update_sync();
    };
    sync_timer.start_timer();
    if (application* app = get_application())
        app->on_loop_start();

    int32_t exit_code = 0;
    for (;;)
    {
        std::this_thread::yield();
        if (quit_signal_received.exchange(false))
            post_quit_request();
        SDL_Event event;
        if (SDL_PollEvent(&event) != 0)
        {
            if (event.type == SDL_QUIT)
                break;
            try
            {
                krel::gl::gl_window::dispatch_event(event);
            }
            catch (const std::exception& e)
            {
                handle_unhandled_exception(
                    std::string("Main::Unhandled Exception during messages dispatching\n") +
                        "Exception: " + e.what(),
                    true);
            }
            catch (...)
            {
                handle_unhandled_exception("Main::Unhandled Exception during messages dispatching\n", true);
            }
            continue;
        }
        std::string text;
        try
        {
            if (application* app = get_application())
                app->update();
        }
        catch (const std::exception& e)
        {
            text = std::string("Main::Unhandled Exception during timer_update() - Exception: ") + e.what();
        }
        catch (...)
        {
            text = "Main::Unhandled Exception during timer_update()\n";
        }
        if (!text.empty())
        {
            std::cout << text << std::endl;
            krel::log_stream::error() << text;
            // Written out, not closed: the policy and the rest of the run
            // still log.
            krel::log_manager::instance()->flush();
            handle_unhandled_exception(text, true);
        }
    }
    if (application* app = get_application())
        app->on_loop_end();
    sync_timer.stop_timer();
    return exit_code;
}
} // namespace velkran
