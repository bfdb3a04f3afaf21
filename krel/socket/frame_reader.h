#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace krel::gl
{
class texture_rectangle;
}

namespace krel::socket
{

// Reads the pictures of one video stream back from the GPU (main thread, with
// the GL context current), so that the stream server itself holds no GL
// objects: the GL layer makes them (gl::stream_read_back), and the program's
// start-up gives the server their maker.
class frame_reader
{
  public:
    using maker = std::unique_ptr<frame_reader> (*)();
    // Receives the RGB rows of a picture, top row first.
    using picture_sink = std::function<void(const uint8_t* rgb)>;

    virtual ~frame_reader() = default;

    // Scales the source rectangle of the bound read framebuffer to width by
    // height, reads it into the next of its pixel buffers and hands the
    // picture read by the previous call to `take`. True when it handed one.
    virtual bool read(int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height,
                      int32_t width, int32_t height, const picture_sink& take) = 0;
    // Binds the texture as the read framebuffer around `read` (given the
    // texture's width and height) and returns its result; false for an
    // invalid texture.
    virtual bool read_texture(const gl::texture_rectangle& texture,
                              const std::function<bool(int32_t width, int32_t height)>& read) = 0;
};

} // namespace krel::socket
