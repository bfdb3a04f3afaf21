#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krel::system
{
class ifile_stream_base;
}

namespace krel::video
{

// One H.264 frame of a ".vci" container's data file: the NVIDIA decoder's
// picture parameters (its CUVIDPICPARAMS, fields in the public order, the
// two pointers left out), then the frame's slice data (Annex B NAL units of
// its slices, no SPS or PPS) and the offset of each slice in that data. All
// integers little-endian.

// CUVIDH264DPBENTRY.
struct cuvid_h264_dpb_entry
{
    int32_t pic_idx = -1;
    int32_t frame_idx = 0;
    int32_t is_long_term = 0;
    int32_t not_existing = 0;
    int32_t used_for_reference = 0;
    int32_t field_order_cnt[2] = {0, 0};
};
static_assert(sizeof(cuvid_h264_dpb_entry) == 28);

// CUVIDH264PICPARAMS up to its reserved words (the MVC/SVC extension that
// follows is kept as raw bytes of the record).
struct cuvid_h264_picture_parameters
{
    // sequence parameters
    int32_t log2_max_frame_num_minus4 = 0;
    int32_t pic_order_cnt_type = 0;
    int32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    int32_t delta_pic_order_always_zero_flag = 0;
    int32_t frame_mbs_only_flag = 0;
    int32_t direct_8x8_inference_flag = 0;
    int32_t num_ref_frames = 0;
    uint8_t residual_colour_transform_flag = 0;
    uint8_t bit_depth_luma_minus8 = 0;
    uint8_t bit_depth_chroma_minus8 = 0;
    uint8_t qpprime_y_zero_transform_bypass_flag = 0;
    // picture parameters
    int32_t entropy_coding_mode_flag = 0;
    int32_t pic_order_present_flag = 0;
    int32_t num_ref_idx_l0_active_minus1 = 0;
    int32_t num_ref_idx_l1_active_minus1 = 0;
    int32_t weighted_pred_flag = 0;
    int32_t weighted_bipred_idc = 0;
    int32_t pic_init_qp_minus26 = 0;
    int32_t deblocking_filter_control_present_flag = 0;
    int32_t redundant_pic_cnt_present_flag = 0;
    int32_t transform_8x8_mode_flag = 0;
    int32_t mbaff_frame_flag = 0;
    int32_t constrained_intra_pred_flag = 0;
    int32_t chroma_qp_index_offset = 0;
    int32_t second_chroma_qp_index_offset = 0;
    int32_t ref_pic_flag = 0;
    int32_t frame_num = 0;
    int32_t curr_field_order_cnt[2] = {0, 0};
    cuvid_h264_dpb_entry dpb[16];
    // scaling matrices, raster order
    uint8_t weight_scale_4x4[6][16] = {};
    uint8_t weight_scale_8x8[2][64] = {};
    // slice groups
    uint8_t fmo_aso_enable = 0;
    uint8_t num_slice_groups_minus1 = 0;
    uint8_t slice_group_map_type = 0;
    int8_t pic_init_qs_minus26 = 0;
    uint32_t slice_group_change_rate_minus1 = 0;
    uint64_t slice_group_map_addr = 0;
    uint32_t reserved[12] = {};
};
static_assert(offsetof(cuvid_h264_picture_parameters, entropy_coding_mode_flag) == 32);
static_assert(offsetof(cuvid_h264_picture_parameters, dpb) == 104);
static_assert(offsetof(cuvid_h264_picture_parameters, weight_scale_4x4) == 552);
static_assert(offsetof(cuvid_h264_picture_parameters, fmo_aso_enable) == 776);
static_assert(offsetof(cuvid_h264_picture_parameters, slice_group_map_addr) == 784);
static_assert(sizeof(cuvid_h264_picture_parameters) == 840);

// The fixed part of a frame record: 4256 bytes.
struct vci_frame_record_header
{
    int32_t pic_width_in_mbs = 0;
    int32_t frame_height_in_mbs = 0;
    int32_t curr_pic_idx = 0;
    int32_t field_pic_flag = 0;
    int32_t bottom_field_flag = 0;
    int32_t second_field = 0;
    uint32_t bitstream_data_length = 0;
    uint32_t num_slices = 0;
    int32_t ref_pic_flag = 0;
    int32_t intra_pic_flag = 0;
    uint32_t reserved[30] = {};
    // The codec-specific part: H.264 parameters, then raw bytes.
    union codec_specific
    {
        cuvid_h264_picture_parameters h264;
        uint32_t codec_reserved[1024];
        codec_specific() : codec_reserved{} { h264 = cuvid_h264_picture_parameters(); }
    } codec;
};
static_assert(offsetof(vci_frame_record_header, bitstream_data_length) == 24);
static_assert(offsetof(vci_frame_record_header, ref_pic_flag) == 32);
static_assert(offsetof(vci_frame_record_header, codec) == 160);
static_assert(sizeof(vci_frame_record_header) == 4256);

struct vci_frame_record
{
    vci_frame_record_header header;
    std::vector<uint8_t> bitstream;
    std::vector<uint32_t> slice_offsets;
};

// Reads the record at `offset` of a data file. A record whose slice data
// or slice offsets would pass the end of the file, or whose slice offsets
// point outside its data, is refused (logged, nothing allocated for it):
// false.
bool read_vci_frame_record(system::ifile_stream_base& stream, uint64_t offset, vci_frame_record& record);

} // namespace krel::video
