#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace krel
{

// MD5 digest (RFC 1321). The projector protocols answer authentication
// challenges with it. A context is used for one digest only.
class md5
{
  public:
    // The digest of the bytes of `text` as 32 lowercase hexadecimal digits.
    static std::string digest_text(std::string_view text);

    md5();
    void update(const uint8_t* data, size_t size);
    std::array<uint8_t, 16> finish();

  private:
    void transform(const uint8_t* block);

    // Bytes hashed so far: the low half modulo 2^29, its carry in the high one.
    std::array<uint32_t, 2> count_{0, 0};
    std::array<uint32_t, 4> state_;
    std::array<uint8_t, 64> buffer_{};
};

// The dotted form of an IPv4 address held most significant byte first
// (0xC0A80001 is "192.168.0.1").
std::string ip_to_string(uint32_t value);

} // namespace krel
