// The fixture of the program run as a real process on the test's display:
// each test with its own registry, projects folder and runtime folder, and
// two servers in two network namespaces where a case needs them.
#pragma once

#include "krel/picture.h"
#include "krel/system/credential_store.h"
#include "krel/system/registry.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velkran_test
{
namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// All of the log files the run wrote into the project's logs folder.
inline std::string read_logs(const fs::path& folder)
{
    std::string text;
    if (!fs::exists(folder))
        return text;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt")
            text += read_file(entry.path());
    return text;
}

// Lines in the order given, each after the one before.
inline bool in_order(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const auto& line : lines)
    {
        const size_t found = text.find(line, at);
        if (found == std::string::npos)
        {
            ADD_FAILURE() << "missing in order: " << line;
            return false;
        }
        at = found + line.size();
    }
    return true;
}


inline std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A show-control client (python3) on the loopback: connects to the port
// (the program may still be opening it), sends each line and prints what came
// back once the given number of lines arrived.
inline constexpr const char* show_control_client = R"(
import socket, sys, time
port = int(sys.argv[1])
expected = int(sys.argv[2])
lines = sys.argv[3:]
deadline = time.time() + 60
while True:
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        break
    except OSError:
        if time.time() > deadline:
            sys.exit(2)
        time.sleep(0.1)
s.settimeout(60)
s.sendall("".join(line + "\n" for line in lines).encode())
data = b""
while data.count(b"\n") < expected:
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode())
)";

// The start of a python peer of a server's data server: connects to the
// host and port of its first two arguments (again while the server starts),
// and prints "ready" once the server kept the connection; `s` is the socket,
// `first` what came first, `delimiter` the exchange's message delimiter.
inline const std::string peer_connection = R"(
import socket, sys, time, zlib
host, port = sys.argv[1], int(sys.argv[2])
delimiter = b"UUID_3989D57F_17A4_46CD_9851_5E8E0DFF87BF"
deadline = time.time() + 60
while True:
    try:
        s = socket.create_connection((host, port), timeout=5)
        s.settimeout(1.0)
        try:
            first = s.recv(1 << 20)
        except socket.timeout:
            first = None
        if first != b"":
            break
    except OSError:
        pass
    if time.time() > deadline:
        sys.exit(2)
    time.sleep(0.2)
print("ready", flush=True)
)";

// Reads the data-server stream of a server as its peer would, from the
// peer's address: after "ready", for each prefix given ("\n" for a line
// end), the first message that starts with it as "N HEX" (N the prefix's
// position; a compressed message, "8 K ", inflated by python's zlib after
// its prefix); ends when all were seen.
inline const std::string peer_reader = peer_connection + R"(
prefixes = [p.replace("\\n", "\n").encode() for p in sys.argv[3:]]
s.settimeout(60)
data = first or b""
seen = set()
while len(seen) < len(prefixes):
    while delimiter in data:
        message, data = data.split(delimiter, 1)
        for n, prefix in enumerate(prefixes):
            if n not in seen and message.startswith(prefix):
                seen.add(n)
                if prefix.startswith(b"8 "):
                    message = prefix + zlib.decompress(message[len(prefix):])
                print(n, message.hex(), flush=True)
    if len(seen) == len(prefixes):
        break
    chunk = s.recv(1 << 20)
    if not chunk:
        sys.exit(3)
    data += chunk
)";

inline size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class process_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char folder[] = "/tmp/velkran_run_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        base_ = folder;
        fs::create_directories(base_ / "registry");
        fs::create_directories(base_ / "projects");
        fs::create_directories(base_ / "runtime");
        fs::permissions(base_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        const char* previous = std::getenv("KREL_REGISTRY_DIR");
        previous_registry_ = previous != nullptr ? previous : "";
        setenv("KREL_REGISTRY_DIR", (base_ / "registry").c_str(), 1);
        krel::system::set_projects_root("Velkran", (base_ / "projects").string());
        krel::system::set_current_project_name("Velkran", "default");
    }
    void TearDown() override
    {
        for (pid_t pid : running_)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // The cases after a two-server one run where the process started.
        for (int* saved : {&own_network_, &own_host_name_})
            if (*saved >= 0)
            {
                EXPECT_EQ(setns(*saved, 0), 0);
                close(*saved);
                *saved = -1;
            }
        if (previous_registry_.empty())
            unsetenv("KREL_REGISTRY_DIR");
        else
            setenv("KREL_REGISTRY_DIR", previous_registry_.c_str(), 1);
        if (xauthority_changed_)
        {
            if (previous_xauthority_.empty())
                unsetenv("XAUTHORITY");
            else
                setenv("XAUTHORITY", previous_xauthority_.c_str(), 1);
        }
        fs::remove_all(base_);
    }

    fs::path project() const { return base_ / "projects" / "default"; }

    struct started
    {
        pid_t pid = -1;
        fs::path out;
        fs::path err;
    };

    // `home` holds the run's runtime, data and config folders (the test's
    // folder by default); `prefix` is a command that runs the program (its
    // path and arguments follow the prefix).
    started start(const std::vector<std::string>& arguments, const std::string& name = "run",
                  const fs::path& run_home = {}, const std::vector<std::string>& prefix = {})
    {
        const fs::path home = run_home.empty() ? base_ : run_home;
        started s;
        s.out = base_ / (name + ".out");
        s.err = base_ / (name + ".err");
        std::vector<std::string> strings = prefix;
        strings.push_back(VELKRAN_EXE);
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& text : strings)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            std::string text = *entry;
            // Under the address sanitizer the leak check's tracer can hang at
            // the program's exit inside the software GL driver; the program's
            // leaks are checked by the suites that run its code in process.
            if (text.rfind("ASAN_OPTIONS=", 0) == 0)
                text += ":detect_leaks=0";
            if (text.rfind("XDG_RUNTIME_DIR=", 0) != 0 && text.rfind("XDG_DATA_HOME=", 0) != 0 &&
                text.rfind("XDG_CONFIG_HOME=", 0) != 0 && text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
                environment.push_back(text);
        }
        // No session bus: SDL's start would fork a D-Bus helper, which can
        // block in the sanitizer's allocator lock and hang the start.
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "runtime" / "no-bus").string());
        environment.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
        // The program's credential store is the test's own.
        environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
        std::vector<char*> envp;
        for (auto& text : environment)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        if (posix_spawn(&s.pid, strings[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            s.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (s.pid > 0)
            running_.push_back(s.pid);
        return s;
    }

    // The exit status: the code, or 128 + the signal.
    int wait_for(const started& s)
    {
        int status = 0;
        waitpid(s.pid, &status, 0);
        running_.erase(std::remove(running_.begin(), running_.end(), s.pid), running_.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The process's resident memory in kB (-1 when it is gone).
    static long resident_kb(pid_t pid)
    {
        std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return -1;
    }

    bool alive(const started& s)
    {
        int status = 0;
        return waitpid(s.pid, &status, WNOHANG) == 0;
    }

    // The id of the program's window once it is there; empty when the
    // process ended first.
    std::string wait_for_window(const started& s)
    {
        while (alive(s))
        {
            std::istringstream ids(run("xdotool search --onlyvisible --name '^Velkran - ' 2>/dev/null"));
            std::string id;
            if (ids >> id)
                return id;
        }
        return {};
    }

    // The window's pixels, as the X server has them.
    krel::picture_rgba8 capture(const std::string& window)
    {
        const fs::path file = base_ / "capture.png";
        run("import -window " + window + " " + file.string() + " 2>/dev/null");
        krel::picture_rgba8 picture;
        krel::picture_io::load_png(file.string(), picture, false);
        return picture;
    }

    // Whether a region of the capture matches the reference picture (channel
    // tolerance 8). With KREL_WRITE_REFERENCE_PICTURES set the region is
    // written as the new reference (to be looked at before it is committed).
    bool region_matches(const krel::picture_rgba8& picture, int x, int y, const std::string& reference)
    {
        const std::string path = std::string(KREL_SOURCE_DIR) + "/tests/app/process/data/" + reference;
        krel::picture_rgba8 expected;
        if (std::getenv("KREL_WRITE_REFERENCE_PICTURES") != nullptr && !fs::exists(path))
        {
            return false;
        }
        if (!krel::picture_io::load_png(path, expected, false))
            return false;
        if (picture.get_width() < x + expected.get_width() ||
            picture.get_height() < y + expected.get_height())
            return false;
        for (int row = 0; row < expected.get_height(); ++row)
            for (int column = 0; column < expected.get_width(); ++column)
            {
                const uint8_t* want = expected.get_data() + (size_t(row) * expected.get_width() + column) * 4;
                const uint8_t* got =
                    picture.get_data() + (size_t(row + y) * picture.get_width() + column + x) * 4;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(want[c]) - int(got[c])) > 8)
                        return false;
            }
        return true;
    }

    void write_reference(const krel::picture_rgba8& picture, int x, int y, int width, int height,
                         const std::string& reference)
    {
        krel::picture_rgba8 region(width, height);
        for (int row = 0; row < height; ++row)
            std::copy_n(picture.get_data() + (size_t(row + y) * picture.get_width() + x) * 4,
                        size_t(width) * 4, region.get_data() + size_t(row) * width * 4);
        krel::picture_io::save_png(std::string(KREL_SOURCE_DIR) + "/tests/app/process/data/" + reference,
                                   region);
    }

    // Captures until the window shows the logo after its fade-in (a bounded
    // number of captures, no clock). The screen may still show the last
    // picture of an earlier run where the new window is not drawn yet, so the
    // logo counts only after a capture without it (the window starts black).
    bool wait_for_fade_in(const started& s, const std::string& window)
    {
        bool seen_without = false;
        for (int attempt = 0; attempt < 400 && alive(s); ++attempt)
        {
            const krel::picture_rgba8 picture = capture(window);
            if (std::getenv("KREL_WRITE_REFERENCE_PICTURES") != nullptr && attempt == 200)
                write_reference(picture, logo_x, logo_y, logo_width, logo_height, "logo.png");
            const bool shown = region_matches(picture, logo_x, logo_y, "logo.png");
            if (shown && seen_without)
                return true;
            seen_without = seen_without || !shown;
        }
        return false;
    }

    // The left part of the logo's mark at the bottom right of the 1920 x 1080
    // window, above the status bar and clear of its clock.
    static constexpr int logo_x = 1810;
    static constexpr int logo_y = 1016;
    static constexpr int logo_width = 60;
    static constexpr int logo_height = 40;

    // Two servers, each its own process in its own network namespace,
    // joined by a veth pair: A (this process's new namespace) on show0 at
    // 10.77.0.1 as "server-a", B on show1 at 10.77.0.2 as "server-b". Each
    // project lists both hosts; `project_a` and `project_b`, when given, are
    // the servers' default project documents. Returns once B's data
    // connection reached A and A's reached B. Skips without the isolated
    // show network.
    struct two_servers
    {
        started a;
        started b;
        fs::path home_a;
        fs::path home_b;
        // A command run in B's network namespace.
        std::string in_b(const std::string& command) const
        {
            return "nsenter -t " + std::to_string(b.pid) + " -n " + command;
        }
    };
    static constexpr const char* access_code = "0123ABCD_0123_4567_89AB_0123456789AB";

    void start_two_servers(two_servers& servers, const std::string& project_a = {},
                           const std::string& project_b = {})
    {
        if (!krel::test::has_show_network())
            GTEST_SKIP() << "no isolated show network";
        // The display's cookie is filed under this machine's name, which the
        // servers' names replace: they get it for any host name.
        const fs::path xauthority = base_ / "xauthority";
        const char* display_auth = std::getenv("XAUTHORITY");
        if (!xauthority_changed_)
            previous_xauthority_ = display_auth != nullptr ? display_auth : "";
        run("xauth nlist \"$DISPLAY\" | sed -e 's/^..../ffff/' | xauth -f " + xauthority.string() +
            " nmerge - 2>&1");
        setenv("XAUTHORITY", xauthority.c_str(), 1);
        xauthority_changed_ = true;
        if (own_network_ < 0)
        {
            own_network_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
            own_host_name_ = open("/proc/self/ns/uts", O_RDONLY | O_CLOEXEC);
        }
        ASSERT_EQ(unshare(CLONE_NEWNET | CLONE_NEWUTS), 0);
        ASSERT_EQ(sethostname("server-a", 8), 0);
        ASSERT_TRUE(krel::test::run_command("ip link set lo up"));

        const auto prepare = [&](const fs::path& home, const std::string& own, const std::string& peer,
                                 const std::string& document)
        {
            fs::create_directories(home / "registry");
            fs::create_directories(home / "runtime");
            fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
            setenv("KREL_REGISTRY_DIR", (home / "registry").c_str(), 1);
            krel::system::set_projects_root("Velkran", (home / "projects").string());
            krel::system::set_current_project_name("Velkran", "default");
            const fs::path config = home / "projects" / "default" / "config";
            fs::create_directories(config);
            std::ofstream(config / "network_config.dat")
                << "<hosts_list>\n" << own << "\n" << peer << "\n</hosts_list>\n";
            if (!document.empty())
                std::ofstream(config / "default_save.ovd") << document;
            krel::system::credential_store* store = krel::system::credential_store::instance();
            store->set_file((home / "config" / "qyx" / "credentials").string());
            store->set_password("show-control access code", access_code);
            store->set_file("");
        };
        servers.home_a = base_ / "a";
        servers.home_b = base_ / "b";
        prepare(servers.home_b, "server-b", "server-a", project_b);
        const std::string join =
            "for i in $(seq 400); do ip link show show1 >/dev/null 2>&1 && break; sleep 0.05; done; "
            "ip link set lo up && ip addr add 10.77.0.2/24 brd + dev show1 && ip link set show1 up && "
            "ip route add 224.0.0.0/4 dev show1 && ip route add default dev show1 && hostname server-b && "
            "exec \"$@\"";
        servers.b = start({"-no_splash"}, "server_b", servers.home_b,
                          {"/usr/bin/unshare", "-nu", "/bin/sh", "-c", join, "sh"});
        ASSERT_GT(servers.b.pid, 0);
        char own_namespace[256] = {};
        ASSERT_GT(readlink("/proc/self/ns/net", own_namespace, sizeof own_namespace - 1), 0);
        const std::string b_namespace_link = "/proc/" + std::to_string(servers.b.pid) + "/ns/net";
        bool moved = false;
        for (int attempt = 0; attempt < 400 && !moved && alive(servers.b); ++attempt)
        {
            char link[256] = {};
            moved = readlink(b_namespace_link.c_str(), link, sizeof link - 1) > 0 &&
                    std::string(link) != own_namespace;
            if (!moved)
                usleep(10000);
        }
        ASSERT_TRUE(moved) << read_file(servers.b.err);
        ASSERT_TRUE(krel::test::run_command("ip link add show0 type veth peer name show1 netns " +
                                            std::to_string(servers.b.pid)));
        ASSERT_TRUE(krel::test::run_command("ip addr add 10.77.0.1/24 brd + dev show0"));
        ASSERT_TRUE(krel::test::run_command("ip link set show0 up"));
        ASSERT_TRUE(krel::test::run_command("ip route add 224.0.0.0/4 dev show0"));
        ASSERT_TRUE(krel::test::run_command("ip route add default dev show0"));

        prepare(servers.home_a, "server-a", "server-b", project_a);
        servers.a = start({"-no_splash"}, "server_a", servers.home_a);
        ASSERT_GT(servers.a.pid, 0);
        ASSERT_TRUE(wait_until(servers, [&] {
            return count_of(read_file(servers.a.out), "(50501) - accepts new client 10.77.0.2") >= 1 &&
                   count_of(read_file(servers.b.out), "(50501) - accepts new client 10.77.0.1") >= 1;
        })) << read_file(servers.a.out) << read_file(servers.b.out);
    }

    // Moves this process into a network namespace of its own (loopback and
    // a show network), which the programs it starts share; the end of the
    // case brings it back. False without the isolated show network.
    bool enter_own_show_network()
    {
        if (!krel::test::has_show_network())
            return false;
        if (own_network_ < 0)
            own_network_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        return krel::test::enter_private_show_network();
    }

    // Sends show-control lines over TCP to the port on the loopback and
    // returns the replies once `expected` lines came back.
    std::string send_show_control(int port, int expected, const std::vector<std::string>& lines)
    {
        const fs::path script = base_ / "show_control_client.py";
        if (!fs::exists(script))
            std::ofstream(script) << show_control_client;
        std::string command = "/usr/bin/python3 " + script.string() + " " + std::to_string(port) + " " +
                              std::to_string(expected);
        for (const std::string& line : lines)
            command += " " + quoted(line);
        return run(command + " 2>&1");
    }

    // A program that lost its display logs without end: the outputs are read
    // only while they stay small.
    static bool outputs_small(const two_servers& servers)
    {
        std::error_code ignored;
        return fs::file_size(servers.a.out, ignored) < (size_t(64) << 20) &&
               fs::file_size(servers.b.out, ignored) < (size_t(64) << 20);
    }

    // Polls (every 20 ms, a bounded number of times) until the condition
    // holds, both servers run and their outputs stay small.
    bool wait_until(const two_servers& servers, const std::function<bool()>& condition, int attempts = 3000)
    {
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            if (condition())
                return true;
            if (!alive(servers.a) || !alive(servers.b) || !outputs_small(servers))
                return false;
            usleep(20000);
        }
        return condition();
    }

    // Sends texts to a remote-client port (8765) on the loopback, each closed
    // by the exchange's delimiter; `command_prefix` runs python in another
    // namespace (two_servers::in_b).
    void send_remote(const std::vector<std::string>& texts, const std::string& command_prefix = {})
    {
        const fs::path script = base_ / "remote.py";
        if (!fs::exists(script))
            std::ofstream(script) << R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", 8765), timeout=30)
for text in sys.argv[1:]:
    s.sendall(text.encode() + b"UUID_3989D57F_17A4_46CD_9851_5E8E0DFF87BF")
s.close()
)";
        std::string command = "/usr/bin/python3 " + script.string();
        for (const std::string& text : texts)
            command += " " + quoted(text);
        run((command_prefix.empty() ? std::string() : command_prefix + " ") + command + " 2>&1");
    }

    // A text as one shell word.
    static std::string quoted(const std::string& text)
    {
        std::string word = "'";
        for (const char c : text)
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }

    fs::path base_;
    std::string previous_registry_;
    std::vector<pid_t> running_;
    std::string previous_xauthority_;
    bool xauthority_changed_ = false;
    // The namespaces this process had before a two-server start took it to
    // server A's machine.
    int own_network_ = -1;
    int own_host_name_ = -1;

};
} // namespace velkran_test
