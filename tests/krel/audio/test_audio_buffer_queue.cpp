// Decoder sound on its way out: blocks queued per decoder, mixed by a
// playing device into its buffer, frames counted, channel maps kept, and the
// device list the decoders ask.
#include "krel/audio/audio_buffer_queue.h"
#include "krel/audio/audio_device_manager.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::audio
{
namespace
{

class audio_queue_test : public test::log_capture
{
  protected:
    void TearDown() override
    {
        audio_device_manager::instance()->set_devices({});
        log_capture::TearDown();
    }
    // A planar block of `frames` stereo frames, left = base + frame, right =
    // -left: the left plane, then the right one.
    static std::shared_ptr<audio_buffer> block(uint32_t frames, float base)
    {
        auto b = std::make_shared<audio_buffer>(frames, 2);
        b->frames_ = frames;
        for (uint32_t f = 0; f < frames; ++f)
        {
            b->float_data()[f] = base + float(f);
            b->float_data()[frames + f] = -(base + float(f));
        }
        return b;
    }
};

TEST_F(audio_queue_test, a_playing_device_consumes_the_queued_blocks)
{
    audio_device_manager* devices = audio_device_manager::instance();
    EXPECT_FALSE(devices->has_playback_device());
    EXPECT_EQ(devices->get_playback_sample_rate(), 0u);
    EXPECT_EQ(devices->get_playback_sampling_size(), 0u);
    devices->set_devices({{"in", "", false, 44100, 256, 8}, {"out", "main", true, 48000, 512, 2}});
    EXPECT_TRUE(devices->has_playback_device());
    EXPECT_EQ(devices->get_playback_sample_rate(), 48000u);
    EXPECT_EQ(devices->get_playback_sampling_size(), 512u);
    EXPECT_EQ(devices->get_input_channel_count(0), 8u);
    EXPECT_EQ(devices->get_input_channel_count(5), 0u);

    audio_buffer_queue first;
    audio_buffer_queue second;
    first.push(block(3, 100.0f));
    first.push(block(2, 200.0f));
    second.push(block(4, 1000.0f));
    first.push(nullptr);
    EXPECT_EQ(first.size(), 2u);

    std::vector<float> out(4 * 2, 99.0f);
    devices->mix_playback(out.data(), 4, 2);
    // first: 100, 101, 102, then 200; second: 1000 to 1003.
    EXPECT_EQ(out, (std::vector<float>{1100, -1100, 1102, -1102, 1104, -1104, 1203, -1203}));
    EXPECT_EQ(first.get_consumed_frames(), 4u);
    EXPECT_EQ(second.get_consumed_frames(), 4u);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 0u);

    // The rest of a block plays next time; a dry queue adds nothing.
    devices->mix_playback(out.data(), 4, 2);
    EXPECT_EQ(out, (std::vector<float>{201, -201, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(first.get_consumed_frames(), 5u);
    first.reset_consumed_frames();
    EXPECT_EQ(first.get_consumed_frames(), 0u);
    second.push(block(2, 0.0f));
    devices->mix_playback(out.data(), 2, 2);
    EXPECT_EQ(second.take_consumed_frames(), 6u);
    EXPECT_EQ(second.get_consumed_frames(), 0u);

    // A mono block into a stereo device fills the first channel.
    auto mono = std::make_shared<audio_buffer>(2, 1);
    mono->frames_ = 2;
    mono->float_data()[0] = 0.5f;
    mono->float_data()[1] = 0.25f;
    first.push(mono);
    std::vector<float> two(2 * 2);
    devices->mix_playback(two.data(), 2, 2);
    EXPECT_EQ(two, (std::vector<float>{0.5f, 0, 0.25f, 0}));
}

TEST_F(audio_queue_test, only_float_samples_play)
{
    audio_buffer_queue queue;
    auto shorts = std::make_shared<audio_buffer>(4, 2, 2);
    shorts->frames_ = 4;
    EXPECT_EQ(shorts->float_data(), nullptr);
    queue.push(shorts);
    queue.push(block(1, 7.0f));
    std::vector<float> out(2);
    EXPECT_EQ(queue.mix_into(out.data(), 1, 2), 1u);
    EXPECT_EQ(out, (std::vector<float>{7, -7}));
    EXPECT_TRUE(logged("audio_buffer_queue : only float samples can be played"));
    EXPECT_EQ(queue.size(), 0u);
}

TEST_F(audio_queue_test, queues_register_and_keep_their_channel_maps)
{
    size_t before = 0;
    audio_buffer_queue::for_each_queue([&](audio_buffer_queue&) { ++before; });
    {
        audio_buffer_queue queue;
        size_t during = 0;
        audio_buffer_queue::for_each_queue([&](audio_buffer_queue&) { ++during; });
        EXPECT_EQ(during, before + 1);
        queue.set_input_channel_map({{0, 1.0f}, {1, 0.5f}});
        queue.set_output_channel_map({{3, 0.25f}});
        EXPECT_EQ(queue.get_input_channel_map().at(1), 0.5f);
        EXPECT_EQ(queue.get_output_channel_map().size(), 1u);
        queue.push(block(2, 1.0f));
        queue.clear();
        EXPECT_EQ(queue.size(), 0u);
    }
    size_t after = 0;
    audio_buffer_queue::for_each_queue([&](audio_buffer_queue&) { ++after; });
    EXPECT_EQ(after, before);
}

} // namespace
} // namespace krel::audio
