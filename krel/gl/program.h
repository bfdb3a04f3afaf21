#pragma once

#include "krel/gl/shader_type.h"
#include "krel/noncopyable.h"

namespace krel::gl
{

// A shader program of up to four stages compiled as Cg or GLSL behind one
// interface. The GL manager keeps named ones. This is the part the manager
// needs (a default-constructed, not yet loaded program); the stages, linking
// and parameters come with the program front end.
class program : public noncopyable
{
public:
    program() = default;
    ~program() = default;

    // True once a vertex, geometry or fragment stage is loaded.
    bool is_loaded() const { return false; }

    // The language enable and disable use; callers assign it.
    shader_lang lang_ = shader_lang::default_;
};

} // namespace krel::gl
