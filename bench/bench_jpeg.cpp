// A 1080p frame into JPEG at quality 90: encode_jpeg in memory against cjpeg
// of the same pixels (from a PPM file, into /dev/null).
#include "krel/picture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

const krel::picture_rgb8& frame()
{
    static const krel::picture_rgb8 image = [] {
        krel::picture_rgb8 p(1920, 1080);
        uint32_t state = 99;
        for (int32_t y = 0; y < 1080; ++y)
            for (int32_t x = 0; x < 1920; ++x)
            {
                state = state * 1664525 + 1013904223;
                const uint8_t noise = uint8_t(state >> 28);
                p.set_pixel(x, y, {uint8_t(x / 8 + noise), uint8_t(y / 5 + noise), uint8_t((x + y) / 12)});
            }
        return p;
    }();
    return image;
}

const std::string& frame_file()
{
    static const std::string path = [] {
        std::string p = "/tmp/krel_bench_frame.ppm";
        std::ofstream file(p, std::ios::binary);
        file << "P6\n1920 1080\n255\n";
        file.write(reinterpret_cast<const char*>(frame().get_data()), frame().get_data_size());
        std::atexit([] { std::remove(frame_file().c_str()); });
        return p;
    }();
    return path;
}

void encode_jpeg_1080p(benchmark::State& state)
{
    krel::picture_rgb8 carrier;
    int32_t length = 0;
    for (auto _ : state)
        length = krel::picture_io::encode_jpeg(carrier, frame(), 90);
    state.counters["bytes"] = length;
}

void cjpeg_1080p(benchmark::State& state)
{
    const std::string command = "cjpeg -quality 90 -baseline " + frame_file() + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cjpeg failed");
}

} // namespace

BENCHMARK(encode_jpeg_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cjpeg_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
