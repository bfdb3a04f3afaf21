#include "krel/video/cuvid_interface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace krel::video
{

namespace status = gl::cuda_status;

struct cuvid_ctx_lock_record
{
    std::recursive_mutex mutex;
};

namespace
{

// --- parameter sets ------------------------------------------------------------------------

// Writes the bits of one NAL unit's payload.
class bit_writer
{
  public:
    void u(int bits, uint32_t value)
    {
        for (int i = bits - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void ue(uint32_t value)
    {
        const uint64_t code = uint64_t(value) + 1;
        int length = 0;
        while ((code >> (length + 1)) != 0)
            ++length;
        u(length, 0);
        for (int i = length; i >= 0; --i)
            bit(uint32_t(code >> i) & 1);
    }
    void se(int32_t value)
    {
        ue(value > 0 ? uint32_t(2 * int64_t(value) - 1) : uint32_t(-2 * int64_t(value)));
    }
    // rbsp_trailing_bits, then the unit with its start code and header, with
    // emulation prevention bytes where the payload needs them.
    std::vector<uint8_t> finish(uint8_t header)
    {
        bit(1);
        while (count_ % 8 != 0)
            bit(0);
        std::vector<uint8_t> unit = {0, 0, 0, 1, header};
        int zeros = 0;
        for (const uint8_t byte : bytes_)
        {
            if (zeros >= 2 && byte <= 3)
            {
                unit.push_back(3);
                zeros = 0;
            }
            unit.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return unit;
    }

  private:
    void bit(uint32_t value)
    {
        if (count_ % 8 == 0)
            bytes_.push_back(0);
        if (value != 0)
            bytes_.back() |= uint8_t(0x80u >> (count_ % 8));
        ++count_;
    }

    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// The first exp-Golomb codes of a slice header: enough to learn which picture
// parameter set the picture names.
class slice_header_reader
{
  public:
    slice_header_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ue(uint32_t& value)
    {
        int zeros = 0;
        for (;;)
        {
            int b = bit();
            if (b < 0)
                return false;
            if (b == 1)
                break;
            if (++zeros > 31)
                return false;
        }
        uint64_t rest = 0;
        for (int i = 0; i < zeros; ++i)
        {
            const int b = bit();
            if (b < 0)
                return false;
            rest = rest << 1 | uint64_t(b);
        }
        value = uint32_t((uint64_t(1) << zeros) - 1 + rest);
        return true;
    }

  private:
    // The next payload bit, skipping emulation prevention bytes; -1 at the end.
    int bit()
    {
        if (bit_ == 0)
        {
            if (position_ >= size_)
                return -1;
            if (zeros_ >= 2 && data_[position_] == 3)
            {
                zeros_ = 0;
                if (++position_ >= size_)
                    return -1;
            }
            current_ = data_[position_++];
            zeros_ = current_ == 0 ? zeros_ + 1 : 0;
            bit_ = 8;
        }
        --bit_;
        return (current_ >> bit_) & 1;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    int zeros_ = 0;
    uint8_t current_ = 0;
    int bit_ = 0;
};

// The picture parameter set id of the first slice (NAL unit type 1 or 5)
// of an Annex B picture; -1 when there is none to read.
int32_t first_slice_pps_id(const uint8_t* data, size_t size)
{
    size_t i = 0;
    while (i + 3 < size)
    {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
        {
            const size_t payload = i + 3;
            const int type = data[payload] & 0x1f;
            if (type == 1 || type == 5)
            {
                // The header ends at the next start code at the latest.
                size_t end = payload + 1;
                while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1))
                    ++end;
                if (end + 2 >= size)
                    end = size;
                slice_header_reader reader(data + payload + 1, end - payload - 1);
                uint32_t first_mb = 0;
                uint32_t slice_type = 0;
                uint32_t pps_id = 0;
                if (!reader.ue(first_mb) || !reader.ue(slice_type) || !reader.ue(pps_id) || pps_id > 255)
                    return -1;
                return int32_t(pps_id);
            }
            i = payload;
            continue;
        }
        ++i;
    }
    return -1;
}

// Raster position of each coefficient in zig-zag scan order.
constexpr uint8_t zigzag_4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr uint8_t zigzag_8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// One scaling list, raster order in, delta coded in scan order. A weight of 0
// cannot be coded (it ends a list): it is written as 1.
void write_scaling_list(bit_writer& bits, const uint8_t* raster, const uint8_t* scan, int count)
{
    int last = 8;
    for (int j = 0; j < count; ++j)
    {
        const int value = std::max<int>(raster[scan[j]], 1);
        int delta = value - last;
        if (delta > 127)
            delta -= 256;
        if (delta < -128)
            delta += 256;
        bits.se(delta);
        last = value;
    }
}

bool all_equal(const uint8_t* values, size_t count, uint8_t value)
{
    return std::all_of(values, values + count, [value](uint8_t v) { return v == value; });
}

// The record's matrices are the default (flat 16) ones, or were never filled.
bool flat_scaling(const cuvid_h264_picture_parameters& h)
{
    const auto* m4 = &h.weight_scale_4x4[0][0];
    const auto* m8 = &h.weight_scale_8x8[0][0];
    const bool flat = all_equal(m4, 96, 16) && (!h.transform_8x8_mode_flag || all_equal(m8, 128, 16));
    const bool empty = all_equal(m4, 96, 0) && all_equal(m8, 128, 0);
    return flat || empty;
}

// Why a picture's parameters describe no stream this decoder decodes; null
// when they do.
const char* unsupported_feature(const cuvid_pic_params& picture)
{
    const cuvid_h264_picture_parameters& h = picture.codec.h264;
    if (h.bit_depth_luma_minus8 != 0 || h.bit_depth_chroma_minus8 != 0)
        return "bit depth";
    if (h.num_slice_groups_minus1 != 0)
        return "slice groups";
    if (h.pic_order_cnt_type < 0 || h.pic_order_cnt_type > 2 || h.log2_max_frame_num_minus4 < 0 ||
        h.log2_max_frame_num_minus4 > 12 || h.log2_max_pic_order_cnt_lsb_minus4 < 0 ||
        h.log2_max_pic_order_cnt_lsb_minus4 > 12 || h.num_ref_frames < 0 || h.num_ref_frames > 16 ||
        h.num_ref_idx_l0_active_minus1 < 0 || h.num_ref_idx_l0_active_minus1 > 31 ||
        h.num_ref_idx_l1_active_minus1 < 0 || h.num_ref_idx_l1_active_minus1 > 31 ||
        h.weighted_bipred_idc < 0 || h.weighted_bipred_idc > 2 || h.pic_init_qp_minus26 < -26 ||
        h.pic_init_qp_minus26 > 25 || h.pic_init_qs_minus26 < -26 || h.pic_init_qs_minus26 > 25 ||
        h.chroma_qp_index_offset < -12 || h.chroma_qp_index_offset > 12 ||
        h.second_chroma_qp_index_offset < -12 || h.second_chroma_qp_index_offset > 12)
        return "parameter range";
    if (picture.pic_width_in_mbs <= 0 || picture.frame_height_in_mbs <= 0 ||
        (!h.frame_mbs_only_flag && picture.frame_height_in_mbs % 2 != 0))
        return "picture size";
    return nullptr;
}

std::vector<uint8_t> sequence_parameter_set(const cuvid_pic_params& picture, int32_t display_width,
                                            int32_t display_height)
{
    const cuvid_h264_picture_parameters& h = picture.codec.h264;
    const int frame_mbs_only = h.frame_mbs_only_flag ? 1 : 0;
    bit_writer bits;
    bits.u(8, 100); // High: every tool a record can describe
    bits.u(8, 0);   // constraint flags
    bits.u(8, 51);  // level 5.1
    bits.ue(0);     // seq_parameter_set_id
    bits.ue(1);     // chroma_format_idc 4:2:0
    bits.ue(h.bit_depth_luma_minus8);
    bits.ue(h.bit_depth_chroma_minus8);
    bits.u(1, h.qpprime_y_zero_transform_bypass_flag ? 1 : 0);
    bits.u(1, 0); // the matrices go into the picture parameter set
    bits.ue(uint32_t(h.log2_max_frame_num_minus4));
    bits.ue(uint32_t(h.pic_order_cnt_type));
    if (h.pic_order_cnt_type == 0)
        bits.ue(uint32_t(h.log2_max_pic_order_cnt_lsb_minus4));
    else if (h.pic_order_cnt_type == 1)
    {
        // The record keeps only what slice headers need to be read; the
        // counts themselves arrive computed with each picture.
        bits.u(1, h.delta_pic_order_always_zero_flag ? 1 : 0);
        bits.se(0); // offset_for_non_ref_pic
        bits.se(0); // offset_for_top_to_bottom_field
        bits.ue(0); // num_ref_frames_in_pic_order_cnt_cycle
    }
    bits.ue(uint32_t(h.num_ref_frames));
    bits.u(1, 0); // gaps_in_frame_num_value_allowed_flag
    bits.ue(uint32_t(picture.pic_width_in_mbs - 1));
    bits.ue(uint32_t(picture.frame_height_in_mbs / (2 - frame_mbs_only) - 1));
    bits.u(1, uint32_t(frame_mbs_only));
    if (!frame_mbs_only)
        bits.u(1, h.mbaff_frame_flag ? 1 : 0);
    bits.u(1, h.direct_8x8_inference_flag ? 1 : 0);
    // Cropping to the display size, at the right and bottom edges.
    const int32_t coded_width = picture.pic_width_in_mbs * 16;
    const int32_t coded_height = picture.frame_height_in_mbs * 16;
    const int32_t crop_unit_y = 2 * (2 - frame_mbs_only);
    const int32_t crop_right =
        display_width > 0 && display_width < coded_width ? (coded_width - display_width) / 2 : 0;
    const int32_t crop_bottom = display_height > 0 && display_height < coded_height
                                    ? (coded_height - display_height) / crop_unit_y
                                    : 0;
    const bool cropping = crop_right > 0 || crop_bottom > 0;
    bits.u(1, cropping ? 1 : 0);
    if (cropping)
    {
        bits.ue(0);
        bits.ue(uint32_t(crop_right));
        bits.ue(0);
        bits.ue(uint32_t(crop_bottom));
    }
    // Usability information only to say that no picture waits for another:
    // each one is shown as soon as it is decoded.
    bits.u(1, 1);
    bits.u(1, 0);                        // aspect_ratio_info_present_flag
    bits.u(1, 0);                        // overscan_info_present_flag
    bits.u(1, 0);                        // video_signal_type_present_flag
    bits.u(1, 0);                        // chroma_loc_info_present_flag
    bits.u(1, 0);                        // timing_info_present_flag
    bits.u(1, 0);                        // nal_hrd_parameters_present_flag
    bits.u(1, 0);                        // vcl_hrd_parameters_present_flag
    bits.u(1, 0);                        // pic_struct_present_flag
    bits.u(1, 1);                        // bitstream_restriction_flag
    bits.u(1, 1);                        // motion_vectors_over_pic_boundaries_flag
    bits.ue(0);                          // max_bytes_per_pic_denom
    bits.ue(0);                          // max_bits_per_mb_denom
    bits.ue(16);                         // log2_max_mv_length_horizontal
    bits.ue(16);                         // log2_max_mv_length_vertical
    bits.ue(0);                          // max_num_reorder_frames
    bits.ue(uint32_t(h.num_ref_frames)); // max_dec_frame_buffering
    return bits.finish(0x67);
}

std::vector<uint8_t> picture_parameter_set(const cuvid_pic_params& picture, int32_t pps_id)
{
    const cuvid_h264_picture_parameters& h = picture.codec.h264;
    bit_writer bits;
    bits.ue(uint32_t(pps_id));
    bits.ue(0); // seq_parameter_set_id
    bits.u(1, h.entropy_coding_mode_flag ? 1 : 0);
    bits.u(1, h.pic_order_present_flag ? 1 : 0);
    bits.ue(0); // num_slice_groups_minus1
    bits.ue(uint32_t(h.num_ref_idx_l0_active_minus1));
    bits.ue(uint32_t(h.num_ref_idx_l1_active_minus1));
    bits.u(1, h.weighted_pred_flag ? 1 : 0);
    bits.u(2, uint32_t(h.weighted_bipred_idc));
    bits.se(h.pic_init_qp_minus26);
    bits.se(h.pic_init_qs_minus26);
    bits.se(h.chroma_qp_index_offset);
    bits.u(1, h.deblocking_filter_control_present_flag ? 1 : 0);
    bits.u(1, h.constrained_intra_pred_flag ? 1 : 0);
    bits.u(1, h.redundant_pic_cnt_present_flag ? 1 : 0);
    // The High profile's tail only when the picture uses it: without it a
    // baseline or main stream's set is written as its encoder wrote it.
    const bool matrices = !flat_scaling(h);
    if (!h.transform_8x8_mode_flag && !matrices &&
        h.second_chroma_qp_index_offset == h.chroma_qp_index_offset)
        return bits.finish(0x68);
    bits.u(1, h.transform_8x8_mode_flag ? 1 : 0);
    bits.u(1, matrices ? 1 : 0);
    if (matrices)
    {
        for (int i = 0; i < 6; ++i)
        {
            bits.u(1, 1);
            write_scaling_list(bits, h.weight_scale_4x4[i], zigzag_4x4, 16);
        }
        if (h.transform_8x8_mode_flag)
            for (int i = 0; i < 2; ++i)
            {
                bits.u(1, 1);
                write_scaling_list(bits, h.weight_scale_8x8[i], zigzag_8x8, 64);
            }
    }
    bits.se(h.second_chroma_qp_index_offset);
    return bits.finish(0x68);
}

// --- the decoder -----------------------------------------------------------------------------

struct surface
{
    std::vector<uint8_t> rows;
    bool decoded = false;
    bool mapped = false;
    // The picture it holds: its order count and slice data.
    int32_t order_count = 0;
    std::vector<uint8_t> source;
};

struct codec_deleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Threads of a decoding context: slices of one picture in parallel, never
// pictures (frame threads would hold pictures back).
int decoding_threads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 4u));
}

} // namespace

struct cuvid_decoder_record
{
    std::mutex mutex;
    cuvid_decode_create_info info;
    int32_t width = 0;  // coded
    int32_t height = 0; // coded
    size_t pitch = 0;
    std::vector<surface> surfaces;
    std::unique_ptr<AVCodecContext, codec_deleter> context;
    std::unique_ptr<AVFrame, codec_deleter> frame;
    std::unique_ptr<AVPacket, codec_deleter> packet;
    // Parameter sets last given to the decoder.
    std::vector<uint8_t> parameter_sets;
    // The order count of the last picture decoded.
    bool has_last = false;
    int32_t last_order_count = 0;
};

int cuvid_ctx_lock_create(cuvid_ctx_lock_handle* lock, gl::cuda_context)
{
    if (lock == nullptr)
        return status::invalid_value;
    *lock = new cuvid_ctx_lock_record();
    return status::success;
}

int cuvid_ctx_lock_destroy(cuvid_ctx_lock_handle lock)
{
    if (lock == nullptr)
        return status::invalid_value;
    delete lock;
    return status::success;
}

int cuvid_ctx_lock(cuvid_ctx_lock_handle lock, uint32_t)
{
    if (lock == nullptr)
        return status::invalid_value;
    lock->mutex.lock();
    return status::success;
}

int cuvid_ctx_unlock(cuvid_ctx_lock_handle lock, uint32_t)
{
    if (lock == nullptr)
        return status::invalid_value;
    lock->mutex.unlock();
    return status::success;
}

int cuvid_create_decoder(cuvid_decoder_handle* decoder, const cuvid_decode_create_info* info)
{
    if (decoder == nullptr || info == nullptr)
        return status::invalid_value;
    *decoder = nullptr;
    if (info->width == 0 || info->height == 0 || info->width % 2 != 0 || info->height % 2 != 0 ||
        info->width > 8192 || info->height > 8192 || info->num_decode_surfaces == 0 ||
        info->num_decode_surfaces > cuvid_max_decode_surfaces)
        return status::invalid_value;
    if (info->codec_type != cuda_video_codec_h264 || info->chroma_format != cuda_video_chroma_format_420 ||
        info->output_format != cuda_video_surface_format_nv12 || info->bit_depth_minus8 != 0)
        return status::not_supported;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr)
        return status::not_supported;
    auto record = std::make_unique<cuvid_decoder_record>();
    record->info = *info;
    record->width = int32_t(info->width);
    record->height = int32_t(info->height);
    record->pitch = (size_t(info->width) + 255) / 256 * 256;
    record->surfaces.resize(size_t(info->num_decode_surfaces));
    record->context.reset(avcodec_alloc_context3(codec));
    record->frame.reset(av_frame_alloc());
    record->packet.reset(av_packet_alloc());
    if (!record->context || !record->frame || !record->packet)
        return status::out_of_memory;
    AVCodecContext& context = *record->context;
    context.flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Every picture is shown, also one whose references are missing (after a
    // seek), as the hardware decoder shows whatever its surfaces give.
    context.flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    // The surfaces hold the whole coded picture; the display area is the
    // caller's business.
    context.apply_cropping = 0;
    context.thread_type = FF_THREAD_SLICE;
    context.thread_count = decoding_threads();
    if (avcodec_open2(&context, codec, nullptr) < 0)
        return status::unknown;
    *decoder = record.release();
    return status::success;
}

int cuvid_destroy_decoder(cuvid_decoder_handle decoder)
{
    if (decoder == nullptr)
        return status::invalid_value;
    delete decoder;
    return status::success;
}

std::vector<uint8_t> cuvid_parameter_sets(const cuvid_pic_params& picture, int32_t display_width,
                                          int32_t display_height)
{
    if (unsupported_feature(picture) != nullptr || picture.bitstream_data == nullptr)
        return {};
    const int32_t pps_id = first_slice_pps_id(picture.bitstream_data, picture.bitstream_data_length);
    if (pps_id < 0)
        return {};
    std::vector<uint8_t> sets = sequence_parameter_set(picture, display_width, display_height);
    const std::vector<uint8_t> pps = picture_parameter_set(picture, pps_id);
    sets.insert(sets.end(), pps.begin(), pps.end());
    return sets;
}

namespace
{

// The decoded frame into a surface: luma rows, then the chroma planes
// interleaved (Cb, Cr) into rows of the same width.
bool store_nv12(const AVFrame& frame, cuvid_decoder_record& decoder, surface& target)
{
    if ((frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) ||
        frame.width != decoder.width || frame.height != decoder.height)
        return false;
    const size_t width = size_t(decoder.width);
    const size_t height = size_t(decoder.height);
    target.rows.resize(decoder.pitch * (height + height / 2));
    uint8_t* out = target.rows.data();
    for (size_t y = 0; y < height; ++y)
        std::memcpy(out + y * decoder.pitch, frame.data[0] + y * size_t(frame.linesize[0]), width);
    for (size_t y = 0; y < height / 2; ++y)
    {
        const uint8_t* cb = frame.data[1] + y * size_t(frame.linesize[1]);
        const uint8_t* cr = frame.data[2] + y * size_t(frame.linesize[2]);
        uint8_t* row = out + (height + y) * decoder.pitch;
        for (size_t x = 0; x < width / 2; ++x)
        {
            row[2 * x] = cb[x];
            row[2 * x + 1] = cr[x];
        }
    }
    target.decoded = true;
    return true;
}

} // namespace

int cuvid_decode_picture(cuvid_decoder_handle decoder, const cuvid_pic_params* picture)
{
    if (decoder == nullptr || picture == nullptr)
        return status::invalid_value;
    std::lock_guard<std::mutex> lock(decoder->mutex);
    const cuvid_pic_params& p = *picture;
    if (p.curr_pic_idx < 0 || size_t(p.curr_pic_idx) >= decoder->surfaces.size() ||
        p.pic_width_in_mbs * 16 != decoder->width || p.frame_height_in_mbs * 16 != decoder->height ||
        p.bitstream_data == nullptr || p.bitstream_data_length == 0 || p.num_slices == 0 ||
        p.slice_data_offsets == nullptr ||
        uint64_t(p.num_slices) > uint64_t(p.pic_width_in_mbs) * uint64_t(p.frame_height_in_mbs))
        return status::invalid_value;
    for (uint32_t i = 0; i < p.num_slices; ++i)
        if (p.slice_data_offsets[i] >= p.bitstream_data_length)
            return status::invalid_value;
    if (unsupported_feature(p) != nullptr)
        return status::not_supported;
    surface& target = decoder->surfaces[size_t(p.curr_pic_idx)];
    if (target.mapped)
        return status::invalid_value;

    const int32_t order_count = p.codec.h264.curr_field_order_cnt[p.field_pic_flag && p.bottom_field_flag];
    // The surface holds this very picture already (asked for again after a
    // step back): the hardware would decode it into the same picture from
    // the same references, which libavcodec no longer holds. An intra
    // picture is decoded again all the same: the pictures after it need it
    // among libavcodec's references, and it needs none itself.
    if (!p.intra_pic_flag && target.decoded && target.order_count == order_count &&
        target.source.size() == p.bitstream_data_length &&
        std::memcmp(target.source.data(), p.bitstream_data, p.bitstream_data_length) == 0)
        return status::success;

    const std::vector<uint8_t> sets =
        cuvid_parameter_sets(p, int32_t(decoder->info.display_area.right - decoder->info.display_area.left),
                             int32_t(decoder->info.display_area.bottom - decoder->info.display_area.top));
    if (sets.empty())
        return status::invalid_value;
    // A picture that does not come after the last one is the start of a
    // seek: pictures held for reference or output order are dropped, so that
    // it is decoded and shown on its own.
    if (decoder->has_last && order_count <= decoder->last_order_count &&
        !(p.field_pic_flag && p.second_field))
        avcodec_flush_buffers(decoder->context.get());
    const bool new_sets = sets != decoder->parameter_sets;
    AVPacket& packet = *decoder->packet;
    av_packet_unref(&packet);
    const size_t size = (new_sets ? sets.size() : 0) + p.bitstream_data_length;
    if (av_new_packet(&packet, int(size)) < 0)
        return status::out_of_memory;
    if (new_sets)
        std::memcpy(packet.data, sets.data(), sets.size());
    std::memcpy(packet.data + (new_sets ? sets.size() : 0), p.bitstream_data, p.bitstream_data_length);
    const int sent = avcodec_send_packet(decoder->context.get(), &packet);
    av_packet_unref(&packet);
    if (sent < 0)
        return status::unknown;
    decoder->parameter_sets = sets;
    AVFrame& frame = *decoder->frame;
    const int received = avcodec_receive_frame(decoder->context.get(), &frame);
    if (received < 0)
        return status::unknown;
    target.source.clear();
    const bool stored = store_nv12(frame, *decoder, target);
    av_frame_unref(&frame);
    // A second picture out of one packet would only come with reordering,
    // which these streams do not have.
    while (avcodec_receive_frame(decoder->context.get(), &frame) == 0)
        av_frame_unref(&frame);
    if (!stored)
        return status::unknown;
    target.order_count = order_count;
    target.source.assign(p.bitstream_data, p.bitstream_data + p.bitstream_data_length);
    decoder->has_last = true;
    decoder->last_order_count = order_count;
    return status::success;
}

int cuvid_map_video_frame(cuvid_decoder_handle decoder, int32_t picture_index, uint64_t* device_pointer,
                          uint32_t* pitch, const cuvid_proc_params*)
{
    if (decoder == nullptr || device_pointer == nullptr || pitch == nullptr)
        return status::invalid_value;
    *device_pointer = 0;
    *pitch = 0;
    std::lock_guard<std::mutex> lock(decoder->mutex);
    if (picture_index < 0 || size_t(picture_index) >= decoder->surfaces.size())
        return status::invalid_value;
    surface& s = decoder->surfaces[size_t(picture_index)];
    if (!s.decoded || s.mapped)
        return status::invalid_value;
    s.mapped = true;
    *device_pointer = reinterpret_cast<uint64_t>(s.rows.data());
    *pitch = uint32_t(decoder->pitch);
    return status::success;
}

int cuvid_unmap_video_frame(cuvid_decoder_handle decoder, uint64_t device_pointer)
{
    if (decoder == nullptr)
        return status::invalid_value;
    std::lock_guard<std::mutex> lock(decoder->mutex);
    for (surface& s : decoder->surfaces)
        if (s.mapped && reinterpret_cast<uint64_t>(s.rows.data()) == device_pointer)
        {
            s.mapped = false;
            return status::success;
        }
    return status::invalid_value;
}

} // namespace krel::video
