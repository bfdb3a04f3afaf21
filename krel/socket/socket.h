#pragma once

#include "krel/noncopyable.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krel::socket
{

// Socket error codes. The program's logs and its peers' logs name errors by
// the Winsock numbers, so the POSIX errno values are mapped onto them.
enum socket_error : uint32_t
{
    error_intr = 10004,
    error_acces = 10013,
    error_fault = 10014,
    error_inval = 10022,
    error_mfile = 10024,
    error_pipe = 10032,
    error_wouldblock = 10035,
    error_inprogress = 10036,
    error_already = 10037,
    error_notsock = 10038,
    error_destaddrreq = 10039,
    error_msgsize = 10040,
    error_prototype = 10041,
    error_noprotoopt = 10042,
    error_protonosupport = 10043,
    error_opnotsupp = 10045,
    error_afnosupport = 10047,
    error_addrinuse = 10048,
    error_addrnotavail = 10049,
    error_netdown = 10050,
    error_netunreach = 10051,
    error_netreset = 10052,
    error_connaborted = 10053,
    error_connreset = 10054,
    error_nobufs = 10055,
    error_isconn = 10056,
    error_notconn = 10057,
    error_shutdown = 10058,
    error_timedout = 10060,
    error_connrefused = 10061,
    error_hostdown = 10064,
    error_hostunreach = 10065,
    error_notinitialised = 10093,
};

// The socket error code of an errno value; values without a socket meaning
// are returned unchanged.
uint32_t error_from_errno(int error);
// The calling thread's last socket error, as a socket error code.
uint32_t get_last_error();

// The line delimiter of the byte streams between servers; a message of one
// "?" followed by it is the keep-alive probe.
inline constexpr const char* inter_server_delimiter = "UUID_3989D57F_17A4_46CD_9851_5E8E0DFF87BF";

// Base of every socket class: logs under the module name the class gives.
class log_object
{
  public:
    virtual ~log_object() = default;
    virtual std::string log_name() const = 0;

    // Hands the text to the log manager at the level, under log_name().
    void log(const std::string& text, int32_t level) const;

  private:
    mutable std::recursive_mutex log_mutex_;
};

// The IPv4 address of a host given by name or dotted address.
class host_info : public log_object
{
  public:
    explicit host_info(const std::string& host);
    std::string log_name() const override { return "network.host_info"; }

    std::string ip = "-1";    // dotted address; "-1" when the host is unknown
    std::string broadcast;    // the address with its last part replaced by 255
    int32_t host_number = -1; // the last part of the address
};

// One IPv4 socket handle with its stream operations. Every operation takes the
// socket's recursive lock, except the blocking waits, which run without it so
// that another thread can always close the socket (a close wakes them).
class socket : public log_object, public noncopyable
{
  public:
    enum type_t : int32_t
    {
        stream = 0,
        datagram = 1,
    };
    struct adopt_t
    {
    };

    static constexpr size_t buffer_size = 7168;
    // The most one receive_bytes call reads: a peer that floods cannot hold
    // its reader in one call (the rest is read by the next one).
    static constexpr size_t max_read_per_call = 65536;
    // The most a socket keeps of lines (and probes) the system could not
    // take at once; past it send_line refuses the line.
    static constexpr size_t max_unsent = 1 << 20;
    // How long a connection attempt may take before it counts as timed out.
    static constexpr int connect_timeout_ms = 5000;
    // The pause after a refused attempt, before the caller may try again.
    static constexpr int refusal_pause_ms = 1000;

    explicit socket(int32_t type);
    // Adopts a handle returned by accept().
    socket(int accepted_handle, adopt_t);
    ~socket() override;

    // Counts the sockets of the process; the first start and the last end
    // are logged as the system's socket start-up and clean-up.
    static bool start();
    static void end();
    static std::string error_name(uint32_t code);
    static int32_t get_start_count();
    // How often the socket system has been started since the process began.
    static int32_t get_startup_calls();

    std::string log_name() const override { return "network.socket"; }
    // Closes the handle and opens a fresh one of the same type.
    virtual void reset();

    void close();
    bool connect(const std::string& host, uint16_t port, bool verbose);
    bool is_connected() const;
    // Sends the keep-alive probe; false when the connection is gone.
    bool is_valid();
    // Sends never wait for the peer: they hand the system what it takes at
    // once and give the number of bytes it took (fewer than asked when its
    // buffer is full), or a negative value when it took none (the last error
    // tells why: would-block is no failure). The caller keeps the rest for
    // its next turn. A rest that send_line or is_valid kept goes out first;
    // while it cannot, nothing else is sent.
    int32_t send_bytes(const void* data, uint64_t length);
    int32_t send_chunked(const void* data, uint64_t length);
    // Sends the text and a line feed. What the system does not take at once
    // is kept and sent before anything else; the result is the number of
    // bytes sent or kept, negative when the line was refused.
    int32_t send_line(std::string text);
    // Sends what send_line and is_valid kept; true when nothing is left.
    bool flush();
    size_t get_unsent_size() const;
    // Appends what is waiting, at most max_read_per_call bytes. An orderly
    // end of the stream gives 0 and marks the connection lost.
    int32_t receive_bytes(std::string& out);
    // Looks, without reading, whether the peer has ended the stream (the
    // connection is then marked lost) or the connection failed.
    bool has_ended();
    void note_error(uint32_t error);
    void set_socket_mode(int32_t mode);
    bool enable_tcp_no_delay(bool on);
    bool set_send_buffer_size(int32_t size);
    bool set_receive_buffer_size(int32_t size);
    int32_t get_send_buffer_size();
    int32_t get_receive_buffer_size();
    // Reads the remote address of the handle into the address; true on success.
    bool set_in_address();

    // Ends a connection attempt or the pause after a refusal that another
    // thread is in, at once. Owners call it before they stop that thread.
    void interrupt();
    // Like interrupt, but it lasts: until cancel(false), every attempt and
    // pause ends at once, also one that starts after the call.
    void cancel(bool on);
    // The error of the last failed connection attempt (0 after a success).
    uint32_t get_last_connect_error() const;

    bool is_lost() const;
    void clear_lost();
    std::string get_address() const;
    int get_handle() const;
    int32_t get_type() const { return type_; }
    int32_t get_mode() const;
    std::recursive_mutex& get_lock() const { return lock_; }

    // Text received but not yet cut into messages (peer sockets).
    std::string pending_;

  protected:
    // Opens a fresh handle of type_ into handle_ (under the lock).
    void open_handle();
    // A blocking call on the handle runs between these two, without the lock:
    // begin gives the handle (or -1) and marks the call; a close meanwhile shuts
    // the handle down, which wakes the call, and closes it when the call ends.
    int begin_blocking_call();
    void end_blocking_call();
    // Waits until the pause ends or interrupt() is called.
    void pause(int milliseconds);

    mutable std::recursive_mutex lock_;
    int handle_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::string address_;
    const int32_t type_;
    int32_t mode_ = 0;
    bool connected_ = false;
    bool lost_ = false;
    bool refusal_reported_ = false;

  private:
    // One connection attempt on the handle, run without the lock.
    bool connect_handle(int handle, int32_t mode, const void* address, size_t length, uint32_t& error);
    void interrupt_if_other_thread_connects();

    bool stop_waiting() const { return interrupted_.load() || cancelled_.load(); }
    // Hands `bytes` to the system; what it does not take is appended to
    // unsent_. False when the connection failed (error tells why).
    bool send_keeping_rest(const std::string& bytes, uint32_t& error);

    std::string unsent_;
    uint32_t last_connect_error_ = 0;
    int blocking_calls_ = 0;
    std::vector<int> deferred_closes_;

    std::mutex interrupt_mutex_;
    std::condition_variable interrupt_condition_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<std::thread::id> connecting_thread_{};
};

class socket_client : public socket
{
  public:
    socket_client() : socket(stream) {}
    std::string log_name() const override { return "network.socket.client"; }
};

// A listening TCP socket bound to a port on every interface.
class socket_server : public socket
{
  public:
    socket_server(uint16_t port, int32_t backlog, int32_t non_blocking);
    std::string log_name() const override { return "network.socket.server"; }
};

} // namespace krel::socket
