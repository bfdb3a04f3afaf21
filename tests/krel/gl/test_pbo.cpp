// Pixel-buffer uploads on real contexts and threads: a producer thread writes
// frames into the uploader's write buffers (persistent and mapped sets, two or
// three buffers) and the main context reads every frame back from the
// uploader's textures; in asynchronous mode the producer has no context at
// all and the texture manager's upload thread, with a context of its own,
// does the uploads. Also the uploader's edge cases, bounded waits, the upload
// thread's end, and the orphaning map of gl_pbo.
#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_pbo.h"
#include "krel/gl/pbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/threading/semaphore.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace krel::gl::test
{
namespace
{

constexpr int frame_width = 16;
constexpr int frame_height = 8;
constexpr size_t frame_bytes = size_t(frame_width) * frame_height * 4;

void read_config(const std::string& block)
{
    std::istringstream is("<config_singleton> " + block + " </config_singleton>");
    config_singleton::instance()->read(is);
}

void set_buffers(bool persistent, int count)
{
    read_config(std::string("<gpu_persistent_mapped_pbo> ") + (persistent ? "1" : "0") +
                " </gpu_persistent_mapped_pbo> <gpu_pbo_num_buffers> " + std::to_string(count) +
                " </gpu_pbo_num_buffers>");
}

// RGBA bytes of frame k: every byte tells frame, pixel and channel apart.
std::vector<uint8_t> frame(int k)
{
    std::vector<uint8_t> bytes(frame_bytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(k * 41 + i * 7 + (i >> 8));
    return bytes;
}

// The texture's RGBA8 storage as it lies in GL.
std::vector<uint8_t> texture_bytes(const texture& tex)
{
    std::vector<uint8_t> bytes(size_t(tex.get_width()) * size_t(tex.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes.size()), bytes.data());
    return bytes;
}

// A thread that runs one step at a time when asked, so that the test drives
// it step by step without sleeping.
class producer
{
  public:
    producer() : thread_([this] { run(); }) {}
    ~producer()
    {
        post({});
        thread_.join();
    }

    // Runs the step on the producer thread and waits until it has run.
    void run_step(std::function<void()> step)
    {
        post(std::move(step));
        done_.wait();
    }

  private:
    void post(std::function<void()> step)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            step_ = std::move(step);
            stop_ = !step_;
        }
        request_.post();
    }

    void run()
    {
        for (;;)
        {
            request_.wait();
            std::function<void()> step;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_)
                    return;
                step = std::move(step_);
            }
            step();
            done_.post();
        }
    }

    std::mutex mutex_;
    std::function<void()> step_;
    bool stop_ = false;
    threading::semaphore request_{0, 1};
    threading::semaphore done_{0, 1};
    std::thread thread_;
};

class pbo_test : public gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        saved_limits_ = get_upload_wait_limits();
    }

    void TearDown() override
    {
        set_upload_wait_limits(saved_limits_);
        set_buffers(true, 3);
        // The upload thread and its context go while the window they share
        // with still lives.
        tex_manager::destroy_instance();
        gpu_fixture::TearDown();
    }

    upload_wait_limits saved_limits_;
};

TEST_F(pbo_test, frames_written_on_a_producer_thread_read_back_from_the_textures)
{
    struct setting
    {
        bool persistent;
        int configured;
        uint32_t used;
    };
    const setting settings[] = {{true, 3, 3}, {false, 3, 3}, {false, 2, 2}, {true, 1, 2}};
    producer writer;
    for (const setting& s : settings)
    {
        set_buffers(s.persistent, s.configured);
        pbo uploader;
        ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
        ASSERT_TRUE(uploader.is_valid());
        EXPECT_EQ(uploader.get_buffer_count(), s.used);
        EXPECT_EQ(uploader.is_persistent(), s.persistent);
        const std::string what = std::string(s.persistent ? "persistent" : "mapped") + ", " +
                                 std::to_string(s.configured) + " buffers";
        for (int k = 1; k <= 5; ++k)
        {
            uint8_t* buffer = uploader.get_write_buffer();
            ASSERT_NE(buffer, nullptr) << what;
            EXPECT_EQ(uploader.is_write_buffer_locked(), !s.persistent) << what;
            writer.run_step([&] { std::copy_n(frame(k).begin(), frame_bytes, buffer); });
            uploader.release_write_buffer();
            uploader.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
            EXPECT_EQ(texture_bytes(uploader.get_current_texture()), frame(k)) << what << ", frame " << k;
            if (k > 1)
            {
                EXPECT_EQ(texture_bytes(uploader.get_previous_texture()), frame(k - 1))
                    << what << ", frame " << k;
            }
        }
        // The buffers go round: each frame went into the next buffer.
        EXPECT_EQ(uploader.get_current_index(), int32_t(5 % s.used));
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(pbo_test, uploader_edge_cases)
{
    pbo uploader;
    // Size 0 and sizes past the size field are refused and change nothing.
    EXPECT_FALSE(uploader.init(4, 4, 0, GL_RGBA));
    EXPECT_EQ(count_logged("Assertion: buffer_size > 0"), 1);
    EXPECT_FALSE(uploader.init(4, 4, max_pbo_buffer_size + 1, GL_RGBA));
    EXPECT_EQ(count_logged("init - failed, a pixel buffer of 4294967296 bytes cannot be held"), 1);
    EXPECT_FALSE(uploader.is_valid());
    EXPECT_EQ(uploader.get_buffer_size(), 0u);

    // Before any frame is written nothing is uploaded: the first texture keeps
    // the storage (and picture) it was recycled with.
    const std::vector<uint8_t> known = frame(9);
    {
        texture_rectangle earlier(true);
        earlier.put_data(frame_width, frame_height, known.data(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false);
    }
    set_buffers(true, 3);
    ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
    uploader.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(texture_bytes(uploader.get_current_texture()), known);

    // Releasing a persistent write buffer does nothing: the pointer stays
    // usable and its frame is uploaded.
    uint8_t* buffer = uploader.get_write_buffer();
    ASSERT_NE(buffer, nullptr);
    uploader.release_write_buffer();
    std::copy_n(frame(1).begin(), frame_bytes, buffer);
    uploader.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(texture_bytes(uploader.get_current_texture()), frame(1));

    // Mapped sets: a second request without a release gets the same pointer
    // (and the misuse reported); destroy leaves a locked uploader alone.
    set_buffers(false, 3);
    pbo mapped;
    ASSERT_TRUE(mapped.init(frame_width, frame_height, frame_bytes, GL_RGBA));
    uint8_t* first = mapped.get_write_buffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mapped.get_write_buffer(), first);
    EXPECT_EQ(count_logged("Assertion: write_buffer_ == 0"), 1);
    EXPECT_EQ(mapped.get_current_index(), 1);
    mapped.destroy();
    EXPECT_EQ(count_logged("Assertion: !write_buffer_locked_"), 1);
    EXPECT_TRUE(mapped.is_valid());
    EXPECT_TRUE(mapped.is_write_buffer_locked());
    std::copy_n(frame(2).begin(), frame_bytes, first);
    mapped.release_write_buffer();
    mapped.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(texture_bytes(mapped.get_current_texture()), frame(2));
    mapped.destroy();
    EXPECT_FALSE(mapped.is_valid());
    EXPECT_EQ(tex_manager::instance()->get_pbo_pool_count(), 1u);

    // Without a set every step reports and does nothing.
    mapped.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(count_logged("put_data - failed, pbo_buffer not initialized."), 1);
    EXPECT_EQ(mapped.get_write_buffer(), nullptr);
    EXPECT_EQ(count_logged("get_write_buffer - failed, pbo not initialized."), 1);
}

TEST_F(pbo_test, a_mapped_buffer_still_out_is_released_when_the_uploader_is_sized_again)
{
    set_buffers(false, 3);
    pbo uploader;
    ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
    ASSERT_NE(uploader.get_write_buffer(), nullptr);
    // A new size while the producer holds a mapping: the mapping ends with its
    // set, so the pointer cannot outlive the buffer it points into.
    ASSERT_TRUE(uploader.init(8, 8, 8 * 8 * 4, GL_RGBA));
    EXPECT_EQ(count_logged("Assertion: !is_write_buffer_locked()"), 1);
    EXPECT_FALSE(uploader.is_write_buffer_locked());
    uint8_t* buffer = uploader.get_write_buffer();
    ASSERT_NE(buffer, nullptr);
    std::fill_n(buffer, 8 * 8 * 4, uint8_t(77));
    uploader.release_write_buffer();
    uploader.put_data(8, 8, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(texture_bytes(uploader.get_current_texture()), std::vector<uint8_t>(8 * 8 * 4, 77));
}

TEST_F(pbo_test, a_wait_for_a_write_buffer_that_never_comes_gives_up_and_logs)
{
    set_upload_wait_limits({5, 20});
    pbo uploader;
    uploader.set_async(true);
    ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
    // Nobody hands out a buffer: the producer's wait ends empty-handed.
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    producer writer;
    writer.run_step([&] { buffer = uploader.wait_write_buffer(); });
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(count_logged("wait_write_buffer - failed, no write buffer after 20 ms."), 1);
    EXPECT_EQ(count_logged("wait_write_buffer - no write buffer after"), 3);

    // An uploader left without buffers tells its producer at once.
    uploader.destroy();
    buffer = reinterpret_cast<uint8_t*>(1);
    writer.run_step(
        [&]
        {
            uploader.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
            buffer = uploader.wait_write_buffer();
        });
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(count_logged("put_data - failed, pbo_buffer not initialized."), 1);
    EXPECT_EQ(count_logged("wait_write_buffer - failed"), 1);
}

TEST_F(pbo_test, an_upload_without_upload_context_drops_the_frame_and_releases_the_producer)
{
    pbo uploader;
    ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
    uint8_t* buffer = uploader.get_write_buffer();
    ASSERT_NE(buffer, nullptr);
    // The hand-out of that buffer is taken, as a producer takes it.
    ASSERT_EQ(uploader.wait_write_buffer(), buffer);
    ASSERT_FALSE(tex_manager::instance()->has_async_pbo_context());
    tex_manager::instance()->async_put_data(&uploader, frame_width, frame_height, GL_RGBA, GL_RGBA,
                                            GL_UNSIGNED_BYTE);
    EXPECT_EQ(count_logged("Assertion: (bool)async_pbo_context_"), 1);
    EXPECT_EQ(count_logged("async_put_data - no upload context: the frame is dropped."), 1);
    // The producer is not left waiting: it writes the next frame into the
    // same buffer.
    uint8_t* next = nullptr;
    producer writer;
    writer.run_step([&] { next = uploader.wait_write_buffer(); });
    EXPECT_EQ(next, buffer);
    EXPECT_FALSE(tex_manager::instance()->is_upload_thread_running());
}

class async_pbo_test : public pbo_test
{
};

TEST_F(async_pbo_test,
       a_producer_without_context_feeds_the_upload_thread_and_the_main_thread_reads_each_frame)
{
    for (const bool persistent : {true, false})
    {
        set_buffers(persistent, 3);
        pbo uploader;
        uploader.set_async(true);
        ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
        EXPECT_TRUE(tex_manager::instance()->has_async_pbo_context());
        // The first write buffer comes from the thread that sized the uploader.
        ASSERT_NE(uploader.get_write_buffer(), nullptr);
        producer writer;
        for (int k = 1; k <= 4; ++k)
        {
            bool had_context = true;
            bool wrote = false;
            writer.run_step(
                [&]
                {
                    had_context = gl_context::has_current_render_context();
                    uint8_t* buffer = uploader.wait_write_buffer();
                    if (buffer == nullptr)
                        return;
                    std::copy_n(frame(k).begin(), frame_bytes, buffer);
                    uploader.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
                    wrote = true;
                });
            ASSERT_TRUE(wrote);
            EXPECT_FALSE(had_context);
            EXPECT_TRUE(tex_manager::instance()->is_upload_thread_running());
            // The frame is in the previous buffer's texture once put_data has
            // returned; the main context waits for its fence on the GPU.
            EXPECT_EQ(texture_bytes(uploader.get_previous_texture()), frame(k))
                << (persistent ? "persistent" : "mapped") << ", frame " << k;
        }
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(async_pbo_test, two_producers_at_once_are_served_in_turn)
{
    pbo uploaders[2];
    for (pbo& uploader : uploaders)
    {
        uploader.set_async(true);
        ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
        ASSERT_NE(uploader.get_write_buffer(), nullptr);
    }
    constexpr int frames = 6;
    // Both start together and upload as fast as they can.
    threading::semaphore go{0, 2};
    auto produce = [&](int which)
    {
        go.wait();
        for (int k = 0; k < frames; ++k)
        {
            uint8_t* buffer = uploaders[which].wait_write_buffer();
            if (buffer == nullptr)
                return;
            std::copy_n(frame(which * 100 + k).begin(), frame_bytes, buffer);
            uploaders[which].put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
        }
    };
    std::thread first(produce, 0);
    std::thread second(produce, 1);
    go.post();
    go.post();
    first.join();
    second.join();
    for (int which = 0; which < 2; ++which)
        EXPECT_EQ(texture_bytes(uploaders[which].get_previous_texture()), frame(which * 100 + frames - 1))
            << "producer " << which;
    EXPECT_TRUE(errors().empty());
}

TEST_F(async_pbo_test, a_job_for_an_uploader_that_never_wrote_uploads_nothing_but_hands_out_the_next_buffer)
{
    set_buffers(false, 3);
    pbo uploader;
    uploader.set_async(true);
    ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
    const std::vector<uint8_t> before = texture_bytes(uploader.get_current_texture());
    producer writer;
    uint8_t* buffer = nullptr;
    writer.run_step(
        [&]
        {
            uploader.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
            buffer = uploader.wait_write_buffer();
        });
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(uploader.get_current_index(), 1);
    EXPECT_EQ(texture_bytes(uploader.get_previous_texture()), before);
}

TEST_F(async_pbo_test, destroying_the_manager_ends_the_idle_upload_thread_and_its_context)
{
    const int contexts = gl_context::get_live_context_count();
    {
        pbo uploader;
        uploader.set_async(true);
        ASSERT_TRUE(uploader.init(frame_width, frame_height, frame_bytes, GL_RGBA));
        EXPECT_EQ(gl_context::get_live_context_count(), contexts + 1);
        ASSERT_NE(uploader.get_write_buffer(), nullptr);
        producer writer;
        writer.run_step(
            [&]
            {
                uploader.wait_write_buffer();
                uploader.put_data(frame_width, frame_height, nullptr, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
            });
        EXPECT_TRUE(tex_manager::instance()->is_upload_thread_running());
    }
    // The thread waits for a request; the destructor wakes and joins it.
    tex_manager::destroy_instance();
    EXPECT_EQ(gl_context::get_live_context_count(), contexts);
}

class gl_pbo_test : public gpu_fixture
{
};

TEST_F(gl_pbo_test, a_pack_buffer_keeps_its_read_back_and_an_unpack_buffer_is_orphaned_at_each_map)
{
    clear_to(1.0f, 0.0f, 0.0f, 1.0f);
    auto pack = gl_pbo::create(4 * 4 * 4, GL_STREAM_READ, GL_PIXEL_PACK_BUFFER, nullptr);
    EXPECT_EQ(pack->get_size(), 64);
    pack->bind();
    glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    pack->unbind();
    const auto* read = static_cast<const uint8_t*>(pack->map(GL_READ_ONLY));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(pack->map(GL_READ_ONLY), read);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(
            near({read[4 * i], read[4 * i + 1], read[4 * i + 2], read[4 * i + 3]}, {255, 0, 0, 255}, 0));
    pack->unmap();
    EXPECT_FALSE(pack->is_mapped());

    // An upload from the unpack buffer keeps the bytes it was given, though
    // the buffer is mapped again and rewritten right after.
    auto unpack = gl_pbo::create(4 * 4 * 4, GL_STREAM_DRAW, GL_PIXEL_UNPACK_BUFFER, nullptr);
    const uint32_t first_buffer = unpack->get_buffer_id();
    auto* write = static_cast<uint8_t*>(unpack->map(GL_WRITE_ONLY));
    ASSERT_NE(write, nullptr);
    std::fill_n(write, 64, uint8_t(10));
    unpack->unmap();
    texture_rectangle tex(false);
    unpack->bind();
    tex.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, true);
    unpack->unbind();
    write = static_cast<uint8_t*>(unpack->map(GL_WRITE_ONLY));
    ASSERT_NE(write, nullptr);
    std::fill_n(write, 64, uint8_t(200));
    unpack->unmap();
    EXPECT_EQ(texture_bytes(tex), std::vector<uint8_t>(64, 10));
    unpack->next_buffer();
    EXPECT_NE(unpack->get_buffer_id(), first_buffer);
    unpack->next_buffer();
    EXPECT_EQ(unpack->get_buffer_id(), first_buffer);
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace krel::gl::test
