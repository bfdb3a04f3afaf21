#include "app/run_application.h"

#include "app/application.h"
#include "app/fatal_exception_policy.h"
#include "app/gl_self_tests.h"
#include "app/keyboard_mappable_module.h"
#include "app/product.h"
#include "app/start_up.h"
#include "krel/audio/audio_device_manager.h"
#include "krel/color_correction_interface_impl.h"
#include "krel/config_singleton_impl.h"
#include "krel/cue_interface.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_output.h"
#include "krel/gl/gl_manager.h"
#include "krel/gl/gl_self_test_registry.h"
#include "krel/gl/nvapi_wrapper_impl.h"
#include "krel/gl/query_impl.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/font/cp1252.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/vertex_array_impl.h"
#include "krel/gl/win32/display_enumerator.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/input_device/input_device_manager.h"
#include "krel/io/dmx/dmx_manager.h"
#include "krel/layer_services.h"
#include "krel/log_stream.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/observer.h"
#include "krel/product_version_info_impl.h"
#include "krel/sg/model_manager.h"
#include "krel/system/desktop_control.h"
#include "krel/system/event_log.h"
#include "krel/system/restart.h"
#include "krel/timing/scoped_duration_log.h"
#include "krel/undo_manager_impl.h"
#include "krel/win32/splash_screen_impl.h"

#include <SDL2/SDL.h>
#include <iostream>

namespace velkran
{
namespace
{
void announce(const char* name)
{
    std::cout << "Singleton - " << name << " - destruction" << std::endl;
}

void fill_splash(krel::win32::splash_screen* splash, bool show)
{
    if (show)
        splash->set_background(krel::file_utils::make_path(
            krel::directory_manager::instance()->get_directory(2), "splash_velkran.png"));
    const std::array<float, 4> white{1, 1, 1, 1};
    splash->add_text_field("version_label", white, "Arial", 21, 170, 358, 100, 21, 0, 2, false, 1 | 4);
    splash->add_text_field("build_type", white, "Arial", 20, 170, 384, 250, 20, 0, 2, false, 1);
    splash->add_text_field("version", white, "Arial", 20, 170, 404, 250, 40, 0, 2, true, 1);
    splash->add_text_field("progress", white, "Arial", 16, 170, 576, 250, 32, 0, 1, false, 1);
    splash->set_text("version_label", "Version");
    splash->set_text("build_type", "SHOW");
    splash->set_text("version", std::string("11.5") + "\n" + build_number);
    splash->set_text("progress", "Initializing...");
    if (show)
        splash->show();
}

// The log file opens in the project's logs folder and takes the messages
// logged so far. The log manager stays the same object: threads started
// before (the NVIDIA wrapper's, SDL's) may be logging into it.
void open_project_log()
{
    krel::log_manager::set_file_output(true);
    krel::log_manager::instance()->start_file_output();
}
} // namespace

void tear_down(bool composition_was_on)
{
    std::cout << "Singleton - color_correction_interface - release cuda resources" << std::endl;
    {
        krel::timing::scoped_duration_log timing("~application()");
        destroy_application();
    }
    announce("color_correction_interface");
    krel::color_correction_interface::destroy_instance();
    announce("input_device_manager");
    krel::input_device::input_device_manager::destroy_instance();
    announce("audio_device_manager");
    krel::audio::audio_device_manager::destroy_instance();
    announce("asio_driver_manager");
    announce("artnet");
    krel::io::dmx::dmx_manager::destroy_instance();
    announce("midi_interface");
    announce("matrix_switcher_device_manager");
    announce("projector_device_manager");
    krel::io::keyboard::keyboard_mappable_module::destroy_instance();
    announce("mappable_io_module_manager");

    krel::log_manager::instance()->stop_and_wait();
    if (composition_was_on)
        krel::system::set_composition(true);

    krel::media::fx::fx_factory::destroy_instance();
    // Its editor window lives in the UI root and it is an undo owner: it goes first.
    krel::cue_interface::destroy_instance();
    krel::undo_manager::destroy_instance();
    krel::config_singleton::destroy_instance();
    krel::kglui::kglui_interface::destroy_instance();
    krel::gl::nvapi_wrapper::destroy_instance();
    krel::observer_manager::destroy_instance();
    krel::monitoring::profiler_repository::destroy_instance();
    krel::font_manager::destroy_instance();
    krel::gl::framebuffer::report_leftovers();
    krel::gl::query::report_leftovers();
    krel::gl::vertex_array::report_leftovers();
    krel::gl::tex_manager::destroy_instance();
    krel::sg::model_manager::destroy_instance();
    krel::gl::manager::destroy_instance();
    krel::directory_manager::destroy_instance();
    krel::system::cursor_manager::destroy();
    krel::system::show_taskbar();
    krel::system::get_exit_signal().emit();
    std::cout << product_name << " - quit - done" << std::endl;
}

int32_t run_application(const std::vector<std::string>& arguments)
{
    // The lower layers' services that live above them (network log,
    // profiler, texture manager, file browser, stream read-back), before
    // anything logs, the options that end the run at once included.
    krel::install_layer_services();
    // Until this run is known to be the one instance that goes on, the log
    // stays in memory: a run that ends at once ("-help", a second instance)
    // writes nothing into the project, and the log file that opens in the
    // project's logs folder takes what was logged before.
    krel::log_manager::set_file_output(false);
    if (command_line_ends_run(arguments))
    {
        // Options that end the run touch neither the project, the registry
        // nor the working folder.
        start_up_settings settings;
        const command_line_result parsed = parse_command_line(arguments, settings, std::cout, std::cerr);
        krel::log_manager::instance()->stop_and_wait();
        return parsed == command_line_result::failed ? 1 : 0;
    }
    setup_directories(std::cout, std::cerr);
    const std::string starting = std::string(version_text) + " is starting";
    krel::log_stream::info() << starting;
    krel::win32::write_to_event_log(product_name, starting, -1);

    start_up_settings settings;
    const command_line_result parsed = parse_command_line(arguments, settings, std::cout, std::cerr);
    if (parsed != command_line_result::go_on)
    {
        // The log's writer ends before the process does.
        krel::log_manager::instance()->stop_and_wait();
        return parsed == command_line_result::failed ? 1 : 0;
    }

    // The windows and GL contexts are X11 and GLX ones: without an X display
    // (SDL may still start on another video driver) every frame would fail
    // again and fill the log and the disk. End with the reason instead.
    const bool video_started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    const char* video_driver = video_started ? SDL_GetCurrentVideoDriver() : nullptr;
    if (video_driver == nullptr || std::string(video_driver) != "x11")
    {
        const std::string reason =
            video_started ? std::string("no X display; video driver ") + video_driver : SDL_GetError();
        krel::log_stream::error() << "SDL_Init failed : " << reason;
        std::cerr << "Velkran needs an X display (" << reason << "); ending." << std::endl;
        SDL_Quit();
        krel::monitoring::profiler_repository::destroy_instance();
        krel::log_manager::instance()->stop_and_wait();
        return 1;
    }
    {
        float ddpi = 0, hdpi = 0, vdpi = 0;
        if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0)
            krel::kglui::kglui_interface::instance()->set_ui_zoom(hdpi / 96.0f);
    }
    krel::gl::nvapi_wrapper::instance()->apply_start_up_settings(!settings.apply_nvidia_defaults);

    if (settings.check_single_instance && !krel::system::create_single_instance_object(single_instance_name))
    {
        if (settings.show_second_instance_message)
            krel::gl::show_blocking_message(
                "Qyx Velkran", "Another instance of Velkran is already running, please close/kill it "
                               "first.");
        std::cerr << "Another instance of Velkran is already running; this one ends." << std::endl;
        krel::monitoring::profiler_repository::destroy_instance();
        // The threads started so far end before the process does.
        krel::gl::nvapi_wrapper::destroy_instance();
        krel::log_manager::instance()->stop_and_wait();
        SDL_Quit();
        return second_instance_exit_code;
    }
    open_project_log();

    fill_splash(get_splash_screen(), settings.show_splash);
    if (settings.hide_taskbar)
        krel::system::hide_taskbar();
    install_quit_signal_handlers();
    const bool composition_was_on = krel::system::is_composition_enabled();
    std::cout << "Aero state was : " << (composition_was_on ? 1 : 0) << std::endl;
    if (composition_was_on && settings.disable_composition)
        krel::system::set_composition(false);

    if (!settings.skin_directory.empty())
    {
        const std::string resolved = resolve_skin_directory(settings.skin_directory, std::cout);
        if (resolved.empty())
        {
            krel::system::exit_process(9, false);
            return 9;
        }
        krel::directory_manager::instance()->set_directory(2, resolved + "/");
        krel::kglui::kglui_interface::instance()->skin_.ui_scale_ = settings.skin_ui_scale;
    }
    krel::log_stream::verbose() << "The system timer resolution needs no change here.";

    set_application(new application());
    krel::config_singleton::instance()->set_toggle(59, !settings.skin_directory.empty());
    get_application()->init(nullptr, settings.hide_user_interface, settings.network_adapter);
    if (settings.scale_override > 0)
        krel::kglui::kglui_interface::instance()->set_ui_zoom(settings.scale_override);
    if (!get_created_project_directory().empty())
    {
        // A project name the registry gave but no folder had: the user sees
        // that an empty project was made, not just an empty window.
        const std::string text = "The project \"" + views::get_project_name() +
                                 "\" did not exist: a new, empty project was made in " +
                                 get_created_project_directory() + ".";
        krel::log_stream::warning() << text;
        krel::kglui::show_message_box(krel::utf8_to_cp1252(text).c_str(), false, false);
    }

    if (!settings.gl_test_name.empty())
    {
        register_gl_self_tests();
        get_application()->get_views().get_shared_context()->make_current();
        krel::gl::gl_object_tests().run(settings.gl_test_name);
    }
    if (!settings.test_name.empty())
        krel::gl::gl_primitive_tests().run(settings.test_name);

    const int32_t code = main_loop();
    tear_down(composition_was_on);
    SDL_Quit();
    return code;
}
} // namespace velkran
