#pragma once

namespace krel::gl
{

// Releases the YUV-to-RGB converter's fragment programs (a program never
// compiled is left alone). Called at exit while the GL context still exists.
void release_conversion_programs();

} // namespace krel::gl
