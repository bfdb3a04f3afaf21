#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace krel
{

inline constexpr size_t project_chunk_size = 16384;
// The largest text an inflation may produce unless the caller asks otherwise:
// a few kilobytes of zlib data can expand to gigabytes.
inline constexpr size_t default_inflate_limit = size_t(1) << 30;
// The code returned when the limit would be passed (zlib's buffer error).
inline constexpr int32_t inflate_too_large = -5;

// Inflates `input` (a zlib stream, or raw deflate data with `raw`) and appends
// it to `output`. 0 on success, else zlib's code: -3 data (a dictionary
// request too), -4 memory, -5 input used up before the end or the output
// past `limit`. What was inflated before an error stays appended.
int32_t inflate_to_string(const std::string& input, std::string& output, uint8_t* work_buffer = nullptr,
                          size_t chunk_size = project_chunk_size, bool raw = false,
                          size_t limit = default_inflate_limit);
// "8 <code> " and the text deflated (zlib, level 1); empty when that failed.
std::string compress_message(int32_t code, const std::string& text);
// The rest of the stream.
std::string read_all(std::istream& is);
// Opened files; a failed open prints "error: \nunable to open file : <path>".
std::ifstream open_input_file(const std::string& path, std::ios::openmode mode = std::ios::in);
std::ofstream open_output_file(const std::string& path, std::ios::openmode mode = std::ios::out);
std::string open_tag_line(const std::string& name);
std::string close_tag_line(const std::string& name);
// The text with the last occurrence of `search` replaced (an empty search
// matches at the end).
std::string replace_last(const std::string& text, const std::string& search, const std::string& replacement);

} // namespace krel
