// The media decoders against their peers in one run. Decoding through the
// player (it opens the file with the Media Foundation decoder on FFmpeg; the
// timed part is the decoder's work for every frame: decode and conversion
// into its picture, P010 for H.264 and HEVC, the 16-bit "b64a" picture for
// ProRes 4444) against ffmpeg decoding the same 1080p file with the same
// thread count to null, converting to the same pixel format (its own
// "-benchmark" real time, without starting the process or probing the file).
// A clip held past the end of its file, drawn through the player the way a
// layer draws it each show frame (sought to the frame the timeline asks for,
// speed set again, rendered into a texture), against the same clip drawn
// while it plays (needs a display: run under a virtual X server). And the
// .aci playback loop's block feeding (the output takes one block of 512
// frames, the loop reads 470 file frames, resamples them to 512, applies the
// gain and queues the planes) against a plain read of the same bytes from the
// same file.
#include "bench/bench_gl_context.h"
#include "krel/audio/aci_media_file_decoder.h"
#include "krel/audio/audio_device_manager.h"
#include "krel/gl/texture_impl.h"
#include "krel/media/player_impl.h"
#include "krel/video/wmf_media_file_decoder.h"
#include "krel/video/yuv_hw_converter_impl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int frames = 60;
// Ten seconds of show frames at 25 frames a second.
constexpr int held_frames = 250;

std::string bench_dir()
{
    const char* base = std::getenv("KREL_BENCH_DIR");
    const std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / "krel-bench-decoders";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A 1080p file made once by ffmpeg with the encoder options; empty when
// ffmpeg failed.
std::string fixture(const std::string& name, const std::string& options)
{
    const std::string path = bench_dir() + "/" + name;
    if (!std::filesystem::exists(path))
    {
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                                    "-frames:v " +
                                    std::to_string(frames) + " " + options + " '" + path +
                                    "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return path;
}

std::string h264()
{
    return fixture("h264.mp4", "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p");
}
std::string hevc()
{
    return fixture("hevc.mp4", "-c:v libx265 -x265-params log-level=none -pix_fmt yuv420p");
}
std::string prores4444()
{
    return fixture("prores4444.mov", "-vf format=yuva444p10le -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le");
}

// The file opened through a player (outside the timing); its decoder.
std::shared_ptr<krel::video::wmf_media_file_decoder> open_through_player(krel::media::player& player,
                                                                         const std::string& path)
{
    // The decoder's report of the file goes to standard output.
    std::streambuf* out = std::cout.rdbuf(nullptr);
    const bool opened = player.open(path, false, true, false);
    std::cout.rdbuf(out);
    return opened ? std::dynamic_pointer_cast<krel::video::wmf_media_file_decoder>(player.get_decoder())
                  : nullptr;
}

void decode(benchmark::State& state, const std::string& path)
{
    if (path.empty())
    {
        state.SkipWithError("no fixture");
        return;
    }
    krel::media::player player(false);
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto decoder = open_through_player(player, path);
        state.ResumeTiming();
        if (!decoder)
        {
            state.SkipWithError("the player did not open the file");
            return;
        }
        // Opening decoded the first frame: it is counted at the others'
        // average.
        const auto start = std::chrono::steady_clock::now();
        for (int f = 1; f < frames; ++f)
            decoder->process_next_frame();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One more frame stands for the first.
        seconds *= double(frames) / double(frames - 1);
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

// ffmpeg's own real time for the decode ("rtime=" of -benchmark).
void ffmpeg_decode(benchmark::State& state, const std::string& path, int threads, const std::string& output_format)
{
    if (path.empty())
    {
        state.SkipWithError("no fixture");
        return;
    }
    const std::string command =
        "ffmpeg -nostdin -benchmark -threads " + std::to_string(threads) + " -i '" + path + "' -an -pix_fmt " +
        output_format + " -f null - 2>&1";
    for (auto _ : state)
    {
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
        {
            state.SkipWithError("ffmpeg did not start");
            return;
        }
        std::string text;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        const int status = pclose(pipe);
        const size_t at = text.find("rtime=");
        if (status != 0 || at == std::string::npos)
        {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(std::strtod(text.c_str() + at + 6, nullptr));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

// Our reader lets libavcodec pick its threads (0) for H.264 and HEVC, and so
// does ffmpeg given 0; the ProRes decoder takes one slice thread per
// processor, ffmpeg as many.
int processors()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void bm_player_decode_h264_1080p(benchmark::State& state)
{
    decode(state, h264());
}
BENCHMARK(bm_player_decode_h264_1080p)->Unit(benchmark::kMillisecond)->UseManualTime();
void bm_ffmpeg_decode_h264_to_p010le_1080p(benchmark::State& state)
{
    ffmpeg_decode(state, h264(), 0, "p010le");
}
BENCHMARK(bm_ffmpeg_decode_h264_to_p010le_1080p)->Unit(benchmark::kMillisecond)->UseManualTime();

void bm_player_decode_hevc_1080p(benchmark::State& state)
{
    decode(state, hevc());
}
BENCHMARK(bm_player_decode_hevc_1080p)->Unit(benchmark::kMillisecond)->UseManualTime();
void bm_ffmpeg_decode_hevc_to_p010le_1080p(benchmark::State& state)
{
    ffmpeg_decode(state, hevc(), 0, "p010le");
}
BENCHMARK(bm_ffmpeg_decode_hevc_to_p010le_1080p)->Unit(benchmark::kMillisecond)->UseManualTime();

void bm_player_decode_prores_4444_1080p(benchmark::State& state)
{
    decode(state, prores4444());
}
BENCHMARK(bm_player_decode_prores_4444_1080p)->Unit(benchmark::kMillisecond)->UseManualTime();
void bm_ffmpeg_decode_prores_4444_to_rgba64be_1080p(benchmark::State& state)
{
    ffmpeg_decode(state, prores4444(), processors(), "rgba64be");
}
BENCHMARK(bm_ffmpeg_decode_prores_4444_to_rgba64be_1080p)->Unit(benchmark::kMillisecond)->UseManualTime();

// One show frame of a layer drawing its clip's frame `frame`: the player is
// sought to it when it does not play (as after the end of its file), given
// its speed again, and renders it; then the GPU finishes.
void show_frame(krel::media::player& player, krel::gl::texture_rectangle& texture, int frame)
{
    if (!player.is_playing())
        player.set_frame(frame, true);
    player.set_speed(1.0);
    player.render(texture, frame, 0.0);
    glFinish();
}

// Per show frame: every frame of the clip while it plays, or ten seconds of
// show frames past its end.
void draw_clip(benchmark::State& state, bool past_end)
{
    if (!gl_ready() || h264().empty())
    {
        state.SkipWithError("no GL context or no fixture");
        return;
    }
    {
        krel::media::player player(true);
        krel::gl::texture_rectangle texture(true);
        if (!open_through_player(player, h264()))
        {
            state.SkipWithError("the player did not open the file");
            return;
        }
        for (auto _ : state)
        {
            state.PauseTiming();
            player.set_frame(past_end ? frames - 1 : 0, true);
            player.set_speed(1.0);
            if (past_end)
                for (int f = frames - 1; f < frames + 2; ++f)
                    show_frame(player, texture, f);
            state.ResumeTiming();
            const int count = past_end ? held_frames : frames;
            const auto start = std::chrono::steady_clock::now();
            for (int f = 0; f < count; ++f)
                show_frame(player, texture, past_end ? frames + 2 + f : f);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                                   double(count));
        }
        player.close();
    }
    krel::video::yuv_hw_converter::unload_programs();
}

void bm_player_show_frame_playing_1080p(benchmark::State& state)
{
    draw_clip(state, false);
}
BENCHMARK(bm_player_show_frame_playing_1080p)->Unit(benchmark::kMillisecond)->UseManualTime();
void bm_player_show_frame_held_past_end_1080p(benchmark::State& state)
{
    draw_clip(state, true);
}
BENCHMARK(bm_player_show_frame_held_past_end_1080p)->Unit(benchmark::kMillisecond)->UseManualTime();

// Ten seconds of stereo float sound at 44.1 kHz: its base path.
std::string aci_fixture()
{
    const std::string base = bench_dir() + "/sound";
    const uint64_t count = 441000;
    std::ofstream info(base + ".aci");
    info
        << "<type>\nuncompressed\n</type>\n<sample_rate>\n44100\n</sample_rate>\n<channels>\n2\n</channels>\n"
        << "<frame_count>\n"
        << count
        << "\n</frame_count>\n<bytes_per_frame>\n4\n</bytes_per_frame>\n<is_float>\n1\n</is_float>\n";
    std::vector<float> samples(count * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 2000) / 2000.0f - 0.5f;
    std::ofstream data(base + ".acd", std::ios::binary);
    data.write(reinterpret_cast<const char*>(samples.data()),
               std::streamsize(samples.size() * sizeof(float)));
    return base;
}

void bm_aci_feed_block_48k_512(benchmark::State& state)
{
    const std::string base = aci_fixture();
    krel::audio::audio_device_manager::instance()->set_devices({{"out", "", true, 48000, 512, 0}});
    {
        krel::audio::aci_media_file_decoder decoder;
        if (!decoder.open_container(base, false))
        {
            state.SkipWithError("the container did not open");
            return;
        }
        decoder.set_audio_gain(50.0);
        decoder.run_playback_pass();
        std::vector<float> out(512 * 2);
        for (auto _ : state)
        {
            // The output takes a block; the loop queues the next one.
            krel::audio::audio_device_manager::instance()->mix_playback(out.data(), 512, 2);
            decoder.run_playback_pass();
            benchmark::DoNotOptimize(out.data());
        }
    }
    krel::audio::audio_device_manager::instance()->set_devices({});
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_aci_feed_block_48k_512)->Unit(benchmark::kMicrosecond);

// The same 470 frames of 8 bytes a block, read on through the data file and
// wrapped at its end.
void bm_plain_read_block(benchmark::State& state)
{
    const std::string base = aci_fixture();
    FILE* file = std::fopen((base + ".acd").c_str(), "rb");
    if (!file)
    {
        state.SkipWithError("no data file");
        return;
    }
    std::vector<uint8_t> block(470 * 8);
    for (auto _ : state)
    {
        if (std::fread(block.data(), 1, block.size(), file) != block.size())
        {
            std::fseek(file, 0, SEEK_SET);
            benchmark::DoNotOptimize(std::fread(block.data(), 1, block.size(), file));
        }
        benchmark::DoNotOptimize(block.data());
    }
    std::fclose(file);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_plain_read_block)->Unit(benchmark::kMicrosecond);

} // namespace
