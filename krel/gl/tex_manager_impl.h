#pragma once

#include "krel/singleton.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace krel::gl
{

class shared_texture;
class texture;

// The keeper of GPU textures that their owners no longer need: released
// texture storage waits in a first-in first-out pool bounded by a byte limit
// until a request of the same shape takes it back, texture names are deleted
// once per frame on the main thread, and every managed texture with storage
// is listed in a registry.
//
// The registry, the pool and the pending deletions are guarded by one
// recursive pool lock (get_pool_lock); every operation takes it, so they may
// be called from any thread.
class tex_manager : public singleton<tex_manager>
{
public:
    tex_manager() = default;
    // Sets the shutdown flag (later releases drop what they are given) and
    // empties the pool.
    ~tex_manager();

    static std::recursive_mutex& get_pool_lock();
    // True once a manager has been destroyed: releases are ignored from then on.
    static bool is_shutting_down();

    // Whether released textures are recycled (option 31 "Tex Cache Recycler").
    bool is_recycler_enabled() const;
    void set_recycler_enabled(bool enabled);

    // Bytes; 2^31 until the configuration changes it.
    uint64_t get_texture_limit() const;
    void set_texture_limit(uint64_t bytes);

    // The registry of managed textures with storage; each at most once.
    void register_texture(texture* tex);
    void unregister_texture(texture* tex);
    bool is_registered(const texture* tex) const;
    size_t get_registered_count() const;

    // The oldest pooled record of exactly this size, internal format and
    // target, taken out of the pool; empty when none matches.
    std::shared_ptr<shared_texture> get_recycled(int32_t width, int32_t height, int32_t depth,
                                                 unsigned internal_format, unsigned target);
    // Takes over the GL texture of a record whose last owner lets go: a copy
    // of the record (without its fence) joins the back of the pool, and the
    // oldest entries are evicted while the pool is over the limit.
    void release_texture_data(const shared_texture& record);
    // Queues a name for deletion at the next gc_release, once.
    void queue_deletion(uint32_t name);
    std::vector<uint32_t> get_pending_deletions() const;

    // Once per frame on the main thread: deletes the queued names; with the
    // recycler off, also empties the pool.
    void gc_release();
    // Empties the pool; every pooled name is queued for deletion.
    void clear_pools();

    size_t get_texture_pool_count() const;
    uint64_t get_texture_pool_bytes() const { return texture_pool_bytes_.load(); }

private:
    std::set<texture*> registry_;
    std::vector<uint32_t> pending_deletions_;
    std::atomic<bool> recycler_enabled_{true};
    std::deque<std::shared_ptr<shared_texture>> texture_pool_;
    std::atomic<uint64_t> texture_limit_{uint64_t(1) << 31};
    std::atomic<uint64_t> texture_pool_bytes_{0};
};

} // namespace krel::gl
