#include "krel/scheduler/cue_event.h"

#include <mutex>

namespace krel::scheduler
{
namespace
{

std::mutex executor_mutex;
cue_event::cue_executor& executor()
{
    static cue_event::cue_executor instance;
    return instance;
}

} // namespace

void cue_event::set_cue_executor(cue_executor new_executor)
{
    std::lock_guard<std::mutex> lock(executor_mutex);
    executor() = std::move(new_executor);
}

void cue_event::trigger(const timing::time&)
{
    if (inside_)
        return;
    inside_ = true;
    cue_executor run;
    {
        std::lock_guard<std::mutex> lock(executor_mutex);
        run = executor();
    }
    if (run)
        run(external_id);
}

void cue_event::stop()
{
    inside_ = false;
    scheduler_event::stop();
}

} // namespace krel::scheduler
