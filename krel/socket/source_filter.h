#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace krel::socket
{
struct adapter;

// The senders a listening port takes texts from: single IPv4 addresses and
// prefixes ("10.0.0.0/8"). An empty filter refuses everything; the default
// one holds the loopback network and the subnets of this machine's own
// adapters (the show network). A refused sender is logged once per minute.
// Every operation may be called from any thread.
class source_filter
{
  public:
    static constexpr int64_t refusal_log_interval_ms = 60000;
    // Senders whose last refusal is remembered (the oldest go first).
    static constexpr size_t max_remembered_refusals = 1024;

    source_filter();

    // "a.b.c.d" or "a.b.c.d/n" (0 <= n <= 32); anything else is refused with
    // a log line and changes nothing.
    bool add(const std::string& entry);
    void clear();
    // Loopback plus the subnet of every adapter given.
    void set_defaults(const std::vector<adapter>& adapters);
    // The same from the machine's adapters as last scanned.
    void set_defaults_from_system();
    std::vector<std::string> entries() const;

    // Silent test.
    bool accepts(const std::string& address) const;
    // The test, with the refusal logged (once per sender per minute);
    // `channel` names the port in the line.
    bool admit(const std::string& address, const std::string& channel);

    void set_clock(std::function<int64_t()> clock_ms);
    size_t remembered_refusals() const;

  private:
    struct range
    {
        uint32_t network;
        uint32_t mask;
        std::string text;
    };
    void add_range(uint32_t address, int32_t prefix);

    mutable std::mutex mutex_;
    std::vector<range> ranges_;
    std::map<std::string, int64_t> last_refusal_;
    std::function<int64_t()> clock_ms_;
};
} // namespace krel::socket
