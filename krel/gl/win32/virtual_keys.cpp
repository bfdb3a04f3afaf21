#include "krel/gl/win32/virtual_keys.h"

#include <SDL2/SDL_keyboard.h>

#include <utility>

namespace krel::gl
{

int32_t to_virtual_key(const SDL_Keysym& key)
{
    return to_virtual_key(int32_t(key.sym));
}

int32_t to_virtual_key(int32_t code)
{
    if (code >= SDLK_a && code <= SDLK_z)
        return code - SDLK_a + 'A';
    if (code >= SDLK_0 && code <= SDLK_9)
        return code; // '0'..'9'
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return vk::f1 + (code - SDLK_F1);
    if (code >= SDLK_F13 && code <= SDLK_F24)
        return 0x7C + (code - SDLK_F13);
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9)
        return 0x61 + (code - SDLK_KP_1);
    static const std::pair<int32_t, int32_t> table[] = {
        {SDLK_BACKSPACE, vk::back},   {SDLK_TAB, vk::tab},          {SDLK_RETURN, vk::return_key},
        {SDLK_KP_ENTER, vk::return_key}, {SDLK_LSHIFT, vk::shift},  {SDLK_RSHIFT, vk::shift},
        {SDLK_LCTRL, vk::control},    {SDLK_RCTRL, vk::control},    {SDLK_LALT, vk::menu},
        {SDLK_RALT, vk::menu},        {SDLK_PAUSE, 0x13},           {SDLK_CAPSLOCK, 0x14},
        {SDLK_ESCAPE, vk::escape},    {SDLK_SPACE, vk::space},      {SDLK_PAGEUP, 0x21},
        {SDLK_PAGEDOWN, 0x22},        {SDLK_END, 0x23},             {SDLK_HOME, 0x24},
        {SDLK_LEFT, 0x25},            {SDLK_UP, 0x26},              {SDLK_RIGHT, 0x27},
        {SDLK_DOWN, 0x28},            {SDLK_PRINTSCREEN, 0x2C},     {SDLK_INSERT, 0x2D},
        {SDLK_DELETE, 0x2E},          {SDLK_LGUI, 0x5B},            {SDLK_RGUI, 0x5C},
        {SDLK_APPLICATION, 0x5D},     {SDLK_KP_0, 0x60},            {SDLK_KP_MULTIPLY, 0x6A},
        {SDLK_KP_PLUS, 0x6B},         {SDLK_KP_MINUS, 0x6D},        {SDLK_KP_PERIOD, 0x6E},
        {SDLK_KP_DIVIDE, 0x6F},       {SDLK_NUMLOCKCLEAR, 0x90},    {SDLK_SCROLLLOCK, 0x91},
        {SDLK_SEMICOLON, 0xBA},       {SDLK_EQUALS, 0xBB},          {SDLK_COMMA, 0xBC},
        {SDLK_MINUS, 0xBD},           {SDLK_PERIOD, 0xBE},          {SDLK_SLASH, 0xBF},
        {SDLK_BACKQUOTE, 0xC0},       {SDLK_LEFTBRACKET, 0xDB},     {SDLK_BACKSLASH, 0xDC},
        {SDLK_RIGHTBRACKET, 0xDD},    {SDLK_QUOTE, 0xDE},
    };
    for (const auto& [sdl, virtual_key] : table)
        if (sdl == code)
            return virtual_key;
    return 0;
}

std::string utf8_to_windows_1252(const std::string& text)
{
    // Code points of bytes 0x80..0x9F; 0 where the code page has none.
    static const uint16_t high_table[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string result;
    size_t i = 0;
    while (i < text.size())
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t length = 1;
        if (lead < 0x80)
            code = lead;
        else if ((lead & 0xE0) == 0xC0)
        {
            code = lead & 0x1F;
            length = 2;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            code = lead & 0x0F;
            length = 3;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            code = lead & 0x07;
            length = 4;
        }
        else
        {
            result += '?';
            ++i;
            continue;
        }
        bool valid = i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid)
        {
            result += '?';
            ++i;
            continue;
        }
        i += length;
        char byte = '?';
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
            byte = char(code);
        else
            for (int k = 0; k < 32; ++k)
                if (high_table[k] != 0 && high_table[k] == code)
                    byte = char(0x80 + k);
        result += byte;
    }
    return result;
}

} // namespace krel::gl
