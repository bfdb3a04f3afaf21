#pragma once

// Test fixtures of the system's own H.264 video container, made from an
// H.264 elementary stream (Annex B, as `ffmpeg -c:v libx264 -bsf:v
// h264_mp4toannexb -f h264` writes it): `<base>.vci` (the current form, kind
// "h264", frame offsets) and `<base>0.vcd` (one frame record per frame: the
// picture parameters of the NVIDIA decoder's record and the frame's slice
// NAL units with their start codes, no SPS or PPS, then the slice offsets).
// The conversion program that makes such files is not part of this system;
// this writer stands in for it in tests of the vci decoder and of the H.264
// decoder behind it.
//
// What the writer fills: the record header (sizes in macroblocks, picture
// index, frame flags, data length, slice count, reference and intra flags)
// and the H.264 parameters from the SPS, the PPS and the first slice header
// (every sequence and picture field of the record, frame_num, the picture
// order counts of types 0 and 2, scaling matrices in raster order, flat 16
// when the stream has none). The reference list (dpb) is left empty
// (PicIdx -1): a decoder that keeps its own references from the slices
// needs none. The video-format record: codec 4 (H.264), the rate given,
// progressive flag, bit depths, coded and display (cropped) sizes, chroma
// format 4:2:0 (1), decode surfaces = num_ref_frames + 4.
//
// Streams the writer refuses (with a reason): field pictures, slice groups,
// picture order count type 1, chroma formats other than 4:2:0, and frames
// stored out of display order (B-frames): the container's offsets are in
// display order and each record is decoded in the order asked, so fixtures
// are made with `-bf 0`.

#include "krel/video/vci_frame_record.h"
#include "krel/video/vci_info.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krel::test
{

// What one frame of the stream was made of, for checking the writer against
// other parsers (ffmpeg's trace_headers).
struct vcd_frame
{
    uint64_t offset = 0;
    int32_t frame_num = 0;
    int32_t pic_order_cnt_lsb = 0;
    int32_t top_field_order_cnt = 0;
    std::vector<int32_t> slice_types;
    bool idr = false;
    video::vci_frame_record_header header;
};

struct vcd_result
{
    bool ok = false;
    std::string error;
    int32_t width = 0; // display (cropped) size
    int32_t height = 0;
    int32_t coded_width = 0;
    int32_t coded_height = 0;
    std::vector<vcd_frame> frames;
    video::vci_info info; // what `<base>.vci` holds
};

// Reads `h264_path` and writes `base` + ".vci" and `base` + "0.vcd".
vcd_result write_vci_from_h264(const std::string& h264_path, const std::string& base, uint32_t rate_numerator,
                               uint32_t rate_denominator);

} // namespace krel::test
