#include "tests/support/show_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

extern char** environ;

namespace krel::test
{

namespace
{

std::string self_executable()
{
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::string namespace_of(const std::string& pid)
{
    char target[256] = {};
    const ssize_t n = readlink(("/proc/" + pid + "/ns/net").c_str(), target, sizeof(target) - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

} // namespace

bool has_show_network() { return if_nametoindex("show0") != 0; }

bool run_command(const std::string& command)
{
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string command_output(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
    {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    const int result = ::pclose(pipe);
    if (status)
        *status = result != -1 && WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

bool enter_private_show_network()
{
    if (!has_show_network())
        return false;
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    return run_command("ip link set lo up") && run_command("ip link add show0 type veth peer name show1") &&
           run_command("ip addr add 10.77.0.1/24 brd + dev show0") && run_command("ip link set show0 up") &&
           run_command("ip link set show1 up") && run_command("ip route add 224.0.0.0/4 dev show0") &&
           run_command("ip route add default dev show0");
}

bool add_show_address(const std::string& address)
{
    return run_command("ip addr add " + address + "/24 dev show0");
}

// ---------------------------------------------------------------------------

child_process::child_process(const std::string& test_filter, const std::vector<std::string>& environment,
                             const std::vector<std::string>& prefix)
{
    char pattern[] = "/tmp/krel_child_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return;
    ::close(fd);
    output_path_ = pattern;

    std::vector<std::string> arguments = prefix;
    arguments.push_back(self_executable());
    arguments.push_back("--gtest_filter=" + test_filter);
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child runs the one test it is given: a shard of CTest's run must
    // not pass on its share, or the child's test could fall in another shard.
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
    {
        const std::string_view entry(*e);
        if (!entry.starts_with("GTEST_TOTAL_SHARDS=") && !entry.starts_with("GTEST_SHARD_INDEX=") &&
            !entry.starts_with("GTEST_SHARD_STATUS_FILE="))
            entries.emplace_back(entry);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_path_.c_str(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

child_process::~child_process()
{
    if (pid_ > 0 && !reaped_)
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (!output_path_.empty())
        std::remove(output_path_.c_str());
}

bool child_process::has_ended()
{
    if (pid_ <= 0 || reaped_)
        return true;
    if (waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    return reaped_;
}

int child_process::wait(int timeout_ms)
{
    if (pid_ <= 0)
        return -1;
    if (!wait_until([this] { return has_ended(); }, timeout_ms))
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
        return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::string child_process::output() const { return read_text_file(output_path_); }

// ---------------------------------------------------------------------------

second_machine::second_machine(const std::string& test_filter, const std::vector<std::string>& environment)
    : process_(test_filter, environment, {"unshare", "-n"})
{
    ready_ = process_.started() && link();
}

bool second_machine::link()
{
    run_command("ip link del peer0");
    if (!run_command("ip link add peer0 type veth peer name peer1"))
        return false;
    // The child has its namespace once its namespace link differs from ours.
    const std::string pid = std::to_string(process_.pid());
    const std::string own = namespace_of("self");
    if (!wait_until([&] { return namespace_of(pid) != own || process_.has_ended(); }, 5000) || process_.has_ended())
        return false;
    return run_command("ip link set peer1 netns " + pid) &&
           run_command(std::string("ip addr add ") + local_address + "/24 dev peer0") &&
           run_command("ip link set peer0 up");
}

bool join_second_machine_network()
{
    if (!wait_until([] { return if_nametoindex("peer1") != 0; }, 10000))
        return false;
    return run_command("ip link set lo up") &&
           run_command(std::string("ip addr add ") + second_machine::remote_address + "/24 dev peer1") &&
           run_command("ip link set peer1 up") && run_command("ip route add 224.0.0.0/4 dev peer1");
}

// ---------------------------------------------------------------------------

machine_bridge::machine_bridge()
{
    run_command("ip link del showbr");
    ready_ = run_command("ip link add showbr type bridge") &&
             run_command("ip addr add " + address(0) + "/24 dev showbr") &&
             run_command("ip link set showbr up");
}

bool machine_bridge::add_machine(int machine, const std::string& test_filter,
                                 const std::vector<std::string>& environment)
{
    std::vector<std::string> entries = environment;
    entries.push_back("KREL_MACHINE=" + std::to_string(machine));
    auto process =
        std::make_unique<child_process>(test_filter, entries, std::vector<std::string>{"unshare", "-n"});
    if (!process->started())
        return false;
    const std::string pid = std::to_string(process->pid());
    const std::string own = namespace_of("self");
    if (!wait_until([&] { return namespace_of(pid) != own || process->has_ended(); }, 5000) ||
        process->has_ended())
        return false;
    const std::string outer = "mach" + std::to_string(machine) + "a";
    const std::string inner = "mach" + std::to_string(machine) + "b";
    const bool linked = run_command("ip link add " + outer + " type veth peer name " + inner) &&
                        run_command("ip link set " + inner + " netns " + pid) &&
                        run_command("ip link set " + outer + " master showbr") &&
                        run_command("ip link set " + outer + " up");
    machines_[machine] = std::move(process);
    return linked;
}

int join_machine_bridge()
{
    const char* number = std::getenv("KREL_MACHINE");
    if (number == nullptr)
        return 0;
    const int machine = std::atoi(number);
    const std::string inner = "mach" + std::to_string(machine) + "b";
    if (!wait_until([&] { return if_nametoindex(inner.c_str()) != 0; }, 10000))
        return 0;
    const bool ok = run_command("ip link set lo up") &&
                    run_command("ip addr add " + machine_bridge::address(machine) + "/24 dev " + inner) &&
                    run_command("ip link set " + inner + " up") &&
                    run_command("ip route add 224.0.0.0/4 dev " + inner);
    return ok ? machine : 0;
}

// ---------------------------------------------------------------------------

temp_directory::temp_directory()
{
    char pattern[] = "/tmp/krel_test_XXXXXX";
    if (mkdtemp(pattern))
        path_ = pattern;
}

temp_directory::~temp_directory()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text_file(const std::string& path, const std::string& text)
{
    // Written aside and renamed, so a reader polling for it never sees half.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(temporary.c_str(), path.c_str());
}

bool file_exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

} // namespace krel::test
