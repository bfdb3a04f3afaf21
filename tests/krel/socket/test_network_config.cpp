#include "krel/socket/network_communication.h"
#include "krel/socket/source_filter.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>
#include <vector>

namespace krel::socket
{
namespace
{

class network_config_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
    }

    std::unique_ptr<network_communication> make(const std::string& host_name = "render01")
    {
        network_communication::settings options;
        options.config_path = path;
        options.computer_name = [host_name] { return host_name; };
        return std::make_unique<network_communication>(55514, options);
    }

    test::temp_directory folder;
    const std::string path = folder.file("network_config.dat");
};

const std::string defaults_with_render01 = "<hosts_list>\nrender01\n</hosts_list>\n\n"
                                           "<udp_port>\n50502\n</udp_port>\n\n"
                                           "<tcp_port>\n50501\n</tcp_port>\n\n"
                                           "<udp_show_control_port>\n50503\n</udp_show_control_port>\n\n";

TEST_F(network_config_test, the_file_holds_sixteen_lines_in_its_fixed_layout)
{
    test::write_text_file(path, "<hosts_list>\nRender01\n</hosts_list>\n");
    auto communication = make();
    const std::string copy = folder.file("copy.dat");
    communication->write_config(copy);
    EXPECT_EQ(test::read_text_file(copy), defaults_with_render01);
}

TEST_F(network_config_test, a_missing_file_names_this_computer_and_is_written)
{
    testing::internal::CaptureStderr();
    auto communication = make("Stage-PC");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "error: \nunable to find file : " + path + "\n");
    EXPECT_EQ(communication->get_host_list(), std::vector<std::string>{"stage-pc"});
    EXPECT_EQ(test::read_text_file(path), "<hosts_list>\nstage-pc\n</hosts_list>\n\n<udp_port>\n50502\n</udp_port>\n\n"
                                          "<tcp_port>\n50501\n</tcp_port>\n\n<udp_show_control_port>\n50503\n"
                                          "</udp_show_control_port>\n\n");
}

struct reading_case
{
    const char* name;
    std::string text;
    std::vector<std::string> hosts;
    int udp_port;
    int tcp_port;
    int show_control_port;
    const char* logged; // a text that must be in the log, or nothing
};

TEST_F(network_config_test, reading_applies_each_setting_and_reports_what_is_out_of_place)
{
    const std::vector<reading_case> cases = {
        {"names are lower-cased and kept once", "<hosts_list> Render01 render01 RENDER02 </hosts_list>",
         {"render01", "render02"}, 50502, 50501, 50503, nullptr},
        {"a missing port keeps its value, a repeated one takes the last",
         "<udp_port>\n6000\n</udp_port>\n<udp_port>\n6001\n</udp_port>", {}, 6001, 50501, 50503, nullptr},
        {"other elements are skipped", "<comment> two words </comment>\n<tcp_port>\n6100\n</tcp_port>", {}, 50502,
         6100, 50503, nullptr},
        {"hosts lists add up; an empty one changes nothing",
         "<hosts_list>\n</hosts_list>\n<hosts_list>\na\n</hosts_list>\n<hosts_list>\nb\n</hosts_list>", {"a", "b"},
         50502, 50501, 50503, nullptr},
        {"the show-control port moves its server",
         "<udp_show_control_port>\n6200\n</udp_show_control_port>", {}, 50502, 50501, 6200, nullptr},
        {"a port outside 1-65535 is ignored and reported", "<tcp_port>\n70000\n</tcp_port>\n<udp_port>\n0\n</udp_port>",
         {}, 50502, 50501, 50503, "network_config : the port 70000 of <tcp_port> in "},
        {"a misplaced closing tag is reported and the value still applied", "<udp_port>\n6300\n<tcp_port>\n6301\n</tcp_port>",
         {}, 6300, 50501, 50503, "Assertion: token == \"</udp_port>\""},
        {"an unfinished hosts list is reported", "<hosts_list>\nx\n", {"x"}, 50502, 50501, 50503,
         "Assertion: token == \"</hosts_list>\""},
        {"a port that is no number ends the reading", "<tcp_port>\nabc\n</tcp_port>\n<udp_port>\n6400\n</udp_port>", {},
         50502, 50501, 50503, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::write_text_file(path, c.text);
        auto communication = make();
        EXPECT_EQ(communication->get_host_list(), c.hosts);
        EXPECT_EQ(communication->get_udp_port(), c.udp_port);
        EXPECT_EQ(communication->get_tcp_port(), c.tcp_port);
        EXPECT_EQ(communication->get_show_control_port(), c.show_control_port);
        if (c.logged)
        {
            EXPECT_TRUE(logged(c.logged));
        }
        // The show-control server listens on the port read.
        test::python_peer peer;
        EXPECT_TRUE(peer.ok("tcp c 127.0.0.1 " + std::to_string(c.show_control_port)));
    }
}

TEST_F(network_config_test, a_written_configuration_reads_back_the_same)
{
    test::write_text_file(path, "<hosts_list>\n</hosts_list>\n");
    {
        auto communication = make();
        for (const char* host : {"Render01", "stage", "backup-2"})
            communication->add_host(host);
        communication->set_udp_port(6500);
        communication->set_tcp_port(6501, false);
        communication->set_show_control_port(6502);
        communication->write_config(path);
    }
    auto again = make();
    EXPECT_EQ(again->get_host_list(), (std::vector<std::string>{"render01", "stage", "backup-2"}));
    EXPECT_EQ(again->get_udp_port(), 6500);
    EXPECT_EQ(again->get_tcp_port(), 6501);
    EXPECT_EQ(again->get_show_control_port(), 6502);
}

TEST_F(network_config_test, a_failed_write_is_reported_and_leaves_the_file_whole)
{
    test::write_text_file(path, defaults_with_render01);
    auto communication = make();
    EXPECT_FALSE(communication->write_config(folder.file("missing/network_config.dat")));
    EXPECT_TRUE(logged("network_config : unable to write " + folder.file("missing/network_config.dat")));
    EXPECT_FALSE(test::file_exists(folder.file("missing")));
    EXPECT_EQ(test::read_text_file(path), defaults_with_render01);
}

// The show-control sources live in the same file: read at start, saved
// whole when set, and taken again when someone edits the file (the network
// thread looks once a second); the other settings are not re-read then.
TEST_F(network_config_test, show_control_sources_are_kept_in_the_file_and_taken_again_when_it_is_edited)
{
    test::write_text_file(path, defaults_with_render01 +
                                    "<show_control_sources>\n10.77.0.9\n10.20.0.0/16\nbogus\n</show_control_sources>\n");
    auto communication = make();
    source_filter& sources = communication->get_show_control_sources();
    EXPECT_EQ(communication->get_configured_show_control_sources(),
              (std::vector<std::string>{"10.77.0.9/32", "10.20.0.0/16"}));
    EXPECT_TRUE(logged("Show control sources : \"bogus\" is neither an address nor a prefix ; ignored."));
    EXPECT_TRUE(sources.accepts("10.20.3.4"));
    EXPECT_FALSE(sources.accepts("10.77.0.8"));
    EXPECT_FALSE(communication->reload_show_control_sources_if_changed()) << "nothing changed";

    // Saved whole; its own write is no change to read again.
    EXPECT_TRUE(communication->store_show_control_sources({"10.77.0.5"}));
    EXPECT_EQ(test::read_text_file(path), defaults_with_render01 +
                                              "<show_control_sources>\n10.77.0.5/32\n</show_control_sources>\n\n");
    EXPECT_FALSE(communication->reload_show_control_sources_if_changed());
    EXPECT_TRUE(sources.accepts("10.77.0.5"));
    EXPECT_FALSE(sources.accepts("10.20.3.4"));

    // Edited: a file without the list asks for the defaults (the loopback
    // and this machine's networks); a port edited beside it waits for the
    // next start.
    test::write_text_file(path, "<udp_show_control_port>\n6800\n</udp_show_control_port>\n");
    EXPECT_TRUE(communication->reload_show_control_sources_if_changed());
    EXPECT_TRUE(communication->get_configured_show_control_sources().empty());
    EXPECT_TRUE(sources.accepts("127.0.0.1"));
    EXPECT_TRUE(sources.accepts("10.77.0.44"));
    EXPECT_EQ(communication->get_show_control_port(), 50503);
    EXPECT_TRUE(logged("network_config : show control sources from " + path + " : this machine's networks"));

    // More entries than are kept, and a list never closed.
    std::string many = "<show_control_sources>\n";
    for (int n = 0; n < 300; ++n)
        many += "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250) + "\n";
    test::write_text_file(path, many);
    EXPECT_TRUE(communication->reload_show_control_sources_if_changed());
    EXPECT_EQ(communication->get_configured_show_control_sources().size(),
              network_communication::max_show_control_sources);
    EXPECT_TRUE(logged("network_config : 44 show control sources beyond the first 256 in " + path + " are ignored"));
    EXPECT_TRUE(logged("Assertion: token == \"</show_control_sources>\""));

    // A file gone keeps the list in use.
    std::filesystem::remove(path);
    EXPECT_FALSE(communication->reload_show_control_sources_if_changed());
    EXPECT_EQ(communication->get_configured_show_control_sources().size(),
              network_communication::max_show_control_sources);

    // The running network thread takes an edit by itself.
    communication->set_enabled(true);
    ASSERT_TRUE(test::wait_until([&] { return communication->is_started(); }, 10000));
    test::write_text_file(path, defaults_with_render01 + "<show_control_sources>\n10.9.0.0/16\n</show_control_sources>\n");
    EXPECT_TRUE(test::wait_until([&] { return sources.accepts("10.9.1.1"); }, 10000));
    EXPECT_FALSE(sources.accepts("10.1.0.1"));
}

} // namespace
} // namespace krel::socket
