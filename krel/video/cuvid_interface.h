#pragma once

#include "krel/gl/cuda/cuda_driver.h"
#include "krel/video/vci_frame_record.h"

#include <cstddef>
#include <cstdint>

namespace krel::video
{

// What stands here for the NVIDIA video decoder interface without its parser
// (nvcuvid): the same calls, records and statuses (krel::gl::cuda_status),
// with FFmpeg's H.264 decoder doing the decoding. The caller hands over one
// picture's parameters and slice data at a time; the stand-in writes the
// sequence and picture parameter sets those parameters imply, decodes the
// picture at once (no output reordering, as the hardware decoder fed record
// by record) and keeps it, interleaved to NV12, in the decode surface the
// record names. Mapping a surface hands out its rows as a "device pointer"
// (memory of this process) for krel::gl::cu_memcpy_2d.
//
// Only H.264 is decoded: 4:2:0, 8-bit, one slice group. A picture that
// yields no frame (the first field of a field pair among them) is a failed
// decode. Each decoder is used under its caller's lock, as the hardware
// decoder is; the calls of one decoder are also serialised here.

// cudaVideoCodec values.
enum cuda_video_codec : int32_t
{
    cuda_video_codec_mpeg1 = 0,
    cuda_video_codec_mpeg2 = 1,
    cuda_video_codec_mpeg4 = 2,
    cuda_video_codec_vc1 = 3,
    cuda_video_codec_h264 = 4,
};

enum cuda_video_chroma_format : int32_t
{
    cuda_video_chroma_format_monochrome = 0,
    cuda_video_chroma_format_420 = 1,
};

enum cuda_video_surface_format : int32_t
{
    cuda_video_surface_format_nv12 = 0,
};

enum cuda_video_deinterlace_mode : int32_t
{
    cuda_video_deinterlace_mode_weave = 0,
    cuda_video_deinterlace_mode_bob = 1,
    cuda_video_deinterlace_mode_adaptive = 2,
};

constexpr uint32_t cuda_video_create_default = 0;

struct cuvid_ctx_lock_record;
using cuvid_ctx_lock_handle = cuvid_ctx_lock_record*;
struct cuvid_decoder_record;
using cuvid_decoder_handle = cuvid_decoder_record*;

struct cuvid_rect
{
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};

// CUVIDDECODECREATEINFO.
struct cuvid_decode_create_info
{
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t num_decode_surfaces = 0;
    int32_t codec_type = 0;
    int32_t chroma_format = 0;
    uint64_t creation_flags = 0;
    uint64_t bit_depth_minus8 = 0;
    uint64_t intra_decode_only = 0;
    uint64_t max_width = 0;
    uint64_t max_height = 0;
    cuvid_rect display_area;
    int32_t output_format = 0;
    int32_t deinterlace_mode = 0;
    uint64_t target_width = 0;
    uint64_t target_height = 0;
    uint64_t num_output_surfaces = 0;
    cuvid_ctx_lock_handle vid_lock = nullptr;
    cuvid_rect target_rect;
};

// CUVIDPICPARAMS: the fields of a frame record (vci_frame_record_header) with
// the two pointers to the picture's slice data and slice offsets.
struct cuvid_pic_params
{
    int32_t pic_width_in_mbs = 0;
    int32_t frame_height_in_mbs = 0;
    int32_t curr_pic_idx = 0;
    int32_t field_pic_flag = 0;
    int32_t bottom_field_flag = 0;
    int32_t second_field = 0;
    uint32_t bitstream_data_length = 0;
    const uint8_t* bitstream_data = nullptr;
    uint32_t num_slices = 0;
    const uint32_t* slice_data_offsets = nullptr;
    int32_t ref_pic_flag = 0;
    int32_t intra_pic_flag = 0;
    uint32_t reserved[30] = {};
    vci_frame_record_header::codec_specific codec;
};

// CUVIDPROCPARAMS, the fields used here.
struct cuvid_proc_params
{
    int32_t progressive_frame = 0;
    int32_t second_field = 0;
    int32_t top_field_first = 0;
    int32_t unpaired_field = 0;
};

// The surfaces a decoder may be made with.
constexpr uint64_t cuvid_max_decode_surfaces = 32;

int cuvid_ctx_lock_create(cuvid_ctx_lock_handle* lock, gl::cuda_context context);
int cuvid_ctx_lock_destroy(cuvid_ctx_lock_handle lock);
int cuvid_ctx_lock(cuvid_ctx_lock_handle lock, uint32_t flags);
int cuvid_ctx_unlock(cuvid_ctx_lock_handle lock, uint32_t flags);

// Codecs other than H.264, other chroma formats or output formats, and more
// than cuvid_max_decode_surfaces surfaces are not supported.
int cuvid_create_decoder(cuvid_decoder_handle* decoder, const cuvid_decode_create_info* info);
int cuvid_destroy_decoder(cuvid_decoder_handle decoder);
// Decodes one picture into surface curr_pic_idx. invalid_value for a record
// that does not fit the decoder (picture size, surface index, slice data),
// not_supported for a stream feature the stand-in does not decode, unknown
// when the picture cannot be decoded.
int cuvid_decode_picture(cuvid_decoder_handle decoder, const cuvid_pic_params* picture);
// The rows of a decoded surface (NV12: the luma rows, then the interleaved
// chroma rows) until the matching unmap. A surface that never received a
// picture cannot be mapped.
int cuvid_map_video_frame(cuvid_decoder_handle decoder, int32_t picture_index, uint64_t* device_pointer,
                          uint32_t* pitch, const cuvid_proc_params* parameters);
int cuvid_unmap_video_frame(cuvid_decoder_handle decoder, uint64_t device_pointer);

// The sequence and picture parameter sets (Annex B, with start codes) the
// stand-in writes for a picture: what a test compares with an encoder's own.
// Empty when the parameters describe no stream the stand-in decodes.
std::vector<uint8_t> cuvid_parameter_sets(const cuvid_pic_params& picture, int32_t display_width,
                                          int32_t display_height);

} // namespace krel::video
