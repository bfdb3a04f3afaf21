// Writes the bundled demo show into a project folder, with the program's own
// model and writers, so that it always loads in the program built beside it:
//
//   demo_project PROJECT_FOLDER
//
// The folder must already hold the media the build made with ffmpeg
// (content/demo_clip.mp4 and content/demo_still.png). The show: one sequence
// on one screen object, a layer playing the clip and a layer with the still
// picture over it, fading in and out; the scene: the screen and one projector
// that looks at it, linked to this server's one output window. The server
// record is also the project's default settings, so that any machine that
// opens the project takes it.
#include "app/orvane_model.h"
#include "app/project_data.h"
#include "krel/directory_manager.h"
#include "krel/layer_services.h"
#include "krel/log_manager_impl.h"
#include "krel/media/media_item.h"
#include "krel/media/media_library.h"
#include "krel/media/media_system.h"
#include "krel/media/media_task_manager.h"
#include "krel/sg/primitive.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/show/layer_container_impl.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/threading/main_thread_dispatcher.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

namespace
{
namespace fs = std::filesystem;

constexpr const char* clip_name = "demo_clip.mp4";
constexpr const char* still_name = "demo_still.png";
// The clip, the screen's canvas and the output share one size, so that the
// output shows the clip's pixels one to one.
constexpr int32_t canvas_width = 640;
constexpr int32_t canvas_height = 360;
// The clip plays on a one-day stretch of the show, its 20 s looping.
constexpr double show_seconds = 86400.0;
// The clip's opacity parameter.
constexpr int64_t opacity_parameter = 5;

krel::timing::time seconds(double s)
{
    return krel::timing::time(s * 1e6);
}

bool read_media(krel::media::media_system& system)
{
    system.get_task_manager().enqueue_task(
        std::make_shared<krel::media::media_task_refresh_library>(system.get_system_preferences()), false);
    if (!system.get_task_manager().wait_idle(120000))
        return false;
    krel::threading::main_thread_dispatcher::instance().execute();
    const krel::media::media_library& library = system.get_library();
    return library.has_media(clip_name) && library.has_media(still_name);
}

// The screen: the built-in plane at the canvas's aspect, 3.2 m wide, facing
// the projector 4 m in front of it. The projector's picture covers it
// exactly.
void build_scene(krel::sg::scene_graph& scene, int32_t& screen_id, int32_t& projector_id)
{
    const double width = 3.2;
    const double height = width * canvas_height / canvas_width;
    const double distance = 4.0;
    krel::sg::primitive::pointer screen = krel::sg::scene_graph::create_primitive(0, "Plane");
    screen->set_model_name("Plane", true);
    screen->set_label("Screen");
    screen->set_scale_abs({width, height, 1.0}, false);
    screen->pix_res_ = {double(canvas_width), double(canvas_height)};
    scene.add_primitive(screen, false);
    screen_id = screen->id_;

    krel::sg::primitive::pointer made = krel::sg::scene_graph::create_primitive(4, "Projector");
    auto* projector = dynamic_cast<krel::sg::projector*>(made.get());
    made->set_label("Projector");
    scene.add_primitive(made, false);
    projector_id = made->id_;
    if (projector == nullptr)
        return;
    krel::sg::view_control& view = projector->get_view_control();
    view.frame_.set_identity();
    view.frame_(2, 3) = distance;
    view.pan_ = view.tilt_ = 0.0;
    view.look_at({0.0, 0.0, 0.0});
    view.view_fovy_ = 2.0 * std::atan(height / 2.0 / distance) * 180.0 / 3.14159265358979323846;
    view.view_aspect_ratio_ = double(canvas_width) / double(canvas_height);
    view.fix_data_.linked_ids.push_back({screen_id, false});
    projector->sync_pose_from_view();
    made->translation_abs_ = {0.0, 0.0, distance};
}

std::shared_ptr<krel::show::layer_container> media_clip(const std::string& media, double start, double duration)
{
    auto clip = std::make_shared<krel::show::layer_container>();
    clip->set_id(krel::show::sequence_interface::take_container_id());
    clip->set_start(seconds(start));
    clip->set_duration(seconds(duration));
    clip->set_media_mode(krel::show::media_mode_media);
    clip->get_state().set_media_name(media);
    return clip;
}

bool build_show(krel::show::show_interface& show, int32_t screen_id)
{
    krel::show::sequence_interface& sequences = show.get_settings().get_sequence_interface();
    krel::show::sequence* sequence =
        sequences.get_sequences_size() > 0 ? sequences.get_sequence(0) : sequences.create_sequence(true);
    if (sequence == nullptr)
        return false;
    sequence->set_name("Demo");
    sequence->set_duration(seconds(show_seconds));
    sequence->set_auto_loop(true);
    sequence->update_data();
    krel::show::sub_sequence* screen = sequence->find_sub_sequence_by_screen(screen_id);
    if (screen == nullptr)
        return false;

    krel::show::layer* video = screen->insert_layer(-1, true);
    video->set_name("Clip");
    video->add_container(media_clip(clip_name, 0.0, show_seconds));

    // The still picture fades in over the clip and stays.
    krel::show::layer* title = screen->insert_layer(video->get_id(), false);
    title->set_name("Title");
    auto still = media_clip(still_name, 0.0, show_seconds);
    still->set_default_value(opacity_parameter, 0.0);
    for (const auto& [at, value] : {std::pair{1.0, 0.0}, {3.0, 1.0}})
        still->set_keyframe_value(opacity_parameter, true, seconds(at), value);
    still->set_parameter_enabled(opacity_parameter, true);
    title->add_container(still);

    // The show plays from its start.
    show.set_time(seconds(0.0), 0, true);
    show.get_controller().time_line_.set_speed(1.0);
    return true;
}

void set_up_server(krel::orvane_model& model, int32_t projector_id)
{
    krel::project_data& project = model.get_project();
    krel::orvane_data& server = model.local_orvane_data();
    // A display master: it shows the interface and draws its outputs.
    server.orvane_type = 1;
    server.auto_window_creation = false;
    server.canvas_width = canvas_width;
    server.canvas_height = canvas_height;
    krel::ui_options options = server.ui;
    // The main window and the output window side by side on a 1920 x 1080
    // screen.
    options.controller_resolution_x = 1280;
    options.controller_resolution_y = 1080;
    options.projector_resolution_x = canvas_width;
    options.projector_resolution_y = canvas_height;
    options.draw_canvas_view = true;
    server.set_ui_options(options);
    server.outputs.assign(1, krel::orvane_output{});
    server.outputs[0].name = "Output 1";
    server.outputs[0].linked_output = projector_id;
    project.set_default_settings_id(project.get_local_id());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: demo_project PROJECT_FOLDER" << std::endl;
        return 2;
    }
    const fs::path project = fs::absolute(argv[1]);
    // The program's own start-up first: the project's writers reach the
    // network log and the other services above the lower layers.
    krel::install_layer_services();
    krel::log_manager::set_file_output(false);
    krel::threading::main_thread_dispatcher::instance().set_main_thread();
    krel::register_startup_directories(krel::get_program_directory(), project.string());

    int32_t screen_id = -1;
    int32_t projector_id = -1;
    bool built = false;
    {
        krel::orvane_model model;
        model.new_project();
        krel::project_data& data = model.get_project();
        if (!read_media(data.get_media_system()))
        {
            std::cerr << "demo_project: the media library did not find " << clip_name << " and " << still_name
                      << " in " << (project / "content").string() << std::endl;
            return 1;
        }
        build_scene(data.scene_graph(), screen_id, projector_id);
        set_up_server(model, projector_id);
        built = build_show(data.show_interface(), screen_id);
        if (!built)
        {
            std::cerr << "demo_project: the show could not be built" << std::endl;
            return 1;
        }
        if (!model.save(krel::orvane_model::make_project_file_path("")))
        {
            std::cerr << "demo_project: the project could not be written" << std::endl;
            return 1;
        }
    }
    // The network settings and the io modules' file are the machine's own:
    // the program makes them with its defaults on the first run.
    for (const char* own : {"network_config.dat", "default_save.io"})
        fs::remove(project / "config" / own);
    std::cout << "demo_project: wrote " << krel::orvane_model::make_project_file_path("") << std::endl;
    krel::log_manager::instance()->stop_and_wait();
    return 0;
}
