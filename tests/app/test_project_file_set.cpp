// A project's files on disk through the program's own load and save: what a
// crash, a damaged or newer file, a change of project or of frame rate, and
// months of autosaves must not cost the operator.
#include "app/orvane_model.h"
#include "app/project_file_set.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/show/layer_container_impl.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "tests/app/model_folder_fixture.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class project_files_test : public krel::test::model_folder_test
{
  protected:
    std::string all_messages() const
    {
        std::string text;
        for (const krel::log_message& m : messages())
            text += m.message + "\n";
        return text;
    }
};

TEST_F(project_files_test, the_three_files_of_a_save_carry_one_mark_and_each_save_its_own)
{
    krel::orvane_model model;
    const fs::path path = folder_ / "show.ovd";
    std::string previous;
    for (int save = 0; save < 2; ++save)
    {
        ASSERT_TRUE(model.save(path.string()));
        const std::string mark = krel::read_save_set(path.string());
        EXPECT_FALSE(mark.empty());
        EXPECT_EQ(krel::read_save_set((folder_ / "show.uuc").string()), mark);
        EXPECT_EQ(krel::read_save_set((folder_ / "show.io").string()), mark);
        EXPECT_NE(mark, previous);
        previous = mark;
    }
    // The document still ends as a project document does, and reads back.
    const std::string document = read(path);
    EXPECT_EQ(document.substr(document.size() - 45), "</data>\n" + std::string(krel::project_magic) + "\n");
    krel::orvane_model reopened;
    EXPECT_TRUE(reopened.open_project(path.string()));
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

// A cut or unterminated default project: refused, told to the operator,
// copied aside, and left as it is by every save but one made on purpose.
TEST_F(project_files_test, a_refused_project_is_kept_aside_shown_and_replaced_only_on_purpose)
{
    const fs::path path = folder_ / "default_save.ovd";
    std::string whole;
    {
        krel::orvane_model model;
        model.local_orvane_data().canvas_width = 777;
        ASSERT_TRUE(model.save(path.string()));
        whole = read(path);
    }
    const std::string side = read(folder_ / "default_save.uuc");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut", whole.substr(0, whole.size() / 2)},
        {"unterminated", whole.substr(0, whole.find("</data>"))},
    };
    for (const auto& [name, bytes] : cases)
    {
        write(path, bytes);
        write(folder_ / "default_save.uuc", side);
        krel::log_manager::destroy_instance();
        for (int start = 0; start < 2; ++start)
        {
            krel::orvane_model model;
            EXPECT_FALSE(model.open_project(path.string())) << name;
            EXPECT_EQ(model.get_refused_project_path(), path.string()) << name;
            // Started again on the same file: the copy made before serves.
            std::vector<std::string> kept;
            for (const std::string& file : names_in(folder_))
                if (file.rfind("default_save.refused-", 0) == 0 && file.size() > 4 &&
                    file.substr(file.size() - 4) == ".ovd")
                    kept.push_back(file);
            ASSERT_EQ(kept.size(), 1u) << name;
            EXPECT_EQ(read(folder_ / kept[0]), bytes) << name;
            const std::string kept_base = kept[0].substr(0, kept[0].size() - 4);
            EXPECT_EQ(read(folder_ / (kept_base + ".uuc")), side) << name;
            EXPECT_TRUE(logged("Message box shown: Project Not Loaded | The project " + path.string() +
                               " was not loaded: it does not end with \"</data>\" and the project magic."))
                << all_messages();
            EXPECT_TRUE(logged((folder_ / kept[0]).string())) << name;

            // The quit save, a relayed save, a restart's save: none replaces it.
            EXPECT_FALSE(model.save(path.string())) << name;
            EXPECT_FALSE(model.save((folder_ / "default_save").string(), krel::save_kind::automatic)) << name;
            EXPECT_EQ(read(path), bytes) << name;
            EXPECT_EQ(read(folder_ / "default_save.uuc"), side) << name;
            EXPECT_TRUE(logged("was refused at load and is kept as it is")) << name;
            if (start == 1)
            {
                // The operator's own save replaces it; later saves may again.
                ASSERT_TRUE(model.save(path.string(), krel::save_kind::on_purpose)) << name;
                EXPECT_TRUE(model.get_refused_project_path().empty());
                EXPECT_TRUE(model.save(path.string()));
                krel::orvane_model reopened;
                EXPECT_TRUE(reopened.open_project(path.string())) << name;
                EXPECT_EQ(reopened.local_orvane_data().canvas_width, 1280) << name;
            }
        }
        for (const std::string& file : names_in(folder_))
            if (file.find(".refused-") != std::string::npos)
                fs::remove(folder_ / file);
    }
}

TEST_F(project_files_test, a_project_another_server_sends_that_is_refused_is_only_logged)
{
    const fs::path path = folder_ / "shared_show.ovd";
    write(path, "not a project");
    krel::orvane_model model;
    EXPECT_FALSE(model.load_received_project(path.string(), 0));
    EXPECT_TRUE(logged("Orvane_model - " + path.string() + " : "));
    EXPECT_FALSE(logged("Message box shown"));
    EXPECT_TRUE(model.get_refused_project_path().empty());
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"shared_show.ovd"});
}

// What a save that a crash cut short leaves, as the save before this one
// left it (the good file moved aside, the new one not yet in its place) and
// as this one can (a document in place whose side files are still under
// their temporary names): the next load finds the whole project.
TEST_F(project_files_test, a_missing_project_comes_back_from_what_an_interrupted_save_left)
{
    const fs::path path = folder_ / "default_save.ovd";
    std::string older;
    std::string newer;
    {
        krel::orvane_model model;
        model.get_project().vsync_fps = 24.0;
        ASSERT_TRUE(model.save(path.string()));
        older = read(path);
        model.get_project().vsync_fps = 50.0;
        ASSERT_TRUE(model.save(path.string()));
        newer = read(path);
    }
    struct crash_state
    {
        const char* name;
        bool whole_temporary;
        double expected_fps;
    };
    for (const crash_state& state : {crash_state{"temporary written", true, 50.0},
                                     crash_state{"temporary cut", false, 24.0}})
    {
        fs::remove(path);
        write(folder_ / "Xq7Z", older);
        write(folder_ / "default_save.tmp.ovd", state.whole_temporary ? newer : newer.substr(0, 100));
        krel::log_manager::destroy_instance();
        krel::orvane_model model;
        ASSERT_TRUE(model.open_project(path.string())) << state.name;
        EXPECT_EQ(model.get_project().vsync_fps, state.expected_fps) << state.name;
        EXPECT_TRUE(logged("Orvane_model - the project file " + path.string() +
                           " was missing after an interrupted save: "))
            << state.name;
        EXPECT_FALSE(model.get_project().vsync_fps == 60.0) << state.name;
        fs::remove(folder_ / "Xq7Z");
        fs::remove(folder_ / "default_save.tmp.ovd");
    }

    // The document of a set in place, its side files not yet: they follow it.
    {
        krel::orvane_model model;
        krel::kglui::kglui_interface::instance()->snap_dist = 11;
        ASSERT_TRUE(model.save(path.string()));
    }
    const std::string old_side = read(folder_ / "default_save.uuc");
    {
        krel::orvane_model model;
        krel::kglui::kglui_interface::instance()->snap_dist = 19;
        ASSERT_TRUE(model.save(path.string()));
    }
    fs::rename(folder_ / "default_save.uuc", folder_ / "default_save.tmp.uuc");
    write(folder_ / "default_save.uuc", old_side);
    krel::log_manager::destroy_instance();
    krel::kglui::kglui_interface::instance()->snap_dist = 3;
    krel::orvane_model model;
    ASSERT_TRUE(model.open_project(path.string()));
    EXPECT_EQ(krel::kglui::kglui_interface::instance()->snap_dist, 19);
    EXPECT_EQ(krel::read_save_set((folder_ / "default_save.uuc").string()), krel::read_save_set(path.string()));
    EXPECT_TRUE(logged("Orvane_model - the interrupted save of " + path.string() + " was completed"));
    EXPECT_FALSE(fs::exists(folder_ / "default_save.tmp.uuc"));
}

TEST(project_crash_peer, saves_the_project)
{
    const char* folder = std::getenv("VELKRAN_CRASH_DIR");
    if (folder == nullptr)
        GTEST_SKIP() << "runs as a child of project_files_test";
    // What the program writes beside its working folder stays in the test's.
    ASSERT_EQ(chdir(folder), 0);
    krel::directory_manager::instance()->set_directory(6, std::string(folder) + "/");
    const std::string path = std::string(folder) + "/default_save.ovd";
    krel::orvane_model model;
    ASSERT_TRUE(model.open_project(path));
    model.get_project().vsync_fps = 50.0;
    krel::kglui::kglui_interface::instance()->snap_dist = 29;

    // strace on this thread from here on: it records the file-name
    // operations of the save and, when asked, kills the process at one.
    const std::string inject = std::getenv("VELKRAN_CRASH_INJECT");
    const std::string calls = "rename,renameat,renameat2,link,linkat,unlink,unlinkat";
    std::vector<std::string> arguments = {"strace", "-qq", "-o", std::getenv("VELKRAN_CRASH_TRACE"),
                                          "-p", std::to_string(getpid()), "-e", "trace=" + calls};
    if (inject != "none")
    {
        const size_t colon = inject.find(':');
        arguments.push_back("-e");
        arguments.push_back("inject=" + inject.substr(0, colon) + ":signal=KILL:when=" + inject.substr(colon + 1));
    }
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t tracer = -1;
    ASSERT_EQ(posix_spawnp(&tracer, "strace", nullptr, nullptr, argv.data(), environ), 0);
    bool traced = false;
    for (int attempt = 0; attempt < 2000 && !traced; ++attempt)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("TracerPid:", 0) == 0)
                traced = std::stoi(line.substr(10)) != 0;
        if (!traced)
            usleep(10000);
    }
    ASSERT_TRUE(traced) << "strace could not trace this process";
    model.save(path);
    kill(tracer, SIGTERM);
    waitpid(tracer, nullptr, 0);
    std::cout << "saved" << std::endl;
}

// The save of a project killed at each rename, link and removal it makes
// (strace injects the kill, and records where they are): whatever moment a
// crash takes, the next start finds the whole project, the previous one or
// the new one, its three files of one set, and the recording list whole.
TEST_F(project_files_test, a_crash_at_any_step_of_a_save_loses_no_project)
{
    const fs::path path = folder_ / "default_save.ovd";
    fs::create_directories(folder_ / "Shadow");
    const std::string shadow = "<shadow_interface>\n" + std::string(2000, 's') + "\n</shadow_interface>\n";
    write(folder_ / "Shadow" / "save.shadow", shadow);
    {
        krel::orvane_model model;
        ASSERT_TRUE(model.save(path.string()));
    }
    write(folder_ / "default_save.io", "<io_module_interface>\nio A\n</io_module_interface>\n");
    {
        krel::orvane_model model;
        ASSERT_TRUE(model.load_project(path.string()));
        model.get_project().vsync_fps = 24.0;
        krel::kglui::kglui_interface::instance()->snap_dist = 23;
        ASSERT_TRUE(model.save(path.string()));
    }
    const fs::path pristine = folder_.string() + ".pristine";
    fs::remove_all(pristine);
    fs::copy(folder_, pristine, fs::copy_options::recursive);
    const fs::path trace = folder_.string() + ".trace";
    const auto run = [&](const std::string& inject, int& status)
    {
        fs::remove_all(folder_);
        fs::copy(pristine, folder_, fs::copy_options::recursive);
        krel::test::child_process child("project_crash_peer.saves_the_project",
                                        {"VELKRAN_CRASH_DIR=" + folder_.string(), "VELKRAN_CRASH_INJECT=" + inject,
                                         "VELKRAN_CRASH_TRACE=" + trace.string()});
        status = child.wait(120000);
        return child.output();
    };

    int status = -1;
    const std::string output = run("none", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    ASSERT_NE(output.find("saved"), std::string::npos) << output;
    std::map<std::string, int> calls;
    {
        std::ifstream lines(trace);
        std::string line;
        while (std::getline(lines, line))
            if (const size_t open = line.find('('); open != std::string::npos && open > 0 && std::isalpha(line[0]))
                ++calls[line.substr(0, open)];
    }
    // Each file of the set and the recording list are put in place by a rename.
    ASSERT_GE(calls["rename"] + calls["renameat"] + calls["renameat2"], 4) << read(trace);

    int crashes = 0;
    for (const auto& [call, count] : calls)
        for (int n = 1; n <= count; ++n)
        {
            const std::string point = call + ":" + std::to_string(n);
            const std::string said = run(point, status);
            crashes += WIFSIGNALED(status) ? 1 : 0;
            // Before anything repairs it, the document is whole where it belongs.
            EXPECT_EQ(krel::whole_project_error(read(path)), "") << point;
            krel::kglui::kglui_interface::instance()->snap_dist = 3;
            krel::orvane_model model;
            ASSERT_TRUE(model.open_project(path.string())) << point << "\n" << said;
            const double fps = model.get_project().vsync_fps;
            EXPECT_TRUE(fps == 24.0 || fps == 50.0) << point << " fps " << fps;
            EXPECT_EQ(krel::kglui::kglui_interface::instance()->snap_dist, fps == 50.0 ? 29 : 23) << point;
            const std::string mark = krel::read_save_set(path.string());
            EXPECT_EQ(krel::read_save_set((folder_ / "default_save.uuc").string()), mark) << point;
            EXPECT_EQ(krel::read_save_set((folder_ / "default_save.io").string()), mark) << point;
            EXPECT_EQ(model.get_io_text(), "<io_module_interface>\nio A\n</io_module_interface>\n") << point;
            EXPECT_EQ(read(folder_ / "Shadow" / "save.shadow"), shadow) << point;
            EXPECT_NE(read(folder_ / "network_config.dat").find("</hosts_list>"), std::string::npos) << point;
        }
    EXPECT_GE(crashes, 4);
    fs::remove_all(pristine);
    fs::remove(trace);
}

TEST_F(project_files_test, a_project_of_a_newer_version_is_never_saved_over)
{
    const fs::path path = folder_ / "default_save.ovd";
    {
        krel::orvane_model model;
        ASSERT_TRUE(model.save(path.string()));
    }
    std::string document = read(path);
    document.replace(document.find("Velkran 11.5.13437"), 18, "Velkran 11.6.2");
    document.insert(document.find("<selected_orvane>"), "<stage_lights>\n<rig> 4 </rig>\n</stage_lights>\n");
    write(path, document);

    krel::orvane_model model;
    ASSERT_TRUE(model.open_project(path.string()));
    const std::string notice = path.string() + " was saved by Velkran 11.6.2, a newer version than Velkran 11.5.13437";
    EXPECT_EQ(count_of(all_messages(), "Loading project from version : Velkran 11.6.2"), 1u);
    EXPECT_EQ(count_of(all_messages(), notice), 1u) << all_messages();
    // Neither the program's saves nor the operator's replace it; a new name takes it.
    EXPECT_FALSE(model.save(path.string()));
    EXPECT_FALSE(model.save(path.string(), krel::save_kind::on_purpose));
    EXPECT_EQ(read(path), document);
    EXPECT_TRUE(logged("a newer version : it is not saved over"));
    EXPECT_TRUE(model.save((folder_ / "renamed.ovd").string(), krel::save_kind::on_purpose));

    // Versions compare by their numbers.
    EXPECT_TRUE(krel::is_newer_version("Velkran 11.5.13438", "Velkran 11.5.13437"));
    EXPECT_TRUE(krel::is_newer_version("Velkran 12", "Velkran 11.5.13437"));
    EXPECT_FALSE(krel::is_newer_version("Velkran 11.5.13437", "Velkran 11.5.13437"));
    EXPECT_FALSE(krel::is_newer_version("Velkran 9.10.1", "Velkran 11.5.13437"));
    EXPECT_FALSE(krel::is_newer_version("Velkran", "Velkran 11.5.13437"));
    EXPECT_FALSE(krel::is_newer_version("Velkran 11.x", "Velkran 11.5.13437"));
}

TEST_F(project_files_test, the_io_modules_belong_to_their_project)
{
    const fs::path with = folder_ / "with_io.ovd";
    const fs::path without = folder_ / "without_io.ovd";
    const std::string io = "<io_module_interface>\nmodule A\n</io_module_interface>\n";
    {
        krel::orvane_model model;
        ASSERT_TRUE(model.save(with.string()));
        ASSERT_TRUE(model.save(without.string()));
    }
    write(folder_ / "with_io.io", io);
    fs::remove(folder_ / "without_io.io");

    krel::orvane_model model;
    ASSERT_TRUE(model.open_project(with.string()));
    EXPECT_EQ(model.get_io_text(), io);
    ASSERT_TRUE(model.open_project(without.string()));
    EXPECT_EQ(model.get_io_text(), "");
    ASSERT_TRUE(model.save(without.string()));
    EXPECT_EQ(read(folder_ / "without_io.io").find("module A"), std::string::npos);

    // Saved and loaded again, the text is the same (its save's mark aside).
    ASSERT_TRUE(model.open_project(with.string()));
    ASSERT_TRUE(model.save(with.string()));
    ASSERT_TRUE(model.open_project(with.string()));
    EXPECT_EQ(model.get_io_text(), io);
    // A reset starts a project without io modules.
    krel::kglui::event reset(0, 10003069);
    model.execute_event(reset);
    EXPECT_EQ(model.get_io_text(), "");
}

// A full disk in the middle of writing the recording list keeps the
// previous one whole.
TEST_F(project_files_test, the_recording_list_is_replaced_whole)
{
    fs::create_directories(folder_ / "Shadow");
    const std::string shadow = "<shadow_interface>\n" + std::string(400 << 10, 'r') + "\n</shadow_interface>\n";
    write(folder_ / "Shadow" / "save.shadow", shadow);
    const fs::path path = folder_ / "show.ovd";
    krel::orvane_model model;
    ASSERT_TRUE(model.save(path.string()));
    ASSERT_TRUE(model.open_project(path.string()));
    ASSERT_LT(fs::file_size(path), size_t(200) << 10);

    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{rlim_t(200) << 10, limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    model.save(path.string());
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(read(folder_ / "Shadow" / "save.shadow"), shadow);
    EXPECT_EQ(names_in(folder_ / "Shadow"), std::vector<std::string>{"save.shadow"});
}

// An installation that runs for months: the autosave keeps its newest sets
// and never the operator's own dated copies.
TEST_F(project_files_test, the_autosave_keeps_only_its_newest_sets)
{
    krel::orvane_model model;
    krel::kglui::event autosave(0, 130001014);
    model.execute_event(autosave);
    std::string first;
    for (const std::string& name : names_in(folder_))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".ovd")
            first = name.substr(0, name.size() - 4);
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(krel::dated_set_stem(first).has_value()) << first;
    const std::string stem = *krel::dated_set_stem(first);
    ASSERT_TRUE(krel::is_autosave_set(krel::read_save_set((folder_ / (first + ".ovd")).string())));

    // Two of the operator's dated copies, older than every autosave, and
    // fifteen older autosaves.
    for (const char* when : {"_20190101_000000", "_20190101_000001"})
        ASSERT_TRUE(model.save((folder_ / (stem + when)).string(), krel::save_kind::on_purpose));
    for (int n = 0; n < 15; ++n)
    {
        char when[32];
        std::snprintf(when, sizeof when, "_202001%02d_120000", n + 1);
        ASSERT_TRUE(model.save((folder_ / (stem + when)).string(), krel::save_kind::autosave));
    }
    std::vector<std::string> autosaves;
    std::vector<std::string> copies;
    for (const std::string& name : names_in(folder_))
    {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".ovd")
            continue;
        const std::string base = name.substr(0, name.size() - 4);
        (krel::is_autosave_set(krel::read_save_set((folder_ / name).string())) ? autosaves : copies).push_back(base);
        for (const char* side : {".uuc", ".io"})
            EXPECT_TRUE(fs::exists(folder_ / (base + side))) << base;
    }
    ASSERT_EQ(autosaves.size(), krel::orvane_model::autosave_sets_kept);
    // The newest: the first autosave (today) and the nine latest of 2020.
    EXPECT_EQ(autosaves.front(), stem + "_20200107_120000");
    EXPECT_EQ(autosaves.back(), first);
    EXPECT_EQ(copies, (std::vector<std::string>{stem + "_20190101_000000", stem + "_20190101_000001"}));
    size_t files = 0;
    for (const std::string& name : names_in(folder_))
        files += name.rfind(stem + "_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 3 * (autosaves.size() + copies.size()));
}

// Clip starts and lengths and key times are counted in frames in the show
// file. Set from the settings panel, after a reset, and after a project at
// another rate, a show comes back with each of them on its own frame.
TEST_F(project_files_test, a_show_at_any_frame_rate_comes_back_with_its_clips_and_keys_on_their_frames)
{
    using krel::timing::time;
    // The panel's entries and the rates they name, in frames per second.
    const std::pair<int32_t, double> rates[] = {
        {10113742, 24000.0 / 1001}, {10003044, 25.0}, {10003045, 30000.0 / 1001}, {10003094, 50.0}, {10003095, 60.0}};
    const fs::path path = folder_ / "show.ovd";
    for (const bool reset : {false, true})
        for (const auto& [entry, fps] : rates)
        {
            const std::string name = std::to_string(fps) + (reset ? " then reset" : "");
            {
                krel::orvane_model model;
                krel::kglui::event rate(0, 10003038, entry);
                model.execute_event(rate);
                if (reset)
                {
                    krel::kglui::event new_project(0, 10003069);
                    model.execute_event(new_project);
                }
                krel::show::show_interface& show = model.get_project().show_interface();
                krel::show::sub_sequence& root =
                    *show.get_settings().get_sequence_interface().get_current_sequence()->get_sub_sequences()[0];
                krel::show::layer* layer = root.insert_layer(-1, true);
                auto clip = std::make_shared<krel::show::layer_container>();
                clip->set_name("probe");
                clip->set_start(time(10e6));
                clip->set_duration(time(5e6));
                clip->set_parameter_enabled(0, true);
                // 2.5 s into the clip.
                ASSERT_NE(clip->add_keyframe(time(12.5e6), 0), nullptr);
                layer->get_containers().push_back(clip);
                ASSERT_TRUE(model.save(path.string())) << name;
            }
            // Another project at another rate runs between the two.
            {
                krel::orvane_model other;
                krel::kglui::event rate(0, 10003038, entry == 10003095 ? 10003044 : 10003095);
                other.execute_event(rate);
            }
            krel::orvane_model model;
            ASSERT_TRUE(model.open_project(path.string())) << name;
            krel::show::show_interface& show = model.get_project().show_interface();
            EXPECT_EQ(show.get_settings().get_clock().get_framerate(), reset ? 30000 : int32_t(std::lround(fps * 1000)))
                << name;
            const krel::show::layer_container* found = nullptr;
            for (const auto& layer :
                 show.get_settings().get_sequence_interface().get_current_sequence()->get_sub_sequences()[0]->get_layers())
                for (const auto& clip : layer->get_containers())
                    if (clip && clip->get_name() == "probe")
                        found = clip.get();
            ASSERT_NE(found, nullptr) << name;
            // Half a frame at the show's true rate.
            const double tolerance = 0.5e6 / (reset ? 30.0 : fps);
            EXPECT_NEAR(found->get_start().get_usec(), 10e6, tolerance) << name;
            EXPECT_NEAR(found->get_duration().get_usec(), 5e6, tolerance) << name;
            const auto& keys = found->get_keyframe_lists();
            ASSERT_EQ(keys.count(0), 1u) << name;
            ASSERT_EQ(keys.at(0).size(), 1u) << name;
            EXPECT_NEAR(keys.at(0).front()->get_time().get_usec(), 2.5e6, tolerance) << name;
        }
}

} // namespace
