// The vci decoder over containers made by the test writer from libx264
// streams: opening by name, the frame mapping of every loop mode (against a
// python reference of the rules), the play clock and its drift filter on an
// injected clock, the companion sound, refresh, and the render path into the
// H.264 decoder (a recording decoder in the pool reads the records it is
// handed). The writer itself is checked against ffmpeg's trace_headers.
#include "krel/audio/audio_device_manager.h"
#include "krel/gl/cuvid_decoder_manager.h"
#include "krel/gl/texture_impl.h"
#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/timing/clock.h"
#include "krel/video/h264_hw_decoder_nvidia.h"
#include "krel/video/vci_media_file_decoder.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/python_oracle.h"
#include "tests/support/vcd_writer.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

namespace krel::video
{
namespace
{

constexpr int frames = 30;

// A decoder that decodes nothing but reads the records it is handed and
// paints the texture with the frame's picture order count.
struct request
{
    uint64_t offset;
    uint64_t next_offset;
    int32_t order_count;
};

class recording_decoder : public h264_hw_decoder_nvidia
{
  public:
    recording_decoder(int32_t cw, int32_t ch, int32_t dw, int32_t dh, int32_t codec, bool alpha,
                      std::vector<request>* log, bool* fail)
        : h264_hw_decoder_nvidia(cw, ch, dw, dh, codec, alpha), log_(log), fail_(fail)
    {
    }
    bool get_texture(gl::texture_rectangle& texture, system::ifile_stream& stream, uint64_t offset,
                     uint64_t next_offset) override
    {
        vci_frame_record record;
        if (*fail_ || !read_vci_frame_record(stream, offset, record))
            return false;
        const int32_t order = record.header.codec.h264.curr_field_order_cnt[0];
        log_->push_back({offset, next_offset, order});
        const uint8_t pixel[4] = {uint8_t(order), 0, 0, 255};
        texture.put_data(1, 1, pixel, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        return true;
    }

  private:
    std::vector<request>* log_;
    bool* fail_;
};

class vci_decoder_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        clock_.advance_ms(50'000);
        timing::set_clock_source(&clock_);
        gl::cuvid_decoder_manager::instance()->set_decoder_factory(
            [this](int32_t cw, int32_t ch, int32_t dw, int32_t dh, int32_t codec, bool alpha)
            {
                ++made_;
                return std::make_unique<recording_decoder>(cw, ch, dw, dh, codec, alpha, &requests_, &fail_);
            });
        // 25 frames a second, 30 frames, a key frame every 10, no reordering.
        ASSERT_TRUE(test::ffmpeg(
            "-f lavfi -i testsrc=size=80x44:rate=25 -frames:v " + std::to_string(frames) +
            " -pix_fmt yuv420p -c:v libx264 -bf 0 -g 10 -f h264 '" + (folder_ / "clip.h264") + "'"));
        written_ = test::write_vci_from_h264(folder_ / "clip.h264", folder_ / "clip", 25, 1);
        ASSERT_TRUE(written_.ok) << written_.error;
    }
    void TearDown() override
    {
        gl::cuvid_decoder_manager::instance()->set_decoder_factory({});
        timing::set_clock_source(nullptr);
        audio::audio_device_manager::instance()->set_devices({});
        gpu_fixture::TearDown();
    }

    timing::manual_clock clock_;
    test::temp_folder folder_;
    test::vcd_result written_;
    std::vector<request> requests_;
    bool fail_ = false;
    int made_ = 0;
};

TEST_F(vci_decoder_test, the_writer_agrees_with_ffmpegs_trace_of_the_stream)
{
    ASSERT_EQ(written_.frames.size(), size_t(frames));
    EXPECT_EQ(written_.width, 80);
    EXPECT_EQ(written_.height, 44);
    EXPECT_EQ(written_.coded_height, 48);
    const std::string trace_path = folder_ / "trace.txt";
    ASSERT_EQ(test::run("ffmpeg -nostdin -hide_banner -i '" + (folder_ / "clip.h264") +
                        "' -c copy -bsf:v trace_headers -f null - 2> '" + trace_path + "'"),
              0);
    // Every "name ... = value" line of the trace, in order.
    std::istringstream trace(test::read_file(trace_path));
    std::string line;
    const std::regex field(R"(\]\s+\d+\s+(\w+)\s+[01]+ = (-?\d+))");
    std::vector<int32_t> frame_nums, poc_lsbs, slice_types;
    std::map<std::string, int32_t> last;
    while (std::getline(trace, line))
    {
        std::smatch m;
        if (!std::regex_search(line, m, field))
            continue;
        const int32_t value = std::stoi(m[2]);
        last[m[1]] = value;
        if (m[1] == "frame_num")
            frame_nums.push_back(value);
        else if (m[1] == "pic_order_cnt_lsb")
            poc_lsbs.push_back(value);
        else if (m[1] == "slice_type")
            slice_types.push_back(value);
    }
    ASSERT_EQ(frame_nums.size(), size_t(frames));
    for (int i = 0; i < frames; ++i)
    {
        SCOPED_TRACE(i);
        const auto& f = written_.frames[size_t(i)];
        EXPECT_EQ(f.frame_num, frame_nums[size_t(i)]);
        EXPECT_EQ(f.slice_types, std::vector<int32_t>{slice_types[size_t(i)]});
        if (!poc_lsbs.empty())
        {
            EXPECT_EQ(f.pic_order_cnt_lsb, poc_lsbs[size_t(i)]);
        }
        EXPECT_EQ(f.idr, i % 10 == 0);
        EXPECT_EQ(f.header.intra_pic_flag, i % 10 == 0);
        EXPECT_EQ(f.header.codec.h264.frame_num, f.frame_num);
    }
    const auto& first = written_.frames[0].header;
    EXPECT_EQ(first.pic_width_in_mbs, last["pic_width_in_mbs_minus1"] + 1);
    EXPECT_EQ(first.frame_height_in_mbs, last["pic_height_in_map_units_minus1"] + 1);
    EXPECT_EQ(first.codec.h264.entropy_coding_mode_flag, last["entropy_coding_mode_flag"]);
    EXPECT_EQ(first.codec.h264.transform_8x8_mode_flag, last["transform_8x8_mode_flag"]);
    EXPECT_EQ(first.codec.h264.pic_init_qp_minus26, last["pic_init_qp_minus26"]);
    EXPECT_EQ(first.codec.h264.log2_max_frame_num_minus4, last["log2_max_frame_num_minus4"]);
    EXPECT_EQ(first.codec.h264.pic_order_cnt_type, last["pic_order_cnt_type"]);
    EXPECT_EQ(first.codec.h264.num_ref_frames, last["max_num_ref_frames"]);
    EXPECT_EQ(first.codec.h264.weight_scale_4x4[0][0], 16) << "flat without matrices";

    // The data file holds the records where the offsets say; the stream's
    // B-frames are refused.
    system::ifile_stream data;
    ASSERT_TRUE(data.open(folder_ / "clip0.vcd", system::open_mode_read));
    for (const auto& f : written_.frames)
    {
        vci_frame_record record;
        ASSERT_TRUE(read_vci_frame_record(data, f.offset, record));
        EXPECT_EQ(record.header.codec.h264.curr_field_order_cnt[0], f.top_field_order_cnt);
        EXPECT_EQ(record.slice_offsets, std::vector<uint32_t>{0});
        EXPECT_EQ(record.bitstream[0] + record.bitstream[1] + record.bitstream[2], 1) << "start code";
    }
    ASSERT_TRUE(
        test::ffmpeg("-f lavfi -i testsrc=size=64x32:rate=25 -frames:v 12 -pix_fmt yuv420p -c:v libx264 "
                     "-x264-params bframes=2:b-adapt=0 "
                     "-f h264 '" +
                     (folder_ / "b.h264") + "'"));
    const auto refused = test::write_vci_from_h264(folder_ / "b.h264", folder_ / "b", 25, 1);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("out of display order"), std::string::npos);
}

TEST_F(vci_decoder_test, a_record_that_passes_the_end_of_its_file_is_refused)
{
    std::string data = test::read_file(folder_ / "clip0.vcd");
    const uint64_t last = written_.frames.back().offset;
    // The last record claims four gigabytes of slice data.
    const uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(data.data() + last + 24, &huge, 4);
    test::write_file(folder_ / "clip0.vcd", data);
    system::ifile_stream stream;
    ASSERT_TRUE(stream.open(folder_ / "clip0.vcd", system::open_mode_read));
    vci_frame_record record;
    EXPECT_FALSE(read_vci_frame_record(stream, last, record));
    EXPECT_TRUE(record.bitstream.empty()) << "nothing allocated";
    EXPECT_TRUE(logged("beyond the end of the data file"));
    EXPECT_FALSE(read_vci_frame_record(stream, uint64_t(1) << 40, record));
    EXPECT_TRUE(read_vci_frame_record(stream, written_.frames.front().offset, record));
}

TEST_F(vci_decoder_test, opening_by_name_with_or_without_the_extension)
{
    vci_media_file_decoder decoder;
    for (const std::string& path : {folder_ / "clip", folder_ / "clip.vci"})
    {
        SCOPED_TRACE(path);
        ASSERT_TRUE(decoder.open_read_file(path, true, false));
        EXPECT_TRUE(decoder.is_open());
        EXPECT_EQ(decoder.get_type(), 0);
        EXPECT_EQ(decoder.get_frame_count(), uint32_t(frames));
        EXPECT_EQ(decoder.get_width(), 80u);
        EXPECT_EQ(decoder.get_height(), 44u);
        EXPECT_EQ(decoder.get_source_width(), 80u);
        EXPECT_EQ(decoder.get_frame_rate(), 25.0);
        EXPECT_EQ(decoder.get_duration(), 1.2);
        EXPECT_EQ(decoder.get_codec(), 2);
        EXPECT_EQ(decoder.get_pixel_format(), 1);
        EXPECT_TRUE(decoder.has_video());
        EXPECT_FALSE(decoder.has_audio());
        EXPECT_FALSE(decoder.has_region());
        EXPECT_EQ(decoder.get_out_frame(), uint32_t(frames));
        EXPECT_EQ(color_correction::find_primaries(decoder.get_primaries()),
                  color_correction::primaries::rec_709);
    }
    EXPECT_FALSE(decoder.open_read_file(folder_ / "clip.VCI", true, false)) << "\".vci\" is appended to it";
    EXPECT_FALSE(decoder.is_open());
    EXPECT_EQ(decoder.get_frame_count(), 0u);

    // Refusals: an uncompressed container, a missing data file.
    test::write_file(folder_ / "raw.vci", "<vci_info>\n<vci_type>\nuncompressed\n</vci_type>\n</vci_info>\n");
    EXPECT_FALSE(decoder.open(folder_ / "raw.vci"));
    EXPECT_TRUE(logged("vci_media_file_decoder - Invalid media file : raw"));
    std::filesystem::copy_file(folder_ / "clip.vci", folder_ / "lost.vci");
    EXPECT_FALSE(decoder.open(folder_ / "lost.vci"));
    EXPECT_FALSE(decoder.open(folder_ / "none.vci"));

    // The pool lends the same decoder again to a file of the same stream.
    const int before = made_;
    ASSERT_TRUE(decoder.open(folder_ / "clip"));
    decoder.close();
    ASSERT_TRUE(decoder.open(folder_ / "clip"));
    EXPECT_LE(made_ - before, 1);
    EXPECT_FALSE(decoder.get_picture_rgb(*std::make_unique<picture_rgb8>(), 3));
    EXPECT_FALSE(decoder.request_async_upload(2));
}

TEST_F(vci_decoder_test, the_file_frame_of_every_loop_mode_follows_the_rules)
{
    vci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open(folder_ / "clip"));
    struct row
    {
        int mode, in, out, request, unfolded;
    };
    std::vector<row> rows;
    for (int mode : {0, 1, 2, 3})
        for (const auto& [in, out] :
             std::vector<std::pair<int, int>>{{0, 0}, {0, 29}, {5, 12}, {7, 0}, {12, 5}, {3, 40}})
            for (int request : {-65, -31, -30, -9, -8, -1, 0, 1, 7, 8, 9, 29, 30, 31, 59, 60, 61, 1000})
                for (int unfolded : {0, 1})
                    rows.push_back({mode, in, out, request, unfolded});
    test::number_writer input;
    for (const row& r : rows)
        input << r.mode << r.in << r.out << r.request << r.unfolded << frames;
    const std::string reference = R"(
import sys
v = list(map(int, sys.stdin.read().split()))
out = []
for i in range(0, len(v), 6):
    mode, first, o, a, nofold, n = v[i:i + 6]
    length = n - first
    if 0 < o < n and first < o:
        length = o - first + 1
    length = max(length, 1)
    last = first + length - 1
    if mode == 0:
        r = first + a % length if a >= 0 else last - ((-a - 1) % length)
    elif mode == 1:
        r = min(max(a + first if a >= 0 else a + last + 1, first), last)
    else:
        b = a if a >= 0 else -a - 1
        if not nofold:
            b = b % length if (b // length) % 2 == 0 else length - (b % length) - 1
        r = first + b if a >= 0 else last - b
    out.append(str(min(max(r, 0), n - 1)))
print(' '.join(out))
)";
    const std::vector<double> expected = test::parse_numbers(test::run_python(reference, input.str()));
    ASSERT_EQ(expected.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const row& r = rows[i];
        decoder.set_loop_mode(r.mode);
        decoder.set_in_frame(uint32_t(r.in));
        decoder.set_out_frame(uint32_t(r.out));
        EXPECT_EQ(decoder.get_file_frame(r.request, r.unfolded != 0), int64_t(expected[i]))
            << "mode " << r.mode << " in " << r.in << " out " << r.out << " frame " << r.request
            << (r.unfolded ? " unfolded" : "");
    }

    // The Part's own examples: loop wraps, ping-pong turns back.
    decoder.set_in_frame(0);
    decoder.set_out_frame(0);
    decoder.set_loop_mode(0);
    EXPECT_EQ(decoder.get_file_frame(frames, false), 0);
    EXPECT_EQ(decoder.get_file_frame(-1, false), frames - 1);
    decoder.set_loop_mode(2);
    EXPECT_EQ(decoder.get_file_frame(frames, false), frames - 1);
    EXPECT_EQ(decoder.get_file_frame(frames + 1, false), frames - 2);
    decoder.set_looping(false);
    EXPECT_FALSE(decoder.is_looping());
    EXPECT_EQ(decoder.get_loop_mode(), 1);
}

TEST_F(vci_decoder_test, the_clock_plays_and_the_drift_filter_keeps_small_jitter_away)
{
    vci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open(folder_ / "clip"));
    decoder.pause();
    EXPECT_FALSE(decoder.is_playing());
    decoder.step_forward(4);
    clock_.advance_ms(1000);
    EXPECT_EQ(decoder.get_current_frame(true), 4) << "paused";
    EXPECT_EQ(decoder.get_frame_fraction(), 0.0);

    decoder.play();
    EXPECT_EQ(decoder.get_speed(), 1.0);
    clock_.advance_ms(200);
    EXPECT_EQ(decoder.get_current_frame(true), 9);
    clock_.advance_ms(20);
    EXPECT_EQ(decoder.get_frame_fraction(), 0.5);
    clock_.advance_ms(20);
    EXPECT_EQ(decoder.get_current_frame(true), 10);

    // Re-anchored at 10: requests 1 or 2 frames off the running clock keep it.
    decoder.set_frame(10, true);
    clock_.advance_ms(80);
    EXPECT_EQ(decoder.get_current_frame(true), 12);
    decoder.set_frame(13, true);
    EXPECT_EQ(decoder.get_current_frame(true), 12) << "one frame off: the clock runs on";
    decoder.set_frame(10, true);
    EXPECT_EQ(decoder.get_current_frame(true), 12) << "two frames off";
    decoder.set_frame(15, true);
    EXPECT_EQ(decoder.get_current_frame(true), 15) << "three frames off: re-anchored";
    clock_.advance_ms(40);
    EXPECT_EQ(decoder.get_current_frame(true), 16);
    EXPECT_EQ(decoder.get_current_frame(false), 16);
    clock_.advance_ms(40 * 20);
    EXPECT_EQ(decoder.get_current_frame(true), 36);
    EXPECT_EQ(decoder.get_current_frame(false), 6) << "looped";

    // Backward from frame 0 goes on from the last frame.
    decoder.stop();
    EXPECT_EQ(decoder.get_current_frame(false), 0);
    decoder.set_speed(-1.0);
    EXPECT_EQ(decoder.get_current_frame(false), 0);
    clock_.advance_ms(40);
    EXPECT_EQ(decoder.get_current_frame(false), frames - 1) << "the next frame shown is the last one";
    clock_.advance_ms(80);
    EXPECT_EQ(decoder.get_current_frame(false), frames - 3);

    // Seeks and steps.
    decoder.pause();
    decoder.seek(0.5);
    EXPECT_EQ(decoder.get_current_frame(true), 14);
    EXPECT_DOUBLE_EQ(decoder.get_position(), 14.0 / 29.0);
    decoder.step_forward(3);
    EXPECT_EQ(decoder.get_current_frame(true), 17);
    decoder.step_backward(5);
    EXPECT_EQ(decoder.get_current_frame(true), 12);
    decoder.seek_time(0.6);
    EXPECT_EQ(decoder.get_current_frame(true), 14);
    EXPECT_DOUBLE_EQ(decoder.get_time(), 1.2 * 14.0 / 29.0);
    decoder.seek(1.5);
    EXPECT_TRUE(logged("seek <= 1."));
}

TEST_F(vci_decoder_test, frames_render_through_the_pooled_decoder_one_ahead)
{
    auto window_texture = std::make_unique<gl::texture_rectangle>(true);
    gl::texture_rectangle& texture = *window_texture;
    vci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open(folder_ / "clip"));
    decoder.pause();
    const auto offset = [&](int f) { return written_.frames[size_t(f)].offset; };

    ASSERT_TRUE(decoder.render_frame(texture, 3, false));
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].offset, offset(3));
    EXPECT_EQ(requests_[0].next_offset, offset(4)) << "forward from nothing decoded";
    EXPECT_EQ(requests_[0].order_count, 3 * 2);
    EXPECT_EQ(decoder.get_last_decoded_frame(), 3);
    EXPECT_FALSE(decoder.render_frame(texture, 3, false) && requests_.size() > 1)
        << "the same frame does no work";

    ASSERT_TRUE(decoder.render_frame(texture, 2, false));
    EXPECT_EQ(requests_.back().offset, offset(2));
    EXPECT_EQ(requests_.back().next_offset, offset(1)) << "backward: the one before is next";
    ASSERT_TRUE(decoder.render_frame(texture, 31, false));
    EXPECT_EQ(requests_.back().offset, offset(1)) << "frame 31 of a 30-frame loop";
    ASSERT_TRUE(decoder.render_frame(texture, 29, false));
    EXPECT_EQ(requests_.back().next_offset, offset(0)) << "the look-ahead wraps too";

    // A decoder that delivers nothing: logged, and the next request retries.
    fail_ = true;
    EXPECT_FALSE(decoder.render_frame(texture, 5, true));
    EXPECT_TRUE(logged("H264 VCI get_texture not ready"));
    EXPECT_EQ(decoder.get_last_decoded_frame(), 29);
    fail_ = false;
    EXPECT_TRUE(decoder.render_frame(texture, 5, true));
    EXPECT_EQ(decoder.get_last_decoded_frame(), 5);

    decoder.seek(0.0);
    EXPECT_TRUE(decoder.render_current(texture));
    EXPECT_EQ(requests_.back().offset, offset(0));
    EXPECT_TRUE(decoder.render_position(texture, 1.0));
    EXPECT_EQ(requests_.back().offset, offset(29));
    EXPECT_TRUE(texture.is_valid());
    decoder.close();
    EXPECT_FALSE(decoder.render_frame(texture, 1, true));
    window_texture.reset();
}

TEST_F(vci_decoder_test, the_companion_sound_follows_the_gain_and_refresh_touches_the_data_files)
{
    // Two seconds of stereo sound next to the video.
    std::vector<float> samples(96000 * 2, 0.25f);
    std::vector<uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    test::write_bytes(folder_ / "clip.acd", bytes);
    test::write_file(folder_ / "clip.aci",
                     "<sample_rate> 48000 </sample_rate> <channels> 2 </channels> "
                     "<frame_count> 96000 </frame_count> <bytes_per_frame> 4 </bytes_per_frame>");
    vci_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open(folder_ / "clip"));
    EXPECT_TRUE(decoder.has_audio());
    EXPECT_FALSE(decoder.is_sound_open()) << "not wanted yet";
    EXPECT_EQ(decoder.get_audio_gain(), 0.0);
    decoder.set_audio_gain(0.5);
    EXPECT_TRUE(decoder.is_sound_open());
    EXPECT_EQ(decoder.get_audio_gain(), 0.5);
    EXPECT_EQ(decoder.get_channel_count(), 2u);
    decoder.set_in_frame(5);
    EXPECT_EQ(decoder.get_sound().get_in_frame(), 9600u) << "5 frames at 25 fps in samples";
    decoder.set_audio_latency(0.2);
    EXPECT_EQ(decoder.get_audio_latency(), 0.2);
    decoder.set_audio_gain(0.0);
    EXPECT_FALSE(decoder.is_sound_open());

    // Without a sound file the gain re-opens nothing: the clip keeps its state.
    std::filesystem::remove(folder_ / "clip.aci");
    ASSERT_TRUE(decoder.open(folder_ / "clip"));
    EXPECT_FALSE(decoder.has_audio());
    decoder.set_in_frame(7);
    decoder.set_loop_mode(2);
    decoder.set_audio_gain(1.0);
    EXPECT_EQ(decoder.get_in_frame(), 7u);
    EXPECT_EQ(decoder.get_loop_mode(), 2);

    // Refresh opens every data file once.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(decoder.refresh());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(folder_ / "clip0.vcd"), std::string::npos);
    EXPECT_NE(printed.find("Touching files during refresh duration : "), std::string::npos);
    std::filesystem::remove(folder_ / "clip0.vcd");
    EXPECT_FALSE(decoder.refresh());

    // A sound-only container plays its companion file.
    test::write_file(folder_ / "tune.vci", "<vci_info>\n<vci_type>\naci\n</vci_type>\n<frame_count>\n50\n"
                                           "</frame_count>\n<frame_rate>\n25\n</frame_rate>\n</vci_info>\n");
    test::write_bytes(folder_ / "tune.acd", bytes);
    test::write_file(folder_ / "tune.aci",
                     "<sample_rate> 48000 </sample_rate> <channels> 2 </channels> "
                     "<frame_count> 96000 </frame_count> <bytes_per_frame> 4 </bytes_per_frame>");
    vci_media_file_decoder tune;
    tune.set_audio_gain(1.0);
    ASSERT_TRUE(tune.open(folder_ / "tune"));
    EXPECT_FALSE(tune.has_video());
    EXPECT_TRUE(tune.has_audio());
    EXPECT_TRUE(tune.is_sound_open());
    EXPECT_EQ(tune.get_frame_count(), 50u);
    EXPECT_EQ(tune.get_duration(), 2.0);
}

} // namespace
} // namespace krel::video
