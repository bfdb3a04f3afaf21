#pragma once

#include "krel/timing/date_time.h"
#include "krel/timing/moving_average.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace krel::socket
{
class socket_udp;
}

namespace krel::timing
{
class clock_source;
}

namespace krel::show
{

// The clock of a show: a base time, the engine-clock tick at which it was
// taken and a speed. Seeking, playing, pausing and speed changes re-base it,
// so it never jumps; it reads 0 until it is first set, and never below 0.
// Every operation takes the engine's recursive mutex, which callers that
// read several fields together take themselves (get_mutex).
//
// The show's own clock is networked: it takes part in the time sync between
// servers, whose state it holds (the exchange itself is the time sync's).
// The clocks of sequence proxies, sub-sequences and time-driven parameters
// are not networked.
class time_engine
{
  public:
    explicit time_engine(int32_t framerate = 30000, bool networked = false);
    ~time_engine();
    time_engine(const time_engine&) = delete;
    time_engine& operator=(const time_engine&) = delete;

    // The engine clock in milliseconds (the precise clock, or the clock set
    // here: servers sharing one process in tests each get their own).
    int64_t clock_ms() const;
    void set_clock(const timing::clock_source* clock);
    // The show time at the clock reading now_ms (0: the clock now).
    timing::time get_current_time(int64_t now_ms = 0) const;
    // Re-bases at t from the clock reading now_ms (0: the clock now).
    void set_time(const timing::time& t, int64_t now_ms = 0);
    // Re-bases at the current time (unless running with an unchanged base)
    // and runs at the speed from there; 0 pauses, negative runs backwards.
    void set_speed(double speed);
    void play() { set_speed(1.0); }
    void pause() { set_speed(0.0); }
    double get_speed() const;

    int32_t get_framerate() const;
    // Stores a positive rate and re-bases at the current time, so the time
    // does not jump. A rate of 0 or below is refused (logged) and the engine
    // keeps its rate; the result tells whether it was taken.
    bool set_framerate(int32_t framerate);

    // Network sync state.
    bool is_sync_master() const;
    bool is_networked() const;
    // A change resets the election: not master, no master, no message.
    void set_networked(bool networked);
    int32_t get_network_id() const;
    void set_network_id(int32_t id);
    int32_t get_sync_port() const;
    void set_sync_port(int32_t port);
    bool is_master() const;
    void set_master(bool master);
    int64_t get_last_master_ms() const;
    void set_last_master_ms(int64_t ms);
    int32_t get_master_id() const;
    int32_t get_ip_id() const;
    int32_t get_multicast_state() const;
    const std::string& get_destination_address() const { return destination_address_; }
    // Clip id -> value, filled by the show update and sent by the sync;
    // callers hold the mutex.
    std::map<int32_t, int64_t>& get_free_run_table() { return free_run_; }
    bool get_send_system_time() const;
    void set_send_system_time(bool send);
    timing::date_time get_master_system_time() const;
    void set_master_system_time(const timing::date_time& value);

    // Tolerances of the sync, saved with the show.
    double get_max_frame_offset() const;
    void set_max_frame_offset(double frames);
    double get_max_avg_frame_offset() const;
    void set_max_avg_frame_offset(double value);
    uint32_t get_max_system_time_frame_offset() const;
    void set_max_system_time_frame_offset(uint32_t frames);

    // The external frame count and its value at the last re-base (nothing
    // supplies one yet: both stay 0), and the time of the last re-base.
    uint32_t get_frame_counter() const;
    uint32_t get_gr_frame() const;
    timing::time get_gr_time() const;
    timing::time get_base_time() const;
    int64_t get_start_ms() const;

    std::recursive_mutex& get_mutex() const { return mutex_; }

    // The sync exchange. select_adapter opens the sockets on the adapter of
    // the network id (the default adapter for 0), by multicast or broadcast.
    void select_adapter(bool multicast);
    void udp_send_sync();
    // Reads every waiting datagram and applies each sender's newest, at the
    // time it arrived (its age is the system's stamp): a backlog neither
    // drags the clock back nor races it forward. Datagrams of senders the
    // sync sources refuse, or whose ID is not their address's last number,
    // are dropped.
    void udp_receive_sync();
    // Which senders the sync takes (every engine of the process asks it;
    // all senders while none is set).
    static void set_sync_sources(std::function<bool(const std::string& address)> admit);
    // Datagrams read in one pass at most; older ones than this are dropped.
    static constexpr size_t max_datagrams_per_pass = 1024;
    static constexpr int64_t max_datagram_age_ms = 1000;
    // Refused sync datagrams are reported at most this often.
    static constexpr int64_t refusal_report_period_ms = 60000;
    // A master heard again under the same id and address from another port
    // after this much silence restarted: it is followed at once.
    static constexpr int64_t restart_silence_ms = 250;
    // The sync message of this server at clock reading now_ms, without its
    // line feed; empties the free-run table it carries.
    std::string compose_sync_message(int64_t now_ms);
    // Applies one received datagram at clock reading now_ms. own_sender: it
    // came from this engine's own sending socket. False when it was dropped.
    bool process_sync_message(const std::string& datagram, int64_t now_ms, bool own_sender,
                              uint64_t sender_key = 0);
    // The adapter address the sync uses (empty without an adapter).
    std::string get_adapter_address() const;

  private:
    // Follows configuration toggle 26 ("Multicast UDP data"); the adapter and
    // sockets that go with it belong to the sync exchange.
    void apply_multicast_option();
    void rebase(const timing::time& t, int64_t now_ms);

    mutable std::recursive_mutex mutex_;
    timing::time base_time_;
    int64_t start_ms_ = 0;
    double speed_ = 1.0;
    int32_t framerate_;
    uint32_t frame_counter_ = 0;
    uint32_t gr_frame_ = 0;
    timing::time gr_time_;
    bool networked_;
    bool is_master_ = false;
    int32_t master_id_ = -1;
    // Address and port of the master's datagrams: ties between equal ids go
    // to the lower sender, unless it is the master's own address after a
    // silence (a restarted master).
    uint64_t master_sender_ = 0;
    const timing::clock_source* clock_ = nullptr;
    std::string adapter_address_;
    uint16_t own_port_ = 0;
    int64_t last_master_ms_ = 0;
    int64_t last_refusal_report_ms_ = -1;
    int32_t ip_id_ = -1;
    int32_t network_id_ = 0;
    int32_t sync_port_ = 60031;
    int32_t multicast_state_ = -1;
    std::string destination_address_;
    std::unique_ptr<socket::socket_udp> send_socket_;
    std::unique_ptr<socket::socket_udp> receive_socket_;
    std::map<int32_t, int64_t> free_run_;
    timing::moving_average sync_diff_{"Time engine sync diff:", 1000, 30};
    timing::moving_average process_diff_{"Time engine process time sync diff:", 1000, 30};
    int64_t process_diff_base_ = 0;
    bool send_system_time_ = false;
    timing::date_time master_system_time_;
    double max_frame_offset_ = 0.5;
    double max_avg_frame_offset_ = 0.1;
    uint32_t max_system_time_frame_offset_ = 2;
};

} // namespace krel::show
