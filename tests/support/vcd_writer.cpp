#include "tests/support/vcd_writer.h"

#include "krel/video/vci_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace krel::test
{

namespace
{

// Bits of one NAL unit's payload, emulation prevention bytes removed.
class bit_reader
{
  public:
    explicit bit_reader(const std::vector<uint8_t>& nal)
    {
        // The header byte is not part of the payload.
        for (size_t i = 1; i < nal.size(); ++i)
        {
            if (i + 2 < nal.size() && nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 3)
            {
                bytes_.push_back(0);
                bytes_.push_back(0);
                i += 2;
                continue;
            }
            bytes_.push_back(nal[i]);
        }
        // The position of the stop bit of the trailing bits.
        last_one_ = 0;
        for (size_t i = bytes_.size(); i-- > 0;)
            if (bytes_[i] != 0)
            {
                int bit = 0;
                while (!(bytes_[i] >> bit & 1))
                    ++bit;
                last_one_ = i * 8 + size_t(7 - bit);
                break;
            }
    }
    uint32_t u(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i)
        {
            if (position_ >= bytes_.size() * 8)
                throw std::runtime_error("bitstream ends inside a header");
            value = value << 1 | (bytes_[position_ / 8] >> (7 - position_ % 8) & 1);
            ++position_;
        }
        return value;
    }
    uint32_t ue()
    {
        int zeros = 0;
        while (u(1) == 0)
            if (++zeros > 31)
                throw std::runtime_error("bad exp-Golomb code");
        return (uint32_t(1) << zeros) - 1 + u(zeros);
    }
    int32_t se()
    {
        const uint32_t k = ue();
        return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
    bool more_rbsp_data() const { return position_ < last_one_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    size_t last_one_ = 0;
};

constexpr std::array<uint8_t, 16> zigzag_4x4 = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr std::array<uint8_t, 64> zigzag_8x8 = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// The default matrices, in scan order.
constexpr std::array<uint8_t, 16> default_4x4_intra = {6,  13, 13, 20, 20, 20, 28, 28,
                                                       28, 28, 32, 32, 32, 37, 37, 42};
constexpr std::array<uint8_t, 16> default_4x4_inter = {10, 14, 14, 20, 20, 20, 24, 24,
                                                       24, 24, 27, 27, 27, 30, 30, 34};
constexpr std::array<uint8_t, 64> default_8x8_intra = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
constexpr std::array<uint8_t, 64> default_8x8_inter = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Six 4x4 and two 8x8 matrices in scan order, and whether any was coded.
struct scaling_matrices
{
    std::array<std::array<uint8_t, 16>, 6> m4{};
    std::array<std::array<uint8_t, 64>, 2> m8{};
    bool present = false;

    static scaling_matrices flat()
    {
        scaling_matrices s;
        for (auto& m : s.m4)
            m.fill(16);
        for (auto& m : s.m8)
            m.fill(16);
        return s;
    }
};

// One coded list into `list` (scan order); false when it asks for the default.
template <size_t N> bool read_scaling_list(bit_reader& bits, std::array<uint8_t, N>& list)
{
    int last = 8;
    int next = 8;
    for (size_t j = 0; j < N; ++j)
    {
        if (next != 0)
        {
            next = (last + bits.se() + 256) % 256;
            if (j == 0 && next == 0)
                return false;
        }
        list[j] = uint8_t(next == 0 ? last : next);
        last = list[j];
    }
    return true;
}

// The matrices of an SPS (fallback rule A) or a PPS (rule B: `fallback` are
// the sequence's).
scaling_matrices read_scaling_matrices(bit_reader& bits, int count, const scaling_matrices* fallback)
{
    scaling_matrices s;
    s.present = true;
    for (int i = 0; i < 8; ++i)
    {
        const bool coded = i < count && bits.u(1);
        auto fall_back = [&]
        {
            if (i < 6)
            {
                if (i == 0 || i == 3)
                    s.m4[size_t(i)] =
                        fallback ? fallback->m4[size_t(i)] : (i == 0 ? default_4x4_intra : default_4x4_inter);
                else
                    s.m4[size_t(i)] = s.m4[size_t(i - 1)];
            }
            else
                s.m8[size_t(i - 6)] =
                    fallback ? fallback->m8[size_t(i - 6)] : (i == 6 ? default_8x8_intra : default_8x8_inter);
        };
        if (!coded)
        {
            fall_back();
            continue;
        }
        if (i < 6)
        {
            if (!read_scaling_list(bits, s.m4[size_t(i)]))
                s.m4[size_t(i)] = i < 3 ? default_4x4_intra : default_4x4_inter;
        }
        else if (!read_scaling_list(bits, s.m8[size_t(i - 6)]))
            s.m8[size_t(i - 6)] = i == 6 ? default_8x8_intra : default_8x8_inter;
    }
    return s;
}

struct sps
{
    int32_t profile_idc = 0;
    int32_t chroma_format_idc = 1;
    int32_t bit_depth_luma_minus8 = 0;
    int32_t bit_depth_chroma_minus8 = 0;
    int32_t qpprime_y_zero_transform_bypass_flag = 0;
    scaling_matrices scaling = scaling_matrices::flat();
    int32_t log2_max_frame_num_minus4 = 0;
    int32_t pic_order_cnt_type = 0;
    int32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    int32_t delta_pic_order_always_zero_flag = 0;
    int32_t num_ref_frames = 0;
    int32_t pic_width_in_mbs = 0;
    int32_t pic_height_in_map_units = 0;
    int32_t frame_mbs_only_flag = 1;
    int32_t mb_adaptive_frame_field_flag = 0;
    int32_t direct_8x8_inference_flag = 0;
    int32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
};

struct pps
{
    int32_t sps_id = 0;
    int32_t entropy_coding_mode_flag = 0;
    int32_t bottom_field_pic_order_in_frame_present_flag = 0;
    int32_t num_ref_idx_l0_default_active_minus1 = 0;
    int32_t num_ref_idx_l1_default_active_minus1 = 0;
    int32_t weighted_pred_flag = 0;
    int32_t weighted_bipred_idc = 0;
    int32_t pic_init_qp_minus26 = 0;
    int32_t pic_init_qs_minus26 = 0;
    int32_t chroma_qp_index_offset = 0;
    int32_t deblocking_filter_control_present_flag = 0;
    int32_t constrained_intra_pred_flag = 0;
    int32_t redundant_pic_cnt_present_flag = 0;
    int32_t transform_8x8_mode_flag = 0;
    bool has_scaling = false;
    scaling_matrices scaling;
    int32_t second_chroma_qp_index_offset = 0;
};

sps parse_sps(const std::vector<uint8_t>& nal, int32_t& id)
{
    bit_reader bits(nal);
    sps s;
    s.profile_idc = int32_t(bits.u(8));
    bits.u(16); // constraint flags, level
    id = int32_t(bits.ue());
    static const int high[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(high), std::end(high), s.profile_idc) != std::end(high))
    {
        s.chroma_format_idc = int32_t(bits.ue());
        if (s.chroma_format_idc == 3)
            bits.u(1);
        s.bit_depth_luma_minus8 = int32_t(bits.ue());
        s.bit_depth_chroma_minus8 = int32_t(bits.ue());
        s.qpprime_y_zero_transform_bypass_flag = int32_t(bits.u(1));
        if (bits.u(1))
            s.scaling = read_scaling_matrices(bits, s.chroma_format_idc == 3 ? 12 : 8, nullptr);
    }
    if (s.chroma_format_idc != 1)
        throw std::runtime_error("only 4:2:0 streams are written");
    s.log2_max_frame_num_minus4 = int32_t(bits.ue());
    s.pic_order_cnt_type = int32_t(bits.ue());
    if (s.pic_order_cnt_type == 0)
        s.log2_max_pic_order_cnt_lsb_minus4 = int32_t(bits.ue());
    else if (s.pic_order_cnt_type == 1)
        throw std::runtime_error("picture order count type 1 is not written");
    s.num_ref_frames = int32_t(bits.ue());
    bits.u(1); // gaps in frame_num allowed
    s.pic_width_in_mbs = int32_t(bits.ue()) + 1;
    s.pic_height_in_map_units = int32_t(bits.ue()) + 1;
    s.frame_mbs_only_flag = int32_t(bits.u(1));
    if (!s.frame_mbs_only_flag)
        s.mb_adaptive_frame_field_flag = int32_t(bits.u(1));
    s.direct_8x8_inference_flag = int32_t(bits.u(1));
    if (bits.u(1))
    {
        s.crop_left = int32_t(bits.ue());
        s.crop_right = int32_t(bits.ue());
        s.crop_top = int32_t(bits.ue());
        s.crop_bottom = int32_t(bits.ue());
    }
    return s;
}

pps parse_pps(const std::vector<uint8_t>& nal, int32_t& id, const std::map<int32_t, sps>& sequences)
{
    bit_reader bits(nal);
    pps p;
    id = int32_t(bits.ue());
    p.sps_id = int32_t(bits.ue());
    const auto seq = sequences.find(p.sps_id);
    if (seq == sequences.end())
        throw std::runtime_error("a PPS names an unknown SPS");
    p.entropy_coding_mode_flag = int32_t(bits.u(1));
    p.bottom_field_pic_order_in_frame_present_flag = int32_t(bits.u(1));
    if (bits.ue() != 0)
        throw std::runtime_error("slice groups are not written");
    p.num_ref_idx_l0_default_active_minus1 = int32_t(bits.ue());
    p.num_ref_idx_l1_default_active_minus1 = int32_t(bits.ue());
    p.weighted_pred_flag = int32_t(bits.u(1));
    p.weighted_bipred_idc = int32_t(bits.u(2));
    p.pic_init_qp_minus26 = bits.se();
    p.pic_init_qs_minus26 = bits.se();
    p.chroma_qp_index_offset = bits.se();
    p.deblocking_filter_control_present_flag = int32_t(bits.u(1));
    p.constrained_intra_pred_flag = int32_t(bits.u(1));
    p.redundant_pic_cnt_present_flag = int32_t(bits.u(1));
    p.second_chroma_qp_index_offset = p.chroma_qp_index_offset;
    if (bits.more_rbsp_data())
    {
        p.transform_8x8_mode_flag = int32_t(bits.u(1));
        if (bits.u(1))
        {
            p.has_scaling = true;
            const scaling_matrices* fallback = seq->second.scaling.present ? &seq->second.scaling : nullptr;
            p.scaling = read_scaling_matrices(bits, 6 + 2 * p.transform_8x8_mode_flag, fallback);
        }
        p.second_chroma_qp_index_offset = bits.se();
    }
    return p;
}

struct slice
{
    int32_t first_mb = 0;
    int32_t slice_type = 0;
    int32_t pps_id = 0;
    int32_t frame_num = 0;
    int32_t poc_lsb = 0;
    int32_t delta_poc_bottom = 0;
};

slice parse_slice(const std::vector<uint8_t>& nal, const std::map<int32_t, pps>& pictures,
                  const std::map<int32_t, sps>& sequences, const sps*& seq, const pps*& pic)
{
    bit_reader bits(nal);
    slice s;
    s.first_mb = int32_t(bits.ue());
    s.slice_type = int32_t(bits.ue());
    s.pps_id = int32_t(bits.ue());
    const auto p = pictures.find(s.pps_id);
    if (p == pictures.end())
        throw std::runtime_error("a slice names an unknown PPS");
    pic = &p->second;
    seq = &sequences.at(pic->sps_id);
    s.frame_num = int32_t(bits.u(seq->log2_max_frame_num_minus4 + 4));
    if (!seq->frame_mbs_only_flag && bits.u(1))
        throw std::runtime_error("field pictures are not written");
    const int nal_type = nal[0] & 0x1f;
    if (nal_type == 5)
        bits.ue(); // idr_pic_id
    if (seq->pic_order_cnt_type == 0)
    {
        s.poc_lsb = int32_t(bits.u(seq->log2_max_pic_order_cnt_lsb_minus4 + 4));
        if (pic->bottom_field_pic_order_in_frame_present_flag)
            s.delta_poc_bottom = bits.se();
    }
    return s;
}

// NAL units of an Annex B stream, without their start codes.
std::vector<std::vector<uint8_t>> split_nal_units(const std::vector<uint8_t>& stream)
{
    std::vector<std::vector<uint8_t>> units;
    size_t i = 0;
    const auto start_code_at = [&](size_t k)
    { return k + 2 < stream.size() && stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 1; };
    while (i < stream.size() && !start_code_at(i))
        ++i;
    while (i < stream.size())
    {
        i += 3;
        size_t end = i;
        while (end < stream.size() && !start_code_at(end))
            ++end;
        size_t last = end;
        // A four-byte start code's leading zero belongs to no unit.
        while (last > i && stream[last - 1] == 0 && end < stream.size())
            --last;
        units.emplace_back(stream.begin() + std::ptrdiff_t(i), stream.begin() + std::ptrdiff_t(last));
        i = end;
    }
    return units;
}

template <typename T> void append(std::vector<uint8_t>& out, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

} // namespace

vcd_result write_vci_from_h264(const std::string& h264_path, const std::string& base, uint32_t rate_numerator,
                               uint32_t rate_denominator)
{
    vcd_result result;
    std::ifstream in(h264_path, std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stream.empty())
    {
        result.error = "cannot read " + h264_path;
        return result;
    }
    try
    {
        std::map<int32_t, sps> sequences;
        std::map<int32_t, pps> pictures;
        std::vector<uint8_t> data;
        const sps* seq = nullptr;

        // The picture being gathered.
        struct picture
        {
            std::vector<uint8_t> bitstream;
            std::vector<uint32_t> slice_offsets;
            vcd_frame frame;
            bool intra = true;
            int nal_ref_idc = 0;
        };
        std::vector<picture> pictures_out;
        int32_t prev_poc_msb = 0;
        int32_t prev_poc_lsb = 0;
        int32_t prev_frame_num = 0;
        int32_t frame_num_offset = 0;
        int32_t last_poc = 0;
        bool first_picture = true;

        for (const auto& nal : split_nal_units(stream))
        {
            if (nal.empty())
                continue;
            const int type = nal[0] & 0x1f;
            const int ref_idc = nal[0] >> 5 & 3;
            int32_t id = 0;
            if (type == 7)
            {
                sps s = parse_sps(nal, id);
                sequences[id] = s;
            }
            else if (type == 8)
            {
                pps p = parse_pps(nal, id, sequences);
                pictures[id] = p;
            }
            else if (type == 1 || type == 5)
            {
                const pps* pic = nullptr;
                const slice sl = parse_slice(nal, pictures, sequences, seq, pic);
                if (sl.first_mb == 0)
                {
                    // A new picture: its order count, then its record.
                    const bool idr = type == 5;
                    const int32_t max_frame_num = 1 << (seq->log2_max_frame_num_minus4 + 4);
                    int32_t top = 0;
                    if (seq->pic_order_cnt_type == 0)
                    {
                        const int32_t max_lsb = 1 << (seq->log2_max_pic_order_cnt_lsb_minus4 + 4);
                        if (idr)
                            prev_poc_msb = prev_poc_lsb = 0;
                        int32_t msb = prev_poc_msb;
                        if (sl.poc_lsb < prev_poc_lsb && prev_poc_lsb - sl.poc_lsb >= max_lsb / 2)
                            msb += max_lsb;
                        else if (sl.poc_lsb > prev_poc_lsb && sl.poc_lsb - prev_poc_lsb > max_lsb / 2)
                            msb -= max_lsb;
                        top = msb + sl.poc_lsb;
                        if (ref_idc != 0)
                        {
                            prev_poc_msb = msb;
                            prev_poc_lsb = sl.poc_lsb;
                        }
                    }
                    else
                    {
                        if (idr)
                            frame_num_offset = 0;
                        else if (prev_frame_num > sl.frame_num)
                            frame_num_offset += max_frame_num;
                        top = idr ? 0 : 2 * (frame_num_offset + sl.frame_num) - (ref_idc == 0 ? 1 : 0);
                    }
                    prev_frame_num = sl.frame_num;
                    if (!first_picture && !idr && top < last_poc)
                        throw std::runtime_error("frames are stored out of display order (B-frames)");
                    first_picture = false;
                    last_poc = top;

                    picture p;
                    p.nal_ref_idc = ref_idc;
                    auto& h = p.frame.header;
                    h.pic_width_in_mbs = seq->pic_width_in_mbs;
                    h.frame_height_in_mbs = (2 - seq->frame_mbs_only_flag) * seq->pic_height_in_map_units;
                    h.curr_pic_idx = int32_t(pictures_out.size() % size_t(seq->num_ref_frames + 4));
                    h.ref_pic_flag = ref_idc != 0;
                    auto& c = h.codec.h264;
                    c.log2_max_frame_num_minus4 = seq->log2_max_frame_num_minus4;
                    c.pic_order_cnt_type = seq->pic_order_cnt_type;
                    c.log2_max_pic_order_cnt_lsb_minus4 = seq->log2_max_pic_order_cnt_lsb_minus4;
                    c.delta_pic_order_always_zero_flag = seq->delta_pic_order_always_zero_flag;
                    c.frame_mbs_only_flag = seq->frame_mbs_only_flag;
                    c.direct_8x8_inference_flag = seq->direct_8x8_inference_flag;
                    c.num_ref_frames = seq->num_ref_frames;
                    c.bit_depth_luma_minus8 = uint8_t(seq->bit_depth_luma_minus8);
                    c.bit_depth_chroma_minus8 = uint8_t(seq->bit_depth_chroma_minus8);
                    c.qpprime_y_zero_transform_bypass_flag =
                        uint8_t(seq->qpprime_y_zero_transform_bypass_flag);
                    c.entropy_coding_mode_flag = pic->entropy_coding_mode_flag;
                    c.pic_order_present_flag = pic->bottom_field_pic_order_in_frame_present_flag;
                    c.num_ref_idx_l0_active_minus1 = pic->num_ref_idx_l0_default_active_minus1;
                    c.num_ref_idx_l1_active_minus1 = pic->num_ref_idx_l1_default_active_minus1;
                    c.weighted_pred_flag = pic->weighted_pred_flag;
                    c.weighted_bipred_idc = pic->weighted_bipred_idc;
                    c.pic_init_qp_minus26 = pic->pic_init_qp_minus26;
                    c.deblocking_filter_control_present_flag = pic->deblocking_filter_control_present_flag;
                    c.redundant_pic_cnt_present_flag = pic->redundant_pic_cnt_present_flag;
                    c.transform_8x8_mode_flag = pic->transform_8x8_mode_flag;
                    c.mbaff_frame_flag = seq->mb_adaptive_frame_field_flag;
                    c.constrained_intra_pred_flag = pic->constrained_intra_pred_flag;
                    c.chroma_qp_index_offset = pic->chroma_qp_index_offset;
                    c.second_chroma_qp_index_offset = pic->second_chroma_qp_index_offset;
                    c.ref_pic_flag = ref_idc != 0;
                    c.frame_num = sl.frame_num;
                    c.curr_field_order_cnt[0] = top;
                    c.curr_field_order_cnt[1] = top + sl.delta_poc_bottom;
                    c.pic_init_qs_minus26 = int8_t(pic->pic_init_qs_minus26);
                    const scaling_matrices& m = pic->has_scaling ? pic->scaling : seq->scaling;
                    for (size_t i = 0; i < 6; ++i)
                        for (size_t j = 0; j < 16; ++j)
                            c.weight_scale_4x4[i][zigzag_4x4[j]] = m.m4[i][j];
                    for (size_t i = 0; i < 2; ++i)
                        for (size_t j = 0; j < 64; ++j)
                            c.weight_scale_8x8[i][zigzag_8x8[j]] = m.m8[i][j];
                    p.frame.frame_num = sl.frame_num;
                    p.frame.pic_order_cnt_lsb = sl.poc_lsb;
                    p.frame.top_field_order_cnt = top;
                    p.frame.idr = idr;
                    pictures_out.push_back(std::move(p));
                }
                if (pictures_out.empty())
                    throw std::runtime_error("the stream starts inside a picture");
                picture& p = pictures_out.back();
                p.slice_offsets.push_back(uint32_t(p.bitstream.size()));
                p.bitstream.insert(p.bitstream.end(), {0, 0, 1});
                p.bitstream.insert(p.bitstream.end(), nal.begin(), nal.end());
                p.frame.slice_types.push_back(sl.slice_type);
                const int kind = sl.slice_type % 5;
                p.intra = p.intra && (kind == 2 || kind == 4);
            }
        }
        if (!seq || pictures_out.empty())
            throw std::runtime_error("no pictures in the stream");

        // The data file: the records one after the other.
        for (picture& p : pictures_out)
        {
            auto& h = p.frame.header;
            h.bitstream_data_length = uint32_t(p.bitstream.size());
            h.num_slices = uint32_t(p.slice_offsets.size());
            h.intra_pic_flag = p.intra;
            p.frame.offset = data.size();
            append(data, h);
            data.insert(data.end(), p.bitstream.begin(), p.bitstream.end());
            for (const uint32_t offset : p.slice_offsets)
                append(data, offset);
            result.frames.push_back(p.frame);
        }
        std::ofstream out(base + "0.vcd", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out)
            throw std::runtime_error("cannot write " + base + "0.vcd");

        // The information file.
        video::vci_info info;
        info.vci_type = video::vci_type_h264;
        info.vcd_count = 1;
        info.frame_rate = double(rate_numerator) / double(rate_denominator);
        auto h264 = std::make_shared<video::vci_h264_info>();
        auto& f = h264->format;
        f.codec = 4;
        f.frame_rate_numerator = rate_numerator;
        f.frame_rate_denominator = rate_denominator;
        f.progressive_sequence = uint8_t(seq->frame_mbs_only_flag);
        f.bit_depth_luma_minus8 = uint8_t(seq->bit_depth_luma_minus8);
        f.bit_depth_chroma_minus8 = uint8_t(seq->bit_depth_chroma_minus8);
        f.min_num_decode_surfaces = uint8_t(seq->num_ref_frames + 4);
        f.coded_width = uint32_t(seq->pic_width_in_mbs * 16);
        f.coded_height = uint32_t((2 - seq->frame_mbs_only_flag) * seq->pic_height_in_map_units * 16);
        const int32_t crop_y = 2 * (2 - seq->frame_mbs_only_flag);
        f.display_left = seq->crop_left * 2;
        f.display_top = seq->crop_top * crop_y;
        f.display_right = int32_t(f.coded_width) - seq->crop_right * 2;
        f.display_bottom = int32_t(f.coded_height) - seq->crop_bottom * crop_y;
        f.chroma_format = 1;
        for (const vcd_frame& frame : result.frames)
            h264->frame_positions.push_back(frame.offset);
        info.set_h264_info(h264);
        info.original_video_width = info.get_width();
        info.original_video_height = info.get_height();
        std::ofstream info_file(base + ".vci", std::ios::binary);
        video::write_vci_info(info, info_file);
        if (!info_file)
            throw std::runtime_error("cannot write " + base + ".vci");
        result.info = info;

        result.width = info.get_width();
        result.height = info.get_height();
        result.coded_width = int32_t(f.coded_width);
        result.coded_height = int32_t(f.coded_height);
        result.ok = true;
    }
    catch (const std::exception& e)
    {
        result.error = e.what();
        result.frames.clear();
    }
    return result;
}

} // namespace krel::test
