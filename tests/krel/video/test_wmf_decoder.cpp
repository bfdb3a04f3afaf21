// Common video files through the Media Foundation decoder on FFmpeg: files
// made by ffmpeg (H.264 with B-frames, HEVC, ProRes 422 HQ and 4444 with
// alpha, QuickTime Animation at 24 and 32 bits, uncompressed QuickTime,
// CineForm, Matroska, MPEG-TS) report their codec, format, rate and length,
// and every decoded picture, before any upload, equals ffmpeg's framemd5 of
// the same file in the matching format; seeks land on the frame asked for.
// Also the box probe, the sample-description parser and the run-length
// decoder on hand-made data.
#include "krel/video/wmf_media_file_decoder.h"
#include "krel/video/yuv_hw_converter_impl.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixtures.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

extern "C"
{
#include <libavutil/md5.h>
}

namespace krel::video
{
namespace
{

const char* const sws_flags = "-sws_flags bicubic+accurate_rnd+full_chroma_int";

std::string md5_of(const uint8_t* bytes, size_t size)
{
    uint8_t digest[16];
    av_md5_sum(digest, bytes, size);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : digest)
    {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// What the decoder holds for the frame, in the layout ffmpeg writes for
// `pix_fmt`.
std::string picture_md5(const wmf_media_file_decoder& decoder, const std::string& pix_fmt)
{
    if (pix_fmt == "rgba64be")
    {
        // "b64a" (alpha first) to red first, the padding of the rows left out.
        const picture_rgba16& p = decoder.get_picture_rgba16();
        const auto* bytes = reinterpret_cast<const uint8_t*>(p.get_data());
        const uint32_t width = decoder.get_width();
        std::vector<uint8_t> out;
        out.reserve(size_t(width) * size_t(p.get_height()) * 8);
        for (int32_t y = 0; y < p.get_height(); ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const uint8_t* px = bytes + (size_t(y) * size_t(p.get_width()) + x) * 8;
                out.insert(out.end(), px + 2, px + 8);
                out.insert(out.end(), px, px + 2);
            }
        return md5_of(out.data(), out.size());
    }
    if (decoder.get_picture_rgba().has_data())
    {
        const picture_rgba8& p = decoder.get_picture_rgba();
        return md5_of(p.get_data(), size_t(p.get_data_size()));
    }
    const picture_rgb8& p = decoder.get_picture_rgb_bytes();
    if (decoder.get_codec_kind() == wmf_media_file_decoder::kind_cineform)
    {
        // CineForm pictures come bottom row first.
        const auto top_first = test::flip_rows(p.get_data(), p.get_height(), size_t(p.get_row_size()));
        return md5_of(top_first.data(), top_first.size());
    }
    return md5_of(p.get_data(), size_t(p.get_data_size()));
}

class wmf_decoder_test : public test::log_capture
{
  protected:
    static void SetUpTestSuite() { folder_ = new test::temp_folder(); }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void TearDown() override
    {
        mf::source_reader::set_p010_output(true);
        log_capture::TearDown();
    }

    // A file made once for the suite.
    static std::string make(const std::string& name, const std::string& options)
    {
        const std::string path = *folder_ / name;
        if (!std::filesystem::exists(path))
        {
            EXPECT_TRUE(test::ffmpeg(options + " '" + path + "'")) << name;
        }
        return path;
    }
    // ffmpeg's md5 of every frame in the format; `matrix` names the matrix
    // its conversion takes (its own default, BT.601, when empty).
    static std::vector<std::string> framemd5(const std::string& path, const std::string& pix_fmt,
                                             const std::string& matrix = {})
    {
        const std::string out = *folder_ / "frames.md5";
        const std::string filter =
            matrix.empty() ? "" : " -vf scale=in_color_matrix=" + matrix + ":flags=bicubic+accurate_rnd+full_chroma_int";
        // The scaler flags count as an output option: after the input.
        EXPECT_TRUE(test::ffmpeg("-i '" + path + "' " + sws_flags + filter + " -an -pix_fmt " + pix_fmt +
                                 " -f framemd5 '" + out + "'"));
        std::vector<std::string> md5s;
        std::istringstream lines(test::read_file(out));
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty() && line[0] != '#')
                md5s.push_back(line.substr(line.find_last_of(' ') + 1));
        return md5s;
    }
    static std::string h264_mp4()
    {
        return make("h264.mp4", "-f lavfi -i testsrc2=size=320x180:rate=30000/1001 -frames:v 36 -c:v libx264 "
                                "-g 12 -bf 2 -pix_fmt yuv420p");
    }
    static std::string qtrle24()
    {
        return make("rle24.mov",
                    "-f lavfi -i testsrc2=size=96x54:rate=25 -frames:v 24 -c:v qtrle -pix_fmt rgb24");
    }

    static test::temp_folder* folder_;
};

test::temp_folder* wmf_decoder_test::folder_ = nullptr;

TEST_F(wmf_decoder_test, every_frame_of_common_files_equals_ffmpegs_own_decode)
{
    const std::string alpha_ramp = "-vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*2+N'\"";
    struct row
    {
        std::string name;
        std::string options;
        std::string fourcc;
        int32_t codec;
        int32_t pixel_format;
        std::string pix_fmt;
        double frame_rate;
        uint32_t frames;
        bool alpha;
    };
    const std::vector<row> rows = {
        {"h264.mp4", "", "462H", 2, 33, "p010le", 30000.0 / 1001.0, 36, false},
        {"hevc.mp4",
         "-f lavfi -i testsrc2=size=160x90:rate=25 -frames:v 20 -c:v libx265 -x265-params log-level=none "
         "-pix_fmt yuv420p",
         "CVEH", 2, 33, "p010le", 25.0, 20, false},
        {"prores.mov", "-f lavfi -i testsrc2=size=160x90:rate=25 -frames:v 5 -c:v prores_ks -profile:v 3",
         "apch", 9, 31, "rgba64be", 25.0, 5, false},
        {"rle24.mov", "", "rle ", 7, 1, "bgr24", 25.0, 24, false},
        {"rle32.mov",
         "-f lavfi -i testsrc2=size=96x54:rate=25 -frames:v 24 " + alpha_ramp + " -c:v qtrle -pix_fmt argb",
         "rle ", 7, 8, "bgra", 25.0, 24, true},
        {"raw.mov", "-f lavfi -i testsrc2=size=64x36:rate=25 -frames:v 5 -c:v rawvideo -pix_fmt rgb24",
         "raw ", 1, 9, "rgb24", 25.0, 5, false},
        {"cineform.mov", "-f lavfi -i testsrc2=size=96x54:rate=24 -frames:v 4 -c:v cfhd", "CFHD", 11, 1,
         "bgr24", 24.0, 4, false},
        {"h264.mkv",
         "-f lavfi -i testsrc2=size=160x90:rate=25 -frames:v 15 -c:v libx264 -g 6 -pix_fmt yuv420p", "462H",
         2, 33, "p010le", 25.0, 15, false},
        {"h264.ts",
         "-f lavfi -i testsrc2=size=160x90:rate=25 -frames:v 15 -c:v libx264 -g 6 -pix_fmt yuv420p", "462H",
         2, 33, "p010le", 25.0, 15, false},
    };
    h264_mp4();
    qtrle24();
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const std::string path = r.options.empty() ? *folder_ / r.name : make(r.name, r.options);
        wmf_media_file_decoder decoder;
        testing::internal::CaptureStdout();
        const bool opened = decoder.open(path);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened) << printed;
        EXPECT_NE(printed.find("FOURCC : " + r.fourcc + "\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("WMF - successfully opened  : " + path + "- processed successfully"),
                  std::string::npos);
        EXPECT_EQ(decoder.get_fourcc(), r.fourcc);
        EXPECT_EQ(decoder.get_codec(), r.codec);
        EXPECT_EQ(decoder.get_pixel_format(), r.pixel_format);
        EXPECT_EQ(decoder.has_alpha(), r.alpha);
        EXPECT_EQ(decoder.get_type(), 4);
        EXPECT_TRUE(decoder.is_open());
        EXPECT_DOUBLE_EQ(decoder.get_frame_rate(), r.frame_rate);
        EXPECT_EQ(decoder.get_frame_count(), r.frames);
        const auto expected = framemd5(path, r.pix_fmt);
        ASSERT_EQ(expected.size(), size_t(r.frames));
        for (uint32_t f = 0; f < r.frames; ++f)
        {
            if (f > 0)
                decoder.step_forward(1);
            EXPECT_EQ(picture_md5(decoder, r.pix_fmt), expected[f]) << "frame " << f;
            EXPECT_EQ(decoder.get_current_frame(false), int64_t(f));
        }
    }

    // P010 declined, the reader's RGB32 is taken.
    mf::source_reader::set_p010_output(false);
    wmf_media_file_decoder decoder;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder.open(h264_mp4()));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        printed.find("wmf_media_file_decoder - failed to set WMF internal HDR P010 conversion : -1072875852\n"
                     "WMF - trying to set RGB32 format"),
        std::string::npos)
        << printed;
    EXPECT_EQ(decoder.get_pixel_format(), 34);
    EXPECT_EQ(decoder.get_picture_rgba().get_data_size(), 320 * 180 * 4);
    const auto bgra = framemd5(h264_mp4(), "bgra");
    for (int f = 0; f < 5; ++f)
    {
        if (f > 0)
            decoder.step_forward(1);
        EXPECT_EQ(picture_md5(decoder, "bgra"), bgra[size_t(f)]) << "frame " << f;
    }
    int32_t format = 0;
    picture_rgb8 rgb;
    ASSERT_TRUE(decoder.get_picture_rgb(rgb, format));
    EXPECT_EQ(format, 1) << "BGR32 without its fourth byte is BGR";
}

TEST_F(wmf_decoder_test, seeks_land_on_the_frame_asked_for_in_both_directions)
{
    const auto expected = framemd5(h264_mp4(), "p010le");
    wmf_media_file_decoder decoder;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder.open(h264_mp4()));
    testing::internal::GetCapturedStdout();
    // Key frames (0, 12, 24), frames between them, the last one; forward
    // and back.
    for (const int frame : {12, 5, 17, 35, 24, 3, 0, 23, 13})
    {
        SCOPED_TRACE(frame);
        decoder.set_frame(frame, false);
        ASSERT_TRUE(decoder.process_next_frame());
        EXPECT_EQ(picture_md5(decoder, "p010le"), expected[size_t(frame)]);
        EXPECT_EQ(decoder.get_current_frame(false), frame);
        decoder.step_forward(1);
        if (frame < 35)
        {
            EXPECT_EQ(picture_md5(decoder, "p010le"), expected[size_t(frame) + 1]);
        }
    }

    // Delta frames of QuickTime Animation decode on from their key frame.
    const auto rle = framemd5(qtrle24(), "bgr24");
    wmf_media_file_decoder animation;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(animation.open(qtrle24()));
    testing::internal::GetCapturedStdout();
    for (const int frame : {17, 4, 23, 12, 11})
    {
        SCOPED_TRACE(frame);
        animation.set_frame(frame, false);
        ASSERT_TRUE(animation.process_next_frame());
        EXPECT_EQ(picture_md5(animation, "bgr24"), rle[size_t(frame)]);
        EXPECT_EQ(animation.get_current_frame(false), frame);
    }

    // Speed: 0 keeps the picture; backwards is refused by the reader.
    decoder.set_speed(1.0);
    EXPECT_TRUE(decoder.is_playing());
    decoder.set_speed(0.0);
    EXPECT_FALSE(decoder.is_playing());
    EXPECT_TRUE(decoder.is_open());
    decoder.set_speed(-1.0);
    EXPECT_EQ(decoder.get_speed(), 0.0);

    // Past the last frame the reader ends and playing stops.
    decoder.set_frame(35, false);
    decoder.process_next_frame();
    decoder.set_speed(1.0);
    EXPECT_TRUE(decoder.process_next_frame());
    EXPECT_FALSE(decoder.is_playing());
    EXPECT_EQ(picture_md5(decoder, "p010le"), expected[35]) << "the last picture stays";
}

TEST_F(wmf_decoder_test, every_frame_of_open_gop_and_variable_rate_files_is_sought_exactly)
{
    // Open groups of pictures: the B-frames after each later key frame (in
    // decode order) show before it and refer to the group before. A file
    // whose rate changes twice: 40 frames at 30, 40 at 20, 40 at 60 a
    // second. Each frame, sought on its own in a scrambled order, shows
    // what ffmpeg's framemd5 gives for it, and the count is the file's.
    struct row
    {
        std::string name;
        std::string options;
    };
    const std::vector<row> rows = {
        {"open_gop_h264.mp4", "-f lavfi -i testsrc2=size=192x108:rate=60000/1001 -frames:v 90 -c:v libx264 "
                              "-x264-params open-gop=1:keyint=30:min-keyint=30:scenecut=0 -bf 3 -pix_fmt yuv420p"},
        {"open_gop_hevc10.mp4",
         "-f lavfi -i testsrc2=size=160x90:rate=25 -frames:v 60 -c:v libx265 -x265-params "
         "log-level=none:open-gop=1:keyint=20:min-keyint=20:scenecut=0:bframes=3 -pix_fmt yuv420p10le"},
        {"variable_rate.mp4",
         "-f lavfi -i \"testsrc2=size=160x90:rate=30,setpts='if(lt(N,40),N/30,if(lt(N,80),40/30+(N-40)/20,"
         "40/30+2+(N-80)/60))/TB'\" -frames:v 120 -fps_mode vfr -c:v libx264 -bf 2 -pix_fmt yuv420p"},
        {"variable_rate.mkv",
         "-f lavfi -i \"testsrc2=size=160x90:rate=30,setpts='if(lt(N,40),N/30,if(lt(N,80),40/30+(N-40)/20,"
         "40/30+2+(N-80)/60))/TB'\" -frames:v 120 -fps_mode vfr -c:v libx264 -bf 0 -pix_fmt yuv420p"},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const std::string path = make(r.name, r.options);
        const auto expected = framemd5(path, "p010le");
        ASSERT_FALSE(expected.empty());
        wmf_media_file_decoder decoder;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(decoder.open(path));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(decoder.get_frame_count(), expected.size());
        const int count = int(expected.size());
        for (int k = 0; k < count; ++k)
        {
            const int frame = (k * 37 + 11) % count; // 37 is prime to every count here
            decoder.set_frame(frame, false);
            ASSERT_TRUE(decoder.process_next_frame());
            EXPECT_EQ(picture_md5(decoder, "p010le"), expected[size_t(frame)]) << "frame " << frame;
            EXPECT_EQ(decoder.get_current_frame(false), frame);
        }
    }
}

TEST_F(wmf_decoder_test, past_the_end_the_last_frame_and_its_time_stay_without_decoding)
{
    const auto expected = framemd5(h264_mp4(), "p010le");
    wmf_media_file_decoder decoder;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder.open(h264_mp4()));
    testing::internal::GetCapturedStdout();
    decoder.set_frame(33, false);
    decoder.set_speed(1.0);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(decoder.process_next_frame());
    EXPECT_FALSE(decoder.is_playing()) << "the file ended";
    EXPECT_EQ(decoder.get_current_frame(false), 35);
    EXPECT_EQ(picture_md5(decoder, "p010le"), expected[35]);
    // A clip held past the end asks for later frames every show frame,
    // paused and playing: the last picture stays and nothing is decoded.
    const uint64_t decoded = decoder.get_decoded_sample_count();
    for (int f = 36; f < 60; ++f)
    {
        decoder.set_frame(f, false);
        ASSERT_TRUE(decoder.process_next_frame());
        decoder.set_speed(1.0);
        ASSERT_TRUE(decoder.process_next_frame());
    }
    EXPECT_EQ(decoder.get_decoded_sample_count(), decoded);
    EXPECT_EQ(decoder.get_current_frame(false), 35);
    EXPECT_EQ(picture_md5(decoder, "p010le"), expected[35]);
    // A seek back decodes again.
    decoder.set_frame(20, false);
    ASSERT_TRUE(decoder.process_next_frame());
    EXPECT_EQ(picture_md5(decoder, "p010le"), expected[20]);
    EXPECT_GT(decoder.get_decoded_sample_count(), decoded);
}

TEST_F(wmf_decoder_test, prores_4444_with_alpha_at_an_odd_width_keeps_rows_of_whole_16_pixels)
{
    const std::string path =
        make("prores4444.mov", "-f lavfi -i testsrc2=size=1918x1080:rate=25 -frames:v 1 -vf "
                               "\"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='Y/5'\" "
                               "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le");
    wmf_media_file_decoder decoder;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder.open(path));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Apple ProRes detected"), std::string::npos);
    EXPECT_NE(printed.find("FOURCC : ap4h"), std::string::npos);
    EXPECT_NE(printed.find("Parsed MP4 resolution :  1918 x 1080"), std::string::npos);
    EXPECT_NE(printed.find("Has Alpha : 1"), std::string::npos);
    EXPECT_TRUE(decoder.has_alpha());
    EXPECT_EQ(prores_decoder::get_bytes_per_row(1918, prores_format_b64a), 1920u * 8);
    EXPECT_EQ(decoder.get_picture_rgba16().get_width(), 1920);
    EXPECT_EQ(decoder.get_picture_rgba16().get_height(), 1080);
    EXPECT_EQ(decoder.get_width(), 1918u);
    EXPECT_EQ(decoder.get_height(), 1080u);
    // Untagged and of 1080 lines: converted as BT.709.
    EXPECT_EQ(picture_md5(decoder, "rgba64be"), framemd5(path, "rgba64be", "bt709")[0]);
}

TEST_F(wmf_decoder_test, rates_lengths_and_the_box_probe)
{
    wmf_media_file_decoder decoder;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder.open(h264_mp4()));
    EXPECT_EQ(decoder.get_frame_rate(), 30000.0 / 1001.0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Frame-rate : 29.97\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("resolution : 320x180"), std::string::npos);
    EXPECT_NE(printed.find("WMF - trying to set HDR format\nPixel Format : P016"), std::string::npos)
        << "P010 taken: the converter reads it as P016";
    EXPECT_NEAR(decoder.get_duration(), 36 * 1001 / 30000.0, 0.002) << "the file's presentation length";
    EXPECT_EQ(decoder.get_frame_count(), 36u) << "duration x rate + 0.5";

    // CineForm: the track's time scale and sample duration, rounded to
    // single precision.
    const std::string cineform =
        make("cfhd30.mov", "-f lavfi -i testsrc2=size=64x36:rate=30000/1001 -frames:v 3 "
                           "-c:v cfhd");
    const auto timing = probe_mp4_track_timing(cineform, "vide", "CFHD");
    ASSERT_TRUE(timing.has_value());
    EXPECT_EQ(double(timing->time_scale) / timing->sample_duration, 30000.0 / 1001.0);
    EXPECT_EQ(double(float(double(timing->time_scale) / timing->sample_duration)), 29.9700298309326171875);
    EXPECT_FALSE(probe_mp4_track_timing(cineform, "vide", "apch").has_value());
    EXPECT_FALSE(probe_mp4_track_timing(h264_mp4(), "vide", "CFHD").has_value());

    // A file that cannot be opened gives no timing and the process goes on.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(probe_mp4_track_timing(*folder_ / "absent.mov", "vide", "CFHD").has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not open " + (*folder_ / "absent.mov") + " for input\n");

    // Box sizes that do not advance end the walk.
    const auto box = [](uint32_t size, const char* type)
    {
        std::string b(8, '\0');
        b[0] = char(size >> 24);
        b[1] = char(size >> 16);
        b[2] = char(size >> 8);
        b[3] = char(size);
        b.replace(4, 4, type);
        return b;
    };
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"size 0", box(0, "free") + box(16, "moov")},
        {"size below its header", box(4, "free") + std::string(64, 'x')},
        {"small 64-bit size", box(1, "free") + std::string("\0\0\0\0\0\0\0\x08", 8) + std::string(64, 'x')},
        {"past the end", box(0x7fffffff, "moov") + box(16, "trak")},
        {"odd type after a tiny box", box(8, "free") + box(20, "\x01\x02\x03\x04") + std::string(64, 'y')},
        {"nested child larger than its file", box(24, "moov") + box(0x1000, "trak") + std::string(8, 'z')},
    };
    for (const auto& [name, bytes] : broken)
    {
        SCOPED_TRACE(name);
        test::write_file(*folder_ / "broken.mov", bytes);
        EXPECT_FALSE(probe_mp4_track_timing(*folder_ / "broken.mov", "vide", "CFHD").has_value());
    }
}

TEST_F(wmf_decoder_test, the_sample_description_gives_the_size_and_the_depth_decides_alpha)
{
    const auto source_with = [](uint8_t w0, uint8_t w1, uint8_t h0, uint8_t h1, uint8_t depth)
    {
        mf::media_type type;
        type.major = mf::major_type::video;
        type.sample_description.assign(102, 0);
        type.sample_description[48] = w0;
        type.sample_description[49] = w1;
        type.sample_description[50] = h0;
        type.sample_description[51] = h1;
        type.sample_description[99] = depth;
        mf::media_source_object source;
        source.streams.push_back({true, {type}});
        return source;
    };
    wmf_media_file_decoder decoder;
    testing::internal::CaptureStdout();
    const mf::media_source_object hd = source_with(7, 128, 4, 56, 32);
    EXPECT_TRUE(decoder.parse_mp4_metadata(&hd));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Parsed MP4 resolution :  1920 x 1080"), std::string::npos) << printed;
    EXPECT_NE(printed.find("bit depth : 32"), std::string::npos);
    EXPECT_EQ(decoder.get_frame_width(), 1920u);
    EXPECT_EQ(decoder.get_frame_height(), 1080u);

    testing::internal::CaptureStdout();
    const mf::media_source_object opaque = source_with(0, 64, 0, 36, 24);
    EXPECT_FALSE(decoder.parse_mp4_metadata(&opaque));
    const mf::media_source_object tiny = source_with(0, 8, 0, 8, 24);
    decoder.parse_mp4_metadata(&tiny);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("Parsed MP4 resolution :  8 x 8"), std::string::npos)
        << "sizes below 9 are no size";
    EXPECT_FALSE(decoder.parse_mp4_metadata(nullptr));
    EXPECT_TRUE(logged("wmf_media_source != 0"));
}

TEST_F(wmf_decoder_test, animation_runs_write_only_what_they_code)
{
    const int width = 8;
    const int height = 20;
    const auto chunk = [](std::vector<uint8_t> body, bool partial, int start, int count)
    {
        std::vector<uint8_t> c = {0, 0, 0, 0, 0, uint8_t(partial ? 8 : 0)};
        if (partial)
            c.insert(c.end(),
                     {uint8_t(start >> 8), uint8_t(start), 0, 0, uint8_t(count >> 8), uint8_t(count), 0, 0});
        c.insert(c.end(), body.begin(), body.end());
        while (c.size() < 14)
            c.push_back(0);
        return c;
    };
    std::vector<uint8_t> picture(size_t(width) * height * 3, 0xEE);
    // Lines 10 to 14: skip 1, two literal pixels, end of line.
    std::vector<uint8_t> lines;
    for (int l = 0; l < 5; ++l)
        lines.insert(lines.end(), {1, 2, 10, 20, 30, 40, 50, 60, 0xFF});
    const auto c = chunk(lines, true, 10, 5);
    decode_animation_sample(c.data(), uint32_t(c.size()), picture.data(), width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint8_t* px = picture.data() + (size_t(y) * width + x) * 3;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (y >= 10 && y < 15 && x == 0)
                EXPECT_EQ(std::vector<uint8_t>(px, px + 3), (std::vector<uint8_t>{30, 20, 10}))
                    << "written B, G, R";
            else if (y >= 10 && y < 15 && x == 1)
                EXPECT_EQ(std::vector<uint8_t>(px, px + 3), (std::vector<uint8_t>{60, 50, 40}));
            else
                EXPECT_EQ(std::vector<uint8_t>(px, px + 3), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE}));
        }

    // A repeat of three pixels after a skip, 32 bits with alpha first.
    std::vector<uint8_t> rgba(size_t(width) * 2 * 4, 0);
    const auto repeat = chunk({3, 0xFD, 9, 1, 2, 3, 0xFF}, true, 1, 1);
    decode_animation_sample(repeat.data(), uint32_t(repeat.size()), rgba.data(), width, 2, 32);
    for (int x = 0; x < width; ++x)
    {
        const uint8_t* px = rgba.data() + (size_t(width) + x) * 4;
        const bool run = x >= 2 && x < 5;
        EXPECT_EQ(std::vector<uint8_t>(px, px + 4),
                  run ? (std::vector<uint8_t>{3, 2, 1, 9}) : std::vector<uint8_t>(4, 0))
            << x;
    }

    // A literal run past the picture stops there (reported); what came
    // before stays.
    std::vector<uint8_t> small(size_t(width) * 3, 0);
    const auto over = chunk({1, 1, 7, 7, 7, 0, 9, 8, 0xFF}, true, 0, 1);
    decode_animation_sample(over.data(), uint32_t(over.size()), small.data(), width, 1, 24);
    EXPECT_EQ(small[0], 7);
    EXPECT_EQ(small[3], 0) << "the run that would leave the picture wrote nothing";
    const auto short_run = chunk({1, 3, 1, 2, 3, 4}, true, 0, 1);
    decode_animation_sample(short_run.data(), uint32_t(short_run.size()), small.data(), width, 1, 24);
    EXPECT_TRUE(logged("buffer_pos + depth < buffer_size"));
    decode_animation_sample(c.data(), uint32_t(c.size()), picture.data(), width, height, 16);
    EXPECT_TRUE(logged("bpp == 24 || bpp == 32"));
}

TEST_F(wmf_decoder_test, files_that_do_not_open_answer_the_base_values)
{
    wmf_media_file_decoder decoder;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.open(*folder_ / "nothing.mp4"));
    test::write_file(*folder_ / "garbage.mov", std::string(5000, 'g'));
    EXPECT_FALSE(decoder.open(*folder_ / "garbage.mov"));
    const std::string sound_only = make("sound.mp4", "-f lavfi -i sine=duration=1 -c:a aac");
    EXPECT_FALSE(decoder.open(sound_only));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("wmf_media_file_decoder - Failed to MFCreateSourceReaderFromURL - error : "),
              std::string::npos);
    EXPECT_NE(printed.find("wmf_media_file_decoder - Failed to configure_decoder() - error : "),
              std::string::npos);
    EXPECT_FALSE(decoder.is_open());
    EXPECT_EQ(decoder.get_width(), 0u);
    EXPECT_EQ(decoder.get_codec(), -1);
    picture_rgba8 picture;
    EXPECT_FALSE(decoder.get_picture(picture));
    picture_rgb8 rgb;
    EXPECT_FALSE(decoder.get_picture_rgb(rgb));
    EXPECT_FALSE(decoder.has_audio());
    media::audio_read_progress progress;
    EXPECT_FALSE(decoder.read_audio(*folder_ / "a.aci", *folder_ / "a.acd", progress));
}

TEST_F(wmf_decoder_test, pictures_are_handed_out_top_row_first_and_the_sound_converts)
{
    const std::string path =
        make("with_sound.mov", "-f lavfi -i testsrc2=size=64x36:rate=25 -f lavfi -i "
                               "sine=sample_rate=48000:duration=1 -frames:v 10 -c:v rawvideo "
                               "-pix_fmt rgb24 -c:a pcm_s16le -shortest");
    wmf_media_file_decoder decoder;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(decoder.open(path));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(decoder.has_audio());
    picture_rgb8 rgb;
    int32_t format = 0;
    ASSERT_TRUE(decoder.get_picture_rgb(rgb, format));
    EXPECT_EQ(format, 9);
    const picture_rgb8& held = decoder.get_picture_rgb_bytes();
    EXPECT_EQ(0, std::memcmp(rgb.get_data(), held.get_data() + size_t(35) * held.get_row_size(),
                             size_t(held.get_row_size())))
        << "the held first row is the handed-out last row";
    picture_rgba8 rgba;
    EXPECT_FALSE(decoder.get_picture(rgba)) << "no four-byte picture of this file";

    media::audio_read_progress progress;
    const std::string base = *folder_ / "with_sound";
    ASSERT_TRUE(decoder.read_audio(base + ".aci", base + ".acd", progress));
    const std::string raw = *folder_ / "with_sound.f32";
    ASSERT_TRUE(test::ffmpeg("-i '" + path + "' -vn -f f32le -ac 1 '" + raw + "'"));
    EXPECT_TRUE(test::read_file(base + ".acd") == test::read_file(raw));
    // The pictures go on from a seek.
    decoder.set_frame(4, false);
    ASSERT_TRUE(decoder.process_next_frame());
    EXPECT_EQ(picture_md5(decoder, "rgb24"), framemd5(path, "rgb24")[4]);
}

// The uploads: what render_current leaves in the texture, read back, shows
// the decoded picture the right way up (the flip flag says whether row 0 is
// the top), compared with ffmpeg's decode of the same file.
class wmf_upload_test : public gl::test::gpu_fixture
{
  protected:
    void TearDown() override
    {
        mf::source_reader::set_p010_output(true);
        // The programs belong to the share group of this test's window.
        yuv_hw_converter::unload_programs();
        gpu_fixture::TearDown();
    }

    // ffmpeg's first frame as RGBA bytes, top row first; `filter` ends in
    // the format ffmpeg converts to, `channels` bytes per pixel of
    // `depth` bytes each (16-bit values big-endian).
    std::vector<uint8_t> reference(const std::string& path, const std::string& filter, int channels,
                                   int depth, bool reorder_bgr)
    {
        const std::string out = folder_ / "reference.raw";
        EXPECT_TRUE(test::ffmpeg("-i '" + path + "' " + sws_flags + " -frames:v 1 -vf \"" + filter +
                                 "\" -f rawvideo '" + out + "'"));
        const std::string bytes = test::read_file(out);
        const size_t pixels = bytes.size() / size_t(channels * depth);
        std::vector<uint8_t> rgba(pixels * 4, 255);
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto* v = reinterpret_cast<const uint8_t*>(bytes.data()) +
                                (i * size_t(channels) + size_t(c)) * size_t(depth);
                // 16 bits to 8 as the texture's normalised values round.
                const int value = depth == 1 ? v[0] : int(std::lround((v[0] << 8 | v[1]) * 255.0 / 65535.0));
                const int to = reorder_bgr && c < 3 ? 2 - c : c;
                rgba[i * 4 + size_t(to)] = uint8_t(value);
            }
        return rgba;
    }

    // The texture's pixels as RGBA bytes, top row of the picture first.
    static std::vector<uint8_t> shown(const gl::texture_rectangle& texture)
    {
        const int w = texture.get_width();
        const int h = texture.get_height();
        std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(texture.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
        // Unflipped, row 0 is the bottom of the picture.
        return texture.flipped_ ? out : test::flip_rows(out.data(), h, size_t(w) * 4);
    }

    static ::testing::AssertionResult within(const std::vector<uint8_t>& got,
                                             const std::vector<uint8_t>& want, int tolerance, int width)
    {
        if (got.size() != want.size())
            return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size();
        for (size_t i = 0; i < got.size(); ++i)
            if (std::abs(int(got[i]) - int(want[i])) > tolerance)
                return ::testing::AssertionFailure()
                       << "pixel (" << i / 4 % size_t(width) << ", " << i / 4 / size_t(width) << ") channel "
                       << i % 4 << ": " << int(got[i]) << " against " << int(want[i]);
        return ::testing::AssertionSuccess();
    }

    test::temp_folder folder_;
};

TEST_F(wmf_upload_test, both_conversions_use_the_streams_matrix_and_range_and_one_rule_untagged)
{
    // The GPU's P010 conversion and the reader's RGB32 conversion of the
    // same file agree with ffmpeg converting it with the matrix and range
    // the stream is tagged with, or, untagged, with the documented rule:
    // BT.601 up to 576 lines, BT.709 above, studio range.
    struct row
    {
        std::string name;
        std::string options;
        std::string matrix;
        std::string range;
    };
    const std::string source = "-f lavfi -i testsrc2=size=";
    const std::string h264 = " -frames:v 1 -c:v libx264 -pix_fmt yuv420p ";
    const std::vector<row> rows = {
        {"bt601.mp4", source + "320x180:rate=25" + h264 + "-colorspace smpte170m -color_range tv", "bt601", "tv"},
        {"bt709_sd.mp4", source + "320x180:rate=25" + h264 + "-colorspace bt709 -color_range tv", "bt709", "tv"},
        {"bt2020.mp4", source + "320x180:rate=25" + h264 + "-colorspace bt2020nc -color_range tv", "bt2020",
         "tv"},
        {"full_range.mp4",
         source + "320x180:rate=25 -vf scale=out_range=pc" + h264 + "-colorspace bt709 -color_range pc", "bt709",
         "pc"},
        {"untagged_sd.mp4", source + "320x180:rate=25" + h264, "bt601", "tv"},
        {"untagged_hd.mp4", source + "1280x720:rate=25" + h264, "bt709", "tv"},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const std::string path = folder_ / r.name;
        ASSERT_TRUE(test::ffmpeg(r.options + " '" + path + "'"));
        const std::string interpretation = "scale=in_color_matrix=" + r.matrix + ":in_range=" + r.range +
                                           ":out_range=pc:flags=";
        // The shader takes the nearest chroma sample; the reader's scaler
        // interpolates it.
        const auto gpu_want =
            reference(path, interpretation + "neighbor+accurate_rnd+full_chroma_int,format=rgb24", 3, 1, false);
        const auto cpu_want =
            reference(path, interpretation + "bicubic+accurate_rnd+full_chroma_int,format=rgb24", 3, 1, false);

        wmf_media_file_decoder gpu;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(gpu.open(path));
        testing::internal::GetCapturedStdout();
        gl::texture_rectangle texture(true);
        ASSERT_TRUE(gpu.render_current(texture));
        const int width = texture.get_width();
        EXPECT_TRUE(within(shown(texture), gpu_want, 4, width)) << "GPU";

        mf::source_reader::set_p010_output(false);
        wmf_media_file_decoder cpu;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(cpu.open(path));
        testing::internal::GetCapturedStdout();
        mf::source_reader::set_p010_output(true);
        ASSERT_EQ(cpu.get_pixel_format(), 34);
        const picture_rgba8& bgra = cpu.get_picture_rgba();
        std::vector<uint8_t> cpu_got(size_t(bgra.get_width()) * size_t(bgra.get_height()) * 4);
        for (size_t i = 0; i < cpu_got.size() / 4; ++i)
        {
            cpu_got[i * 4 + 0] = bgra.get_data()[i * 4 + 2];
            cpu_got[i * 4 + 1] = bgra.get_data()[i * 4 + 1];
            cpu_got[i * 4 + 2] = bgra.get_data()[i * 4 + 0];
            cpu_got[i * 4 + 3] = 255;
        }
        EXPECT_TRUE(within(cpu_got, cpu_want, 1, bgra.get_width())) << "CPU";
    }
}

TEST_F(wmf_upload_test, the_texture_shows_the_decoded_picture_the_right_way_up)
{
    const std::string alpha = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*2+Y'";
    struct row
    {
        std::string name;
        std::string options;
        std::string filter;
        int channels, depth;
        bool bgr;
        int tolerance;
        int width, height;
    };
    const std::vector<row> rows = {
        // P010 planes, turned into RGB on the GPU (untagged standard
        // definition: Rec. 601, video range; nearest chroma).
        {"h264.mp4", "-f lavfi -i testsrc2=size=160x90:rate=25 -frames:v 2 -c:v libx264 -pix_fmt yuv420p",
         "scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=neighbor+accurate_rnd+full_chroma_int,"
         "format=rgb24",
         3, 1, false, 3, 160, 90},
        {"rle24.mov", "-f lavfi -i testsrc2=size=96x54:rate=25 -frames:v 2 -c:v qtrle -pix_fmt rgb24",
         "format=bgr24", 3, 1, true, 0, 96, 54},
        {"rle32.mov",
         "-f lavfi -i testsrc2=size=96x54:rate=25 -frames:v 2 -vf \"" + alpha + "\" -c:v qtrle -pix_fmt argb",
         "format=bgra", 4, 1, true, 0, 96, 54},
        // Rows of 1920 pixels in the picture, the texture redrawn to 1918;
        // untagged at 1080 lines: BT.709.
        {"prores4444.mov",
         "-f lavfi -i testsrc2=size=1918x1080:rate=25 -frames:v 1 -vf \"" + alpha +
             "\" -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le",
         "scale=in_color_matrix=bt709:flags=bicubic+accurate_rnd+full_chroma_int,format=rgba64be", 4, 2, false, 1,
         1918, 1080},
        // CineForm pictures come bottom row first and are not flipped.
        {"cineform.mov", "-f lavfi -i testsrc2=size=96x54:rate=24 -frames:v 2 -c:v cfhd", "format=bgr24", 3,
         1, true, 0, 96, 54},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const std::string path = folder_ / r.name;
        ASSERT_TRUE(test::ffmpeg(r.options + " '" + path + "'"));
        wmf_media_file_decoder decoder;
        testing::internal::CaptureStdout();
        const bool opened = decoder.open(path);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened);
        gl::texture_rectangle texture(true);
        ASSERT_TRUE(decoder.render_current(texture));
        ASSERT_EQ(texture.get_width(), r.width);
        ASSERT_EQ(texture.get_height(), r.height);
        const auto want = reference(path, r.filter, r.channels, r.depth, r.bgr);
        const auto first = shown(texture);
        EXPECT_TRUE(within(first, want, r.tolerance, r.width));
        // Paused, the same picture uploads again unchanged (the ProRes
        // values are swapped to the machine's order only once).
        ASSERT_TRUE(decoder.render_current(texture));
        EXPECT_EQ(shown(texture), first);
    }
}

} // namespace
} // namespace krel::video
