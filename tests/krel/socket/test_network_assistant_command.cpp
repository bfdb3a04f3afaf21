#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/network_assistant_command.h"
#include "krel/socket/network_communication.h"
#include "krel/system/registry.h"
#include "krel/system/restart.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace krel::socket
{
namespace
{

using command = network_assistant_command;
const std::string id = command::identifier;

class assistant_command_test : public test::log_capture
{
};

TEST_F(assistant_command_test, commands_are_written_in_their_text_form_and_read_back)
{
    EXPECT_EQ(command::write(1, "velkran", ""),
              id + "\n<command>\n<type>\n1\n</type>\n<value>\nvelkran\n</value>\n</command>\n" + id);
    EXPECT_EQ(command::write(7, "", ""), id + "\n<command>\n<type>\n7\n</type>\n</command>\n" + id);

    struct round_trip
    {
        int32_t type;
        std::string value;
        std::string binary;
    };
    const std::vector<round_trip> cases = {
        {1, "", ""},
        {7, "first line\nsecond line", ""},
        {2, "with a binary part", std::string("\0\x01\n</bin>\n\xff", 11)},
        {-1, "", "x"}, // written as 4294967295, read as -1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        int32_t type = 99;
        std::string value, binary;
        ASSERT_TRUE(command::read(command::write(c.type, c.value, c.binary), type, value, binary));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(binary, c.binary);
        int32_t again = 99;
        std::string text;
        ASSERT_TRUE(command::read_without_bin(command::write(c.type, c.value, c.binary), again, text));
        EXPECT_EQ(again, c.type);
    }
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(assistant_command_test, texts_that_are_no_command_of_ours_or_claim_too_much_are_refused)
{
    const std::vector<std::string> refused = {
        "",
        "   \n",
        "12345678-1234-1234-1234-123456789ABC\n<command>\n<type>\n1\n</type>\n</command>\n"
        "12345678-1234-1234-1234-123456789ABC",
        id + "\n<command>\n<value>\nno type\n</value>\n</command>\n" + id,
        id + "\n<command>\n<type>\nseven\n</type>\n</command>\n" + id,
        id + "\n<command>\n<type>\n1\n</type>\n<bin>\n-5\nabc\n</bin>\n</command>\n" + id,
        id + "\n<command>\n<type>\n1\n</type>\n<bin>\n1000000000000000\nabc\n</bin>\n</command>\n" + id,
        id + "\n<command>\n<type>\n1\n</type>\n<bin>\n400\nabc\n</bin>\n</command>\n" + id,
    };
    for (const auto& text : refused)
    {
        SCOPED_TRACE(text);
        int32_t type = -1;
        std::string value, binary;
        EXPECT_FALSE(command::read(text, type, value, binary));
    }
    EXPECT_TRUE(logged("network_assistant_command : the binary part claims 1000000000000000 bytes"));
    EXPECT_TRUE(logged("network_assistant_command : the binary part claims -5 bytes"));

    // A type without the final identifier still counts, and is reported.
    int32_t type = -1;
    std::string value;
    EXPECT_TRUE(command::read_without_bin(id + "\n<command>\n<type>\n3\n</type>\n</command>\n", type, value));
    EXPECT_EQ(type, 3);
    EXPECT_TRUE(logged("token == identifier"));
}

class assistant_channel_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        network_adapter_manager::instance()->update();
        test::write_text_file(folder.file("network_config.dat"), "<hosts_list>\n</hosts_list>\n");
        network_communication::settings options;
        options.config_path = folder.file("network_config.dat");
        options.computer_name = [] { return "alpha"; };
        communication = std::make_unique<network_communication>(55514, options);
        frames = std::thread(
            [this]
            {
                while (!stopping)
                {
                    process_network_assistant_messages(*communication,
                                                       [this](int32_t event)
                                                       {
                                                           std::lock_guard<std::mutex> lock(mutex);
                                                           events.push_back(event);
                                                       });
                    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the frame's rhythm
                }
            });
    }
    void TearDown() override
    {
        stopping = true;
        if (frames.joinable())
            frames.join();
        communication.reset();
        network_adapter_manager::destroy_instance();
        log_capture::TearDown();
    }
    std::vector<int32_t> executed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    test::temp_directory folder;
    std::unique_ptr<network_communication> communication;
    std::thread frames;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<int32_t> events;
};

TEST_F(assistant_channel_test, the_assistant_on_this_machine_is_answered_and_obeyed)
{
    test::python_peer assistant;
    ASSERT_TRUE(assistant.ok("udp replies 127.0.0.1 56504"));
    ASSERT_TRUE(assistant.ok("udp out 127.0.0.1 0"));
    ASSERT_TRUE(assistant.ok("sendto out 127.0.0.1 56503 " + test::to_hex(command::write(1, "", ""))));
    const std::string answer = assistant.command("recvfrom replies");
    ASSERT_EQ(answer.rfind("ok 127.0.0.1 ", 0), 0u) << answer;
    int32_t type = -1;
    std::string value, binary;
    ASSERT_TRUE(command::read(test::from_hex(answer.substr(13)), type, value, binary));
    EXPECT_EQ(type, 2);
    EXPECT_EQ(value, "krel_socket_tests"); // this program's executable
    EXPECT_EQ(binary, "");

    ASSERT_TRUE(assistant.ok("sendto out 127.0.0.1 56503 " + test::to_hex(command::write(3, "", ""))));
    ASSERT_TRUE(assistant.ok("sendto out 127.0.0.1 56503 " + test::to_hex(command::write(7, "", ""))));
    ASSERT_TRUE(test::wait_until([&] { return !executed().empty(); }, 10000));
    EXPECT_EQ(executed(), std::vector<int32_t>{242});
    EXPECT_TRUE(logged("Received invalid Network Assistant command : 3"));
}

// Type 7 saves and quits: only this machine's loopback address may send it.
TEST_F(assistant_channel_test, commands_from_elsewhere_never_arrive)
{
    test::python_peer other;
    ASSERT_TRUE(other.ok("udp lan 10.77.0.1 0"));
    ASSERT_TRUE(other.ok("udp alias 127.0.0.2 0"));
    ASSERT_TRUE(other.ok("udp local 127.0.0.1 0"));
    const std::string quit = test::to_hex(command::write(7, "", ""));
    ASSERT_TRUE(other.ok("sendto lan 10.77.0.1 56503 " + quit)); // the socket does not listen there
    ASSERT_TRUE(other.ok("sendto alias 127.0.0.1 56503 " + quit));
    ASSERT_TRUE(test::wait_until([&] { return logged("a network assistant command from 127.0.0.2 is ignored"); },
                                 10000));
    ASSERT_TRUE(other.ok("sendto local 127.0.0.1 56503 " + test::to_hex(command::write(3, "", ""))));
    ASSERT_TRUE(test::wait_until([&] { return logged("Received invalid Network Assistant command : 3"); }, 10000));
    EXPECT_TRUE(executed().empty());
}

TEST(assistant_program, is_found_under_its_installation_folder_and_started_once)
{
    test::temp_directory registry;
    setenv("KREL_REGISTRY_DIR", registry.path().c_str(), 1);
    EXPECT_EQ(network_communication::get_network_assistant_path(), "");
    const std::string key = "Software\\Qyx\\software\\Qyx Network Assistant";
    ASSERT_TRUE(system::create_registry_key(key, system::hklm));
    ASSERT_TRUE(system::set_registry_value(key, "InstallDir", registry.path() + "/bin//", system::hklm));
    const std::string program = registry.path() + "/bin/Qyx Network Assistant";
    EXPECT_EQ(network_communication::get_network_assistant_path(), program);

    std::vector<std::vector<std::string>> launched;
    system::set_process_launcher(
        [&](const system::process_launch& launch)
        {
            launched.push_back(launch.command);
            return true;
        });
    EXPECT_TRUE(network_communication::start_network_assistant());
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], std::vector<std::string>{program}); // an argument vector, no shell

    // Running already (a process of that name): not started again.
    std::filesystem::create_directories(registry.path() + "/bin");
    std::filesystem::copy_file("/bin/sleep", program);
    test::peer_process running({program, "30"});
    ASSERT_TRUE(test::wait_until([&] { return test::read_text_file("/proc/" + std::to_string(running.pid()) + "/comm")
                                                  .rfind("Qyx Network Ass", 0) == 0; },
                                 10000));
    EXPECT_TRUE(network_communication::start_network_assistant());
    EXPECT_EQ(launched.size(), 1u);
    running.kill_and_wait();
    system::set_process_launcher(nullptr);
    unsetenv("KREL_REGISTRY_DIR");
}

} // namespace
} // namespace krel::socket
