#pragma once

#include "krel/gl/context_object.h"
#include "krel/gl/gl_context.h"
#include "krel/noncopyable.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

struct _XDisplay;

namespace krel::gl
{

struct framebuffer_context_data;

// One GLX rendering context. Besides making, activating, swapping and
// destroying the context it keeps which context is current on each thread, a
// queue of commands that run on the thread that next makes the context
// current, swaps or releases it, and the tables of the objects contexts cannot
// share (framebuffers, queries, vertex arrays).
//
// Every context of the process shares its objects with the others: GLX shares
// only at creation, so each new context is made with a live context as share
// list.
class gl_context : public gl_context_base, public noncopyable
{
public:
    gl_context();
    ~gl_context() override;

    bool init(native_window window, bool vsync, int pixel_format, bool make_current) override;
    int check_format(native_window window, int context_type) override;
    // True when both contexts exist and share their objects.
    bool share_lists(gl_context* other) override;
    void destroy() override;
    bool make_current() override;
    bool release_current() override;
    bool swap_buffers() override;
    bool get_vsync() override;
    bool set_vsync(bool on) override;
    native_drawable get_hdc() const override { return hdc_; }
    native_context get_render_context() const override { return render_context_; }

    // Creates the context on a hidden window of its own with the given pixel
    // format (or the plain one): the form worker threads use. The context is
    // left current nowhere.
    bool init_hidden(int pixel_format);
    native_window get_window() const { return window_; }
    // The pixel format (X visual id) the context draws with, -1 before init.
    int get_pixel_format() const { return visual_id_; }
    // The GL version the context was made with (0.0 before init).
    int get_major_version() const { return major_version_; }
    int get_minor_version() const { return minor_version_; }

    // Queues work for the thread that next makes this context current, swaps
    // or releases it. Dropped, with an ERROR, when there is no render context.
    void post_command(std::function<void()> command);
    void run_pending_commands();
    size_t get_pending_command_count() const;

    bool is_high_precision() const { return high_precision_.load(); }
    void set_high_precision(bool on) { high_precision_.exchange(on); }

    // The head of this context's chain of bound framebuffers.
    framebuffer_context_data* get_bound_framebuffer() const { return bound_framebuffer_; }
    void set_bound_framebuffer(framebuffer_context_data* data) { bound_framebuffer_ = data; }

    // The record of `object` in this context, made when absent.
    context_data_base* get_context_data(context_object* object);
    // The record of the object with that serial number (its owner may be gone),
    // or null.
    context_data_base* find_context_data(context_object_kind kind, uint64_t serial);
    context_data_base* find_context_data(context_object_kind kind, const context_object* object);
    // Destroys the record of the object with that serial number; its GL names go
    // with it, so this context must be current. False (and an assertion) when
    // there is none.
    bool destroy_context_data(context_object_kind kind, uint64_t serial);
    bool destroy_context_data(const context_object* object);
    size_t get_context_data_count(context_object_kind kind) const;
    // Releases the GL names of this context's framebuffer records (all, or only
    // those of managed framebuffers). Runs with this context current.
    void release_framebuffers(bool managed_only);

    // The program pipeline through which this context binds separable programs
    // (made on first use; this context must be current).
    unsigned get_program_pipeline();

    // The context recorded as current on the calling thread, or null.
    static gl_context* get_current_context();
    // The render context the window system has current on the calling thread,
    // whoever made it current; null when none.
    static native_context get_current_render_context();
    static bool has_current_render_context() { return get_current_render_context() != nullptr; }
    // True when the calling thread's current context is the one that swapped last.
    static bool is_current_context_main();
    static int get_live_context_count();
    // True when both render contexts exist and were made into one share group.
    static bool shares_objects(native_context first, native_context second);

private:
    friend class context_object;

    bool create_context(bool make_current);
    void describe_format();
    void find_swap_control();
    using record_table = std::unordered_map<uint64_t, std::unique_ptr<context_data_base>>;
    record_table& table(context_object_kind kind);
    const record_table& table(context_object_kind kind) const;
    void destroy_record(context_object_kind kind, std::unique_ptr<context_data_base> record);
    // Marks the object's record detached, drops this context from the object's
    // list and queues the record's destruction.
    void detach_context_data(context_object* object);
    void release_record(context_object_kind kind, uint64_t serial);

    native_window window_ = nullptr;
    _XDisplay* display_ = nullptr;
    native_drawable hdc_ = 0;
    native_context render_context_ = nullptr;
    std::atomic<bool> high_precision_{false};

    mutable std::recursive_mutex queue_mutex_;
    std::vector<std::function<void()>> commands_;

    framebuffer_context_data* bound_framebuffer_ = nullptr;

    mutable std::recursive_mutex table_mutex_;
    // Keyed by the owners' serial numbers.
    record_table context_data_fb_;
    record_table context_data_query_;
    record_table context_data_va_;

    // Swap control entry points, null when the display offers none.
    void* swap_interval_ext_ = nullptr;
    void* swap_interval_mesa_ = nullptr;
    void* get_swap_interval_mesa_ = nullptr;

    // The hidden window of a worker context, and its colour map.
    unsigned long hidden_window_ = 0;
    unsigned long colormap_ = 0;
    int visual_id_ = -1;
    int major_version_ = 0;
    int minor_version_ = 0;
    unsigned program_pipeline_ = 0;
};

} // namespace krel::gl
