#include "krel/socket/admission_service.h"

#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/socket/source_filter.h"
#include "krel/string_utils.h"
#include "krel/system/credential_store.h"
#include "krel/timing/clock.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <arpa/inet.h>
#include <sstream>

namespace krel::socket
{
namespace
{

std::string to_hex(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool is_loopback(const std::string& address)
{
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string lower(const std::string& name)
{
    return string_utils::to_lower(name);
}

} // namespace

admission_service::admission_service()
    : clock_ms_([] { return timing::get_time_ms(); }), show_control_(std::make_shared<source_filter>())
{
    show_control_->set_defaults_from_system();
}

admission_service::~admission_service() = default;

void admission_service::set_clock(std::function<int64_t()> clock_ms)
{
    std::lock_guard lock(mutex_);
    clock_ms_ = clock_ms;
    show_control_->set_clock(clock_ms);
    for (auto& [channel, p] : ports_)
        p.allowed->set_clock(clock_ms);
}

void admission_service::set_silence_timeout(int64_t ms)
{
    std::lock_guard lock(mutex_);
    silence_timeout_ms_ = ms;
}

// ------------------------------------------------------------ the show's servers

void admission_service::set_own_host(const std::string& name, const std::string& address)
{
    std::lock_guard lock(mutex_);
    own_name_ = lower(name);
    if (!address.empty())
        own_addresses_.insert(address);
    if (!own_name_.empty() && !address.empty())
        bindings_[own_name_] = {address, clock_ms_()};
}

std::string admission_service::get_own_name() const
{
    std::lock_guard lock(mutex_);
    return own_name_;
}

void admission_service::set_show_hosts(const std::vector<std::string>& names)
{
    std::lock_guard lock(mutex_);
    show_hosts_.clear();
    for (const std::string& name : names)
        if (std::find(show_hosts_.begin(), show_hosts_.end(), lower(name)) == show_hosts_.end())
            show_hosts_.push_back(lower(name));
}

void admission_service::add_show_host(const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (std::find(show_hosts_.begin(), show_hosts_.end(), lower(name)) == show_hosts_.end())
        show_hosts_.push_back(lower(name));
}

void admission_service::remove_show_host(const std::string& name)
{
    std::lock_guard lock(mutex_);
    show_hosts_.erase(std::remove(show_hosts_.begin(), show_hosts_.end(), lower(name)), show_hosts_.end());
}

bool admission_service::is_show_host(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return std::find(show_hosts_.begin(), show_hosts_.end(), lower(name)) != show_hosts_.end();
}

admission_service::binding admission_service::bind_host(const std::string& given_name, const std::string& address)
{
    const std::string name = lower(given_name);
    if (name.empty() || address.empty())
        return binding::refused;
    std::string previous;
    binding result = binding::added;
    {
        std::lock_guard lock(mutex_);
        const int64_t now = clock_ms_();
        const auto found = bindings_.find(name);
        if (found != bindings_.end())
        {
            if (found->second.address == address)
            {
                found->second.heard_ms = now;
                return binding::refreshed;
            }
            // This server's own name is never taken over; another host's
            // only once that host has gone silent.
            if (name == own_name_ || now - found->second.heard_ms <= silence_timeout_ms_)
            {
                previous = found->second.address;
                result = binding::refused;
            }
            else
            {
                previous = found->second.address;
                result = binding::moved;
            }
        }
        else if (name == own_name_)
            result = binding::refused;
        if (result != binding::refused)
        {
            bindings_[name] = {address, now};
            prune_bindings();
        }
    }
    if (result == binding::moved)
        log_stream::warning() << "Network hosts : " << name << " moves from " << previous << " to " << address
                              << " (" << previous << " has been silent).";
    else if (result == binding::refused)
        KREL_LOG_THROTTLED(5000, log_level_warning, "network.admission",
                           "Network hosts : " + address + " announced the name " + name + ", which " +
                               (previous.empty() ? std::string("is this server's own") : "belongs to " + previous) +
                               " ; ignored.\n(Note: This issue may have been triggered several times.)");
    return result;
}

void admission_service::prune_bindings()
{
    if (bindings_.size() <= max_bindings)
        return;
    // Configured hosts and this server stay; of the others, the longest
    // unheard go first.
    std::vector<std::pair<int64_t, std::string>> others;
    for (const auto& [name, b] : bindings_)
        if (name != own_name_ && std::find(show_hosts_.begin(), show_hosts_.end(), name) == show_hosts_.end())
            others.emplace_back(b.heard_ms, name);
    std::sort(others.begin(), others.end());
    for (const auto& [heard, name] : others)
    {
        if (bindings_.size() <= max_bindings)
            break;
        bindings_.erase(name);
    }
}

std::string admission_service::get_host_address(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto found = bindings_.find(lower(name));
    return found == bindings_.end() ? std::string() : found->second.address;
}

std::string admission_service::get_host_name(const std::string& address) const
{
    std::lock_guard lock(mutex_);
    std::string best;
    int64_t heard = 0;
    for (const auto& [name, b] : bindings_)
        if (b.address == address && (best.empty() || b.heard_ms > heard))
        {
            best = name;
            heard = b.heard_ms;
        }
    return best;
}

std::map<std::string, int64_t> admission_service::get_heard_hosts() const
{
    std::lock_guard lock(mutex_);
    std::map<std::string, int64_t> heard;
    for (const auto& [name, b] : bindings_)
        heard[name] = b.heard_ms;
    return heard;
}

bool admission_service::is_own_address(const std::string& address) const
{
    return own_addresses_.count(address) != 0;
}

bool admission_service::is_show_server(const std::string& address) const
{
    if (address.empty())
        return false;
    std::lock_guard lock(mutex_);
    if (is_own_address(address))
        return true;
    for (const std::string& host : show_hosts_)
    {
        const auto found = bindings_.find(host);
        if (found != bindings_.end() && found->second.address == address)
            return true;
    }
    return false;
}

// ------------------------------------------------------------ show control

bool admission_service::admit_show_control(const std::string& address, const std::string& channel)
{
    return show_control_->admit(address, channel);
}

bool admission_service::admit_sync(const std::string& address) const
{
    return is_show_server(address);
}

// ------------------------------------------------------------ client ports

admission_service::client_port& admission_service::port(const std::string& channel)
{
    auto found = ports_.find(channel);
    if (found == ports_.end())
    {
        client_port p;
        p.allowed = std::make_shared<source_filter>();
        p.allowed->add("127.0.0.0/8");
        p.allowed->set_clock(clock_ms_);
        found = ports_.emplace(channel, std::move(p)).first;
    }
    return found->second;
}

void admission_service::set_allowed_clients(const std::string& channel, const std::vector<std::string>& entries)
{
    std::lock_guard lock(mutex_);
    client_port& p = port(channel);
    p.allowed->clear();
    if (entries.empty())
        p.allowed->add("127.0.0.0/8");
    for (const std::string& entry : entries)
        p.allowed->add(entry);
}

bool admission_service::is_allowed_client(const std::string& channel, const std::string& address) const
{
    std::lock_guard lock(mutex_);
    const auto found = ports_.find(channel);
    return found == ports_.end() ? is_loopback(address) : found->second.allowed->accepts(address);
}

bool admission_service::handle_authentication(const std::string& channel, const std::string& key_credential,
                                              const std::string& text, uint64_t connection,
                                              const std::string& address, const reply_function& reply)
{
    std::istringstream is(text);
    std::string token;
    is >> token;
    if (token == "<auth_request/>")
    {
        unsigned char nonce[16];
        if (RAND_bytes(nonce, sizeof nonce) != 1)
            return true;
        std::string challenge = to_hex(nonce, sizeof nonce);
        {
            std::lock_guard lock(mutex_);
            port(channel).challenges[connection] = challenge;
        }
        reply("<auth_challenge> " + challenge + " </auth_challenge>");
        return true;
    }
    if (token != "<auth>")
        return false;
    std::string answer, close;
    is >> answer >> close;
    const auto key = system::credential_store::instance()->get_password(key_credential);
    bool ok = false;
    bool asked = false;
    {
        std::lock_guard lock(mutex_);
        client_port& p = port(channel);
        const auto challenge = p.challenges.find(connection);
        asked = challenge != p.challenges.end();
        if (asked && key && !key->empty() && close == "</auth>")
            ok = equal_in_constant_time(answer, hmac_sha256_hex(*key, challenge->second));
        // A challenge answers once, right or wrong.
        if (asked)
            p.challenges.erase(challenge);
        if (ok)
            p.authenticated.insert(connection);
    }
    if (ok)
        log_stream::info() << channel << " : " << address << " authenticated.";
    else
        log_stream::warning() << channel << " : authentication of " << address << " failed"
                              << (!key ? " (no key is configured)." : !asked ? " (no challenge was asked)." : ".");
    return true;
}

bool admission_service::admit_client(const std::string& channel, uint64_t connection, const std::string& address)
{
    std::shared_ptr<source_filter> allowed;
    {
        std::lock_guard lock(mutex_);
        client_port& p = port(channel);
        if (p.authenticated.count(connection) != 0)
            return true;
        allowed = p.allowed;
    }
    return allowed->admit(address, channel);
}

bool admission_service::is_client_admitted(const std::string& channel, uint64_t connection,
                                           const std::string& address) const
{
    std::lock_guard lock(mutex_);
    const auto found = ports_.find(channel);
    if (found == ports_.end())
        return is_loopback(address);
    return found->second.authenticated.count(connection) != 0 || found->second.allowed->accepts(address);
}

void admission_service::forget_closed_connections(const std::string& channel, const std::vector<uint64_t>& open)
{
    std::lock_guard lock(mutex_);
    client_port& p = port(channel);
    const auto gone = [&](uint64_t id) { return std::find(open.begin(), open.end(), id) == open.end(); };
    for (auto it = p.authenticated.begin(); it != p.authenticated.end();)
        it = gone(*it) ? p.authenticated.erase(it) : std::next(it);
    for (auto it = p.challenges.begin(); it != p.challenges.end();)
        it = gone(it->first) ? p.challenges.erase(it) : std::next(it);
}

std::string admission_service::hmac_sha256_hex(const std::string& key, const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
             text.size(), digest, &size) == nullptr)
        return {};
    return to_hex(digest, size);
}

bool admission_service::equal_in_constant_time(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace krel::socket
