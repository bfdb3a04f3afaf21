#include "krel/socket/admission_service.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/source_filter.h"
#include "krel/socket/video_stream_server.h"
#include "tests/support/ffmpeg_fixture.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace krel::socket
{
namespace
{

using sizes = std::deque<std::pair<int32_t, int32_t>>;

// --- the wire form and the request texts, as pure functions ---

TEST(video_frame, containers_are_cut_into_chunks_of_at_most_64976_bytes)
{
    struct
    {
        size_t rows;
        std::vector<std::pair<size_t, size_t>> chunks; // offset, chunk bytes
    } cases[] = {
        {1, {{0, 3072}}},
        {21, {{0, 64512}}},
        {22, {{0, 64976}, {64976, 2608}}},
        {43, {{0, 64976}, {64976, 64976}, {129952, 132096 - 129952}}},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> container(c.rows * video_frame::row_bytes);
        for (size_t i = 0; i < container.size(); ++i)
            container[i] = uint8_t(i * 7);
        std::vector<uint8_t> datagram(video_frame::header_size + video_frame::max_chunk);
        size_t offset = 0;
        std::vector<std::pair<size_t, size_t>> seen;
        while (size_t length = video_frame::make_datagram(datagram.data(), container.data(), container.size(),
                                                          offset, 0x12345, 0x01020304))
        {
            ASSERT_LE(length, 65000u);
            const size_t chunk = length - video_frame::header_size;
            seen.emplace_back(offset, chunk);
            EXPECT_EQ(std::string(datagram.begin(), datagram.begin() + 10), "<sgrabber>");
            const uint8_t* h = datagram.data();
            EXPECT_EQ((h[10] << 8) | h[11], 0x2345); // the id's low 16 bits
            EXPECT_EQ((h[12] << 8) | h[13], 1024);
            EXPECT_EQ(size_t((h[14] << 8) | h[15]), c.rows);
            EXPECT_EQ((size_t(h[16]) << 24) | (size_t(h[17]) << 16) | (size_t(h[18]) << 8) | h[19], offset);
            EXPECT_EQ((h[20] << 24) | (h[21] << 16) | (h[22] << 8) | h[23], 0x01020304);
            EXPECT_EQ(0, std::memcmp(h + video_frame::header_size, container.data() + offset, chunk));
            offset += chunk;
        }
        EXPECT_EQ(seen, c.chunks) << c.rows << " rows";
    }
}

TEST(video_frame, a_jpeg_of_whole_rows_gets_one_row_of_filler)
{
    // encode_jpeg sizes the container as JPEG size / 3072 + 1 rows.
    picture_rgb8 input(64, 48), container;
    std::memset(input.get_data(), 90, size_t(input.get_data_size()));
    const int32_t size = picture_io::encode_jpeg(container, input, 75);
    ASSERT_GT(size, 0);
    EXPECT_EQ(container.get_width(), 1024);
    EXPECT_EQ(container.get_height(), size / 3072 + 1);
}

TEST(video_stream_requests, stream_requests_are_read_without_throwing)
{
    struct
    {
        std::string text;
        bool read;
        std::string name;
        int32_t width, height;
    } cases[] = {
        {"<s>main</s><w>320</w><h>180</h> unicast", true, "main", 320, 180},
        {"<s>main</s> multicast", true, "main", -1, -1},
        {"<s>a</s>b</s><w>x</w><h>99999999999999999999</h>", true, "a</s>b", -1, -1},
        {"<w>320</w></s><s>", false, "", -1, -1},
        {"no tags", false, "", -1, -1},
        {"<s>n</s><w>-5</w><h> 12</h>", true, "n", -5, 12},
    };
    for (const auto& c : cases)
    {
        stream_request request;
        ASSERT_EQ(parse_stream_request(c.text, request), c.read) << c.text;
        if (!c.read)
            continue;
        EXPECT_EQ(request.name, c.name) << c.text;
        EXPECT_EQ(request.width, c.width) << c.text;
        EXPECT_EQ(request.height, c.height) << c.text;
    }
}

TEST(video_stream_requests, pointer_messages_need_finite_positions_inside_the_picture)
{
    struct
    {
        std::string text;
        bool read;
        bool click;
    } cases[] = {
        {"<mouse><s>main</s> move 0.5 0.25 1 1", true, true},
        {"<mouse><s>main</s> move 0.5 0.25 1 0", true, false},
        {"<mouse><s>main</s> move 1.5 0.25 1 1", false, false},
        {"<mouse><s>main</s> move nan 0.25 1 1", false, false},
        {"<mouse><s>main</s> move -0.1 0.25 1 1", false, false},
        {"<mouse><s>main</s> move 0.5", false, false},
    };
    for (const auto& c : cases)
    {
        mouse_message message;
        ASSERT_EQ(parse_mouse_message(c.text, message), c.read) << c.text;
        if (c.read)
        {
            EXPECT_EQ(message.click, c.click) << c.text;
        }
    }
}

TEST(video_stream_requests, the_capture_size_follows_the_largest_request_the_source_and_its_aspect)
{
    struct
    {
        sizes requested;
        int32_t source_width, source_height;
        std::pair<int32_t, int32_t> expected;
    } cases[] = {
        {{}, 1920, 1080, {0, 0}},
        {{{320, 180}}, 1920, 1080, {320, 180}},
        // The largest width and the largest height, then the 16:9 shape.
        {{{320, 500}, {640, 100}}, 1920, 1080, {640, 360}},
        // Portrait source: the width follows the height.
        {{{1000, 400}}, 1080, 1920, {225, 400}},
        // Never larger than the source, however large the request.
        {{{2000000000, 2000000000}}, 1920, 1080, {1920, 1080}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture_size(c.requested, c.source_width, c.source_height), c.expected);
}

// --- the server in a private network, driven pass by pass ---

class video_stream_server_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        network_adapter_manager::instance()->update();
    }

    void TearDown() override
    {
        server_.reset();
        log_capture::TearDown();
    }

    void make_server()
    {
        video_stream_server::settings options;
        options.start_thread = false;
        options.clock = [this] { return now_ms_.load(); };
        options.cursor = [this](int32_t x, int32_t y, bool click) {
            pointer_.push_back({x, y, click ? 1 : 0});
        };
        server_ = std::make_unique<video_stream_server>(true, options);
    }

    // Sends a datagram from the peer's socket and lets the server read it.
    void request(test::python_peer& peer, const std::string& socket_name, const std::string& text)
    {
        ASSERT_TRUE(peer.ok("sendto " + socket_name + " 127.0.0.1 8890 " + test::to_hex(text)));
        server_->update();
    }

    std::atomic<int64_t> now_ms_{100000};
    std::vector<std::array<int32_t, 3>> pointer_;
    std::unique_ptr<video_stream_server> server_;
};

TEST_F(video_stream_server_test, requests_keep_the_last_30_sizes_and_choose_the_mode)
{
    make_server();
    test::python_peer viewer;
    ASSERT_TRUE(viewer.ok("udp v 127.0.0.1 0"));
    const std::vector<uint8_t> pixel = {1, 2, 3};
    // Unknown streams are ignored; the first feed makes the stream known.
    request(viewer, "v", "<s>main</s><w>10</w><h>10</h> unicast");
    EXPECT_FALSE(server_->feed("main", 1, 1, pixel.data()));
    video_stream stream;
    ASSERT_TRUE(server_->get_stream("main", stream));
    EXPECT_EQ(stream.request_time, 0);
    EXPECT_EQ(stream.id, 256); // first stream, host number 1 of 10.77.0.1

    for (int i = 1; i <= 35; ++i)
        request(viewer, "v",
                "<s>main</s><w>" + std::to_string(i) + "</w><h>" + std::to_string(100 + i) +
                    "</h> multicast unicast");
    ASSERT_TRUE(server_->get_stream("main", stream));
    ASSERT_EQ(stream.requested_sizes.size(), 30u);
    EXPECT_EQ(stream.requested_sizes.front(), std::make_pair(6, 106));
    EXPECT_EQ(stream.requested_sizes.back(), std::make_pair(35, 135));
    EXPECT_EQ(stream.request_key(), "<s>main</s><w>35</w><h>135</h>");
    EXPECT_EQ(server_->get_mode(), video_stream_server::mode_unicast);
    EXPECT_EQ(server_->get_unicast_address(), "127.0.0.1");

    request(viewer, "v", "<s>main</s> multicast");
    EXPECT_EQ(server_->get_mode(), video_stream_server::mode_multicast);
    ASSERT_TRUE(server_->get_stream("main", stream));
    EXPECT_EQ(stream.requested_sizes.size(), 30u); // no size: nothing added
    EXPECT_TRUE(server_->feed("main", 1, 1, pixel.data()));
}

TEST_F(video_stream_server_test, the_stream_list_is_broadcast_at_most_once_a_second)
{
    make_server();
    test::python_peer listener;
    ASSERT_TRUE(listener.ok("udp l 0.0.0.0 8891"));
    server_->update(); // no streams: nothing sent
    server_->set_stream_region("b", 0, 0, 1, 1);
    server_->set_stream_region("a", 0, 0, 1, 1);
    now_ms_ += 500;
    server_->update(); // within the second
    now_ms_ += 501;
    server_->update();
    now_ms_ += 999;
    server_->update();
    now_ms_ += 2;
    server_->update();
    const std::string list = "<video_streams><s>a</s><id>257</id><s>b</s><id>256</id></video_streams>";
    for (int i = 0; i < 2; ++i)
    {
        const std::string answer = listener.command("recvfrom l");
        ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        EXPECT_EQ(test::from_hex(answer.substr(answer.rfind(' ') + 1)), list);
    }
    EXPECT_EQ(listener.command("drain l"), "ok ");
}

// Only a viewer that asked for the stream within the last second points,
// and only inside the picture.
TEST_F(video_stream_server_test, pointer_messages_come_only_from_current_viewers)
{
    make_server();
    server_->set_stream_region("main", 100, 50, 200, 100);
    test::python_peer peers;
    ASSERT_TRUE(peers.ok("udp viewer 127.0.0.1 0"));
    ASSERT_TRUE(peers.ok("udp stranger 10.77.0.1 0"));
    request(peers, "viewer", "<s>main</s> unicast");
    request(peers, "viewer", "<mouse><s>main</s> click 0.5 0.25 1 1");
    request(peers, "viewer", "<mouse><s>main</s> move 0.25 0.5 1 0");
    request(peers, "viewer", "<mouse><s>main</s> move 2.0 0.5 1 1");
    ASSERT_TRUE(
        peers.ok("sendto stranger 127.0.0.1 8890 " + test::to_hex("<mouse><s>main</s> click 0.1 0.1 1 1")));
    server_->update();
    const std::vector<std::array<int32_t, 3>> expected = {{200, 75, 1}, {150, 100, 0}};
    EXPECT_EQ(pointer_, expected);
    now_ms_ += 1000;
    request(peers, "viewer", "<mouse><s>main</s> click 0.5 0.25 1 1");
    EXPECT_EQ(pointer_, expected);
}

// A sender outside the show's sources neither becomes a viewer (by any mode
// of request) nor points; its connections to the request port are closed.
TEST_F(video_stream_server_test, senders_outside_the_shows_sources_neither_watch_nor_point)
{
    video_stream_server::settings options;
    options.start_thread = false;
    options.clock = [this] { return now_ms_.load(); };
    options.cursor = [this](int32_t x, int32_t y, bool click) { pointer_.push_back({x, y, click ? 1 : 0}); };
    options.admission = std::make_shared<admission_service>();
    options.admission->show_control_sources().clear();
    options.admission->show_control_sources().add("127.0.0.1");
    server_ = std::make_unique<video_stream_server>(true, options);
    server_->set_stream_region("main", 100, 50, 200, 100);
    test::python_peer peers;
    ASSERT_TRUE(peers.ok("udp stranger 10.77.0.1 0"));
    for (const std::string text : {"<s>main</s> multicast", "<s>main</s> unicast",
                                   "<mouse><s>main</s> click 0.5 0.25 1 1"})
        request(peers, "stranger", text);
    EXPECT_TRUE(pointer_.empty());
    EXPECT_EQ(server_->get_unicast_address(), "");
    EXPECT_TRUE(logged("Video stream UDP : texts from 10.77.0.1 are refused"));
    ASSERT_TRUE(peers.ok("tcp t 10.77.0.1 8890 - 10.77.0.1"));
    EXPECT_TRUE(peers.ok("closed t"));
    // The admitted viewer is served.
    ASSERT_TRUE(peers.ok("udp viewer 127.0.0.1 0"));
    request(peers, "viewer", "<s>main</s> unicast");
    request(peers, "viewer", "<mouse><s>main</s> click 0.5 0.25 1 1");
    EXPECT_EQ(pointer_, (std::vector<std::array<int32_t, 3>>{{200, 75, 1}}));
}

// --- a GL test pattern watched by a python3 viewer, decoded by ffmpeg ---

// Sends "<s>name</s><w>320</w><h>180</h> MODE" every 500 ms, reassembles
// one whole frame from the datagrams (or the TCP stream) by their headers
// and writes the container to the file; prints the header fields.
const char* viewer_script = R"(
import sys, socket, struct, time, select
mode, name, out = sys.argv[1], sys.argv[2], sys.argv[3]
request = ('<s>%s</s><w>320</w><h>180</h> %s' % (name, mode)).encode()
def complete(parts, rows):
    return sum(len(c) for c in parts.values()) == rows * 3072
frames = {}
if mode == 'tcp':
    s = socket.create_connection(('127.0.0.1', 8890))
    buf, last = b'', 0
    while True:
        if time.time() - last > 0.5:
            s.sendall(request + b'</PmxStream>'); last = time.time()
        if select.select([s], [], [], 0.1)[0]:
            buf += s.recv(1 << 20)
        while len(buf) >= 24:
            ident, width, rows, offset, number = struct.unpack('>HHHIi', buf[10:24])
            length = min(64976, rows * 3072 - offset)
            if len(buf) < 24 + length + 12: break
            assert buf[:10] == b'<sgrabber>' and buf[24 + length:36 + length] == b'</PmxStream>'
            frames.setdefault(number, {})[offset] = buf[24:24 + length]
            buf = buf[36 + length:]
            if complete(frames[number], rows): break
        else: continue
        if frames and any(complete(p, rows) for p in frames.values()): break
else:
    r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    r.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    r.bind(('', 8888))
    if mode == 'multicast':
        r.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton('236.10.10.13') + socket.inet_aton('10.77.0.1'))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    last = 0
    while True:
        if time.time() - last > 0.5:
            s.sendto(request, ('127.0.0.1', 8890)); last = time.time()
        if not select.select([r], [], [], 0.1)[0]: continue
        d = r.recv(70000)
        assert len(d) <= 65000 and d[:10] == b'<sgrabber>'
        ident, width, rows, offset, number = struct.unpack('>HHHIi', d[10:24])
        frames.setdefault(number, {})[offset] = d[24:]
        if complete(frames[number], rows): break
parts = frames[number]
open(out, 'wb').write(b''.join(parts[o] for o in sorted(parts)))
print('frame id=%d width=%d rows=%d chunks=%d' % (ident, width, rows, len(parts)), flush=True)
)";

class video_stream_gl_test : public gl::test::gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        network_adapter_manager::instance()->update();
        window_ = make_window("stream", 64, 48);
        ASSERT_TRUE(window_);
        // The pattern: four coloured quarters and a grey bar, 320 x 180.
        glGenFramebuffers(1, &pattern_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, pattern_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        glEnable(GL_SCISSOR_TEST);
        const float colours[4][3] = {
            {0.9f, 0.1f, 0.1f}, {0.1f, 0.8f, 0.2f}, {0.1f, 0.2f, 0.9f}, {0.9f, 0.9f, 0.2f}};
        for (int q = 0; q < 4; ++q)
        {
            glScissor((q % 2) * width / 2, (q / 2) * height / 2, width / 2, height / 2);
            glClearColor(colours[q][0], colours[q][1], colours[q][2], 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glScissor(0, 60, width, 30);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // The reference, top row first.
        std::vector<uint8_t> bottom_up(size_t(width) * height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
        reference_.resize(bottom_up.size());
        for (int row = 0; row < height; ++row)
            std::memcpy(&reference_[size_t(row) * width * 3],
                        &bottom_up[size_t(height - 1 - row) * width * 3], size_t(width) * 3);
    }

    void TearDown() override
    {
        server_.reset();
        if (pattern_)
        {
            glDeleteFramebuffers(1, &pattern_);
            glDeleteRenderbuffers(1, &colour_);
        }
        window_.reset();
        gl_fixture::TearDown();
    }

    // Runs the server's passes and the captures on this thread until the
    // viewer has a whole frame; the decoded picture's PSNR against the
    // pattern.
    double watch(const std::string& mode, std::string& viewer_line)
    {
        video_stream_server::settings options;
        options.start_thread = false;
        server_ = std::make_unique<video_stream_server>(true, options);
        const std::string folder = "/tmp/velkran_stream_" + std::to_string(getpid()) + "_" + mode;
        const std::string container = folder + ".bin";
        test::peer_process viewer({"python3", "-c", viewer_script, mode, "main", container});
        size_t found = 0;
        for (int pass = 0; pass < 20000 && !viewer.wait_for("frame", 0, 0, &found); ++pass)
        {
            server_->update();
            glBindFramebuffer(GL_READ_FRAMEBUFFER, pattern_);
            server_->read_gl("main", 0, 0, width, height);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            usleep(1000);
        }
        viewer_line = viewer.output();
        if (viewer_line.find("frame") == std::string::npos)
            return 0.0;
        const std::string decoded = folder + ".rgb";
        if (!test::run_ffmpeg(
                {"-f", "mjpeg", "-i", container, "-f", "rawvideo", "-pix_fmt", "rgb24", decoded}))
            return 0.0;
        const std::vector<uint8_t> pixels = test::read_bytes(decoded);
        std::remove(container.c_str());
        std::remove(decoded.c_str());
        if (pixels.size() != reference_.size())
            return 0.0;
        double error = 0.0;
        for (size_t i = 0; i < pixels.size(); ++i)
            error += std::pow(double(pixels[i]) - double(reference_[i]), 2.0);
        error /= double(pixels.size());
        return error == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / error);
    }

    static constexpr int width = 320;
    static constexpr int height = 180;
    std::unique_ptr<gl::gl_window> window_;
    GLuint pattern_ = 0, colour_ = 0;
    std::vector<uint8_t> reference_;
    std::unique_ptr<video_stream_server> server_;
};

TEST_F(video_stream_gl_test, viewers_decode_the_captured_picture_in_every_mode)
{
    for (const std::string mode : {"unicast", "multicast", "tcp"})
    {
        std::string viewer_line;
        const double psnr = watch(mode, viewer_line);
        EXPECT_GT(psnr, 35.0) << mode << ": " << viewer_line;
        // First stream of host 10.77.0.1: id 256; the 1024-wide container.
        EXPECT_NE(viewer_line.find("frame id=256 width=1024"), std::string::npos)
            << mode << ": " << viewer_line;
        server_.reset();
    }
}

// The read-back goes through two buffers in turn: the first capture after a
// size change hands nothing over, the second hands the first one's picture.
TEST_F(video_stream_gl_test, each_capture_hands_over_the_picture_read_by_the_one_before)
{
    video_stream_server::settings options;
    options.start_thread = false;
    // The server's clock stands still: a request stays current however long
    // a busy machine takes between it and the captures.
    options.clock = [] { return int64_t(100000); };
    server_ = std::make_unique<video_stream_server>(true, options);
    test::python_peer viewer;
    ASSERT_TRUE(viewer.ok("udp v 127.0.0.1 0"));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, pattern_);
    EXPECT_FALSE(server_->read_gl("main", 0, 0, width, height)); // not requested yet
    // The server's passes run until one has taken the request (a loaded
    // machine may deliver the datagram after the first pass).
    auto ask = [&](const std::string& size, int32_t asked_width)
    {
        ASSERT_TRUE(viewer.ok("sendto v 127.0.0.1 8890 " + test::to_hex("<s>main</s>" + size + " unicast")));
        ASSERT_TRUE(test::wait_until(
            [&]
            {
                server_->update();
                video_stream taken;
                return server_->get_stream("main", taken) && !taken.viewers.empty() && taken.width == asked_width;
            },
            10000));
    };
    ask("", 0);
    // Requested without a size: 0 x 0, nothing to capture.
    EXPECT_FALSE(server_->read_gl("main", 0, 0, width, height));
    ask("<w>160</w><h>90</h>", 160);
    EXPECT_FALSE(server_->read_gl("main", 0, 0, width, height));
    // The second call hands over what the first one read.
    EXPECT_TRUE(server_->read_gl("main", 0, 0, width, height));
    video_stream stream;
    ASSERT_TRUE(server_->get_stream("main", stream));
    ASSERT_EQ(stream.picture.get_width(), 160);
    ASSERT_EQ(stream.picture.get_height(), 90);
    EXPECT_EQ(stream.frame_number, 0);
    // Bottom-left of the pattern (red) is the last row's first pixel.
    const uint8_t* last_row = stream.picture.get_data() + size_t(89) * 160 * 3;
    EXPECT_NEAR(last_row[0], 230, 2);
    EXPECT_NEAR(last_row[1], 26, 2);
    // A larger request makes new buffers: one call without a picture again.
    ask("<w>320</w><h>180</h>", 320);
    EXPECT_FALSE(server_->read_gl("main", 0, 0, width, height));
    EXPECT_TRUE(server_->read_gl("main", 0, 0, width, height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

} // namespace
} // namespace krel::socket

namespace krel::socket
{
namespace
{

// In TCP mode with the only viewer gone, a frame waits a bounded time and is
// dropped; a streamer thread blocked that way still stops at once.
TEST_F(video_stream_server_test, a_frame_nobody_can_take_is_dropped)
{
    for (bool threaded : {false, true})
    {
        video_stream_server::settings options;
        options.start_thread = threaded;
        options.clock = [this] { return now_ms_.load(); };
        options.chunk_retry_ms = threaded ? 600000 : 50;
        server_ = std::make_unique<video_stream_server>(!threaded, options);
        server_->set_stream_region("main", 0, 0, 4, 4);
        {
            test::python_peer viewer;
            ASSERT_TRUE(viewer.ok("tcp t 127.0.0.1 8890"));
            ASSERT_TRUE(viewer.ok("send t " + test::to_hex("<s>main</s> tcp</PmxStream>")));
            ASSERT_TRUE(
                test::wait_until([&] { return server_->get_tcp_server().get_received_count() == 1; }, 10000));
            if (!threaded)
                server_->update();
            else
            {
                server_->set_enabled(true);
                ASSERT_TRUE(test::wait_until(
                    [&] { return server_->get_mode() == video_stream_server::mode_tcp; }, 10000));
            }
        }
        ASSERT_TRUE(
            test::wait_until([&] { return server_->get_tcp_server().get_client_count() == 0; }, 10000));
        const std::vector<uint8_t> pixels(4 * 4 * 3, 128);
        now_ms_ += 1; // a picture newer than the request
        ASSERT_TRUE(server_->feed("main", 4, 4, pixels.data()));
        if (!threaded)
        {
            EXPECT_TRUE(server_->update());
            EXPECT_EQ(server_->get_dropped_frames(), 1);
        }
        // Threaded: the streamer now retries for minutes; destruction ends it.
        server_.reset();
    }
}

} // namespace
} // namespace krel::socket

namespace krel::socket
{
namespace
{

// Without a cursor function of its own the server moves the pointer inside
// our focused window and clicks there by pushing one press and one release.
TEST_F(video_stream_gl_test, a_click_message_clicks_once_in_our_own_window)
{
    window_.reset();
    window_ = make_window("pointer", 200, 100, 0, true);
    SDL_Window* sdl_window = window_->get_hwnd();
    ASSERT_NE(sdl_window, nullptr);
    SDL_WarpMouseInWindow(sdl_window, 10, 10);
    for (int i = 0; i < 50 && SDL_GetMouseFocus() != sdl_window; ++i)
    {
        SDL_PumpEvents();
        usleep(20000);
    }
    if (SDL_GetMouseFocus() != sdl_window && SDL_GetKeyboardFocus() != sdl_window)
        GTEST_SKIP() << "the window has no focus on this display";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    video_stream_server::settings options;
    options.start_thread = false;
    server_ = std::make_unique<video_stream_server>(true, options);
    server_->set_stream_region("main", 0, 0, 200, 100);
    test::python_peer viewer;
    ASSERT_TRUE(viewer.ok("udp v 127.0.0.1 0"));
    for (const std::string text : {"<s>main</s> unicast", "<mouse><s>main</s> click 0.5 0.5 1 1",
                                   "<mouse><s>main</s> move 0.25 0.5 1 0"})
    {
        ASSERT_TRUE(viewer.ok("sendto v 127.0.0.1 8890 " + test::to_hex(text)));
        server_->update();
    }
    SDL_PumpEvents();
    std::vector<SDL_Event> events(64);
    const int count = SDL_PeepEvents(events.data(), int(events.size()), SDL_GETEVENT, SDL_MOUSEBUTTONDOWN,
                                     SDL_MOUSEBUTTONUP);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(events[0].type, Uint32(SDL_MOUSEBUTTONDOWN));
    EXPECT_EQ(events[1].type, Uint32(SDL_MOUSEBUTTONUP));
    EXPECT_EQ(events[0].button.windowID, SDL_GetWindowID(sdl_window));
    EXPECT_EQ(events[0].button.x, 100);
    EXPECT_EQ(events[0].button.y, 50);
}

} // namespace
} // namespace krel::socket
