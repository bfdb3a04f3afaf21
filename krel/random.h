#pragma once

#include <cstdint>

namespace krel::random
{

// A uniformly drawn integer in [a, b]; a when a >= b. Safe from any thread:
// the shared engine is guarded.
uint64_t uniform_int(uint64_t a, uint64_t b);

} // namespace krel::random
