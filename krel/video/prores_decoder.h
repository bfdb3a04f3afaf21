#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace krel::video
{

// Apple ProRes (SMPTE RDD 36) frames decoded into a caller's pixel buffer,
// served by FFmpeg's "prores" decoder.

// "b64a": 16-bit big-endian alpha, red, green, blue per pixel.
inline constexpr uint32_t prores_format_b64a = 0x62363461;

// Where a frame goes: rows of bytes_per_row bytes from the base address.
struct prores_pixel_buffer
{
    uint8_t* base_address = nullptr;
    uint32_t bytes_per_row = 0;
    uint32_t pixel_format = prores_format_b64a;
    int32_t width = 0;
    int32_t height = 0;
};

class prores_decoder
{
  public:
    // Thread count 0: one per processor, at most 64.
    explicit prores_decoder(int32_t thread_count = 0);
    // The stream's four-character code ("apch", "ap4h", ...; most
    // significant byte first): the 4444 kinds decode at 12 bits, the 422
    // kinds at 10. Set before the first frame.
    void set_codec_tag(uint32_t fourcc) { codec_tag_ = fourcc; }
    ~prores_decoder();
    prores_decoder(const prores_decoder&) = delete;
    prores_decoder& operator=(const prores_decoder&) = delete;

    // Bytes of one output row of a full-size frame: for "b64a" the width
    // rounded up to 16 pixels, 8 bytes each; 0 for other formats.
    static uint32_t get_bytes_per_row(int32_t width, uint32_t pixel_format);

    // Decodes one frame at full size, alpha kept, into the buffer (width x
    // height pixels written, the rest of each row left alone). 0 on
    // success; a frame of another size than the buffer's is refused.
    int32_t decode_frame(const uint8_t* data, size_t size, const prores_pixel_buffer& target);

    struct impl;

  private:
    bool open_codec();

    std::unique_ptr<impl> impl_;
    int32_t thread_count_ = 0;
    uint32_t codec_tag_ = 0;
};

} // namespace krel::video
