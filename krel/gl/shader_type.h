#pragma once

namespace krel::gl
{

// The language a program stage is compiled in; default_ follows the
// process-wide default.
enum class shader_lang : int
{
    default_ = 0,
    cg = 1,
    glsl = 2,
};

enum class shader_type : int
{
    undefined = 0,
    compute = 1,
    fragment = 2,
    geometry = 3,
    vertex = 4,
};

// "undefined", "compute", "fragment", "geometry", "vertex", or "invalid".
const char* to_string(shader_type type);

} // namespace krel::gl
