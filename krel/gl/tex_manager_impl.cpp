#include "krel/gl/tex_manager_impl.h"

#include "krel/gl/gl_profiler_scope.h"
#include "krel/gl/texture_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>

#include <algorithm>

namespace krel::gl
{

namespace
{

constexpr const char* manager_source = "krel/gl/tex_manager_impl";
constexpr unsigned line_register = 44;
constexpr unsigned line_unregister = 53;

std::atomic<bool> shutting_down{false};

} // namespace

std::recursive_mutex& tex_manager::get_pool_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool tex_manager::is_shutting_down()
{
    return shutting_down.load();
}

tex_manager::~tex_manager()
{
    shutting_down.store(true);
    clear_pools();
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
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
                           << double(texture_pool_bytes_.load()) / double(uint64_t(1) << 30) << " GB";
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
        clear_pools();
}

void tex_manager::clear_pools()
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    for (auto& record : texture_pool_)
        record->recyclable_ = false;
    // Releasing the records queues their names (or, during shutdown, drops them).
    std::deque<std::shared_ptr<shared_texture>> pool;
    pool.swap(texture_pool_);
    pool.clear();
    texture_pool_bytes_ = 0;
}

size_t tex_manager::get_texture_pool_count() const
{
    std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
    return texture_pool_.size();
}

} // namespace krel::gl
