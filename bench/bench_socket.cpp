// Show-control commands per second over loopback TCP from ten concurrent
// clients, each keeping a bounded window of commands in flight:
// - through the show-control path: the network communication object's
//   show-control server, a headless frame loop taking the lines with
//   get_show_control_udp_message, answering them and sending each reply with
//   send_show_control_reply (to every client and to the group address);
// - against a bare line-echo server on the same socket layer: one thread
//   polling the listening socket and the clients, sending every line back
//   to every client alike.
// Every client checks that each of its commands gets exactly one reply, in
// order; a missed, repeated or reordered reply fails the run.
//
// It sends to the show network's group address: run it inside the isolated
// network namespace, scripts/in-show-network build/bench/bench_socket.

#include "krel/config_singleton_impl.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/network_communication.h"
#include "krel/socket/socket.h"
#include "tests/krel/socket/show_control_frame_loop.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using namespace krel::socket;

constexpr int client_count = 10;
// Commands a client keeps unanswered: the benchmark's argument (16 paced,
// 1000 a burst of every command in one go).
int window = 16;
constexpr int commands_per_client = 1000;
constexpr int show_control_port = 50503;
constexpr int echo_port = 50613;
// Without any reply for this long, a client gives up: the run fails.
constexpr int silence_limit_ms = 20000;

std::atomic<bool> failed{false};

// The client and sequence number a command or its reply names: both hold
// " c<client>:<sequence> ".
bool parse_tag(const std::string& line, int& client, int& sequence)
{
    const size_t at = line.find(" c");
    return at != std::string::npos && std::sscanf(line.c_str() + at, " c%d:%d", &client, &sequence) == 2;
}

// One show-control client: a stream socket of the same layer as the servers.
class client
{
  public:
    explicit client(int id) : id_(id) {}

    bool connect(int port) { return socket_.connect("127.0.0.1", uint16_t(port), false); }

    // Sends `count` commands, at most `window` unanswered at once; an empty
    // text on success, else what went wrong.
    std::string run(int count)
    {
        int sent = 0;
        int answered = 0;
        std::string received;
        auto last_progress = std::chrono::steady_clock::now();
        while (answered < count)
        {
            while (sent < count && sent - answered < window)
            {
                const std::string command =
                    "<qyx> c" + std::to_string(id_) + ":" + std::to_string(next_ + sent) + " </qyx>";
                if (socket_.send_line(command) < 0)
                    return "send failed";
                ++sent;
            }
            pollfd p{socket_.get_handle(), short(POLLIN | (socket_.get_unsent_size() > 0 ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 100) < 0)
                return "poll failed";
            socket_.flush();
            if (p.revents & (POLLIN | POLLHUP | POLLERR))
            {
                const size_t before = received.size();
                if (socket_.receive_bytes(received) <= 0 && received.size() == before)
                    return "connection ended";
            }
            size_t start = 0;
            for (size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1)
            {
                int who = -1;
                int sequence = -1;
                if (!parse_tag(received.substr(start, end - start), who, sequence))
                    return "unexpected line: " + received.substr(start, end - start);
                if (who != id_)
                    continue; // every client gets every reply
                if (sequence != next_ + answered)
                    return "reply " + std::to_string(sequence) + " where " +
                           std::to_string(next_ + answered) + " was due";
                ++answered;
                last_progress = std::chrono::steady_clock::now();
            }
            received.erase(0, start);
            if (std::chrono::steady_clock::now() - last_progress >
                std::chrono::milliseconds(silence_limit_ms))
                return "replies missing: " + std::to_string(sent - answered);
        }
        next_ += count;
        return {};
    }

  private:
    const int id_;
    int next_ = 0;
    socket_client socket_;
};

// Ten clients, each on a thread of its own, through one batch of commands.
bool run_clients(std::vector<std::unique_ptr<client>>& clients, int count, benchmark::State& state)
{
    std::vector<std::string> errors(clients.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back([&, i] { errors[i] = clients[i]->run(count); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < errors.size(); ++i)
        if (!errors[i].empty())
        {
            failed = true;
            state.SkipWithError(("client " + std::to_string(i) + ": " + errors[i]).c_str());
            return false;
        }
    return true;
}

bool connect_clients(std::vector<std::unique_ptr<client>>& clients, int port, benchmark::State& state)
{
    for (int i = 0; i < client_count; ++i)
    {
        clients.push_back(std::make_unique<client>(i));
        if (!clients.back()->connect(port))
        {
            failed = true;
            state.SkipWithError("a client could not connect");
            return false;
        }
    }
    // One command each first, so that every connection is served before timing.
    return run_clients(clients, 1, state);
}

void measure(std::vector<std::unique_ptr<client>>& clients, benchmark::State& state)
{
    window = int(state.range(0));
    for (auto _ : state)
        if (!run_clients(clients, commands_per_client, state))
            return;
    state.SetItemsProcessed(state.iterations() * client_count * commands_per_client);
}

void show_control_path(benchmark::State& state)
{
    char folder[] = "/tmp/krel_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string config = std::string(folder) + "/network_config.dat";
    std::ofstream(config) << "<hosts_list>\n</hosts_list>\n";
    network_adapter_manager::instance()->update();
    krel::config_singleton::instance()->set_toggle(26, true);
    {
        network_communication::settings options;
        options.config_path = config;
        options.computer_name = [] { return std::string("bench"); };
        network_communication communication(55514, options);
        // A frame loop that never waits for a display.
        frame_loop loop(communication, std::chrono::microseconds(0));
        loop.start();
        std::vector<std::unique_ptr<client>> clients;
        if (connect_clients(clients, show_control_port, state))
            measure(clients, state);
        clients.clear();
        loop.stop();
    }
    network_adapter_manager::destroy_instance();
    std::remove(config.c_str());
    ::rmdir(folder);
}

// The bare line-echo server: one thread, poll, every line to every client.
class echo_server
{
  public:
    echo_server() : listening_(echo_port, 16, 1), thread_([this] { serve(); }) {}
    ~echo_server()
    {
        stopping_ = true;
        thread_.join();
    }

  private:
    struct connection
    {
        std::unique_ptr<krel::socket::socket> socket;
        std::string pending;
    };

    void serve()
    {
        std::vector<connection> connections;
        std::vector<pollfd> polled;
        while (!stopping_)
        {
            polled.assign(1, pollfd{listening_.get_handle(), POLLIN, 0});
            for (const auto& c : connections)
                polled.push_back({c.socket->get_handle(),
                                  short(POLLIN | (c.socket->get_unsent_size() > 0 ? POLLOUT : 0)), 0});
            if (::poll(polled.data(), polled.size(), 50) <= 0)
                continue;
            if (polled[0].revents & POLLIN)
            {
                const int handle = ::accept(listening_.get_handle(), nullptr, nullptr);
                if (handle >= 0)
                {
                    auto accepted =
                        std::make_unique<krel::socket::socket>(handle, krel::socket::socket::adopt_t{});
                    accepted->set_socket_mode(1);
                    connections.push_back({std::move(accepted), {}});
                }
            }
            std::vector<std::string> lines;
            for (size_t i = 0; i + 1 < polled.size(); ++i)
            {
                connection& c = connections[i];
                c.socket->flush();
                if (!(polled[i + 1].revents & POLLIN))
                    continue;
                c.socket->receive_bytes(c.pending);
                size_t start = 0;
                for (size_t end; (end = c.pending.find('\n', start)) != std::string::npos; start = end + 1)
                    lines.push_back(c.pending.substr(start, end - start));
                c.pending.erase(0, start);
            }
            for (const auto& line : lines)
                for (auto& c : connections)
                    c.socket->send_line(line);
        }
    }

    socket_server listening_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

void bare_echo_server(benchmark::State& state)
{
    echo_server server;
    std::vector<std::unique_ptr<client>> clients;
    if (connect_clients(clients, echo_port, state))
        measure(clients, state);
}

// Resident memory per idle connection: 200 connections that send nothing,
// to the show-control server and to the bare server.
long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void idle_connections(benchmark::State& state, int port)
{
    constexpr int count = 200;
    for (auto _ : state)
    {
        const long before = resident_kb();
        std::vector<std::unique_ptr<socket_client>> idle;
        for (int i = 0; i < count; ++i)
        {
            idle.push_back(std::make_unique<socket_client>());
            idle.back()->connect("127.0.0.1", uint16_t(port), false);
        }
        // Each is accepted (and given its thread) within a few passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        state.counters["kB_per_connection"] = double(resident_kb() - before) / count;
        idle.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

void show_control_idle_connections(benchmark::State& state)
{
    char folder[] = "/tmp/krel_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return state.SkipWithError("no temporary folder");
    const std::string config = std::string(folder) + "/network_config.dat";
    std::ofstream(config) << "<hosts_list>\n</hosts_list>\n";
    network_adapter_manager::instance()->update();
    {
        network_communication::settings options;
        options.config_path = config;
        options.computer_name = [] { return std::string("bench"); };
        network_communication communication(55514, options);
        idle_connections(state, show_control_port);
    }
    network_adapter_manager::destroy_instance();
    std::remove(config.c_str());
    ::rmdir(folder);
}

void bare_echo_idle_connections(benchmark::State& state)
{
    echo_server server;
    idle_connections(state, echo_port);
}

BENCHMARK(show_control_path)->Arg(16)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bare_echo_server)->Arg(16)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(show_control_idle_connections)->Iterations(1)->UseRealTime();
BENCHMARK(bare_echo_idle_connections)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
