#pragma once

#include <cstdint>

namespace krel::gl
{
class texture_rectangle;
}
namespace krel::system
{
class ifile_stream;
}

namespace krel::video
{

// The H.264 decoder behind the system's own ".vci" video: it takes the
// frame records of a data file (picture parameters and slice data) and
// delivers decoded pictures into textures, one frame ahead. Decoders are
// lent out by the decoder pool (krel::gl::cuvid_decoder_manager) with their
// six stream parameters as identity.
//
// This is the interface's least form: it reads and checks the records it is
// handed but decodes nothing yet, so every request answers false (the
// decoder "could not be initialised").
class h264_hw_decoder_nvidia
{
  public:
    h264_hw_decoder_nvidia(int32_t coded_width, int32_t coded_height, int32_t display_width,
                           int32_t display_height, int32_t codec, bool alpha);
    virtual ~h264_hw_decoder_nvidia() = default;
    h264_hw_decoder_nvidia(const h264_hw_decoder_nvidia&) = delete;
    h264_hw_decoder_nvidia& operator=(const h264_hw_decoder_nvidia&) = delete;

    bool matches(int32_t coded_width, int32_t coded_height, int32_t display_width, int32_t display_height,
                 int32_t codec, bool alpha) const;
    // Forgets the frame decoded ahead (a decoder going back to the pool).
    virtual void reset_position() {}
    // The picture of the record at `offset` into the texture, and the record
    // at `next_offset` started in the background; false when no picture
    // could be delivered.
    virtual bool get_texture(gl::texture_rectangle& texture, system::ifile_stream& stream, uint64_t offset,
                             uint64_t next_offset);

  protected:
    int32_t coded_width_;
    int32_t coded_height_;
    int32_t display_width_;
    int32_t display_height_;
    int32_t codec_;
    bool alpha_;
};

} // namespace krel::video
