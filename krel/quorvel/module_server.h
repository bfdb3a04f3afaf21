#pragma once

#include "krel/quorvel/command_registry.h"
#include "krel/quorvel/module_api_connector.h"
#include "krel/quorvel/registered_modules_view.h"
#include "krel/socket/admission_service.h"
#include "krel/socket/tcp_server.h"
#include "krel/timing/date_time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace krel::quorvel
{

// The TCP server companion modules connect to: JSON messages, each followed
// by "</quorvel>", parsed once per frame on the main thread and dispatched
// through the command registry; replies go back to every connected module.
class module_server : public socket::tcp_server
{
  public:
    static constexpr int default_port = 9876;
    static constexpr const char* delimiter = "</quorvel>";
    // A module that sends more than this without a delimiter is dropped.
    static constexpr size_t max_message_bytes = size_t(1) << 20;
    // Deeper JSON is refused before it reaches the parser.
    static constexpr int max_json_depth = 64;
    static constexpr size_t max_log_entries = 1000;
    static constexpr int64_t log_lifetime_ms = 60000;
    // The key authenticated modules answer the challenge with.
    static constexpr const char* key_credential = "companion module key";

    // Milliseconds of calendar time; injectable so tests can age the log.
    using clock_function = std::function<int64_t()>;

    struct log_entry
    {
        timing::date_time time;
        int64_t time_ms = 0;
        std::string text;
        std::string label; // "Received" or "Sent"
        std::string to_string() const;
    };

    using connector_map = std::map<std::string, std::unique_ptr<module_api_connector>>;

    explicit module_server(int port = default_port, clock_function clock = {});
    ~module_server() override;

    // Once per frame on the main thread.
    void update();
    void process_messages();

    // Pushes a message (its delimiter is appended) to every admitted module.
    void send(const std::string& text);
    // Modules are served only from these hosts (addresses and prefixes;
    // empty: the loopback) or once they authenticated.
    void set_allowed_clients(const std::vector<std::string>& entries);
    // The server's admission service (one of its own until then).
    void set_admission(std::shared_ptr<socket::admission_service> admission);
    static constexpr const char* channel = "Companion module TCP";
    // Before it authenticates, a connection from an address that is not
    // configured may send this much per message and must authenticate
    // within the window; a handful of connections per address.
    static constexpr size_t unauthenticated_max_message = 64 * 1024;
    static constexpr int64_t authentication_window_ms = 10000;
    static constexpr int max_connections_per_address = 8;
    // Messages one frame handles; the rest wait for the next frames.
    static constexpr size_t max_messages_per_frame = 256;
    void add_log_entry(const std::string& text, const std::string& label);
    // A module is connected and the modules registered the name.
    bool is_module_registered(const std::string& name) const;

    command_registry& get_command_registry() { return registry_; }
    connector_map& get_connectors() { return connectors_; }
    // Replaces (and destroys) a connector of the same name.
    module_api_connector& add_connector(std::unique_ptr<module_api_connector> connector);
    module_api_connector* find_connector(const std::string& name) const;
    // The names of every connector but "kglui", in name order.
    std::vector<std::string> get_connector_names() const;
    registered_modules_view& get_registered_modules_view() { return view_; }

    bool is_logging() const { return logging_; }
    void set_logging(bool on) { logging_ = on; }
    const std::vector<log_entry>& get_log_entries() const { return log_entries_; }
    const std::set<std::string>& get_registered_modules() const { return registered_modules_; }

    // False when the text opens more than `limit` arrays or objects inside
    // each other (strings are skipped).
    static bool nesting_within(std::string_view text, int limit);

  private:
    void handle_message(const std::string& text);
    void update_registered_modules(const std::string& payload);
    void remove_old_log_entries();
    int64_t now_ms() const;
    void send_to_admitted(const std::string& text);

    clock_function clock_;
    std::vector<log_entry> log_entries_;
    bool logging_ = false;
    std::set<std::string> registered_modules_;
    command_registry registry_;
    connector_map connectors_;
    registered_modules_view view_;
    std::shared_ptr<socket::admission_service> admission_ = std::make_shared<socket::admission_service>();
};

} // namespace krel::quorvel
