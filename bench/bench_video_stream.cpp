// Streaming one 1280 x 720 picture in unicast over loopback (JPEG at quality
// 75, cut into datagrams, sent), against libjpeg-turbo compressing the same
// picture plus sendto of the same datagrams.

#include "krel/socket/video_stream_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int width = 1280;
constexpr int height = 720;
constexpr int request_port = 58890;
constexpr int frame_port = 58888;

std::vector<uint8_t> make_picture()
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t(((x / 40) + (y / 40)) % 2 ? 200 : 40);
        }
    return rgb;
}

// Takes the frames so the loopback queue never fills.
int make_sink()
{
    const int sink = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 8 << 20;
    setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(frame_port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sink, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    return sink;
}

void drain(int sink)
{
    static std::vector<char> buffer(70000);
    while (recv(sink, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0)
    {
    }
}

void video_stream_unicast_720p(benchmark::State& state)
{
    const std::vector<uint8_t> picture = make_picture();
    const int sink = make_sink();
    std::atomic<int64_t> now{1000};
    krel::socket::video_stream_server::settings options;
    options.request_port = request_port;
    options.frame_port = frame_port;
    options.start_thread = false;
    options.announce = false;
    options.clock = [&] { return now.load(); };
    krel::socket::video_stream_server server(true, options);
    server.set_stream_region("bench", 0, 0, width, height);

    const int viewer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(request_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "<s>bench</s><w>1280</w><h>720</h> unicast";
    int64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (frames % 100 == 0)
        {
            sendto(viewer, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            server.update(); // takes the request
        }
        now += 1;
        server.feed("bench", width, height, picture.data());
        now += 1;
        drain(sink);
        state.ResumeTiming();
        if (!server.update())
            state.SkipWithError("no frame sent");
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    close(viewer);
    close(sink);
}

void libjpeg_and_sendto_720p(benchmark::State& state)
{
    const std::vector<uint8_t> picture = make_picture();
    const int sink = make_sink();
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 1 << 20;
    setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(frame_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<uint8_t> datagram(65000);
    int64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        drain(sink);
        state.ResumeTiming();
        jpeg_compress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long out_size = 0;
        jpeg_mem_dest(&info, &out, &out_size);
        info.image_width = width;
        info.image_height = height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 75, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height)
        {
            JSAMPROW row = const_cast<uint8_t*>(&picture[size_t(info.next_scanline) * width * 3]);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        for (size_t offset = 0; offset < out_size; offset += 64976)
        {
            const size_t chunk = std::min<size_t>(64976, out_size - offset);
            std::memcpy(datagram.data() + 24, out + offset, chunk);
            sendto(sender, datagram.data(), chunk + 24, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        }
        std::free(out);
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    close(sender);
    close(sink);
}

BENCHMARK(video_stream_unicast_720p)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(libjpeg_and_sendto_720p)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
