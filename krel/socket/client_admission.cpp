#include "krel/socket/client_admission.h"

#include "krel/log_stream.h"
#include "krel/socket/source_filter.h"
#include "krel/system/credential_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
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

} // namespace

client_admission::client_admission(std::string channel, std::string log_name, std::string key_credential)
    : channel_(std::move(channel)), log_name_(std::move(log_name)), key_credential_(std::move(key_credential)),
      allowed_(std::make_shared<source_filter>())
{
    set_allowed_clients({});
}

client_admission::~client_admission() = default;

void client_admission::set_allowed_clients(const std::vector<std::string>& entries)
{
    allowed_->clear();
    if (entries.empty())
        allowed_->add("127.0.0.0/8");
    for (const std::string& entry : entries)
        allowed_->add(entry);
}

void client_admission::set_clock(std::function<int64_t()> clock_ms)
{
    allowed_->set_clock(std::move(clock_ms));
}

bool client_admission::handle_authentication(const std::string& text, const std::string& sender,
                                             const reply_function& reply)
{
    std::istringstream is(text);
    std::string token;
    is >> token;
    if (token == "<auth_request/>")
    {
        unsigned char nonce[16];
        if (RAND_bytes(nonce, sizeof nonce) != 1)
            return true;
        challenges_[sender] = to_hex(nonce, sizeof nonce);
        reply("<auth_challenge> " + challenges_[sender] + " </auth_challenge>", sender);
        return true;
    }
    if (token != "<auth>")
        return false;
    std::string answer, close;
    is >> answer >> close;
    const auto challenge = challenges_.find(sender);
    const auto key = system::credential_store::instance()->get_password(key_credential_);
    bool ok = false;
    if (challenge != challenges_.end() && key && !key->empty() && close == "</auth>")
    {
        const std::string expected = hmac_sha256_hex(*key, challenge->second);
        ok = answer.size() == expected.size() && CRYPTO_memcmp(answer.data(), expected.data(), answer.size()) == 0;
    }
    // A challenge answers once, right or wrong.
    if (challenge != challenges_.end())
        challenges_.erase(challenge);
    if (ok)
    {
        authenticated_.insert(sender);
        log_stream::info() << log_name_ << " : " << sender << " authenticated.";
    }
    else
        log_stream::warning() << log_name_ << " : authentication of " << sender << " failed"
                              << (key ? "." : " (no key is configured).");
    return true;
}

bool client_admission::admit(const std::string& sender)
{
    return authenticated_.count(sender) != 0 || allowed_->admit(sender, channel_);
}

bool client_admission::admitted(const std::string& address) const
{
    return authenticated_.count(address) != 0 || allowed_->accepts(address);
}

void client_admission::forget_disconnected(const std::vector<std::string>& connected)
{
    const auto gone = [&](const std::string& address)
    { return std::find(connected.begin(), connected.end(), address) == connected.end(); };
    for (auto it = authenticated_.begin(); it != authenticated_.end();)
        it = gone(*it) ? authenticated_.erase(it) : std::next(it);
    for (auto it = challenges_.begin(); it != challenges_.end();)
        it = gone(it->first) ? challenges_.erase(it) : std::next(it);
}

std::string client_admission::hmac_sha256_hex(const std::string& key, const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
             text.size(), digest, &size) == nullptr)
        return {};
    return to_hex(digest, size);
}

} // namespace krel::socket
