#pragma once

// Media fixtures made at test time with ffmpeg, and the pixels ffmpeg itself
// decodes from them (the outside truth the decoders are compared with).

#include "tests/krel/system/temp_folder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krel::test
{

// Runs ffmpeg quietly with the arguments; true when it succeeded.
inline bool ffmpeg(const std::string& arguments)
{
    return run("ffmpeg -nostdin -v error -y " + arguments + " > /dev/null 2>&1") == 0;
}

// ffmpeg's decode of a picture file (or of a sequence pattern) as RGBA
// bytes, rows top first, frames one after the other.
inline std::vector<uint8_t> ffmpeg_rgba(const std::string& input, const std::string& scratch)
{
    if (!ffmpeg("-i '" + input + "' -f rawvideo -pix_fmt rgba '" + scratch + "'"))
        return {};
    const std::string text = read_file(scratch);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Rows of `height` rows of `row_bytes` in the other order.
inline std::vector<uint8_t> flip_rows(const uint8_t* data, int height, size_t row_bytes)
{
    std::vector<uint8_t> out(size_t(height) * row_bytes);
    for (int y = 0; y < height; ++y)
        std::copy(data + size_t(height - 1 - y) * row_bytes, data + size_t(height - y) * row_bytes,
                  out.begin() + std::ptrdiff_t(size_t(y) * row_bytes));
    return out;
}

} // namespace krel::test
