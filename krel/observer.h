#pragma once

#include "krel/noncopyable.h"
#include "krel/singleton.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace krel
{

class observer;

// Something whose notifications reach every observer registered under its name.
class observable
{
  public:
    explicit observable(std::string name) : name_(std::move(name)) {}
    virtual ~observable() = default;

    const std::string& get_name() const { return name_; }

    static void notify_observers(observable* source, const std::shared_ptr<void>& data);
    static void notify_observers(observable* source, const std::string& text);

  protected:
    std::string name_;
};

class observer
{
  public:
    explicit observer(const std::string& observable_name);
    virtual ~observer();
    observer(const observer&) = delete;
    observer& operator=(const observer&) = delete;

    virtual void notify(observable* source, const std::shared_ptr<void>& data) {}
    virtual void notify(observable* source, const std::string& text) {}

  protected:
    struct deferred_registration
    {
    };
    // For subclasses notified from other threads: they register at the end
    // of their own constructor, once the whole object exists (a registration
    // in a base constructor lets a notification reach a part-built object).
    explicit observer(deferred_registration) {}
    void register_under(const std::string& observable_name);

    // Leaves the manager; waits for a notification being delivered. A class
    // notified from other threads calls this first in its own destructor:
    // its members go before the base destructor runs, and a notification
    // dispatched while the object is being destroyed is a race.
    void unregister();
};

// Queues notifications from any thread; its owner handles them on its own
// thread with process_notifications(): all texts first, then all data, each in
// arrival order.
class single_thread_observer : public observer
{
  public:
    explicit single_thread_observer(const std::string& observable_name);
    ~single_thread_observer() override;

    void notify(observable* source, const std::shared_ptr<void>& data) override;
    void notify(observable* source, const std::string& text) override;
    void process_notifications();

  protected:
    // For subclasses notified from other threads: they register at the end of
    // their own constructor (register_under) and unregister first in their
    // destructor, so that no notification reaches a part-built or part-gone
    // object.
    explicit single_thread_observer(deferred_registration tag) : observer(tag) {}

    virtual void on_data_notification(observable* source, const std::shared_ptr<void>& data) {}
    virtual void on_text_notification(observable* source, const std::string& text) {}

  private:
    std::recursive_mutex mutex_;
    std::vector<std::pair<observable*, std::string>> text_notifications_;
    std::vector<std::pair<observable*, std::shared_ptr<void>>> data_notifications_;
};

// The process-wide table from observable names to observers. Notifications
// come from worker threads while the main thread registers and removes
// observers, so the table is guarded; an observer is never removed while a
// notification is being delivered to it.
class observer_manager : public singleton<observer_manager>
{
  public:
    void add_observer(const std::string& name, observer* o);
    void remove_observer(observer* o);
    bool has_name(const std::string& name) const;
    size_t count(const std::string& name) const;

  private:
    friend class observable;
    template <typename Data> void notify(observable* source, const Data& data);

    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::set<observer*>> observers_;
    // Deliveries under way on the thread that holds the mutex, and observers
    // removed since the outermost began: a handler may destroy another
    // receiver (and a new one may take its address), so those are skipped.
    int delivery_depth_ = 0;
    std::set<observer*> removed_while_delivering_;
};

} // namespace krel
