// Servers of one show network exchanging messages over TCP: this process is
// alpha (machine 0); beta and gamma run this test binary in namespaces of
// their own on one bridge, each driven by command files in a shared folder.

#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/network_communication.h"
#include "krel/socket/tcp_client.h"
#include "tests/krel/socket/network_communication_access.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace krel::socket
{

namespace
{

using access = network_communication_test_access;
const std::vector<std::string> names = {"alpha", "beta", "gamma"};
constexpr uint32_t media_type = 0x64859E03;

std::string join(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    std::string text;
    for (const auto& item : list)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

uint64_t fnv(const std::string& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// A project-sized message of known bytes.
std::string snapshot(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xFF);
    return bytes;
}

std::string describe(const std::string& message)
{
    return message.size() > 200 ? "big:" + std::to_string(message.size()) + ":" + std::to_string(fnv(message))
                                : message;
}

// One server with what its listener and the frame gathered.
struct server
{
    server(const std::string& name, const std::string& folder, int machine, int count)
    {
        std::string hosts;
        for (int i = 0; i < count; ++i)
            hosts += names[size_t(i)] + "\n";
        const std::string config = folder + "/" + name + ".dat";
        test::write_text_file(config, "<hosts_list>\n" + hosts + "</hosts_list>\n");
        network_adapter_manager::instance()->update();
        network_communication::settings options;
        options.config_path = config;
        options.computer_name = [name] { return name; };
        communication = std::make_unique<network_communication>(55514, options);
        switch_to(test::machine_bridge::address(machine));
        for (int i = 0; i < count; ++i)
            communication->register_host(names[size_t(i)], test::machine_bridge::address(i),
                                         names[size_t(i)]);
        communication->add_message_listener(
            media_type,
            [this](const std::string& payload, const std::string& host, const std::string& ip)
            {
                std::lock_guard<std::mutex> lock(mutex);
                typed.push_back(describe(payload) + "|" + host + "|" + ip);
            });
        communication->set_enabled(true);
    }

    // The adapter of one of this machine's addresses.
    void switch_to(const std::string& ip)
    {
        network_adapter_manager::instance()->update();
        for (const auto& a : network_adapter_manager::instance()->get_adapters())
            if (a.ip == ip)
                communication->set_network_id(a.network_id);
    }

    // The frame's reading of the untyped peer messages.
    // Taking them may deliver typed messages to the listener on this thread,
    // so the list lock is taken only afterwards.
    std::vector<std::string> frame()
    {
        const auto messages = communication->get_peer_messages();
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& message : messages)
            untyped.push_back(describe(message));
        return untyped;
    }

    std::string state()
    {
        std::string states;
        for (const auto& s : communication->get_host_states())
            states +=
                (states.empty() ? "" : ";") + s.name + "@" + s.ip + (s.not_connected ? " not connected" : "");
        return "incoming=" + join(communication->get_incoming_hosts()) +
               "\noutgoing=" + join(communication->get_connected_hosts()) + "\nstates=" + states;
    }

    std::string list(const std::vector<std::string>& items)
    {
        std::string text;
        for (const auto& item : items)
            text += item + "\n";
        return text;
    }

    std::string execute(const std::string& line)
    {
        std::istringstream in(line);
        std::string verb, argument, more;
        in >> verb >> argument >> more;
        if (verb == "state")
            return state();
        if (verb == "send")
            communication->send_tcp_message(argument);
        else if (verb == "send_typed")
            communication->send_typed_message(media_type, argument);
        else if (verb == "send_big")
            communication->send_tcp_message(snapshot(std::stoul(argument)));
        else if (verb == "untyped")
            return list(frame());
        else if (verb == "typed")
        {
            std::lock_guard<std::mutex> lock(mutex);
            return list(typed);
        }
        else if (verb == "log")
        {
            bit_field<> all;
            all.set_bit_value(log_level_all, true);
            std::string text;
            for (const auto& m : log_manager::instance()->get_messages("", all))
                text += m.message + "\n";
            return text;
        }
        else if (verb == "offline")
            communication->set_offline(argument == "1");
        else if (verb == "tcp_port")
            communication->set_tcp_port(std::stoi(argument), more == "keep");
        else if (verb == "register")
            return communication->register_host(argument, more, argument) ? "done" : "refused";
        else if (verb == "switch")
        {
            test::run_command("ip addr add " + argument + "/24 dev mach" + std::getenv("KREL_MACHINE") + "b");
            switch_to(argument);
        }
        return "done";
    }

    std::unique_ptr<network_communication> communication;
    std::mutex mutex;
    std::vector<std::string> typed;
    std::vector<std::string> untyped;
};

// Drives a server in another machine through command files.
class remote
{
  public:
    remote(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}
    std::string run(const std::string& command)
    {
        const std::string n = std::to_string(next_);
        post(command);
        const std::string result = folder_ + "/" + name_ + ".res." + n;
        if (!test::wait_until([&] { return test::file_exists(result); }, 30000))
            return "no answer";
        return test::read_text_file(result);
    }
    // Hands the machine a command without waiting for its answer.
    void post(const std::string& command)
    {
        test::write_text_file(folder_ + "/" + name_ + ".cmd." + std::to_string(next_++), command);
    }
    bool wait_for(const std::string& command, const std::string& text)
    {
        return test::wait_until([&] { return run(command).find(text) != std::string::npos; }, 30000);
    }

  private:
    std::string folder_;
    std::string name_;
    int next_ = 0;
};

TEST(peer_server_machine, serves)
{
    const char* folder = std::getenv("KREL_TEST_PEER_DIR");
    const char* count = std::getenv("KREL_TEST_SERVERS");
    if (!folder || !count || !std::getenv("KREL_MACHINE"))
        GTEST_SKIP() << "runs as a machine of peer_servers_test";
    const int machine = test::join_machine_bridge();
    ASSERT_GT(machine, 0);
    const std::string name = names[size_t(machine)];
    server self(name, folder, machine, std::atoi(count));
    for (int n = 0;; ++n)
    {
        const std::string command = std::string(folder) + "/" + name + ".cmd." + std::to_string(n);
        std::string line;
        while (!test::file_exists(command))
        {
            self.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the frame's rhythm
        }
        line = test::read_text_file(command);
        if (line == "quit")
            break;
        test::write_text_file(std::string(folder) + "/" + name + ".res." + std::to_string(n),
                              self.execute(line));
    }
}

class peer_servers_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
    }
    void TearDown() override
    {
        // "quit" has no answer: the machine's test ends.
        for (auto& r : remotes)
            r->post("quit");
        for (size_t machine = 1; bridge && machine <= remotes.size(); ++machine)
            EXPECT_EQ(bridge->process(int(machine)).wait(30000), 0) << "machine " << machine;
        if (HasFailure() && bridge)
            for (size_t machine = 1; machine <= remotes.size(); ++machine)
            {
                const std::string output = bridge->process(int(machine)).output();
                std::cout << "machine " << machine << ":\n"
                          << output.substr(output.size() > 6000 ? output.size() - 6000 : 0) << "\n";
            }
        alpha.reset();
        network_adapter_manager::destroy_instance();
        log_capture::TearDown();
    }

    // alpha here, the others on machines of the bridge.
    void start(int count)
    {
        // Made inside this test's own namespace.
        bridge = std::make_unique<test::machine_bridge>();
        ASSERT_TRUE(bridge->ready());
        for (int machine = 1; machine < count; ++machine)
        {
            ASSERT_TRUE(bridge->add_machine(
                machine, "peer_server_machine.serves",
                {"KREL_TEST_PEER_DIR=" + folder.path(), "KREL_TEST_SERVERS=" + std::to_string(count)}));
            remotes.push_back(std::make_unique<remote>(folder.path(), names[size_t(machine)]));
        }
        alpha = std::make_unique<server>("alpha", folder.path(), 0, count);
    }

    // Every server lists the others as connected both ways.
    void expect_all_connected(int count)
    {
        std::vector<std::string> others;
        for (int i = 1; i < count; ++i)
            others.push_back(names[size_t(i)]);
        ASSERT_TRUE(test::wait_until(
            [&]
            {
                const auto states = alpha->communication->get_host_states();
                return alpha->state().find("incoming=" + join(others) + "\noutgoing=" + join(others)) == 0 &&
                       std::none_of(states.begin(), states.end(),
                                    [](const host_state& s) { return s.not_connected; });
            },
            30000))
            << alpha->state();
        for (int machine = 1; machine < count; ++machine)
        {
            std::vector<std::string> theirs;
            for (int i = 0; i < count; ++i)
                if (i != machine)
                    theirs.push_back(names[size_t(i)]);
            remote& other = *remotes[size_t(machine - 1)];
            const std::string lists = "incoming=" + join(theirs) + "\noutgoing=" + join(theirs) + "\n";
            EXPECT_TRUE(test::wait_until(
                [&]
                {
                    const std::string state = other.run("state");
                    return state.find(lists) == 0 && state.find("not connected") == std::string::npos;
                },
                30000))
                << other.run("state") << "\n"
                << bridge->process(machine).output();
        }
    }

    test::temp_directory folder;
    std::unique_ptr<test::machine_bridge> bridge;
    std::vector<std::unique_ptr<remote>> remotes;
    std::unique_ptr<server> alpha;
};

TEST_F(peer_servers_test, three_servers_connect_both_ways_and_exchange_typed_and_untyped_messages)
{
    start(3);
    expect_all_connected(3);
    remote& beta = *remotes[0];
    remote& gamma = *remotes[1];

    // A typed message reaches every peer's listener with the sender's name and address.
    EXPECT_EQ(beta.run("send_typed from-beta"), "done");
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            std::lock_guard<std::mutex> lock(alpha->mutex);
            return !alpha->typed.empty();
        },
        20000));
    EXPECT_EQ(alpha->typed, std::vector<std::string>{"from-beta|beta|10.78.0.2"});
    EXPECT_TRUE(gamma.wait_for("typed", "from-beta|beta|10.78.0.2\n"))
        << gamma.run("state") << gamma.run("log");

    // Untyped ones through the frame, a 4-byte line with a listener's code too.
    alpha->communication->send_tcp_message("plain");
    alpha->communication->send_tcp_message(std::string("\x03\x9e\x85\x64", 4));
    const std::string short_line = "\x03\x9e\x85\x64";
    EXPECT_TRUE(beta.wait_for("untyped", "plain\n" + short_line + "\n"));
    EXPECT_TRUE(gamma.wait_for("untyped", "plain\n" + short_line + "\n"));

    // A project snapshot of several megabytes arrives whole, once.
    const std::string big = snapshot(6 << 20);
    alpha->communication->send_tcp_message(big);
    const std::string expected = describe(big) + "\n";
    EXPECT_TRUE(beta.wait_for("untyped", expected));
    EXPECT_TRUE(gamma.wait_for("untyped", expected));
    alpha->communication->send_tcp_message("after");
    EXPECT_TRUE(beta.wait_for("untyped", expected + "after\n"));
    EXPECT_EQ(beta.run("untyped"), "plain\n" + short_line + "\n" + expected + "after\n");
}

TEST_F(peer_servers_test, offline_port_changes_and_an_adapter_switch_keep_two_servers_together)
{
    start(2);
    expect_all_connected(2);
    remote& beta = *remotes[0];
    auto& c = *alpha->communication;

    // Offline: nothing goes out, what comes in is dropped, nobody is connected.
    c.set_offline(true);
    EXPECT_TRUE(c.get_connected_hosts().empty());
    EXPECT_TRUE(c.get_incoming_hosts().empty());
    c.send_tcp_message("while offline");
    EXPECT_EQ(beta.run("send from-beta-offline"), "done");
    ASSERT_TRUE(test::wait_until([&] { return !access::client_received(c, "beta").empty(); }, 20000));
    EXPECT_TRUE(alpha->frame().empty());
    c.set_offline(false);
    c.send_tcp_message("back");
    EXPECT_TRUE(beta.wait_for("untyped", "back\n"));
    EXPECT_EQ(beta.run("untyped"), "back\n");
    EXPECT_EQ(beta.run("send again"), "done");
    ASSERT_TRUE(test::wait_until([&] { return !alpha->frame().empty(); }, 20000));
    EXPECT_EQ(alpha->frame(), std::vector<std::string>{"again"});

    // A new TCP port, keeping the clients: the same clients dial the new port.
    const auto before = access::client_objects(c);
    EXPECT_EQ(beta.run("tcp_port 50601 keep"), "done");
    c.set_tcp_port(50601, true);
    EXPECT_EQ(access::client_objects(c), before);
    expect_all_connected(2);
    // Without keeping them: new clients at the next pass.
    EXPECT_EQ(beta.run("tcp_port 50602 drop"), "done");
    c.set_tcp_port(50602, false);
    ASSERT_TRUE(test::wait_until([&] { return access::client_objects(c).count("beta") == 1; }, 20000));
    EXPECT_NE(access::client_objects(c).at("beta"), before.at("beta"));
    expect_all_connected(2);

    // Both move to another network (10.79.0.0/24 on the same wires); each
    // learns the other's new address as the server-info channel would tell
    // it, once the old address has gone silent.
    ASSERT_TRUE(test::run_command("ip addr add 10.79.0.1/24 dev showbr"));
    ASSERT_TRUE(test::wait_until([&] { return beta.run("register alpha 10.79.0.1") == "done"; }, 10000));
    EXPECT_EQ(beta.run("switch 10.79.0.2"), "done");
    int published = 0;
    auto token = c.hosts_changed_.connect([&] { ++published; });
    ASSERT_TRUE(test::wait_until([&] { return c.register_host("beta", "10.79.0.2", "beta"); }, 10000));
    alpha->switch_to("10.79.0.1");
    EXPECT_EQ(c.get_adapter_ip(), "10.79.0.1");
    EXPECT_GE(published, 1);
    expect_all_connected(2);
    EXPECT_EQ(c.get_incoming_hosts(), std::vector<std::string>{"beta"});
    c.send_typed_message(media_type, "on the new network");
    EXPECT_TRUE(beta.wait_for("typed", "on the new network|alpha|10.79.0.1\n"));
}

TEST_F(peer_servers_test, a_communication_shutting_down_lists_no_peer_and_sends_nothing_more)
{
    start(2);
    expect_all_connected(2);
    remote& beta = *remotes[0];
    auto& c = *alpha->communication;
    c.send_tcp_message("before");
    EXPECT_TRUE(beta.wait_for("untyped", "before\n"));

    EXPECT_FALSE(c.is_shutting_down());
    c.begin_shutdown();
    EXPECT_TRUE(c.is_shutting_down());
    EXPECT_FALSE(c.is_offline()) << "not the operator's offline mode";
    EXPECT_TRUE(c.get_connected_hosts().empty());
    EXPECT_TRUE(c.get_incoming_hosts().empty());
    c.send_tcp_message("late");
    c.send_typed_message(7, "late typed");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(beta.run("untyped"), "before\n");
}

} // namespace
} // namespace krel::socket
