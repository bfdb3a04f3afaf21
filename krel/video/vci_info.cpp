#include "krel/video/vci_info.h"

namespace krel::video
{

int32_t vci_info::get_width() const
{
    return h264_info ? h264_info->format.display_right - h264_info->format.display_left : video_width;
}

int32_t vci_info::get_height() const
{
    return h264_info ? h264_info->format.display_bottom - h264_info->format.display_top : video_height;
}

int32_t vci_info::get_frame_count() const
{
    return h264_info ? int32_t(h264_info->frame_positions.size()) : frame_count;
}

} // namespace krel::video
