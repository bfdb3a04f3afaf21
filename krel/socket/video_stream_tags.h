#pragma once

#include <array>
#include <string_view>

namespace krel::socket
{

// The tags of the video stream server's messages, joined with their values
// with nothing between them:
// - the stream list: "<video_streams>", then per stream (names ascending)
//   "<s>" name "</s>" "<id>" id "</id>", then "</video_streams>";
// - a request: "<s>" name "</s>", then "<w>" width "</w>" and "<h>" height
//   "</h>" only when above 0 (a missing one counts as -1);
// - remote mouse: "<s>" name "</s>", then blank-separated "<mouse>", x and y
//   as fractions of the picture and two booleans (both 1: a click).
inline constexpr std::string_view video_streams_open_tag = "<video_streams>";
inline constexpr std::string_view video_streams_close_tag = "</video_streams>";
inline constexpr std::string_view stream_name_open_tag = "<s>";
inline constexpr std::string_view stream_name_close_tag = "</s>";
inline constexpr std::string_view width_open_tag = "<w>";
inline constexpr std::string_view width_close_tag = "</w>";
inline constexpr std::string_view height_open_tag = "<h>";
inline constexpr std::string_view height_close_tag = "</h>";
inline constexpr std::string_view stream_id_open_tag = "<id>";
inline constexpr std::string_view stream_id_close_tag = "</id>";
inline constexpr std::string_view mouse_tag = "<mouse>";

// In their order of declaration.
inline constexpr std::array<std::string_view, 11> video_stream_tags = {video_streams_open_tag,
                                                                       video_streams_close_tag,
                                                                       stream_name_open_tag,
                                                                       stream_name_close_tag,
                                                                       width_open_tag,
                                                                       width_close_tag,
                                                                       height_open_tag,
                                                                       height_close_tag,
                                                                       stream_id_open_tag,
                                                                       stream_id_close_tag,
                                                                       mouse_tag};

// The content types the HTTP client announces, as "Content-Type: " + type +
// "; charset=UTF-8"; index 0 is the one in use.
inline constexpr std::array<std::string_view, 1> request_content_types = {"application/xml"};

} // namespace krel::socket
