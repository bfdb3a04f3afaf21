#include "krel/threading/main_thread_dispatcher.h"
#include "tests/support/application_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace krel::threading
{
namespace
{

TEST(main_thread_dispatcher, runs_posts_from_workers_in_order_at_the_next_frame)
{
    test::application_fixture app;
    auto& dispatcher = main_thread_dispatcher::instance();
    std::vector<int> ran;

    dispatcher.invoke([&] { ran.push_back(0); }); // on the main thread: at once
    EXPECT_EQ(ran, std::vector<int>{0});

    std::thread worker([&] {
        EXPECT_FALSE(dispatcher.is_main_thread());
        for (int i = 1; i <= 3; ++i)
            dispatcher.invoke([&ran, i] { ran.push_back(i); });
    });
    worker.join();
    EXPECT_EQ(ran.size(), 1u);
    app.frame();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    app.frame();
    EXPECT_EQ(ran.size(), 4u);
}

TEST(main_thread_dispatcher, a_post_during_execute_waits_for_the_next_frame)
{
    test::application_fixture app;
    auto& dispatcher = main_thread_dispatcher::instance();
    std::vector<std::string> ran;
    std::thread worker([&] {
        dispatcher.invoke([&] {
            ran.push_back("first");
            // posted from another thread while this frame's batch runs
            std::thread([&] { dispatcher.invoke([&] { ran.push_back("late"); }); }).join();
            // a nested post on the main thread runs at once
            dispatcher.invoke([&] { ran.push_back("nested"); });
        });
    });
    worker.join();
    app.frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "nested"}));
    app.frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "nested", "late"}));
}

TEST(main_thread_dispatcher, a_throwing_callable_drops_the_rest_of_its_batch)
{
    test::application_fixture app;
    auto& dispatcher = main_thread_dispatcher::instance();
    int ran = 0;
    std::thread worker([&] {
        dispatcher.invoke([&] { ++ran; });
        dispatcher.invoke([] { throw std::runtime_error("bad"); });
        dispatcher.invoke([&] { ++ran; });
    });
    worker.join();
    EXPECT_THROW(app.frame(), std::runtime_error);
    EXPECT_EQ(ran, 1);
    app.frame();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(dispatcher.pending_count(), 0u);
}

} // namespace
} // namespace krel::threading
