#pragma once

#include <cstdint>
#include <string>

namespace krel
{

// The Unicode code point of a Windows-1252 byte. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) and all bytes outside
// 0x80-0x9F map to their own value.
uint32_t cp1252_to_unicode(uint8_t byte);
// The Windows-1252 byte of a code point, or `replacement` when it has none.
char unicode_to_cp1252(uint32_t code_point, char replacement = '?');

// User-interface text (Windows-1252 bytes) to UTF-8 and back; characters that
// Windows-1252 cannot hold, and broken UTF-8 sequences, become "?".
std::string cp1252_to_utf8(const std::string& text);
std::string utf8_to_cp1252(const std::string& text);

} // namespace krel
