#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace krel::socket
{
class source_filter;

// Who a listening port takes requests from: the configured clients
// (addresses and prefixes; the loopback when none are configured), or a
// sender that authenticated while it stays connected. "<auth_request/>" is
// answered with "<auth_challenge> nonce </auth_challenge>", and
// "<auth> hex(HMAC-SHA256(key, nonce)) </auth>" admits the sender; the key
// is kept in the protected credential store under the port's own name.
// Main thread only.
class client_admission
{
  public:
    using reply_function = std::function<void(const std::string& text, const std::string& address)>;

    // `channel` names the port in refusal lines, `log_name` in the others.
    client_admission(std::string channel, std::string log_name, std::string key_credential);
    ~client_admission();
    client_admission(const client_admission&) = delete;
    client_admission& operator=(const client_admission&) = delete;

    // Empty: the loopback only.
    void set_allowed_clients(const std::vector<std::string>& entries);
    void set_clock(std::function<int64_t()> clock_ms);

    // True when the text belonged to the authentication exchange (answered
    // through `reply`); it is then no request.
    bool handle_authentication(const std::string& text, const std::string& sender, const reply_function& reply);
    // The sender may be served; a refusal is logged.
    bool admit(const std::string& sender);
    // The same test, silent (for replies and pushes).
    bool admitted(const std::string& address) const;
    // Senders that left lose their session and their open challenge.
    void forget_disconnected(const std::vector<std::string>& connected);

    // hex(HMAC-SHA256(key, text)), lower case.
    static std::string hmac_sha256_hex(const std::string& key, const std::string& text);

  private:
    std::string channel_;
    std::string log_name_;
    std::string key_credential_;
    std::shared_ptr<source_filter> allowed_;
    std::map<std::string, std::string> challenges_;
    std::set<std::string> authenticated_;
};

} // namespace krel::socket
