#include "krel/krel_utils.h"

#include "krel/krel_assert.h"

#include <cstdlib>
#include <string>

namespace krel
{

void* krel_malloc(uint32_t size)
{
    void* block = std::malloc(size);
    if (!block)
        report_assertion(false, "false", __FILE__, __LINE__,
                         "krel_malloc : failed to allocate consecutive memory of size : " + std::to_string(size));
    return block;
}

} // namespace krel
