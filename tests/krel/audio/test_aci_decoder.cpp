// The system's own sound container: the information file's tags, transport,
// seeking and the play range, the playback loop feeding the test output
// device (block sizes, resampling, seams of every loop mode, gain, integer
// samples), the loop's own thread, and the thinned overview against numpy.
#include "krel/audio/aci_media_file_decoder.h"
#include "krel/audio/audio_device_manager.h"
#include "krel/timing/clock.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/show_network.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace krel::audio
{
namespace
{

// An information file of the writer's layout.
std::string info_text(uint32_t rate, uint32_t channels, uint64_t frames, uint32_t bytes = 4, int is_float = 1)
{
    return "<type>\nuncompressed\n</type>\n<sample_rate>\n" + std::to_string(rate) +
           "\n</sample_rate>\n<channels>\n" + std::to_string(channels) + "\n</channels>\n<frame_count>\n" +
           std::to_string(frames) + "\n</frame_count>\n<bytes_per_frame>\n" + std::to_string(bytes) +
           "\n</bytes_per_frame>\n<is_float>\n" + std::to_string(is_float) + "\n</is_float>\n";
}

template <typename T> void write_samples(const std::string& path, const std::vector<T>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * sizeof(T));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    test::write_bytes(path, bytes);
}

// Stereo frames whose left sample is the frame's index and right its negation.
std::vector<float> index_frames(uint64_t frames)
{
    std::vector<float> samples(frames * 2);
    for (uint64_t f = 0; f < frames; ++f)
    {
        samples[f * 2] = float(f);
        samples[f * 2 + 1] = -float(f);
    }
    return samples;
}

class aci_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        clock_.advance_ms(100'000); // past any throttle of an earlier test
        timing::set_clock_source(&clock_);
    }
    void TearDown() override
    {
        audio_device_manager::instance()->set_devices({});
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }
    static void use_device(uint32_t rate, uint32_t frames)
    {
        audio_device_manager::instance()->set_devices({{"out", "", true, rate, frames, 0}});
    }
    // A stereo file of `frames` index frames at `rate`; its base path.
    std::string index_file(uint32_t rate, uint64_t frames)
    {
        const std::string base = folder_ / "sound";
        test::write_file(base + ".aci", info_text(rate, 2, frames));
        write_samples(base + ".acd", index_frames(frames));
        return base;
    }
    // What the output plays next: the left channel of `frames` frames.
    static std::vector<float> play(uint32_t frames)
    {
        std::vector<float> out(size_t(frames) * 2);
        audio_device_manager::instance()->mix_playback(out.data(), frames, 2);
        std::vector<float> left(frames);
        for (uint32_t i = 0; i < frames; ++i)
            left[i] = out[size_t(i) * 2];
        return left;
    }
    static std::vector<float> run(float first, int step, int count)
    {
        std::vector<float> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back(first + float(step * i));
        return frames;
    }
    static std::vector<float> join(std::initializer_list<std::vector<float>> parts)
    {
        std::vector<float> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    timing::manual_clock clock_;
    test::temp_folder folder_;
};

TEST_F(aci_test, information_files_open_or_are_refused_with_their_reason)
{
    struct row
    {
        const char* name;
        std::string info;
        bool opens;
        bool is_float;
        const char* logged;
    };
    const std::string prefix = folder_ / "sound";
    const std::vector<row> rows = {
        {"one line, four tags",
         "<sample_rate> 48000 </sample_rate> <channels> 2 </channels> <frame_count> 480000 "
         "</frame_count> <bytes_per_frame> 4 </bytes_per_frame>",
         true, true, nullptr},
        {"any order, integers",
         "<is_float>\n0\n</is_float>\n<bytes_per_frame> 4 </bytes_per_frame>\n<frame_count>\n"
         "480000\n</frame_count> <channels> 2 </channels>\r\n<sample_rate> 48000 </sample_rate>",
         true, false, nullptr},
        {"no sample size",
         "<sample_rate> 48000 </sample_rate> <channels> 2 </channels> <frame_count> 480000 </frame_count>",
         false, true,
         "Cannot open audio file : "
         "PREFIX.aci is not valid."},
        {"two-byte samples", info_text(48000, 2, 480000, 2), false, true, "is not valid."},
        {"eight-byte samples", info_text(48000, 2, 480000, 8), false, true, "is not valid."},
        {"wrong closing tag",
         "<sample_rate> 48000 </channels> <channels> 2 </channels> <frame_count> 480000 "
         "</frame_count> <bytes_per_frame> 4 </bytes_per_frame>",
         true, true, "token == \"</sample_rate>\""},
    };
    test::write_bytes(prefix + ".acd", std::vector<uint8_t>(64));
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        log_manager::destroy_instance();
        test::write_file(prefix + ".aci", r.info);
        aci_media_file_decoder decoder;
        EXPECT_EQ(decoder.open_container(prefix, false), r.opens);
        EXPECT_EQ(decoder.is_open(), r.opens);
        if (r.logged)
        {
            std::string text = r.logged;
            if (text.find("PREFIX") != std::string::npos)
                text.replace(text.find("PREFIX"), 6, prefix);
            EXPECT_TRUE(logged(text)) << text;
        }
        if (!r.opens)
        {
            EXPECT_EQ(decoder.get_frame_count(), 0u);
            EXPECT_EQ(decoder.get_duration(), 0.0);
            continue;
        }
        EXPECT_EQ(decoder.get_frame_rate(), 48000.0);
        EXPECT_EQ(decoder.get_channel_count(), 2u);
        EXPECT_EQ(decoder.get_duration(), 10.0);
        EXPECT_EQ(decoder.get_out_frame(), 480000u);
        EXPECT_EQ(decoder.get_in_frame(), 0u);
        EXPECT_EQ(decoder.get_type(), 1);
        EXPECT_TRUE(decoder.has_audio());
    }

    // Files that cannot be opened are refused without a word.
    log_manager::destroy_instance();
    aci_media_file_decoder decoder;
    EXPECT_FALSE(decoder.open_container(folder_ / "missing", false));
    test::write_file(folder_ / "lonely.aci", info_text(48000, 2, 10));
    EXPECT_FALSE(decoder.open_container(folder_ / "lonely", false));
    EXPECT_FALSE(logged("Cannot open audio file")) << "refused without a word of its own";
    EXPECT_FALSE(decoder.open(prefix)) << "opened only as a container";
}

TEST_F(aci_test, seeks_act_once_an_output_plays_and_are_logged_at_most_every_three_seconds)
{
    const std::string base = index_file(48000, 8193);
    aci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open_container(base, false));

    // Without an output the loop keeps the queue empty and seeks do nothing.
    EXPECT_EQ(decoder.run_playback_pass(), 16);
    EXPECT_FALSE(decoder.is_output_active());
    decoder.seek(0.5);
    EXPECT_EQ(decoder.get_play_position(), 0);
    EXPECT_EQ(decoder.get_queued_blocks(), 0u);

    use_device(48000, 512);
    EXPECT_EQ(decoder.run_playback_pass(), 1);
    EXPECT_TRUE(decoder.is_output_active());
    EXPECT_EQ(decoder.get_queued_blocks(), 1u);

    log_manager::destroy_instance();
    decoder.seek(1.5);
    EXPECT_EQ(decoder.get_play_position(), 8192);
    EXPECT_EQ(decoder.get_read_position(), 8192u * 8);
    EXPECT_EQ(decoder.get_queued_blocks(), 0u) << "a seek drops what was queued";
    decoder.seek(0.5);
    EXPECT_EQ(decoder.get_play_position(), 4096);
    EXPECT_EQ(decoder.get_position(), 0.5);
    EXPECT_EQ(decoder.get_time(), 4096.0 / 48000.0);
    size_t resyncs = 0;
    for (const auto& m : messages())
        resyncs += m.message.find("Re-Sync audio play head : ") != std::string::npos;
    EXPECT_EQ(resyncs, 1u);
    EXPECT_TRUE(
        logged("Re-Sync audio play head : 1.5\n(Note: This issue may have been triggered several times.)"));
    clock_.advance_ms(3001);
    decoder.set_frame(100, false);
    EXPECT_EQ(decoder.get_current_frame(false), 100);
    EXPECT_TRUE(logged("Re-Sync audio play head : 0.012207"));

    // An even frame count: the product is truncated, not rounded.
    const std::string even = folder_ / "even";
    test::write_file(even + ".aci", info_text(48000, 2, 1000));
    write_samples(even + ".acd", index_frames(1000));
    ASSERT_TRUE(decoder.open_container(even, false));
    decoder.run_playback_pass();
    decoder.seek(0.5);
    EXPECT_EQ(decoder.get_play_position(), 499);
    decoder.seek_time(1000.0 / 48000.0);
    EXPECT_EQ(decoder.get_play_position(), 999);
}

TEST_F(aci_test, speed_pauses_plays_and_the_range_moves_the_head)
{
    const std::string base = index_file(48000, 8193);
    aci_media_file_decoder decoder;
    EXPECT_FALSE(decoder.is_playing());
    decoder.play();
    EXPECT_FALSE(decoder.is_playing()) << "closed";
    ASSERT_TRUE(decoder.open_container(base, false));
    use_device(48000, 512);
    decoder.run_playback_pass();
    ASSERT_EQ(decoder.get_queued_blocks(), 1u);

    decoder.set_speed(0.0005);
    EXPECT_FALSE(decoder.is_playing());
    EXPECT_EQ(decoder.get_queued_blocks(), 0u);
    EXPECT_EQ(decoder.get_speed(), 0.0005);
    decoder.run_playback_pass();
    EXPECT_EQ(decoder.get_queued_blocks(), 0u) << "too slow for one frame a block";
    decoder.set_speed(-1.0);
    EXPECT_TRUE(decoder.is_playing());
    EXPECT_EQ(decoder.get_current_speed(), -1.0);
    decoder.stop();
    EXPECT_FALSE(decoder.is_playing());
    EXPECT_EQ(decoder.get_play_position(), 0);

    // The in frame moves a head before it; the out frame one after it.
    decoder.set_frame(4096, true);
    decoder.set_in_frame_and_position(5000, false);
    EXPECT_EQ(decoder.get_play_position(), 4096);
    decoder.set_in_frame_and_position(6000, true);
    EXPECT_EQ(decoder.get_in_frame(), 6000u);
    EXPECT_EQ(decoder.get_play_position(), 6000);
    decoder.set_out_frame_and_position(7000, true);
    EXPECT_EQ(decoder.get_play_position(), 6000);
    decoder.set_out_frame_and_position(2048, true);
    EXPECT_EQ(decoder.get_out_frame(), 2048u);
    EXPECT_EQ(decoder.get_play_position(), 2048);

    decoder.set_input_channel_map({{0, 1.0f}});
    decoder.set_output_channel_map({{1, 0.5f}, {2, 0.25f}});
    EXPECT_EQ(decoder.get_input_channel_map().size(), 1u);
    EXPECT_EQ(decoder.get_output_channel_map().at(2), 0.25f);

    decoder.close();
    EXPECT_EQ(decoder.get_in_frame(), 0u);
    EXPECT_EQ(decoder.get_out_frame(), 0u);
    EXPECT_EQ(decoder.get_speed(), 1.0);
    EXPECT_EQ(decoder.get_time(), 0.0);
    decoder.set_in_frame_and_position(10, true);
    EXPECT_EQ(decoder.get_in_frame(), 0u) << "nothing moves while closed";
}

TEST_F(aci_test, blocks_last_one_output_buffer_at_the_current_speed)
{
    const std::string base = index_file(44100, 100000);
    aci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open_container(base, false));
    decoder.set_audio_gain(100.0);
    use_device(48000, 512);

    // 470 file frames a block, picked out to 512 output frames.
    decoder.run_playback_pass();
    std::vector<float> expected(512);
    for (uint32_t i = 0; i < 512; ++i)
        expected[i] = float(i * 470 / 512);
    EXPECT_EQ(play(512), expected);
    EXPECT_EQ(decoder.get_read_position(), 470u * 8);
    decoder.run_playback_pass();
    EXPECT_EQ(decoder.get_play_position(), 470) << "the head moves by the file frames the output played";
    // Half a buffer more plays 235 of the next block's 470 file frames.
    play(256);
    decoder.run_playback_pass();
    EXPECT_EQ(decoder.get_play_position(), 470 + 235);
    play(256);

    // Twice the speed reads 940 frames a block.
    decoder.set_speed(2.0);
    const uint64_t before = decoder.get_read_position() / 8;
    play(512);
    decoder.run_playback_pass();
    EXPECT_EQ(decoder.get_read_position() / 8, before + 940);
    decoder.set_speed(0.001);
    const uint64_t still = decoder.get_read_position();
    decoder.run_playback_pass();
    EXPECT_EQ(decoder.get_read_position(), still);
}

TEST_F(aci_test, the_time_of_a_file_played_at_another_device_rate_follows_the_file)
{
    // Ten seconds of a 44.1 kHz file through a 48 kHz device, one output
    // buffer at a time: the time reported is the time played, so a video
    // whose picture follows it is not re-synchronised.
    const std::string base = index_file(44100, 44100 * 12);
    aci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open_container(base, false));
    use_device(48000, 480); // 441 file frames a buffer, 100 buffers a second
    decoder.run_playback_pass();
    for (int buffer = 0; buffer < 1000; ++buffer)
    {
        play(480);
        decoder.run_playback_pass();
    }
    EXPECT_DOUBLE_EQ(decoder.get_time(), 10.0);
}

TEST_F(aci_test, every_loop_mode_joins_its_seams_with_each_frame_once_in_sounding_order)
{
    const std::string base = index_file(44100, 8193);
    aci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open_container(base, false));
    decoder.set_audio_gain(100.0);
    use_device(44100, 470); // one file frame per output frame
    decoder.run_playback_pass();
    decoder.set_in_frame_and_position(1000, false);
    decoder.set_out_frame_and_position(5000, false);
    const auto block_at = [&](int64_t frame)
    {
        decoder.run_playback_pass();    // the head takes what the output consumed before
        decoder.set_frame(frame, true); // drops what was queued
        decoder.run_playback_pass();
        return play(470);
    };

    // Loop: the last 100 frames of the range, then 370 from the in frame.
    EXPECT_EQ(block_at(4900), join({run(4900, 1, 100), run(1000, 1, 370)}));
    // Backward across the start: down to the in frame, then from the end.
    decoder.set_speed(-1.0);
    EXPECT_EQ(block_at(1100), join({run(1099, -1, 100), run(4999, -1, 370)}));
    EXPECT_EQ(decoder.get_read_position() / 8, 4630u) << "the next backward block ends here";

    // Ping-pong forward: the end sounds once, then back down; the next
    // block goes on backward.
    decoder.set_loop_mode(2);
    decoder.set_speed(1.0);
    EXPECT_EQ(block_at(4900), join({run(4900, 1, 100), run(4998, -1, 370)}));
    decoder.run_playback_pass();
    EXPECT_EQ(play(470), run(4628, -1, 470));
    EXPECT_LT(decoder.get_current_speed(), 0.0);
    // Ping-pong backward: the start sounds once, then up again at once.
    decoder.set_speed(-1.0);
    EXPECT_EQ(block_at(1100), join({run(1099, -1, 100), run(1001, 1, 370)}));
    EXPECT_GT(decoder.get_current_speed(), 0.0);
    decoder.run_playback_pass();
    EXPECT_EQ(play(470), run(1371, 1, 470));

    // Play once: silence after the out frame, then nothing once the head
    // gets there.
    decoder.set_loop_mode(1);
    decoder.set_speed(1.0);
    EXPECT_EQ(block_at(4900), join({run(4900, 1, 100), std::vector<float>(370, 0.0f)}));
    decoder.set_frame(5000, true);
    decoder.run_playback_pass();
    EXPECT_EQ(decoder.get_queued_blocks(), 0u);

    // A position outside the range is brought into it before reading.
    decoder.set_loop_mode(0);
    EXPECT_EQ(block_at(6000), run(1000, 1, 470));
    EXPECT_EQ(block_at(10), run(1000, 1, 470));
}

TEST_F(aci_test, gain_scales_and_integer_samples_play_as_floats)
{
    const std::string base = folder_ / "ints";
    test::write_file(base + ".aci", info_text(44100, 2, 4, 4, 0));
    write_samples(base + ".acd",
                  std::vector<int32_t>{INT32_MIN, INT32_MAX, 1 << 30, -(1 << 30), 0, 1, 7, -7});
    aci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open_container(base, false));
    EXPECT_EQ(decoder.get_audio_gain(), 1.0) << "percent";
    decoder.set_audio_gain(100.0);
    use_device(44100, 4);
    decoder.run_playback_pass();
    std::vector<float> out(8);
    audio_device_manager::instance()->mix_playback(out.data(), 4, 2);
    EXPECT_FLOAT_EQ(out[0], -1.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_FLOAT_EQ(out[3], -0.5f);

    const std::string floats = index_file(44100, 64);
    ASSERT_TRUE(decoder.open_container(floats, false));
    EXPECT_EQ(decoder.get_audio_gain(), 1.0) << "open starts at 1 percent";
    decoder.set_audio_gain(50.0);
    EXPECT_EQ(decoder.get_audio_gain(), 50.0);
    decoder.run_playback_pass();
    audio_device_manager::instance()->mix_playback(out.data(), 4, 2);
    for (int f = 0; f < 4; ++f)
    {
        EXPECT_FLOAT_EQ(out[size_t(f) * 2], float(f) / 2);
        EXPECT_FLOAT_EQ(out[size_t(f) * 2 + 1], -float(f) / 2);
    }
}

TEST_F(aci_test, the_loop_thread_keeps_ten_blocks_ahead_and_close_stops_it)
{
    const std::string base = index_file(48000, 200000);
    use_device(48000, 512);
    aci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open_container(base, true));
    EXPECT_TRUE(decoder.is_loop_running());
    ASSERT_TRUE(test::wait_until([&] { return decoder.get_queued_blocks() == 10; }, 10000));
    decoder.set_audio_gain(100.0);
    decoder.set_frame(0, true); // what was queued at the first gain goes
    ASSERT_TRUE(test::wait_until([&] { return decoder.get_queued_blocks() == 10; }, 10000));
    EXPECT_EQ(play(512), run(0, 1, 512));
    ASSERT_TRUE(test::wait_until([&] { return decoder.get_play_position() == 512; }, 10000));
    ASSERT_TRUE(test::wait_until([&] { return decoder.get_queued_blocks() == 10; }, 10000));
    decoder.close();
    EXPECT_FALSE(decoder.is_loop_running());
    EXPECT_FALSE(decoder.is_open());
    EXPECT_EQ(decoder.get_queued_blocks(), 0u);

    // Opened again, it starts again; the destructor stops it.
    auto again = std::make_unique<aci_media_file_decoder>();
    ASSERT_TRUE(again->open_container(base, true));
    ASSERT_TRUE(test::wait_until([&] { return again->get_queued_blocks() > 0; }, 10000));
    again.reset();
}

TEST_F(aci_test, the_overview_is_the_thinned_sound_channel_by_channel_as_numpy_slices_it)
{
    const std::string base = folder_ / "noise";
    const uint64_t frames = 100003;
    std::vector<float> samples(frames * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int64_t(i * 2654435761u % 20001) - 10000) / 10000.0f;
    test::write_file(base + ".aci", info_text(44100, 3, frames));
    write_samples(base + ".acd", samples);

    for (const double resolution : {1.0, 3.0, 441.0})
    {
        SCOPED_TRACE(resolution);
        aci_media_file_decoder decoder;
        std::shared_ptr<audio_buffer> overview;
        bool is_float = false;
        ASSERT_TRUE(decoder.read_audio_overview(base, resolution, overview, is_float));
        EXPECT_TRUE(is_float);
        EXPECT_TRUE(decoder.is_open());
        EXPECT_FALSE(decoder.is_loop_running());
        const std::string program = "import numpy, sys\n"
                                    "d = numpy.fromfile(sys.argv[1] if len(sys.argv) > 1 else '" +
                                    base +
                                    ".acd', dtype='<f4').reshape(-1, 3)\n"
                                    "step = int(441 / " +
                                    std::to_string(resolution) +
                                    ")\n"
                                    "points = d.shape[0] // step\n"
                                    "o = d[::step][:points].T.copy()\n"
                                    "print(points)\n"
                                    "sys.stdout.write(o.tobytes().hex())\n";
        const std::string answer = test::run_python(program);
        const size_t line = answer.find('\n');
        const uint32_t points = uint32_t(std::stoul(answer.substr(0, line)));
        const std::string hex = answer.substr(line + 1);
        ASSERT_EQ(overview->frames_, points);
        ASSERT_EQ(overview->channels_, 3u);
        std::string mine;
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < size_t(points) * 3 * 4; ++i)
        {
            mine += digits[overview->data()[i] >> 4];
            mine += digits[overview->data()[i] & 15];
        }
        EXPECT_EQ(mine, hex);
    }

    // 480000 frames at resolution 1: a point every 441 frames.
    const std::string long_base = folder_ / "long";
    test::write_file(long_base + ".aci", info_text(48000, 1, 480000));
    test::write_bytes(long_base + ".acd", std::vector<uint8_t>(480000 * 4));
    std::shared_ptr<audio_buffer> overview;
    bool is_float = false;
    double duration = 0.0;
    uint32_t rate = 0;
    ASSERT_TRUE(load_audio_overview(long_base + ".mov", 1.0, overview, is_float, duration, rate));
    EXPECT_EQ(overview->frames_, 1088u);
    EXPECT_EQ(duration, 10.0);
    EXPECT_EQ(rate, 48000u);
    EXPECT_FALSE(load_audio_overview(folder_ / "nothing.mov", 1.0, overview, is_float, duration, rate));

    // Resolutions that would divide by zero are refused; a frame count
    // beyond the data file sizes nothing beyond it.
    aci_media_file_decoder decoder;
    EXPECT_FALSE(decoder.read_audio_overview(long_base, 0.0, overview, is_float));
    EXPECT_FALSE(decoder.read_audio_overview(long_base, 442.0, overview, is_float));
    EXPECT_TRUE(logged("aci_media_file_decoder::read_audio_overview : invalid resolution"));
    test::write_file(long_base + ".aci", info_text(48000, 1, uint64_t(1) << 40));
    ASSERT_TRUE(decoder.read_audio_overview(long_base, 1.0, overview, is_float));
    EXPECT_EQ(overview->frames_, 1088u);
}

} // namespace
} // namespace krel::audio
