#pragma once

#include "krel/gl/framebuffer_impl.h"
#include "krel/media/fx/light_fx.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace krel::gl
{
class gl_context;
class gl_pbo;
class program;
namespace cg
{
class fragment_program;
}
} // namespace krel::gl
namespace krel::threading
{
class semaphore;
}

namespace krel::media::fx
{

// "Convert Format": converts the layer picture (input 0) into a packed pixel
// format for uncompressed video over IP, by one of four code paths:
// - NOP: the input drawn unchanged into the output;
// - FS: the SMPTE ST 2110 transmit stream (ipvc_tx_stream): the main thread
//   copies the input into the stream texture, and a sender thread with a
//   context of its own packs it with a fragment program into ST 2110-20 10-bit
//   RGB pixel groups (8-bit RGB at other depths) and reads it back through a
//   pair of pixel-pack buffers, mapping the previous frame's picture;
// - CS: a compute program packs the input into a storage buffer;
// - CPU: nothing is converted.
// On FS, CS and CPU the output is a flat grey telling the path (0.3, 0.6,
// 0.9). Nothing is sent on the network: the mapped picture and the storage
// buffer only feed the debug dump.
class convert_format_fx : public light_fx
{
  public:
    enum codepath : int32_t
    {
        codepath_nop = 0,
        codepath_fs = 1,
        codepath_cs = 2,
        codepath_cpu = 3,
    };
    enum parameter_id : int32_t
    {
        id_channel = 1,
        id_format = 2,
        id_codepath = 3,
        id_flip = 4,
        id_dump_debug_data = 5,
    };
    // Bytes of the CS path's storage buffer (240 MiB).
    static constexpr int64_t ssbo_size = 251'658'240;
    // How long the main thread waits for the sender before it skips a frame.
    static std::chrono::milliseconds sender_wait;
    // Makes the sender thread's context (a context sharing the main one's
    // objects when empty); a test replaces it to see a sender without one.
    static std::function<gl::gl_context*()> make_sender_context;

    convert_format_fx();
    // Stops and joins a running sender, then frees the GL objects.
    ~convert_format_fx() override;

    void init() override;
    void release() override;
    void process(int32_t width, int32_t height) override;
    bool handle_event(kglui::event& event, std::vector<fx_parameter*>& changed) override;

    // The CS path; false when the compute program cannot be enabled (or the
    // picture cannot be packed into the storage buffer).
    bool run_cs_conversion(const gl::texture_rectangle& input);
    // The first bytes of the latest FS and CS pictures, in the log.
    void dump_debug_data();

    // The transmit stream's step on the main thread (ipvc_tx_stream::render).
    bool render_stream(const gl::texture_rectangle& input);

    // The bits per component of a Channel index: 8, 10, 12 (0 and an
    // assertion for another index).
    static int32_t bit_depth_of(int32_t channel);

    // The programs every instance shares, made when the effect registers.
    static void prepare_programs();
    static void release_programs();
    static gl::cg::fragment_program& no_conversion_program();
    static gl::cg::fragment_program& conversion_32_to_30_be_program();
    static gl::program& convert_format_cs_program();

    // What the last pictures held (tests and the debug dump).
    std::vector<uint8_t> get_fs_debug_bytes() const;
    std::vector<uint8_t> get_cs_debug_bytes() const { return cs_debug_bytes_; }
    int32_t get_bit_depth() const { return bit_depth_; }
    bool is_sender_running() const { return sender_thread_.joinable(); }
    // The storage buffer of the CS path and its read mapping (null when it
    // could not be mapped).
    uint32_t get_ssbo() const { return ssbo_; }
    const void* get_ssbo_data() const { return ssbo_data_; }

    // Called on the sender thread with every mapped picture (rows top first,
    // readback_size_ bytes): where a network sender would take it. Set before
    // the first FS frame.
    std::function<void(const uint8_t* picture, int32_t size)> on_picture;

  private:
    // The sender thread (ipvc_tx_stream's sender).
    void sender_body();
    void start_sender();
    void stop_sender();

    int32_t channel_ = 1;
    int32_t format_ = 0;
    int32_t codepath_ = codepath_fs;
    bool flip_ = false;
    int32_t bit_depth_ = 0;

    // The transmit stream.
    gl::framebuffer stream_framebuffer_;
    gl::texture_rectangle stream_texture_{true};
    std::shared_ptr<gl::gl_pbo> readback_pbo_;
    int32_t bytes_per_pixel_ = 0;
    int32_t readback_size_ = 0;
    bool first_readback_done_ = false;
    bool second_readback_done_ = false;
    std::unique_ptr<gl::gl_context> async_pbo_context_;
    mutable std::recursive_mutex debug_mutex_;
    std::thread sender_thread_;
    std::atomic<bool> stop_sender_{false};
    // Set by the sender when its body has ended (no context, or an error).
    std::atomic<bool> sender_ended_{false};
    std::unique_ptr<threading::semaphore> frame_ready_;
    std::unique_ptr<threading::semaphore> sender_ready_;
    bool sender_failure_reported_ = false;
    std::vector<uint8_t> fs_debug_bytes_;

    // The CS path.
    uint32_t ssbo_ = 0;
    void* ssbo_data_ = nullptr;
    std::vector<uint8_t> cs_debug_bytes_;
    bool cs_refusal_reported_ = false;
};

} // namespace krel::media::fx
