#pragma once

#include "krel/singleton.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace krel::threading
{
class semaphore;
}

namespace krel::kglui
{
class container;
}

namespace krel::gl
{

class framebuffer;
class gl_context;
class pbo;
class pbo_buffers;
class shared_texture;
class texture;

// A size in GiB (a setting) as bytes: value x 2^30, truncated; 0 for a value
// that is not positive, the largest count for one beyond the unsigned range.
uint64_t gib_to_bytes(double gib);

// The keeper of GPU objects that their owners no longer need. Released
// texture storage, render targets (framebuffers with their colour texture)
// and pixel-buffer sets wait in three first-in first-out pools, bounded by
// byte limits, until a request of the same shape takes them back; texture
// names are deleted once per frame on the main thread; every managed texture
// with storage is listed in a registry. The manager also owns the upload
// thread of the asynchronous pixel-buffer uploads, with its own context that
// shares the main context's objects.
//
// The registry, the pending deletions and the pools are guarded by one
// recursive pool lock (get_pool_lock); every operation takes it, so they may
// be called from any thread.
class tex_manager : public singleton<tex_manager>
{
  public:
    tex_manager();
    // Ends the upload thread, sets the shutdown flag (later releases drop what
    // they are given), empties the pools and destroys the upload context.
    ~tex_manager();

    static std::recursive_mutex& get_pool_lock();
    // True from the destruction of a manager until the next one is made:
    // releases are ignored meanwhile.
    static bool is_shutting_down();

    // Makes the manager follow the configuration from now on: option 31
    // switches the recycler, gpu_cache_max_size sets the texture limit
    // (config_singleton::option_changed). The program's start-up calls it.
    static void follow_configuration();

    // Whether released objects are recycled (option 31 "Tex Cache Recycler").
    bool is_recycler_enabled() const;
    void set_recycler_enabled(bool enabled);

    // Bound of the texture and framebuffer pools, in bytes; 2^31 until the
    // configuration sets it.
    uint64_t get_texture_limit() const;
    void set_texture_limit(uint64_t bytes);
    // Bound of the pixel-buffer pool: follows gpu_cache_max_size at every
    // release_pbo.
    uint64_t get_pbo_limit() const { return pbo_limit_.load(); }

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

    // A render target: a framebuffer whose colour attachment 0 is a managed
    // rectangle texture of this size and format. Taken from the pool when
    // option 32 "Render Target Recycler" is on and one matches; needs a
    // context current.
    std::shared_ptr<framebuffer> allocate_FB(int32_t width, int32_t height, unsigned internal_format);
    // The oldest pooled framebuffer of this colour size and format, taken out
    // of the pool; empty when none matches.
    std::shared_ptr<framebuffer> get_recycled_FB(int32_t width, int32_t height, unsigned internal_format);
    // Pools a framebuffer whose colour texture has storage (others are only
    // dropped), evicts the oldest while over the limit, and empties the
    // caller's pointer.
    void release_FB(std::shared_ptr<framebuffer>& target);

    // A set of `buffer_count` unpack buffers of `buffer_size` bytes: a pooled
    // one of that shape when the recycler is on, else a new one, persistently
    // mapped when gpu_persistent_mapped_pbo is on. A set GL could not make
    // comes back invalid. Needs a context current.
    std::shared_ptr<pbo_buffers> allocate_pbo(uint32_t buffer_size, uint32_t buffer_count);
    // Pools a set; the oldest go while the pool is over the PBO limit.
    void release_pbo(std::shared_ptr<pbo_buffers> set);

    // Once per frame on the main thread: deletes the queued names; with the
    // recycler off, also empties every pool.
    void gc_release();
    // Empties the texture and framebuffer pools; every pooled name is queued
    // for deletion.
    void clear_pools();

    // How full the fullest pool is against its limit (1 = at the limit). An
    // empty pool counts 0 whatever its limit; a pool holding anything under a
    // limit of 0 counts 1.
    double get_usage_ratio() const;

    size_t get_texture_pool_count() const;
    uint64_t get_texture_pool_bytes() const { return texture_pool_bytes_.load(); }
    size_t get_framebuffer_pool_count() const;
    uint64_t get_framebuffer_pool_bytes() const { return framebuffer_pool_bytes_.load(); }
    size_t get_pbo_pool_count() const;
    uint64_t get_pbo_pool_bytes() const { return pbo_pool_bytes_.load(); }

    // Makes the upload thread's context (sharing the first window's objects)
    // unless it exists.
    void create_async_pbo_context();
    bool has_async_pbo_context() const;
    // Uploads the uploader's current buffer into its texture on the upload
    // thread and returns when the thread has done so and handed out the next
    // write buffer. A job that cannot run (no upload context, no thread, the
    // thread never taking it) drops the frame with a logged error and hands
    // the producer its write buffer back, so no caller waits for ever.
    void async_put_data(pbo* uploader, int32_t width, int32_t height, unsigned format,
                        unsigned internal_format, unsigned type);
    bool is_upload_thread_running() const;

    // The texture debug panel: one icon and one label per registered texture
    // with storage, refreshed while the panel is shown and unfolded.
    void fill_debug_panel(kglui::container* panel);

  private:
    struct upload_job
    {
        pbo* uploader = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        int64_t data_offset = 0;
        int32_t row_length = 0;
        unsigned format = 0;
        unsigned internal_format = 0;
        unsigned type = 0;
        uint64_t serial = 0;
    };
    enum class job_state
    {
        none,
        pending,
        running,
    };

    void upload_thread();
    void run_job(const upload_job& job);
    bool start_upload_thread();
    void stop_upload_thread();
    // Takes back a job the thread has not started (true), so that its caller
    // can drop the frame.
    bool withdraw_pending_job(uint64_t serial);

    std::set<texture*> registry_;
    std::vector<uint32_t> pending_deletions_;
    std::atomic<bool> recycler_enabled_{true};
    std::deque<std::shared_ptr<shared_texture>> texture_pool_;
    std::atomic<uint64_t> texture_limit_{uint64_t(1) << 31};
    std::atomic<uint64_t> texture_pool_bytes_{0};
    std::deque<std::shared_ptr<framebuffer>> framebuffer_pool_;
    std::atomic<uint64_t> framebuffer_pool_bytes_{0};
    std::deque<std::shared_ptr<pbo_buffers>> pbo_pool_;
    std::atomic<uint64_t> pbo_limit_{uint64_t(1) << 31};
    std::atomic<uint64_t> pbo_pool_bytes_{0};
    std::unique_ptr<gl_context> async_pbo_context_;
    // Guards the upload context alone: uploaders make it while holding their
    // own mutex, which the hand-off takes after its own.
    mutable std::mutex context_mutex_;

    // The upload hand-off: one job at a time (callers are serialised by the
    // upload lock), a request and a done semaphore as wake-ups, and the
    // serial of the last finished job as the condition the caller waits for.
    mutable std::recursive_mutex handoff_mutex_;
    upload_job job_;
    job_state job_state_ = job_state::none;
    uint64_t next_serial_ = 0;
    uint64_t finished_serial_ = 0;
    std::thread upload_thread_;
    std::atomic<bool> stop_{true};
    std::atomic<bool> thread_running_{false};
    std::unique_ptr<threading::semaphore> request_;
    std::unique_ptr<threading::semaphore> done_;
};

} // namespace krel::gl
