#include "krel/system/command_runner.h"

#include "krel/log_stream.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace krel::system
{
namespace
{
std::mutex runner_mutex;
std::unique_ptr<command_runner>& current()
{
    static std::unique_ptr<command_runner> runner = std::make_unique<command_runner>();
    return runner;
}
} // namespace

int command_runner::run(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    {
        log_stream::error() << "Could not run " << argv[0];
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool command_runner::start(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    {
        log_stream::error() << "Could not run " << argv[0];
        return false;
    }
    // Reaped when it ends, so no finished tool lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}

command_runner& command_runner::instance()
{
    std::lock_guard<std::mutex> lock(runner_mutex);
    return *current();
}

std::unique_ptr<command_runner> command_runner::install(std::unique_ptr<command_runner> runner)
{
    std::lock_guard<std::mutex> lock(runner_mutex);
    if (!runner)
        runner = std::make_unique<command_runner>();
    std::swap(runner, current());
    return runner;
}
} // namespace krel::system
