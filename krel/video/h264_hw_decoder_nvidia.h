#pragma once

#include "krel/gl/cg/cg_program.h"
#include "krel/gl/cuda/cuda_utils_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gl_fence_sync.h"
#include "krel/gl/texture_impl.h"
#include "krel/threading/semaphore.h"
#include "krel/video/cuvid_interface.h"
#include "krel/video/yuv_hw_converter_impl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace krel::system
{
class ifile_stream;
class ifile_stream_base;
} // namespace krel::system

namespace krel::video
{

// The H.264 decoder behind the system's own ".vci" video: it takes the frame
// records of a data file (picture parameters, slice data, slice offsets and,
// for alpha streams, an alpha plane) and delivers each decoded picture as an
// RGB (or RGBA) texture, one frame ahead. A thread of its own, with a GL
// context sharing the main one's objects, decodes a record into one of two
// frame slots (NV12 texture through the CUDA resource's staging array, alpha
// texture), converts it with "shader_alpha_fp" and hands it over; the
// player's thread copies the slot's RGB texture into its own and asks for the
// next record straight away. GPU fences order the two contexts' work.
//
// Decoders are lent out by the decoder pool (krel::gl::cuvid_decoder_manager)
// with their six stream parameters as identity. Construction and destruction
// happen on a thread with a GL context current; get_texture on the player's
// thread with its context current.
class h264_hw_decoder_nvidia
{
  public:
    // Decode surfaces of the decoder; a record's picture index names one.
    static constexpr int32_t decode_surface_count = 10;

    // Starts the decoding thread; a thread that cannot be started raises
    // std::system_error. No decoding resource is made here.
    h264_hw_decoder_nvidia(int32_t coded_width, int32_t coded_height, int32_t display_width,
                           int32_t display_height, int32_t codec, bool alpha);
    virtual ~h264_hw_decoder_nvidia();
    h264_hw_decoder_nvidia(const h264_hw_decoder_nvidia&) = delete;
    h264_hw_decoder_nvidia& operator=(const h264_hw_decoder_nvidia&) = delete;

    // Starts the decoding thread again when there is none.
    void start();
    // Makes the decoder, the slots' CUDA resources and the context lock, on
    // the calling thread (GL context current); false on failure.
    bool init_hw_decoder();
    void release_hw_decoder();

    // Reads the record at `position` and decodes it into the decoder surface it
    // names; the CUDA status. A record that does not fit (lengths beyond the
    // data file, more slices than macroblocks, slice offsets outside the data,
    // a picture index outside the surfaces) is invalid_value.
    int decode_stream(system::ifile_stream_base& stream, int64_t position, cuvid_pic_params& picture);
    // decode_stream, then the picture (or, with option 49, the previous one)
    // into the slot's NV12 texture and the alpha plane into its alpha texture.
    int decode_h264_tex(int32_t slot, system::ifile_stream_base& stream, int64_t position,
                        cuvid_pic_params& picture);
    void execute_decoding_thread();
    // The slot's NV12 (and alpha) texture to RGB(A) in its RGB texture.
    void convert_to_rgb(int32_t slot);

    // The picture of the record at `position` into `texture`, and the record
    // at `next_position` started in the background. False when no picture
    // could be delivered: the decoder could not be made, or this record did
    // not decode (the texture then keeps what it had).
    virtual bool get_texture(gl::texture_rectangle& texture, system::ifile_stream& stream, uint64_t position,
                             uint64_t next_position);
    // Forgets the frame decoded ahead and the data file (a decoder going back
    // to the pool): once it returns, the file is not read again.
    virtual void reset_position();

    // Bytes of the slots' textures and of the decode surfaces.
    uint64_t get_memory_size() const;
    bool matches(int32_t coded_width, int32_t coded_height, int32_t display_width, int32_t display_height,
                 int32_t codec, bool alpha) const;

    bool is_initialised() const;
    // The slot the decoding thread fills next, and a slot's textures (tests).
    int32_t get_write_slot() const;
    const gl::texture_rectangle& get_nv12_texture(int32_t slot) const;
    const gl::texture_rectangle& get_alpha_texture(int32_t slot) const;
    const gl::texture_rectangle& get_rgb_texture(int32_t slot) const;

  protected:
    int32_t coded_width_;
    int32_t coded_height_;
    int32_t display_width_;
    int32_t display_height_;
    int32_t codec_;
    bool alpha_;

  private:
    struct frame_slot
    {
        gl::texture_rectangle nv12{true};
        gl::texture_rectangle alpha{true};
        gl::texture_rectangle rgb{true};
        std::unique_ptr<gl::cuda_texture_resource> cuda_tex;
    };

    void destroy_cuda_resources();
    bool read_alpha_plane(int32_t slot, system::ifile_stream_base& stream);
    void start_thread();

    cuvid_decoder_handle decoder_ = nullptr;
    cuvid_ctx_lock_handle context_lock_ = nullptr;
    gl::gl_fence_sync consumer_fence_;
    gl::gl_fence_sync producer_fence_;
    bool initialised_ = false;
    bool frame_ready_ = false;
    // The last decoding cycle decoded its record.
    bool frame_decoded_ = false;
    std::vector<uint8_t> alpha_bytes_;
    std::vector<uint8_t> bitstream_;
    std::vector<uint32_t> slice_offsets_;
    std::atomic<bool> running_{true};
    std::thread thread_;
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<threading::semaphore> request_semaphore_;
    std::unique_ptr<threading::semaphore> done_semaphore_;
    cuvid_pic_params picture_;
    int64_t requested_position_ = -1;
    // A request is out whose completion the player has not taken yet (the
    // player's thread only).
    bool cycle_in_flight_ = false;
    frame_slot slots_[2];
    system::ifile_stream_base* stream_ = nullptr;
    int32_t previous_picture_index_ = -1;
    int32_t write_slot_ = 0;
    uint64_t surface_bytes_ = 0;
    yuv_hw_converter converter_;
    gl::framebuffer framebuffer_{0, true};
    gl::cg::fragment_program program_;
};

} // namespace krel::video
