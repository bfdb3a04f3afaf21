#include "krel/gl/shader_type.h"

namespace krel::gl
{

const char* to_string(shader_type type)
{
    switch (type)
    {
    case shader_type::undefined:
        return "undefined";
    case shader_type::compute:
        return "compute";
    case shader_type::fragment:
        return "fragment";
    case shader_type::geometry:
        return "geometry";
    case shader_type::vertex:
        return "vertex";
    default:
        return "invalid";
    }
}

} // namespace krel::gl
