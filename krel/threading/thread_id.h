#pragma once

#include <cstdint>

namespace krel::threading
{

// The system identifier of the calling thread (the kernel's thread id).
uint32_t get_current_thread_id();

} // namespace krel::threading
