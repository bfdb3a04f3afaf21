#include "krel/video/conversion_programs_release.h"

#include "krel/video/yuv_hw_converter_impl.h"

namespace krel::gl
{

void release_conversion_programs()
{
    video::yuv_hw_converter::unload_programs();
}

} // namespace krel::gl
