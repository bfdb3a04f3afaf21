#include "krel/log_manager_impl.h"
#include "krel/network_log_manager.h"
#include "krel/socket/mesh_network.h"
#include "krel/socket/socket_udp.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace krel
{
namespace
{

using socket::host_state;
using test::file_exists;
using test::read_text_file;
using test::write_text_file;

class network_log_test : public test::log_capture
{
  protected:
    std::vector<log_message> from(const std::string& server) const
    {
        std::vector<log_message> found;
        for (const auto& m : messages())
            if (m.server_name == server)
                found.push_back(m);
        return found;
    }
    bool received(const std::string& server, const std::string& text) const
    {
        for (const auto& m : from(server))
            if (m.message == text)
                return true;
        return false;
    }
};

TEST_F(network_log_test, a_record_travels_as_six_escaped_elements)
{
    log_message record;
    record.id = 42;
    record.time = timing::date_time(2024, 3, 9, 6, 14, 3, 9, 120);
    record.module = "global.<media>";
    record.level = log_level_warning;
    record.message = "a < b & c > d\nsecond line";
    record.server_name = "stage-left";
    const std::string text = log_message::write_xml(record);
    EXPECT_EQ(
        text,
        "<id>\n42\n</id>\n<time>\n2024 3 6 9 14 3 9 120\n</time>\n<module>\nglobal.&lt;media>\n</module>\n"
        "<level>\n1\n</level>\n<message>\na &lt; b &amp; c > d&#xA;second line\n</message>\n"
        "<server_name>\nstage-left\n</server_name>\n");
    const log_message back = log_message::read_xml(text);
    EXPECT_EQ(back.id, 42u);
    EXPECT_EQ(back.time, record.time);
    EXPECT_EQ(back.module, record.module);
    EXPECT_EQ(back.level, record.level);
    EXPECT_EQ(back.message, record.message);
    EXPECT_EQ(back.server_name, record.server_name);
}

TEST_F(network_log_test, missing_elements_keep_their_defaults_and_unknown_ones_are_skipped)
{
    const log_message record =
        log_message::read_xml("<extra>\n<deep>\n1\n</deep>\n</extra>\n<message>\nonly this\n</message>\n");
    EXPECT_EQ(record.message, "only this");
    EXPECT_EQ(record.id, uint64_t(-1));
    EXPECT_EQ(record.level, 0);
    EXPECT_TRUE(record.module.empty());
    EXPECT_TRUE(record.server_name.empty());
    EXPECT_EQ(record.time, timing::date_time());
}

// What another server sends is outside input. Handed in as the mesh's
// receiving thread would (without a delivering host the record's own server
// name stands for the sender).
class network_log_intake_test : public network_log_test
{
  protected:
    void receive(const std::string& server, const std::string& module, const std::string& message)
    {
        const std::string text =
            log_message::write_xml(log_message{0, {}, module, log_level_info, message, server});
        log()->get_network_log()->on_received(text.data(), text.size());
    }
    void receive_raw(const std::string& text)
    {
        log()->get_network_log()->on_received(text.data(), text.size());
    }
};

TEST_F(network_log_intake_test, datagrams_without_a_message_are_dropped_with_one_warning)
{
    for (int i = 0; i < 600; ++i)
    {
        receive_raw("<server_name>\ngamma\n</server_name>\n");
        receive("gamma", "show", "");
        receive_raw("");
    }
    receive("gamma", "show", "the real one");
    EXPECT_EQ(from("gamma").size(), 1u);
    EXPECT_TRUE(received("gamma", "the real one"));
    size_t warnings = 0;
    for (const auto& m : messages())
        warnings += m.message.find("dropped a datagram without a message from gamma") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
}

TEST_F(network_log_intake_test, control_characters_from_peers_are_replaced)
{
    receive("gamma", "sh\x1b[2Jow", "red \x1b[31malert\x07\r\nnext\tcolumn\x7f end");
    ASSERT_EQ(from("gamma").size(), 1u);
    EXPECT_EQ(from("gamma")[0].message, "red ?[31malert??\nnext\tcolumn? end");
    EXPECT_EQ(from("gamma")[0].module, "global.sh?[2Jow");
    // This server's own messages are its own business.
    log()->add_message("own \x1b[1m", log_level_info, "", timing::date_time(timing::date_time::now), "");
    EXPECT_TRUE(logged("own \x1b[1m"));
}

TEST_F(network_log_intake_test, each_peer_adds_a_bounded_number_of_module_names)
{
    const size_t before = log()->get_modules().size();
    const size_t sent = network_log_manager::max_modules_per_peer + 100; // the 500 kept hold them all
    for (size_t i = 0; i < sent; ++i)
        receive("gamma", "flood" + std::to_string(i), "message " + std::to_string(i));
    // Parents count: one name of many levels cannot get round the bound.
    std::string deep = "d";
    for (int i = 0; i < 1000; ++i)
        deep += ".d" + std::to_string(i);
    receive("delta", deep, "deep");
    receive("delta", "media", "still heard");

    const size_t added = log()->get_modules().size() - before;
    EXPECT_LE(added, 2 * network_log_manager::max_modules_per_peer + 2);
    EXPECT_GE(added, network_log_manager::max_modules_per_peer);
    // Every message is kept; past the bound under the root module.
    EXPECT_EQ(from("gamma").size(), sent);
    EXPECT_EQ(from("gamma").back().module, "global");
    EXPECT_TRUE(received("delta", "deep"));
    EXPECT_TRUE(received("delta", "still heard"));
    EXPECT_TRUE(log()->has_module("global.media"));
    // A name already known stays usable.
    receive("gamma", "flood1", "known name");
    EXPECT_EQ(from("gamma").back().module, "global.flood1");
    EXPECT_TRUE(logged("gamma sent more than 256 module names"));
}

TEST_F(network_log_test, the_settings_are_written_into_the_project_and_read_back)
{
    network_log_manager& network_log = *log()->get_network_log();
    auto& mesh = network_log.get_network();
    mesh.set_hosts("alpha", {{"alpha", "10.0.0.1", false}, {"be<ta", "10.0.0.2", false}});
    mesh.set_destination("alpha", "be<ta", true);
    mesh.set_multicast_ip("236.10.10.20");

    std::ostringstream os;
    network_log_manager::write_project_section(os);
    EXPECT_EQ(os.str(),
              "<network_log_manager>\n<network_log_manager>\n<network>\n<mesh_network>\n"
              "<server>\n<name>\nalpha\n</name>\n<destinations>\nbe&lt;ta\n</destinations>\n</server>\n"
              "<server>\n<name>\nbe&lt;ta\n</name>\n</server>\n"
              "<port>\n55507\n</port>\n<multicast_ip>\n236.10.10.20\n</multicast_ip>\n</mesh_network>\n"
              "\n</network>\n</network_log_manager>\n\n</network_log_manager>\n");

    // A fresh log manager (another run) reads its settings back from the
    // project, before the network has named any host.
    log_manager::destroy_instance();
    std::istringstream is(os.str() + "<next_section>\n");
    EXPECT_TRUE(network_log_manager::read_project_section(is));
    auto& restored = log()->get_network_log()->get_network();
    EXPECT_TRUE(restored.has_destination("alpha", "be<ta"));
    EXPECT_EQ(restored.get_multicast_ip(), "236.10.10.20");
    EXPECT_EQ(restored.get_port(), 55507);
    std::string next;
    is >> next;
    EXPECT_EQ(next, "<next_section>");
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // The destinations survive the network naming the hosts, and a save in
    // between keeps them.
    std::ostringstream again;
    restored.write(again);
    EXPECT_NE(again.str().find("<name>\nalpha\n</name>\n<destinations>\nbe&lt;ta\n</destinations>"),
              std::string::npos);
    restored.set_hosts("alpha", {{"alpha", "10.0.0.1", false}, {"be<ta", "10.0.0.2", false}});
    EXPECT_TRUE(restored.has_destination("alpha", "be<ta"));
}

TEST_F(network_log_test, a_project_without_the_section_leaves_the_settings_alone)
{
    auto& mesh = log()->get_network_log()->get_network();
    mesh.set_multicast_ip("236.1.1.1");
    std::istringstream is("<other>\n1\n</other>\n");
    EXPECT_FALSE(network_log_manager::read_project_section(is));
    std::string token;
    is >> token;
    EXPECT_EQ(token, "<other>");

    std::istringstream inner("<network_log_manager>\n<network_log_manager>\n<something_else>\n</"
                             "something_else>\n</network_log_manager>\n"
                             "</network_log_manager>\n");
    EXPECT_TRUE(network_log_manager::read_project_section(inner));
    EXPECT_EQ(mesh.get_multicast_ip(), "236.1.1.1");
    EXPECT_FALSE(logged("KREL_ASSERT"));

    std::istringstream unclosed(
        "<network_log_manager>\n<network_log_manager>\n</network_log_manager>\n<oops>");
    EXPECT_TRUE(network_log_manager::read_project_section(unclosed));
    EXPECT_TRUE(logged("token == \"</network_log_manager>\""));
}

TEST_F(network_log_test, with_the_mesh_stopped_messages_stay_local)
{
    log()->add_message("local only", log_level_info, "", timing::date_time(timing::date_time::now), "");
    EXPECT_FALSE(log()->get_network_log()->is_running());
    // Started without a host table, the mesh opens nothing yet.
    log()->get_network_log()->start();
    EXPECT_FALSE(log()->get_network_log()->is_running());
    EXPECT_TRUE(logged("local only"));
}

// Two servers of one machine: alpha's network log is a second one, beta's is
// the process's own.
TEST_F(network_log_test, messages_arrive_under_the_senders_mesh_name_and_are_not_sent_on)
{
    if (!test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    for (const char* address : {"10.77.0.11", "10.77.0.12", "10.77.0.19"})
        ASSERT_TRUE(test::add_show_address(address));
    const std::vector<host_state> hosts = {{"alpha", "10.77.0.11", false}, {"beta", "10.77.0.12", false}};

    network_log_manager alpha;
    alpha.get_network().set_hosts("alpha", hosts);
    alpha.get_network().set_destination("alpha", "beta", true);
    alpha.start();
    network_log_manager& beta = *log()->get_network_log();
    beta.get_network().set_hosts("beta", hosts);
    beta.start();
    ASSERT_TRUE(alpha.is_running() && beta.is_running());
    ASSERT_TRUE(test::wait_until([&] { return alpha.get_network().can_send(); }, 10000));

    log_message record;
    record.message = "from alpha: <tag> & more\nsecond line";
    record.module = "show";
    record.level = log_level_warning;
    record.server_name = "pretends-to-be-gamma";
    alpha.send(record);
    ASSERT_TRUE(test::wait_until([&] { return received("alpha", record.message); }, 10000));
    const auto got = from("alpha");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].module, "global.show");
    EXPECT_EQ(got[0].level, log_level_warning);

    // A record from an address that is not a server of the mesh is dropped,
    // and one that claims another server's name is stored under the sender's.
    socket::socket_udp stranger;
    stranger.bind(0, "10.77.0.19");
    const std::string forged = log_message::write_xml(log_message{0, {}, "x", 0, "forged", "alpha"});
    stranger.send(forged.data(), int32_t(forged.size()), network_log_manager::port, "10.77.0.12");
    socket::socket_udp impostor;
    impostor.bind(0, "10.77.0.11");
    const std::string claimed = log_message::write_xml(log_message{0, {}, "x", 0, "claims beta", "beta"});
    impostor.send(claimed.data(), int32_t(claimed.size()), network_log_manager::port, "10.77.0.12");
    ASSERT_TRUE(test::wait_until([&] { return received("alpha", "claims beta"); }, 10000));
    EXPECT_FALSE(logged("forged"));
    EXPECT_TRUE(from("beta").empty());
}

// ---------------------------------------------------------------------------
// Two machines: this process is alpha; beta runs in a namespace of its own.

const char* peer_folder()
{
    return std::getenv("KREL_TEST_PEER_DIR");
}

const std::vector<host_state> machines = {{"alpha", test::second_machine::local_address, false},
                                          {"beta", test::second_machine::remote_address, false}};

TEST(network_log_peer, serves_as_beta)
{
    if (!peer_folder())
        GTEST_SKIP() << "runs as the second machine of network_log_test";
    const std::string folder = peer_folder();
    ASSERT_TRUE(test::join_second_machine_network());
    log_manager* log = log_manager::instance();
    auto& mesh = log->get_network_log()->get_network();
    mesh.set_hosts("beta", machines);
    mesh.set_destination("beta", "alpha", true);
    log->get_network_log()->start();
    ASSERT_TRUE(log->get_network_log()->is_running());
    write_text_file(folder + "/ready", "");

    bit_field<> all;
    all.set_bit_value(log_level_all, true);
    auto from_alpha = [&]
    {
        std::vector<log_message> found;
        for (const auto& m : log->get_messages("", all))
            if (m.server_name == "alpha")
                found.push_back(m);
        return found;
    };
    test::wait_until([&] { return !from_alpha().empty(); }, 10000);
    log->add_message("hello from beta", log_level_info, "peer", timing::date_time(timing::date_time::now),
                     "");
    // Whatever else alpha sends meanwhile arrives too; its record is noted.
    std::string noted;
    for (const auto& m : from_alpha())
        noted += log_message::write_xml(m);
    write_text_file(folder + "/received", noted);
    test::wait_until([&] { return file_exists(folder + "/done"); }, 10000);
}

TEST_F(network_log_test, a_message_logged_on_one_machine_appears_on_the_other_under_its_name)
{
    if (!test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    test::temp_directory folder;
    test::second_machine beta("network_log_peer.serves_as_beta", {"KREL_TEST_PEER_DIR=" + folder.path()});
    ASSERT_TRUE(beta.ready()) << beta.process().output();

    auto& mesh = log()->get_network_log()->get_network();
    mesh.set_hosts("alpha", machines);
    mesh.set_destination("alpha", "beta", true);
    log()->get_network_log()->start();
    ASSERT_TRUE(test::wait_until([&] { return file_exists(folder.file("ready")); }, 10000))
        << beta.process().output();

    const std::string text =
        "hello from alpha <&>\n2024/03/09 - 14:03:09 - beta - [global] - ERROR : not a line";
    log()->add_message(text, log_level_error, "show", timing::date_time(timing::date_time::now), "");
    ASSERT_TRUE(test::wait_until([&] { return file_exists(folder.file("received")); }, 10000))
        << beta.process().output();
    ASSERT_TRUE(test::wait_until([&] { return received("beta", "hello from beta"); }, 5000));
    write_text_file(folder.file("done"), "");
    EXPECT_EQ(beta.process().wait(10000), 0) << beta.process().output();

    // Beta got the message once, intact, under alpha's name...
    std::istringstream noted(read_text_file(folder.file("received")));
    int copies = 0;
    for (const auto& m : from("beta"))
        EXPECT_NE(m.message, text); // ...and did not send it back
    const std::string all = noted.str();
    for (size_t at = all.find("hello from alpha &lt;&amp;>&#xA;2024/03/09"); at != std::string::npos;
         at = all.find("hello from alpha &lt;&amp;>&#xA;2024/03/09", at + 1))
        ++copies;
    EXPECT_EQ(copies, 1) << all;
    EXPECT_NE(all.find("<server_name>\nalpha\n</server_name>"), std::string::npos);
    EXPECT_NE(all.find("<module>\nglobal.show\n</module>"), std::string::npos);
}

} // namespace
} // namespace krel
