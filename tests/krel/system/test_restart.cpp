#include "krel/system/restart.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace krel::system
{
namespace
{

using namespace std::chrono;
using test::file_exists;
using test::read_text_file;
using test::write_text_file;

class restart_and_exit_test : public test::log_capture
{
  protected:
    void TearDown() override
    {
        set_quit_handler(nullptr);
        set_terminate_function(nullptr);
        log_capture::TearDown();
    }
    test::temp_directory folder;
};

TEST_F(restart_and_exit_test, launches_argument_vectors_that_no_shell_parses)
{
    EXPECT_FALSE(launch_process({}));
    EXPECT_TRUE(messages().empty());

    // A working folder and arguments full of shell syntax arrive unchanged.
    const std::string odd_folder = folder.file("dir'; touch pwned; '");
    std::filesystem::create_directory(odd_folder);
    process_launch launch;
    launch.command = {"sh",         "-c",      "printf '%s\\n' \"$@\" > arguments.txt",
                      "sh",         "a|b^c",   "$(touch pwned)",
                      "with space", "'quoted'"};
    launch.working_directory = odd_folder;
    int status = -1;
    launch.on_exit = [&](int s) { status = s; };
    EXPECT_TRUE(launch_process(launch));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_text_file(odd_folder + "/arguments.txt"), "a|b^c\n$(touch pwned)\nwith space\n'quoted'\n");
    EXPECT_FALSE(file_exists(folder.file("pwned")));
    EXPECT_FALSE(file_exists(odd_folder + "/pwned"));
    EXPECT_TRUE(logged("Running command:"));
    EXPECT_TRUE(logged("> sh -c"));
}

TEST_F(restart_and_exit_test, reports_exit_statuses_and_programs_that_cannot_start)
{
    process_launch failing;
    failing.command = {"false"};
    int status = -1;
    failing.on_exit = [&](int s) { status = s; };
    EXPECT_FALSE(launch_process(failing));
    EXPECT_EQ(status, 1);

    process_launch missing;
    missing.command = {folder.file("no-such-program")};
    EXPECT_FALSE(launch_process(missing));
    EXPECT_TRUE(logged("Unable to start " + folder.file("no-such-program")));

    // In the background with on_exit, the status arrives on another thread.
    process_launch background;
    background.command = {"true"};
    background.in_background = true;
    std::promise<int> ended;
    background.on_exit = [&](int s) { ended.set_value(s); };
    EXPECT_TRUE(launch_process(background));
    auto result = ended.get_future();
    ASSERT_EQ(result.wait_for(seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(logged("Running command in a background thread:"));
}

TEST_F(restart_and_exit_test, waits_for_a_process_before_starting_the_program)
{
    pid_t sleeper = -1;
    char sleep_name[] = "sleep";
    char duration[] = "0.3";
    char* argv[] = {sleep_name, duration, nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    process_launch launch;
    launch.command = {"true"};
    launch.wait_for_process_id = sleeper;
    launch.wait_timeout_seconds = 5;
    const auto t0 = steady_clock::now();
    EXPECT_TRUE(launch_process(launch));
    EXPECT_GE(steady_clock::now() - t0, milliseconds(250));
    waitpid(sleeper, nullptr, 0);
}

TEST_F(restart_and_exit_test, exit_emits_the_exit_signal_then_quits_or_terminates)
{
    int emitted = 0;
    auto token = exit_signal.connect([&] { ++emitted; });
    int32_t quit_code = -1;
    set_quit_handler([&](int32_t code) { quit_code = code; });
    exit_process(3, true);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(quit_code, 3);
    EXPECT_TRUE(log()->get_stop_network_on_exit());

    int32_t terminated = -1;
    set_terminate_function([&](int32_t code) { terminated = code; });
    exit_process(9, false);
    EXPECT_EQ(emitted, 2);
    EXPECT_EQ(terminated, 9);
    EXPECT_FALSE(log()->get_stop_network_on_exit());
}

TEST_F(restart_and_exit_test, urls_go_to_the_desktops_opener_as_one_argument)
{
    EXPECT_FALSE(open_url(""));
    EXPECT_TRUE(logged("Empty URL in system::open_url()."));

    std::vector<std::string> command;
    set_process_launcher(
        [&](const process_launch& launch)
        {
            command = launch.command;
            return true;
        });
    const std::string url = "https://example.invalid/?a=1&b=$(id) 'x'";
    EXPECT_TRUE(open_url(url));
    set_process_launcher(nullptr);
    EXPECT_EQ(command, (std::vector<std::string>{"xdg-open", url}));
}

// ---------------------------------------------------------------------------
// Real processes: this test binary started again as a child.

const char* peer_folder()
{
    return std::getenv("KREL_TEST_PEER_DIR");
}

// The child side of the single-instance test: tries the guard, writes what it
// got, and holds the guard until told to let go.
TEST(single_instance_peer, holds_the_guard)
{
    if (!peer_folder())
        GTEST_SKIP() << "runs as a child of single_instance_guard";
    const std::string folder = peer_folder();
    const std::string me = std::getenv("KREL_TEST_PEER_NAME");
    const bool first = create_single_instance_object("{3029B792-E3A6-406F-81AC-DE37C562CEC0}");
    write_text_file(folder + "/" + me, first ? "first" : "refused");
    if (first)
        test::wait_until([&] { return file_exists(folder + "/release"); }, 20000);
}

TEST(single_instance_guard, a_second_instance_is_refused_until_the_first_ends)
{
    EXPECT_FALSE(create_single_instance_object(nullptr));
    test::temp_directory folder;
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + folder.path(),
                                                  "KREL_TEST_PEER_DIR=" + folder.path()};
    auto peer = [&](const std::string& name)
    {
        auto env = environment;
        env.push_back("KREL_TEST_PEER_NAME=" + name);
        return std::make_unique<test::child_process>("single_instance_peer.holds_the_guard", env);
    };
    auto answer = [&](const std::string& name)
    {
        test::wait_until([&] { return file_exists(folder.file(name)); }, 10000);
        return read_text_file(folder.file(name));
    };

    auto a = peer("a");
    EXPECT_EQ(answer("a"), "first");
    auto b = peer("b");
    EXPECT_EQ(answer("b"), "refused");
    EXPECT_EQ(b->wait(10000), 0);
    write_text_file(folder.file("release"), "");
    EXPECT_EQ(a->wait(10000), 0);
    std::remove(folder.file("release").c_str());
    auto c = peer("c");
    EXPECT_EQ(answer("c"), "first");
    write_text_file(folder.file("release"), "");
    EXPECT_EQ(c->wait(10000), 0);
}

// Sets environment entries for one test and puts back what was there.
class environment_override
{
  public:
    environment_override(std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        for (const auto& [name, value] : entries)
        {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~environment_override()
    {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

mode_t mode_of(const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Without $XDG_RUNTIME_DIR the lock must not sit in the shared temporary
// folder, where any local user could create it first and keep the program
// from starting: it goes to a folder of this user's own, and a folder of that
// name that someone else could change is not used.
TEST_F(restart_and_exit_test, single_instance_locks_live_in_a_folder_only_this_user_can_change)
{
    const std::string shared = folder.file("tmp"), home = folder.file("home");
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    std::filesystem::create_directories(home);
    const environment_override environment{{"XDG_RUNTIME_DIR", nullptr},
                                           {"XDG_CACHE_HOME", nullptr},
                                           {"TMPDIR", shared.c_str()},
                                           {"HOME", home.c_str()}};
    const std::string own = shared + "/velkran-" + std::to_string(::geteuid());

    ASSERT_TRUE(create_single_instance_object("guard-one"));
    EXPECT_TRUE(file_exists(own + "/velkran-guard-one.lock"));
    EXPECT_FALSE(file_exists(shared + "/velkran-guard-one.lock"));
    EXPECT_EQ(mode_of(own) & 0777, 0700u);
    EXPECT_FALSE(create_single_instance_object("guard-one")); // held

    // A folder of that name that others may write to, or that is someone
    // else's, is passed over for the user's cache folder.
    std::filesystem::permissions(own, std::filesystem::perms::all);
    ASSERT_TRUE(create_single_instance_object("guard-two"));
    EXPECT_TRUE(file_exists(home + "/.cache/velkran/velkran-guard-two.lock"));
    EXPECT_FALSE(file_exists(own + "/velkran-guard-two.lock"));
    EXPECT_EQ(mode_of(home + "/.cache/velkran") & 0777, 0700u);
    EXPECT_TRUE(logged("is not this user's own folder"));
    std::filesystem::permissions(own, std::filesystem::perms::owner_all);
    if (::chown(own.c_str(), 4242, 4242) == 0) // only where this process may give files away
    {
        ASSERT_TRUE(create_single_instance_object("guard-three"));
        EXPECT_TRUE(file_exists(home + "/.cache/velkran/velkran-guard-three.lock"));
        EXPECT_FALSE(file_exists(own + "/velkran-guard-three.lock"));
    }
    // A runtime folder that is not private is not used either.
    const environment_override runtime{{"XDG_RUNTIME_DIR", shared.c_str()}};
    ASSERT_TRUE(create_single_instance_object("guard-four"));
    EXPECT_FALSE(file_exists(shared + "/velkran-guard-four.lock"));
}

// The child side of the restart tests. The first run holds the guard and
// restarts (directly or through a helper); the restarted run, which waits for
// the guard, writes its arguments and ends.
TEST(restart_peer, restarts_itself)
{
    if (!peer_folder())
        GTEST_SKIP() << "runs as a child of restart";
    const std::string folder = peer_folder();
    const bool restarted = std::getenv("KREL_WAIT_FOR_PID") != nullptr;
    const bool guard = create_single_instance_object("restart-test");
    if (restarted)
    {
        std::string arguments;
        for (const auto& a : get_own_arguments())
            arguments += a + "\n";
        write_text_file(folder + "/restarted", std::string(guard ? "guard\n" : "no guard\n") + arguments);
        return;
    }
    auto token = exit_signal.connect([&] { write_text_file(folder + "/exit_signal", "emitted"); });
    const std::string helper = std::getenv("KREL_TEST_HELPER") ? std::getenv("KREL_TEST_HELPER") : "";
    if (helper == "none")
        restart_application(false);
    else
        restart_through_helper(helper);
    write_text_file(folder + "/not_restarted", "");
}

class restart_test : public testing::TestWithParam<std::string>
{
};

TEST_P(restart_test, the_program_restarts_itself_with_its_arguments)
{
    test::temp_directory folder;
    std::string helper = GetParam();
    if (helper == "script")
    {
        // A helper that notes what it was given and runs it.
        helper = folder.file("helper.sh");
        write_text_file(
            helper,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KREL_TEST_PEER_DIR/helper_arguments\"\nexec \"$@\"\n");
        chmod(helper.c_str(), 0755);
    }
    test::child_process first("restart_peer.restarts_itself",
                              {"XDG_RUNTIME_DIR=" + folder.path(), "KREL_TEST_PEER_DIR=" + folder.path(),
                               "KREL_TEST_HELPER=" + helper});
    EXPECT_EQ(first.wait(10000), 0) << first.output();
    ASSERT_TRUE(test::wait_until([&] { return file_exists(folder.file("restarted")); }, 15000))
        << first.output();
    const std::string filter = "--gtest_filter=restart_peer.restarts_itself";
    const std::string executable = get_own_executable();
    EXPECT_EQ(read_text_file(folder.file("restarted")), "guard\n" + executable + "\n" + filter + "\n");
    EXPECT_EQ(read_text_file(folder.file("exit_signal")), "emitted");
    EXPECT_FALSE(file_exists(folder.file("not_restarted")));
    if (GetParam() == "script")
    {
        EXPECT_EQ(read_text_file(folder.file("helper_arguments")), executable + "\n" + filter + "\n");
    }
}

// "none": restart_application; "": a helper path that is empty (never the
// current folder); "script": a real helper program.
INSTANTIATE_TEST_SUITE_P(ways, restart_test, testing::Values("none", "", "script", "start_process.exe"),
                         [](const auto& info)
                         {
                             return info.param == "none"     ? std::string("directly")
                                    : info.param.empty()     ? std::string("empty_helper")
                                    : info.param == "script" ? std::string("helper")
                                                             : std::string("relative_helper");
                         });

} // namespace
} // namespace krel::system
