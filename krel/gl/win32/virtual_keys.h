#pragma once

#include <cstdint>
#include <string>

struct SDL_Keysym;

namespace krel::gl
{

// Windows virtual-key codes, the toolkit's key codes.
namespace vk
{
constexpr int32_t back = 0x08;
constexpr int32_t tab = 0x09;
constexpr int32_t return_key = 0x0D;
constexpr int32_t shift = 0x10;
constexpr int32_t control = 0x11;
constexpr int32_t menu = 0x12; // Alt
constexpr int32_t escape = 0x1B;
constexpr int32_t space = 0x20;
constexpr int32_t f1 = 0x70;
constexpr int32_t f11 = 0x7A;
} // namespace vk

// The virtual-key code of an SDL key (0 when it has none). Either Shift, Ctrl
// or Alt gives 16, 17 or 18; letters and digits their upper-case ASCII code.
int32_t to_virtual_key(const SDL_Keysym& key);
int32_t to_virtual_key(int32_t sdl_keycode);

// UTF-8 text as Windows-1252 bytes; characters that have no byte become '?'.
std::string utf8_to_windows_1252(const std::string& text);

} // namespace krel::gl
