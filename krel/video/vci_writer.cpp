#include "krel/video/vci_writer.h"

#include <algorithm>

namespace krel::video
{

vci_writer::~vci_writer()
{
    close_and_reset();
}

vci_info vci_writer::make_info() const
{
    vci_info info;
    info.vci_type = vci_type_uncompressed;
    info.video_format = video_format;
    info.video_width = width;
    info.video_height = height;
    info.original_video_width = original_width;
    info.original_video_height = original_height;
    info.frame_rate = frame_rate;
    info.file_path = file_path;
    info.base_name = base_name;
    info.vcd_count =
        frames_per_data_file > 0 ? (frames_written + frames_per_data_file - 1) / frames_per_data_file : 1;
    info.frame_count = std::max(frames_written, largest_frame_count);
    info.video_max_block_length = frames_per_data_file;
    info.primaries = primaries;
    info.sequence_start = sequence_start;
    return info;
}

void vci_writer::close_and_reset()
{
    if (open && data_stream.is_open())
    {
        data_stream.flush();
        const uint64_t written = data_stream.tellp(true);
        if (data_stream.size() > written)
            data_stream.set_file_size(written);
        data_stream.close();
        if (write_info_file)
            write_info_file(info_path, make_info());
    }
    open = false;
    frame_positions.clear();
    data_file_size = default_data_file_size;
    info_path.clear();
    file_path.clear();
    base_name.clear();
    video_format = -1;
    width = 0;
    height = 0;
    original_width = 0;
    original_height = 0;
    h264 = 0;
    frames_written = 0;
    frames_per_data_file = 0;
    frame_rate = default_frame_rate;
    frame_index = -1;
    largest_frame_count = 0;
    primaries = color_correction::color_primaries();
    sequence_start = 0;
}

} // namespace krel::video
