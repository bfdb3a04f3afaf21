#include "app/orvane_model.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "tests/support/log_capture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

class model_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        krel::kglui::kglui_interface::destroy_instance();
        char folder[] = "/tmp/velkran_model_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
    }
    void TearDown() override
    {
        krel::kglui::kglui_interface::destroy_instance();
        fs::remove_all(folder_);
        log_capture::TearDown();
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path folder_;
};

TEST_F(model_test, a_saved_project_opens_again_with_its_servers_and_the_toolkit_settings_beside_it)
{
    krel::orvane_model model;
    const std::string path = krel::orvane_model::make_project_file_path("");
    EXPECT_EQ(path, (folder_ / "default_save.ovd").string());
    // A new project: this server is a controller.
    EXPECT_EQ(model.local_orvane_data().orvane_type, 0);

    krel::orvane_data& local = model.local_orvane_data();
    local.orvane_type = 1;
    local.auto_window_creation = false;
    local.ui.draw_canvas_view = false;
    local.ui.projector_resolution_x = 12803;
    local.outputs.resize(2);
    local.outputs[1].name = "left wall";
    local.outputs[1].o_y = 100;
    model.get_project().accurate_vsync = true;
    model.get_project().vsync_fps = 50.0;
    krel::kglui::kglui_interface::instance()->snap_dist = 17;
    ASSERT_TRUE(model.save(path));

    const std::string side = read(folder_ / "default_save.uuc");
    EXPECT_EQ(side.rfind("<kglui>\n<kglui_save_v2>", 0), 0u) << side.substr(0, 40);
    EXPECT_EQ(side.substr(side.size() - 10), "\n</kglui>\n");
    const std::string document = read(path);
    EXPECT_EQ(
        document.rfind("V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n<data>\n<version>\nVelkran 11.5.13437\n", 0),
        0u);

    krel::kglui::kglui_interface::instance()->snap_dist = 3;
    krel::orvane_model reopened;
    ASSERT_TRUE(reopened.open_project(path));
    const krel::orvane_data& read_back = reopened.local_orvane_data();
    EXPECT_EQ(read_back.orvane_type, 1);
    EXPECT_FALSE(read_back.auto_window_creation);
    EXPECT_FALSE(read_back.ui.draw_canvas_view);
    EXPECT_EQ(read_back.ui.projector_resolution_x, 12803);
    ASSERT_EQ(read_back.output_count(), 2);
    EXPECT_EQ(read_back.outputs[1].name, "left wall");
    EXPECT_EQ(read_back.outputs[1].o_y, 100);
    EXPECT_TRUE(reopened.get_project().accurate_vsync);
    EXPECT_EQ(reopened.get_project().vsync_fps, 50.0);
    EXPECT_EQ(krel::kglui::kglui_interface::instance()->snap_dist, 17);
}

TEST_F(model_test, a_cut_project_file_starts_a_new_project_and_stays_as_it_was)
{
    const std::string path = krel::orvane_model::make_project_file_path("");
    {
        krel::orvane_model model;
        model.local_orvane_data().orvane_type = 2;
        ASSERT_TRUE(model.save(path));
    }
    const std::string whole = read(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    krel::orvane_model model;
    EXPECT_FALSE(model.open_project(path));
    EXPECT_EQ(model.local_orvane_data().orvane_type, 0);
    EXPECT_TRUE(logged("is not a whole project document"));
    EXPECT_EQ(read(path), whole.substr(0, whole.size() / 2));
}

TEST_F(model_test, workspace_actions_from_the_network_are_ignored_and_unknown_actions_are_dropped)
{
    krel::orvane_model model;
    krel::kglui::kglui_interface* ui = krel::kglui::kglui_interface::instance();
    ui->workspaces_[1] = "kept";
    krel::kglui::event remote(0, 130005006);
    remote.ne = true;
    model.execute_event(remote);
    EXPECT_EQ(ui->workspaces_[1], "kept");
    krel::kglui::event local(0, 130005006);
    model.execute_event(local);
    EXPECT_NE(ui->workspaces_[1], "kept");

    krel::kglui::event lock(0, 10003024, int32_t(1));
    model.execute_event(lock);
    EXPECT_EQ(model.get_input_lock_mode(), 1);
    krel::kglui::event unknown(0, 130002001);
    model.execute_event(unknown);
    model.execute_event(unknown);
    EXPECT_EQ(model.get_received_event_ids().back(), 130002001);
}

TEST_F(model_test, the_output_fade_runs_from_black_to_full_over_one_second_of_the_models_clock)
{
    krel::orvane_model model;
    int64_t now = 5000;
    model.set_clock([&] { return now; });
    EXPECT_EQ(model.get_output_fade(), 0.0);
    model.start_output_fade(1.0);
    now += 250;
    EXPECT_DOUBLE_EQ(model.get_output_fade(), 0.25);
    now += 2000;
    EXPECT_DOUBLE_EQ(model.get_output_fade(), 1.0);
}
} // namespace

#include "app/fatal_exception_policy.h"

#include <SDL2/SDL.h>

namespace
{
TEST_F(model_test, save_and_quit_waits_for_the_fade_out_then_saves_and_posts_the_quit_request)
{
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    krel::orvane_model model;
    int64_t now = 1000;
    model.set_clock([&] { return now; });
    model.start_output_fade(1.0);
    now += 2000;
    krel::kglui::event quit(0, 242);
    model.execute_event(quit);
    model.timer_update_win32();
    EXPECT_FALSE(fs::exists(folder_ / "default_save.ovd"));
    now += 500;
    model.timer_update_win32();
    EXPECT_DOUBLE_EQ(model.get_output_fade(), 0.5);
    EXPECT_FALSE(fs::exists(folder_ / "default_save.ovd"));
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);

    now += 500;
    model.timer_update_win32();
    EXPECT_TRUE(fs::exists(folder_ / "default_save.ovd"));
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    velkran::reset_fatal_exception_policy();
}
} // namespace
