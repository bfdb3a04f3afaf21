#pragma once

#include "krel/picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace krel::socket
{

// One named picture source of the video stream server and what its viewers
// asked of it.
struct video_stream
{
    static constexpr size_t max_requested_sizes = 30;

    // Sizes asked for by requests, newest last.
    std::deque<std::pair<int32_t, int32_t>> requested_sizes;
    // The screen region of the picture (vertices 0..3: left-top, left-bottom,
    // right-bottom, right-top), where mouse positions are placed.
    std::array<std::array<double, 2>, 4> region = {{{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {1.0, 0.0}}};
    std::string name;
    picture_rgb8 picture;
    int64_t picture_time = 0;
    int64_t sent_time = 0;
    int64_t request_time = 0;
    int32_t id = -1;
    int32_t frame_number = -1;
    int32_t width = 0;
    int32_t height = 0;
    // Who asked for the stream and when: only they may point into it.
    std::map<std::string, int64_t> viewers;

    // Stores a picture of RGB bytes; a null pointer is reported and changes
    // nothing but the time.
    void set_pic_data(int32_t new_width, int32_t new_height, const uint8_t* data, int64_t now_ms);
    // "<s>name</s>", then "<w>..</w>" and "<h>..</h>" when above 0.
    std::string request_key() const;
};

// The frame datagram: a 24-byte header (big-endian) and a chunk of the JPEG
// container, whose rows are 1024 RGB pixels (3072 bytes).
namespace video_frame
{
inline constexpr size_t header_size = 24;
inline constexpr size_t max_chunk = 64976;
inline constexpr size_t row_bytes = 3072;
inline constexpr int32_t container_width = 1024;

// Writes the datagram of the chunk at `offset` into `out` (room for
// header_size + max_chunk bytes); its size, or 0 when the offset lies at or
// past the container's end.
size_t make_datagram(uint8_t* out, const uint8_t* container, size_t container_size, size_t offset, int32_t id,
                     int32_t frame_number);
} // namespace video_frame

// A viewer's request: "<s>name</s>" with optional "<w>", "<h>" (-1 when
// missing or unreadable). False without a stream name.
struct stream_request
{
    std::string name;
    int32_t width = -1;
    int32_t height = -1;
};
bool parse_stream_request(const std::string& text, stream_request& request);

// A viewer's pointer: after "</s>" a word, x and y as fractions of the
// region, and two flags (both set: a click). False when anything is missing
// or the position is not a finite number within 0..1.
struct mouse_message
{
    std::string name;
    double x = 0.0;
    double y = 0.0;
    bool click = false;
};
bool parse_mouse_message(const std::string& text, mouse_message& message);

// The size to capture: the largest requested width and height, at most the
// source's, then shaped to the source's aspect ratio.
std::pair<int32_t, int32_t> capture_size(const std::deque<std::pair<int32_t, int32_t>>& requested,
                                         int32_t source_width, int32_t source_height);

} // namespace krel::socket
