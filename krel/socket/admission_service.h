#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace krel::socket
{
class source_filter;

// The one place that decides who may drive this server. Every port asks it:
// - the show's own servers: this server (its name never moves, its
//   address on the show network) and the configured hosts of the show, each
//   bound to the address it announced. A name already bound moves to
//   another address only once its current host has been silent past the
//   silence time-out (logged as a warning with both addresses); names that
//   are not configured hosts may be remembered but never make a sender one
//   of the show's servers. Server data, server information, events from
//   other servers and the time sync come only from them;
// - show control: the senders of <show_control_sources> (the loopback and
//   this machine's own subnets by default);
// - the client ports (remote clients, companion modules, video viewers):
//   each its own configured clients (the loopback by default) or a
//   connection that authenticated: "<auth_request/>" is answered with
//   "<auth_challenge> nonce </auth_challenge>" and "<auth> hex(HMAC-SHA256(
//   key, nonce)) </auth>" admits that connection, and only it, while it
//   stays open. The key is kept in the protected credential store.
// Every operation may be called from any thread.
class admission_service
{
  public:
    using reply_function = std::function<void(const std::string& text)>;

    static constexpr int64_t default_silence_timeout_ms = 2000;
    // Names remembered beyond the configured ones.
    static constexpr size_t max_bindings = 256;

    admission_service();
    ~admission_service();
    admission_service(const admission_service&) = delete;
    admission_service& operator=(const admission_service&) = delete;

    void set_clock(std::function<int64_t()> clock_ms);
    void set_silence_timeout(int64_t ms);

    // ------------------------------------------------------------ the show's servers
    // This server: its name (lower case) and its address on the show network.
    void set_own_host(const std::string& name, const std::string& address);
    std::string get_own_name() const;
    // The configured hosts of the show (names, any case).
    void set_show_hosts(const std::vector<std::string>& names);
    void add_show_host(const std::string& name);
    void remove_show_host(const std::string& name);
    bool is_show_host(const std::string& name) const;

    enum class binding
    {
        added,     // the name had no address
        refreshed, // the same address announced again
        moved,     // its previous host had gone silent
        refused,   // this server's own name, or a name held by a live host
    };
    // A host announced that it has this address.
    binding bind_host(const std::string& name, const std::string& address);
    std::string get_host_address(const std::string& name) const;
    // The name bound to an address (empty: none).
    std::string get_host_name(const std::string& address) const;
    // Names with an address, and when each was last heard.
    std::map<std::string, int64_t> get_heard_hosts() const;
    // This server (its address on the show network) or a configured host at
    // its bound address.
    bool is_show_server(const std::string& address) const;

    // ------------------------------------------------------------ show control
    source_filter& show_control_sources() { return *show_control_; }
    // The test, with the refusal logged once per sender per minute.
    bool admit_show_control(const std::string& address, const std::string& channel);
    // Time-sync datagrams: the show's servers only.
    bool admit_sync(const std::string& address) const;

    // ------------------------------------------------------------ client ports
    // `channel` names the port ("Remote connection TCP", ...). Empty
    // entries: the loopback only.
    void set_allowed_clients(const std::string& channel, const std::vector<std::string>& entries);
    bool is_allowed_client(const std::string& channel, const std::string& address) const;
    // True when the text belonged to the authentication exchange (answered
    // through `reply`, to the connection that sent it); it is then no
    // request. `key_credential` names the key in the credential store.
    bool handle_authentication(const std::string& channel, const std::string& key_credential,
                               const std::string& text, uint64_t connection, const std::string& address,
                               const reply_function& reply);
    // The connection may be served (configured address or authenticated);
    // a refusal is logged once per sender per minute.
    bool admit_client(const std::string& channel, uint64_t connection, const std::string& address);
    // The same test, silent (for replies and pushes).
    bool is_client_admitted(const std::string& channel, uint64_t connection, const std::string& address) const;
    // Connections that closed lose their session and their open challenge.
    void forget_closed_connections(const std::string& channel, const std::vector<uint64_t>& open);

    // hex(HMAC-SHA256(key, text)), lower case.
    static std::string hmac_sha256_hex(const std::string& key, const std::string& text);
    // Equal texts, compared in a time that does not depend on where they differ.
    static bool equal_in_constant_time(const std::string& a, const std::string& b);

  private:
    struct bound
    {
        std::string address;
        int64_t heard_ms = 0;
    };
    struct client_port
    {
        std::shared_ptr<source_filter> allowed;
        std::set<uint64_t> authenticated;
        std::map<uint64_t, std::string> challenges;
    };
    bool is_own_address(const std::string& address) const;
    client_port& port(const std::string& channel);
    void prune_bindings();

    mutable std::recursive_mutex mutex_;
    std::function<int64_t()> clock_ms_;
    int64_t silence_timeout_ms_ = default_silence_timeout_ms;
    std::string own_name_;
    std::set<std::string> own_addresses_;
    std::vector<std::string> show_hosts_;
    std::map<std::string, bound> bindings_;
    std::shared_ptr<source_filter> show_control_;
    std::map<std::string, client_port> ports_;
};

} // namespace krel::socket
