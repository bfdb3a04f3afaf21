#pragma once

#include <string>

namespace krel::gl
{

// What an owner compiles for one GPU program: the source assembled from the
// start-up texts (joined with nothing between them) and the entry point.
// Owners give both to krel::gl::cg::fragment_program::load (or the vertex
// form) the first time they need the program.
struct program_text
{
    std::string source;
    std::string entry;
};

} // namespace krel::gl
