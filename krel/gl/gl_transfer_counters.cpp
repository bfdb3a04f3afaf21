#include "krel/gl/gl_transfer_counters.h"

namespace krel::gl
{

namespace
{

timing::rate_counter copy_counter("GL copy:", 1.0, true);
timing::rate_counter read_counter("GL Read:", 1.0, true);
timing::rate_counter write_counter("GL Write:", 1.0, true);

} // namespace

timing::rate_counter& gl_copy_counter()
{
    return copy_counter;
}

timing::rate_counter& gl_read_counter()
{
    return read_counter;
}

timing::rate_counter& gl_write_counter()
{
    return write_counter;
}

} // namespace krel::gl
