#pragma once

#include "krel/color/colorspaces_impl.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace krel::video
{

// The sequence format the NVIDIA video decoder reports (its CUVIDEOFORMAT),
// kept byte for byte in the information file: 64 bytes, little-endian.
struct cuvideo_format
{
    int32_t codec = 0;
    uint32_t frame_rate_numerator = 0;
    uint32_t frame_rate_denominator = 0;
    uint8_t progressive_sequence = 0;
    uint8_t bit_depth_luma_minus8 = 0;
    uint8_t bit_depth_chroma_minus8 = 0;
    uint8_t min_num_decode_surfaces = 0;
    uint32_t coded_width = 0;
    uint32_t coded_height = 0;
    int32_t display_left = 0;
    int32_t display_top = 0;
    int32_t display_right = 0;
    int32_t display_bottom = 0;
    int32_t chroma_format = 0;
    uint32_t bitrate = 0;
    int32_t display_aspect_ratio_x = 0;
    int32_t display_aspect_ratio_y = 0;
    uint8_t video_signal_description[4] = {}; // format, range, primaries, transfer and matrix bits
    uint32_t seqhdr_data_length = 0;
};
static_assert(sizeof(cuvideo_format) == 64, "the decoder's record is 64 bytes");
static_assert(offsetof(cuvideo_format, coded_width) == 16 && offsetof(cuvideo_format, display_left) == 24 &&
                  offsetof(cuvideo_format, display_bottom) == 36,
              "the fields lie where the decoder puts them");

// An H.264 container's sequence format and the byte position of every frame
// record in its data file.
struct vci_h264_info
{
    cuvideo_format format;
    std::vector<uint64_t> frame_positions;
};

// The split of a picture into streams: the whole picture's size, and this
// stream's size and top-left corner in it.
struct vci_split_parameters
{
    int32_t video_width = 0;
    int32_t video_height = 0;
    int32_t stream_width = 0;
    int32_t stream_height = 0;
    int32_t stream_start_x = 0;
    int32_t stream_start_y = 0;
};

// Container kinds.
constexpr int32_t vci_type_uncompressed = 1;
constexpr int32_t vci_type_h264 = 2;
constexpr int32_t vci_type_h264_alpha = 3;
constexpr int32_t vci_type_sound = 6;

// The information of one of the system's own video containers (".vci" with
// its ".vcd" data files), as its reader fills it and its writer writes it.
// Copies share the split parameters and the H.264 information.
struct vci_info
{
    int32_t vci_version = 2 << 16 | 0;
    int32_t vci_type = vci_type_uncompressed;
    int32_t video_format = 0;
    int32_t video_width = 0;
    int32_t original_video_width = 0;
    int32_t video_height = 0;
    int32_t original_video_height = 0;
    int32_t frame_count = 0;
    int32_t vcd_count = 0;
    int32_t video_max_block_length = 0; // frames per data file
    double frame_rate = 0.0;
    std::string file_path;
    std::string base_name;
    std::shared_ptr<vci_split_parameters> split_parameters;
    std::shared_ptr<vci_h264_info> h264_info;
    color_correction::color_primaries primaries;
    uint32_t sequence_start = 0;

    int32_t get_type() const { return vci_type; }
    // The H.264 display area when there is H.264 information, else the stored size.
    int32_t get_width() const;
    int32_t get_height() const;
    // The number of H.264 frame positions when there is H.264 information,
    // else the stored count.
    int32_t get_frame_count() const;
    double get_frame_rate() const { return frame_rate; }
    int32_t get_original_width() const { return original_video_width; }
    int32_t get_original_height() const { return original_video_height; }
    int32_t get_vcd_count() const { return vcd_count; }
    std::shared_ptr<vci_h264_info> get_h264_info() const { return h264_info; }
    std::shared_ptr<vci_split_parameters> get_split_parameters() const { return split_parameters; }
    void set_h264_info(std::shared_ptr<vci_h264_info> info) { h264_info = std::move(info); }
    void set_split_parameters(std::shared_ptr<vci_split_parameters> split)
    {
        split_parameters = std::move(split);
    }
    // H.264 with a stored alpha plane.
    bool has_alpha() const { return vci_type == vci_type_h264_alpha; }
};

// Fills the record from a stream at the start of an information file, in
// the current form (tokens in any order, every element optional, primaries
// "Rec-601_525" unless the file names others) or the legacy form (a file
// whose first token is not "<vci_info>"). Mismatched closing tags are
// reported and reading goes on; a stream that fails ends the read, keeping
// what was read. The H.264 sections are raw bytes: the stream must be
// binary. An offset count larger than the bytes left in the stream allow is
// cut to what they hold.
void read_vci_info(vci_info& info, std::istream& stream);
// Writes the current form; H.264 containers carry their format record and
// frame offsets as raw bytes.
void write_vci_info(const vci_info& info, std::ostream& stream);
// The information file of a finished writer, written whole or not at all
// (the previous file stays when writing fails, which is logged).
bool write_vci_info_file(const std::string& path, const vci_info& info);

} // namespace krel::video
