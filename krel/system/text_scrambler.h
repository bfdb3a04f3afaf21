#pragma once

#include <string>

namespace krel::system
{

// Program texts may be stored scrambled: zlib-compressed, every byte XORed
// with a fixed mask, Base64-encoded; several such pieces are joined by '*'.

// The plain text: each piece decoded, unmasked and inflated, the outputs
// appended in order, then every carriage return made a line feed. A piece that
// does not decode or inflate gives nothing (or what it gave before failing);
// no error is reported.
std::string unscramble_text(const std::string& text);

// The scrambled form of a text, one piece.
std::string scramble_text(const std::string& text);

} // namespace krel::system
