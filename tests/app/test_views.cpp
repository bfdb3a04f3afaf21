#include "app/application.h"
#include "app/fatal_exception_policy.h"
#include "app/orvane_controller.h"
#include "app/orvane_dialog.h"
#include "app/orvane_model.h"
#include "app/orvane_view.h"
#include "app/views.h"
#include "krel/blending/blending_interface.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_ui.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using krel::kglui::kglui_interface;
using velkran::viewport_rect;

struct placement
{
    int32_t x, y, width, height;
    bool operator==(const placement&) const = default;
};

placement placed(krel::orvane_dialog* dialog)
{
    placement p{};
    dialog->get_position(p.x, p.y, p.width, p.height);
    return p;
}

std::ostream& operator<<(std::ostream& os, const placement& p)
{
    return os << p.x << "," << p.y << " " << p.width << "x" << p.height;
}

// The toolkit's screen areas, which follow the main view's size.
std::vector<placement> screen_areas()
{
    std::vector<placement> areas;
    for (const auto& a : krel::kglui::kglui_interface::instance()->screen_areas_)
        areas.push_back({a.x, a.y, a.width, a.height});
    return areas;
}

class views_test : public krel::gl::test::gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        kglui_interface::destroy_instance();
        krel::directory_manager::instance()->set_directory(2, KREL_SKIN_DIR);
        // The main view reads its logo from the skin folder when it is made.
        views = std::make_unique<velkran::views>();
        controller.set_model(&model);
        model.set_views(views.get());
        views->set_controller(&controller);
        views->set_model(&model);
        views->set_display_source([this] { return displays; });
        server().ui.projector_resolution_x = 40;
        server().ui.projector_resolution_y = 30;
        server().ui.controller_resolution_x = 64;
        server().ui.controller_resolution_y = 48;
    }
    void TearDown() override
    {
        views.reset();
        kglui_interface::destroy_instance();
        gl_fixture::TearDown();
    }
    krel::orvane_data& server() { return model.local_orvane_data(); }
    void outputs(int32_t n) { server().outputs.assign(size_t(n), krel::orvane_output{}); }

    krel::orvane_model model;
    velkran::orvane_controller controller;
    std::unique_ptr<velkran::views> views;
    krel::display_layout displays;
};

TEST_F(views_test, the_default_layout_places_the_windows_by_role_and_output_count)
{
    struct layout_case
    {
        int32_t role;
        int32_t outputs;
        bool canvas;
        int32_t projector_width;
        std::vector<placement> windows;
        std::vector<bool> visible;
        bool main_has_projector;
    };
    const layout_case cases[] = {
        // A controller with outputs: the user interface only.
        {0, 2, true, 40, {{0, 0, 64, 48}, {0, 0, 1920, 1080}}, {true, false}, false},
        {2, 1, true, 40, {{0, 0, 64, 48}, {64, 0, 40, 30}}, {true, true}, false},
        {2, 2, false, 40, {{0, 0, 80, 30}}, {true}, true},
        // 12803 with three outputs counts as 1280 per output.
        {2, 3, true, 12803, {{0, 0, 64, 48}, {64, 0, 3840, 30}}, {true, true}, false},
        {2, 4, true, 40, {{0, 0, 80, 30}, {80, 0, 80, 30}}, {true, true}, true},
    };
    for (const auto& c : cases)
    {
        server().orvane_type = c.role;
        server().ui.draw_canvas_view = c.canvas;
        server().ui.projector_resolution_x = c.projector_width;
        outputs(c.outputs);
        views->create(false);
        views->show(true);
        ASSERT_EQ(views->dialog_count(), int32_t(c.windows.size())) << c.role << "/" << c.outputs;
        for (int32_t i = 0; i < views->dialog_count(); ++i)
        {
            EXPECT_EQ(placed(views->get_dialog(i)), c.windows[size_t(i)])
                << c.role << "/" << c.outputs << " " << i;
            EXPECT_EQ(views->get_dialog(i)->is_visible(), c.visible[size_t(i)]) << c.role << "/" << c.outputs;
        }
        EXPECT_EQ(views->get_dialog(0)->main_view_, &views->get_main_view());
        EXPECT_EQ(views->get_dialog(0)->projector_view_ != nullptr, c.main_has_projector)
            << c.role << "/" << c.outputs;
    }
}

TEST_F(views_test, automatic_creation_gives_a_window_per_display_and_numbers_outputs_after_the_interface_head)
{
    krel::display_group first;
    first.heads.push_back({64, 48, 0, 0});
    krel::display_group second;
    second.type = 1;
    second.heads.push_back({40, 30, 64, 0});
    second.heads.push_back({40, 30, 104, 0});
    displays = {first, second};
    server().orvane_type = 2;
    outputs(2);
    views->create(true);
    ASSERT_EQ(views->dialog_count(), 2);
    ASSERT_EQ(views->get_projector_views().size(), 2u);
    EXPECT_TRUE(views->get_projector_views()[0]->get_outputs().empty());
    EXPECT_EQ(views->get_projector_views()[1]->get_outputs(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(views->get_projector_views()[1]->get_width(), 80);
    EXPECT_EQ(placed(views->get_dialog(0)), (placement{0, 0, 64, 48}));
    EXPECT_EQ(placed(views->get_dialog(1)), (placement{104, 0, 80, 30}));
    EXPECT_EQ(views->get_dialog(0)->projector_view_, nullptr);
    EXPECT_TRUE(views->get_dialog(0)->canvas_flag_);
    EXPECT_EQ(views->get_dialog(1)->projector_view_, views->get_projector_views()[1].get());
    EXPECT_EQ(views->get_dialog(1)->main_view_, nullptr);
    EXPECT_EQ(server().ui.stored_layout.size(), 2u);
}

TEST_F(views_test, a_rebuild_without_automatic_creation_gives_one_window_and_the_three_screen_areas)
{
    server().orvane_type = 2;
    outputs(3);
    views->create(false);
    views->recreate_dialogs(false);
    ASSERT_EQ(views->dialog_count(), 1);
    // Canvas view on: the interface beside the three outputs.
    EXPECT_EQ(placed(views->get_dialog(0)), (placement{0, 0, 64 + 120, 48}));
    const auto& areas = kglui_interface::instance()->screen_areas_;
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].width, 32);
    EXPECT_EQ(areas[1].width, 64);
    EXPECT_EQ(areas[2].x, 32);

    server().ui.custom_projector_resolution = true;
    server().outputs[1].o_x = 200;
    server().outputs[1].c_width = 50;
    views->recreate_dialogs(false);
    // Placed outputs reach to their right edge; the others follow on.
    EXPECT_EQ(placed(views->get_dialog(0)), (placement{0, 0, 290, 48}));
}

TEST_F(views_test, opening_a_project_remakes_the_outputs_the_panels_the_editors_view_and_the_blending)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velkran_views_open";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "show.ovd").string();
    // The project's side files go to the test's own folder.
    krel::directory_manager* directories = krel::directory_manager::instance();
    const std::string previous_config = directories->get_directory(6);
    directories->set_directory(6, folder.string() + "/");
    krel::config_singleton* config = krel::config_singleton::instance();
    const bool fbx_animation = config->get_toggle(56);

    // The project on disk: three outputs in windows laid out from the
    // server's record (not from the displays), a projector lighting a wall,
    // the FBX animation on. The screen areas follow the main view's size.
    server().orvane_type = 2;
    server().auto_window_creation = false;
    outputs(3);
    views->create(false);
    views->recreate_dialogs(false);
    std::vector<placement> three;
    for (int32_t i = 0; i < views->dialog_count(); ++i)
        three.push_back(placed(views->get_dialog(i)));
    const std::vector<placement> areas = screen_areas();
    krel::sg::scene_graph& scene = model.get_project().scene_graph();
    auto* projector = dynamic_cast<krel::sg::projector*>(scene.add_projector());
    ASSERT_NE(projector, nullptr);
    auto wall = krel::sg::scene_graph::create_primitive_from_name("wall");
    scene.add_primitive(wall, false);
    projector->get_view_control().fix_data_.linked_ids.push_back({wall->id_, false});
    // The load replaces the primitives: only their ids are kept.
    const int32_t projector_id = projector->id_;
    const int32_t wall_id = wall->id_;
    config->set_toggle(56, true);
    server().msaa = true;
    ASSERT_TRUE(model.save(path));

    // What runs now differs in each of them.
    config->set_toggle(56, false);
    auto probe = std::make_shared<krel::sg::model_3d>();
    probe->set_name("probe_before_open");
    krel::sg::model_manager::instance()->add_model(probe);
    outputs(1);
    server().ui.controller_resolution_x = 100;
    server().msaa = false;
    kglui_interface::instance()->multisample_ = false;
    views->recreate_dialogs(false);
    ASSERT_NE(placed(views->get_dialog(0)), three.front());
    ASSERT_NE(screen_areas(), areas);
    auto* panel = new krel::kglui::widget("network", 9101, true, false, false, {0, 0});
    for (int32_t id : {319, 320, 321, 324})
        panel->add_item(new krel::kglui::label("", id));
    kglui_interface::instance()->add_top_container(panel);
    model.get_network().udp_port = 51234;
    model.get_network().host_name = "stage-left";
    krel::sg::sg_ui& editor = model.get_scene_editor();
    editor.set_current_view_id(projector->id_);
    krel::sg::view_control goal = projector->get_view_control();
    goal.frame_(0, 3) += 3.0;
    editor.start_view_transition(goal);
    ASSERT_TRUE(editor.get_view_transition().active_);
    auto& keys = scene.get_key_interface();
    keys.get_blending_interface().gpu_cache.clear();

    ASSERT_TRUE(model.load_project(path));

    ASSERT_EQ(views->dialog_count(), int32_t(three.size()));
    for (int32_t i = 0; i < views->dialog_count(); ++i)
        EXPECT_EQ(placed(views->get_dialog(i)), three[size_t(i)]) << i;
    EXPECT_EQ(screen_areas(), areas);
    EXPECT_TRUE(kglui_interface::instance()->multisample_) << "the interface draws as the project says";
    EXPECT_EQ(kglui_interface::instance()->find_item_by_id(319)->get_label(), "51234");
    EXPECT_EQ(kglui_interface::instance()->find_item_by_id(324)->get_label(), "stage-left");
    EXPECT_FALSE(editor.get_view_transition().active_) << "the camera it moved was read anew";
    EXPECT_EQ(editor.get_current_view_id(), projector_id);
    editor.advance_view_transition();
    const auto& cache = keys.get_blending_interface().gpu_cache;
    ASSERT_EQ(cache.count(0), 1u);
    EXPECT_EQ(cache.at(0).count(wall_id), 1u) << "the loaded preset's blending";
    EXPECT_TRUE(config->get_toggle(56));
    EXPECT_EQ(krel::sg::model_manager::instance()->get_model("probe_before_open"), nullptr)
        << "the models were reloaded for the FBX animation";

    // Opened again with the option as it is: the models stay; a view that
    // names no camera gives the free view.
    krel::sg::model_manager::instance()->add_model(probe);
    editor.set_current_view_id(4242);
    ASSERT_TRUE(model.load_project(path));
    EXPECT_NE(krel::sg::model_manager::instance()->get_model("probe_before_open"), nullptr);
    EXPECT_EQ(editor.get_current_view_id(), -1);
    krel::sg::model_manager::instance()->remove_model("probe_before_open");
    config->set_toggle(56, fbx_animation);
    directories->set_directory(6, previous_config);
    std::filesystem::remove_all(folder);
}

TEST_F(views_test, the_fade_darkens_the_whole_window_and_the_logo_shows_only_with_the_canvas_flag)
{
    server().orvane_type = 0;
    server().ui.controller_resolution_x = 320;
    server().ui.controller_resolution_y = 128;
    views->create(false);
    views->show(true);
    krel::orvane_dialog* main = views->get_dialog(0);
    ASSERT_TRUE(views->get_main_view().has_logo());
    // A point on the left stroke of the logo's mark, half way down the 160 x 64
    // picture at the bottom right.
    auto logo_pixel = [&]
    {
        main->get_context()->make_current();
        main->internal_draw();
        glReadBuffer(GL_BACK);
        return krel::gl::test::read_pixel(160 + 67, 32);
    };
    main->set_fade_level(1.0);
    const auto full = logo_pixel();
    EXPECT_NEAR(full[0], 128, 6);
    main->set_fade_level(0.25);
    const auto faded = logo_pixel();
    EXPECT_NEAR(faded[0], full[0] * 0.25, 4);
    EXPECT_EQ(views->get_main_view().last_logo_, (viewport_rect{160, 0, 160, 64}));
    main->set_fade_level(1.0);
    main->canvas_flag_ = false;
    EXPECT_LE(logo_pixel()[0], 2);
}

TEST_F(views_test, the_locked_state_tints_the_interface_blue)
{
    server().orvane_type = 0;
    views->create(false);
    krel::orvane_dialog* main = views->get_dialog(0);
    main->set_fade_level(1.0);
    kglui_interface::instance()->init_skin_and_font(KREL_SKIN_DIR);
    krel::kglui::event lock(0, 10003024, int32_t(2));
    model.execute_event(lock);
    main->get_context()->make_current();
    main->internal_draw();
    glReadBuffer(GL_BACK);
    const auto corner = krel::gl::test::read_pixel(2, 20);
    EXPECT_NEAR(corner[2], 128, 8);
    EXPECT_LE(corner[0], 8);
}

TEST_F(views_test, a_texture_made_in_the_main_window_is_drawn_in_an_output_window)
{
    server().orvane_type = 2;
    outputs(1);
    views->create(false);
    ASSERT_EQ(views->dialog_count(), 2);
    views->get_dialog(0)->get_context()->make_current();
    krel::gl::texture_rectangle texture(true);
    const unsigned char green[4] = {0, 255, 0, 255};
    texture.put_data(1, 1, green, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    glFinish();

    krel::orvane_dialog* output = views->get_dialog(1);
    ASSERT_TRUE(output->get_context()->make_current());
    glViewport(0, 0, 40, 30);
    krel::gl::test::clear_to(0, 0, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    texture.draw(0, 0, 1, 1, true, false, false);
    glReadBuffer(GL_BACK);
    const auto pixel = krel::gl::test::read_pixel(20, 15);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[0], 0);
    views->get_dialog(0)->get_context()->make_current();
}

TEST(layout_mode_test, modes_split_the_interface_area_at_its_integer_half)
{
    using velkran::get_layout_parts;
    EXPECT_EQ(get_layout_parts(1, 1921, 100).canvas, (viewport_rect{0, 0, 1921, 100}));
    EXPECT_EQ(get_layout_parts(1, 1921, 100).scene.width, 0);
    EXPECT_EQ(get_layout_parts(3, 1921, 100).scene, (viewport_rect{0, 0, 1921, 100}));
    EXPECT_EQ(get_layout_parts(5, 1921, 100).canvas, (viewport_rect{0, 0, 960, 100}));
    EXPECT_EQ(get_layout_parts(5, 1921, 100).scene, (viewport_rect{960, 0, 960, 100}));
    EXPECT_EQ(get_layout_parts(7, 1921, 100).scene, (viewport_rect{0, 0, 960, 100}));
    EXPECT_EQ(get_layout_parts(7, 1921, 100).canvas, (viewport_rect{960, 0, 960, 100}));
    EXPECT_EQ(get_layout_parts(2, 1921, 100).canvas.width + get_layout_parts(2, 1921, 100).scene.width, 0);
}

TEST(projector_view_test, outputs_get_viewports_side_by_side_letterboxed_or_at_their_custom_place)
{
    krel::orvane_model model;
    krel::orvane_data& server = model.local_orvane_data();
    server.auto_window_creation = false;
    server.outputs.assign(3, krel::orvane_output{});
    velkran::projector_view view({0, 1, 2});
    view.set_model(&model);
    view.set_size(3840, 1080);
    auto viewports = view.get_viewports(100, 1080);
    ASSERT_EQ(viewports.size(), 3u);
    EXPECT_EQ(viewports[0].second, (viewport_rect{100, 0, 1280, 1080}));
    EXPECT_EQ(viewports[2].second, (viewport_rect{2660, 0, 1280, 1080}));

    velkran::projector_view single({0});
    single.set_model(&model);
    single.set_size(1920, 1080);
    server.letter_boxed_window = true;
    server.ui.projector_resolution_x = 1920;
    server.ui.projector_resolution_y = 1200;
    EXPECT_EQ(single.get_viewports(0, 1080)[0].second, (viewport_rect{0, 0, 1920, 1080}));

    server.letter_boxed_window = false;
    server.ui.custom_projector_resolution = true;
    server.outputs[0].o_y = 100;
    server.outputs[0].c_height = 1080;
    EXPECT_EQ(single.get_viewports(0, 1200)[0].second.y, 20);

    // An output the server no longer has is skipped.
    velkran::projector_view stale({0, 7});
    stale.set_model(&model);
    EXPECT_EQ(stale.get_viewports(0, 1080).size(), 1u);
}

class main_loop_test : public krel::gl::test::gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        kglui_interface::destroy_instance();
        velkran::reset_fatal_exception_policy();
        SDL_InitSubSystem(SDL_INIT_EVENTS);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The application saves its project on the way out: into a folder of
        // the test.
        char folder[] = "/tmp/velkran_loop_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        project_ = folder;
        auto* directories = krel::directory_manager::instance();
        directories->set_directory(5, project_ + "/");
        directories->set_directory(6, project_ + "/");
        directories->set_directory(11, project_ + "/tmp/");
    }
    void TearDown() override
    {
        velkran::destroy_application();
        std::filesystem::remove_all(project_);
        velkran::reset_fatal_exception_policy();
        kglui_interface::destroy_instance();
        gl_fixture::TearDown();
    }
    std::string project_;
};

TEST_F(main_loop_test, work_posted_from_another_thread_runs_in_the_next_frame)
{
    velkran::application app;
    app.get_views().set_model(&app.get_model());
    std::atomic<bool> ran{false};
    std::thread poster([&]
                       { krel::threading::main_thread_dispatcher::instance().invoke([&] { ran = true; }); });
    poster.join();
    EXPECT_FALSE(ran.load());
    app.update();
    EXPECT_TRUE(ran.load());
}

TEST_F(main_loop_test, a_frame_exception_is_caught_counted_and_the_log_goes_on)
{
    velkran::set_application(new velkran::application());
    velkran::get_application()->get_views().set_model(&velkran::get_application()->get_model());
    velkran::set_max_exception_count(10);
    std::thread poster(
        []
        {
            krel::threading::main_thread_dispatcher::instance().invoke([]
                                                                       { throw std::runtime_error("boom"); });
            while (velkran::get_exception_count() == 0)
                std::this_thread::yield();
            velkran::post_quit_request();
        });
    velkran::main_loop();
    poster.join();
    EXPECT_EQ(velkran::get_exception_count(), 1);
    EXPECT_TRUE(logged("Main::Unhandled Exception during timer_update() - Exception: boom"));
    // Logged after the exception: the log was not closed.
    EXPECT_TRUE(logged("Exception left before quit : 9"));
}

TEST_F(main_loop_test, the_frame_limiter_spaces_frames_by_the_project_rate_on_its_clock)
{
    velkran::application app;
    app.get_views().set_model(&app.get_model());
    double now = 0;
    app.set_limiter_clock([&] { return now += 1000.0; });
    app.get_model().get_project().accurate_vsync = true;
    app.get_model().get_project().vsync_fps = 60.0;
    app.update();
    const double first = app.get_last_limiter_exit();
    EXPECT_GE(first, 16667.0);
    app.update();
    EXPECT_GE(app.get_last_limiter_exit() - first, 16667.0);
    EXPECT_LT(app.get_last_limiter_exit() - first, 18000.0);
    app.get_model().get_project().vsync_fps = 0.0;
    const double before = app.get_last_limiter_exit();
    app.update();
    EXPECT_GE(app.get_last_limiter_exit() - before, 1000000.0);
    app.get_model().get_project().accurate_vsync = false;
    const double off = app.get_last_limiter_exit();
    app.update();
    EXPECT_EQ(app.get_last_limiter_exit(), off);
}
} // namespace

namespace
{
TEST_F(views_test, the_vsync_action_inverts_the_setting_of_every_window)
{
    server().orvane_type = 2;
    outputs(1);
    views->create(false);
    ASSERT_TRUE(views->get_vsync());
    krel::kglui::event toggle(0, 328);
    model.execute_event(toggle);
    EXPECT_FALSE(views->get_vsync());
    EXPECT_FALSE(toggle.b);
    // A peer's event sets the value it carries.
    krel::kglui::event remote(0, 328 + 1000000000, true);
    model.execute_peer_event(remote);
    EXPECT_TRUE(views->get_vsync());
}
} // namespace

namespace
{
SDL_Event button_event(krel::orvane_dialog* dialog)
{
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = dialog->get_window_id();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.clicks = 1;
    event.button.x = 5;
    event.button.y = 5;
    return event;
}

TEST_F(views_test, output_windows_ignore_the_mouse_pass_keys_on_and_close_the_program)
{
    server().orvane_type = 2;
    outputs(1);
    views->create(false);
    controller.init();
    ASSERT_EQ(views->dialog_count(), 2);
    int clicks = 0;
    kglui_interface::instance()->mouse_listeners_[1] = [&](const krel::kglui::mouse_data& data)
    {
        if (data.state == 0)
            ++clicks;
    };
    views->get_dialog(1)->wnd_proc(button_event(views->get_dialog(1)));
    EXPECT_EQ(clicks, 0);
    views->get_dialog(0)->wnd_proc(button_event(views->get_dialog(0)));
    EXPECT_EQ(clicks, 1);
    SDL_CaptureMouse(SDL_FALSE);
    kglui_interface::instance()->mouse_listeners_.clear();

    // Tab in the output window reaches the controller as in the main window.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = views->get_dialog(1)->get_window_id();
    key.key.keysym.sym = SDLK_TAB;
    key.key.keysym.scancode = SDL_SCANCODE_TAB;
    views->get_dialog(1)->wnd_proc(key);
    key.type = SDL_KEYUP;
    views->get_dialog(1)->wnd_proc(key);
    kglui_interface::instance()->process_events();
    EXPECT_TRUE(kglui_interface::instance()->is_hidden());

    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = views->get_dialog(1)->get_window_id();
    EXPECT_TRUE(views->get_dialog(1)->wnd_proc(close));
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(views_test, the_status_bar_shows_the_product_version_and_the_time)
{
    server().orvane_type = 0;
    views->create(false);
    controller.init();
    krel::orvane_dialog* main = views->get_dialog(0);
    main->get_context()->make_current();
    kglui_interface::instance()->init_skin_and_font(KREL_SKIN_DIR);
    main->internal_draw();
    ASSERT_NE(kglui_interface::instance()->get_status_bar(), nullptr);
    const std::string text = kglui_interface::instance()->get_status_bar()->label_3_->label_;
    EXPECT_EQ(text.rfind("Velkran 11.5.13437    -    ", 0), 0u) << text;
    EXPECT_NE(text.find("     ", 27), std::string::npos) << text;
}
} // namespace

#include "krel/gl/ui/kglui/color_picker.h"

namespace
{
TEST_F(views_test, with_ctrl_held_the_colour_picker_in_front_takes_the_pixel_under_the_cursor)
{
    server().orvane_type = 0;
    views->create(false);
    krel::orvane_dialog* main = views->get_dialog(0);
    main->set_fade_level(1.0);
    main->get_context()->make_current();
    kglui_interface* ui = kglui_interface::instance();
    ui->init_skin_and_font(KREL_SKIN_DIR);
    ui->show_color_picker("Text Color", {0.5, 0.5, 0.5, 1}, 310, "", krel::kglui::invalid_id, "");
    ASSERT_TRUE(ui->is_color_picker_in_front());
    // The cursor into the window, over the picker's panel where it can.
    SDL_WarpMouseInWindow(main->get_hwnd(), 30, 20);
    SDL_PumpEvents();
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);

    // During a drag nothing is picked.
    ui->previous_mouse_state_.type = 3;
    SDL_SetModState(KMOD_LCTRL);
    ui->color_picker_->picked_color_ = {0.25, 0.25, 0.25, 1};
    main->internal_draw();
    EXPECT_EQ(ui->color_picker_->picked_color_, (krel::kglui::color{0.25, 0.25, 0.25, 1}));

    // After a plain move the picker takes the pixel under the cursor.
    ui->previous_mouse_state_.type = 2;
    main->internal_draw();
    glReadBuffer(GL_BACK);
    const auto pixel = krel::gl::test::read_pixel(x, 48 - y);
    const krel::kglui::color expected{pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0, 1.0};
    EXPECT_EQ(ui->color_picker_->picked_color_, expected);

    // Without Ctrl nothing is picked.
    ui->color_picker_->picked_color_ = {0.25, 0.25, 0.25, 1};
    SDL_SetModState(KMOD_NONE);
    main->internal_draw();
    EXPECT_EQ(ui->color_picker_->picked_color_, (krel::kglui::color{0.25, 0.25, 0.25, 1}));
}
} // namespace
