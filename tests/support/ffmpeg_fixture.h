#pragma once

// Media fixtures made at test time with the ffmpeg command-line tool: raw
// frames written, converted and read back as bytes. ffmpeg runs as a child
// process with an argument vector (no shell).

#include <cstdint>
#include <string>
#include <vector>

namespace krel::test
{

// Runs a program found on the PATH with these arguments; its exit status, or
// -1 when it could not start or did not end normally.
int run_program(const std::vector<std::string>& arguments);

// Runs "ffmpeg -nostdin -v error -y" followed by the arguments; true on
// success.
bool run_ffmpeg(const std::vector<std::string>& arguments);

// A file's bytes (empty when it cannot be read); write them with
// tests/krel/system/temp_folder.h's write_bytes.
std::vector<uint8_t> read_bytes(const std::string& path);

} // namespace krel::test
