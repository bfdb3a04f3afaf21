#include "krel/socket/video_stream_server.h"

#include "krel/log_stream.h"
#include "krel/socket/admission_service.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/video_stream_tags.h"
#include "krel/timing/clock.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace krel::socket
{
namespace
{

const char* log_module = "io.video_stream_server";
constexpr size_t send_buffer_size = 1048576;

std::atomic<frame_reader::maker> frame_reader_maker{nullptr};

// The first adapter with an address that is not loopback and a host number
// above 0.
bool suitable_adapter(adapter& out)
{
    auto* manager = network_adapter_manager::instance();
    manager->update();
    for (const adapter& a : manager->get_adapters())
        if (!a.ip.empty() && a.ip != "127.0.0.1" && a.host_number > 0)
        {
            out = a;
            return true;
        }
    return false;
}

// Moves the pointer inside the window that has the mouse or the keyboard,
// which is always one of ours, and clicks there by pushing the button events.
void move_pointer_in_own_window(int32_t x, int32_t y, bool click)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    SDL_Window* window = SDL_GetMouseFocus();
    if (window == nullptr)
        window = SDL_GetKeyboardFocus();
    if (window == nullptr)
        return;
    SDL_WarpMouseInWindow(window, x, y);
    if (!click)
        return;
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)})
    {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

} // namespace

video_stream_server::video_stream_server() : video_stream_server(false, settings{}) {}

video_stream_server::video_stream_server(bool enabled, settings options)
    : threading::thread("streamer"), settings_(std::move(options)), tcp_server_(settings_.request_port),
      frame_socket_(0), request_socket_(1), enabled_(enabled)
{
    if (!settings_.cursor)
        settings_.cursor = &move_pointer_in_own_window;
    if (!settings_.admission)
        settings_.admission = std::make_shared<admission_service>();
    tcp_server_.set_validity_check_interval(0);
    tcp_server_.set_line_delimiter(tcp_delimiter);
    // Viewers are taken only from the show's sources, a few per address,
    // with short requests that end in time.
    tcp_server_.set_address_filter([admission = settings_.admission](const std::string& address)
                                   { return admission->admit_show_control(address, "Video stream TCP"); });
    tcp_server_.set_max_peers(max_viewers, max_viewers_per_address);
    tcp_server_.set_max_message_length(max_request_length);
    tcp_server_.set_message_timeout(request_timeout_ms);
    tcp_server_.set_max_received_messages(max_datagrams_per_pass);
    send_buffer_.resize(send_buffer_size);
    frame_socket_.set_send_buffer_size(int32_t(send_buffer_size));
    // Bound now, so that no request sent before the first pass is lost.
    request_socket_.bind(uint16_t(settings_.request_port), "");
    adapter chosen;
    if (suitable_adapter(chosen))
        announce_address_ = chosen.broadcast;
    if (settings_.start_thread)
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        running_streamer_ = true;
        stopped_ = false;
        start();
    }
}

video_stream_server::~video_stream_server()
{
    stop_streamer();
}

void video_stream_server::stop_streamer()
{
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (!running_streamer_ && stopped_)
            return;
        running_streamer_ = false;
    }
    const int64_t begin = timing::get_time_ms();
    bool reported = false;
    while (true)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(lock_);
            if (stopped_)
                break;
        }
        if (!reported && timing::get_time_ms() - begin > 5000)
        {
            std::printf("ERROR : Thread did not stop within 5 Secs \n");
            std::fflush(stdout);
            // The members stay until the thread has ended: keep waiting.
            reported = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
}

int64_t video_stream_server::now() const
{
    return settings_.clock ? settings_.clock() : timing::get_time_ms();
}

void video_stream_server::set_frame_reader_maker(frame_reader::maker make)
{
    frame_reader_maker.store(make);
}

void video_stream_server::set_enabled(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    enabled_ = on;
}

bool video_stream_server::is_enabled() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return enabled_;
}

int video_stream_server::get_mode() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return mode_;
}

std::string video_stream_server::get_unicast_address() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return unicast_address_;
}

std::vector<std::string> video_stream_server::get_stream_names() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::vector<std::string> names;
    for (const auto& [name, stream] : streams_)
        names.push_back(name);
    return names;
}

bool video_stream_server::get_stream(const std::string& name, video_stream& out) const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const auto found = streams_.find(name);
    if (found == streams_.end())
        return false;
    out = found->second;
    return true;
}

void video_stream_server::run(void*)
{
    while (true)
    {
        bool enabled = false;
        {
            std::lock_guard<std::recursive_mutex> lock(lock_);
            if (!running_streamer_)
            {
                stopped_ = true;
                return;
            }
            enabled = enabled_;
        }
        if (enabled)
        {
            update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

video_stream& video_stream_server::add_stream(const std::string& name)
{
    auto found = streams_.find(name);
    if (found != streams_.end())
        return found->second;
    video_stream& stream = streams_[name];
    stream.name = name;
    adapter chosen;
    const int32_t host_number = suitable_adapter(chosen) ? chosen.host_number : 0;
    stream.id = stream_count_ + 256 * host_number;
    ++stream_count_;
    return stream;
}

void video_stream_server::send_stream_list()
{
    if (!settings_.announce)
        return;
    const int64_t time = now();
    if (last_announce_ >= 0 && time - last_announce_ <= 1000)
        return;
    last_announce_ = time;
    std::string list;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (streams_.empty() || announce_address_.empty())
            return;
        list = std::string(video_streams_open_tag);
        for (const auto& [name, stream] : streams_)
            list += std::string(stream_name_open_tag) + name + std::string(stream_name_close_tag) +
                    std::string(stream_id_open_tag) + std::to_string(stream.id) +
                    std::string(stream_id_close_tag);
        list += std::string(video_streams_close_tag);
    }
    request_socket_.send(list.data(), int32_t(list.size()), uint16_t(settings_.announce_port),
                         announce_address_);
}

bool video_stream_server::is_admitted_sender(const std::string& ip)
{
    return settings_.admission->admit_show_control(ip, "Video stream UDP");
}

void video_stream_server::receive_requests()
{
    bool marked = false;
    for (int count = 0; count < max_datagrams_per_pass; ++count)
    {
        std::string datagram;
        const int32_t size =
            request_socket_.receive(datagram, settings_.request_port, "", socket_udp::max_datagram_size, "");
        if (size <= 0)
        {
            if (tcp_server_.get_client_count() > 0)
            {
                const auto addresses = tcp_server_.get_client_addresses();
                const std::string viewer = addresses.size() == 1 ? addresses.front() : std::string();
                for (const std::string& message : tcp_server_.get_received_messages())
                {
                    if (message.find("tcp") != std::string::npos)
                    {
                        std::lock_guard<std::recursive_mutex> lock(lock_);
                        mode_ = mode_tcp;
                    }
                    handle_request(message, viewer);
                }
            }
            return;
        }
        const std::string sender = request_socket_.get_sender_ip();
        // A stranger neither registers as a viewer nor points in our window.
        if (!is_admitted_sender(sender))
            continue;
        if (datagram.find("multicast") != std::string::npos)
        {
            std::lock_guard<std::recursive_mutex> lock(lock_);
            mode_ = mode_multicast;
            marked = true;
        }
        if (datagram.find("unicast") != std::string::npos)
        {
            std::lock_guard<std::recursive_mutex> lock(lock_);
            mode_ = mode_unicast;
            unicast_address_ = sender;
            marked = true;
        }
        if (marked)
            handle_request(datagram, sender);
        if (datagram.find(mouse_tag) != std::string::npos)
            handle_mouse(datagram, sender);
    }
}

void video_stream_server::handle_request(const std::string& text, const std::string& viewer)
{
    stream_request request;
    if (!parse_stream_request(text, request))
        return;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const auto found = streams_.find(request.name);
    if (found == streams_.end())
        return;
    video_stream& stream = found->second;
    if (request.width > 0)
        stream.width = request.width;
    if (request.height > 0)
        stream.height = request.height;
    if (request.width > 0 && request.height > 0)
    {
        stream.requested_sizes.emplace_back(request.width, request.height);
        while (stream.requested_sizes.size() > video_stream::max_requested_sizes)
            stream.requested_sizes.pop_front();
    }
    stream.request_time = now();
    if (!viewer.empty())
    {
        stream.viewers[viewer] = stream.request_time;
        std::erase_if(stream.viewers, [&](const auto& entry)
                      { return stream.request_time - entry.second >= request_window_ms; });
    }
}

void video_stream_server::handle_mouse(const std::string& text, const std::string& sender)
{
    mouse_message message;
    if (!parse_mouse_message(text, message))
        return;
    int32_t x = 0, y = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        const auto found = streams_.find(message.name);
        if (found == streams_.end())
            return;
        const video_stream& stream = found->second;
        // Only a viewer of this stream within the last second may point.
        bool allowed = false;
        const auto viewer = stream.viewers.find(sender);
        if (viewer != stream.viewers.end() && now() - viewer->second < request_window_ms)
            allowed = true;
        if (!allowed && now() - stream.request_time < request_window_ms && stream.request_time > 0)
        {
            const auto peers = tcp_server_.get_client_addresses();
            allowed = std::find(peers.begin(), peers.end(), sender) != peers.end();
        }
        if (!allowed)
        {
            KREL_LOG_THROTTLED(5000, log_level_warning, log_module,
                               "Pointer message from " + sender +
                                   ", which does not watch the stream, ignored");
            return;
        }
        const auto& r = stream.region;
        const double width = r[3][0] - r[0][0];
        const double height = r[1][1] - r[0][1];
        x = int32_t(message.x * width + r[0][0]);
        y = int32_t(message.y * height + r[0][1]);
    }
    settings_.cursor(x, y, message.click);
}

bool video_stream_server::send_frame(const uint8_t* container, size_t size, int32_t id, int32_t frame_number,
                                     int mode, const std::string& unicast_address)
{
    size_t offset = 0;
    int64_t failing_since = -1;
    while (true)
    {
        if (mode == mode_tcp && tcp_server_.get_client_count() > 0 &&
            tcp_server_.get_max_send_queue_size() >= tcp_queue_limit)
        {
            log_stream::warning(log_module) << "TCP buffers are full";
            return true;
        }
        const size_t length =
            video_frame::make_datagram(send_buffer_.data(), container, size, offset, id, frame_number);
        if (length == 0)
            return true;
        int32_t sent = 0;
        if (mode == mode_multicast)
            sent = frame_socket_.send(send_buffer_.data(), int32_t(length), uint16_t(settings_.frame_port),
                                      settings_.multicast_group);
        else if (mode == mode_unicast)
            sent = frame_socket_.send(send_buffer_.data(), int32_t(length), uint16_t(settings_.frame_port),
                                      unicast_address);
        else if (tcp_server_.get_client_count() > 0 &&
                 tcp_server_.get_max_send_queue_size() < tcp_queue_limit)
        {
            tcp_server_.send_to_all(std::string(reinterpret_cast<const char*>(send_buffer_.data()), length));
            sent = int32_t(length);
        }
        if (sent > int32_t(video_frame::header_size))
        {
            offset += size_t(sent) - video_frame::header_size;
            failing_since = -1;
        }
        else
        {
            // A chunk that cannot go out is retried for a while, never for
            // ever, and never past a stop.
            const int64_t time = timing::get_time_ms();
            if (failing_since < 0)
                failing_since = time;
            bool stopping = false;
            {
                std::lock_guard<std::recursive_mutex> lock(lock_);
                stopping = settings_.start_thread && !running_streamer_;
            }
            if (stopping || time - failing_since >= settings_.chunk_retry_ms)
            {
                ++dropped_frames_;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::yield();
    }
}

bool video_stream_server::update()
{
    send_stream_list();
    receive_requests();

    std::unique_lock<std::recursive_mutex> lock(lock_);
    video_stream* chosen = nullptr;
    for (auto it = streams_.rbegin(); it != streams_.rend(); ++it)
        if (it->second.picture_time > it->second.request_time &&
            it->second.picture_time > it->second.sent_time)
        {
            chosen = &it->second;
            break;
        }
    if (chosen == nullptr)
        return false;
    const std::string name = chosen->name;
    cache_entry& entry = cache_[name];
    entry.key = chosen->request_key();
    std::swap(entry.raw, chosen->picture);
    const int32_t frame_number = chosen->frame_number;
    const int32_t id = chosen->id;
    const int mode = mode_;
    const std::string unicast_address = unicast_address_;
    // The entry of this stream is only touched by this thread.
    picture_rgb8& raw = entry.raw;
    picture_rgb8& container = entry.container;
    lock.unlock();

    const int32_t jpeg_size = picture_io::encode_jpeg(container, raw, 75);
    current_id_ = id;
    if (jpeg_size > 0)
    {
        if (mode == mode_multicast && multicast_interface_.empty())
        {
            adapter chosen_adapter;
            multicast_interface_ = suitable_adapter(chosen_adapter) ? chosen_adapter.ip : std::string();
            frame_socket_.set_multicast_interface(multicast_interface_);
            log_stream::info(log_module) << "UDP Multicast INTERFACE : " << multicast_interface_;
        }
        send_frame(container.get_data(), size_t(container.get_data_size()), id, frame_number, mode,
                   unicast_address);
    }

    lock.lock();
    const auto found = streams_.find(name);
    if (found != streams_.end())
        found->second.sent_time = now();
    return true;
}

bool video_stream_server::feed(const std::string& name, int32_t width, int32_t height, const uint8_t* rgb)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    video_stream& stream = add_stream(name);
    if (now() - stream.request_time >= request_window_ms || stream.request_time == 0)
        return false;
    stream.set_pic_data(width, height, rgb, now());
    ++stream.frame_number;
    return true;
}

bool video_stream_server::read_gl(const std::string& name, const texture_source& source)
{
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        video_stream& stream = add_stream(name);
        if (stream.request_time == 0 || now() - stream.request_time >= request_window_ms)
            return false;
    }
    const gl::texture_rectangle* texture = source ? source() : nullptr;
    frame_reader* reader = reader_of(name);
    if (texture == nullptr || reader == nullptr)
        return false;
    return reader->read_texture(*texture, [&](int32_t width, int32_t height)
                                { return read_region_into_stream(name, 0, 0, width, height); });
}

void video_stream_server::set_stream_region(const std::string& name, int32_t x, int32_t y, int32_t width,
                                            int32_t height)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    add_stream(name).region = {{{double(x), double(y)},
                                {double(x), double(y) + height},
                                {double(x) + width, double(y) + height},
                                {double(x) + width, double(y)}}};
}

bool video_stream_server::read_gl(const std::string& name, int32_t x, int32_t y, int32_t width,
                                  int32_t height)
{
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        video_stream& stream = add_stream(name);
        if (stream.request_time == 0 || now() - stream.request_time >= request_window_ms)
            return false;
    }
    set_stream_region(name, x, y, width, height);
    if (width <= 0 || height <= 0)
        return false;
    return read_region_into_stream(name, x, y, width, height);
}

// Scales the source (a rectangle of the bound read framebuffer) to the
// capture size, reads it into the stream's pixel
// buffer pair, and hands the picture read by the previous call over.
bool video_stream_server::read_region_into_stream(const std::string& name, int32_t source_x, int32_t source_y,
                                                  int32_t source_width, int32_t source_height)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    video_stream& stream = streams_[name];
    const auto [width, height] = capture_size(stream.requested_sizes, source_width, source_height);
    if (width <= 0 || height <= 0)
        return false;
    const int64_t bytes = int64_t(width) * height * 3;
    if (bytes > INT32_MAX)
        return false;

    frame_reader* reader = reader_of(name);
    if (reader == nullptr)
        return false;
    return reader->read(source_x, source_y, source_width, source_height, width, height,
                        [&](const uint8_t* pixels)
                        {
                            stream.set_pic_data(width, height, pixels, now());
                            ++stream.frame_number;
                        });
}

frame_reader* video_stream_server::reader_of(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::unique_ptr<frame_reader>& reader = readers_[name];
    if (!reader)
        if (const frame_reader::maker make = frame_reader_maker.load())
            reader = make();
    return reader.get();
}

} // namespace krel::socket
