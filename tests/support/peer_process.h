#pragma once

// Real network peers for the socket tests: a program (nc, socat, python3)
// run as a child process whose standard input the test writes and whose
// standard output it reads, and a scripted python3 peer that opens TCP and
// UDP sockets on command.

#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace krel::test
{

class peer_process
{
  public:
    // argv[0] is looked up in PATH. Standard error joins standard output.
    explicit peer_process(const std::vector<std::string>& argv);
    ~peer_process();
    peer_process(const peer_process&) = delete;
    peer_process& operator=(const peer_process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void write(const std::string& text);
    void close_input();
    // Everything the program wrote so far.
    std::string output() const;
    // Waits until the output holds `count` bytes (false at the limit).
    bool wait_for_size(size_t count, int timeout_ms) const;
    // Waits until the output holds the text at or after `from` (false at the
    // limit); `found` gets its position.
    bool wait_for(const std::string& text, int timeout_ms, size_t from = 0, size_t* found = nullptr) const;
    // Kills the program (when it still runs) and collects it.
    void kill_and_wait();

  private:
    void read_output();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
};

// python3 running a small socket program driven line by line:
//   tcp NAME HOST PORT [RCVBUF|-] [SOURCE]   connect, answers "ok LOCALPORT"
//   listen NAME ADDRESS PORT                 a listening socket
//   accept NAME CONNECTION                   the next connection, "ok REMOTE"
//   send NAME HEX                            send all bytes
//   read NAME COUNT                          read exactly COUNT bytes, "ok HEX"
//   drain NAME                               what has arrived so far, "ok HEX"
//   closed NAME                              waits until the peer ends the stream
//   close NAME / reset NAME                  close, or abort with a reset
//   udp NAME ADDRESS PORT [GROUP_INTERFACE]  bind (joining ADDRESS when it is a group)
//   sendto NAME HOST PORT HEX                one datagram
//   recvfrom NAME                            one datagram, "ok SENDER HEX"
// Every command is answered with one line, "ok ..." or "error ...".
class python_peer
{
  public:
    python_peer();
    // Sends the command and waits for its answer line (empty at the limit).
    std::string command(const std::string& line, int timeout_ms = 20000);
    bool ok(const std::string& line, int timeout_ms = 20000)
    {
        return command(line, timeout_ms).rfind("ok", 0) == 0;
    }
    peer_process& process() { return process_; }

  private:
    peer_process process_;
    size_t read_ = 0;
};

std::string to_hex(const std::string& bytes);
std::string from_hex(const std::string& hex);

// The receive queue (bytes the program has not read) of this namespace's
// TCP or UDP socket bound to the local port (and connected to the remote
// port when given); the largest when several sockets share the port, -1
// when there is none.
long long socket_receive_queue(bool tcp, int local_port, int remote_port = 0);

} // namespace krel::test
