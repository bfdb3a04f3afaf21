#pragma once

#include "krel/monitoring/profiler_data_header.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krel::monitoring
{

class profiler;

// One profiling message of a server: the shape of its profiler hierarchy (a
// header message) or the values of its profilers (a frame message).
struct server_message
{
    static constexpr int32_t header = 1;
    static constexpr int32_t frame = 2;

    int32_t msg_type = 0;
    // Frame message: the sender's profilers with their ids and both blocks
    // of statistics (received ones have empty names).
    std::vector<std::shared_ptr<profiler>> frame_profilers;
    // Header message: one child per profiler tree (thread) of the sender.
    profiler_data_header root;
    // The sender's millisecond clock when it built the message.
    int64_t timestamp = 0;
    // The sender's name in the profiling mesh.
    std::string host;
};

using server_message_ptr = std::shared_ptr<server_message>;

} // namespace krel::monitoring
