#include "krel/gl/pbo.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_profiler_scope.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace krel::gl
{

namespace
{

constexpr const char* texture_source = "krel/gl/texture_impl";
constexpr const char* pbo_module = "texture_pbo";
constexpr int toggle_dev_mode_debug = 44;

std::mutex& limits_mutex()
{
    static std::mutex mutex;
    return mutex;
}

upload_wait_limits& limits()
{
    static upload_wait_limits value;
    return value;
}

uint32_t configured_buffer_count()
{
    return std::max<uint32_t>(2, config_singleton::instance()->get_gpu_pbo_num_buffers());
}

} // namespace

upload_wait_limits get_upload_wait_limits()
{
    std::lock_guard<std::mutex> lock(limits_mutex());
    return limits();
}

void set_upload_wait_limits(const upload_wait_limits& value)
{
    std::lock_guard<std::mutex> lock(limits_mutex());
    limits() = value;
    limits().slice_ms = std::max<int64_t>(1, limits().slice_ms);
}

// --- pbo_buffers -------------------------------------------------------------------

pbo_buffers::pbo_buffers(uint32_t count)
    : buffer_ids_(count, 0), buffer_ptrs_(count, nullptr), fences_(count, nullptr)
{
}

pbo_buffers::~pbo_buffers()
{
    for (GLsync& fence : fences_)
        if (fence != nullptr)
        {
            glDeleteSync(fence);
            fence = nullptr;
        }
    // Deleting the buffers also ends a persistent mapping.
    if (valid_)
        glDeleteBuffers(GLsizei(buffer_ids_.size()), buffer_ids_.data());
}

uint32_t pbo_buffers::buffer_id(int32_t index) const
{
    if (!report_assertion(valid_ && index >= 0 && size_t(index) < buffer_ids_.size(),
                          "valid_ && buffer_idx >= 0 && buffer_idx < buffer_ids_.size()", texture_source,
                          __LINE__))
        return 0;
    return buffer_ids_[size_t(index)];
}

bool pbo_buffers::has_fence(int32_t index) const
{
    return index >= 0 && size_t(index) < fences_.size() && fences_[size_t(index)] != nullptr;
}

void pbo_buffers::set_fence(int32_t index)
{
    if (index < 0 || size_t(index) >= fences_.size())
        return;
    GLsync& fence = fences_[size_t(index)];
    if (fence != nullptr)
        glDeleteSync(fence);
    fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // A fence that never reaches the GPU is never signalled: a wait in
    // another context would last for ever.
    glFlush();
}

bool pbo_buffers::wait_fence(int32_t index)
{
    if (!has_fence(index))
        return false;
    GLsync& fence = fences_[size_t(index)];
    const upload_wait_limits limit = get_upload_wait_limits();
    const double start = timing::get_precise_time();
    GLenum status = GL_WAIT_FAILED;
    int64_t waited_ms = 0;
    for (;;)
    {
        // The flush bit sends this context's own commands; a fence set in
        // another context was flushed there when it was set.
        status = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, uint64_t(limit.slice_ms) * 1000000u);
        if (status != GL_TIMEOUT_EXPIRED)
            break;
        waited_ms += limit.slice_ms;
        if (waited_ms >= limit.limit_ms)
        {
            log_stream::error(pbo_module) << "PBO fence not signalled after " << waited_ms
                                          << " ms: the buffer is written without waiting any longer.";
            break;
        }
        log_stream::warning(pbo_module)
            << "PBO fence not signalled after " << waited_ms << " ms, still waiting.";
    }
    const double waited = timing::get_precise_time() - start;
    if (status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED)
    {
        glDeleteSync(fence);
        fence = nullptr;
    }
    if (status == GL_ALREADY_SIGNALED)
        return false;
    if (status == GL_CONDITION_SATISFIED || status == GL_TIMEOUT_EXPIRED)
    {
        if (config_singleton::instance()->get_toggle(toggle_dev_mode_debug))
        {
            char text[128];
            std::snprintf(text, sizeof(text),
                          "PERF> PBO waited for %0.3f ms. Increasing number of PBO buffers may fix this.",
                          waited);
            log_stream::warning() << text;
        }
        return status == GL_CONDITION_SATISFIED;
    }
    KREL_LOG_THROTTLED(10000, log_level_error, "", "Failed to wait for GL fence (client_wait())");
    return false;
}

// --- pbo ------------------------------------------------------------------------------

pbo::pbo() = default;

pbo::~pbo()
{
    // A buffer still mapped for the producer goes back unmapped with its set.
    if (is_write_buffer_locked() && gl_context::has_current_render_context())
        release_write_buffer();
    destroy();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pbo_buffers_.reset();
    textures_.clear();
}

void pbo::set_async(bool async)
{
    async_.store(async);
}

texture_rectangle& pbo::texture_at(int32_t index)
{
    if (index < 0 || size_t(index) >= textures_.size())
        return empty_texture_;
    return *textures_[size_t(index)];
}

const texture_rectangle& pbo::texture_at(int32_t index) const
{
    if (index < 0 || size_t(index) >= textures_.size())
        return empty_texture_;
    return *textures_[size_t(index)];
}

const texture_rectangle& pbo::get_texture() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return texture_at(current_buffer_);
}

bool pbo::init(int32_t width, int32_t height, uint64_t buffer_size, unsigned internal_format)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    gl_profiler_scope scope("pbo::init");
    if (!report_assertion(buffer_size > 0, "buffer_size > 0", texture_source, __LINE__))
        return false;
    if (buffer_size > max_pbo_buffer_size)
    {
        log_stream::error(pbo_module) << "init - failed, a pixel buffer of " << buffer_size
                                      << " bytes cannot be held (at most " << max_pbo_buffer_size << ").";
        return false;
    }
    if (!report_assertion(!is_write_buffer_locked(), "!is_write_buffer_locked()", texture_source, __LINE__))
    {
        // The mapped buffer must go back before its set does, or the
        // producer's pointer would outlive its mapping.
        if (!gl_context::has_current_render_context())
        {
            log_stream::error(pbo_module) << "init - failed, a write buffer is still mapped.";
            return false;
        }
        release_write_buffer();
    }
    if (is_valid())
        destroy();
    {
        gl_profiler_scope init_scope("pbo::pbo_init");
        pbo_buffers_ =
            tex_manager::instance()->allocate_pbo(uint32_t(buffer_size), configured_buffer_count());
    }
    if (!pbo_buffers_ || !pbo_buffers_->is_valid())
    {
        log_stream::error(pbo_module) << "init - failed, the pixel buffers could not be made.";
        pbo_buffers_.reset();
        return false;
    }
    const size_t count = pbo_buffers_->get_count();
    textures_.resize(count);
    for (auto& tex : textures_)
    {
        if (!tex)
            tex = std::make_unique<texture_rectangle>(true);
        gl_profiler_scope tex_scope("pbo::tex_init");
        if (!(tex->is_valid() && tex->get_width() == width && tex->get_height() == height &&
              tex->get_format() == internal_format))
            tex->put_data(width, height, nullptr, GL_RGB, internal_format, GL_UNSIGNED_BYTE, false);
    }
    current_buffer_ = 0;
    previous_buffer_ = 0;
    write_buffer_ = nullptr;
    data_offset_ = 0;
    row_length_ = 0;
    write_buffer_locked_ = false;
    data_written_ = false;
    // A hand-out signalled for the buffers of an earlier set is stale.
    while (write_semaphore_.try_wait())
    {
    }
    if (is_async())
    {
        gl_profiler_scope async_scope("pbo::async_ctx_init");
        tex_manager::instance()->create_async_pbo_context();
    }
    return true;
}

uint8_t* pbo::get_write_buffer()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    gl_profiler_scope scope("pbo::swap/get_write_buffer");
    if (pbo_buffers_ && pbo_buffers_->is_persistent())
    {
        const int32_t count = int32_t(pbo_buffers_->get_count());
        if (is_valid())
        {
            previous_buffer_ = current_buffer_;
            current_buffer_ = (current_buffer_ + 1) % count;
        }
        // The GPU must be done reading this buffer before it is written again.
        pbo_buffers_->wait_fence(current_buffer_);
        const int32_t idx = current_buffer_;
        if (report_assertion(idx >= 0 && size_t(idx) < pbo_buffers_->buffer_ptrs_.size(),
                             "idx >= 0 && idx < buffer_ptrs_.size()", texture_source, __LINE__))
        {
            write_buffer_ = pbo_buffers_->buffer_ptrs_[size_t(idx)];
            data_written_ = true;
        }
        else
        {
            write_buffer_ = nullptr;
        }
        data_offset_ = 0;
        write_semaphore_.post();
        return write_buffer_;
    }

    if (!report_assertion(write_buffer_ == nullptr, "write_buffer_ == 0", texture_source, __LINE__))
    {
        write_buffer_locked_ = true;
        data_offset_ = 0;
        write_semaphore_.post();
        return write_buffer_;
    }
    if (!report_assertion(pbo_buffers_ != nullptr, "(bool)pbo_buffers_", texture_source, __LINE__))
    {
        log_stream::error(pbo_module) << "get_write_buffer - failed, pbo not initialized.";
        return nullptr;
    }
    if (is_valid())
    {
        previous_buffer_ = current_buffer_;
        current_buffer_ = (current_buffer_ + 1) % int32_t(pbo_buffers_->get_count());
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo_buffers_->buffer_id(current_buffer_));
    // With fewer than three buffers the GPU may still read this one: fresh
    // storage lets the producer write at once.
    if (pbo_buffers_->get_count() < 3)
        glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(pbo_buffers_->get_size()), nullptr, GL_STREAM_DRAW);
    void* pPixelsPBO = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (!report_assertion(pPixelsPBO != nullptr, "pPixelsPBO != 0", texture_source, __LINE__))
    {
        log_stream::error(pbo_module) << "get_write_buffer - failed, unable to map pbo buffer.";
        return nullptr;
    }
    write_buffer_ = static_cast<uint8_t*>(pPixelsPBO);
    write_buffer_locked_ = true;
    data_offset_ = 0;
    write_semaphore_.post();
    return write_buffer_;
}

uint8_t* pbo::wait_write_buffer()
{
    const upload_wait_limits limit = get_upload_wait_limits();
    int64_t waited_ms = 0;
    while (!write_semaphore_.wait_for(std::chrono::milliseconds(limit.slice_ms)))
    {
        waited_ms += limit.slice_ms;
        if (waited_ms >= limit.limit_ms)
        {
            log_stream::error(pbo_module)
                << "wait_write_buffer - failed, no write buffer after " << waited_ms << " ms.";
            return nullptr;
        }
        log_stream::warning(pbo_module)
            << "wait_write_buffer - no write buffer after " << waited_ms << " ms, still waiting.";
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return write_buffer_;
}

void pbo::set_data_offset(int64_t offset)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    data_offset_ = offset;
}

void pbo::set_row_length(int32_t texels)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    row_length_ = std::max(0, texels);
}

void pbo::release_write_buffer()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    gl_profiler_scope scope("pbo::release_write_buffer");
    if (!write_buffer_locked_ || write_buffer_ == nullptr)
        return;
    write_buffer_locked_ = false;
    write_buffer_ = nullptr;
    data_written_ = true;
    if (pbo_buffers_ && !pbo_buffers_->is_persistent())
    {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo_buffers_->buffer_id(current_buffer_));
        if (glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_FALSE)
            log_stream::error(pbo_module)
                << "release_write_buffer - failed, Couldn't unmap pixel buffer object.";
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
}

void pbo::upload_buffer(int32_t index, int32_t width, int32_t height, int64_t offset, int32_t row_length,
                        unsigned format, unsigned internal_format, unsigned type, bool fence_texture)
{
    texture_rectangle& tex = texture_at(index);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo_buffers_->buffer_id(index));
    // The frame's own row length, so that a frame wider than the upload is
    // read cropped, not sheared.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length > width ? row_length : 0);
    tex.put_data(width, height, reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)), format,
                 internal_format, type, true);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (fence_texture)
        tex.sync_set();
    if (pbo_buffers_->is_persistent())
        pbo_buffers_->set_fence(index);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void pbo::put_data(int32_t width, int32_t height, const void* ignored, unsigned format,
                   unsigned internal_format, unsigned type)
{
    gl_profiler_scope scope("pbo::put_data");
    bool valid = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!report_assertion(pbo_buffers_ != nullptr, "(bool)pbo_buffers_", texture_source, __LINE__))
        {
            log_stream::error(pbo_module) << "put_data - failed, pbo_buffer not initialized.";
            // An asynchronous producer would wait for a buffer that never
            // comes: it learns at once that there is none.
            if (is_async())
                release_producer();
            return;
        }
        if (!report_assertion(pbo_buffers_->buffer_id(current_buffer_) != 0,
                              "pbo_buffers_->buffer_id( current_buffer_ ) != 0", texture_source, __LINE__))
        {
            log_stream::error(pbo_module) << "put_data - failed, current buffer invalid.";
            if (is_async())
                release_producer();
            return;
        }
        valid = is_valid();
        report_assertion(valid, "is_valid()", texture_source, __LINE__,
                         "texture_pbo::put_data : PBO not valid");
        if (!is_async() && valid && data_written_)
        {
            if (!report_assertion(!write_buffer_locked_, "!write_buffer_locked_", texture_source, __LINE__))
            {
                log_stream::error(pbo_module) << "put_data - failed, write_buffer_locked.";
                return;
            }
            upload_buffer(current_buffer_, width, height, data_offset_, row_length_, format, internal_format,
                          type, false);
        }
    }
    if (is_async() && valid)
        tex_manager::instance()->async_put_data(this, width, height, format, internal_format, type);
}

texture_rectangle& pbo::get_current_texture()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!report_assertion(!textures_.empty(), "!textures_.empty()", texture_source, __LINE__))
        return empty_texture_;
    texture_rectangle& tex = texture_at(current_buffer_);
    if (is_async())
        tex.sync_wait();
    return tex;
}

texture_rectangle& pbo::get_previous_texture()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!report_assertion(!textures_.empty(), "!textures_.empty()", texture_source, __LINE__))
        return empty_texture_;
    texture_rectangle& tex = texture_at(previous_buffer_);
    if (is_async())
        tex.sync_wait();
    return tex;
}

bool pbo::is_valid() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!pbo_buffers_ || !pbo_buffers_->is_valid())
        return false;
    return std::all_of(pbo_buffers_->buffer_ids_.begin(), pbo_buffers_->buffer_ids_.end(),
                       [](uint32_t id) { return id != 0; });
}

bool pbo::is_write_buffer_locked() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return write_buffer_locked_;
}

void pbo::destroy()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    gl_profiler_scope scope("pbo::destroy");
    if (!report_assertion(!write_buffer_locked_, "!write_buffer_locked_", texture_source, __LINE__))
        return;
    // During teardown the manager is gone: the set is only dropped.
    if (pbo_buffers_ && !tex_manager::is_shutting_down() && tex_manager::instance()->is_recycler_enabled())
        tex_manager::instance()->release_pbo(pbo_buffers_);
    pbo_buffers_.reset();
    write_buffer_ = nullptr;
    data_offset_ = 0;
    row_length_ = 0;
    write_buffer_locked_ = false;
    data_written_ = false;
    for (auto& tex : textures_)
        tex->reset_shared_data();
}

void pbo::release_producer()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    data_offset_ = 0;
    write_semaphore_.post();
}

uint64_t pbo::get_buffer_size() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return pbo_buffers_ ? pbo_buffers_->get_size() : 0;
}

uint32_t pbo::get_buffer_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return pbo_buffers_ ? pbo_buffers_->get_count() : 0;
}

int32_t pbo::get_current_index() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return current_buffer_;
}

int32_t pbo::get_previous_index() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return previous_buffer_;
}

bool pbo::is_persistent() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return pbo_buffers_ && pbo_buffers_->is_persistent();
}

} // namespace krel::gl
