#pragma once

#include "krel/socket/frame_reader.h"

#include <cstdint>
#include <memory>

namespace krel::gl
{

class gl_pbo;

// A video stream's read-back: the source is blitted, scaled and upside down,
// into a renderbuffer of the capture size and read into a pair of pixel
// buffers, so that each read hands over the picture of the read before it
// without waiting for the GPU.
class stream_read_back : public socket::frame_reader
{
  public:
    static std::unique_ptr<socket::frame_reader> make();

    bool read(int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height, int32_t width,
              int32_t height, const picture_sink& take) override;
    bool read_texture(const texture_rectangle& texture,
                      const std::function<bool(int32_t width, int32_t height)>& read) override;

  private:
    std::shared_ptr<gl_pbo> pbo_;
    int64_t size_ = 0;
    bool first_read_ = false;
    bool ready_ = false;
};

} // namespace krel::gl
