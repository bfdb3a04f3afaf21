// The pool of H.264 decoders with real decoders (threads, shared contexts,
// textures) on a real context: matching by the six parameters, trimming by
// h264_max_size, the shutdown path and the statistics line.
#include "krel/config_singleton_impl.h"
#include "krel/gl/cuvid_decoder_manager.h"
#include "krel/log_manager_impl.h"
#include "krel/video/h264_hw_decoder_nvidia.h"
#include "tests/krel/video/h264_test_support.h"
#include "tests/support/gpu_test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace krel::gl
{
namespace
{

using decoder_ptr = cuvid_decoder_manager::decoder_ptr;

std::atomic<int> live_decoders{0};

// A real decoder that counts how many are alive.
class counted_decoder : public video::h264_hw_decoder_nvidia
{
  public:
    counted_decoder(int32_t cw, int32_t ch, int32_t dw, int32_t dh, int32_t codec, bool alpha)
        : h264_hw_decoder_nvidia(cw, ch, dw, dh, codec, alpha)
    {
        ++live_decoders;
    }
    ~counted_decoder() override { --live_decoders; }
};

class decoder_pool_test : public test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        live_decoders = 0;
        pool()->set_decoder_factory(
            [](int32_t cw, int32_t ch, int32_t dw, int32_t dh, int32_t codec, bool alpha)
            { return std::make_unique<counted_decoder>(cw, ch, dw, dh, codec, alpha); });
    }
    void TearDown() override
    {
        cuvid_decoder_manager::destroy_instance();
        EXPECT_EQ(live_decoders.load(), 0);
        set_max_size("2");
        config_singleton::instance()->set_toggle(44, false);
        gpu_fixture::TearDown();
    }

    static cuvid_decoder_manager* pool() { return cuvid_decoder_manager::instance(); }
    static void set_max_size(const std::string& gib)
    {
        std::istringstream block("<config_singleton> <h264_max_size> " + gib +
                                 " </h264_max_size> </config_singleton>");
        config_singleton::instance()->read(block);
    }
    static decoder_ptr get(int32_t cw, int32_t ch, int32_t dw, int32_t dh, int32_t codec, bool alpha)
    {
        return pool()->get_decoder(cw, ch, dw, dh, codec, alpha);
    }
};

TEST_F(decoder_pool_test, decoders_come_back_by_all_six_parameters)
{
    decoder_ptr first = get(64, 64, 64, 48, 4, false);
    video::h264_hw_decoder_nvidia* kept = first.get();
    pool()->release_decoder(std::move(first));
    EXPECT_EQ(pool()->get_idle_count(), 1u);

    // Each other parameter set makes a new decoder and leaves the idle one.
    const int32_t others[][6] = {
        {80, 64, 64, 48, 4, 0}, {64, 80, 64, 48, 4, 0}, {64, 64, 60, 48, 4, 0},
        {64, 64, 64, 40, 4, 0}, {64, 64, 64, 48, 7, 0}, {64, 64, 64, 48, 4, 1},
    };
    std::vector<decoder_ptr> in_use;
    for (const auto& p : others)
    {
        in_use.push_back(get(p[0], p[1], p[2], p[3], p[4], p[5] != 0));
        EXPECT_NE(in_use.back().get(), kept);
        EXPECT_EQ(pool()->get_idle_count(), 1u);
    }
    EXPECT_EQ(live_decoders.load(), 7);
    EXPECT_EQ(pool()->get_total_count(), 7u);

    decoder_ptr again = get(64, 64, 64, 48, 4, false);
    EXPECT_EQ(again.get(), kept);
    EXPECT_EQ(pool()->get_idle_count(), 0u);
    EXPECT_EQ(pool()->get_total_count(), 7u);

    // Given back in this order, the oldest matching one comes out first.
    pool()->release_decoder(std::move(in_use[5]));
    pool()->release_decoder(std::move(again));
    decoder_ptr twin = get(64, 64, 64, 48, 4, false);
    EXPECT_EQ(twin.get(), kept);
    pool()->release_decoder(std::move(twin));
    for (decoder_ptr& d : in_use)
        pool()->release_decoder(std::move(d));
    EXPECT_EQ(pool()->get_idle_count(), 7u);
    EXPECT_EQ(live_decoders.load(), 7);
}

TEST_F(decoder_pool_test, the_update_trims_the_oldest_beyond_the_limit_and_a_limit_of_0_keeps_none)
{
    krel::test::temp_folder folder;
    video::test::h264_clip clip;
    ASSERT_EQ(video::test::make_h264_clip(folder.path(), "tiny", "64x48", 3, "", clip), "");
    config_singleton::instance()->set_toggle(44, true);

    // Three decoders that decoded a picture each, given back oldest first.
    std::vector<video::h264_hw_decoder_nvidia*> order;
    {
        std::vector<decoder_ptr> used;
        for (int i = 0; i < 3; ++i)
            used.push_back(
                get(clip.coded_width(), clip.coded_height(), clip.width(), clip.height(), 4, false));
        video::test::watched_stream stream;
        ASSERT_TRUE(stream.open(clip.data_path, system::open_mode_read));
        texture_rectangle destination(true);
        // Two requests: both slots hold a picture, whatever the prefetch does.
        for (decoder_ptr& d : used)
        {
            ASSERT_TRUE(d->get_texture(destination, stream, clip.offset(0), clip.offset(1)));
            ASSERT_TRUE(d->get_texture(destination, stream, clip.offset(1), clip.offset(2)));
            order.push_back(d.get());
        }
        for (decoder_ptr& d : used)
            pool()->release_decoder(std::move(d));
    }
    const uint64_t one = order[0]->get_memory_size();
    ASSERT_GT(one, uint64_t(64) * 48 * 30);
    EXPECT_EQ(pool()->get_pooled_size(), 3 * one);
    // A fourth that never decoded: it counts no bytes.
    pool()->release_decoder(get(32, 32, 32, 32, 4, false));
    EXPECT_EQ(pool()->get_pooled_size(), 3 * one);

    // Room for two and a half: the oldest goes.
    std::ostringstream limit;
    limit.precision(17);
    limit << 2.5 * double(one) / double(uint64_t(1) << 30);
    set_max_size(limit.str());
    pool()->update();
    EXPECT_EQ(pool()->get_idle_count(), 3u);
    EXPECT_EQ(live_decoders.load(), 3);
    EXPECT_EQ(pool()->get_pooled_size(), 2 * one);
    EXPECT_EQ(pool()->get_total_count(), 3u);
    // The statistics line: the pool's size in GiB as the shortest text that
    // reads back to it.
    static const std::regex line(
        R"(^Cuvid Manager - Decoder destroyed - Size : (\S+) GB - Count : 3 Total Count : 3$)");
    std::smatch match;
    bool found = false;
    for (const log_message& m : messages_at(log_level_info))
        if (std::regex_match(m.message, match, line))
        {
            found = true;
            EXPECT_EQ(std::stod(match[1].str()), double(2 * one) / double(uint64_t(1) << 30));
            EXPECT_LE(match[1].str().size(), 24u);
        }
    EXPECT_TRUE(found);

    set_max_size("0");
    pool()->update();
    EXPECT_EQ(pool()->get_idle_count(), 0u);
    EXPECT_EQ(live_decoders.load(), 0);
    EXPECT_EQ(pool()->get_total_count(), 0u);
    EXPECT_TRUE(logged("Cuvid Manager - Decoder destroyed - Size : 0 GB - Count : 0 Total Count : 0"));
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(decoder_pool_test, after_destroy_all_a_decoder_given_back_is_destroyed)
{
    config_singleton::instance()->set_toggle(44, true);
    decoder_ptr in_use = get(64, 64, 64, 64, 4, false);
    pool()->release_decoder(get(32, 32, 32, 32, 4, true));
    EXPECT_EQ(live_decoders.load(), 2);
    pool()->destroy_all();
    EXPECT_EQ(live_decoders.load(), 1);
    EXPECT_TRUE(pool()->is_destroyed());
    EXPECT_EQ(pool()->get_total_count(), 2u);
    EXPECT_TRUE(logged("Cuvid Manager - All decoders destroyed - Size : 0 GB - Count : 0 Total Count : 2"));
    pool()->release_decoder(std::move(in_use));
    EXPECT_EQ(live_decoders.load(), 0);
    EXPECT_EQ(pool()->get_idle_count(), 0u);
    // Without option 44 the pool says nothing.
    config_singleton::instance()->set_toggle(44, false);
    const size_t before = messages_at(log_level_info).size();
    pool()->release_decoder(get(16, 16, 16, 16, 4, false));
    EXPECT_EQ(messages_at(log_level_info).size(), before);
}

} // namespace
} // namespace krel::gl
