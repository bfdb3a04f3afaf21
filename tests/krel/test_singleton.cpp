#include "krel/random.h"
#include "krel/singleton.h"
#include "krel/status.h"
#include "tests/support/application_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>
#include <vector>

namespace krel
{
namespace
{

std::atomic<int> constructions{0};
std::vector<std::string>* destruction_log = nullptr;

class slow_service : public singleton<slow_service>
{
public:
    slow_service()
    {
        ++constructions;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

template <int N>
class named_service : public singleton<named_service<N>>
{
public:
    ~named_service()
    {
        if (destruction_log)
            destruction_log->push_back("service " + std::to_string(N));
    }
};

class fragile_service : public singleton<fragile_service>
{
public:
    static inline bool fail = true;
    fragile_service()
    {
        if (fail)
            throw std::runtime_error("not yet");
    }
};

TEST(singleton, is_built_once_under_contention)
{
    constexpr int n = 8;
    std::barrier start(n);
    std::vector<slow_service*> seen(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = slow_service::instance();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(constructions.load(), 1);
    EXPECT_EQ(std::set<slow_service*>(seen.begin(), seen.end()).size(), 1u);
    slow_service::destroy_instance();
    EXPECT_FALSE(slow_service::has_instance());
}

TEST(singleton, a_throwing_constructor_leaves_it_unmade_and_is_tried_again)
{
    EXPECT_THROW(fragile_service::instance(), std::runtime_error);
    EXPECT_FALSE(fragile_service::has_instance());
    fragile_service::fail = false;
    EXPECT_NE(fragile_service::instance(), nullptr);
    fragile_service::destroy_instance();
}

TEST(singleton, application_tears_services_down_in_order)
{
    std::vector<std::string> order;
    destruction_log = &order;
    testing::internal::CaptureStdout();
    {
        test::application_fixture app;
        named_service<2>::instance();
        named_service<1>::instance();
        app.add_teardown("two", [] { named_service<2>::destroy_instance(); });
        app.add_teardown("one", [] { destroy_singleton<named_service<1>>("one"); });
    }
    const std::string out = testing::internal::GetCapturedStdout();
    destruction_log = nullptr;
    EXPECT_EQ(order, (std::vector<std::string>{"service 2", "service 1"}));
    EXPECT_NE(out.find("Singleton - two - destruction\n"), std::string::npos);
    EXPECT_LT(out.find("Singleton - two"), out.find("Singleton - one"));
}

TEST(status_and_random, basics)
{
    EXPECT_TRUE(status_t(0, "").is_ok());
    EXPECT_FALSE(status_t(1, "failed").is_ok());
    EXPECT_EQ(random::uniform_int(5, 5), 5u);
    EXPECT_EQ(random::uniform_int(9, 3), 9u);
    std::set<uint64_t> drawn;
    for (int i = 0; i < 200; ++i)
        drawn.insert(random::uniform_int(0, 1));
    EXPECT_EQ(drawn, (std::set<uint64_t>{0, 1}));
}

TEST(status_and_random, shared_engine_is_safe_from_many_threads)
{
    std::vector<std::thread> threads;
    std::atomic<bool> out_of_range{false};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                if (random::uniform_int(10, 20) > 20)
                    out_of_range = true;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(out_of_range);
}

} // namespace
} // namespace krel
