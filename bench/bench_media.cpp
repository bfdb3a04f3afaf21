// Media decoding on llvmpipe: a still picture's upload through the image
// decoder and the player against a bare glTexSubImage2D of the same RGBA
// bytes, and image-sequence playback (load, decode and upload of every
// frame) against ffmpeg decoding the same PNG sequence to raw RGBA with one
// thread, timed in the same run. Run under a virtual X server with software
// GL; fixtures are made with ffmpeg in $KREL_BENCH_DIR (default /tmp).
#include "krel/gl/texture_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/media/player_impl.h"
#include "krel/video/image_media_file_decoder.h"
#include "krel/video/image_sequence_media_file_decoder.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int sequence_frames = 30;

bool gl_ready()
{
    static const bool ready = [] {
        auto* window = new krel::gl::gl_window("bench", 0, 0, 64, 64, 0u, false);
        return window->has_window() && window->init_context(false, 0, true) &&
               krel::gl::gl_context::get_current_context() != nullptr;
    }();
    return ready;
}

std::string bench_dir()
{
    const char* dir = std::getenv("KREL_BENCH_DIR");
    static const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/krel-bench-media";
    return path;
}

bool ffmpeg(const std::string& arguments)
{
    return std::system(("ffmpeg -nostdin -v error -y " + arguments + " > /dev/null 2>&1").c_str()) == 0;
}

// A 1080p picture and a 1080p sequence of the test pattern, made once.
bool fixtures_ready()
{
    static const bool ready = [] {
        std::filesystem::remove_all(bench_dir());
        std::filesystem::create_directories(bench_dir() + "/sequence");
        const std::string source =
            "-f lavfi -i testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25 ";
        return ffmpeg(source + "-frames:v 1 " + bench_dir() + "/still.png") &&
               ffmpeg(source + "-frames:v " + std::to_string(sequence_frames) + " " + bench_dir() +
                      "/sequence/frame_%04d.png");
    }();
    return ready;
}

// The image decoder with its upload made stale before every fill, as after
// each load.
class reuploading_decoder : public krel::video::image_media_file_decoder
{
  public:
    void forget_upload() { upload_stale_ = true; }
};

void bm_image_decoder_upload_1080p(benchmark::State& state)
{
    if (!gl_ready() || !fixtures_ready())
    {
        state.SkipWithError("no GL context or no ffmpeg");
        return;
    }
    reuploading_decoder decoder;
    if (!decoder.open(bench_dir() + "/still.png"))
    {
        state.SkipWithError("the picture does not open");
        return;
    }
    krel::gl::texture_rectangle out(true);
    for (auto _ : state)
    {
        decoder.forget_upload();
        decoder.render_current(out);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
}
BENCHMARK(bm_image_decoder_upload_1080p)->Unit(benchmark::kMillisecond);

// The player's per-frame fill of a still picture once it is uploaded.
void bm_player_still_frame_1080p(benchmark::State& state)
{
    if (!gl_ready() || !fixtures_ready())
    {
        state.SkipWithError("no GL context or no ffmpeg");
        return;
    }
    krel::media::player player(true);
    if (!player.open(bench_dir() + "/still.png", false, true, false))
    {
        state.SkipWithError("the picture does not open");
        return;
    }
    krel::gl::texture_rectangle out(true);
    for (auto _ : state)
    {
        player.render(out, 0, 0.0);
        glFinish();
    }
}
BENCHMARK(bm_player_still_frame_1080p)->Unit(benchmark::kMicrosecond);

void bm_bare_tex_sub_image_1080p_rgba(benchmark::State& state)
{
    if (!gl_ready() || !fixtures_ready())
    {
        state.SkipWithError("no GL context or no ffmpeg");
        return;
    }
    krel::video::image_media_file_decoder decoder;
    krel::picture_rgba8 picture;
    if (!decoder.open(bench_dir() + "/still.png") || !decoder.get_picture(picture))
    {
        state.SkipWithError("the picture does not open");
        return;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state)
    {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.get_data());
        glFinish();
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDeleteTextures(1, &name);
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
}
BENCHMARK(bm_bare_tex_sub_image_1080p_rgba)->Unit(benchmark::kMillisecond);

// Every frame of the sequence in turn: asked of the loader, waited for,
// uploaded. Frames per second in the counter.
void bm_image_sequence_playback_1080p(benchmark::State& state)
{
    if (!gl_ready() || !fixtures_ready())
    {
        state.SkipWithError("no GL context or no ffmpeg");
        return;
    }
    krel::media::player player(true);
    if (!player.open(bench_dir() + "/sequence", false, true, false))
    {
        state.SkipWithError("the sequence does not open");
        return;
    }
    auto decoder = std::dynamic_pointer_cast<krel::video::image_sequence_media_file_decoder>(player.get_decoder());
    krel::gl::texture_rectangle out(true);
    for (auto _ : state)
    {
        for (int32_t k = 0; k < sequence_frames; ++k)
        {
            // Frame 0 is held after the previous pass; start from 1.
            const int32_t frame = (k + 1) % sequence_frames;
            player.set_frame(frame, false);
            while (decoder->get_loaded_frame() != frame)
                std::this_thread::yield();
            player.render(out, frame, 0.0);
        }
        glFinish();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * sequence_frames, benchmark::Counter::kIsRate);
}
BENCHMARK(bm_image_sequence_playback_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_ffmpeg_sequence_to_rawvideo_1080p(benchmark::State& state)
{
    if (!fixtures_ready())
    {
        state.SkipWithError("no ffmpeg");
        return;
    }
    const std::string arguments = "-threads 1 -filter_threads 1 -i " + bench_dir() +
                                  "/sequence/frame_%04d.png -f rawvideo -pix_fmt rgba -threads 1 /dev/null";
    for (auto _ : state)
        if (!ffmpeg(arguments))
        {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * sequence_frames, benchmark::Counter::kIsRate);
}
BENCHMARK(bm_ffmpeg_sequence_to_rawvideo_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
