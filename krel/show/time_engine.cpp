#include "krel/show/time_engine.h"

#include "krel/config_singleton_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/socket_udp.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sys/socket.h>

namespace krel::show
{

namespace
{

using lock = std::lock_guard<std::recursive_mutex>;

// Configuration toggle "Multicast UDP data".
constexpr int32_t multicast_toggle = 26;
constexpr const char* sync_group = "236.10.10.8";
constexpr int64_t master_timeout_ms = 5000;
// The date and time part: seven little-endian 16-bit numbers.
constexpr size_t system_time_bytes = 14;

// One process-wide timestamp throttles the missing-adapter warning.
std::atomic<int64_t> last_adapter_warning_ms{std::numeric_limits<int64_t>::min() / 2};

std::string format_double(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.16g", value);
    return text;
}

// Reads the blank-separated fields of a sync datagram. Every read fails
// rather than guess on a field that is missing or does not parse.
class sync_reader
{
  public:
    explicit sync_reader(const std::string& text) : text_(text) {}

    bool token(std::string& out)
    {
        skip_blanks();
        const size_t start = pos_;
        while (pos_ < text_.size() && !is_blank(text_[pos_]))
            ++pos_;
        out.assign(text_, start, pos_ - start);
        return !out.empty();
    }
    template <typename Integer> bool integer(Integer& out)
    {
        std::string field;
        if (!token(field))
            return false;
        const auto result = std::from_chars(field.data(), field.data() + field.size(), out);
        return result.ec == std::errc() && result.ptr == field.data() + field.size();
    }
    bool number(double& out)
    {
        std::string field;
        if (!token(field))
            return false;
        char* end = nullptr;
        out = std::strtod(field.c_str(), &end);
        return end == field.c_str() + field.size();
    }
    // After "SYST": one blank, then raw bytes (which may be blanks too).
    bool raw(size_t count, std::string& out)
    {
        if (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
        if (text_.size() - pos_ < count)
            return false;
        out.assign(text_, pos_, count);
        pos_ += count;
        return true;
    }
    size_t remaining() const { return text_.size() - pos_; }

  private:
    static bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skip_blanks()
    {
        while (pos_ < text_.size() && is_blank(text_[pos_]))
            ++pos_;
    }
    const std::string& text_;
    size_t pos_ = 0;
};

uint64_t sender_key_of(const sockaddr_in& address)
{
    return (uint64_t(ntohl(address.sin_addr.s_addr)) << 16) | ntohs(address.sin_port);
}

std::mutex sync_sources_mutex;
std::function<bool(const std::string&)> sync_sources;

bool sync_source_admitted(const std::string& address)
{
    std::lock_guard guard(sync_sources_mutex);
    return !sync_sources || sync_sources(address);
}

// The number after "ID", or -1.
int32_t datagram_id(const std::string& datagram)
{
    if (datagram.compare(0, 2, "ID") != 0)
        return -1;
    size_t at = 2;
    while (at < datagram.size() && datagram[at] == ' ')
        ++at;
    int32_t id = 0;
    size_t digits = 0;
    while (at < datagram.size() && digits < 4 && datagram[at] >= '0' && datagram[at] <= '9')
    {
        id = id * 10 + (datagram[at++] - '0');
        ++digits;
    }
    return digits == 0 || digits > 3 ? -1 : id;
}

} // namespace

time_engine::time_engine(int32_t framerate, bool networked) : framerate_(framerate), networked_(networked)
{
    if (!networked_)
        return;
    apply_multicast_option();
    log_stream::info() << "show::time_engine"
                       << " networked sync. Using network " << destination_address_
                       << (multicast_state_ > 0 ? " (multicast)" : " (broadcast)") << " ip_id : " << ip_id_;
}

time_engine::~time_engine() = default;

void time_engine::apply_multicast_option()
{
    lock guard(mutex_);
    const int32_t wanted = config_singleton::instance()->get_toggle(multicast_toggle) ? 1 : 0;
    if (wanted == multicast_state_)
        return;
    select_adapter(wanted > 0);
    multicast_state_ = wanted;
}

int64_t time_engine::clock_ms() const
{
    const timing::clock_source* clock = clock_;
    if (clock)
        return clock->now_ns() / 1'000'000;
    return timing::get_precise_time_ms();
}

void time_engine::set_clock(const timing::clock_source* clock)
{
    lock guard(mutex_);
    clock_ = clock;
}

std::string time_engine::get_adapter_address() const
{
    lock guard(mutex_);
    return adapter_address_;
}

void time_engine::select_adapter(bool multicast)
{
    if (!is_networked())
        return;
    auto sender = std::make_unique<socket::socket_udp>(0);
    auto receiver = std::make_unique<socket::socket_udp>(1);
    receiver->set_socket_shared(true);

    socket::adapter found;
    const int32_t network = get_network_id();
    socket::network_adapter_manager& adapters = *socket::network_adapter_manager::instance();
    // Addresses may have changed since the last look.
    adapters.update();
    const bool have =
        network != 0 ? adapters.get_adapter(network, found) : adapters.get_default_adapter(found);
    if (!have)
    {
        const int64_t now = timing::get_time_ms();
        int64_t last = last_adapter_warning_ms.load();
        if (now - last >= 5000 && last_adapter_warning_ms.compare_exchange_strong(last, now))
            log_stream::warning() << "time_engine : failed to find an adapter for network id : " << network
                                  << ". No sync can be sent or received"
                                  << "\n(Note: This issue may have been triggered several times.)";
        lock guard(mutex_);
        send_socket_ = std::move(sender);
        receive_socket_ = std::move(receiver);
        adapter_address_.clear();
        own_port_ = 0;
        return;
    }
    lock guard(mutex_);
    if (multicast)
    {
        destination_address_ = sync_group;
        sender->set_multicast_interface(found.ip);
        receiver->set_multicast_interface(found.ip);
        receiver->bind(uint16_t(sync_port_), "");
        receiver->join_multicast_group(sync_group, found.ip);
    }
    else
    {
        // The receiving socket is new and so in no group: there is nothing
        // to leave.
        receiver->bind(uint16_t(sync_port_), "");
        destination_address_ = found.broadcast;
    }
    ip_id_ = found.host_number;
    adapter_address_ = found.ip;
    own_port_ = 0;
    send_socket_ = std::move(sender);
    receive_socket_ = std::move(receiver);
}

std::string time_engine::compose_sync_message(int64_t now_ms)
{
    lock guard(mutex_);
    std::string text = "ID " + std::to_string(ip_id_) + " ST " + std::to_string(now_ms) + " TC " +
                       format_double(get_current_time(now_ms).get_usec()) + " SP " + format_double(speed_) +
                       " GR " + std::to_string(gr_frame_) + " GRT " + format_double(gr_time_.get_usec());
    if (!free_run_.empty())
    {
        text += " FRS " + std::to_string(free_run_.size());
        for (const auto& [id, value] : free_run_)
            text += " " + std::to_string(id) + " " + std::to_string(value);
        free_run_.clear();
    }
    if (send_system_time_)
    {
        master_system_time_ = timing::date_time(timing::date_time::now);
        const int16_t fields[7] = {master_system_time_.year_,        master_system_time_.month_,
                                   master_system_time_.day_,         master_system_time_.hour_,
                                   master_system_time_.minute_,      master_system_time_.second_,
                                   master_system_time_.milliseconds_};
        text += " SYST ";
        for (int16_t field : fields)
        {
            const auto value = uint16_t(field);
            text += char(value & 0xff);
            text += char(value >> 8);
        }
    }
    return text;
}

void time_engine::udp_send_sync()
{
    if (!is_networked())
        return;
    apply_multicast_option();
    std::unique_lock guard(mutex_);
    const int64_t now = clock_ms();
    if (now <= 0)
        return;
    std::string text = compose_sync_message(now) + "\n";
    if (!send_socket_ || destination_address_.empty())
        return;
    const std::string destination = destination_address_;
    const auto port = uint16_t(sync_port_);
    socket::socket_udp* sender = send_socket_.get();
    sender->send(text.data(), int32_t(text.size()), port, destination);
    if (own_port_ == 0)
    {
        sockaddr_in local{};
        socklen_t size = sizeof(local);
        if (getsockname(sender->get_handle(), reinterpret_cast<sockaddr*>(&local), &size) == 0)
            own_port_ = ntohs(local.sin_port);
    }
}

void time_engine::set_sync_sources(std::function<bool(const std::string& address)> admit)
{
    std::lock_guard guard(sync_sources_mutex);
    sync_sources = std::move(admit);
}

void time_engine::udp_receive_sync()
{
    if (is_networked())
        apply_multicast_option();
    std::unique_lock guard(mutex_);
    if (!receive_socket_)
        return;
    const int64_t now = clock_ms();
    struct arrival
    {
        std::string datagram;
        int64_t at = 0;
        bool own = false;
        uint64_t key = 0;
    };
    // Each sender's newest datagram of what waited.
    std::map<std::string, arrival> newest;
    size_t refused = 0;
    std::string refused_sender;
    for (size_t i = 0; i < max_datagrams_per_pass; ++i)
    {
        std::string datagram;
        const int32_t received = receive_socket_->receive(datagram, sync_port_, "", -1, "");
        // Nothing waits; an empty datagram (0) is passed over.
        if (received < 0)
            break;
        if (received == 0 || !networked_)
            continue;
        const sockaddr_in from = receive_socket_->get_sender();
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        // Only the show's servers keep time, each under its own address's id.
        if (!sync_source_admitted(text) || datagram_id(datagram) != int32_t(ntohl(from.sin_addr.s_addr) & 255))
        {
            ++refused;
            refused_sender = text;
            continue;
        }
        const int64_t age_ms = receive_socket_->get_arrival_age_us() / 1000;
        if (age_ms > max_datagram_age_ms)
            continue;
        arrival& kept = newest[std::string(text) + ":" + std::to_string(ntohs(from.sin_port))];
        kept.own = own_port_ != 0 && adapter_address_ == text && ntohs(from.sin_port) == own_port_;
        kept.key = sender_key_of(from);
        kept.at = now - age_ms;
        datagram.resize(size_t(received));
        kept.datagram = std::move(datagram);
    }
    // Once a minute per engine, on its own clock: what another engine of the
    // process reported says nothing of this one's senders.
    if (refused > 0 &&
        (last_refusal_report_ms_ < 0 || now - last_refusal_report_ms_ >= refusal_report_period_ms))
    {
        last_refusal_report_ms_ = now;
        ::krel::detail::log_repeated(
            log_level_warning, "show.time_engine",
            "time_engine : sync datagrams from " + refused_sender +
                " are refused (not a server of the show, or an ID that is not its address's).");
    }
    std::vector<arrival> ordered;
    for (auto& [sender, a] : newest)
        ordered.push_back(std::move(a));
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const arrival& x, const arrival& y) { return x.at < y.at; });
    for (const arrival& a : ordered)
        process_sync_message(a.datagram, a.at, a.own, a.key);
}

bool time_engine::process_sync_message(const std::string& datagram, int64_t now, bool own_sender,
                                       uint64_t sender_key)
{
    lock guard(mutex_);
    if (now <= 0)
        return false;
    if (datagram.compare(0, 2, "ID") != 0)
    {
        KREL_ASSERT(false, "time_engine::udp_receive_sync : invalid sync message");
        return false;
    }

    // The whole datagram is read before any of it is applied: a broken one
    // must not move the clock or the election.
    sync_reader reader(datagram);
    std::string token;
    int32_t id = 0;
    int64_t st = 0;
    double tc = 0.0;
    if (!reader.token(token) || !reader.integer(id) || !reader.token(token) || !reader.integer(st) ||
        !reader.token(token) || !reader.number(tc) || !std::isfinite(tc))
    {
        log_stream::error()
            << "time_engine::udp_receive_sync : sync message dropped, unreadable ID, ST or TC";
        return false;
    }
    double sp = 0.0;
    bool speed_usable = false;
    if (reader.token(token))
    {
        const bool read = reader.number(sp);
        if (read && !std::isfinite(sp))
        {
            log_stream::error() << "time_engine::udp_receive_sync : sync message dropped, speed not finite";
            return false;
        }
        speed_usable = read && token == "SP";
    }
    bool have_gr = false;
    uint32_t gr_frame = 0;
    if (reader.token(token) && token == "GR" && reader.integer(gr_frame))
        have_gr = true;
    else
        KREL_ASSERT(token == "GR");
    double grt = 0.0;
    bool have_grt = false;
    if (reader.token(token) && token == "GRT" && reader.number(grt))
    {
        if (!std::isfinite(grt))
        {
            log_stream::error() << "time_engine::udp_receive_sync : sync message dropped, GRT not finite";
            return false;
        }
        have_grt = true;
    }
    else
        KREL_ASSERT(token == "GRT");

    bool have_free_run = false;
    std::map<int32_t, int64_t> free_run;
    bool have_system_time = false;
    std::string system_time;
    bool more = reader.token(token);
    if (more && token == "FRS")
    {
        int32_t count = 0;
        // Each pair takes at least four characters ("1 2 "), so a count the
        // datagram cannot hold is a broken one.
        if (!reader.integer(count) || count < 0 || size_t(count) > reader.remaining() / 4)
        {
            log_stream::error() << "time_engine::udp_receive_sync : sync message dropped, bad FRS count";
            return false;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t clip = 0;
            int64_t value = 0;
            if (!reader.integer(clip) || !reader.integer(value))
            {
                log_stream::error() << "time_engine::udp_receive_sync : sync message dropped, bad FRS pair";
                return false;
            }
            if (clip >= 0)
                free_run[clip] = value;
        }
        have_free_run = true;
        more = reader.token(token);
    }
    if (more && token == "SYST")
    {
        if (!reader.raw(system_time_bytes, system_time))
        {
            log_stream::error() << "time_engine::udp_receive_sync : sync message dropped, SYST shorter than "
                                << system_time_bytes << " bytes";
            return false;
        }
        have_system_time = true;
    }

    // Master election: the lowest (id, sender) heard within the timeout.
    if (id != master_id_ || sender_key != master_sender_)
    {
        const bool fresh = master_id_ >= 0 && now - last_master_ms_ <= master_timeout_ms;
        const bool not_lower = id > master_id_ || (id == master_id_ && sender_key >= master_sender_);
        // The master itself, restarted on another port: followed at once.
        const bool restarted = id == master_id_ && sender_key != 0 && master_sender_ != 0 &&
                               (sender_key >> 16) == (master_sender_ >> 16) &&
                               now - last_master_ms_ > restart_silence_ms;
        if (fresh && not_lower && !restarted)
            return false;
        if (id != master_id_)
            log_stream::info() << "New sync master : " << id;
        master_id_ = id;
        master_sender_ = sender_key;
    }

    const int64_t diff = now - st;
    process_diff_.add_sample(diff - process_diff_base_);
    {
        const double mean = std::abs(process_diff_.get_mean_double());
        const double f = framerate_ > 1 ? double(framerate_) : 1.0;
        if (mean > process_diff_.get_std_dev() && mean >= double(max_system_time_frame_offset_) * 1e6 / f)
        {
            process_diff_base_ = diff;
            process_diff_.clear();
        }
    }

    if (have_gr)
        gr_frame_ = gr_frame;
    if (have_grt && grt > 0.0)
        gr_time_.set_usec(grt);
    if (!is_master_)
    {
        if (have_free_run)
            free_run_ = std::move(free_run);
        if (have_system_time)
        {
            int16_t fields[7];
            for (int i = 0; i < 7; ++i)
                fields[i] = int16_t(uint8_t(system_time[size_t(2 * i)]) |
                                    (uint16_t(uint8_t(system_time[size_t(2 * i + 1)])) << 8));
            master_system_time_.year_ = fields[0];
            master_system_time_.month_ = fields[1];
            master_system_time_.day_ = fields[2];
            master_system_time_.hour_ = fields[3];
            master_system_time_.minute_ = fields[4];
            master_system_time_.second_ = fields[5];
            master_system_time_.milliseconds_ = fields[6];
        }
    }
    last_master_ms_ = now;

    if (id == ip_id_ && own_sender)
    {
        is_master_ = true;
        return true;
    }
    is_master_ = false;
    if (speed_usable)
        speed_ = sp;
    const int64_t local = get_current_time(now).get_milliseconds();
    const auto d = int32_t(int64_t(std::trunc(tc / 1000.0)) - local);
    sync_diff_.add_sample(d);
    const double f = framerate_ > 1 ? double(framerate_) : 1.0;
    const double mean = std::abs(sync_diff_.get_mean_double());
    if (std::abs(double(d)) >= max_frame_offset_ * 1e6 / f ||
        (mean > sync_diff_.get_std_dev() && mean >= max_avg_frame_offset_))
    {
        base_time_.set_usec(tc);
        start_ms_ = now;
        sync_diff_.clear();
    }
    return true;
}

timing::time time_engine::get_current_time(int64_t now_ms) const
{
    lock guard(mutex_);
    const double now_us = double(now_ms != 0 ? now_ms : clock_ms()) * 1000.0;
    if (start_ms_ == 0)
        return timing::time(0.0);
    timing::time result = base_time_;
    if (speed_ != 0.0)
        result = result + speed_ * (now_us - double(start_ms_) * 1000.0);
    if (result <= timing::time(0.0))
        return timing::time(0.0);
    return result;
}

void time_engine::rebase(const timing::time& t, int64_t now_ms)
{
    base_time_ = t;
    gr_time_ = t;
    gr_frame_ = frame_counter_;
    start_ms_ = now_ms != 0 ? now_ms : clock_ms();
}

void time_engine::set_time(const timing::time& t, int64_t now_ms)
{
    lock guard(mutex_);
    rebase(t, now_ms);
}

void time_engine::set_speed(double speed)
{
    lock guard(mutex_);
    const timing::time current = get_current_time();
    const bool running = start_ms_ != 0 && std::abs(speed_) >= 0.001;
    if (!(running && base_time_ == current))
        rebase(current, 0);
    speed_ = speed;
}

double time_engine::get_speed() const
{
    lock guard(mutex_);
    return speed_;
}

int32_t time_engine::get_framerate() const
{
    lock guard(mutex_);
    return framerate_;
}

bool time_engine::set_framerate(int32_t framerate)
{
    lock guard(mutex_);
    if (framerate <= 0)
    {
        log_stream::warning() << "time_engine : frame rate " << framerate << " refused, the clock keeps "
                              << framerate_;
        return false;
    }
    const timing::time current = get_current_time();
    framerate_ = framerate;
    rebase(current, 0);
    return true;
}

bool time_engine::is_sync_master() const
{
    lock guard(mutex_);
    return is_master_;
}

bool time_engine::is_networked() const
{
    lock guard(mutex_);
    return networked_;
}

void time_engine::set_networked(bool networked)
{
    lock guard(mutex_);
    if (networked == networked_)
        return;
    networked_ = networked;
    is_master_ = false;
    master_id_ = -1;
    last_master_ms_ = 0;
}

int32_t time_engine::get_network_id() const
{
    lock guard(mutex_);
    return network_id_;
}

void time_engine::set_network_id(int32_t id)
{
    lock guard(mutex_);
    if (id == network_id_)
        return;
    network_id_ = id;
    select_adapter(multicast_state_ > 0);
}

int32_t time_engine::get_sync_port() const
{
    lock guard(mutex_);
    return sync_port_;
}

void time_engine::set_sync_port(int32_t port)
{
    lock guard(mutex_);
    if (port == sync_port_)
        return;
    sync_port_ = port;
    select_adapter(multicast_state_ > 0);
}

bool time_engine::is_master() const
{
    lock guard(mutex_);
    return is_master_;
}

void time_engine::set_master(bool master)
{
    lock guard(mutex_);
    is_master_ = master;
}

int64_t time_engine::get_last_master_ms() const
{
    lock guard(mutex_);
    return last_master_ms_;
}

void time_engine::set_last_master_ms(int64_t ms)
{
    lock guard(mutex_);
    last_master_ms_ = ms;
}

int32_t time_engine::get_master_id() const
{
    lock guard(mutex_);
    return master_id_;
}

int32_t time_engine::get_ip_id() const
{
    lock guard(mutex_);
    return ip_id_;
}

int32_t time_engine::get_multicast_state() const
{
    lock guard(mutex_);
    return multicast_state_;
}

bool time_engine::get_send_system_time() const
{
    lock guard(mutex_);
    return send_system_time_;
}

void time_engine::set_send_system_time(bool send)
{
    lock guard(mutex_);
    send_system_time_ = send;
}

timing::date_time time_engine::get_master_system_time() const
{
    lock guard(mutex_);
    return master_system_time_;
}

void time_engine::set_master_system_time(const timing::date_time& value)
{
    lock guard(mutex_);
    master_system_time_ = value;
}

double time_engine::get_max_frame_offset() const
{
    lock guard(mutex_);
    return max_frame_offset_;
}

void time_engine::set_max_frame_offset(double frames)
{
    lock guard(mutex_);
    max_frame_offset_ = frames;
}

double time_engine::get_max_avg_frame_offset() const
{
    lock guard(mutex_);
    return max_avg_frame_offset_;
}

void time_engine::set_max_avg_frame_offset(double value)
{
    lock guard(mutex_);
    max_avg_frame_offset_ = value;
}

uint32_t time_engine::get_max_system_time_frame_offset() const
{
    lock guard(mutex_);
    return max_system_time_frame_offset_;
}

void time_engine::set_max_system_time_frame_offset(uint32_t frames)
{
    lock guard(mutex_);
    max_system_time_frame_offset_ = frames;
}

uint32_t time_engine::get_frame_counter() const
{
    lock guard(mutex_);
    return frame_counter_;
}

uint32_t time_engine::get_gr_frame() const
{
    lock guard(mutex_);
    return gr_frame_;
}

timing::time time_engine::get_gr_time() const
{
    lock guard(mutex_);
    return gr_time_;
}

timing::time time_engine::get_base_time() const
{
    lock guard(mutex_);
    return base_time_;
}

int64_t time_engine::get_start_ms() const
{
    lock guard(mutex_);
    return start_ms_;
}

} // namespace krel::show
