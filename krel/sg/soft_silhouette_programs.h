#pragma once

#include <cstdint>
#include <string_view>

namespace krel::gl
{
class program;
class vertex_array;
} // namespace krel::gl

namespace krel::sg
{

// The soft silhouette of a mesh: a dark band along its outline as seen from
// the current view and along its open borders, fading out over an interior
// and an exterior width.
//
// - Vertex stage: position at attribute 0, the vertex's offset direction (its
//   normal) at attribute 2; `model_view` (location 0) moves both into eye
//   space.
// - Geometry stage: triangles with adjacency (the vertex across each edge at
//   1, 3, 5; an edge without a neighbour repeats its first vertex there).
//   For every edge where a front face meets a back face, or that has no
//   neighbour, it emits two fins: one on the surface `interior_width`
//   (location 2, default 0.1) deep, one `exterior_width` (location 3,
//   default 0.2) outwards; `projection` (location 1) projects them.
// - Fragment stage: black whose alpha falls from `opacity` (location 4,
//   default 1) on the edge to 0 at a fin's far side, with rounded ends; never
//   below 0.
extern const std::string_view soft_silhouette_vertex_source;
extern const std::string_view soft_silhouette_geometry_source;
extern const std::string_view soft_silhouette_fragment_source;

// The name of the program in the GL manager's program table.
inline constexpr std::string_view soft_silhouette_program_name = "soft_silhouette";

struct soft_silhouette_sources
{
    std::string_view vertex = soft_silhouette_vertex_source;
    std::string_view geometry = soft_silhouette_geometry_source;
    std::string_view fragment = soft_silhouette_fragment_source;
};

// The GL manager's "soft_silhouette" program, built (with the warning
// "Recompiling shader") when it is not linked yet. When a stage does not
// compile or the link fails it logs "Could not initialize GL state for soft
// silhouette." and gives null; the next call tries again. Main thread, with a
// context of the share group current.
gl::program* ensure_soft_silhouette_program(const soft_silhouette_sources& sources = {});

// Draws the band of a mesh whose vertex array holds the positions and
// directions (attributes 0 and 2) and `index_count` indices of triangles with
// adjacency, with the current GL modelview and projection matrices. Blends
// over what is drawn (one, one minus source alpha) without writing depth;
// blending, its factors and the depth-write mask are as before afterwards.
void draw_soft_silhouette(gl::program& program, gl::vertex_array& mesh, int32_t index_count,
                          double interior_width, double exterior_width, double opacity);

} // namespace krel::sg
