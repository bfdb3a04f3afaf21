#pragma once

#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/media/media_file_decoder.h"
#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/threading/win32/thread_win32_impl.h"
#include "krel/video/yuv_hw_converter_impl.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krel::video
{

// The header of a ".vc4" file: the 176 bytes after the 14-byte text "VC4
// MEDIA FILE" and the 4-byte data offset. Little-endian.
struct vc4_header
{
    uint32_t word0 = 0;
    uint32_t block_size = 0; // edge of a square block in pixels
    uint32_t mipmap = 0;     // levels, 1 to 8
    std::array<uint32_t, 8> width{};
    std::array<uint32_t, 8> height{};
    std::array<uint32_t, 8> padded_width{};
    std::array<uint32_t, 8> padded_height{};
    int32_t video_format = 0;
    uint32_t bits_per_pixel = 0;
    uint64_t frame_size = 0;
    uint32_t frame_rate = 0; // x 1000
    uint64_t frame_count = 0;

    static constexpr size_t size = 176;
    // From the 176 bytes; to them (the two fields nobody reads written as 0).
    static vc4_header parse(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
    // Bytes of one level (padded width x padded height x bits / 8); 0 when
    // it does not fit 64 bits.
    uint64_t level_bytes(uint32_t level) const;
};

// Bits per pixel a pixel-format code takes in a vc4 file (0 for codes it
// cannot hold).
uint32_t vc4_bits_per_pixel(int32_t video_format);

// The decoder of ".vc4" files: uncompressed video in square blocks with a
// pyramid of reduced levels. It reads only the blocks that cover the visible
// region of the chosen level, one call ahead in the background, and puts
// them together on the GPU in the caller's texture with a small program per
// pixel format (RGB, 4:2:2, luma with alpha; the YUV converter for the
// others). Render thread only (it needs that thread's GL context).
class vc4_media_file_decoder : public media::media_file_decoder
{
  public:
    // One request of blocks: the frame, level, first block column and row,
    // block columns and rows, and the region's size in pixels.
    struct request
    {
        int64_t frame = -1;
        uint32_t level = 0;
        uint32_t first_column = 0;
        uint32_t first_row = 0;
        uint32_t columns = 0;
        uint32_t rows = 0;
        uint32_t region_width = 0;
        uint32_t region_height = 0;
    };
    // One read of a request: its file offset and length.
    struct read
    {
        uint64_t offset = 0;
        uint64_t size = 0;
        bool operator==(const read&) const = default;
    };

    vc4_media_file_decoder();
    ~vc4_media_file_decoder() override;

    int32_t get_type() const override { return media::decoder_kind_vc4; }
    int32_t get_codec() const override { return 8; }
    void close() override;
    bool open(const std::string& path) override;
    bool is_open() const override { return valid_; }
    bool is_playing() const override { return speed_ != 0.0; }
    void play() override { set_speed(1.0); }
    void pause() override { set_speed(0.0); }
    void stop() override;
    void step_backward(int32_t frames) override;
    void step_forward(int32_t frames) override;
    void set_speed(double speed) override;
    double get_speed() const override { return speed_; }
    void seek(double position) override;
    double get_position() const override;
    void seek_time(double seconds) override;
    double get_time() const override;
    void set_frame(int64_t frame, bool raw) override;
    int64_t get_current_frame(bool raw) const override;
    int64_t get_file_frame(int64_t frame, bool unfolded) const override;
    bool is_looping() const override { return looping_; }
    void set_looping(bool looping) override { looping_ = looping; }
    double get_frame_rate() const override { return header_.frame_rate / 1000.0; }
    void set_frame_rate(double rate) override;
    uint32_t get_frame_count() const override { return uint32_t(header_.frame_count); }
    double get_duration() const override;
    bool has_video() const override { return true; }
    uint32_t get_width() const override { return header_.width[0]; }
    uint32_t get_height() const override { return header_.height[0]; }
    int32_t get_pixel_format() const override { return header_.video_format; }
    bool has_region() const override { return true; }
    media::media_region get_region() const override;
    void set_visible_region(double left, double top, double right, double bottom) override;
    void set_mip_level(int32_t level) override { requested_mip_level_ = level; }
    int32_t get_mip_level() const override { return requested_mip_level_; }
    bool render_frame(gl::texture_rectangle& texture, int32_t frame, bool force) override;
    bool render_position(gl::texture_rectangle& texture, double position) override;
    bool render_current(gl::texture_rectangle& texture) override;

    // For checking: the header, the request in flight and the one the
    // texture shows, and the reads of the last request.
    const vc4_header& get_header() const { return header_; }
    const request& get_pending_request() const { return pending_; }
    const request& get_built_request() const { return built_; }
    const std::vector<read>& get_reads() const { return reads_; }
    // The reads go through the system cache (the file's blocks are not
    // aligned to the volume's clusters).
    bool is_buffered() const { return buffered_; }

    // Unloads the block programs every vc4 decoder shares (they belong to
    // the share group of the context they were loaded in; the next assembly
    // loads them again).
    static void unload_programs();

  private:
    bool validate(uint64_t file_size) const;
    void complete_reads();
    void start_request(int64_t frame);
    void assemble(gl::texture_rectangle& texture);
    void read_blocks();

    int64_t clock_start_ = 0;
    int64_t clock_start_frame_ = 0;
    double speed_ = 0.0;
    bool looping_ = true;
    bool valid_ = false;
    int32_t requested_mip_level_ = 0;
    double x0_ = 0.0;
    double y0_ = 0.0;
    double x1_ = 1.0;
    double y1_ = 1.0;
    vc4_header header_;
    uint32_t data_offset_ = 0;
    uint64_t block_bytes_ = 0;
    uint64_t level0_bytes_ = 0;
    system::ifile_stream file_;
    bool buffered_ = false;
    std::vector<read> reads_;
    struct aligned_free
    {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, aligned_free> block_buffer_;
    request pending_;
    request built_;
    bool reads_pending_ = false;
    uint64_t bytes_read_ = 0;
    gl::framebuffer framebuffer_{0, true};
    gl::texture_rectangle block_texture_{true};
    yuv_hw_converter converter_;
    // The reads of a request run here while the caller renders.
    krel::async reader_{"vc4_media_file_decoder", [this] { read_blocks(); }};
};

} // namespace krel::video
