#include "krel/font/cp1252.h"

namespace krel
{

namespace
{

// 0x80 to 0x9F; 0 marks the undefined bytes, which keep their own value.
constexpr uint16_t high_table[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void append_utf8(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

uint32_t cp1252_to_unicode(uint8_t byte)
{
    if (byte >= 0x80 && byte <= 0x9F && high_table[byte - 0x80] != 0)
        return high_table[byte - 0x80];
    return byte;
}

char unicode_to_cp1252(uint32_t code_point, char replacement)
{
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF))
        return char(code_point);
    for (int i = 0; i < 32; ++i)
        if (high_table[i] == code_point || (high_table[i] == 0 && code_point == uint32_t(0x80 + i)))
            return char(0x80 + i);
    return replacement;
}

std::string cp1252_to_utf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        append_utf8(out, cp1252_to_unicode(uint8_t(c)));
    return out;
}

std::string utf8_to_cp1252(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        const uint8_t lead = uint8_t(text[i]);
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + size_t(length) > text.size())
        {
            out += '?';
            ++i;
            continue;
        }
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k)
        {
            const uint8_t next = uint8_t(text[i + size_t(k)]);
            valid = valid && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid)
        {
            out += '?';
            ++i;
            continue;
        }
        out += unicode_to_cp1252(c);
        i += size_t(length);
    }
    return out;
}

} // namespace krel
