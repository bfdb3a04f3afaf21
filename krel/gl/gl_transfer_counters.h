#pragma once

#include "krel/timing/rate_counter.h"

namespace krel::gl
{

// Megabytes per second of the texture transfers, printed once a second when
// read: copies from the read framebuffer into rectangle textures, read-backs
// from textures, and uploads into textures. The texture code adds each
// transfer's size in megabytes. Built before main; one thread at a time.
timing::rate_counter& gl_copy_counter();
timing::rate_counter& gl_read_counter();
timing::rate_counter& gl_write_counter();

} // namespace krel::gl
