#include "krel/gl/tex_manager_impl.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gl_profiler_scope.h"
#include "krel/gl/pbo.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/signal.h"
#include "krel/threading/semaphore.h"
#include "krel/timing/scoped_duration_log.h"

#include <GL/glew.h>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <system_error>

namespace krel::gl
{

namespace
{

constexpr const char* manager_source = "krel/gl/tex_manager_impl";
constexpr const char* texture_source = "krel/gl/texture_impl";
constexpr unsigned line_register = 44;
constexpr unsigned line_unregister = 53;
constexpr int toggle_tex_cache_recycler = 31;
constexpr int toggle_render_target_recycler = 32;
constexpr double bytes_per_gib = 1073741824.0;

std::atomic<bool> shutting_down{false};

// Serialises the callers of async_put_data: one upload job is in flight at
// most, so one job record suffices.
std::mutex& upload_lock()
{
    static std::mutex lock;
    return lock;
}

bool toggle(int id)
{
    return config_singleton::instance()->get_toggle(id);
}

// GL errors raised before a step, so that the step's own are told apart.
void drain_gl_errors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

bool gl_out_of_memory()
{
    bool out_of_memory = false;
    for (int i = 0; i < 16; ++i)
    {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        out_of_memory = out_of_memory || error == GL_OUT_OF_MEMORY;
    }
    return out_of_memory;
}

// Makes the buffers of a set in the current context: persistently mapped
// storage, or plain storage mapped at each write. False when a persistent
// mapping gave no pointer (the buffers are then left for the caller to
// delete).
bool make_buffers(pbo_buffers& set, bool persistent)
{
    const GLsizei count = GLsizei(set.buffer_ids_.size());
    glGenBuffers(count, set.buffer_ids_.data());
    bool mapped = true;
    for (GLsizei i = 0; i < count; ++i)
    {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, set.buffer_ids_[size_t(i)]);
        if (persistent)
        {
            glBufferStorage(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(set.size_), nullptr,
                            GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT |
                                GL_DYNAMIC_STORAGE_BIT);
            void* pbo_ptr = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(set.size_),
                                             GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                                 GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
            report_assertion(pbo_ptr != nullptr, "pbo_ptr != 0", texture_source, __LINE__);
            set.buffer_ptrs_[size_t(i)] = static_cast<uint8_t*>(pbo_ptr);
            mapped = mapped && pbo_ptr != nullptr;
        }
        else
        {
            glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(set.size_), nullptr, GL_STREAM_DRAW);
        }
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return mapped;
}

void delete_buffers(pbo_buffers& set)
{
    glDeleteBuffers(GLsizei(set.buffer_ids_.size()), set.buffer_ids_.data());
    std::fill(set.buffer_ids_.begin(), set.buffer_ids_.end(), 0u);
    std::fill(set.buffer_ptrs_.begin(), set.buffer_ptrs_.end(), nullptr);
}

} // namespace

uint64_t gib_to_bytes(double gib)
{
    const double bytes = gib * bytes_per_gib;
    // Settings come from files and may hold anything; converting a value
    // beyond the unsigned range would be undefined.
    if (bytes >= 18446744073709551616.0)
        return UINT64_MAX;
    if (bytes > 0.0)
        return static_cast<uint64_t>(bytes);
    return 0;
}

std::recursive_mutex& tex_manager::get_pool_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool tex_manager::is_shutting_down()
{
    return shutting_down.load();
}

void tex_manager::follow_configuration()
{
    static const signal_token following = config_singleton::option_changed().connect(
        [](const config_singleton& config, int32_t option)
        {
            if (option == toggle_tex_cache_recycler)
                instance()->set_recycler_enabled(config.get_toggle(toggle_tex_cache_recycler));
            else if (option == config_singleton::gpu_cache_max_size_option)
                instance()->set_texture_limit(gib_to_bytes(config.get_gpu_cache_max_size()));
        });
}

tex_manager::tex_manager()
    : request_(std::make_unique<threading::semaphore>(0, 1024)),
      done_(std::make_unique<threading::semaphore>(0, 1024))
{
    // The teardown of an earlier manager is over once a new one exists.
    shutting_down.store(false);
}

tex_manager::~tex_manager()
{
    stop_upload_thread();
    shutting_down.store(true);
    clear_pools();
    request_.reset();
    done_.reset();
    async_pbo_context_.reset();
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    texture_pool_.clear();
    framebuffer_pool_.clear();
    pbo_pool_.clear();
    registry_.clear();
}

bool tex_manager::is_recycler_enabled() const
{
    return recycler_enabled_.load(std::memory_order_relaxed);
}

void tex_manager::set_recycler_enabled(bool enabled)
{
    recycler_enabled_.store(enabled, std::memory_order_relaxed);
}

uint64_t tex_manager::get_texture_limit() const
{
    return texture_limit_.load();
}

void tex_manager::set_texture_limit(uint64_t bytes)
{
    texture_limit_.exchange(bytes);
}

// --- registry ------------------------------------------------------------------

void tex_manager::register_texture(texture* tex)
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    if (!report_assertion(tex != nullptr, "tex != 0", manager_source, line_register))
        return;
    registry_.insert(tex);
}

void tex_manager::unregister_texture(texture* tex)
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    if (!report_assertion(tex != nullptr, "tex != 0", manager_source, line_unregister))
        return;
    registry_.erase(tex);
}

bool tex_manager::is_registered(const texture* tex) const
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    return registry_.count(const_cast<texture*>(tex)) != 0;
}

size_t tex_manager::get_registered_count() const
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    return registry_.size();
}

// --- texture pool ----------------------------------------------------------------

std::shared_ptr<shared_texture> tex_manager::get_recycled(int32_t width, int32_t height, int32_t depth,
                                                          unsigned internal_format, unsigned target)
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    for (auto it = texture_pool_.begin(); it != texture_pool_.end(); ++it)
    {
        const shared_texture& record = **it;
        if (record.width_ == width && record.height_ == height && record.depth_ == depth &&
            record.format_ == internal_format && record.target_ == target)
        {
            std::shared_ptr<shared_texture> found = std::move(*it);
            texture_pool_.erase(it);
            texture_pool_bytes_ -= found->byte_size();
            return found;
        }
    }
    return {};
}

void tex_manager::release_texture_data(const shared_texture& record)
{
    if (is_shutting_down())
        return;
    auto copy = std::make_shared<shared_texture>(record.target_, record.managed_);
    copy->valid_ = record.valid_;
    copy->recyclable_ = record.recyclable_;
    copy->format_ = record.format_;
    copy->id_ = record.id_;
    copy->width_ = record.width_;
    copy->height_ = record.height_;
    copy->depth_ = record.depth_;
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    texture_pool_bytes_ += copy->byte_size();
    texture_pool_.push_back(std::move(copy));
    while (texture_pool_bytes_.load() > texture_limit_.load() && !texture_pool_.empty())
    {
        log_stream::info() << "Tex manager full, releasing textures : "
                           << double(texture_pool_bytes_.load()) / bytes_per_gib << " GB";
        std::shared_ptr<shared_texture> oldest = std::move(texture_pool_.front());
        texture_pool_.pop_front();
        texture_pool_bytes_ -= oldest->byte_size();
        // Not recyclable any more: its release queues the name for deletion.
        oldest->recyclable_ = false;
        oldest.reset();
    }
}

void tex_manager::queue_deletion(uint32_t name)
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    if (std::find(pending_deletions_.begin(), pending_deletions_.end(), name) == pending_deletions_.end())
        pending_deletions_.push_back(name);
}

std::vector<uint32_t> tex_manager::get_pending_deletions() const
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    return pending_deletions_;
}

// --- framebuffer pool --------------------------------------------------------------

std::shared_ptr<framebuffer> tex_manager::allocate_FB(int32_t width, int32_t height, unsigned internal_format)
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    gl_profiler_scope scope("TM::allocate_FB");
    if (toggle(toggle_render_target_recycler))
        if (std::shared_ptr<framebuffer> found = get_recycled_FB(width, height, internal_format))
            return found;
    timing::scoped_duration_log duration("allocate pbo : ", 0);
    auto made = std::make_shared<framebuffer>(0, true);
    texture_rectangle colour(true);
    if (!(colour.is_valid() && colour.get_width() == width && colour.get_height() == height &&
          colour.get_format() == internal_format))
        colour.put_data(width, height, nullptr, GL_RGB, internal_format, GL_UNSIGNED_BYTE, false);
    made->bind();
    made->attach_texture(colour, 0, 0);
    made->unbind();
    return made;
}

std::shared_ptr<framebuffer> tex_manager::get_recycled_FB(int32_t width, int32_t height,
                                                          unsigned internal_format)
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    for (auto it = framebuffer_pool_.begin(); it != framebuffer_pool_.end(); ++it)
    {
        const texture_rectangle& colour = (*it)->get_texture();
        const bool valid = colour.is_valid();
        const int32_t w = valid ? colour.get_width() : 0;
        const int32_t h = valid ? colour.get_height() : 0;
        const unsigned format = valid ? colour.get_format() : unsigned(GL_BGR);
        if (w == width && h == height && format == internal_format)
        {
            std::shared_ptr<framebuffer> found = std::move(*it);
            framebuffer_pool_.erase(it);
            framebuffer_pool_bytes_ -= found->get_texture().byte_size();
            return found;
        }
    }
    return {};
}

void tex_manager::release_FB(std::shared_ptr<framebuffer>& target)
{
    if (is_shutting_down() || !target)
        return;
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    if (target->get_texture().is_valid())
    {
        framebuffer_pool_bytes_ += target->get_texture().byte_size();
        framebuffer_pool_.push_back(target);
    }
    while (framebuffer_pool_bytes_.load() > texture_limit_.load() && !framebuffer_pool_.empty())
    {
        log_stream::info() << "Framebuffer manager full, releasing framebuffer : "
                           << double(framebuffer_pool_bytes_.load()) / bytes_per_gib << " GB";
        framebuffer_pool_bytes_ -= framebuffer_pool_.front()->get_texture().byte_size();
        framebuffer_pool_.pop_front();
    }
    target.reset();
}

// --- pixel-buffer pool ------------------------------------------------------------

std::shared_ptr<pbo_buffers> tex_manager::allocate_pbo(uint32_t buffer_size, uint32_t buffer_count)
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    gl_profiler_scope scope("TM::allocate_pbo");
    const bool persistent = config_singleton::instance()->get_gpu_persistent_mapped_pbo();
    std::shared_ptr<pbo_buffers> found;
    if (toggle(toggle_tex_cache_recycler))
    {
        for (auto it = pbo_pool_.begin(); it != pbo_pool_.end(); ++it)
        {
            if ((*it)->get_count() == buffer_count && (*it)->get_size() == buffer_size)
            {
                found = std::move(*it);
                pbo_pool_.erase(it);
                pbo_pool_bytes_ -= found->byte_size();
                break;
            }
        }
    }
    if (found && found->is_persistent() == persistent)
    {
        // The GPU may still read a buffer of the set's last life.
        for (uint32_t i = 0; i < found->get_count(); ++i)
            found->wait_fence(int32_t(i));
        return found;
    }
    if (found)
    {
        found.reset();
        log_stream::info() << "PBO Persistence change detected!!!";
    }

    timing::scoped_duration_log duration("allocate pbo : ", 0);
    auto made = std::make_shared<pbo_buffers>(buffer_count);
    made->persistent_ = persistent;
    made->size_ = buffer_size;
    if (!gl_context::has_current_render_context())
    {
        log_stream::error("texture_pbo") << "allocate_pbo - failed, no GL context on this thread.";
        return made;
    }
    drain_gl_errors();
    if (!make_buffers(*made, persistent))
    {
        // A set without write pointers would hand its producer null: it is
        // made again as a set mapped at each write.
        log_stream::error("texture_pbo")
            << "allocate_pbo - persistent mapping of " << buffer_count << " buffers of " << buffer_size
            << " bytes failed; using mapped buffers instead.";
        delete_buffers(*made);
        drain_gl_errors();
        made->persistent_ = false;
        make_buffers(*made, false);
    }
    if (gl_out_of_memory())
    {
        log_stream::error("texture_pbo") << "allocate_pbo - failed, GL could not make " << buffer_count
                                         << " buffers of " << buffer_size << " bytes.";
        delete_buffers(*made);
        return made;
    }
    made->valid_ = true;
    return made;
}

void tex_manager::release_pbo(std::shared_ptr<pbo_buffers> set)
{
    if (!set || is_shutting_down())
        return;
    pbo_limit_.store(gib_to_bytes(config_singleton::instance()->get_gpu_cache_max_size()));
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    pbo_pool_bytes_ += set->byte_size();
    pbo_pool_.push_back(std::move(set));
    while (pbo_limit_.load() < pbo_pool_bytes_.load() && !pbo_pool_.empty())
    {
        log_stream::info() << "Tex manager full, releasing pbos : "
                           << double(pbo_limit_.load()) / bytes_per_gib << " GB";
        pbo_pool_bytes_ -= pbo_pool_.front()->byte_size();
        pbo_pool_.pop_front();
    }
}

// --- collection and figures -----------------------------------------------------------

void tex_manager::gc_release()
{
    gl_profiler_scope scope("tex_manager::GC-release", false);
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    if (!pending_deletions_.empty())
    {
        glDeleteTextures(GLsizei(pending_deletions_.size()), pending_deletions_.data());
        pending_deletions_.clear();
    }
    if (!is_recycler_enabled())
    {
        clear_pools();
        pbo_pool_.clear();
        pbo_pool_bytes_ = 0;
    }
}

void tex_manager::clear_pools()
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    // Render targets first: their colour storage passes into the texture
    // pool, which is emptied next.
    std::deque<std::shared_ptr<framebuffer>> framebuffers;
    framebuffers.swap(framebuffer_pool_);
    framebuffers.clear();
    framebuffer_pool_bytes_ = 0;
    for (auto& record : texture_pool_)
        record->recyclable_ = false;
    // Releasing the records queues their names (or, during shutdown, drops them).
    std::deque<std::shared_ptr<shared_texture>> pool;
    pool.swap(texture_pool_);
    pool.clear();
    texture_pool_bytes_ = 0;
}

double tex_manager::get_usage_ratio() const
{
    // An empty pool is not full whatever its limit; anything held under a
    // limit of 0 is as full as it gets.
    auto ratio = [](uint64_t bytes, uint64_t limit)
    {
        if (bytes == 0)
            return 0.0;
        if (limit == 0)
            return 1.0;
        return double(bytes) / double(limit);
    };
    const uint64_t texture_limit = texture_limit_.load();
    return std::max({ratio(texture_pool_bytes_.load(), texture_limit),
                     ratio(framebuffer_pool_bytes_.load(), texture_limit),
                     ratio(pbo_pool_bytes_.load(), pbo_limit_.load())});
}

size_t tex_manager::get_texture_pool_count() const
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    return texture_pool_.size();
}

size_t tex_manager::get_framebuffer_pool_count() const
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    return framebuffer_pool_.size();
}

size_t tex_manager::get_pbo_pool_count() const
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    return pbo_pool_.size();
}

// --- asynchronous uploads ------------------------------------------------------------

void tex_manager::create_async_pbo_context()
{
    std::lock_guard<std::mutex> lock(context_mutex_);
    if (async_pbo_context_)
        return;
    std::cout << "tex_manager async_pbo_context creation" << std::endl;
    async_pbo_context_.reset(gl_window::create_shared_context(0));
}

bool tex_manager::has_async_pbo_context() const
{
    std::lock_guard<std::mutex> lock(context_mutex_);
    return async_pbo_context_ != nullptr;
}

bool tex_manager::is_upload_thread_running() const
{
    return thread_running_.load();
}

bool tex_manager::start_upload_thread()
{
    if (upload_thread_.joinable())
        stop_upload_thread();
    request_ = std::make_unique<threading::semaphore>(0, 1);
    done_ = std::make_unique<threading::semaphore>(0, 1);
    stop_.store(false);
    try
    {
        upload_thread_ = std::thread([this] { upload_thread(); });
    }
    catch (const std::system_error& e)
    {
        log_stream::error("texture_pbo") << "tex_manager - the upload thread could not start: " << e.what();
        stop_.store(true);
        return false;
    }
    thread_running_.store(true);
    return true;
}

void tex_manager::stop_upload_thread()
{
    if (!upload_thread_.joinable())
        return;
    stop_.store(true);
    request_->post();
    upload_thread_.join();
    thread_running_.store(false);
}

bool tex_manager::withdraw_pending_job(uint64_t serial)
{
    std::lock_guard<std::recursive_mutex> lock(handoff_mutex_);
    if (job_state_ != job_state::pending || job_.serial != serial)
        return false;
    job_ = {};
    job_state_ = job_state::none;
    finished_serial_ = serial;
    return true;
}

void tex_manager::async_put_data(pbo* uploader, int32_t width, int32_t height, unsigned format,
                                 unsigned internal_format, unsigned type)
{
    gl_profiler_scope scope("tex-pbo-upload", false, false);
    if (uploader == nullptr)
        return;
    std::lock_guard<std::mutex> serial_lock(upload_lock());
    if (!report_assertion(has_async_pbo_context(), "(bool)async_pbo_context_", manager_source, __LINE__))
    {
        log_stream::error("texture_pbo") << "async_put_data - no upload context: the frame is dropped.";
        uploader->release_producer();
        return;
    }
    if (!thread_running_.load() && !start_upload_thread())
    {
        log_stream::error("texture_pbo") << "async_put_data - no upload thread: the frame is dropped.";
        uploader->release_producer();
        return;
    }

    uint64_t serial = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(handoff_mutex_);
        job_.uploader = uploader;
        job_.width = width;
        job_.height = height;
        {
            std::lock_guard<std::recursive_mutex> uploader_lock(uploader->get_mutex());
            job_.data_offset = uploader->data_offset_;
            job_.row_length = uploader->row_length_;
        }
        job_.format = format;
        job_.internal_format = internal_format;
        job_.type = type;
        job_.serial = serial = ++next_serial_;
        job_state_ = job_state::pending;
    }
    request_->post();

    gl_profiler_scope wait_scope("tex-pbo-upload - wait", false, false);
    const upload_wait_limits limits = get_upload_wait_limits();
    int64_t waited_ms = 0;
    for (;;)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(handoff_mutex_);
            if (finished_serial_ >= serial)
                return;
        }
        if (done_->wait_for(std::chrono::milliseconds(limits.slice_ms)))
            continue;
        waited_ms += limits.slice_ms;
        if (waited_ms >= limits.limit_ms && withdraw_pending_job(serial))
        {
            log_stream::error("texture_pbo")
                << "async_put_data - the upload thread did not take the frame within " << waited_ms
                << " ms: the frame is dropped.";
            uploader->release_producer();
            return;
        }
        // A job the thread has started ends: every wait inside it is bounded.
        log_stream::warning("texture_pbo")
            << "async_put_data - still waiting for the upload thread after " << waited_ms << " ms.";
    }
}

void tex_manager::upload_thread()
{
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(context_mutex_);
        ready = report_assertion(async_pbo_context_ != nullptr, "(bool)async_pbo_context_", manager_source,
                                 __LINE__) &&
                async_pbo_context_->make_current();
    }
    if (!ready)
        log_stream::error("texture_pbo") << "tex_manager - the upload context cannot be made current: every "
                                            "asynchronous upload is dropped.";
    const upload_wait_limits limits = get_upload_wait_limits();
    while (!stop_.load())
    {
        {
            gl_profiler_scope wait_scope("tex_manager::upload-thread-wait", false);
            if (!request_->wait_for(std::chrono::milliseconds(limits.slice_ms)))
                continue;
        }
        gl_profiler_scope upload_scope("tex_manager::tex-upload", false);
        upload_job job;
        bool has_job = false;
        {
            std::lock_guard<std::recursive_mutex> lock(handoff_mutex_);
            if (job_state_ == job_state::pending)
            {
                job = job_;
                job_state_ = job_state::running;
                has_job = true;
            }
        }
        if (has_job && ready)
        {
            run_job(job);
        }
        else if (has_job)
        {
            log_stream::error("texture_pbo") << "tex_manager - no upload context: the frame is dropped.";
            job.uploader->release_producer();
        }
        {
            std::lock_guard<std::recursive_mutex> lock(handoff_mutex_);
            if (has_job)
            {
                job_ = {};
                job_state_ = job_state::none;
                finished_serial_ = job.serial;
            }
        }
        done_->post();
    }
    if (ready)
    {
        std::lock_guard<std::mutex> lock(context_mutex_);
        if (report_assertion(async_pbo_context_ != nullptr, "(bool)async_pbo_context_", manager_source,
                             __LINE__))
            async_pbo_context_->release_current();
    }
}

void tex_manager::run_job(const upload_job& job)
{
    pbo& uploader = *job.uploader;
    if (uploader.is_write_buffer_locked())
    {
        gl_profiler_scope scope("tex_manager::release_write_buffer");
        // The mapped buffer is unmapped here, in the upload context.
        uploader.release_write_buffer();
    }
    {
        gl_profiler_scope scope("tex_manager_async_put_data");
        std::lock_guard<std::recursive_mutex> lock(uploader.get_mutex());
        // The previous upload into this texture must be complete.
        if (uploader.is_async() && !uploader.textures_.empty())
            uploader.texture_at(uploader.current_buffer_).sync_wait();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(uploader.get_mutex());
        if (uploader.is_valid() && uploader.data_written_)
            uploader.upload_buffer(uploader.current_buffer_, job.width, job.height, job.data_offset,
                                   job.row_length, job.format, job.internal_format, job.type, true);
    }
    gl_profiler_scope scope("pbo::get_write_buffer");
    uploader.get_write_buffer();
}

} // namespace krel::gl
