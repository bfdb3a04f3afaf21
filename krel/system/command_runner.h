#pragma once

#include <memory>
#include <string>
#include <vector>

namespace krel::system
{
// The one way this program runs operating-system commands: an argument list
// handed to the program directly, never through a shell, so no outside text
// can change what runs. Tests install a recording runner, so no test can
// reboot or power off the machine.
class command_runner
{
  public:
    virtual ~command_runner() = default;

    // Runs the program argv[0] (looked up in PATH) with its arguments and
    // waits for it: its exit status, -1 when it could not run or ended on a
    // signal.
    virtual int run(const std::vector<std::string>& argv);
    // Starts the program and does not wait for it (desktop tools the user
    // keeps open): false when it could not start.
    virtual bool start(const std::vector<std::string>& argv);

    // The machine's restart and power-off.
    int reboot() { return run({"systemctl", "reboot"}); }
    int power_off() { return run({"systemctl", "poweroff"}); }

    // The runner in use; `install` replaces it (none: back to the system's)
    // and hands back the previous one.
    static command_runner& instance();
    static std::unique_ptr<command_runner> install(std::unique_ptr<command_runner> runner);
};

// Keeps the argument lists instead of running them.
class recording_command_runner : public command_runner
{
  public:
    int run(const std::vector<std::string>& argv) override
    {
        runs.push_back(argv);
        return 0;
    }
    bool start(const std::vector<std::string>& argv) override
    {
        runs.push_back(argv);
        return true;
    }
    std::vector<std::vector<std::string>> runs;
};
} // namespace krel::system
