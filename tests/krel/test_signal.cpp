#include "krel/observer.h"
#include "krel/signal.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <thread>

namespace krel
{
namespace
{

TEST(signal, tokens_disconnect_on_destruction)
{
    signal<int> changed;
    int sum = 0;
    auto a = changed.connect([&](int v) { sum += v; });
    auto b = changed.connect([&](int v) { sum += 10 * v; });
    changed.emit(1);
    EXPECT_EQ(sum, 11);
    b.reset();
    changed.emit(1);
    EXPECT_EQ(sum, 12);
}

TEST(signal, tokens_may_outlive_their_signal)
{
    auto s = std::make_unique<signal<>>();
    auto token = s->connect([] {});
    s.reset();
    token.reset(); // only frees the token
}

TEST(signal, a_callable_may_destroy_any_token_while_emitting)
{
    signal<> fired;
    int calls = 0;
    std::unique_ptr<signal<>::token> tokens[4];
    for (auto& t : tokens)
        t = fired.connect(
            [&]
            {
                ++calls;
                for (auto& other : tokens) // every callable drops every token, its own included
                    other.reset();
            });
    fired.emit();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fired.size(), 0u);

    signal<> again;
    std::unique_ptr<signal<>::token> self;
    int n = 0;
    auto other = again.connect([&] { ++n; });
    self = again.connect(
        [&]
        {
            ++n;
            self.reset();
        });
    again.emit();
    EXPECT_EQ(n, 2); // both ran whatever the order
    again.emit();
    EXPECT_EQ(n, 3);
}

TEST(signal, nested_emit_and_an_exception_reaching_the_emitter)
{
    signal<int> s;
    int depth = 0;
    auto t = s.connect(
        [&](int v)
        {
            ++depth;
            if (v > 0)
                s.emit(v - 1);
        });
    s.emit(3);
    EXPECT_EQ(depth, 4);

    signal<> throwing;
    auto bad = throwing.connect([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(throwing.emit(), std::runtime_error);
    // the lock was released: connecting from another thread does not hang
    std::thread([&] { auto late = throwing.connect([] {}); }).join();
}

TEST(signal, emits_across_threads)
{
    signal<int> s;
    std::atomic<int> sum{0};
    auto t = s.connect([&](int v) { sum += v; });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&]
            {
                for (int k = 0; k < 1000; ++k)
                    s.emit(1);
            });
    std::thread churn(
        [&]
        {
            for (int k = 0; k < 1000; ++k)
                auto extra = s.connect([](int) {});
        });
    for (auto& th : threads)
        th.join();
    churn.join();
    EXPECT_EQ(sum.load(), 4000);
}

struct recorder : single_thread_observer
{
    // Notified from workers: registered once whole, gone before any of it
    // is destroyed.
    explicit recorder(const std::string& name) : single_thread_observer(deferred_registration{})
    {
        register_under(name);
    }
    ~recorder() override { unregister(); }
    std::vector<std::string> seen;
    void on_text_notification(observable*, const std::string& text) override
    {
        seen.push_back("text " + text);
    }
    void on_data_notification(observable*, const std::shared_ptr<void>& data) override
    {
        seen.push_back("data " + std::to_string(*std::static_pointer_cast<int>(data)));
    }
};

TEST(observer, single_thread_observer_handles_texts_then_data_on_its_own_thread)
{
    observable media("MEDIA");
    recorder r("MEDIA");
    std::thread worker(
        [&]
        {
            observable::notify_observers(&media, std::make_shared<int>(1));
            observable::notify_observers(&media, std::string("done"));
            observable::notify_observers(&media, std::make_shared<int>(2));
        });
    worker.join();
    EXPECT_TRUE(r.seen.empty());
    r.process_notifications();
    EXPECT_EQ(r.seen, (std::vector<std::string>{"text done", "data 1", "data 2"}));
    r.process_notifications();
    EXPECT_EQ(r.seen.size(), 3u);
}

TEST(observer, unknown_names_and_unregistration)
{
    observable nobody("NOBODY_LISTENS");
    observable::notify_observers(&nobody, std::string("x"));
    observable::notify_observers(nullptr, std::string("x"));
    EXPECT_TRUE(observer_manager::instance()->has_name("NOBODY_LISTENS"));
    EXPECT_EQ(observer_manager::instance()->count("NOBODY_LISTENS"), 0u);

    observable show("SHOW");
    {
        recorder r("SHOW");
        observer_manager::instance()->add_observer("OTHER", &r);
        observer_manager::instance()->add_observer("OTHER", &r);
        EXPECT_EQ(observer_manager::instance()->count("OTHER"), 1u);
    }
    EXPECT_EQ(observer_manager::instance()->count("SHOW"), 0u);
    EXPECT_EQ(observer_manager::instance()->count("OTHER"), 0u);
    observable::notify_observers(&show, std::string("after")); // reaches no freed observer
}

// Observers that destroy each other while one notification is delivered.
// A destroyed observer's storage is taken at once by a fresh, registered
// observer (as the allocator may do): it must not receive that notification
// either, and nothing is called through the dead one.
struct newcomer : observer
{
    newcomer(const std::string& name, std::vector<std::string>& calls) : observer(name), calls_(calls) {}
    void notify(observable*, const std::string& text) override { calls_.push_back("newcomer " + text); }
    std::vector<std::string>& calls_;
};

struct killer : observer
{
    killer(const std::string& name, std::vector<std::string>& calls, std::vector<observer*>& slots,
           std::string label)
        : observer(name), calls_(calls), slots_(slots), label_(std::move(label))
    {
    }
    void notify(observable*, const std::string& text) override
    {
        calls_.push_back(label_ + " " + text);
        for (observer*& other : slots_)
        {
            if (other == this || dynamic_cast<killer*>(other) == nullptr)
                continue;
            void* storage = dynamic_cast<void*>(other);
            other->~observer();
            other = new (storage) newcomer("KILLERS", calls_);
        }
    }

    std::vector<std::string>& calls_;
    std::vector<observer*>& slots_;
    std::string label_;
};

TEST(observer, a_receiver_destroyed_by_another_handler_is_never_called)
{
    static_assert(sizeof(newcomer) <= sizeof(killer));
    struct alignas(killer) cell
    {
        std::byte bytes[sizeof(killer)];
    };
    std::vector<std::string> calls;
    std::vector<observer*> slots;
    std::vector<cell> cells(3);
    for (size_t i = 0; i < cells.size(); ++i)
        slots.push_back(new (&cells[i]) killer("KILLERS", calls, slots, std::string(1, char('a' + i))));

    observable source("KILLERS");
    observable::notify_observers(&source, std::string("first"));
    EXPECT_EQ(calls.size(), 1u) << ::testing::PrintToString(calls);

    // The survivor and both newcomers hear the next one.
    observable::notify_observers(&source, std::string("second"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "newcomer second"), 2)
        << ::testing::PrintToString(calls);
    EXPECT_EQ(calls.size(), 4u);

    for (observer* o : slots)
        o->~observer();
}

TEST(observer, registration_races_with_notifications_from_workers)
{
    observable source("RACE");
    std::atomic<bool> stop{false};
    std::thread notifier(
        [&]
        {
            while (!stop)
                observable::notify_observers(&source, std::string("tick"));
        });
    for (int i = 0; i < 2000; ++i)
    {
        recorder r("RACE");
        r.process_notifications();
    }
    stop = true;
    notifier.join();
}

} // namespace
} // namespace krel
