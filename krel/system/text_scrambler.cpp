#include "krel/system/text_scrambler.h"

#include "krel/system/base64.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace krel::system
{

namespace
{

constexpr unsigned char scramble_mask = 0x5A;
constexpr size_t chunk_size = 256 * 1024;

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
