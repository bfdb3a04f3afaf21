#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel
{
// The load of one server as it measured it last (processor, memory, GPU,
// disk, network, frame rate, task, sync state). Every server sends its own
// every 200 ms; each keeps the last one of every server in that server's
// record. Not part of the project file.
struct computer_data
{
    int64_t received_at = 0;
    double cpu_usage = 0.0;
    double memory_usage = 0.0;
    // KiB.
    uint64_t process_memory_usage = 0;
    // Percent; -1 without a total.
    double vram_usage = 0.0;
    double vrec_usage = 0.0;
    // Fraction 0 to 1; -1 without a total.
    double disk_usage = 0.0;
    double disk_bw = 0.0;
    double gpu_usage = 0.0;
    double gpu_temperature = 0.0;
    double gsync_rate = 0.0;
    bool gsync = false;
    double net = 0.0;
    double fps = 0.0;
    double fmi = 0.0;
    double fma = 0.0;
    // -1 without a task.
    double task = -1.0;
    // 1 interface shown, 2 main window not as required, 4 second display
    // flag off, 16 sync state differs from the one asked.
    int32_t status = 0;
    bool master = false;
    std::string version;

    static constexpr int32_t message_type = 5;

    // The message text: the type line "5", then the record; the frame-rate
    // extremes only with `with_fps_statistics`.
    std::string write(const std::string& host_name, bool with_fps_statistics) const;
    // One record after the type line, until "</computer_data>" or the end;
    // `host_name` gets the sender's name. Received at is left to the caller.
    void read(std::istream& is, std::string& host_name);
};
} // namespace krel
