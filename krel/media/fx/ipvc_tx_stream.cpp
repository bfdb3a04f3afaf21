// The SMPTE ST 2110 transmit stream of the format conversion effect: the
// main thread's copy step and the sender thread with its own shared context.
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_pbo.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/media/fx/convert_format_fx.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/threading/semaphore.h"

#include <GL/glew.h>
#include <cstring>
#include <exception>
#include <limits>

namespace krel::media::fx
{

namespace
{

constexpr const char* source_file = "krel/media/fx/ipvc_tx_stream";

class named_scope
{
  public:
    explicit named_scope(const char* name) : profiler_(name), group_(name) {}

  private:
    monitoring::profiler_scope profiler_;
    gl::debug_group_scope group_;
};

// Blending off for the length of a scope, back on afterwards when it was on.
class blending_off
{
  public:
    blending_off() : was_enabled_(glIsEnabled(GL_BLEND) == GL_TRUE) { glDisable(GL_BLEND); }
    ~blending_off()
    {
        if (was_enabled_)
            glEnable(GL_BLEND);
    }

  private:
    bool was_enabled_;
};

} // namespace

bool convert_format_fx::render_stream(const gl::texture_rectangle& input)
{
    named_scope scope("ipvc_tx_stream::render - 2");
    if (!no_conversion_program().is_loaded() || !conversion_32_to_30_be_program().is_loaded())
        prepare_programs();
    if (!input.is_valid())
        return true;
    {
        named_scope async("stream - async");
        if (!sender_thread_.joinable())
            start_sender();
        // A sender that ended (no context, or an error) wakes this wait once
        // on its way out, so the main thread never waits for it in vain.
        const bool ready = !sender_ended_.load() && sender_ready_->wait_for(sender_wait);
        if (sender_ended_.load())
        {
            if (!sender_failure_reported_)
                log_stream::error()
                    << "ipvc_tx_stream : the sender thread has stopped; frames are not streamed.";
            sender_failure_reported_ = true;
            return true;
        }
        if (!ready)
        {
            if (!sender_failure_reported_)
                log_stream::error() << "ipvc_tx_stream : the sender thread did not finish its frame in "
                                    << sender_wait.count() << " ms; frames are skipped until it does.";
            sender_failure_reported_ = true;
            return true;
        }
    }
    gl::texture_rectangle source = input;
    {
        named_scope alloc("ipvc_tx_stream::alloc");
        const int32_t width = input.get_width();
        const int32_t height = input.get_height();
        // The sender's last draw read the stream texture: it must be over
        // before the texture is written again.
        stream_texture_.sync_wait();
        stream_texture_.ensure_size(width, height, input.get_format());
        stream_framebuffer_.bind();
        stream_framebuffer_.attach_texture(stream_texture_, 0, 0);
        stream_framebuffer_.push_viewport(0, 0, width, height);
        blending_off blending;
        // Drawn upside down in GL terms, so that read-back rows come out top
        // row first.
        source.flipped_ = true;
        no_conversion_program().enable();
        no_conversion_program().set_parameter_sampler(0, source.get_id());
        source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
        no_conversion_program().disable();
    }
    stream_texture_.sync_set();
    frame_ready_->post();
    stream_framebuffer_.pop_viewport();
    stream_framebuffer_.unbind();
    return true;
}

void convert_format_fx::start_sender()
{
    frame_ready_ = std::make_unique<threading::semaphore>(0, 1);
    sender_ready_ = std::make_unique<threading::semaphore>(0, 1);
    stop_sender_.store(false);
    sender_ended_.store(false);
    sender_failure_reported_ = false;
    sender_thread_ = std::thread([this] { sender_body(); });
}

void convert_format_fx::stop_sender()
{
    if (!sender_thread_.joinable())
        return;
    stop_sender_.store(true);
    frame_ready_->post();
    sender_thread_.join();
}

void convert_format_fx::sender_body()
{
    try
    {
        async_pbo_context_.reset(make_sender_context ? make_sender_context()
                                                     : gl::gl_window::create_shared_context(0));
        if (!report_assertion(bool(async_pbo_context_), "(bool)async_pbo_context_", source_file, __LINE__))
        {
            sender_ended_.store(true);
            sender_ready_->post();
            return;
        }
        async_pbo_context_->make_current();
        sender_ready_->post();
        {
            gl::framebuffer target;
            gl::texture_rectangle packed(false);
            while (!stop_sender_.load())
            {
                {
                    named_scope waiting("2110-async - waiting for frame");
                    frame_ready_->wait();
                }
                // Woken to stop, the sender still finishes this iteration (with
                // no new frame it packs the last one again) and then leaves.
                stream_texture_.sync_wait();
                blending_off blending;
                {
                    named_scope thread("2110-async - thread");
                    const int32_t width = stream_texture_.get_width();
                    const int32_t height = stream_texture_.get_height();
                    const bool ten_bits = bit_depth_ == 10;
                    const int64_t packed_width = ten_bits ? (int64_t(width) * 30 + 31) / 32 : int64_t(width);
                    const int32_t bytes_per_pixel = ten_bits ? 4 : 3;
                    const int64_t size = packed_width * bytes_per_pixel * height;
                    if (width > 0 && height > 0 && size <= std::numeric_limits<int32_t>::max())
                    {
                        const int32_t pw = int32_t(packed_width);
                        gl::cg::fragment_program& program =
                            ten_bits ? conversion_32_to_30_be_program() : no_conversion_program();
                        packed.ensure_size(pw, height, ten_bits ? GL_RGBA8 : GL_RGB8);
                        target.bind();
                        target.attach_texture(packed, 0, 0);
                        target.push_viewport(0, 0, pw, height);
                        program.enable();
                        program.set_parameter_sampler(0, stream_texture_.get_id());
                        // One stream texture column per packed column.
                        stream_texture_.set_width(pw);
                        stream_texture_.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
                        stream_texture_.set_width(width);
                        program.disable();
                        // The main thread's next copy waits for this draw.
                        stream_texture_.sync_set();
                        {
                            named_scope readback("ipvc_tx_stream::readback");
                            bytes_per_pixel_ = bytes_per_pixel;
                            if (!readback_pbo_ || readback_pbo_->get_size() != int32_t(size))
                            {
                                readback_pbo_ = gl::gl_pbo::create(int32_t(size), GL_STREAM_READ,
                                                                   GL_PIXEL_PACK_BUFFER, nullptr);
                                first_readback_done_ = false;
                                second_readback_done_ = false;
                            }
                            readback_size_ = int32_t(size);
                            readback_pbo_->bind();
                            glPixelStorei(GL_PACK_ALIGNMENT, 1);
                            glReadPixels(0, 0, pw, height, ten_bits ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                                         nullptr);
                            readback_pbo_->unbind();
                            readback_pbo_->next_buffer();
                            if (!first_readback_done_)
                                first_readback_done_ = true;
                            else
                                second_readback_done_ = true;
                        }
                        target.pop_viewport();
                        target.unbind();
                        if (second_readback_done_)
                        {
                            named_scope picture("ipvc_tx_stream::stream_pic");
                            const auto* mapped =
                                static_cast<const uint8_t*>(readback_pbo_->map(GL_READ_ONLY));
                            if (mapped != nullptr)
                            {
                                if (readback_size_ < 32)
                                    log_stream::warning() << "FS mapped <32 bytes (data ignored)";
                                else
                                {
                                    std::lock_guard<std::recursive_mutex> lock(debug_mutex_);
                                    fs_debug_bytes_.assign(mapped, mapped + 32);
                                }
                                if (on_picture)
                                    on_picture(mapped, readback_size_);
                            }
                            readback_pbo_->unmap();
                            readback_pbo_->unbind();
                        }
                    }
                }
                sender_ready_->post();
            }
            if (readback_pbo_)
            {
                readback_pbo_->unmap();
                readback_pbo_->unbind();
            }
            readback_pbo_.reset();
        }
        report_assertion(bool(async_pbo_context_), "(bool)async_pbo_context_", source_file, __LINE__);
        async_pbo_context_->release_current();
        async_pbo_context_.reset();
    }
    catch (const std::exception& error)
    {
        log_stream::error() << "ipvc_tx_stream : the sender thread ended: " << error.what();
    }
    catch (...)
    {
        log_stream::error() << "ipvc_tx_stream : the sender thread ended.";
    }
    if (async_pbo_context_)
    {
        async_pbo_context_->release_current();
        async_pbo_context_.reset();
    }
    if (!sender_ended_.exchange(true))
        sender_ready_->post();
}

} // namespace krel::media::fx
