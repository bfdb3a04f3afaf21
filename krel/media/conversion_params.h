#pragma once

#include "krel/math/quad.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace krel::media
{

// Names of the conversion parameters block: its groups, the older group
// names still read, and every setting's key. The block's writer and reader
// belong to the media library.
namespace conversion_keys
{
inline constexpr std::string_view conversion_params = "conversion_params"; // read by nothing
inline constexpr std::string_view video_encoding_params = "video_encoding_params";
inline constexpr std::string_view video_decoding_params = "video_decoding_params";
inline constexpr std::string_view audio_encoding_params = "audio_encoding_params";
// Older group names, accepted on reading.
inline constexpr std::string_view video_conversion_params = "video_conversion_params";
inline constexpr std::string_view audio_conversion_params = "audio_conversion_params";

// Video encoding; "codec" is also the audio encoding's key.
inline constexpr std::string_view codec = "codec";
inline constexpr std::string_view max_mega_pixels = "max_mega_pixels";
inline constexpr std::string_view preview_max_mega_pixels = "preview_max_mega_pixels";
inline constexpr std::string_view gpu_conversion = "gpu_conversion";
inline constexpr std::string_view max_performance = "max_performance";
inline constexpr std::string_view hdr_conversion = "hdr_conversion";
inline constexpr std::string_view ignore_alpha = "ignore_alpha";
inline constexpr std::string_view resize_quality = "resize_quality";
inline constexpr std::string_view split_id = "split_id";
inline constexpr std::string_view split_bb = "split_bb";
inline constexpr std::string_view default_frame_rate = "default_frame_rate";
inline constexpr std::string_view vci_pixel_format = "vci_pixel_format";
inline constexpr std::string_view h264_codec = "h264_codec";
inline constexpr std::string_view h264_key_frame_interval = "h264_key_frame_interval";
inline constexpr std::string_view h264_quality = "h264_quality";
inline constexpr std::string_view h264_alpha_resolution = "h264_alpha_resolution";
inline constexpr std::string_view vc4_mipmap_levels = "vc4_mipmap_levels";
inline constexpr std::string_view vc4_block_size = "vc4_block_size";
inline constexpr std::string_view vc4_pixel_format = "vc4_pixel_format";
inline constexpr std::string_view mp4_mbps = "mp4_mbps";
inline constexpr std::string_view mp4_quality = "mp4_quality";
inline constexpr std::string_view mp4_gop = "mp4_gop";
// Video decoding.
inline constexpr std::string_view decode_sw = "decode_sw";
// Audio encoding.
inline constexpr std::string_view is_audio_track_converted = "is_audio_track_converted";

// The block's own tags.
inline constexpr std::string_view block_tag = "<conversion_params>";
inline constexpr std::string_view lb_frame_idx_tag = "<lb_frame_idx>";
inline constexpr std::string_view ub_frame_idx_tag = "<ub_frame_idx>";
inline constexpr std::string_view video_encoding_tag = "<vep>";
inline constexpr std::string_view video_decoding_tag = "<vdp>";
inline constexpr std::string_view audio_encoding_tag = "<aep>";
// Older group tags, accepted on reading.
inline constexpr std::string_view video_conversion_tag = "<vcp>";
inline constexpr std::string_view audio_conversion_tag = "<acp>";
} // namespace conversion_keys

// Output codec codes.
namespace output_codec
{
inline constexpr int32_t vci_uncompressed = 1;
inline constexpr int32_t vci_compressed = 2; // H264
inline constexpr int32_t vci_compressed_alpha = 3;
inline constexpr int32_t aci = 6;
inline constexpr int32_t mov = 7;
inline constexpr int32_t vc4 = 8;
inline constexpr int32_t mp4 = 10;
} // namespace output_codec

struct video_encoding_params
{
    int32_t codec = output_codec::vci_compressed;
    double max_mega_pixels = 20.0;        // display servers (0.1 to 100 offered)
    double preview_max_mega_pixels = 0.1; // the controller's preview (0.01 to 10)
    bool gpu_conversion = true;
    double max_performance = 1.0;
    bool hdr_conversion = false;
    bool ignore_alpha = false;
    int32_t resize_quality = 2;
    int32_t split_id = -1;           // the object whose split the output follows; -1 none
    math::quad split_bb;             // the unit square
    int64_t default_frame_rate = -1; // frames per second × 1000 for image sequences; negative: the system's
    int32_t vci_pixel_format = 16;
    int32_t h264_codec = 1;              // 1 H264, 2 HEVC/H265
    int32_t h264_key_frame_interval = 1; // frames (1 to 300 offered)
    double h264_quality = 0.8;           // 0 to 1
    int32_t h264_alpha_resolution = 2;   // divisor: 1 full, 2 half, 4 quarter
    int32_t vc4_mipmap_levels = 3;
    int32_t vc4_block_size = 128;
    int32_t vc4_pixel_format = 0;
    int32_t mp4_mbps = 8000000; // bits per second
    int32_t mp4_quality = 80;   // 0 to 100
    int32_t mp4_gop = 1;        // frames between key frames (1 to 120 offered)

    // The group's element and its reader (older group tag accepted).
    void write(std::ostream& os) const;
    void read(std::istream& is);
};

struct video_decoding_params
{
    bool decode_sw = false;

    void write(std::ostream& os) const;
    void read(std::istream& is);
};

struct audio_encoding_params
{
    int32_t codec = 1;
    bool is_audio_track_converted = true;

    void write(std::ostream& os) const;
    void read(std::istream& is);
};

// One media conversion: the three groups of settings and the frame range.
struct conversion_params
{
    video_encoding_params video_encoding;
    video_decoding_params video_decoding;
    audio_encoding_params audio_encoding;
    int32_t lb_frame_idx = 0;  // first frame converted
    int32_t ub_frame_idx = -1; // last frame converted

    // The <conversion_params> element, which peers and the external
    // conversion process read too, so its text stays byte for byte. Reading
    // changes only the values present; without the element the stream is
    // left where it was.
    void write(std::ostream& os) const;
    void read(std::istream& is);
};

// The extension a conversion gives its output for an output codec code
// (".vci", ".aci", ".mov", ".vc4", ".mp4"); empty for any other code.
std::string_view conversion_output_extension(int32_t codec);

} // namespace krel::media
