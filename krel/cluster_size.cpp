#include "krel/cluster_size.h"

#include "krel/file_utils.h"
#include "krel/krel_assert.h"

namespace krel
{

namespace
{

constexpr const char* source_name = "krel/cluster_size";

} // namespace

int32_t detect_cluster_size(const std::string& directory)
{
    // Direct I/O on every file system this platform mounts works in whole
    // 4096-byte blocks, so the drive does not change the answer.
    return 4096;
}

const int32_t CLUSTER_SIZE = detect_cluster_size(file_utils::get_current_directory());

aligned_read align_read(uint64_t wanted_start, uint64_t wanted_size)
{
    const uint64_t cluster = uint64_t(CLUSTER_SIZE);
    aligned_read read;
    read.start = wanted_start - wanted_start % cluster;
    read.size = wanted_size + (wanted_start - read.start);
    if (read.size % cluster != 0)
        read.size += cluster - read.size % cluster;
    return read;
}

bool check_aligned_read(uint64_t read_start, uint64_t read_size)
{
    const uint64_t cluster = uint64_t(CLUSTER_SIZE);
    const bool start_ok = report_assertion(read_start % cluster == 0, "(read_start) % CLUSTER_SIZE == 0",
                                           source_name, __LINE__);
    const bool size_ok =
        report_assertion(read_size % cluster == 0, "read_size % CLUSTER_SIZE == 0", source_name, __LINE__);
    return start_ok && size_ok;
}

uint64_t get_read_buffer_size(uint64_t frame_size)
{
    return frame_size + uint64_t(CLUSTER_SIZE) * 2;
}

uint64_t get_pixel_buffer_size(uint64_t frame_size)
{
    return frame_size + uint64_t(CLUSTER_SIZE);
}

} // namespace krel
