// Timer queries and fences on real contexts, within one context and across a
// worker context on another thread.
#include "krel/gl/gl_fence_sync.h"
#include "krel/gl/query_impl.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <condition_variable>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace krel::gl::test
{
namespace
{

class gl_sync_test : public gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        window_ = make_window("sync", 16, 16);
    }
    void TearDown() override
    {
        window_.reset();
        gl_fixture::TearDown();
    }
    std::unique_ptr<gl_window> window_;
};

constexpr uint64_t one_second_ns = 1'000'000'000ull;

thread_local int flushes_on_this_thread = 0;

} // namespace
} // namespace krel::gl::test

// This driver flushes when a fence is made, so only counting shows whether
// gl_fence_sync::set() flushes, as drivers that do not need it to: the
// library's calls land here, then in the driver's glFlush.
extern "C" void glFlush()
{
    ++krel::gl::test::flushes_on_this_thread;
    static const auto driver = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glFlush"));
    if (driver != nullptr)
        driver();
}

namespace krel::gl::test
{
namespace
{

TEST_F(gl_sync_test, timer_queries_give_increasing_gpu_times)
{
    auto start = std::make_shared<query>();
    auto end = std::make_shared<query>();
    start->query_counter(GL_TIMESTAMP);
    clear_to(0.2f, 0.2f, 0.2f);
    end->query_counter(GL_TIMESTAMP);
    uint64_t t0 = 0;
    uint64_t t1 = 0;
    EXPECT_TRUE(start->get_result(GL_QUERY_RESULT, t0));
    EXPECT_TRUE(end->get_result(GL_QUERY_RESULT, t1));
    EXPECT_GT(t0, 0u);
    EXPECT_GE(t1, t0);
    EXPECT_TRUE(start->is_valid());
    EXPECT_TRUE(errors().empty());
}

TEST_F(gl_sync_test, a_result_before_any_counter_is_defined_as_nothing)
{
    query timer;
    uint64_t result = 12345;
    EXPECT_FALSE(timer.get_result(GL_QUERY_RESULT, result));
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "GL was not asked about a query that never ran";
    // A record and a name were made in this context anyway.
    ASSERT_NE(timer.current_context_data(), nullptr);
    EXPECT_NE(timer.current_context_data()->name, 0u);
}

TEST_F(gl_sync_test, is_valid_in_a_context_that_never_used_the_query_is_false)
{
    query timer;
    EXPECT_FALSE(timer.is_valid());
    EXPECT_EQ(timer.context_count(), 1u);
}

TEST_F(gl_sync_test, a_query_counts_in_each_context_on_its_own_name)
{
    query timer;
    timer.query_counter(GL_TIMESTAMP);
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    uint64_t worker_time = 0;
    bool worker_result = false;
    std::thread thread(
        [&]
        {
            ASSERT_TRUE(worker->make_current());
            timer.query_counter(GL_TIMESTAMP);
            worker_result = timer.get_result(GL_QUERY_RESULT, worker_time);
            worker->release_current();
        });
    thread.join();
    EXPECT_TRUE(worker_result);
    EXPECT_GT(worker_time, 0u);
    EXPECT_EQ(timer.context_count(), 2u);
    uint64_t main_time = 0;
    EXPECT_TRUE(timer.get_result(GL_QUERY_RESULT, main_time));
    EXPECT_GT(main_time, 0u);
    // The query goes while the worker's context is current nowhere: queued.
    worker.reset();
    EXPECT_EQ(timer.context_count(), 1u);
}

TEST_F(gl_sync_test, a_fence_waited_on_the_client_is_deleted_and_can_be_set_again)
{
    gl_fence_sync fence;
    EXPECT_FALSE(fence.gpu_wait()) << "nothing pending";
    EXPECT_EQ(fence.client_wait(0), gl_fence_sync::no_fence);
    clear_to(0.1f, 0.2f, 0.3f);
    fence.set();
    EXPECT_TRUE(fence.is_pending());
    const unsigned status = fence.client_wait(one_second_ns);
    EXPECT_TRUE(status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED) << status;
    EXPECT_FALSE(fence.is_pending());
    fence.set();
    EXPECT_TRUE(fence.is_pending());
    EXPECT_TRUE(fence.gpu_wait());
    EXPECT_FALSE(fence.is_pending());
    EXPECT_TRUE(errors().empty());
}

TEST_F(gl_sync_test, setting_a_pending_fence_keeps_the_first)
{
    gl_fence_sync fence;
    fence.set();
    fence.set();
    EXPECT_TRUE(logged("Assertion: fence_id_ == 0"));
    fence.reset();
    EXPECT_FALSE(fence.is_pending());
}

// Only the flush in set() brings the worker's commands to the GPU: the worker
// keeps its context current, issues nothing more and stays blocked until the
// main context's wait has returned (a release or a later command would flush).
TEST_F(gl_sync_test, a_fence_set_on_a_worker_is_waited_on_by_the_main_context_without_hanging)
{
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    gl_fence_sync fence;
    GLuint texture = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool fenced = false;
    bool waited = false;
    int flushes_in_set = 0;
    std::thread producer(
        [&]
        {
            const bool current = worker->make_current();
            if (current)
            {
                std::vector<uint32_t> texels(256 * 256, 0xFF00FF00u);
                glGenTextures(1, &texture);
                glBindTexture(GL_TEXTURE_2D, texture);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             texels.data());
                const int before = flushes_on_this_thread;
                fence.set();
                flushes_in_set = flushes_on_this_thread - before;
            }
            std::unique_lock<std::mutex> lock(mutex);
            fenced = true;
            changed.notify_all();
            changed.wait(lock, [&] { return waited; });
            lock.unlock();
            if (current)
                worker->release_current();
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return fenced; });
    }
    ASSERT_NE(texture, 0u);
    // Five seconds only bound a failure: without the flush the fence is never
    // signalled and the wait ends with GL_TIMEOUT_EXPIRED.
    const unsigned status = fence.client_wait(5 * one_second_ns);
    {
        std::lock_guard<std::mutex> lock(mutex);
        waited = true;
    }
    changed.notify_all();
    producer.join();
    EXPECT_TRUE(status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED) << std::hex << status;
    EXPECT_EQ(flushes_in_set, 1);

    std::vector<uint32_t> all(256 * 256);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
    EXPECT_EQ(all[256 * 128 + 17], 0xFF00FF00u);
    glDeleteTextures(1, &texture);
}

TEST_F(gl_sync_test, a_gpu_wait_orders_the_main_context_after_the_worker)
{
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    gl_fence_sync fence;
    GLuint texture = 0;
    std::thread producer(
        [&]
        {
            ASSERT_TRUE(worker->make_current());
            const uint32_t texel = 0xFFAA5500u;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
            fence.set();
            worker->release_current();
        });
    producer.join();
    EXPECT_TRUE(fence.gpu_wait());
    uint32_t read = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, &read);
    EXPECT_EQ(read, 0xFFAA5500u);
    glDeleteTextures(1, &texture);
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace krel::gl::test
