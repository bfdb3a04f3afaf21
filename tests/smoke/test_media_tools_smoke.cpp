// Proves the media tools the tests use as outside truth run here: ffmpeg writes
// a testsrc2 clip and ffprobe reads it; the FFmpeg libraries (libavformat,
// libavcodec, libswscale, libswresample) decode and convert it exactly as the
// ffmpeg program does; numpy checks a signal on the CPU.
#include "tests/support/show_network.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using krel::test::command_output;

constexpr int width = 96;
constexpr int height = 64;
constexpr int frames = 10;

// Ten frames of testsrc2 at 25 fps with a 1 kHz tone at 48 kHz, lossless
// (FFV1 and 16-bit PCM), so every decoder gives the same bytes.
class media_tools_smoke : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder_ = new krel::test::temp_directory;
        clip_ = folder_->file("clip.mkv");
        int status = 0;
        const std::string log = command_output(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                std::to_string(height) +
                ":rate=25:duration=0.4 -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.4 "
                "-c:v ffv1 -c:a pcm_s16le -y " +
                clip_ + " 2>&1",
            &status);
        written_ = status == 0;
        if (!written_)
            std::printf("ffmpeg: %s\n", log.c_str());
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(written_) << "ffmpeg could not write the clip"; }

    // The clip's frames or samples as the ffmpeg program gives them.
    static std::string ffmpeg_raw(const std::string& options)
    {
        int status = 0;
        std::string bytes =
            command_output("ffmpeg -nostdin -v error -i " + clip_ + " " + options + " -", &status);
        EXPECT_EQ(status, 0) << options;
        return bytes;
    }

    static krel::test::temp_directory* folder_;
    static std::string clip_;
    static bool written_;
};

krel::test::temp_directory* media_tools_smoke::folder_ = nullptr;
std::string media_tools_smoke::clip_;
bool media_tools_smoke::written_ = false;

TEST_F(media_tools_smoke, ffprobe_reads_the_testsrc2_clip)
{
    int status = 0;
    const std::string probe =
        command_output("ffprobe -v error -count_frames -show_entries "
                       "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate "
                       "-of json " +
                           clip_,
                       &status);
    ASSERT_EQ(status, 0) << probe;
    const auto streams = nlohmann::json::parse(probe).at("streams");
    ASSERT_EQ(streams.size(), 2u) << probe;
    const auto& video = streams[0].at("codec_type") == "video" ? streams[0] : streams[1];
    const auto& audio = streams[0].at("codec_type") == "video" ? streams[1] : streams[0];
    EXPECT_EQ(video.at("codec_name"), "ffv1");
    EXPECT_EQ(video.at("width"), width);
    EXPECT_EQ(video.at("height"), height);
    EXPECT_EQ(video.at("nb_read_frames"), std::to_string(frames));
    EXPECT_EQ(audio.at("codec_name"), "pcm_s16le");
    EXPECT_EQ(audio.at("sample_rate"), "48000");
}

struct format_closer
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct codec_closer
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct frame_closer
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct packet_closer
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using format_ptr = std::unique_ptr<AVFormatContext, format_closer>;
using codec_ptr = std::unique_ptr<AVCodecContext, codec_closer>;
using frame_ptr = std::unique_ptr<AVFrame, frame_closer>;
using packet_ptr = std::unique_ptr<AVPacket, packet_closer>;

// Decodes every frame of one stream of the clip and hands it to `take`.
template <typename Take> void decode(const std::string& path, AVMediaType type, Take take)
{
    AVFormatContext* opened = nullptr;
    ASSERT_EQ(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), 0);
    format_ptr format(opened);
    ASSERT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), type, -1, -1, &codec, 0);
    ASSERT_GE(stream, 0);
    codec_ptr decoder(avcodec_alloc_context3(codec));
    ASSERT_GE(avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar), 0);
    ASSERT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);

    packet_ptr packet(av_packet_alloc());
    frame_ptr frame(av_frame_alloc());
    auto drain = [&]
    {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
        {
            take(*frame);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) == 0)
    {
        if (packet->stream_index == stream)
        {
            ASSERT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0);
            drain();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
}

TEST_F(media_tools_smoke, the_libraries_decode_and_convert_frames_as_ffmpeg_does)
{
    std::string planes;
    std::string rgb;
    int count = 0;
    std::string decoded_format;
    decode(clip_, AVMEDIA_TYPE_VIDEO,
           [&](const AVFrame& frame)
           {
               ++count;
               ASSERT_EQ(frame.width, width);
               ASSERT_EQ(frame.height, height);
               const auto format = AVPixelFormat(frame.format);
               decoded_format = av_get_pix_fmt_name(format);
               // The planes without their row padding, as rawvideo writes them.
               const int size = av_image_get_buffer_size(format, width, height, 1);
               std::string bytes(size_t(size), '\0');
               ASSERT_EQ(av_image_copy_to_buffer(reinterpret_cast<uint8_t*>(bytes.data()), size, frame.data,
                                                 frame.linesize, format, width, height, 1),
                         size);
               planes += bytes;

               // Bicubic, the scaler the ffmpeg program uses by default.
               SwsContext* scaler = sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB24,
                                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
               ASSERT_NE(scaler, nullptr);
               std::string out(size_t(width) * height * 3, '\0');
               uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.data())};
               const int stride[1] = {width * 3};
               EXPECT_EQ(sws_scale(scaler, frame.data, frame.linesize, 0, height, target, stride), height);
               sws_freeContext(scaler);
               rgb += out;
           });
    EXPECT_EQ(count, frames);
    ASSERT_FALSE(decoded_format.empty());
    EXPECT_TRUE(planes == ffmpeg_raw("-f rawvideo -pix_fmt " + decoded_format))
        << "decoded " << decoded_format << " frames differ from ffmpeg's";
    EXPECT_TRUE(rgb == ffmpeg_raw("-f rawvideo -pix_fmt rgb24")) << "RGB frames differ from ffmpeg's";
}

TEST_F(media_tools_smoke, resampled_tone_keeps_its_pitch_by_numpy)
{
    SwrContext* resampler = nullptr;
    std::vector<float> samples;
    int input_rate = 0;
    decode(clip_, AVMEDIA_TYPE_AUDIO,
           [&](const AVFrame& frame)
           {
               if (!resampler)
               {
                   input_rate = frame.sample_rate;
                   AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                   ASSERT_EQ(swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, 44100,
                                                 const_cast<AVChannelLayout*>(&frame.ch_layout),
                                                 AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr),
                             0);
                   ASSERT_EQ(swr_init(resampler), 0);
               }
               const int room = swr_get_out_samples(resampler, frame.nb_samples);
               const size_t at = samples.size();
               samples.resize(at + size_t(room));
               uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples.data() + at)};
               const int n = swr_convert(resampler, out, room,
                                         const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
               ASSERT_GE(n, 0);
               samples.resize(at + size_t(n));
           });
    ASSERT_NE(resampler, nullptr);
    // What the filter still holds.
    const int room = swr_get_out_samples(resampler, 0);
    const size_t at = samples.size();
    samples.resize(at + size_t(room));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples.data() + at)};
    samples.resize(at + size_t(std::max(0, swr_convert(resampler, out, room, nullptr, 0))));
    swr_free(&resampler);
    EXPECT_EQ(input_rate, 48000);
    EXPECT_NEAR(double(samples.size()), 0.4 * 44100, 2);

    const std::string path = folder_->file("tone.f32");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(samples.data(), sizeof(float), samples.size(), file);
    std::fclose(file);
    // Debian's interpreter: numpy is a Debian package.
    const std::string interpreter = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    int status = 0;
    const std::string peak =
        command_output(interpreter +
                           " -c 'import numpy, sys\n"
                           "s = numpy.fromfile(sys.argv[1], dtype=numpy.float32)\n"
                           "spectrum = numpy.abs(numpy.fft.rfft(s * numpy.hanning(len(s))))\n"
                           "print(numpy.argmax(spectrum) * 44100 / len(s))' " +
                           path + " 2>&1",
                       &status);
    ASSERT_EQ(status, 0) << peak;
    EXPECT_NEAR(std::stod(peak), 1000.0, 44100.0 / double(samples.size()));
}

} // namespace
