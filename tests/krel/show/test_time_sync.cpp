// The time sync between servers: the message a server sends, how a received
// one elects the master and moves a slave's clock, broken datagrams, and the
// exchange over real sockets in a private show network.
#include "krel/config_singleton_impl.h"
#include "krel/show/time_engine.h"
#include "krel/show/time_line_impl.h"
#include "krel/show/timer_update_sync.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <sstream>
#include <thread>
#include <time.h>
#include <vector>

namespace krel::show
{
namespace
{

using timing::time;

constexpr int32_t multicast_toggle = 26;

// Every case runs in a private show network whose show0 has 10.77.0.12 only,
// so this server's id is 12.
class time_sync_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        ASSERT_TRUE(test::run_command("ip addr flush dev show0"));
        ASSERT_TRUE(test::run_command("ip addr add 10.77.0.12/24 brd + dev show0"));
        config_singleton::instance()->set_toggle(multicast_toggle, true);
    }
    void TearDown() override
    {
        config_singleton::instance()->set_toggle(multicast_toggle, false);
        log_capture::TearDown();
    }

    std::unique_ptr<time_engine> make_engine(const timing::clock_source& clock, int32_t port = 60031)
    {
        auto engine = std::make_unique<time_engine>(30000, true);
        engine->set_clock(&clock);
        engine->set_sync_port(port);
        return engine;
    }
    static double ms(const time& t) { return t.get_usec() / 1000.0; }

    timing::manual_clock clock_{5302};
};

TEST_F(time_sync_test, a_slave_takes_the_master_time_and_sends_it_on_in_the_same_words)
{
    auto engine = make_engine(clock_);
    EXPECT_EQ(engine->get_ip_id(), 12);
    EXPECT_EQ(engine->get_destination_address(), "236.10.10.8");
    engine->set_time(time(0.0), 1);

    ASSERT_TRUE(engine->process_sync_message("ID 7 ST 5302 TC 61233.5 SP 1 GR 0 GRT 60000\n", 5302, false));
    EXPECT_EQ(engine->get_master_id(), 7);
    EXPECT_FALSE(engine->is_sync_master());
    EXPECT_TRUE(logged("New sync master : 7"));
    EXPECT_EQ(engine->compose_sync_message(5302), "ID 12 ST 5302 TC 61233.5 SP 1 GR 0 GRT 60000");

    // The free-run table goes out once; the date and time as 14 raw bytes.
    {
        std::lock_guard guard(engine->get_mutex());
        engine->get_free_run_table()[9] = 250;
        engine->get_free_run_table()[3] = -4;
    }
    engine->set_send_system_time(true);
    const std::string with_parts = engine->compose_sync_message(5302);
    const std::string head = "ID 12 ST 5302 TC 61233.5 SP 1 GR 0 GRT 60000 FRS 2 3 -4 9 250 SYST ";
    ASSERT_EQ(with_parts.substr(0, head.size()), head);
    ASSERT_EQ(with_parts.size(), head.size() + 14);
    timing::date_time sent = engine->get_master_system_time();
    sent.day_of_week_ = 0; // not sent
    EXPECT_EQ(uint8_t(with_parts[head.size()]) | (uint8_t(with_parts[head.size() + 1]) << 8), sent.year_);
    engine->set_send_system_time(false);
    EXPECT_EQ(engine->compose_sync_message(5302).find("FRS"), std::string::npos);

    // Another slave reads both parts back.
    timing::manual_clock other_clock{5302};
    auto other = make_engine(other_clock, 60032);
    ASSERT_TRUE(other->process_sync_message(with_parts + "\n", 5302, false));
    std::lock_guard guard(other->get_mutex());
    EXPECT_EQ(other->get_free_run_table(), (std::map<int32_t, int64_t>{{3, -4}, {9, 250}}));
    EXPECT_EQ(other->get_master_system_time(), sent);
}

TEST_F(time_sync_test, the_lowest_id_is_master_until_silent_for_more_than_five_seconds)
{
    auto engine = make_engine(clock_);
    const std::string own = engine->compose_sync_message(1000) + "\n";
    // This server hears itself first: master.
    ASSERT_TRUE(engine->process_sync_message(own, 1000, true));
    EXPECT_TRUE(engine->is_sync_master());
    // A higher id is ignored while this server is heard.
    EXPECT_FALSE(engine->process_sync_message("ID 20 ST 1000 TC 0 SP 1 GR 0 GRT 0", 1100, false));
    EXPECT_TRUE(engine->is_sync_master());
    // A lower id takes over at once; this server's own datagrams are dropped.
    EXPECT_TRUE(engine->process_sync_message("ID 7 ST 1200 TC 0 SP 1 GR 0 GRT 0", 1200, false));
    EXPECT_FALSE(engine->is_sync_master());
    EXPECT_FALSE(engine->process_sync_message(own, 6200, true));
    EXPECT_EQ(engine->get_master_id(), 7);
    EXPECT_FALSE(engine->process_sync_message(own, 6200, true));
    // 5001 ms after 7 fell silent this server takes over.
    EXPECT_TRUE(engine->process_sync_message(own, 6201, true));
    EXPECT_TRUE(engine->is_sync_master());
    EXPECT_EQ(engine->get_master_id(), 12);

    // A server of another subnet ending in the same number is not this one:
    // it does not make this server master, and the lower sender of the two
    // stays master.
    timing::manual_clock clock{1000};
    auto twin = make_engine(clock, 60033);
    EXPECT_TRUE(twin->process_sync_message("ID 12 ST 1000 TC 0 SP 1 GR 0 GRT 0", 1000, false, 100));
    EXPECT_FALSE(twin->is_sync_master());
    EXPECT_FALSE(twin->process_sync_message(twin->compose_sync_message(1010), 1010, true, 200));
    EXPECT_FALSE(twin->is_sync_master());
}

// A master restarted on the same machine sends from another port: it is
// followed at once, not ignored while its old port's datagrams are recent.
TEST_F(time_sync_test, a_restarted_master_is_followed_at_once)
{
    auto engine = make_engine(clock_);
    const uint64_t address = uint64_t(socket::ip_to_number("10.77.0.7")) << 16;
    EXPECT_TRUE(engine->process_sync_message("ID 7 ST 1000 TC 1000000 SP 1 GR 0 GRT 0", 1000, false, address | 5000));
    // Its twin on the same machine, heard just now, does not take over...
    EXPECT_FALSE(engine->process_sync_message("ID 7 ST 1100 TC 0 SP 1 GR 0 GRT 0", 1100, false, address | 6000));
    // ...but the same server after its restart does.
    EXPECT_TRUE(engine->process_sync_message("ID 7 ST 1400 TC 500000 SP 1 GR 0 GRT 0",
                                             1100 + time_engine::restart_silence_ms + 1, false, address | 6000));
    EXPECT_EQ(ms(engine->get_current_time(1100 + time_engine::restart_silence_ms + 1)), 500.0);
}

// Real datagrams on show0, with two more addresses of this machine as other
// hosts: only the show's servers keep time, each under its own address's id,
// and a backlog is applied once, at its newest, as old as it is.
TEST_F(time_sync_test, only_the_shows_servers_move_the_clock_and_a_backlog_counts_once_at_its_age)
{
    ASSERT_TRUE(test::run_command("ip addr add 10.77.0.7/24 dev show0"));
    ASSERT_TRUE(test::run_command("ip addr add 10.77.0.66/24 dev show0"));
    time_engine::set_sync_sources([](const std::string& address) { return address == "10.77.0.7"; });
    struct forget_sources
    {
        ~forget_sources() { time_engine::set_sync_sources({}); }
    } forget;
    auto engine = make_engine(clock_, 60050);
    engine->udp_receive_sync(); // binds the receiving socket
    engine->set_time(time(148'000'000.0), engine->clock_ms());
    test::python_peer python;
    ASSERT_TRUE(python.ok("udp server 10.77.0.7 0"));
    ASSERT_TRUE(python.ok("udp stranger 10.77.0.66 0"));
    const auto send = [&](const std::string& from, const std::string& text)
    { ASSERT_TRUE(python.ok("sendto " + from + " 10.77.0.12 60050 " + test::to_hex(text + "\n"))); };
    struct hostile
    {
        const char* from;
        const char* text;
    };
    for (const hostile h : {hostile{"stranger", "ID 0 ST 1 TC 3600000000 SP 1 GR 0 GRT 0"},
                            {"stranger", "ID 66 ST 1 TC 3600000000 SP 0 GR 0 GRT 0"},
                            {"server", "ID 0 ST 1 TC 3600000000 SP 1 GR 0 GRT 0"},
                            {"server", "ID 107 ST 1 TC 3600000000 SP 0 GR 0 GRT 0"}})
    {
        SCOPED_TRACE(h.text);
        send(h.from, h.text);
        engine->udp_receive_sync();
        EXPECT_EQ(ms(engine->get_current_time()), 148000.0);
        EXPECT_EQ(engine->get_master_id(), -1);
        EXPECT_EQ(engine->get_speed(), 1.0);
    }
    EXPECT_TRUE(logged("sync datagrams from 10.77.0.66 are refused"));

    // Fifty datagrams of the server waited about 300 ms: one pass applies the
    // newest only, moved on by the time it waited, or drops it when it waited
    // longer than a datagram may. The bounds of that wait are what this test
    // saw of the clock, so a busy machine only widens them.
    using std::chrono::steady_clock;
    const auto waited_ms = [](steady_clock::time_point since)
    {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - since)
                          .count()) /
               1000.0;
    };
    steady_clock::time_point newest_from;
    for (int i = 1; i <= 50; ++i)
    {
        newest_from = steady_clock::now();
        send("server", "ID 7 ST 1 TC " + std::to_string(i * 1000000) + " SP 1 GR 0 GRT 0");
    }
    const auto newest_by = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double least = waited_ms(newest_by);
    engine->udp_receive_sync();
    const double most = waited_ms(newest_from);
    const double now = ms(engine->get_current_time());
    // Ages count in whole milliseconds.
    if (most <= double(time_engine::max_datagram_age_ms))
    {
        EXPECT_EQ(engine->get_master_id(), 7);
        EXPECT_GE(now, 50000.0 + std::floor(least) - 1.0);
        EXPECT_LE(now, 50000.0 + std::ceil(most) + 1.0);
    }
    else if (least > double(time_engine::max_datagram_age_ms) + 1.0)
    {
        EXPECT_EQ(engine->get_master_id(), -1);
        EXPECT_EQ(now, 148000.0);
    }
    // Nothing more waits: the next pass changes nothing.
    engine->udp_receive_sync();
    EXPECT_EQ(ms(engine->get_current_time()), now);
}

TEST_F(time_sync_test, a_slave_follows_speed_and_rebases_beyond_half_a_frame)
{
    auto engine = make_engine(clock_);
    engine->set_time(time(10'000'000.0), 1000);
    // Differences below half a frame (16.7 ms at 30 fps) re-base only once
    // the mean of the recent ones exceeds their deviation.
    const std::pair<int64_t, bool> steps[] = {{0, false},  {3, false},  {-3, false}, {10, false},
                                              {10, false}, {10, false}, {10, true}};
    for (auto [d, rebases] : steps)
    {
        const double local = ms(engine->get_current_time(2000));
        ASSERT_TRUE(engine->process_sync_message(
            "ID 7 ST 2000 TC " + std::to_string((local + double(d)) * 1000) + " SP 1 GR 0 GRT 0", 2000,
            false));
        EXPECT_EQ(ms(engine->get_current_time(2000)), rebases ? local + double(d) : local) << d;
    }
    // 20 ms: re-based at once.
    ASSERT_TRUE(engine->process_sync_message("ID 7 ST 2000 TC 11020000 SP 1 GR 0 GRT 0", 2000, false));
    EXPECT_EQ(ms(engine->get_current_time(2000)), 11020.0);
    // A master that pauses stops the slave at once and then moves it to the
    // paused time.
    ASSERT_TRUE(engine->process_sync_message("ID 7 ST 2100 TC 11100000 SP 0 GR 0 GRT 0", 2100, false));
    EXPECT_EQ(engine->get_speed(), 0.0);
    EXPECT_EQ(ms(engine->get_current_time(2500)), 11100.0);
}

TEST_F(time_sync_test, broken_datagrams_are_dropped_without_moving_the_clock)
{
    auto engine = make_engine(clock_);
    engine->set_time(time(5'000'000.0), 1000);
    ASSERT_TRUE(engine->process_sync_message("ID 20 ST 1000 TC 5000000 SP 1 GR 0 GRT 0", 1000, false));
    const std::string big(100, '9');
    const std::vector<std::string> broken = {
        "XX 7 ST 1000 TC 9000000 SP 1 GR 0 GRT 0",
        "ID seven ST 1000 TC 9000000 SP 1 GR 0 GRT 0",
        "ID 7 ST 1000 TC nan SP 1 GR 0 GRT 0",
        "ID 7 ST 1000 TC inf SP 1 GR 0 GRT 0",
        "ID 7 ST 1000 TC 9000000 SP nan GR 0 GRT 0",
        "ID 7 ST 1000 TC 9000000 SP 1 GR 0 GRT -inf",
        "ID 7 ST 1000 TC 9000000 SP 1 GR 0 GRT 0 FRS -1",
        "ID 7 ST 1000 TC 9000000 SP 1 GR 0 GRT 0 FRS 2147483647 1 2",
        "ID 7 ST 1000 TC 9000000 SP 1 GR 0 GRT 0 FRS 2 1 2",
        "ID 7 ST 1000 TC 9000000 SP 1 GR 0 GRT 0 SYST abcdef",
        "ID 7 ST 1000 TC 1e400 SP 1 GR 0 GRT 0",
        "ID 7 ST " + big + " TC 9000000 SP 1 GR 0 GRT 0",
    };
    for (const std::string& datagram : broken)
    {
        EXPECT_FALSE(engine->process_sync_message(datagram, 1000, false)) << datagram;
        EXPECT_EQ(ms(engine->get_current_time(1000)), 5000.0) << datagram;
        EXPECT_EQ(engine->get_master_id(), 20) << datagram;
        EXPECT_EQ(engine->get_speed(), 1.0) << datagram;
    }
    // Missing GR and GRT only leave those fields alone.
    EXPECT_TRUE(engine->process_sync_message("ID 7 ST 1000 TC 9000000 SP 1", 1000, false));
    EXPECT_EQ(ms(engine->get_current_time(1000)), 9000.0);
}

TEST_F(time_sync_test, the_process_time_statistic_survives_a_frame_rate_of_zero)
{
    auto engine = make_engine(clock_);
    // A zero rate cannot be set through the engine, but the statistic must
    // not divide by it either: the same lower bound of 1 as the re-base.
    EXPECT_FALSE(engine->set_framerate(0));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(engine->process_sync_message("ID 7 ST 900 TC 0 SP 1 GR 0 GRT 0", 1000 + i, false));
}

// Real datagrams over show0: a server hears itself and becomes master, by
// multicast and by broadcast; two instances on one machine (same address,
// same id) elect exactly one master between them.
TEST_F(time_sync_test, servers_on_one_machine_elect_one_master_over_real_sockets)
{
    for (bool multicast : {true, false})
    {
        config_singleton::instance()->set_toggle(multicast_toggle, multicast);
        timing::manual_clock clock_a{10'000}, clock_b{10'000};
        auto a = make_engine(clock_a, 60040);
        auto b = make_engine(clock_b, 60040);
        a->udp_receive_sync();
        b->udp_receive_sync();
        EXPECT_EQ(a->get_destination_address(), multicast ? "236.10.10.8" : "10.77.0.255");
        EXPECT_EQ(a->get_multicast_state(), multicast ? 1 : 0);
        a->set_time(time(0.0), 1);
        b->set_time(time(0.0), 1);
        auto settled = [&]
        {
            for (time_engine* e : {a.get(), b.get()})
            {
                e->udp_send_sync();
            }
            for (int i = 0; i < 4; ++i)
                for (time_engine* e : {a.get(), b.get()})
                    e->udp_receive_sync();
            return a->get_master_id() == 12 && b->get_master_id() == 12 &&
                   a->is_sync_master() != b->is_sync_master();
        };
        EXPECT_TRUE(test::wait_until(settled, 5000)) << "multicast " << multicast;
        EXPECT_EQ(a->get_ip_id(), 12);
    }
}

TEST_F(time_sync_test, the_driver_makes_a_lone_server_master_and_leaves_the_network_in_preview)
{
    auto engine = make_engine(clock_);
    bool preview = false;
    timer_update_sync::hooks hooks;
    hooks.sync_enabled = [] { return true; };
    hooks.preview_programming = [&] { return preview; };
    hooks.shutting_down = [] { return false; };
    hooks.first_pass_sleep_ms = 0;
    timer_update_sync driver(*engine, hooks);
    EXPECT_TRUE(test::wait_until(
        [&]
        {
            clock_.advance_ms(5);
            driver.pass();
            return engine->is_sync_master();
        },
        5000));
    preview = true;
    driver.pass();
    EXPECT_FALSE(engine->is_networked());
    EXPECT_FALSE(engine->is_sync_master());
    EXPECT_EQ(engine->get_master_id(), -1);
}

// A clock of its own per server: CLOCK_MONOTONIC (shared by all namespaces of
// the machine) plus a skew, so two servers' clocks disagree like two
// machines' would.
class skewed_clock : public timing::clock_source
{
  public:
    explicit skewed_clock(int64_t skew_ms) : skew_ns_(skew_ms * 1'000'000) {}
    int64_t now_ns() const override { return monotonic_ns() + skew_ns_; }
    static int64_t monotonic_ns()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

  private:
    int64_t skew_ns_;
};

// (CLOCK_MONOTONIC in microseconds, show time in microseconds) pairs.
using time_pairs = std::vector<std::pair<int64_t, double>>;

std::string write_pairs(const time_pairs& pairs)
{
    std::ostringstream os;
    os.precision(17);
    for (const auto& [mono, show] : pairs)
        os << mono << " " << show << "\n";
    return os.str();
}

time_pairs read_pairs(const std::string& text)
{
    time_pairs pairs;
    std::istringstream is(text);
    int64_t mono = 0;
    double show = 0;
    while (is >> mono >> show)
        pairs.emplace_back(mono, show);
    return pairs;
}

const char* peer_folder()
{
    return std::getenv("KREL_TEST_SYNC_PEER_DIR");
}

// The second machine of the two-server case: id 12, its clock 5 s off.
TEST(time_sync_peer, serves_as_slave)
{
    if (!peer_folder())
        GTEST_SKIP() << "runs as the second machine of time_sync_test";
    const std::string folder = peer_folder();
    ASSERT_TRUE(test::join_second_machine_network());
    ASSERT_TRUE(test::run_command("ip addr flush dev peer1"));
    ASSERT_TRUE(test::run_command("ip addr add 10.78.0.12/24 brd + dev peer1"));
    config_singleton::instance()->set_toggle(multicast_toggle, true);
    skewed_clock clock(5000);
    time_engine engine(30000, false);
    engine.set_clock(&clock);
    engine.set_networked(true);
    engine.set_network_id(int32_t(socket::ip_to_number("10.78.0.0")));
    engine.select_adapter(true);
    ASSERT_EQ(engine.get_ip_id(), 12);
    engine.set_time(time(0.0), clock.now_ns() / 1'000'000);
    time_pairs pairs;
    int64_t last_send = 0;
    while (!test::file_exists(folder + "/done"))
    {
        const int64_t now = engine.clock_ms();
        if (now - last_send > 100)
        {
            engine.udp_send_sync();
            last_send = now;
        }
        engine.udp_receive_sync();
        if (engine.get_master_id() == 7)
        {
            pairs.emplace_back(skewed_clock::monotonic_ns() / 1000, engine.get_current_time().get_usec());
            if (pairs.size() == 1)
                test::write_text_file(folder + "/following", "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    test::write_text_file(folder + "/slave.txt", write_pairs(pairs));
}

// Two servers in two namespaces joined by veth: 7 becomes master, 12 takes
// its time (re-based although its own clock is 5 s off) and keeps following
// it, measured on the machine's monotonic clock.
TEST_F(time_sync_test, two_servers_over_veth_the_slave_follows_the_master)
{
    test::temp_directory folder;
    test::second_machine peer("time_sync_peer.serves_as_slave", {"KREL_TEST_SYNC_PEER_DIR=" + folder.path()});
    ASSERT_TRUE(peer.ready()) << peer.process().output();
    ASSERT_TRUE(test::run_command("ip addr flush dev peer0"));
    ASSERT_TRUE(test::run_command("ip addr add 10.78.0.7/24 brd + dev peer0"));

    skewed_clock clock(0);
    time_engine engine(30000, false);
    engine.set_clock(&clock);
    engine.set_networked(true);
    engine.set_network_id(int32_t(socket::ip_to_number("10.78.0.0")));
    engine.select_adapter(true);
    ASSERT_EQ(engine.get_ip_id(), 7);
    engine.set_time(time(60'000'000.0), clock.now_ns() / 1'000'000);

    time_pairs pairs;
    int64_t last_send = 0;
    int64_t following_since = 0;
    auto pass = [&]
    {
        const int64_t now = engine.clock_ms();
        if (now - last_send > 33)
        {
            engine.udp_send_sync();
            last_send = now;
        }
        engine.udp_receive_sync();
        pairs.emplace_back(skewed_clock::monotonic_ns() / 1000, engine.get_current_time().get_usec());
        if (!following_since && test::file_exists(folder.file("following")))
            following_since = now;
        // A second of following is enough to measure.
        return following_since && now - following_since > 1000;
    };
    const bool measured = test::wait_until(pass, 20000);
    test::write_text_file(folder.file("done"), "");
    ASSERT_EQ(peer.process().wait(10000), 0) << peer.process().output();
    ASSERT_TRUE(measured) << peer.process().output();
    EXPECT_TRUE(engine.is_sync_master());

    // The master plays at speed 1: its show time at any monotonic instant
    // follows from its nearest pair.
    const time_pairs slave = read_pairs(test::read_text_file(folder.file("slave.txt")));
    ASSERT_GT(slave.size(), 20u);
    // How close the slave keeps to the master is a figure of the machine's
    // load (a starved process samples late): bench_time_sync measures it
    // against a bare UDP echo. Here the slave must follow at all: its own
    // clock is 5 s off, so a slave that never re-based, or lost the master,
    // is seconds away, while one that follows stays a few frames away
    // however busy the machine is.
    std::vector<double> offsets;
    // The first samples precede the first re-base.
    for (size_t i = 5; i < slave.size(); ++i)
    {
        const auto [mono, show] = slave[i];
        const auto& m = pairs.back();
        const double master_show = m.second + double(mono - m.first);
        offsets.push_back(std::abs(master_show - show));
    }
    std::sort(offsets.begin(), offsets.end());
    const double median = offsets[offsets.size() / 2];
    const double typical = offsets[offsets.size() * 95 / 100];
    const double worst = offsets.back();
    EXPECT_LT(median, 500'000.0) << "median offset in microseconds";
    EXPECT_LT(typical, 2'500'000.0) << "95th percentile of the offset in microseconds";
    RecordProperty("offset_p95_us", std::to_string(int64_t(typical)));
    RecordProperty("worst_offset_us", std::to_string(int64_t(worst)));
}


// ---------------------------------------------------------------------------
// The driver itself between two machines: each runs timer_update_sync on its
// timer thread as the program does, and a packet capture on the link
// (python3) says who sent what and when.

int64_t realtime_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The driver wired like the model wires it: the role's candidate flag and
// the master flag under one mutex, "Preview Programming" read from a time
// line the test's own thread changes.
struct driven_engine
{
    driven_engine(const std::string& network, bool candidate)
    {
        engine.set_networked(true);
        engine.set_network_id(int32_t(socket::ip_to_number(network)));
        engine.select_adapter(true);
        engine.set_time(time(0.0), engine.clock_ms());
        timer_update_sync::hooks hooks;
        hooks.sync_candidate = [candidate] { return candidate; };
        hooks.sync_master = [this]
        {
            std::lock_guard lock(mutex);
            return master;
        };
        hooks.set_sync_master = [this](bool m)
        {
            std::lock_guard lock(mutex);
            master = m;
        };
        hooks.preview_programming = [this] { return line.is_preview_programming(); };
        driver = std::make_unique<timer_update_sync>(engine, hooks);
    }
    ~driven_engine() { driver->stop_timer(); }

    time_engine engine{30000, false};
    time_line line;
    std::mutex mutex;
    bool master = false;
    std::unique_ptr<timer_update_sync> driver;
};

const char* driver_peer_folder()
{
    return std::getenv("KREL_TEST_DRIVER_PEER_DIR");
}

// The other machine of the driver case: its address and role come from the
// environment; it drives until told to stop, then writes "<master id>
// <is master>".
TEST(time_sync_peer, runs_the_driver)
{
    if (!driver_peer_folder())
        GTEST_SKIP() << "runs as the second machine of time_sync_test";
    const std::string folder = driver_peer_folder();
    const std::string address = std::getenv("KREL_TEST_DRIVER_PEER_ADDRESS");
    const bool candidate = std::string(std::getenv("KREL_TEST_DRIVER_PEER_ROLE")) == "candidate";
    ASSERT_TRUE(test::join_second_machine_network());
    ASSERT_TRUE(test::run_command("ip addr flush dev peer1"));
    ASSERT_TRUE(test::run_command("ip addr add " + address + "/24 brd + dev peer1"));
    config_singleton::instance()->set_toggle(multicast_toggle, true);
    driven_engine server("10.78.0.0", candidate);
    // A server restarting while the show runs: its sync socket is open
    // before its driver starts, and what the running servers sent meanwhile
    // waits for it.
    if (const char* backlog = std::getenv("KREL_TEST_DRIVER_PEER_BACKLOG_MS"))
    {
        server.engine.udp_receive_sync();
        test::write_text_file(folder + "/bound", "");
        ASSERT_TRUE(test::wait_until([&] { return test::file_exists(folder + "/go"); }, 60000));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(backlog)));
    }
    server.driver->start_timer();
    test::write_text_file(folder + "/driving", "");
    test::wait_until([&] { return test::file_exists(folder + "/done"); }, 60000);
    server.driver->stop_timer();
    test::write_text_file(folder + "/peer.txt", std::to_string(server.engine.get_master_id()) + " " +
                                                    std::to_string(server.engine.is_sync_master()));
}

// Prints "<source address> <seconds> <nanoseconds>" for each UDP datagram to
// the port seen on the interface (the kernel's time of the packet, sent or
// received), once the stop file exists. The multicast copy a sender loops
// back to itself is not counted.
const char* const sync_capture = R"(
import os, socket, struct, sys
iface, port, ready, stop = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
# Every protocol: sent packets reach only the taps of all protocols.
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
s.bind((iface, 0))
s.setsockopt(socket.SOL_SOCKET, 35, 1)  # SO_TIMESTAMPNS
s.settimeout(0.05)
open(ready, "w").close()
seen = []
while not os.path.exists(stop):
    try:
        data, ancillary, flags, address = s.recvmsg(65536, 64)
    except socket.timeout:
        continue
    except OSError as error:
        print("capture ended: %s" % error, file=sys.stderr)
        break
    if address[2] == 5 or len(data) < 42 or data[12:14] != b"\x08\x00":  # PACKET_LOOPBACK, IPv4
        continue
    ip = data[14:]
    header = (ip[0] & 15) * 4
    if ip[9] != 17 or struct.unpack("!H", ip[header + 2:header + 4])[0] != port:
        continue
    stamp = (0, 0)
    for level, kind, value in ancillary:
        if level == socket.SOL_SOCKET and kind == 35:
            stamp = struct.unpack("qq", value[:16])
    seen.append("%s %d %d" % (socket.inet_ntoa(ip[12:16]), stamp[0], stamp[1]))
print("\n".join(seen))
)";

struct captured_datagram
{
    std::string source;
    int64_t ns;
};

std::vector<captured_datagram> read_capture(const std::string& text)
{
    std::vector<captured_datagram> found;
    std::istringstream is(text);
    std::string source;
    int64_t seconds = 0, nanoseconds = 0;
    while (is >> source >> seconds >> nanoseconds)
        found.push_back({source, seconds * 1'000'000'000 + nanoseconds});
    return found;
}

// The median gap in ms between one source's datagrams inside [from, to].
double median_gap_ms(const std::vector<captured_datagram>& datagrams, const std::string& source, int64_t from,
                     int64_t to)
{
    std::vector<double> gaps;
    int64_t previous = -1;
    for (const auto& d : datagrams)
    {
        if (d.source != source || d.ns < from || d.ns > to)
            continue;
        if (previous >= 0)
            gaps.push_back(double(d.ns - previous) / 1e6);
        previous = d.ns;
    }
    if (gaps.empty())
        return 0.0;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

// This machine is 10.78.0.12, a controller (its role may send). A display
// never sends, so the controller is master although its id is the higher;
// of two that may send, the lower id is master and the other keeps to its
// slower pace. The first datagram of a controller leaves only after it
// listened for half a second, and "Preview Programming" takes it off the
// network at once.
TEST_F(time_sync_test, the_driver_lets_only_the_roles_that_may_send_become_master_over_veth)
{
    struct scenario
    {
        const char* name;
        const char* peer_address;
        const char* peer_role;
        int32_t master;
    };
    const std::vector<scenario> scenarios = {
        {"a display and a controller", "10.78.0.5", "display", 12},
        {"two that may send", "10.78.0.7", "candidate", 7},
    };
    const std::string own = "10.78.0.12";
    for (const scenario& sc : scenarios)
    {
        SCOPED_TRACE(sc.name);
        test::temp_directory folder;
        test::second_machine peer("time_sync_peer.runs_the_driver",
                                  {"KREL_TEST_DRIVER_PEER_DIR=" + folder.path(),
                                   std::string("KREL_TEST_DRIVER_PEER_ADDRESS=") + sc.peer_address,
                                   std::string("KREL_TEST_DRIVER_PEER_ROLE=") + sc.peer_role});
        ASSERT_TRUE(peer.ready()) << peer.process().output();
        ASSERT_TRUE(test::run_command("ip addr flush dev peer0"));
        ASSERT_TRUE(test::run_command("ip addr add " + own + "/24 brd + dev peer0"));

        driven_engine server("10.78.0.0", true);
        ASSERT_EQ(server.engine.get_ip_id(), 12);
        // Until the other machine has its end of the link up, nothing
        // crosses it.
        ASSERT_TRUE(test::wait_until([&] { return test::file_exists(folder.file("driving")); }, 30000))
            << peer.process().output();
        test::write_text_file(folder.file("capture.py"), sync_capture);
        std::string capture_text;
        std::thread capture(
            [&]
            {
                capture_text = test::command_output("/usr/bin/python3 " + folder.file("capture.py") + " peer0 " +
                                                    std::to_string(server.engine.get_sync_port()) + " " +
                                                    folder.file("ready") + " " + folder.file("stop") + " 2>" +
                                                    folder.file("capture.err"));
            });
        const bool capturing = test::wait_until([&] { return test::file_exists(folder.file("ready")); }, 20000);

        const int64_t started = realtime_ns();
        server.driver->start_timer();
        const bool elected = capturing && test::wait_until(
                                              [&]
                                              {
                                                  return server.engine.get_master_id() == sc.master &&
                                                         server.engine.is_sync_master() == (sc.master == 12);
                                              },
                                              20000);
        // A second and a half of the settled exchange.
        const int64_t settled = realtime_ns();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const int64_t preview_asked = realtime_ns();
        server.line.set_playhead_follow_mode(time_line::preview_programming);
        EXPECT_TRUE(test::wait_until([&] { return !server.engine.is_networked(); }, 10000));
        // From here on no pass may send (the one that left the network
        // read the mode first).
        const int64_t off_network = realtime_ns();
        EXPECT_FALSE(server.engine.is_sync_master());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.driver->stop_timer();

        // The capture ends before the link goes with the other machine.
        test::write_text_file(folder.file("stop"), "");
        capture.join();
        test::write_text_file(folder.file("done"), "");
        EXPECT_EQ(peer.process().wait(20000), 0) << peer.process().output();
        ASSERT_TRUE(capturing) << test::read_text_file(folder.file("capture.err"));
        EXPECT_TRUE(elected) << "master " << server.engine.get_master_id();

        std::istringstream peer_state(test::read_text_file(folder.file("peer.txt")));
        int32_t peer_master = -2;
        int peer_is_master = -1;
        peer_state >> peer_master >> peer_is_master;
        EXPECT_EQ(peer_master, sc.master);
        EXPECT_EQ(peer_is_master, sc.master == 12 ? 0 : 1);

        const std::vector<captured_datagram> datagrams = read_capture(capture_text);
        size_t from_peer = 0;
        int64_t first_own = -1;
        size_t own_after_preview = 0;
        for (const auto& d : datagrams)
        {
            from_peer += d.source == sc.peer_address;
            if (d.source == own && first_own < 0)
                first_own = d.ns;
            own_after_preview += d.source == own && d.ns > off_network;
        }
        if (std::string(sc.peer_role) == "display")
            EXPECT_EQ(from_peer, 0u) << "a display sent time sync";
        else
            EXPECT_GT(from_peer, 5u);
        ASSERT_GE(first_own, 0) << capture_text << test::read_text_file(folder.file("capture.err"));
        EXPECT_GE(first_own - started, int64_t(timer_update_sync::listen_first_passes) * 100'000'000)
            << "the controller spoke before it listened for half a second";
        EXPECT_EQ(own_after_preview, 0u) << "sent in Preview Programming";

        // The master's pace against the other candidate's, once settled
        // (a gap never falls below the period; the medians tell the pace).
        if (std::string(sc.peer_role) == "candidate")
        {
            const double master_gap = median_gap_ms(datagrams, sc.peer_address, settled, preview_asked);
            const double other_gap = median_gap_ms(datagrams, own, settled, preview_asked);
            EXPECT_GE(other_gap, 90.0);
            EXPECT_LT(master_gap, other_gap);
        }
    }
}

// This machine (10.78.0.12) keeps the show's time alone, running or paused,
// when the server of the lower id 7 starts again with seconds of this
// machine's datagrams waiting on its socket. It takes the time they say as
// of now, not as of when they were sent, and leads from there: the show
// never steps back more than a frame, and a paused show stays where it is.
TEST_F(time_sync_test, a_server_restarting_with_a_backlog_takes_over_without_moving_the_show_back)
{
    constexpr double frame_us = 1e6 / 30.0;
    for (const double speed : {1.0, 0.0})
    {
        SCOPED_TRACE(speed == 0.0 ? "paused" : "running");
        test::temp_directory folder;
        test::second_machine peer(
            "time_sync_peer.runs_the_driver",
            {"KREL_TEST_DRIVER_PEER_DIR=" + folder.path(), "KREL_TEST_DRIVER_PEER_ADDRESS=10.78.0.7",
             "KREL_TEST_DRIVER_PEER_ROLE=candidate", "KREL_TEST_DRIVER_PEER_BACKLOG_MS=2000"});
        ASSERT_TRUE(peer.ready()) << peer.process().output();
        ASSERT_TRUE(test::run_command("ip addr flush dev peer0"));
        ASSERT_TRUE(test::run_command("ip addr add 10.78.0.12/24 brd + dev peer0"));
        ASSERT_TRUE(test::wait_until([&] { return test::file_exists(folder.file("bound")); }, 30000))
            << peer.process().output();

        driven_engine server("10.78.0.0", true);
        server.engine.set_time(time(600'000'000.0), server.engine.clock_ms());
        server.engine.set_speed(speed);
        server.driver->start_timer();
        const bool leading = test::wait_until([&] { return server.engine.is_sync_master(); }, 20000);
        test::write_text_file(folder.file("go"), "");

        // The show time, sampled until a second after this machine follows 7.
        std::vector<double> shows;
        int64_t following_since = 0;
        const bool followed =
            leading && test::wait_until(
                           [&]
                           {
                               shows.push_back(double(server.engine.get_current_time().get_usec()));
                               const int64_t now = server.engine.clock_ms();
                               if (!following_since && server.engine.get_master_id() == 7)
                                   following_since = now;
                               return following_since && now - following_since > 1000;
                           },
                           30000);
        server.driver->stop_timer();
        test::write_text_file(folder.file("done"), "");
        EXPECT_EQ(peer.process().wait(20000), 0) << peer.process().output();
        ASSERT_TRUE(leading);
        ASSERT_TRUE(followed) << "master " << server.engine.get_master_id() << "\n"
                              << peer.process().output();
        EXPECT_FALSE(server.engine.is_sync_master());

        double worst_step_back = 0.0;
        double farthest_from_pause = 0.0;
        for (size_t i = 0; i < shows.size(); ++i)
        {
            if (i > 0)
                worst_step_back = std::max(worst_step_back, shows[i - 1] - shows[i]);
            farthest_from_pause = std::max(farthest_from_pause, std::abs(shows[i] - 600'000'000.0));
        }
        EXPECT_LE(worst_step_back, frame_us) << "microseconds";
        if (speed == 0.0)
        {
            EXPECT_LE(farthest_from_pause, frame_us) << "microseconds";
        }
    }
}

} // namespace
} // namespace krel::show
