#include "krel/socket/source_filter.h"

#include "krel/log_stream.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/timing/clock.h"

#include <arpa/inet.h>
#include <cctype>

namespace krel::socket
{
namespace
{
// Strict dotted quad: inet_pton refuses leading zeros' octal forms, short
// forms and trailing text.
bool parse_address(const std::string& text, uint32_t& out)
{
    in_addr a{};
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

uint32_t mask_of(int32_t prefix)
{
    return prefix <= 0 ? 0u : prefix >= 32 ? 0xffffffffu : ~((1u << (32 - prefix)) - 1u);
}

std::string dotted(uint32_t n)
{
    return std::to_string(n >> 24) + "." + std::to_string((n >> 16) & 255) + "." +
           std::to_string((n >> 8) & 255) + "." + std::to_string(n & 255);
}

int32_t prefix_of(uint32_t mask)
{
    int32_t n = 0;
    while (n < 32 && (mask & (0x80000000u >> n)) != 0)
        ++n;
    return n;
}

// A sender's address as it may stand in a log line.
std::string printable(const std::string& text)
{
    std::string out;
    for (const char c : text.substr(0, 64))
        out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}
} // namespace

source_filter::source_filter() : clock_ms_([] { return timing::get_time_ms(); }) {}

void source_filter::add_range(uint32_t address, int32_t prefix)
{
    const uint32_t mask = mask_of(prefix);
    const uint32_t network = address & mask;
    for (const range& r : ranges_)
        if (r.network == network && r.mask == mask)
            return;
    ranges_.push_back({network, mask, dotted(network) + "/" + std::to_string(prefix)});
}

bool source_filter::add(const std::string& entry)
{
    const size_t slash = entry.find('/');
    const std::string address_text = entry.substr(0, slash);
    int32_t prefix = 32;
    bool ok = true;
    uint32_t address = 0;
    if (slash != std::string::npos)
    {
        const std::string digits = entry.substr(slash + 1);
        ok = !digits.empty() && digits.size() <= 2 &&
             digits.find_first_not_of("0123456789") == std::string::npos;
        if (ok)
            prefix = std::stoi(digits);
        ok = ok && prefix <= 32;
    }
    ok = ok && parse_address(address_text, address);
    if (!ok)
    {
        log_stream::error() << "Show control sources : \"" << printable(entry)
                            << "\" is neither an address nor a prefix ; ignored.";
        return false;
    }
    std::lock_guard lock(mutex_);
    add_range(address, prefix);
    return true;
}

void source_filter::clear()
{
    std::lock_guard lock(mutex_);
    ranges_.clear();
}

void source_filter::set_defaults(const std::vector<adapter>& adapters)
{
    std::lock_guard lock(mutex_);
    ranges_.clear();
    add_range(0x7f000000u, 8);
    for (const adapter& a : adapters)
    {
        uint32_t ip = 0, mask = 0;
        if (!parse_address(a.ip, ip) || !parse_address(a.mask, mask))
            continue;
        add_range(ip, prefix_of(mask));
    }
}

void source_filter::set_defaults_from_system()
{
    set_defaults(network_adapter_manager::instance()->get_adapters());
}

std::vector<std::string> source_filter::entries() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const range& r : ranges_)
        out.push_back(r.text);
    return out;
}

bool source_filter::accepts(const std::string& address) const
{
    uint32_t n = 0;
    if (!parse_address(address, n))
        return false;
    std::lock_guard lock(mutex_);
    for (const range& r : ranges_)
        if ((n & r.mask) == r.network)
            return true;
    return false;
}

bool source_filter::admit(const std::string& address, const std::string& channel)
{
    if (accepts(address))
        return true;
    const std::string sender = printable(address);
    bool log = false;
    {
        std::lock_guard lock(mutex_);
        const int64_t now = clock_ms_();
        const auto found = last_refusal_.find(sender);
        if (found == last_refusal_.end() || now - found->second >= refusal_log_interval_ms)
        {
            log = true;
            if (found == last_refusal_.end() && last_refusal_.size() >= max_remembered_refusals)
            {
                auto oldest = last_refusal_.begin();
                for (auto it = last_refusal_.begin(); it != last_refusal_.end(); ++it)
                    if (it->second < oldest->second)
                        oldest = it;
                last_refusal_.erase(oldest);
            }
            last_refusal_[sender] = now;
        }
    }
    if (log)
        log_stream::warning() << channel << " : texts from " << sender
                              << " are refused (not a configured source).";
    return false;
}

void source_filter::set_clock(std::function<int64_t()> clock_ms)
{
    std::lock_guard lock(mutex_);
    clock_ms_ = std::move(clock_ms);
}

size_t source_filter::remembered_refusals() const
{
    std::lock_guard lock(mutex_);
    return last_refusal_.size();
}
} // namespace krel::socket
