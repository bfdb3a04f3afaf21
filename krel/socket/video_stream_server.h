#pragma once

#include "krel/picture.h"
#include "krel/singleton.h"
#include "krel/socket/frame_reader.h"
#include "krel/socket/socket_udp.h"
#include "krel/socket/tcp_server.h"
#include "krel/socket/video_stream.h"
#include "krel/threading/win32/thread_win32_impl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krel::gl
{
class texture_rectangle;
} // namespace krel::gl

namespace krel::socket
{
class admission_service;

// Lets viewers on the network watch named pictures of this server as JPEG
// streams and point into them. The owners of the pictures call read_gl every
// frame; a picture is copied from the GPU only while a viewer asked for it
// within the last second. The streamer thread answers requests, compresses
// the newest picture of a requested stream and sends it in datagrams of at
// most 65000 bytes by multicast, unicast or TCP, and announces the stream
// list once per second.
class video_stream_server : public singleton<video_stream_server>, public threading::thread
{
  public:
    // Moves the pointer to a point of our own window and, when asked, clicks
    // the left button there once.
    using cursor_function = std::function<void(int32_t x, int32_t y, bool click)>;
    using clock_function = std::function<int64_t()>;
    using texture_source = std::function<const gl::texture_rectangle*()>;

    struct settings
    {
        int request_port = 8890; // UDP requests and the TCP server
        int frame_port = 8888;
        int announce_port = 8891;
        std::string multicast_group = "236.10.10.13";
        bool start_thread = true;
        // The stream list goes to the first adapter's broadcast address.
        bool announce = true;
        // Milliseconds of a monotonic clock.
        clock_function clock;
        cursor_function cursor;
        // How long one chunk is retried before its frame is dropped.
        int64_t chunk_retry_ms = 1000;
        // Who may watch and point: the show-control sources of this
        // service (a service of its own when empty).
        std::shared_ptr<admission_service> admission;
    };
    // Limits of the request server: short requests, a few per address.
    static constexpr size_t max_request_length = 4096;
    static constexpr int max_viewers_per_address = 4;
    static constexpr int max_viewers = 64;
    static constexpr int64_t request_timeout_ms = 5000;

    static constexpr int mode_multicast = 0;
    static constexpr int mode_unicast = 1;
    static constexpr int mode_tcp = 2;
    static constexpr int64_t request_window_ms = 1000;
    static constexpr int max_datagrams_per_pass = 20;
    static constexpr int tcp_queue_limit = 500;
    static constexpr const char* tcp_delimiter = "</PmxStream>";

    // The singleton: streaming disabled.
    video_stream_server();
    video_stream_server(bool enabled, settings options);
    ~video_stream_server() override;

    void set_enabled(bool on);
    bool is_enabled() const;

    // How every server reads its streams' pictures back from the GPU; without
    // a maker read_gl hands nothing over.
    static void set_frame_reader_maker(frame_reader::maker make);

    // Main thread, with the GL context current. Registers the stream; while
    // it is requested, draws the source texture at the requested size and
    // hands the picture read by the previous call over. True when a picture
    // was handed over.
    bool read_gl(const std::string& name, const texture_source& source);
    // The same for a region of the current read framebuffer.
    bool read_gl(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height);
    // Hands a picture of RGB bytes over directly while the stream is requested
    // (sources already on the CPU). True when it was taken.
    bool feed(const std::string& name, int32_t width, int32_t height, const uint8_t* rgb);

    // Where the stream's picture lies on the screen, for pointer messages
    // (owners that feed pictures set it; read_gl with a region sets it too).
    void set_stream_region(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height);

    // One pass of the streamer: stream list, requests, one stream sent.
    bool update();
    void on_thread_start() override {}
    void run(void* argument) override;

    int get_mode() const;
    std::string get_unicast_address() const;
    // Frames dropped because a chunk could not be sent in time.
    int64_t get_dropped_frames() const { return dropped_frames_.load(); }
    std::vector<std::string> get_stream_names() const;
    // A copy of the stream's state, false for an unknown name.
    bool get_stream(const std::string& name, video_stream& out) const;
    tcp_server& get_tcp_server() { return tcp_server_; }

  private:
    struct cache_entry
    {
        std::string key;
        picture_rgb8 raw;
        picture_rgb8 container;
    };

    video_stream& add_stream(const std::string& name);
    int64_t now() const;
    void send_stream_list();
    void receive_requests();
    void handle_request(const std::string& text, const std::string& viewer);
    void handle_mouse(const std::string& text, const std::string& sender);
    // The source rule: the show-control sources (the loopback and this
    // machine's own subnets unless configured); a refusal is logged.
    bool is_admitted_sender(const std::string& ip);
    // Sends the container; false when the frame was dropped.
    bool send_frame(const uint8_t* container, size_t size, int32_t id, int32_t frame_number, int mode,
                    const std::string& unicast_address);
    bool read_region_into_stream(const std::string& name, int32_t source_x, int32_t source_y,
                                 int32_t source_width, int32_t source_height);
    // The stream's reader, made on first use; null without a maker.
    frame_reader* reader_of(const std::string& name);
    void stop_streamer();

    mutable std::recursive_mutex lock_;
    bool running_streamer_ = false;
    bool stopped_ = true;
    std::vector<uint8_t> send_buffer_;
    std::map<std::string, video_stream> streams_;
    std::map<std::string, std::unique_ptr<frame_reader>> readers_;
    int32_t stream_count_ = 0;
    settings settings_;
    tcp_server tcp_server_;
    socket_udp frame_socket_;
    socket_udp request_socket_;
    // One entry per stream, whatever sizes were asked for.
    std::map<std::string, cache_entry> cache_;
    std::string unicast_address_;
    std::string multicast_interface_;
    std::string announce_address_;
    int64_t last_announce_ = -1;
    double bandwidth_limit_ = 0.0;
    int32_t current_id_ = 0;
    int mode_ = mode_multicast;
    bool enabled_ = false;
    std::atomic<int64_t> dropped_frames_{0};
};

} // namespace krel::socket
