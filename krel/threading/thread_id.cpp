#include "krel/threading/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace krel::threading
{

uint32_t get_current_thread_id()
{
    thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

} // namespace krel::threading
