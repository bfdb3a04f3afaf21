#include "app/orvane_model.h"
#include "app/orvane_utils.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/quorvel/module_server.h"
#include "krel/show/show_services.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/time_engine.h"
#include "tests/app/model_folder_fixture.h"
#include "tests/support/peer_process.h"
#include "tests/support/python_oracle.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>

namespace
{
namespace fs = std::filesystem;

class model_test : public krel::test::model_folder_test
{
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
    // The toolkit's state, then the mark its save gave the whole set.
    EXPECT_NE(side.find("\n</kglui>\n<save_set>\n"), std::string::npos);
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
    EXPECT_TRUE(logged("Orvane_model - " + path));
    EXPECT_EQ(read(path), whole.substr(0, whole.size() / 2));
}

TEST_F(model_test, workspace_actions_from_the_network_are_ignored_and_unknown_actions_are_dropped)
{
    krel::orvane_model model;
    krel::kglui::kglui_interface* ui = krel::kglui::kglui_interface::instance();
    ui->workspaces_[1] = "kept";
    krel::kglui::event remote(0, 130005006 + 1000000000);
    model.execute_peer_event(remote);
    EXPECT_EQ(ui->workspaces_[1], "kept");
    krel::kglui::event local(0, 130005006);
    model.execute_event(local);
    EXPECT_NE(ui->workspaces_[1], "kept");

    krel::kglui::event lock(0, 10003024, int32_t(1));
    model.execute_event(lock);
    EXPECT_EQ(model.get_input_lock_mode(), 1);
    krel::kglui::event unknown(0, 130002001);
    model.execute_event(unknown);
    // The dispatcher rewrites the id in place (the peers' offset): a second
    // run takes a fresh event.
    krel::kglui::event again(0, 130002001);
    model.execute_event(again);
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
// ---------------------------------------------------------------- save and load

TEST_F(model_test, save_writes_the_file_set_and_leaves_no_backup)
{
    krel::orvane_model model;
    ASSERT_TRUE(model.save((folder_ / "show.ovd").string()));
    ASSERT_TRUE(model.save((folder_ / "show.ovd").string())); // over the previous files
    ASSERT_TRUE(model.save((folder_ / "plain").string()));
    ASSERT_TRUE(model.save((folder_ / "upper.OVD").string()));
    EXPECT_EQ(
        names_in(folder_),
        (std::vector<std::string>{"network_config.dat", "plain.io", "plain.ovd", "plain.uuc", "show.io",
                                  "show.ovd", "show.uuc", "upper.OVD.io", "upper.OVD.ovd", "upper.OVD.uuc"}));
    EXPECT_NE(read(folder_ / "network_config.dat").find("<tcp_port>"), std::string::npos);

    EXPECT_FALSE(model.save(""));
    EXPECT_TRUE(logged("Orvane_model - Cannot write to file : file path is empty"));
}

TEST_F(model_test, failed_saves_keep_the_previous_files)
{
    const fs::path path = folder_ / "show.ovd";
    // The toolkit exists from the start in the program; it records undo, so
    // the document lists it from the first save on.
    krel::kglui::kglui_interface::instance();
    krel::orvane_model model;
    model.get_project().vsync_fps = 24.0;
    ASSERT_TRUE(model.save(path.string()));
    const std::string document = read(path);
    const std::string side = read(folder_ / "show.uuc");
    model.get_project().vsync_fps = 30.0;

    // The temporary document cannot be opened.
    fs::create_directory(folder_ / "show.tmp.ovd");
    EXPECT_FALSE(model.save(path.string()));
    EXPECT_TRUE(logged("Orvane_model - Failed to open file : " + (folder_ / "show.tmp.ovd").string() +
                       " for writing. The project will not be saved."));
    EXPECT_EQ(read(path), document);
    fs::remove(folder_ / "show.tmp.ovd");

    // A side file that cannot be opened: the previous one is restored.
    fs::create_directory(folder_ / "show.tmp.uuc");
    model.save(path.string());
    EXPECT_TRUE(logged("Orvane_model - Updating file " + (folder_ / "show.uuc").string() + " failed. " +
                       "The existing file was not modified. "));
    EXPECT_EQ(read(folder_ / "show.uuc"), side);
    fs::remove(folder_ / "show.tmp.uuc");
    model.get_project().vsync_fps = 24.0;
    ASSERT_TRUE(model.save(path.string()));
    // The same document, with its own save's mark.
    const auto unmarked = [](std::string text)
    {
        const size_t mark = text.find("<save_set>\n");
        return mark == std::string::npos ? text : text.erase(mark, text.find("</save_set>\n", mark) + 12 - mark);
    };
    ASSERT_EQ(unmarked(read(path)), unmarked(document));
    const std::string last_saved = read(path);

    // A full file system: the write fails and nothing is replaced.
    model.get_project().vsync_fps = 30.0;
    struct sigaction ignore
    {
    };
    struct sigaction previous
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{1000, limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = model.save(path.string());
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(logged("Orvane_model - Failed to write file : " + (folder_ / "show.tmp.ovd").string()));
    EXPECT_EQ(read(path), last_saved);
    EXPECT_FALSE(fs::exists(folder_ / "show.tmp.ovd"));
}

TEST_F(model_test, load_reads_text_compressed_side_files_and_show_only)
{
    const fs::path path = folder_ / "show.ovd";
    {
        krel::orvane_model model;
        model.local_orvane_data().canvas_width = 321;
        model.get_project().show_interface().get_settings().cross_fade_threshold_sec = 7.5;
        krel::kglui::kglui_interface::instance()->snap_dist = 23;
        ASSERT_TRUE(model.save(path.string()));
    }
    const std::string document = read(path);
    // The compressed form, made by python3's zlib; CR LF line ends read as LF.
    std::string crlf;
    for (char c : document)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::ofstream(folder_ / "crlf.ovd", std::ios::binary) << crlf;
    krel::test::run_python("import zlib\n"
                           "data = open('" +
                           path.string() +
                           "', 'rb').read()\n"
                           "open('" +
                           (folder_ / "packed.OVZ").string() + "', 'wb').write(zlib.compress(data))\n");
    for (const char* name : {"show.ovd", "packed.OVZ", "crlf.ovd"})
    {
        krel::kglui::kglui_interface::instance()->snap_dist = 3;
        krel::orvane_model model;
        ASSERT_TRUE(model.load_project((folder_ / name).string())) << name;
        EXPECT_EQ(model.local_orvane_data().canvas_width, 321) << name;
        EXPECT_EQ(model.get_project().show_interface().get_settings().cross_fade_threshold_sec, 7.5) << name;
        EXPECT_EQ(model.local_orvane_data().ui.layout_mode, 1);
    }
    EXPECT_EQ(krel::kglui::kglui_interface::instance()->snap_dist, 3); // packed.OVZ has no side files

    // Only the show: the servers stay the fresh local entry.
    krel::orvane_model importer;
    ASSERT_TRUE(importer.load_project(path.string(), 1));
    EXPECT_EQ(importer.get_project().show_interface().get_settings().cross_fade_threshold_sec, 7.5);
    EXPECT_EQ(importer.local_orvane_data().canvas_width, 1280);

    // A missing file keeps the document.
    importer.get_project().vsync_fps = 33.0;
    EXPECT_TRUE(importer.load_project((folder_ / "none.ovd").string()));
    EXPECT_EQ(importer.get_project().vsync_fps, 33.0);

    // The share message carries the project's name (never a path), the mode and the text.
    importer.share_project(path.string(), 0, false);
    importer.share_project((folder_ / "packed.OVZ").string(), 1, true);
    ASSERT_EQ(importer.get_network().sent_messages.size(), 2u);
    EXPECT_EQ(importer.get_network().sent_messages[0], "12\n" + path.stem().string() + "\n0\n" + document);
    std::string inflated;
    EXPECT_EQ(krel::inflate_to_string(importer.get_network().sent_messages[1].substr(5), inflated), 0);
    EXPECT_EQ(inflated, "\npacked\n1\n" + document);
}

TEST_F(model_test, hostile_files_are_refused_and_lose_nothing)
{
    const fs::path good = folder_ / "good.ovd";
    std::string document;
    {
        krel::orvane_model model;
        model.local_orvane_data().canvas_width = 444;
        ASSERT_TRUE(model.save(good.string()));
        document = read(good);
    }
    const std::string magic = krel::project_magic;
    std::vector<std::pair<std::string, std::string>> corpus; // name, bytes
    for (int n = 1; n <= 16; ++n)
        corpus.emplace_back("cut" + std::to_string(n) + ".ovd", document.substr(0, document.size() * n / 17));
    corpus.emplace_back("nomagic.ovd", document.substr(magic.size() + 1));
    corpus.emplace_back("wrongmagic.ovd", "X" + document.substr(1));
    corpus.emplace_back("noend.ovd", document.substr(0, document.find("</data>")));
    corpus.emplace_back("random.ovd", "\x01\xff\x10 random bytes \x7f<data>\x02");
    krel::test::run_python("import zlib, random\nrandom.seed(7)\nd = open('" + good.string() +
                           "', 'rb').read()\nz = zlib.compress(d)\n"
                           "open('" +
                           (folder_ / "cut.ovz").string() +
                           "', 'wb').write(z[:len(z) // 2])\n"
                           "f = bytearray(z); f[len(f) // 2] ^= 0x10; f[len(f) // 3] ^= 0x01\n"
                           "open('" +
                           (folder_ / "flipped.ovz").string() +
                           "', 'wb').write(bytes(f))\n"
                           "open('" +
                           (folder_ / "bomb.ovz").string() +
                           "', 'wb').write(zlib.compress(b'\\0' * (64 << 20), 9))\n"
                           "open('" +
                           (folder_ / "noise.ovz").string() +
                           "', 'wb').write(bytes(random.randrange(256) for _ in range(3000)))\n");
    for (const auto& [name, bytes] : corpus)
        std::ofstream(folder_ / name, std::ios::binary) << bytes;

    std::vector<std::string> names;
    for (const auto& [name, bytes] : corpus)
        names.push_back(name);
    for (const char* name : {"cut.ovz", "flipped.ovz", "bomb.ovz", "noise.ovz"})
        names.push_back(name);
    for (const std::string& name : names)
    {
        const fs::path path = folder_ / name;
        const std::string before = read(path);
        krel::orvane_model model;
        model.set_inflate_limit(8 << 20);
        ASSERT_TRUE(model.load_project(good.string()));
        EXPECT_FALSE(model.load_project(path.string())) << name;
        EXPECT_TRUE(logged("Orvane_model - " + path.string() + " : ")) << name;
        EXPECT_EQ(model.local_orvane_data().canvas_width, 444) << name;
        EXPECT_EQ(read(path), before) << name;
    }
}

TEST_F(model_test, a_damaged_but_whole_text_loads_and_is_copied_aside_before_a_save)
{
    const fs::path path = folder_ / "odd.ovd";
    std::string document;
    {
        krel::orvane_model model;
        ASSERT_TRUE(model.save(path.string()));
        document = read(path);
    }
    // Huge counts and deeply nested data: the readers report and go on.
    std::string odd = document;
    odd.replace(odd.find("<orvane_data_map_size> 1 "), 25, "<orvane_data_map_size> 2147483647 ");
    std::string nested;
    for (int n = 0; n < 2000; ++n)
        nested += "<data>\n";
    for (int n = 0; n < 2000; ++n)
        nested += "</data>\n";
    odd.insert(odd.find("<selected_orvane>"), nested);
    odd.replace(odd.find("<default_clips_color>\n25\n"), 25, "<default_clips_color>\n2147483647\n");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << odd;

    krel::orvane_model model;
    ASSERT_TRUE(model.load_project(path.string()));
    EXPECT_TRUE(logged("problems while reading"));
    EXPECT_EQ(model.get_damaged_project_path(), path.string());
    ASSERT_TRUE(model.save(path.string()));
    std::vector<std::string> copies;
    for (const std::string& name : names_in(folder_))
        if (name.rfind("odd.damaged-", 0) == 0 && name.substr(name.size() - 4) == ".ovd")
            copies.push_back(name);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read(folder_ / copies[0]), odd);
}

// Scheduler clips reach the playlists of the model's current project, and
// nothing once the model is gone.
TEST_F(model_test, scheduler_clips_reach_the_current_projects_playlists)
{
    {
        krel::orvane_model model;
        krel::show::scheduler_service* service = krel::show::show_services::scheduler();
        ASSERT_NE(service, nullptr);
        model.new_project();
        EXPECT_NE(krel::show::show_services::scheduler(), nullptr);
        // Unknown playlists are ignored.
        krel::show::show_services::scheduler()->set_playlist_time(42, krel::timing::time(1e6));
    }
    EXPECT_EQ(krel::show::show_services::scheduler(), nullptr);
}

// The model runs the companion-module server once per frame, and the
// panel's events reach it through the dispatcher.
TEST_F(model_test, the_module_server_is_updated_each_frame_and_its_panel_events_are_routed)
{
    if (!krel::test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    krel::orvane_model model;
    model.start_module_server();
    krel::quorvel::module_server* server = model.get_module_server();
    ASSERT_NE(server, nullptr);
    // The three connectors, all enabled; the panel lists all but "kglui".
    EXPECT_EQ(server->get_connector_names(), (std::vector<std::string>{"cues", "customUI"}));
    for (const char* name : {"kglui", "cues", "customUI"})
        EXPECT_TRUE(server->find_connector(name) != nullptr && server->find_connector(name)->is_enabled()) << name;
    EXPECT_TRUE(server->get_command_registry().has_command("trigger_cue"));
    krel::test::python_peer module;
    ASSERT_TRUE(module.ok("tcp m 127.0.0.1 9876"));
    const std::string registration =
        R"({"command":"on_registered_quorvel_modules_changed","payload":"{\"modules\":[\"cues\"]}"})"
        "</quorvel>";
    ASSERT_TRUE(module.ok("send m " + krel::test::to_hex(registration)));
    ASSERT_TRUE(krel::test::wait_until([&] { return server->get_received_count() == 1; }, 10000));
    model.timer_update_win32();
    EXPECT_TRUE(server->is_module_registered("cues"));

    krel::kglui::event disable_all(12, 120520006, true);
    model.execute_event(disable_all);
    EXPECT_FALSE(server->find_connector("kglui")->is_enabled());
    // The dispatcher rewrites the id in place: a fresh event.
    krel::kglui::event enable_all(12, 120520006, false);
    model.execute_event(enable_all);
    EXPECT_TRUE(server->find_connector("kglui")->is_enabled());

    // The menu entry hides the panel when it is shown in front, else shows it.
    krel::quorvel::registered_modules_view& view = server->get_registered_modules_view();
    ASSERT_TRUE(view.is_visible());
    const bool in_front = view.is_in_front();
    krel::kglui::event toggle_panel(0, 130001510);
    model.execute_event(toggle_panel);
    EXPECT_EQ(view.is_visible(), !in_front);
    krel::kglui::event toggle_again(0, 130001510);
    model.execute_event(toggle_again);
    EXPECT_TRUE(view.is_visible());
}

TEST_F(model_test, server_settings_follow_the_selected_server_within_their_bounds)
{
    krel::orvane_model model;
    krel::project_data& doc = model.get_project();
    const std::string local = doc.get_local_id();
    doc.get_or_create_orvane_data("other")->orvane_type = 2;
    EXPECT_EQ(model.select_server("missing"), nullptr);
    ASSERT_NE(model.select_server("other"), nullptr);
    EXPECT_EQ(doc.get_selected_id(), "other");

    // Canvas sizes: the selected server's, or every server's.
    model.set_canvas_width(1234, false);
    EXPECT_EQ(doc.find_orvane_data("other")->canvas_width, 1234);
    EXPECT_NE(model.local_orvane_data().canvas_width, 1234);
    model.set_canvas_height(720, true);
    EXPECT_EQ(doc.find_orvane_data("other")->canvas_height, 720);
    EXPECT_EQ(model.local_orvane_data().canvas_height, 720);

    // The role of another server is stored there; this server's goes through
    // the local change (the show's control role follows).
    model.set_server_role(4);
    EXPECT_EQ(doc.find_orvane_data("other")->orvane_type, 4);
    EXPECT_EQ(model.local_orvane_data().orvane_type, 0);
    model.select_server(local);
    model.set_server_role(2);
    EXPECT_EQ(model.local_orvane_data().orvane_type, 2);
    EXPECT_FALSE(doc.show_interface().get_control_role());

    model.set_view_layout(3);
    EXPECT_EQ(model.local_orvane_data().ui.layout_mode, 3);
    model.set_frame_rate(25000);
    EXPECT_EQ(doc.show_interface().get_settings().get_clock().get_framerate(), 25000);
    for (const auto& [given, stored] : std::vector<std::pair<double, double>>{{0, 1}, {500, 240}, {59.94, 59.94}, {std::nan(""), 60}})
    {
        model.set_vsync_fps(given);
        EXPECT_EQ(doc.vsync_fps, stored) << given;
    }
    // A forced adapter wins over the argument.
    model.set_network_adapter_id(7);
    EXPECT_EQ(doc.local_network_id, 7u);
    EXPECT_EQ(doc.show_interface().get_settings().get_clock().get_network_id(), 7);
    model.set_network_adapter(9);
    model.set_network_adapter_id(7);
    EXPECT_EQ(doc.local_network_id, 9u);

    model.set_dmx_master("other");
    model.set_io_master("");
    EXPECT_EQ(doc.master_names[2], "other");
    EXPECT_EQ(doc.master_names[4], "");
}

} // namespace
