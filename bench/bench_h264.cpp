// The H.264 decoder on llvmpipe against libavcodec alone, in one run: frames
// per second of `get_texture` over a 1080p stream's frame records (record
// read, decode, NV12 interleave and upload through the staging array, the
// RGB pass on the decoding thread's context, the copy into the player's
// texture, glFinish per frame) and of libavcodec decoding the same stream's
// packets with the same thread settings (slice threads, as the decoder's
// stand-in uses), in wall-clock time (the work runs on other threads). Run
// under a virtual X server with software GL.
#include "bench/bench_gl_context.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/video/cuvid_interface.h"
#include "krel/video/h264_hw_decoder_nvidia.h"
#include "tests/support/vcd_writer.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int frames = 50;

struct fixture
{
    std::string folder;
    std::string stream;
    krel::test::vcd_result written;
    bool ok = false;
};

// A 1080p stream of testsrc2 (no B-frames, a key frame every 25) and its
// records, made once in a folder removed at exit.
const fixture& clip()
{
    static const fixture f = []
    {
        fixture made;
        char pattern[] = "/tmp/krel-bench-h264-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return made;
        made.folder = pattern;
        made.stream = made.folder + "/clip.h264";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v " +
            std::to_string(frames) + " -pix_fmt yuv420p -c:v libx264 -preset faster -bf 0 -g 25 -f h264 '" +
            made.stream + "'";
        if (std::system(command.c_str()) != 0)
            return made;
        made.written = krel::test::write_vci_from_h264(made.stream, made.folder + "/clip", 25, 1);
        made.ok = made.written.ok;
        std::atexit([] { std::filesystem::remove_all(clip().folder); });
        return made;
    }();
    return f;
}

void get_texture_1080p(benchmark::State& state)
{
    const fixture& f = clip();
    if (!gl_ready() || !f.ok)
    {
        state.SkipWithError("no GL context or no fixture");
        return;
    }
    krel::system::ifile_stream stream;
    stream.open(f.folder + "/clip0.vcd", krel::system::open_mode_read);
    auto decoder = std::make_unique<krel::video::h264_hw_decoder_nvidia>(
        f.written.coded_width, f.written.coded_height, f.written.width, f.written.height,
        krel::video::cuda_video_codec_h264, false);
    krel::gl::texture_rectangle destination(true);
    size_t frame = 0;
    for (auto _ : state)
    {
        const size_t next = (frame + 1) % f.written.frames.size();
        if (!decoder->get_texture(destination, stream, f.written.frames[frame].offset,
                                  f.written.frames[next].offset))
        {
            state.SkipWithError("get_texture failed");
            break;
        }
        glFinish();
        frame = next;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    decoder.reset();
    krel::gl::tex_manager::instance()->clear_pools();
}
BENCHMARK(get_texture_1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void libavcodec_alone_1080p(benchmark::State& state)
{
    const fixture& f = clip();
    if (!f.ok)
    {
        state.SkipWithError("no fixture");
        return;
    }
    // The stream's packets, read once.
    std::vector<AVPacket*> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, f.stream.c_str(), nullptr, nullptr) < 0)
    {
        state.SkipWithError("cannot open the stream");
        return;
    }
    AVPacket* read = av_packet_alloc();
    while (av_read_frame(format, read) >= 0)
    {
        packets.push_back(av_packet_clone(read));
        av_packet_unref(read);
    }
    av_packet_free(&read);
    avformat_close_input(&format);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    size_t index = 0;
    for (auto _ : state)
    {
        if (index == 0)
            avcodec_flush_buffers(context);
        avcodec_send_packet(context, packets[index]);
        while (avcodec_receive_frame(context, frame) == 0)
        {
            benchmark::DoNotOptimize(frame->data[0]);
            av_frame_unref(frame);
        }
        index = (index + 1) % packets.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    av_frame_free(&frame);
    avcodec_free_context(&context);
    for (AVPacket*& p : packets)
        av_packet_free(&p);
}
BENCHMARK(libavcodec_alone_1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
