#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel::test
{

// True inside the isolated show network that scripts/in-show-network makes.
// Networked tests skip when it is false, so they never touch a real network.
bool has_show_network();

// Moves the calling process into a fresh network namespace of its own, made
// inside the isolated one and shaped like it (lo, the veth pair show0/show1,
// 10.77.0.1/24 on show0, multicast and default routes on show0), so that tests
// running in parallel cannot hear each other. False outside the isolated
// network (the caller skips) or when the namespace cannot be made.
bool enter_private_show_network();

// Adds an address to show0 of the private namespace (for several endpoints
// on one "machine").
bool add_show_address(const std::string& address);

// Runs a shell command (the ip tool); true when it exits with 0.
bool run_command(const std::string& command);

// Runs a shell command made of fixed text and test paths (ffmpeg, xdotool,
// ...) and gives what it wrote on standard output; `status` gets its exit
// status (-1 when it did not run or ended on a signal).
std::string command_output(const std::string& command, int* status = nullptr);

// This test binary, run again as a child process with one of its tests (and
// extra environment entries "NAME=value"). The child's standard output and
// error go to a file, read back with output().
class child_process
{
public:
    child_process(const std::string& test_filter, const std::vector<std::string>& environment,
                  const std::vector<std::string>& prefix = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits for the end; the exit status, or -1 when it did not end in time
    // (it is then killed).
    int wait(int timeout_ms);
    bool has_ended();
    std::string output() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    std::string output_path_;
};

// A second "machine": this test binary, running one of its tests in a network
// namespace of its own, joined to the caller's private namespace by a veth
// pair: "peer0" with 10.78.0.1/24 on this side, "peer1" with 10.78.0.2/24 on
// the other. The child's test calls join_second_machine_network() first.
class second_machine
{
public:
    static constexpr const char* local_address = "10.78.0.1";
    static constexpr const char* remote_address = "10.78.0.2";

    second_machine(const std::string& test_filter, const std::vector<std::string>& environment);
    bool ready() const { return ready_; }
    child_process& process() { return process_; }

private:
    bool link();
    child_process process_;
    bool ready_ = false;
};

// In the child of a second_machine: waits for the link and configures it.
bool join_second_machine_network();

// Several "machines" on one bridge of the caller's private show network:
// the caller is machine 0, 10.78.0.1 on the bridge "showbr"; machine N
// (1, 2, ...) is this test binary running one of its tests in a network
// namespace of its own, 10.78.0.(1+N), joined to the bridge by the veth pair
// "mach<N>a" (on the bridge) / "mach<N>b" (in the machine). The machine's
// test calls join_machine_bridge() first.
class machine_bridge
{
public:
    static std::string address(int machine) { return "10.78.0." + std::to_string(1 + machine); }

    machine_bridge();
    bool ready() const { return ready_; }
    // Starts machine N with KREL_MACHINE=N added to the environment.
    bool add_machine(int machine, const std::string& test_filter,
                     const std::vector<std::string>& environment);
    child_process& process(int machine) { return *machines_.at(machine); }

private:
    bool ready_ = false;
    std::map<int, std::unique_ptr<child_process>> machines_;
};

// In a machine of a bridge: waits for its link and configures it; the
// machine's number, 0 when this process is not one.
int join_machine_bridge();

// A fresh temporary directory, removed with its contents at destruction.
class temp_directory
{
public:
    temp_directory();
    ~temp_directory();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Waits until the predicate holds, checking every 10 ms; false at the limit.
template <typename Predicate>
bool wait_until(Predicate predicate, int timeout_ms);

std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

} // namespace krel::test

#include <chrono>
#include <thread>

namespace krel::test
{

template <typename Predicate>
bool wait_until(Predicate predicate, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace krel::test
