#include "krel/observer.h"

namespace krel
{

void observable::notify_observers(observable* source, const std::shared_ptr<void>& data)
{
    if (source)
        observer_manager::instance()->notify(source, data);
}

void observable::notify_observers(observable* source, const std::string& text)
{
    if (source)
        observer_manager::instance()->notify(source, text);
}

template <typename Data> void observer_manager::notify(observable* source, const Data& data)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A copy: observers added by a handler do not receive this notification;
    // those removed by a handler are not called any more.
    const std::set<observer*> receivers = observers_[source->get_name()];
    ++delivery_depth_;
    struct delivery_end
    {
        observer_manager& manager;
        ~delivery_end()
        {
            if (--manager.delivery_depth_ == 0)
                manager.removed_while_delivering_.clear();
        }
    } end{*this};
    for (observer* o : receivers)
        if (removed_while_delivering_.count(o) == 0)
            o->notify(source, data);
}

void observer_manager::add_observer(const std::string& name, observer* o)
{
    if (!o)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    observers_[name].insert(o);
}

void observer_manager::remove_observer(observer* o)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& entry : observers_)
        entry.second.erase(o);
    if (delivery_depth_ > 0)
        removed_while_delivering_.insert(o);
}

bool observer_manager::has_name(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return observers_.count(name) != 0;
}

size_t observer_manager::count(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = observers_.find(name);
    return it == observers_.end() ? 0 : it->second.size();
}

observer::observer(const std::string& observable_name)
{
    register_under(observable_name);
}

void observer::register_under(const std::string& observable_name)
{
    observer_manager::instance()->add_observer(observable_name, this);
}

observer::~observer()
{
    unregister();
}

void observer::unregister()
{
    observer_manager::instance()->remove_observer(this);
}

single_thread_observer::single_thread_observer(const std::string& observable_name)
    : observer(deferred_registration{})
{
    // Registered only now: a worker may notify at once, and the queues must
    // exist by then.
    register_under(observable_name);
}

single_thread_observer::~single_thread_observer()
{
    // The queues and their mutex must outlive any notification in flight.
    unregister();
}

void single_thread_observer::notify(observable* source, const std::shared_ptr<void>& data)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    data_notifications_.emplace_back(source, data);
}

void single_thread_observer::notify(observable* source, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    text_notifications_.emplace_back(source, text);
}

void single_thread_observer::process_notifications()
{
    std::vector<std::pair<observable*, std::string>> texts;
    std::vector<std::pair<observable*, std::shared_ptr<void>>> data;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        texts.swap(text_notifications_);
        data.swap(data_notifications_);
    }
    for (auto& [source, text] : texts)
        on_text_notification(source, text);
    for (auto& [source, d] : data)
        on_data_notification(source, d);
}

} // namespace krel
