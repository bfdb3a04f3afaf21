#pragma once

#include "krel/log_manager_impl.h"
#include "krel/noncopyable.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace krel
{

struct log_message;
class signal_token_base;

namespace socket
{
class mesh_network;
}

// Sends this server's log messages to the other servers of the show network
// over the mesh on UDP port 55507, and adds the messages they send to this
// server's log under their names. Owned by the log manager.
//
// A received message is taken only from a known, connected server of the
// mesh (the mesh drops every other datagram), and it is stored under the name
// the mesh knows that server by, whatever name the message claims. What
// another server sends is outside input: a datagram without a message is
// dropped, control characters other than line breaks and tabs (terminal
// escape sequences) are replaced before the text reaches the console or the
// log file, and each server may add at most max_modules_per_peer module names
// (later ones are logged under the root module).
class network_log_manager : public log_forwarder, public noncopyable
{
  public:
    static constexpr uint16_t port = 55507;
    static constexpr size_t max_modules_per_peer = 256;

    network_log_manager();
    ~network_log_manager() override;

    // Makes every log manager made from now on send through a network log of
    // its own (the program's start-up calls it).
    static void install();

    // The mesh opens its sockets once it knows the servers of the network
    // (its host table), from start() until stop().
    void start() override;
    void stop() override;
    bool is_running() const override;

    // Sends a message of this server to the other servers; nothing while the
    // mesh is stopped. Called with no lock held. A message too long for one
    // datagram is cut.
    void send(const log_message& record) override;
    std::unique_ptr<signal_token_base> connect_changed(std::function<void()> callback) override;
    // A message from another server, on the mesh's receiving thread.
    void on_received(const char* bytes, uint64_t count);

    // <network_log_manager><network><mesh_network>...</mesh_network></network></network_log_manager>
    void write(std::ostream& os) const;
    // Reads that element; when the next element is another one the stream
    // stays where it was and the settings are unchanged.
    void read(std::istream& is);

    // The project document's section: the element above wrapped once more in
    // "<network_log_manager>" (for the log manager's network log).
    static void write_project_section(std::ostream& os);
    static bool read_project_section(std::istream& is);

    socket::mesh_network& get_network() { return *network_; }

  private:
    void start_when_configured();
    // True when the peer may log under the module: known already, or within
    // its allowance of names (a name's parents count too).
    bool admit_module(const std::string& peer, const std::string& module);

    std::unique_ptr<socket::mesh_network> network_;
    std::unique_ptr<signal_token_base> changed_token_;
    std::unique_ptr<signal_token_base> receive_token_;
    std::atomic<bool> wanted_{false};
    std::mutex peers_mutex_;
    std::map<std::string, std::set<std::string>> peer_modules_;
};

} // namespace krel
