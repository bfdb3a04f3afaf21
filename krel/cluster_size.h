#pragma once

#include <cstdint>
#include <string>

namespace krel
{

// The alignment unit of unbuffered reads (the video container's reader) and
// the margin of the YUV converter's pixel buffers, in bytes. Found when the
// process starts, for the drive of the current directory.
extern const int32_t CLUSTER_SIZE;

// The cluster size of the drive of a directory (the text up to and including
// its first ":"); 4096 bytes whatever the drive.
int32_t detect_cluster_size(const std::string& directory);

// A read widened to whole clusters: the start rounded down, the length grown
// by what the start moved and rounded up.
struct aligned_read
{
    uint64_t start = 0;
    uint64_t size = 0;
    bool operator==(const aligned_read&) const = default;
};
aligned_read align_read(uint64_t wanted_start, uint64_t wanted_size);
// Reports an unaligned start or length through the assertion handler;
// true when both are aligned.
bool check_aligned_read(uint64_t read_start, uint64_t read_size);
// A read buffer for a frame: its bytes and one cluster of margin each side.
uint64_t get_read_buffer_size(uint64_t frame_size);
// A pixel buffer of the YUV converter: the frame's bytes and one cluster.
uint64_t get_pixel_buffer_size(uint64_t frame_size);

} // namespace krel
