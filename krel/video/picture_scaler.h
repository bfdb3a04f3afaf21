#pragma once

// The conversion of decoded pictures into another pixel format (libswscale),
// made once for a size, a pair of formats and a colour encoding, and run
// with each picture sliced over the processors.

#include <array>
#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace krel::video
{

class picture_scaler
{
  public:
    picture_scaler() = default;
    ~picture_scaler();
    picture_scaler(const picture_scaler&) = delete;
    picture_scaler& operator=(const picture_scaler&) = delete;
    picture_scaler(picture_scaler&& other) noexcept;
    picture_scaler& operator=(picture_scaler&& other) noexcept;

    // Converts `source` into `target_format` at its own size, with the
    // matrix (an mf yuv_matrix value) and whether the source is in the full
    // range; a target in the studio range (YUV) stays there. The picture
    // goes into `data` (the size av_image_get_buffer_size gives, rows
    // `row_bytes` apart when not 0, else packed). False when it cannot.
    bool convert(const AVFrame* source, int target_format, uint32_t matrix, bool full_range, uint8_t* data,
                 int size, int row_bytes = 0);
    void reset();

  private:
    SwsContext* context_ = nullptr;
    std::array<int, 6> key_{};
};

} // namespace krel::video
