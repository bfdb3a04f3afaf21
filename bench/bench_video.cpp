// The YUV-to-RGB converter on llvmpipe, ratios in one run: 1080p frames of
// UYVY, YV12, P010 and V210 through `convert` (upload and pass, glFinish per
// frame) against libswscale converting the same frames to rgb24 on one CPU
// thread (V210, which libswscale does not read, against its planar 10-bit
// 4:2:2 form); and the pixel-buffer path in asynchronous mode (a reader
// thread writes each frame, the upload thread uploads it, the main thread
// runs `tex_convert`) against the direct path. Run under a virtual X server
// with software GL.
#include "bench/bench_gl_context.h"
#include "krel/gl/pbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/threading/semaphore.h"
#include "krel/video/yuv_hw_converter_impl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

extern "C"
{
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

using krel::color_correction::primaries;

constexpr int width = 1920;
constexpr int height = 1080;

std::vector<uint8_t> noise(size_t size)
{
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 2654435761u >> 24);
    return p;
}

struct format_frame
{
    krel::pixel_format format;
    int width; // as convert takes it (words for V210)
    std::vector<uint8_t> bytes;
    AVPixelFormat peer;
    // The peer's planes: offsets into `bytes` and strides.
    std::vector<size_t> offsets;
    std::vector<int> strides;
};

const format_frame& frame_of(krel::pixel_format format)
{
    static const format_frame uyvy{krel::pixel_format_UYVY, width, noise(size_t(width) * height * 2),
                                   AV_PIX_FMT_UYVY422,      {0},   {width * 2}};
    static const format_frame yv12{krel::pixel_format_YV12,
                                   width,
                                   noise(size_t(width) * height * 3 / 2),
                                   AV_PIX_FMT_YUV420P,
                                   {0, size_t(width) * height * 5 / 4, size_t(width) * height},
                                   {width, width / 2, width / 2}};
    static const format_frame p010{krel::pixel_format_P016,           width,
                                   noise(size_t(width) * height * 3), AV_PIX_FMT_P010LE,
                                   {0, size_t(width) * height * 2},   {width * 2, width * 2}};
    // V210: 1280 words a row; the peer reads planar 10-bit 4:2:2 of the
    // same size from the same (longer) block of bytes.
    static const format_frame v210{krel::pixel_format_V210,
                                   width * 2 / 3,
                                   noise(size_t(width) * height * 4),
                                   AV_PIX_FMT_YUV422P10LE,
                                   {0, size_t(width) * height * 2, size_t(width) * height * 3},
                                   {width * 2, width, width}};
    switch (format)
    {
    case krel::pixel_format_YV12:
        return yv12;
    case krel::pixel_format_P016:
        return p010;
    case krel::pixel_format_V210:
        return v210;
    default:
        return uyvy;
    }
}

void convert_frames(benchmark::State& state, krel::pixel_format format)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const format_frame& f = frame_of(format);
    krel::video::yuv_hw_converter converter;
    krel::gl::texture_rectangle destination(true);
    for (auto _ : state)
    {
        converter.convert(destination, f.bytes.data(), f.width, height, format, 0, primaries::unknown, false);
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void swscale_frames(benchmark::State& state, krel::pixel_format format)
{
    const format_frame& f = frame_of(format);
    SwsContext* context = sws_getContext(width, height, f.peer, width, height, AV_PIX_FMT_RGB24, SWS_POINT,
                                         nullptr, nullptr, nullptr);
    if (context == nullptr)
    {
        state.SkipWithError("no swscale context");
        return;
    }
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    const uint8_t* source[4] = {};
    int source_stride[4] = {};
    for (size_t i = 0; i < f.offsets.size(); ++i)
    {
        source[i] = f.bytes.data() + f.offsets[i];
        source_stride[i] = f.strides[i];
    }
    uint8_t* destination[1] = {rgb.data()};
    const int destination_stride[1] = {width * 3};
    for (auto _ : state)
    {
        sws_scale(context, source, source_stride, 0, height, destination, destination_stride);
        benchmark::DoNotOptimize(rgb.data());
    }
    sws_freeContext(context);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void bm_convert_uyvy_1080p(benchmark::State& state)
{
    convert_frames(state, krel::pixel_format_UYVY);
}
BENCHMARK(bm_convert_uyvy_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
void bm_swscale_uyvy_1080p(benchmark::State& state)
{
    swscale_frames(state, krel::pixel_format_UYVY);
}
BENCHMARK(bm_swscale_uyvy_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_convert_yv12_1080p(benchmark::State& state)
{
    convert_frames(state, krel::pixel_format_YV12);
}
BENCHMARK(bm_convert_yv12_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
void bm_swscale_yv12_1080p(benchmark::State& state)
{
    swscale_frames(state, krel::pixel_format_YV12);
}
BENCHMARK(bm_swscale_yv12_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_convert_p010_1080p(benchmark::State& state)
{
    convert_frames(state, krel::pixel_format_P016);
}
BENCHMARK(bm_convert_p010_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
void bm_swscale_p010_1080p(benchmark::State& state)
{
    swscale_frames(state, krel::pixel_format_P016);
}
BENCHMARK(bm_swscale_p010_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_convert_v210_1080p(benchmark::State& state)
{
    convert_frames(state, krel::pixel_format_V210);
}
BENCHMARK(bm_convert_v210_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
void bm_swscale_yuv422p10_1080p(benchmark::State& state)
{
    swscale_frames(state, krel::pixel_format_V210);
}
BENCHMARK(bm_swscale_yuv422p10_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reader thread that writes one frame into the uploader and uploads it
// each time it is asked (as the video decoder's reader does).
class reader
{
  public:
    reader(krel::gl::pbo& uploader, krel::video::yuv_hw_converter& converter,
           const std::vector<uint8_t>& frame)
        : uploader_(uploader), converter_(converter), frame_(frame), thread_([this] { run(); })
    {
    }
    ~reader()
    {
        stop_ = true;
        request_.post();
        thread_.join();
    }
    void read_one()
    {
        request_.post();
        done_.wait();
    }

  private:
    void run()
    {
        for (;;)
        {
            request_.wait();
            if (stop_)
                return;
            if (uint8_t* buffer = uploader_.wait_write_buffer())
            {
                std::memcpy(buffer, frame_.data(), frame_.size());
                converter_.pbo_upload(uploader_, width, height, krel::pixel_format_UYVY, false);
            }
            done_.post();
        }
    }

    krel::gl::pbo& uploader_;
    krel::video::yuv_hw_converter& converter_;
    const std::vector<uint8_t>& frame_;
    std::atomic<bool> stop_{false};
    krel::threading::semaphore request_{0, 1};
    krel::threading::semaphore done_{0, 1};
    std::thread thread_;
};

// The pixel-buffer path in asynchronous mode; with `main_only` only the
// main thread's part (the pass on an uploaded frame) is timed.
void async_pbo_frames(benchmark::State& state, bool main_only)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const std::vector<uint8_t>& frame = frame_of(krel::pixel_format_UYVY).bytes;
    krel::video::yuv_hw_converter converter;
    krel::gl::texture_rectangle destination(true);
    {
        krel::gl::pbo uploader;
        uploader.set_async(true);
        converter.pbo_init(uploader, width, height, krel::pixel_format_UYVY, false);
        if (!uploader.is_valid() || uploader.get_write_buffer() == nullptr)
        {
            state.SkipWithError("no pixel buffers");
            return;
        }
        reader feeder(uploader, converter, frame);
        for (auto _ : state)
        {
            if (main_only)
                state.PauseTiming();
            feeder.read_one();
            if (main_only)
                state.ResumeTiming();
            converter.tex_convert(destination, uploader.get_previous_texture(), width, height,
                                  krel::pixel_format_UYVY, 0, primaries::unknown, false);
            glFinish();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void bm_async_pbo_upload_and_tex_convert_uyvy_1080p(benchmark::State& state)
{
    async_pbo_frames(state, false);
}
BENCHMARK(bm_async_pbo_upload_and_tex_convert_uyvy_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_async_pbo_main_thread_tex_convert_uyvy_1080p(benchmark::State& state)
{
    async_pbo_frames(state, true);
}
BENCHMARK(bm_async_pbo_main_thread_tex_convert_uyvy_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
