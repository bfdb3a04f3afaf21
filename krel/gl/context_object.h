#pragma once

#include "krel/noncopyable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace krel::gl
{

class gl_context;
class context_object;

// The GL objects that contexts cannot share: each context that uses one of
// these objects keeps its own record with its own GL names.
enum class context_object_kind : int
{
    framebuffer = 0,
    query = 1,
    vertex_array = 2,
};

// The part every per-context record shares. The record lives in its context's
// table under its owner's serial number; `owner` is only an address once
// `detached` is set (the owner is gone or going, and a new object may take
// its address: the serial is what names the record).
struct context_data_base
{
    gl_context* context = nullptr;
    context_object* owner = nullptr;
    bool detached = false;
    uint64_t serial = 0;

    virtual ~context_data_base() = default;
    // Deletes this context's GL names of the object (the context must be
    // current); the record stays and makes new names at its next use.
    virtual void release() = 0;
};

// Base of framebuffers, queries and vertex arrays: remembers which contexts
// hold a record for the object, destroys the records in the right context
// (at once when it is current, else through the context's command queue), and
// releases their GL names on request.
class context_object : public noncopyable
{
public:
    context_object_kind get_kind() const { return kind_; }
    // A number no other object of the run has had: the key of the object's
    // records, which may outlive it.
    uint64_t get_serial() const { return serial_; }

    // Removes `context` from the contexts holding a record; asserts it was one.
    void remove_context(gl_context* context);
    // Deletes the GL names of this object in every context that has a record,
    // keeping the records: at once in the current context, at the next command
    // run of the others.
    void release_context_data();
    bool has_context(gl_context* context) const;
    size_t context_count() const;

protected:
    explicit context_object(context_object_kind kind);
    ~context_object() = default;

    // Destroys every record of this object; the first step of each destructor.
    void destroy_all_context_data();
    // The record in the calling thread's current context, made when absent;
    // null without a current context.
    context_data_base* current_context_data_base();

    // A new record with the kind's fields initialised (no GL names yet).
    virtual std::unique_ptr<context_data_base> make_context_data(gl_context* context) = 0;

private:
    friend class gl_context;
    void add_context(gl_context* context);

    const context_object_kind kind_;
    const uint64_t serial_;
    mutable std::recursive_mutex mutex_;
    std::set<gl_context*> contexts_;
};

} // namespace krel::gl
