#include "krel/system/text_scrambler.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace krel::system
{

namespace
{

constexpr unsigned char scramble_mask = 0x5A;
constexpr size_t chunk_size = 256 * 1024;

const char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// False when the text holds a character that is not Base64 (white space is
// skipped); what was decoded before stays in `bytes`.
bool decode_base64(const std::string& text, std::vector<unsigned char>& bytes)
{
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text)
    {
        if (c == '=')
            break;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        const int value = base64_value(c);
        if (value < 0)
            return false;
        buffer = (buffer << 6) | uint32_t(value);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    return true;
}

std::string encode_base64(const std::vector<unsigned char>& bytes)
{
    std::string text;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3)
    {
        const uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        text += base64_alphabet[(n >> 18) & 63];
        text += base64_alphabet[(n >> 12) & 63];
        text += base64_alphabet[(n >> 6) & 63];
        text += base64_alphabet[n & 63];
    }
    if (i < bytes.size())
    {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint32_t(bytes[i + 1]) << 8;
        text += base64_alphabet[(n >> 18) & 63];
        text += base64_alphabet[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? base64_alphabet[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

void inflate_into(const std::vector<unsigned char>& input, std::string& output)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return;
    std::vector<unsigned char> out(chunk_size);
    size_t offset = 0;
    int status = Z_OK;
    while (status == Z_OK && offset < input.size())
    {
        const size_t piece = std::min(chunk_size, input.size() - offset);
        stream.next_in = const_cast<unsigned char*>(input.data() + offset);
        stream.avail_in = uInt(piece);
        offset += piece;
        do
        {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                break;
            output.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0 && status != Z_STREAM_END);
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
}

} // namespace

std::string unscramble_text(const std::string& text)
{
    std::string result;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('*', start);
        if (end == std::string::npos)
            end = text.size();
        std::vector<unsigned char> bytes;
        decode_base64(text.substr(start, end - start), bytes);
        for (unsigned char& byte : bytes)
            byte ^= scramble_mask;
        if (!bytes.empty())
            inflate_into(bytes, result);
        start = end + 1;
    }
    for (char& c : result)
        if (c == '\r')
            c = '\n';
    return result;
}

std::string scramble_text(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::vector<unsigned char> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9) != Z_OK)
        return {};
    packed.resize(size);
    for (unsigned char& byte : packed)
        byte ^= scramble_mask;
    return encode_base64(packed);
}

} // namespace krel::system
