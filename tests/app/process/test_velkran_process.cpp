// The program run as a real process on the test's display, each test with its
// own registry, projects folder and runtime folder.
#include "krel/gl/ui/kglui/event.h"
#include "krel/picture.h"
#include "krel/socket/network_assistant_command.h"
#include "krel/system/credential_store.h"
#include "krel/system/registry.h"
#include "tests/app/process/process_fixture.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// After the test framework: X11 defines macros (None, Bool) that it uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace
{
using namespace velkran_test;

TEST_F(process_test, options_that_end_the_run_print_their_text_and_exit_code)
{
    struct option_case
    {
        std::vector<std::string> arguments;
        int code;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    const option_case cases[] = {
        {{"-help"},
         0,
         {"Arg 1 = -help", "Velkran optional arguments usage : \n-no_splash \t\t disable splash screen"},
         {}},
        {{"-no_splash", "-quit"}, 0, {"Arg 1 = -no_splash", "Arg 2 = -quit"}, {}},
        {{"-sf"}, 0, {"Arg 1 = -sf"}, {"Missing value to -sf option"}},
        // No one can answer the box here: the program goes on at once.
        {{"-debugger", "-quit"}, 0, {"Arg 1 = -debugger", "Arg 2 = -quit"}, {}},
        {{"-gl_version", "x.y"}, 0, {}, {"Wrong format for -gl_version option: x.y"}},
        {{"-no_splash", "-skin_dir", "nowhere"},
         9,
         {"Skin directory not found: nowhere",
          "Tried: " + fs::path(VELKRAN_EXE).parent_path().string() + "/../skin/../nowhere"},
         {}},
    };
    const auto registry = [&]
    {
        std::string text;
        for (const auto& entry : fs::directory_iterator(base_ / "registry"))
            text += entry.path().string() + "\n" + read_file(entry.path());
        return text;
    };
    const std::string registry_before = registry();
    for (const auto& c : cases)
    {
        const started s = start(c.arguments);
        ASSERT_GT(s.pid, 0);
        EXPECT_EQ(wait_for(s), c.code) << c.arguments[0];
        const std::string out = read_file(s.out);
        const std::string err = read_file(s.err);
        EXPECT_TRUE(in_order(out, c.out)) << out;
        EXPECT_TRUE(in_order(err, c.err)) << err;
        // Nothing after the command line ran (the skin is checked later, and
        // ends the run at once): no window, no teardown.
        if (c.code == 0)
        {
            EXPECT_EQ(out.find("Aero state was"), std::string::npos) << c.arguments[0];
            // An option that ends the run touches nothing: no project
            // folder, no log in the working folder, no registry value, and
            // nothing reported as an error.
            EXPECT_FALSE(fs::exists(project())) << c.arguments[0];
            EXPECT_FALSE(fs::exists(base_ / "logs")) << c.arguments[0];
            EXPECT_EQ(registry(), registry_before) << c.arguments[0];
            EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.arguments[0] << out;
            EXPECT_EQ(err.find("Assertion"), std::string::npos) << c.arguments[0] << err;
        }
        EXPECT_EQ(out.find("quit - done"), std::string::npos) << c.arguments[0];
    }
    // The skin is checked after the directories: that run made the project.
    EXPECT_TRUE(fs::exists(project() / "tmp"));
    EXPECT_TRUE(fs::exists(project() / "config"));
}

TEST_F(process_test, a_run_shows_its_window_takes_keys_and_ends_in_order_on_sigterm)
{
    const started s = start({"-gl_tests", "all", "-tests", "all"});
    const std::string window = wait_for_window(s);
    ASSERT_FALSE(window.empty()) << read_file(s.out) << read_file(s.err);
    ASSERT_TRUE(wait_for_fade_in(s, window));

    // A second instance ends at once with a failure code, makes no window
    // and writes nothing into the running instance's project.
    const started second = start({"-no_splash"}, "second");
    EXPECT_EQ(wait_for(second), 2);
    EXPECT_EQ(read_file(second.out).find("Aero state was"), std::string::npos);
    EXPECT_NE(read_file(second.err).find("Another instance of Velkran is already running"), std::string::npos);
    EXPECT_TRUE(alive(s));

    // Tab reaches the controller and hides the interface: the menu bar goes.
    const auto menu_shown = capture(window);
    run("xdotool key --window " + window + " Tab");
    bool hidden = false;
    for (int attempt = 0; attempt < 400 && !hidden; ++attempt)
    {
        const auto picture = capture(window);
        int lit = 0;
        for (int x = 0; x < 300; ++x)
            lit += picture.get_data()[size_t(x) * 4 + size_t(5) * picture.get_width() * 4] > 20 ? 1 : 0;
        hidden = lit == 0;
    }
    EXPECT_TRUE(hidden);
    (void)menu_shown;

    fs::create_directories(project() / "tmp" / "scratch");
    std::ofstream(project() / "tmp" / "scratch" / "file.txt") << "x";
    kill(s.pid, SIGTERM);
    EXPECT_EQ(wait_for(s), 0);
    const std::string out = read_file(s.out);
    size_t passes = 0;
    for (size_t at = out.find(">>> 12 / 12 tests passed <<<"); at != std::string::npos;
         at = out.find(">>> 12 / 12 tests passed <<<", at + 1))
        ++passes;
    EXPECT_EQ(passes, 3u) << out;
    EXPECT_TRUE(in_order(out, {"Primitive types", ">>> 55 / 55 tests passed <<<"})) << out;
    EXPECT_TRUE(
        in_order(out, {"Singleton - color_correction_interface - release cuda resources",
                       "~application() duration : ", "Singleton - color_correction_interface - destruction",
                       "Singleton - input_device_manager - destruction",
                       "Singleton - audio_device_manager - destruction",
                       "Singleton - asio_driver_manager - destruction", "Singleton - artnet - destruction",
                       "Singleton - midi_interface - destruction",
                       "Singleton - matrix_switcher_device_manager - destruction",
                       "Singleton - projector_device_manager - destruction",
                       "Singleton - mappable_io_module_manager - destruction", "Velkran - quit - done"}));
    EXPECT_TRUE(fs::exists(project() / "config" / "default_save.ovd"));
    EXPECT_TRUE(fs::exists(project() / "config" / "default_save.uuc"));
    EXPECT_NE(read_file(project() / "config" / "default_save.uuc").find("<kglui>"), std::string::npos);
    EXPECT_FALSE(fs::exists(project() / "tmp"));
    const std::string logs = read_logs(project() / "logs");
    EXPECT_EQ(logs.find("Arg 1 = -no_splash"), std::string::npos) << "the second instance wrote into the log";
    size_t log_files = 0;
    for (const auto& entry : fs::directory_iterator(project() / "logs"))
        log_files += entry.path().filename().string().rfind("log_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(log_files, 1u);
    EXPECT_TRUE(in_order(logs, {"Velkran 11.5.13437 is starting", "Network Initialization...",
                                "OpenGL Initialization...", "FXs Initialization...",
                                "Fonts & Skins Initialization...", "Plugins Initialization...",
                                "Loading Project...", "Velkran 11.5.13437 is shutting down"}));
}

// Sends the window manager's close request, as a window manager would.
void send_close_request(const std::string& window)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(std::stoul(window));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

TEST_F(process_test, a_new_project_name_is_said_in_the_window_and_closing_it_ends_the_run_in_order)
{
    // The registry names a project no folder holds: it is made, the user is
    // told, and the main window's title names it.
    krel::system::set_current_project_name("Velkran", "brand_new");
    const fs::path made = base_ / "projects" / "brand_new";
    const started s = start({"-no_splash"});
    const std::string window = wait_for_window(s);
    ASSERT_FALSE(window.empty()) << read_file(s.err);
    ASSERT_TRUE(wait_for_fade_in(s, window));
    EXPECT_EQ(run("xdotool getwindowname " + window), "Velkran - brand_new\n");
    send_close_request(window);
    EXPECT_EQ(wait_for(s), 0);
    const std::string out = read_file(s.out);
    EXPECT_TRUE(in_order(out, {"~application() duration : ", "Velkran - quit - done"}));
    EXPECT_TRUE(fs::exists(made / "config" / "default_save.ovd"));
    EXPECT_NE(read_logs(made / "logs").find("WARNING : The project \"brand_new\" did not exist: a new, empty "
                                            "project was made in " +
                                            made.string()),
              std::string::npos);
}

TEST_F(process_test, a_crash_signal_writes_the_report_and_ends_with_a_failure_code_without_teardown)
{
    const struct
    {
        int signal_number;
        const char* code;
    } cases[] = {{SIGSEGV, "Exception Code : 0xc0000005"}, {SIGABRT, "Exception Code : 0xc0000025"}};
    for (const auto& c : cases)
    {
        const started s = start({"-no_splash"}, "crash" + std::to_string(c.signal_number));
        const std::string window = wait_for_window(s);
        ASSERT_FALSE(window.empty()) << read_file(s.err);
        ASSERT_TRUE(wait_for_fade_in(s, window));
        kill(s.pid, c.signal_number);
        const int code = wait_for(s);
        EXPECT_NE(code, 0);
        EXPECT_LT(code, 128) << "ended by the signal itself";
        const std::string err = read_file(s.err);
        EXPECT_NE(err.find(c.code), std::string::npos) << err;
        EXPECT_NE(err.find("Now Exiting"), std::string::npos);
        EXPECT_EQ(read_file(s.out).find("quit - done"), std::string::npos);
        EXPECT_NE(read_logs(project() / "logs").find(c.code), std::string::npos);
    }
}
TEST_F(process_test, a_lost_display_ends_the_run_at_once_and_leaves_the_project_file_as_it_was)
{
    // An X server of this test's own, to take away under the running program.
    int number = 150 + int(getpid() % 100);
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    const std::string display = ":" + std::to_string(number);
    std::istringstream server_pid(
        run("setsid Xvfb " + display + " -screen 0 1920x1080x24 -noreset >/dev/null 2>&1 & echo $!"));
    pid_t server = -1;
    server_pid >> server;
    ASSERT_GT(server, 0);
    for (int n = 0; n < 200 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); ++n)
        usleep(50000);
    const fs::path file = project() / "config" / "default_save.ovd";
    const std::string before = fs::exists(file) ? read_file(file) : "(none)";

    const std::string own_display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", display.c_str(), 1);
    const started s = start({"-no_splash"}, "display_lost");
    const std::string window = wait_for_window(s);
    setenv("DISPLAY", own_display.c_str(), 1);
    kill(server, SIGKILL);
    ASSERT_FALSE(window.empty()) << read_file(s.err);

    const int code = wait_for(s);
    EXPECT_NE(code, 0);
    const std::string err = read_file(s.err);
    EXPECT_NE(err.find("the connection to the X server was lost"), std::string::npos) << err;
    EXPECT_EQ(read_file(s.out).find("quit - done"), std::string::npos);
    // Without the handler a save ran on destroyed data here and replaced the
    // file with a text of garbage tags.
    EXPECT_TRUE((fs::exists(file) ? read_file(file) : "(none)") == before) << "the project file was replaced";
}

TEST_F(process_test, without_a_display_the_run_ends_at_once_with_the_reason)
{
    int number = 250 + int(getpid() % 100);
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    const std::string own_display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    const started s = start({"-no_splash"}, "no_display");
    setenv("DISPLAY", own_display.c_str(), 1);
    ASSERT_GT(s.pid, 0);
    // It used to run on, each frame failing again and logging it (100 MB of
    // output in 15 s).
    int status = 0;
    pid_t ended = 0;
    for (int n = 0; n < 300 && (ended = waitpid(s.pid, &status, WNOHANG)) == 0; ++n)
        usleep(100000);
    if (ended == 0)
    {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
    }
    running_.erase(std::remove(running_.begin(), running_.end(), s.pid), running_.end());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = read_file(s.err);
    EXPECT_NE(err.find("Velkran needs an X display"), std::string::npos) << err;
    EXPECT_LT(fs::file_size(s.out) + fs::file_size(s.err), 100000u);
    EXPECT_EQ(read_file(s.out).find("Aero state was"), std::string::npos);
}

// Last in the file: the process moves into a network namespace of its own,
// and the program started here shares it.
TEST_F(process_test, show_control_lines_over_tcp_on_the_projects_port_are_answered_and_run)
{
    if (!krel::test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    // The project's network configuration moves show control off its default port.
    fs::create_directories(project() / "config");
    std::ofstream(project() / "config" / "network_config.dat")
        << "<hosts_list>\n</hosts_list>\n<udp_port> 50602 </udp_port>\n"
           "<udp_show_control_port> 50613 </udp_show_control_port>\n<tcp_port> 50601 </tcp_port>\n"
           "<show_control_sources>\n127.0.0.1\n10.77.0.9\n</show_control_sources>\n";
    const std::string code = "0123ABCD_0123_4567_89AB_0123456789AB";
    krel::system::credential_store* store = krel::system::credential_store::instance();
    store->set_file((base_ / "config" / "qyx" / "credentials").string());
    ASSERT_TRUE(store->set_password("show-control access code", code));
    store->set_file("");

    const started s = start({"-no_splash"});
    const std::string window = wait_for_window(s);
    ASSERT_FALSE(window.empty()) << read_file(s.err);
    ASSERT_TRUE(wait_for_fade_in(s, window));

    const fs::path script = base_ / "client.py";
    std::ofstream(script) << show_control_client;
    // A cue command, a line of nonsense (no reply), and the system command
    // that hides the interface.
    const std::string replies = run("/usr/bin/python3 " + script.string() +
                                    " 50613 3 '<qyx> CUE_EXEC_ID 3 </qyx>' 'hello there' '<orvane> " + code +
                                    " 10 </orvane>' '<orvane> SET_TIME_SPEED 1.5 </orvane>' 2>&1");
    EXPECT_EQ(replies, "<qyx_response> CUE_EXEC_ID 3 </qyx_response>\n<orvane_response> " + std::string(36, '*') +
                           " 0 </orvane_response>\n<orvane_response> SET_TIME_SPEED 1.5 </orvane_response>\n")
        << read_file(s.out);

    // The file's show-control sources leave out this machine's own show
    // network: a datagram from it is refused. (The assistant's answer below
    // comes in a later frame than the one that reads the datagram.)
    run("/usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
        "s.bind((\"10.77.0.1\", 0)); s.sendto(b\"<orvane> CUE_EXEC 5 </orvane>\", (\"10.77.0.1\", 50613))' 2>&1");

    // The network assistant asks which program runs: one answer, to its
    // port on the loopback, naming the executable alone.
    const fs::path assistant = base_ / "assistant.py";
    std::ofstream(assistant) << R"(
import socket, sys
answers = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
answers.bind(("127.0.0.1", 56504))
answers.settimeout(60)
ask = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ask.sendto(bytes.fromhex(sys.argv[1]), ("127.0.0.1", 56503))
data, sender = answers.recvfrom(65536)
sys.stdout.write(data.hex())
)";
    std::string question;
    for (const unsigned char c : krel::socket::network_assistant_command::write(1, "", ""))
    {
        static const char digits[] = "0123456789abcdef";
        question += digits[c >> 4];
        question += digits[c & 15];
    }
    const std::string answer = run("/usr/bin/python3 " + assistant.string() + " " + question + " 2>&1");
    EXPECT_EQ(from_hex(answer), krel::socket::network_assistant_command::write(2, "velkran", "")) << answer;

    // The interface went: the menu bar is dark.
    bool hidden = false;
    for (int attempt = 0; attempt < 400 && !hidden; ++attempt)
    {
        const auto picture = capture(window);
        int lit = 0;
        for (int x = 0; x < 300; ++x)
            lit += picture.get_data()[size_t(x) * 4 + size_t(5) * picture.get_width() * 4] > 20 ? 1 : 0;
        hidden = lit == 0;
    }
    EXPECT_TRUE(hidden);

    kill(s.pid, SIGTERM);
    EXPECT_EQ(wait_for(s), 0);
    const std::string logs = read_logs(project() / "logs");
    EXPECT_TRUE(in_order(logs, {"SHOW CONTROL : <qyx> CUE_EXEC_ID 3 </qyx>",
                                "SHOW CONTROL : <orvane> " + std::string(36, '*') + " 10 </orvane>",
                                "SHOW CONTROL : <orvane> SET_TIME_SPEED 1.5 </orvane>"}))
        << logs;
    EXPECT_EQ(logs.find(code), std::string::npos) << "the access code reached the log";
    EXPECT_NE(logs.find("Show control UDP : texts from 10.77.0.1 are refused"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("CUE_EXEC 5"), std::string::npos) << logs;
    // The ports and the sources stay the project's after its save.
    const std::string config = read_file(project() / "config" / "network_config.dat");
    EXPECT_NE(config.find("50613"), std::string::npos) << config;
    EXPECT_NE(config.find("50601"), std::string::npos) << config;
    EXPECT_NE(config.find("<show_control_sources>\n127.0.0.1/32\n10.77.0.9/32\n</show_control_sources>\n"),
              std::string::npos)
        << config;
}

// Two servers, each its own process in its own network namespace, joined by
// a veth pair (show0 on A, 10.77.0.1; show1 on B, 10.77.0.2). Last in the
// file: this process becomes server A's machine.
TEST_F(process_test, two_servers_run_an_event_once_relay_a_remote_request_and_share_the_project_compressed)
{
    two_servers servers;
    // A's project turns the zlib option on.
    start_two_servers(servers,
                      "V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n<data>\n<data_config_singleton>\n<config_singleton>\n"
                      "<zlib> 1 </zlib>\n</config_singleton>\n</data_config_singleton>\n</data>\n"
                      "V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n");
    if (IsSkipped() || HasFatalFailure())
        return;
    const started& a = servers.a;
    const started& b = servers.b;
    const std::string code = access_code;

    // A peer's reader on B's machine, on A's data server.
    const fs::path reader = base_ / "peer_reader.py";
    std::ofstream(reader) << peer_reader;
    const fs::path wire = base_ / "wire.out";
    run("nsenter -t " + std::to_string(b.pid) + " -n /usr/bin/python3 " + reader.string() +
        " 10.77.0.1 50501 '2\\n' '8 1 ' '6 ' > " + wire.string() + " 2>&1 &");
    // The reader and B's own connection are both in.
    const std::string accepted = "TCP-server  (50501) - accepts new client 10.77.0.2";
    ASSERT_TRUE(wait_until(
        servers, [&] { return read_file(wire).rfind("ready", 0) == 0 && count_of(read_file(a.out), accepted) >= 2; },
        6000))
        << read_file(wire) << read_file(a.out);

    const fs::path script = base_ / "client.py";
    std::ofstream(script) << show_control_client;
    const std::string replies =
        run("/usr/bin/python3 " + script.string() + " 50503 1 '<orvane> " + code + " 1 </orvane>' 2>&1");
    EXPECT_EQ(replies, "<orvane_response> " + std::string(36, '*') + " 0 </orvane_response>\n");

    // The kind-2 text on the wire: the event as the command made it, its id
    // raised by 1,000,000,000.
    // What the reader printed, by prefix.
    const auto wire_messages = [&]
    {
        std::map<int, std::string> found;
        std::istringstream lines(read_file(wire));
        std::string line;
        while (std::getline(lines, line))
        {
            std::istringstream fields(line);
            int n = -1;
            std::string hex;
            if (fields >> n >> hex)
                found[n] = from_hex(hex);
        }
        return found;
    };
    std::string captured;
    for (int attempt = 0; attempt < 3000 && captured.empty(); ++attempt)
    {
        captured = wire_messages()[0];
        if (captured.empty())
            usleep(20000);
    }
    // A command's event keeps number value 0 beside its integer value.
    krel::kglui::event expected(4, 1010003024, int32_t(1));
    expected.d = 0;
    std::ostringstream expected_xml;
    expected_xml << expected;
    EXPECT_EQ(captured, "2\n" + expected_xml.str());

    const std::string on_b = "Orvane_model - input lock mode 1 (from another server)";
    bool ran = false;
    for (int attempt = 0; attempt < 3000 && !ran && outputs_small(servers); ++attempt)
    {
        ran = count_of(read_file(b.out), on_b) > 0;
        if (!ran)
            usleep(20000);
    }
    EXPECT_TRUE(ran) << read_file(b.out);

    // A remote client of A asks for the project to go to the peers: A relays
    // the request (kind 6) and sends its project compressed (zlib is on in
    // its project): "8 1 " and a zlib stream of the whole document.
    krel::kglui::event share(4, 42003);
    std::ostringstream share_xml;
    share_xml << share;
    send_remote({"<event> " + share_xml.str()});
    std::map<int, std::string> messages;
    for (int attempt = 0; attempt < 3000 && messages.size() < 3; ++attempt)
    {
        messages = wire_messages();
        if (messages.size() < 3)
            usleep(20000);
    }
    ASSERT_EQ(messages.size(), 3u) << read_file(wire);
    EXPECT_EQ(messages[2], "6 <event> " + share_xml.str());
    const std::string& project = messages[1];
    const std::string magic = "V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n";
    EXPECT_EQ(project.rfind("8 1 " + magic + "<data>\n", 0), 0u) << project.substr(0, 80);
    EXPECT_EQ(project.size() - project.rfind("</data>\n" + magic), std::string("</data>\n").size() + magic.size()) << project.substr(project.rfind("</data>\n" + magic), 600);
    EXPECT_NE(project.find("<zlib> 1 </zlib>"), std::string::npos);

    kill(a.pid, SIGTERM);
    kill(b.pid, SIGTERM);
    EXPECT_EQ(wait_for(a), 0);
    EXPECT_EQ(wait_for(b), 0);
    EXPECT_EQ(count_of(read_file(b.out), on_b), 1u);
    EXPECT_EQ(count_of(read_file(a.out), "Orvane_model - input lock mode 1"), 1u);
    EXPECT_EQ(count_of(read_file(a.out), "(from another server)"), 0u) << "the event came back to A";
}
} // namespace
