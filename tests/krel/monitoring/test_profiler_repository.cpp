// The profiler holder, both generations of repositories and the scope:
// switching generations, enabling, pruning windows, activation, and the
// exchange's walks and ticks against threads that profile at the same time.
#include "krel/config_singleton_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_repository_v1.h"
#include "krel/monitoring/profiler_repository_v2.h"
#include "krel/socket/mesh_network.h"
#include "krel/threading/thread_id.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace krel::monitoring
{
namespace
{

using namespace std::chrono_literals;

class repository_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        profiler_repository::destroy_instance();
        config_singleton::instance()->set_toggle(46, false);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        profiler_repository::destroy_instance();
        config_singleton::instance()->set_toggle(46, false);
        log_capture::TearDown();
    }

    // The exchange's mesh binds its port and joins its multicast group: only
    // inside a private show network of this process, never on the machine's
    // own network (a plain ctest run keeps the mesh off).
    static bool mesh_allowed()
    {
        static const bool entered = test::enter_private_show_network();
        return entered;
    }

    // A second-generation repository whose trees carry the host name "host".
    // Its statistics windows restart only when the test ticks (unless
    // `timers`), so no tick of the exchange's timer interferes.
    static std::unique_ptr<profiler_repository_v2> make_v2(bool timers = false)
    {
        auto repository = std::make_unique<profiler_repository_v2>();
        repository->configure_network("host", {});
        repository->get_network().set_timers_used(timers);
        repository->get_network().set_mesh_used(timers && mesh_allowed());
        return repository;
    }

    static std::string root_path() { return "host\\" + std::to_string(threading::get_current_thread_id()); }

    // The calling thread's tree of a repository, or null.
    static std::shared_ptr<profiler_tree> my_tree(profiler_repository_v2& repository)
    {
        std::unique_lock<std::recursive_mutex> lock;
        return repository.get_trees()->acquire(lock);
    }

    timing::manual_clock clock_;
};

// Runs `body` and fails (instead of hanging the suite) when it does not end in time.
void within(std::chrono::seconds limit, const std::function<void()>& body)
{
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(limit) != std::future_status::ready)
    {
        // A deadlocked thread cannot be joined: end the run instead of hanging it.
        std::fprintf(stderr, "deadlock: the body did not end within %lld s\n",
                     static_cast<long long>(limit.count()));
        std::_Exit(1);
    }
    done.get();
}

TEST_F(repository_test, toggle_46_picks_the_generation_and_nothing_records_while_disabled)
{
    auto* holder = profiler_repository::instance();
    EXPECT_EQ(holder->get_active(), static_cast<repository_version*>(&holder->get_v1()));
    EXPECT_EQ(holder->red_threshold, 1.0);
    EXPECT_EQ(holder->yellow_threshold, 0.1);
    EXPECT_FALSE(holder->is_enabled());
    EXPECT_EQ(holder->start_profiler("idle"), 0u);
    holder->stop_profiler("idle");
    {
        profiler_scope scope("idle");
    }
    EXPECT_EQ(holder->get_v1().get_thread_count(), 0u);
    profiler_repository::destroy_instance();

    config_singleton::instance()->set_toggle(46, true);
    holder = profiler_repository::instance();
    EXPECT_EQ(holder->get_active(), static_cast<repository_version*>(&holder->get_v2()));
    holder->configure_network("host", {});
    holder->get_v2().get_network().set_timers_used(false);
    holder->get_v2().get_network().set_mesh_used(false);
    EXPECT_EQ(holder->start_profiler(std::string("idle")), 0u);
    EXPECT_EQ(holder->get_v2().get_trees()->size(), 0u);

    holder->set_enabled(true);
    EXPECT_TRUE(holder->is_enabled());
    uint32_t id = 0;
    {
        profiler_scope scope("scoped");
        id = profiler_path_hash(root_path() + "\\scoped");
        auto tree = my_tree(holder->get_v2());
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->get_current_node()->get_profiler().get_id(), id);
    }
    auto tree = my_tree(holder->get_v2());
    EXPECT_EQ(tree->get_current_node(), tree->get_root());
    EXPECT_EQ(tree->get_nodes().at(id)->get_profiler().num_iter, 1);
    holder->set_enabled(false);
}

TEST_F(repository_test, switching_generation_disables_the_one_left_and_never_enables)
{
    config_singleton::instance()->set_toggle(46, true);
    auto* holder = profiler_repository::instance();
    holder->get_v2().get_network().set_mesh_used(mesh_allowed());
    holder->set_enabled(true);
    ASSERT_TRUE(holder->get_v2().is_enabled());
    EXPECT_TRUE(holder->get_v2().get_network().is_enabled());

    holder->use_v1();
    EXPECT_FALSE(holder->get_v2().is_enabled());
    // Disabling stops the exchange too, so profiling really is off.
    EXPECT_FALSE(holder->get_v2().get_network().is_enabled());
    EXPECT_FALSE(holder->get_v2().get_network().is_timer_running());
    EXPECT_FALSE(holder->is_enabled());

    holder->use_v2();
    EXPECT_FALSE(holder->is_enabled());
    // Switching to the generation already active leaves it as it is.
    holder->set_enabled(true);
    holder->use_v2();
    EXPECT_TRUE(holder->is_enabled());
    holder->set_enabled(false);
}

TEST_F(repository_test, thread_names_go_to_the_active_generation)
{
    auto* holder = profiler_repository::instance();
    holder->set_thread_name(11, "decoder");
    holder->set_thread_name(11, "decoder reader");
    EXPECT_EQ(holder->get_thread_name(11), "decoder reader");
    EXPECT_EQ(holder->get_v1().get_thread_name(11), "decoder reader");
    EXPECT_EQ(holder->get_v2().get_thread_name(11), "");
}

TEST_F(repository_test, first_generation_ignores_a_region_opened_inside_its_namesake)
{
    timing::set_clock_source(&clock_);
    profiler_repository_v1 repository;
    repository.set_enabled(true);
    EXPECT_EQ(repository.start_profiler("frame", false), 0u);
    clock_.advance_ms(3);
    repository.start_profiler("frame", false);
    EXPECT_TRUE(logged("Assertion: current_profiler_->data_->get_name() != profiler_name"));
    EXPECT_TRUE(logged("File: krel/monitoring/profiler_repository_v1"));
    clock_.advance_ms(1);
    repository.stop_profiler("frame"); // closes the outer region
    repository.stop_profiler("frame"); // the root is current: ignored

    int threads = 0;
    repository.visit_threads(
        [&](const profiler_v1_thread& record)
        {
            ++threads;
            EXPECT_EQ(record.current_profiler_, record.root_.get());
            ASSERT_EQ(record.root_->children_.size(), 1u);
            const profiler& frame = *record.root_->children_.at("frame")->data_;
            EXPECT_EQ(frame.num_iter, 1);
            EXPECT_DOUBLE_EQ(frame.cpu_last, 4.0);
            EXPECT_TRUE(record.root_->children_.at("frame")->children_.empty());
            EXPECT_EQ(record.root_->data_->get_name(), std::to_string(threading::get_current_thread_id()));
        });
    EXPECT_EQ(threads, 1);
}

TEST_F(repository_test, first_generation_window_reset_drops_idle_threads_and_regions)
{
    profiler_repository_v1 repository;
    repository.set_enabled(true);
    // This thread: "a" called, "b" opened and left running, "c" idle after the reset.
    repository.start_profiler("a", false);
    repository.stop_profiler("a");
    repository.start_profiler("c", false);
    repository.stop_profiler("c");
    // Another thread whose only region is still open when the window ends.
    std::mutex mutex;
    std::condition_variable condition;
    bool opened = false;
    bool release = false;
    std::thread other(
        [&]
        {
            repository.start_profiler("long", false);
            {
                std::unique_lock<std::mutex> lock(mutex);
                opened = true;
                condition.notify_all();
                condition.wait(lock, [&] { return release; });
            }
            repository.stop_profiler("long"); // its record is gone: nothing happens
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return opened; });
    }
    EXPECT_EQ(repository.get_thread_count(), 2u);

    repository.reset_window();
    EXPECT_EQ(repository.get_thread_count(), 1u);
    repository.start_profiler("a", false);
    repository.stop_profiler("a");
    repository.start_profiler("b", false);
    repository.reset_window();
    repository.visit_threads(
        [&](const profiler_v1_thread& record)
        {
            EXPECT_EQ(record.root_->children_.count("a"), 1u);
            EXPECT_EQ(record.root_->children_.count("b"), 1u); // running
            EXPECT_EQ(record.root_->children_.count("c"), 0u); // idle: gone
            EXPECT_EQ(record.root_->children_.at("a")->data_->num_iter, 0);
        });
    repository.stop_profiler("b");

    // Paused: no start, no stop, no reset.
    repository.set_paused(true);
    repository.start_profiler("p", false);
    const double window = repository.get_window_start_ms();
    repository.reset_window();
    EXPECT_EQ(repository.get_window_start_ms(), window);
    repository.visit_threads([&](const profiler_v1_thread& record)
                             { EXPECT_EQ(record.root_->children_.count("p"), 0u); });

    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        condition.notify_all();
    }
    other.join();
    EXPECT_EQ(repository.get_thread_count(), 1u);
}

TEST_F(repository_test, second_generation_regions_close_by_id_or_name)
{
    auto repository = make_v2();
    EXPECT_EQ(repository->start_profiler("off", false), 0u); // disabled
    repository->set_enabled(true);

    const uint32_t frame = repository->start_profiler("frame", false);
    EXPECT_EQ(frame, profiler_path_hash(root_path() + "\\frame"));
    const uint32_t draw = repository->start_profiler("draw", false);
    repository->stop_profiler(uint32_t(0)); // closes nothing
    repository->stop_profiler(frame);       // not the current one: nothing
    auto tree = my_tree(*repository);
    EXPECT_EQ(tree->get_current_node()->get_profiler().get_id(), draw);
    repository->stop_profiler(draw);
    repository->stop_profiler(std::string_view("wrong name"));
    EXPECT_EQ(tree->get_current_node()->get_profiler().get_id(), frame);
    repository->stop_profiler(std::string_view("frame"));
    EXPECT_EQ(tree->get_current_node(), tree->get_root());

    EXPECT_TRUE(repository->enter_profiler(frame));
    repository->stop_profiler(frame);
    EXPECT_EQ(tree->get_nodes().at(frame)->get_profiler().num_iter, 2);

    // A stop on a thread without a tree is ignored.
    std::thread([&] { repository->stop_profiler(std::string_view("frame")); }).join();
    EXPECT_EQ(repository->get_trees()->size(), 1u);

    repository->set_enabled(false);
    repository->stop_profiler(std::string_view("ignored"));
    EXPECT_FALSE(repository->enter_profiler(frame));
}

TEST_F(repository_test, deactivating_a_running_region_ends_it_and_pins_the_tree)
{
    timing::set_clock_source(&clock_);
    auto repository = make_v2();
    repository->set_enabled(true);
    const uint32_t thread = threading::get_current_thread_id();
    const uint32_t idle = repository->start_profiler("idle", false);
    repository->stop_profiler(idle);
    const uint32_t work = repository->start_profiler("work", false);
    clock_.advance_ms(6);

    repository->set_profiler_active(thread, work, false);
    auto tree = my_tree(*repository);
    const profiler& record = tree->get_nodes().at(work)->get_profiler();
    EXPECT_EQ(record.num_iter, 1);
    EXPECT_DOUBLE_EQ(record.cpu_last, 6.0);
    EXPECT_FALSE(record.is_running());
    EXPECT_FALSE(tree->get_root()->is_prunable());
    EXPECT_FALSE(tree->get_nodes().at(idle)->is_prunable());
    // Still current until its stop; nothing opens inside it.
    EXPECT_EQ(tree->get_current_node()->get_profiler().get_id(), work);
    EXPECT_EQ(repository->start_profiler("inner", false), 0u);
    clock_.advance_ms(100);
    repository->stop_profiler(work);
    EXPECT_EQ(record.num_iter, 1);
    EXPECT_EQ(tree->get_current_node(), tree->get_root());

    // Deactivating a region that is not running counts no call.
    clock_.advance_ms(50);
    repository->set_profiler_active(thread, idle, false);
    EXPECT_EQ(tree->get_nodes().at(idle)->get_profiler().num_iter, 1);

    // While nothing is prunable the pruning tick keeps the whole tree.
    repository->reset_window_stats(true);
    EXPECT_EQ(repository->get_trees()->size(), 1u);
    repository->set_profiler_active(thread, work, true);
    EXPECT_TRUE(tree->get_root()->is_prunable());
    // Unknown thread or id: nothing happens.
    repository->set_profiler_active(thread + 1, work, false);
    repository->set_profiler_active(thread, 12345, false);
    EXPECT_TRUE(tree->get_nodes().at(work)->get_profiler().is_active());
    repository->set_enabled(false);
}

TEST_F(repository_test, the_pruning_tick_drops_whole_trees_and_threads_start_afresh)
{
    auto repository = make_v2();
    repository->set_enabled(true);
    const uint32_t open = repository->start_profiler("open", false);
    auto old_tree = my_tree(*repository);

    repository->reset_window_stats(false);
    EXPECT_EQ(repository->get_trees()->size(), 1u);
    EXPECT_TRUE(old_tree->get_nodes().at(open)->get_profiler().is_running());

    repository->reset_window_stats(true);
    EXPECT_EQ(repository->get_trees()->size(), 0u);
    EXPECT_TRUE(old_tree->is_detached());
    // The open region's stop finds no tree; the next start makes one.
    repository->stop_profiler(open);
    EXPECT_EQ(repository->get_trees()->size(), 0u);
    EXPECT_EQ(repository->start_profiler("open", false), open);
    auto new_tree = my_tree(*repository);
    EXPECT_NE(new_tree, old_tree);
    repository->stop_profiler(open);
    EXPECT_EQ(new_tree->get_nodes().at(open)->get_profiler().num_iter, 1);

    // A tree with an inactive root is left alone.
    // The root is indexed under the hash of the bare thread id.
    const std::string thread_text = std::to_string(threading::get_current_thread_id());
    repository->set_profiler_active(threading::get_current_thread_id(), profiler_path_hash(thread_text),
                                    false);
    EXPECT_FALSE(new_tree->get_root()->get_profiler().is_active());
    const double before = repository->get_window_start_ms();
    repository->reset_window_stats(true);
    EXPECT_EQ(repository->get_trees()->size(), 1u);
    EXPECT_GE(repository->get_window_start_ms(), before);
    repository->set_enabled(false);
}

TEST_F(repository_test, ticks_ask_for_pruning_first_and_every_tenth_time)
{
    auto repository = make_v2(true);
    profiler_network_manager& network = repository->get_network();
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<bool> ticks;
    auto token = network.tick_signal.connect(
        [&](bool prune)
        {
            std::lock_guard<std::mutex> lock(mutex);
            ticks.push_back(prune);
            condition.notify_all();
        });
    network.send_frame(); // disabled: no tick
    EXPECT_TRUE(ticks.empty());

    // Enabling starts the frame timer, which ticks at once.
    repository->set_enabled(true);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(condition.wait_for(lock, 5s, [&] { return !ticks.empty(); }));
    }
    for (int i = 0; i < 10; ++i)
        network.send_frame();
    repository->set_enabled(false);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_GE(ticks.size(), 11u);
    EXPECT_TRUE(ticks[0]);
    for (int i = 1; i < 10; ++i)
        EXPECT_FALSE(ticks[i]) << i;
    EXPECT_TRUE(ticks[10]);
}

TEST_F(repository_test, the_exchange_walks_the_trees_while_threads_profile)
{
    auto repository = make_v2();
    repository->set_enabled(true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back(
            [&, w]
            {
                int n = 0;
                while (!stop.load())
                {
                    const std::string name = "region " + std::to_string(w) + "." + std::to_string(n++ % 50);
                    repository->start_profiler(name, false);
                    repository->start_profiler("inner", false);
                    repository->stop_profiler(std::string_view("inner"));
                    repository->stop_profiler(std::string_view(name));
                }
            });
    std::atomic<size_t> copies{0};
    within(30s,
           [&]
           {
               const auto until = std::chrono::steady_clock::now() + 300ms;
               int tick = 0;
               while (std::chrono::steady_clock::now() < until)
               {
                   // What the frame message does: copy every indexed record and walk
                   // the children.
                   repository->get_network().visit_trees(
                       [&](const profiler_tree& tree)
                       {
                           for (const auto& node : tree.get_nodes())
                           {
                               profiler copy(node.second->get_profiler());
                               copies += copy.get_id() != 0 ? 1 : 0;
                               for (const auto& child : node.second->get_children())
                                   copies += child.second->get_children().size();
                           }
                       });
                   repository->reset_window_stats(++tick % 10 == 0);
               }
           });
    stop = true;
    for (auto& t : workers)
        t.join();
    EXPECT_GT(copies.load(), 0u);
    repository->set_enabled(false);
}

TEST_F(repository_test, enabling_and_disabling_never_deadlock_with_ticks)
{
    auto repository = make_v2(true);
    std::atomic<bool> stop{false};
    std::thread worker(
        [&]
        {
            while (!stop.load())
            {
                repository->start_profiler("busy", false);
                repository->stop_profiler(std::string_view("busy"));
            }
        });
    within(60s,
           [&]
           {
               for (int i = 0; i < 20; ++i)
               {
                   repository->set_enabled(true);
                   // Each enable ticks at once, resetting the trees under the tree
                   // lock while this thread disables, joining the tick's thread.
                   repository->get_network().send_frame();
                   repository->set_enabled(false);
                   EXPECT_FALSE(repository->is_enabled());
                   EXPECT_FALSE(repository->get_network().is_timer_running());
               }
           });
    stop = true;
    worker.join();
    // Destroying the repository while enabled stops everything.
    repository->set_enabled(true);
    within(30s, [&] { repository.reset(); });
}

TEST_F(repository_test, settings_read_back_and_leave_other_elements_alone)
{
    auto* holder = profiler_repository::instance();
    holder->red_threshold = 2.5;
    holder->yellow_threshold = 0.25;
    holder->get_v2().get_network().get_mesh().set_port(47000);
    std::ostringstream os;
    holder->write_settings(os);
    // The exchange's mesh first, then the thresholds.
    EXPECT_EQ(os.str(),
              "<mesh_network>\n<port>\n47000\n</port>\n<multicast_ip>\n236.10.10.19\n</multicast_ip>\n"
              "</mesh_network>\n"
              "<profiler_settings>\n<red_threshold>\n2.5\n</red_threshold>\n<yellow_threshold>\n0.25\n"
              "</yellow_threshold>\n</profiler_settings>\n");

    holder->red_threshold = 1.0;
    holder->yellow_threshold = 0.1;
    holder->get_v2().get_network().get_mesh().set_port(47624);
    {
        // Unknown children are skipped; what follows the section stays.
        std::string text = os.str() + "<after>\n1\n</after>\n";
        text.insert(text.find("<yellow_threshold>"), "<colour>\n<r>\n1\n</r>\n</colour>\n");
        std::istringstream is(text);
        holder->read_settings(is);
        EXPECT_EQ(holder->red_threshold, 2.5);
        EXPECT_EQ(holder->yellow_threshold, 0.25);
        EXPECT_EQ(holder->get_v2().get_network().get_mesh().get_port(), 47000);
        std::string token;
        is >> token;
        EXPECT_EQ(token, "<after>");
    }
    {
        std::istringstream is("<other>\n<red_threshold>\n9\n</red_threshold>\n</other>\n");
        holder->read_settings(is);
        EXPECT_EQ(holder->red_threshold, 2.5);
        EXPECT_EQ(is.tellg(), 0);
    }
}

TEST_F(repository_test, disabling_stops_the_mesh_and_really_disables)
{
    if (!mesh_allowed())
        GTEST_SKIP() << "no isolated show network";
    auto repository = make_v2(true);
    repository->set_enabled(true);
    ASSERT_TRUE(repository->get_network().is_mesh_running());
    ASSERT_TRUE(repository->get_network().is_timer_running());

    repository->set_enabled(false);
    EXPECT_FALSE(repository->is_enabled());
    EXPECT_FALSE(repository->get_network().is_enabled());
    EXPECT_FALSE(repository->get_network().is_mesh_running());
    EXPECT_FALSE(repository->get_network().is_timer_running());
    EXPECT_EQ(repository->start_profiler("after", false), 0u);

    // Reconfiguring the servers while enabled restarts the mesh without
    // waiting on the trees.
    repository->set_enabled(true);
    within(30s, [&] { repository->configure_network("stage", {}); });
    EXPECT_TRUE(repository->get_network().is_mesh_running());
    EXPECT_EQ(repository->get_network().get_local_name(), "stage");
    repository->set_enabled(false);
}

} // namespace
} // namespace krel::monitoring
