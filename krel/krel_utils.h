#pragma once

#include <cstdint>

namespace krel
{

// A block of `size` bytes from the heap (release with std::free), or null;
// a failure is reported.
void* krel_malloc(uint32_t size);

} // namespace krel
