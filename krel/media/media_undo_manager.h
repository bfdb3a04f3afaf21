#pragma once

#include "krel/media/media_system_module.h"
#include "krel/observer.h"

namespace krel::media
{

// Follows the media tasks ("MEDIA_TASK_MANAGER") and delivers what it was
// told on the thread that calls update.
class media_undo_manager : public media_system_module, public single_thread_observer
{
  public:
    media_undo_manager() : single_thread_observer("MEDIA_TASK_MANAGER") {}
    void update() override { process_notifications(); }
};

} // namespace krel::media
