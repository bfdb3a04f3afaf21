#include "krel/video/h264_hw_decoder_nvidia.h"

#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/video/vci_frame_record.h"

namespace krel::video
{

h264_hw_decoder_nvidia::h264_hw_decoder_nvidia(int32_t coded_width, int32_t coded_height,
                                               int32_t display_width, int32_t display_height, int32_t codec,
                                               bool alpha)
    : coded_width_(coded_width), coded_height_(coded_height), display_width_(display_width),
      display_height_(display_height), codec_(codec), alpha_(alpha)
{
}

bool h264_hw_decoder_nvidia::matches(int32_t coded_width, int32_t coded_height, int32_t display_width,
                                     int32_t display_height, int32_t codec, bool alpha) const
{
    return coded_width == coded_width_ && coded_height == coded_height_ && display_width == display_width_ &&
           display_height == display_height_ && codec == codec_ && alpha == alpha_;
}

bool h264_hw_decoder_nvidia::get_texture(gl::texture_rectangle&, system::ifile_stream& stream,
                                         uint64_t offset, uint64_t)
{
    vci_frame_record record;
    read_vci_frame_record(stream, offset, record);
    return false;
}

} // namespace krel::video
