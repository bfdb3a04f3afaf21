// The time sync between two servers, each in a network namespace of its own
// joined by a veth pair: server 7 (this process) is the master, server 12 (a
// forked child whose clock runs 5 s off) follows it. Both log
// (CLOCK_MONOTONIC, show time) pairs; the offset between their show times at
// the same monotonic instant is measured in frames (30 fps) after the slave
// has followed for a while. Against it, the one-way delay of a bare UDP echo
// over the same veth in the same run (half the round trip), also in frames.
//
// It makes namespaces and links: run it inside the isolated network,
// scripts/in-show-network build/bench/bench_time_sync.

#include "krel/config_singleton_impl.h"
#include "krel/show/time_engine.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr double frame_us = 1e6 / 30.0;
constexpr int echo_port = 60741;
constexpr int sync_port = 60031;
constexpr int echo_count = 400;
constexpr int multicast_toggle = 26;

int64_t monotonic_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

class skewed_clock : public krel::timing::clock_source
{
  public:
    explicit skewed_clock(int64_t skew_ms) : skew_ns_(skew_ms * 1'000'000) {}
    int64_t now_ns() const override { return monotonic_us() * 1000 + skew_ns_; }

  private:
    int64_t skew_ns_;
};

bool run(const std::string& command)
{
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

bool wait_for(const std::function<bool()>& done, int timeout_ms)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One byte through a pipe: a step of the two processes' script.
void signal_pipe(int fd)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &c, 1);
}
bool wait_pipe(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, timeout_ms) == 1 && read(fd, &c, 1) == 1;
}

// The second server: its own namespace, an echo of `echo_count` datagrams,
// then the slave engine until told to stop; its pairs go back through `out`.
[[noreturn]] void slave(int from_master, int to_master, int out)
{
    if (unshare(CLONE_NEWNET) != 0)
        _exit(2);
    signal_pipe(to_master); // the namespace exists: the link may come
    if (!wait_for([] { return if_nametoindex("peer1") != 0; }, 10000) || !run("ip link set lo up") ||
        !run("ip addr add 10.78.0.12/24 brd + dev peer1") || !run("ip link set peer1 up") ||
        !run("ip route add 224.0.0.0/4 dev peer1"))
        _exit(3);

    // The bare echo.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(echo_port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        _exit(4);
    signal_pipe(to_master);
    for (int i = 0; i < echo_count; ++i)
    {
        char buffer[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            _exit(5);
        const ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0)
            sendto(s, buffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
    close(s);

    // The slave: id 12, its clock 5 s off.
    krel::config_singleton::instance()->set_toggle(multicast_toggle, true);
    skewed_clock clock(5000);
    krel::show::time_engine engine(30000, false);
    engine.set_clock(&clock);
    engine.set_sync_port(sync_port);
    engine.set_networked(true);
    engine.set_network_id(int32_t(krel::socket::ip_to_number("10.78.0.0")));
    engine.select_adapter(true);
    engine.set_time(krel::timing::time(0.0), clock.now_ns() / 1'000'000);
    std::ostringstream pairs;
    pairs.precision(17);
    int64_t last_send = 0;
    bool following = false;
    for (;;)
    {
        pollfd p{from_master, POLLIN, 0};
        if (poll(&p, 1, 0) == 1)
            break;
        const int64_t now = engine.clock_ms();
        if (now - last_send > 100)
        {
            engine.udp_send_sync();
            last_send = now;
        }
        engine.udp_receive_sync();
        if (engine.get_master_id() == 7)
        {
            pairs << monotonic_us() << " " << engine.get_current_time().get_usec() << "\n";
            if (!following)
                signal_pipe(to_master);
            following = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string text = pairs.str();
    size_t written = 0;
    while (written < text.size())
    {
        const ssize_t n = write(out, text.data() + written, text.size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    _exit(0);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void bm_time_sync_offset_against_udp_echo(benchmark::State& state)
{
    if (if_nametoindex("show0") == 0)
    {
        state.SkipWithError("run inside scripts/in-show-network");
        return;
    }
    for (auto _ : state)
    {
        int to_slave[2], to_master[2], data[2];
        if (pipe(to_slave) != 0 || pipe(to_master) != 0 || pipe(data) != 0)
        {
            state.SkipWithError("pipes");
            return;
        }
        run("ip link del peer0");
        if (!run("ip link add peer0 type veth peer name peer1"))
        {
            state.SkipWithError("veth");
            return;
        }
        const pid_t child = fork();
        if (child == 0)
            slave(to_slave[0], to_master[1], data[1]);
        close(data[1]);
        const auto fail = [&](const char* what)
        {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            run("ip link del peer0");
            state.SkipWithError(what);
        };
        if (!wait_pipe(to_master[0], 5000) || !run("ip link set peer1 netns " + std::to_string(child)) ||
            !run("ip addr add 10.78.0.7/24 brd + dev peer0") || !run("ip link set peer0 up") ||
            !wait_pipe(to_master[0], 10000))
            return fail("the second server's network");

        // The bare echo: half of each round trip.
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(echo_port);
        inet_pton(AF_INET, "10.78.0.12", &peer.sin_addr);
        std::vector<double> one_way_us;
        for (int i = 0; i < echo_count; ++i)
        {
            char buffer[64] = "echo";
            const int64_t sent = monotonic_us();
            sendto(s, buffer, 32, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 2000) != 1 || recv(s, buffer, sizeof buffer, 0) <= 0)
                continue;
            one_way_us.push_back(double(monotonic_us() - sent) / 2.0);
        }
        close(s);

        // The sync: this server is 7, the master.
        krel::config_singleton::instance()->set_toggle(multicast_toggle, true);
        skewed_clock clock(0);
        krel::show::time_engine engine(30000, false);
        engine.set_clock(&clock);
        engine.set_sync_port(sync_port);
        engine.set_networked(true);
        engine.set_network_id(int32_t(krel::socket::ip_to_number("10.78.0.0")));
        engine.select_adapter(true);
        engine.set_time(krel::timing::time(60'000'000.0), clock.now_ns() / 1'000'000);
        std::vector<std::pair<int64_t, double>> master;
        int64_t last_send = 0;
        int64_t following_since = 0;
        const bool measured = wait_for(
            [&]
            {
                const int64_t now = engine.clock_ms();
                if (now - last_send > 33)
                {
                    engine.udp_send_sync();
                    last_send = now;
                }
                engine.udp_receive_sync();
                master.emplace_back(monotonic_us(), engine.get_current_time().get_usec());
                pollfd p{to_master[0], POLLIN, 0};
                if (!following_since && poll(&p, 1, 0) == 1)
                    following_since = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return following_since && now - following_since > 3000;
            },
            30000);
        signal_pipe(to_slave[1]);
        std::string text;
        char buffer[65536];
        for (ssize_t n; (n = read(data[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
        int status = 0;
        waitpid(child, &status, 0);
        close(data[0]);
        for (int fd : {to_slave[0], to_slave[1], to_master[0], to_master[1]})
            close(fd);
        run("ip link del peer0");
        krel::config_singleton::instance()->set_toggle(multicast_toggle, false);
        if (!measured || one_way_us.empty())
        {
            state.SkipWithError("the slave did not follow, or no echo came back");
            return;
        }

        // The master runs at speed 1: its show time at any monotonic instant
        // follows from its last pair. The first pairs precede the re-base.
        std::vector<double> offsets_us;
        std::istringstream lines(text);
        int64_t mono = 0;
        double show = 0;
        for (int i = 0; lines >> mono >> show; ++i)
            if (i >= 5)
            {
                const auto& m = master.back();
                offsets_us.push_back(std::abs(m.second + double(mono - m.first) - show));
            }
        const double offset = median(offsets_us);
        const double delay = median(one_way_us);
        state.counters["offset_frames"] = offset / frame_us;
        state.counters["echo_one_way_frames"] = delay / frame_us;
        state.counters["offset_per_echo_delay"] = delay > 0 ? offset / delay : 0.0;
        state.counters["slave_samples"] = double(offsets_us.size());
    }
}

BENCHMARK(bm_time_sync_offset_against_udp_echo)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
