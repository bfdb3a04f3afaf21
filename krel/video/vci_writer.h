#pragma once

#include "krel/color/colorspaces_impl.h"
#include "krel/noncopyable.h"
#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/video/vci_info.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krel::video
{

// The state of a container being written (the recorder's ".vci" output): the
// data file being filled, where its frames lie, and what the information file
// will say.
class vci_writer : public noncopyable
{
  public:
    static constexpr uint64_t default_data_file_size = 52'428'800;
    static constexpr double default_frame_rate = 29.97;

    // Writes the information file of a finished container (by default the
    // current form of write_vci_info_file; tests replace it).
    using info_file_writer = std::function<void(const std::string& path, const vci_info& info)>;

    vci_writer() = default;
    ~vci_writer();

    // When open with the data file open: flushes it, cuts it to the size
    // written when it is longer, closes it and writes the information file.
    // In every case puts every field back to its default.
    void close_and_reset();
    // The information record of what was written: uncompressed; vcd_count is
    // frames written over frames per data file rounded up (1 without a
    // block size), frame_count the larger of the two frame counters.
    vci_info make_info() const;

    bool open = false;
    std::vector<uint64_t> frame_positions;
    system::ofile_stream data_stream;
    uint64_t data_file_size = default_data_file_size;
    std::string info_path;
    std::string file_path;
    std::string base_name;
    int32_t video_format = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t original_width = 0;
    int32_t original_height = 0;
    int32_t h264 = 0;
    int32_t frames_written = 0;
    int32_t frames_per_data_file = 0;
    double frame_rate = default_frame_rate;
    int32_t frame_index = -1;
    int32_t largest_frame_count = 0;
    color_correction::color_primaries primaries;
    uint32_t sequence_start = 0;

    info_file_writer write_info_file = [](const std::string& path, const vci_info& info)
    { write_vci_info_file(path, info); };
};

} // namespace krel::video
