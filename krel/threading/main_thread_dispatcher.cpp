#include "krel/threading/main_thread_dispatcher.h"

#include "krel/threading/thread_id.h"

namespace krel::threading
{

main_thread_dispatcher& main_thread_dispatcher::instance()
{
    static main_thread_dispatcher dispatcher;
    return dispatcher;
}

main_thread_dispatcher::main_thread_dispatcher() : main_thread_id_(get_current_thread_id()) {}

void main_thread_dispatcher::set_main_thread()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    main_thread_id_ = get_current_thread_id();
}

bool main_thread_dispatcher::is_main_thread() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return main_thread_id_ == get_current_thread_id();
}

void main_thread_dispatcher::invoke(std::function<void()> callable)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (main_thread_id_ != get_current_thread_id())
        {
            pending_.push_back(std::move(callable));
            return;
        }
    }
    callable();
}

void main_thread_dispatcher::execute()
{
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        taken.swap(pending_);
    }
    for (auto& callable : taken)
        callable();
}

size_t main_thread_dispatcher::pending_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return pending_.size();
}

} // namespace krel::threading
