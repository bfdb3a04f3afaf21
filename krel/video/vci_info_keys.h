#pragma once

#include "krel/color/colorspaces_impl.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace krel::video
{

// The element names of a ".vci" information file. Its reader and writer
// belong to media decoding.
namespace vci_keys
{
inline constexpr std::string_view vci_info = "vci_info";
// The information's values, in the record's order.
inline constexpr std::string_view vci_version = "vci_version";
inline constexpr std::string_view vci_type = "vci_type";
inline constexpr std::string_view video_format = "video_format";
inline constexpr std::string_view video_width = "video_width";
inline constexpr std::string_view original_video_width = "original_video_width";
inline constexpr std::string_view video_height = "video_height";
inline constexpr std::string_view original_video_height = "original_video_height";
inline constexpr std::string_view frame_count = "frame_count";
inline constexpr std::string_view vcd_count = "vcd_count";
inline constexpr std::string_view video_max_block_length = "video_max_block_length";
inline constexpr std::string_view frame_rate = "frame_rate";
inline constexpr std::string_view file_path = "file_path";
inline constexpr std::string_view base_name = "base_name";
inline constexpr std::string_view video_split_parameters = "video_split_parameters";
inline constexpr std::string_view codec_specific = "codec_specific";
inline constexpr std::string_view color_info = "color_info";
inline constexpr std::string_view sequence_start = "sequence_start";
// Inside "color_info": the name of a named set of primaries (else the colour
// subsystem's "chromaticities").
inline constexpr std::string_view primaries = "primaries";
// The split parameters' and the H264 information's own elements.
inline constexpr std::string_view vci_split_parameters = "vci_split_parameters";
inline constexpr std::string_view h264_info = "h264_info";
inline constexpr std::string_view format = "format";
inline constexpr std::string_view num_frames = "num_frames";
inline constexpr std::string_view frame_offsets = "frame_offsets";
} // namespace vci_keys

// The split parameters' keys, in the order they are written and read: the
// whole picture's size, then the stream region's size and top-left corner.
inline constexpr std::array<std::string_view, 6> vci_split_parameter_keys = {
    "video_width", "video_height", "stream_width", "stream_height", "stream_start_x", "stream_start_y"};

// "vci_type" is written as a name: "uncompressed" (1), "h264" (2),
// "h264_alpha" (3), "aci" (6); any other code as "unknown".
std::string_view vci_type_name(int32_t code);
// The code of a type name; none for a name outside the table ("unknown"
// included).
std::optional<int32_t> vci_type_code(std::string_view name);

// The names of the named colour primaries 0 to 9, by their value.
inline constexpr std::array<std::string_view, 10> primaries_names = {
    "Rec-709", "Rec-601_625", "Rec-601_525", "ACES-AP0", "ACES-AP1",
    "CIE-XYZ", "P3-DCI",      "P3-D65",      "Rec-2020", "AdobeRGB"};
// The name of a named set; empty for any other value.
std::string_view primaries_name(color_correction::primaries p);
// The named set of a name; none for another text.
std::optional<color_correction::primaries> primaries_from_name(std::string_view name);

} // namespace krel::video
