#pragma once

#include <cstdint>
#include <vector>

namespace krel::gl
{
class texture_rectangle;
}

namespace krel::video
{

// The uploads of the Media Foundation decoder until the GPU YUV converter
// serves them: the converter's operations with the same arguments, for the
// RGB formats only (1 "BGR", 8 "BGRA", 9 "RGB", 12 "RGBA", 13 "ARGB", 30
// "BGRA64", 31 "ARGB64", 32 "BGR48", 34 "BGR32"). Every picture lands in
// the destination as the converter leaves it: ARGB64 turned over (the
// converter's pass draws it flipped), BGR32 opaque. Other formats (P016
// among them) are reported ("0") and leave the destination as it was; the
// source reader does not offer P010 while this stands in.
class plain_upload_converter
{
  public:
    void convert(gl::texture_rectangle& destination, const void* data, int32_t width, int32_t height,
                 int32_t format, int32_t deinterlace, int32_t primaries, bool transposed);
    // The source drawn unscaled into a width x height destination (cut where
    // it is larger).
    void crop_tex(gl::texture_rectangle& destination, const gl::texture_rectangle& source, int32_t width,
                  int32_t height);
    void set_high_precision(bool high_precision) { high_precision_ = high_precision; }
    void reset() { scratch_.clear(); }

  private:
    bool high_precision_ = false;
    std::vector<uint16_t> scratch_;
};

} // namespace krel::video
