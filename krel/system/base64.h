#pragma once

#include <string>
#include <vector>

namespace krel::system
{

// Base64 text of the bytes, padded with "=".
std::string encode_base64(const std::vector<unsigned char>& bytes);

// Appends the decoded bytes to `bytes`, stopping at the first "=". White
// space is skipped. Any other byte outside the alphabet is skipped too when
// `skip_invalid` is set; otherwise decoding stops there and gives false (what
// was decoded before stays).
bool decode_base64(const std::string& text, std::vector<unsigned char>& bytes, bool skip_invalid = false);

} // namespace krel::system
