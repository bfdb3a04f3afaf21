#include "krel/gl/gl_hooks_impl.h"

#include "krel/krel_assert.h"

#include <memory>

namespace krel::gl
{

gl_hooks* gl_hooks::instance()
{
    // Lives to the end of the process: contexts may swap during static
    // destruction of other services.
    static gl_hooks* hooks = new gl_hooks();
    return hooks;
}

uint64_t gl_hooks::add_listener(gl_event event, listener function)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const uint64_t id = ++next_id_;
    listeners_[int(event)][id] = std::move(function);
    return id;
}

bool gl_hooks::remove_listener(uint64_t id)
{
    if (id == 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    bool found = false;
    for (auto& [event, table] : listeners_)
    {
        if (table.find(id) == table.end())
            continue;
        found = true;
        if (inside_trigger_)
            pending_removals_[event].insert(id);
        else
            table.erase(id);
    }
    return found;
}

void gl_hooks::trigger(gl_event event)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Raising an event from one of its listeners would recurse: refused.
    if (!report_assertion(!inside_trigger_, "!inside_trigger_", "krel/gl/gl_hooks_impl", __LINE__))
        return;
    inside_trigger_ = true;
    auto found = listeners_.find(int(event));
    if (found != listeners_.end())
    {
        // Listeners added during the trigger may rehash the table; walk the
        // ids present at the start.
        auto& table = found->second;
        const size_t count = table.size();
        if (count > 0)
        {
            uint64_t ids_local[16];
            std::unique_ptr<uint64_t[]> ids_heap;
            uint64_t* ids = ids_local;
            if (count > 16)
            {
                ids_heap.reset(new uint64_t[count]);
                ids = ids_heap.get();
            }
            size_t n = 0;
            for (auto& entry : table)
                ids[n++] = entry.first;
            for (size_t i = 0; i < n; ++i)
            {
                auto it = table.find(ids[i]);
                if (it != table.end() && it->second)
                    it->second(event);
            }
        }
    }
    inside_trigger_ = false;
    report_assertion(!inside_trigger_, "!inside_trigger_", "krel/gl/gl_hooks_impl", __LINE__);
    for (auto& [pending_event, ids] : pending_removals_)
        for (uint64_t id : ids)
            listeners_[pending_event].erase(id);
    pending_removals_.clear();
}

} // namespace krel::gl
