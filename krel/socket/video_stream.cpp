#include "krel/socket/video_stream.h"

#include "krel/krel_assert.h"
#include "krel/socket/video_stream_tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

namespace krel::socket
{
namespace
{

void put16(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}

void put32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// The text between the first `open` and the last `close` after it.
bool between(const std::string& text, std::string_view open, std::string_view close, std::string& out)
{
    const size_t begin = text.find(open);
    const size_t end = text.rfind(close);
    if (begin == std::string::npos || end == std::string::npos || end < begin + open.size())
        return false;
    out = text.substr(begin + open.size(), end - begin - open.size());
    return true;
}

int32_t read_number(const std::string& text, std::string_view open, std::string_view close)
{
    std::string inner;
    if (!between(text, open, close, inner))
        return -1;
    const char* first = inner.data();
    const char* last = inner.data() + inner.size();
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    int32_t value = -1;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first)
        return -1;
    return value;
}

} // namespace

void video_stream::set_pic_data(int32_t new_width, int32_t new_height, const uint8_t* data, int64_t now_ms)
{
    picture_time = now_ms;
    if (!report_assertion(data != nullptr, "data != 0", __FILE__, __LINE__))
        return;
    if (report_assertion(new_width >= 0 && new_height >= 0, "width >= 0 && height >= 0", __FILE__,
                         __LINE__) &&
        (new_width != picture.get_width() || new_height != picture.get_height()))
        picture.reset(new_width, new_height);
    if (picture.get_data() != nullptr && picture.get_data_size() > 0)
        std::memcpy(picture.get_data(), data, size_t(picture.get_data_size()));
}

std::string video_stream::request_key() const
{
    std::string key = std::string(stream_name_open_tag) + name + std::string(stream_name_close_tag);
    if (width > 0)
        key += std::string(width_open_tag) + std::to_string(width) + std::string(width_close_tag);
    if (height > 0)
        key += std::string(height_open_tag) + std::to_string(height) + std::string(height_close_tag);
    return key;
}

namespace video_frame
{

size_t make_datagram(uint8_t* out, const uint8_t* container, size_t container_size, size_t offset, int32_t id,
                     int32_t frame_number)
{
    if (offset >= container_size)
        return 0;
    const size_t chunk = std::min(max_chunk, container_size - offset);
    std::memcpy(out, "<sgrabber>", 10);
    put16(out + 10, uint32_t(id) & 0xffff);
    put16(out + 12, uint32_t(container_width));
    put16(out + 14, uint32_t(container_size / row_bytes) & 0xffff);
    put32(out + 16, uint32_t(offset));
    put32(out + 20, uint32_t(frame_number));
    std::memcpy(out + header_size, container + offset, chunk);
    return header_size + chunk;
}

} // namespace video_frame

bool parse_stream_request(const std::string& text, stream_request& request)
{
    if (!between(text, stream_name_open_tag, stream_name_close_tag, request.name))
        return false;
    request.width = read_number(text, width_open_tag, width_close_tag);
    request.height = read_number(text, height_open_tag, height_close_tag);
    return true;
}

bool parse_mouse_message(const std::string& text, mouse_message& message)
{
    if (!between(text, stream_name_open_tag, stream_name_close_tag, message.name))
        return false;
    std::istringstream rest(text.substr(text.rfind(stream_name_close_tag) + stream_name_close_tag.size()));
    std::string word;
    double x = 0.0, y = 0.0;
    int first = 0, second = 0;
    if (!(rest >> word >> x >> y >> first >> second))
        return false;
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0 || x > 1.0 || y < 0.0 || y > 1.0)
        return false;
    message.x = x;
    message.y = y;
    message.click = first != 0 && second != 0;
    return true;
}

std::pair<int32_t, int32_t> capture_size(const std::deque<std::pair<int32_t, int32_t>>& requested,
                                         int32_t source_width, int32_t source_height)
{
    int64_t width = 0, height = 0;
    for (const auto& [w, h] : requested)
    {
        width = std::max<int64_t>(width, w);
        height = std::max<int64_t>(height, h);
    }
    // Never larger than the source: the buffers are width x height x 3 bytes.
    width = std::min<int64_t>(width, std::max(source_width, 0));
    height = std::min<int64_t>(height, std::max(source_height, 0));
    if (source_height > 0)
    {
        const double ratio = double(source_width) / double(source_height);
        if (ratio > 1.0)
            height = int64_t(double(width) / ratio);
        else
            width = int64_t(double(height) * ratio);
    }
    return {int32_t(width), int32_t(height)};
}

} // namespace krel::socket
