#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/source_filter.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::socket
{
namespace
{
class source_filter_test : public test::log_capture
{
  protected:
    size_t refusal_lines(const std::string& sender) const
    {
        size_t n = 0;
        for (const auto& m : messages())
            n += m.message.find("texts from " + sender + " are refused") != std::string::npos;
        return n;
    }
};

TEST_F(source_filter_test, entries_are_addresses_or_prefixes_and_anything_else_is_refused)
{
    source_filter f;
    const struct
    {
        const char* entry;
        bool taken;
    } entries[] = {
        {"192.168.1.20", true}, {"10.0.0.0/8", true}, {"172.16.5.1/12", true}, {"10.1.2.3/33", false},
        {"10.1.2/24", false},   {"10.1.2.3/", false}, {"10.1.2.3/-1", false},  {"host.local", false},
        {"010.1.2.3", false},   {"", false},          {"1.2.3.4 ", false},     {"1.2.3.4/8x", false},
        {"256.1.1.1", false},
    };
    for (const auto& e : entries)
        EXPECT_EQ(f.add(e.entry), e.taken) << e.entry;
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"192.168.1.20/32", "10.0.0.0/8", "172.16.0.0/12"}));
    EXPECT_TRUE(logged("\"host.local\" is neither an address nor a prefix"));

    const struct
    {
        const char* sender;
        bool accepted;
    } senders[] = {
        {"192.168.1.20", true},    {"192.168.1.21", false}, {"10.255.255.255", true}, {"11.0.0.1", false},
        {"172.31.255.1", true},    {"172.32.0.1", false},   {"127.0.0.1", false},     {"", false},
        {"not an address", false},
    };
    for (const auto& s : senders)
        EXPECT_EQ(f.accepts(s.sender), s.accepted) << s.sender;

    source_filter everyone;
    EXPECT_TRUE(everyone.add("0.0.0.0/0"));
    EXPECT_TRUE(everyone.accepts("203.0.113.7"));
    source_filter empty;
    EXPECT_FALSE(empty.accepts("127.0.0.1"));
}

TEST_F(source_filter_test, the_default_takes_loopback_and_the_subnets_of_the_own_adapters)
{
    source_filter f;
    f.set_defaults({adapter::make("show", "show0", "", "10.77.0.1", "255.255.255.0", 2),
                    adapter::make("lab", "eth1", "", "192.168.40.7", "255.255.252.0", 3),
                    adapter::make("broken", "eth2", "", "", "", 4)});
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"127.0.0.0/8", "10.77.0.0/24", "192.168.40.0/22"}));
    for (const char* ok : {"127.0.0.1", "127.8.9.10", "10.77.0.200", "192.168.43.255"})
        EXPECT_TRUE(f.accepts(ok)) << ok;
    for (const char* refused : {"10.77.1.1", "192.168.44.0", "8.8.8.8"})
        EXPECT_FALSE(f.accepts(refused)) << refused;
}

TEST_F(source_filter_test, a_refused_sender_is_logged_once_a_minute_and_the_memory_stays_bounded)
{
    int64_t now = 1000;
    source_filter f;
    f.set_clock([&] { return now; });
    f.add("10.0.0.0/8");
    EXPECT_TRUE(f.admit("10.1.1.1", "Show control TCP"));
    for (int n = 0; n < 5; ++n)
        EXPECT_FALSE(f.admit("192.0.2.1", "Show control TCP"));
    EXPECT_FALSE(f.admit("192.0.2.2", "Show control UDP"));
    EXPECT_EQ(refusal_lines("192.0.2.1"), 1u);
    EXPECT_EQ(refusal_lines("192.0.2.2"), 1u);
    EXPECT_TRUE(logged("Show control UDP : texts from 192.0.2.2 are refused"));
    now += 59999;
    f.admit("192.0.2.1", "Show control TCP");
    EXPECT_EQ(refusal_lines("192.0.2.1"), 1u);
    now += 1;
    f.admit("192.0.2.1", "Show control TCP");
    EXPECT_EQ(refusal_lines("192.0.2.1"), 2u);

    // A flood of spoofed senders: each is logged, none pushes memory past
    // the bound, and control bytes never reach the log.
    for (size_t n = 0; n < source_filter::max_remembered_refusals + 50; ++n)
        f.admit("198.51." + std::to_string(n / 256) + "." + std::to_string(n % 256), "Show control UDP");
    EXPECT_LE(f.remembered_refusals(), source_filter::max_remembered_refusals);
    f.admit(std::string("bad\n\x01name"), "Show control UDP");
    EXPECT_TRUE(logged("texts from bad??name are refused"));
}
} // namespace
} // namespace krel::socket
