// Who may drive a server: the show's own servers bound to the addresses they
// announced, and client connections admitted one by one.
#include "krel/socket/admission_service.h"
#include "krel/system/credential_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace krel::socket
{
namespace
{

class admission_service_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        service.set_clock([this] { return now; });
        service.set_own_host("server-a", "10.77.0.1");
        service.set_show_hosts({"server-a", "Server-B"});
    }

    int64_t now = 100000;
    admission_service service;
};

TEST_F(admission_service_test, an_announced_name_moves_only_from_a_silent_host_and_never_this_servers_own)
{
    struct step
    {
        const char* what;
        int64_t advance_ms;
        std::string name;
        std::string address;
        admission_service::binding expected;
        std::string server_b_address; // where server-b is bound afterwards
    };
    const int64_t silence = admission_service::default_silence_timeout_ms;
    const step steps[] = {
        {"first announcement", 0, "server-b", "10.77.0.2", admission_service::binding::added, "10.77.0.2"},
        {"the same again", 500, "SERVER-B", "10.77.0.2", admission_service::binding::refreshed, "10.77.0.2"},
        {"a stranger claims it while it is heard", 500, "server-b", "10.77.0.66",
         admission_service::binding::refused, "10.77.0.2"},
        {"a stranger claims this server's name", 0, "server-a", "10.77.0.66", admission_service::binding::refused,
         "10.77.0.2"},
        {"just within the silence", silence - 500, "server-b", "10.77.0.66", admission_service::binding::refused,
         "10.77.0.2"},
        {"after the silence: the server changed its address", 1, "server-b", "10.77.0.3",
         admission_service::binding::moved, "10.77.0.3"},
        {"this server's name, even after any silence", 10 * silence, "server-a", "10.77.0.66",
         admission_service::binding::refused, "10.77.0.3"},
    };
    for (const step& s : steps)
    {
        SCOPED_TRACE(s.what);
        now += s.advance_ms;
        EXPECT_EQ(service.bind_host(s.name, s.address), s.expected);
        EXPECT_EQ(service.get_host_address("server-b"), s.server_b_address);
        EXPECT_EQ(service.get_host_address("server-a"), "10.77.0.1");
    }
    EXPECT_TRUE(logged("Network hosts : server-b moves from 10.77.0.2 to 10.77.0.3"));
    EXPECT_TRUE(service.is_show_server("10.77.0.3"));
    EXPECT_FALSE(service.is_show_server("10.77.0.2"));
    EXPECT_FALSE(service.is_show_server("10.77.0.66"));
}

TEST_F(admission_service_test, only_configured_hosts_at_their_addresses_and_this_machine_are_the_shows_servers)
{
    service.bind_host("server-b", "10.77.0.2");
    // A name nobody configured is remembered, but makes no sender a server.
    EXPECT_EQ(service.bind_host("intruder", "10.77.0.9"), admission_service::binding::added);
    EXPECT_EQ(service.get_host_address("intruder"), "10.77.0.9");
    struct address_case
    {
        const char* address;
        bool server;
    };
    for (const address_case c : {address_case{"10.77.0.1", true}, {"127.0.0.1", false},
                                 {"10.77.0.2", true}, {"10.77.0.9", false}, {"10.77.0.5", false}, {"", false},
                                 {"not an address", false}})
    {
        EXPECT_EQ(service.is_show_server(c.address), c.server) << c.address;
        EXPECT_EQ(service.admit_sync(c.address), c.server) << c.address;
    }
    // Removed from the show: no longer one of its servers.
    service.remove_show_host("server-b");
    EXPECT_FALSE(service.is_show_server("10.77.0.2"));
    service.add_show_host("intruder");
    EXPECT_TRUE(service.is_show_server("10.77.0.9"));
    // A flood of names keeps the map bounded; the configured ones stay.
    for (int i = 0; i < 1000; ++i)
        service.bind_host("flood" + std::to_string(i), "10.77.1." + std::to_string(i % 250));
    EXPECT_LE(service.get_heard_hosts().size(), admission_service::max_bindings);
    EXPECT_EQ(service.get_host_address("intruder"), "10.77.0.9");
    EXPECT_EQ(service.get_host_address("server-a"), "10.77.0.1");
}

TEST_F(admission_service_test, a_challenge_admits_only_the_connection_that_asked_and_answered_it)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velkran_admission_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    system::credential_store* store = system::credential_store::instance();
    store->set_file((folder / "credentials").string());
    const std::string key = "port key";
    ASSERT_TRUE(store->set_password("test key", key));
    const std::string channel = "Test TCP";
    service.set_allowed_clients(channel, {"10.77.0.0/30"});

    std::vector<std::pair<uint64_t, std::string>> replies;
    const auto reply_to = [&](uint64_t connection)
    { return [&replies, connection](const std::string& text) { replies.emplace_back(connection, text); }; };
    const std::string far = "10.77.0.5";
    // Configured addresses are admitted on any connection; others are not.
    EXPECT_TRUE(service.admit_client(channel, 1, "10.77.0.2"));
    EXPECT_FALSE(service.admit_client(channel, 2, far));

    // Connection 2 asks; connection 3, from the same address, answers with
    // the right value: it was not its challenge, and it stays out.
    ASSERT_TRUE(service.handle_authentication(channel, "test key", "<auth_request/>", 2, far, reply_to(2)));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first, 2u);
    const std::string nonce = replies[0].second.substr(17, 32);
    const std::string answer = test::command_output(
        "/usr/bin/python3 -c 'import hmac,hashlib,sys; "
        "print(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), hashlib.sha256).hexdigest(), end=\"\")' '" +
        key + "' " + nonce);
    EXPECT_TRUE(service.handle_authentication(channel, "test key", "<auth> " + answer + " </auth>", 3, far,
                                              reply_to(3)));
    EXPECT_FALSE(service.is_client_admitted(channel, 3, far));
    EXPECT_TRUE(logged("(no challenge was asked)"));
    // The connection that asked answers: it, and only it, is admitted.
    EXPECT_TRUE(service.handle_authentication(channel, "test key", "<auth> " + answer + " </auth>", 2, far,
                                              reply_to(2)));
    EXPECT_TRUE(service.admit_client(channel, 2, far));
    EXPECT_FALSE(service.admit_client(channel, 3, far));
    EXPECT_FALSE(service.admit_client(channel, 4, far));
    // A challenge answers once.
    EXPECT_TRUE(service.handle_authentication(channel, "test key", "<auth> " + answer + " </auth>", 2, far,
                                              reply_to(2)));
    // Closed: the session ends with the connection.
    service.forget_closed_connections(channel, {1, 3});
    EXPECT_FALSE(service.is_client_admitted(channel, 2, far));
    // Another port's list and sessions are its own.
    EXPECT_FALSE(service.is_allowed_client("Other TCP", "10.77.0.2"));
    EXPECT_TRUE(service.is_allowed_client("Other TCP", "127.0.0.1"));
    EXPECT_TRUE(admission_service::equal_in_constant_time("abc", "abc"));
    EXPECT_FALSE(admission_service::equal_in_constant_time("abc", "abd"));
    EXPECT_FALSE(admission_service::equal_in_constant_time("abc", "abcd"));
    store->set_file("");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace krel::socket
