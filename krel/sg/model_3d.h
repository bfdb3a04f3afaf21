#pragma once

#include "krel/composite.h"
#include "krel/math/quad.h"
#include "krel/math/vector.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel::sg
{

// The geometry that scene primitives show: a polygon mesh as a half-edge
// structure with positions, optional per-vertex colours (0-255 per channel)
// and per-corner indices into lists of normals and texture coordinates, its
// bounds, and cached display lists. Models form a tree (a loaded file is a
// root whose children are its objects).
//
// Numbering: vertices, halfedges, edges and faces count from 0; -1 means none.
// Halfedges 2k and 2k + 1 are opposite and form edge k. A halfedge stores its
// origin vertex, its face and its next and previous halfedges around the face;
// a vertex stores one outgoing halfedge (a boundary one when the vertex lies
// on a boundary); a face stores one of its halfedges.
class model_3d : public composite<model_3d>
{
public:
    struct halfedge_connectivity
    {
        int32_t face = -1;
        int32_t vertex = -1; // origin
        int32_t next = -1;
        int32_t prev = -1;
    };

    model_3d();
    ~model_3d() override;

    // Mesh construction.
    int add_vertex(const math::vector3d& position);
    int add_normal(const math::vector3d& normal);
    int add_texcoord(const math::vector3d& texcoord);
    // A polygon of distinct vertices in order: the new face, or -1 (fewer than
    // three vertices, a repeated vertex, a patch that cannot be linked). A
    // polygon that would make the mesh non-manifold is built on copies of its
    // vertices.
    int add_face(const std::vector<int>& vertices);
    int add_face(int a, int b, int c) { return add_face(std::vector<int>{a, b, c}); }
    int add_face(int a, int b, int c, int d) { return add_face(std::vector<int>{a, b, c, d}); }
    // Two new halfedges a -> b and b -> a; the first, or -1 when a == b.
    int add_edge(int a, int b);
    // New vertices with the positions and colours of the given ones.
    std::vector<int> duplicate_vertices(const std::vector<int>& vertices);
    // Empties the mesh, its children and its lists.
    void clear();

    int vertex_count() const { return static_cast<int>(positions_.size()); }
    int halfedge_count() const { return static_cast<int>(halfedges_.size()); }
    int edge_count() const { return static_cast<int>(halfedges_.size() / 2); }
    int face_count() const { return static_cast<int>(face_halfedges_.size()); }
    bool has_faces() const { return !face_halfedges_.empty(); }

    bool is_valid_vertex(int v) const { return v >= 0 && v < vertex_count(); }
    bool is_valid_halfedge(int h) const { return h >= 0 && h < halfedge_count(); }
    bool is_valid_face(int f) const { return f >= 0 && f < face_count(); }

    int vertex_halfedge(int v) const { return is_valid_vertex(v) ? vertex_halfedges_[size_t(v)] : -1; }
    int halfedge_vertex(int h) const { return is_valid_halfedge(h) ? halfedges_[size_t(h)].vertex : -1; }
    int halfedge_face(int h) const { return is_valid_halfedge(h) ? halfedges_[size_t(h)].face : -1; }
    int halfedge_next(int h) const { return is_valid_halfedge(h) ? halfedges_[size_t(h)].next : -1; }
    int halfedge_prev(int h) const { return is_valid_halfedge(h) ? halfedges_[size_t(h)].prev : -1; }
    int face_halfedge(int f) const { return is_valid_face(f) ? face_halfedges_[size_t(f)] : -1; }
    static int opposite(int h) { return h ^ 1; }
    static int edge_of(int h) { return h / 2; }
    int get_end_vertex(int h) const { return halfedge_vertex(opposite(h)); }
    bool is_boundary(int h) const { return !is_valid_face(halfedge_face(h)); }

    // Walks the outgoing halfedges of a vertex: from `start`, the next
    // outgoing one is next(opposite); the walk ends (-1) back at the start.
    struct vertex_circulator
    {
        const model_3d* model = nullptr;
        int start = -1;
        int current = -1;

        bool valid() const { return current >= 0; }
        void advance()
        {
            current = model->halfedge_next(opposite(current));
            if (current == start)
                current = -1;
        }
    };
    vertex_circulator circulate(int vertex) const;

    // What the remote exchange and the media views walk: faces by their
    // first halfedge, the halfedges of a face by next, and the positions.
    // Indices outside the mesh give -1.
    int32_t get_face_count() const { return face_count(); }
    int32_t get_face_halfedge(int32_t f) const { return face_halfedge(f); }
    int32_t get_halfedge_vertex(int32_t h) const { return halfedge_vertex(h); }
    const std::vector<math::vector3d>& get_positions() const { return positions_; }
    // Follows next from a halfedge until it comes back (then -1); a
    // halfedge outside the mesh starts at the end.
    struct halfedge_circulator
    {
        halfedge_circulator(const model_3d* model, int32_t h)
            : mesh(model), current(model && model->is_valid_halfedge(h) ? h : -1), start(h)
        {
        }
        halfedge_circulator& operator++()
        {
            current = mesh->halfedge_next(current);
            if (current == start)
                current = -1;
            return *this;
        }
        bool operator==(const halfedge_circulator& other) const { return current == other.current; }

        const model_3d* mesh = nullptr;
        int32_t current = -1;
        int32_t start = -1;
    };
    // The halfedges of a face from its stored one, following next.
    std::vector<int> face_halfedges(int f) const;
    // The first triangle of a face's fan: h0, next(h0), next(next(h0)).
    void first_fan_triangle(int f, int out[3]) const;
    int face_valence(int f) const;
    // Unit normal of the fan of the face (zero for a degenerate face).
    math::vector3d face_normal(int f) const;
    // ((P - Pp) x (Pn - Pp)) / 2 at the origin of h.
    math::vector3d corner_normal(int h) const;

    // One unit normal per face, edge and vertex: an edge sums the normals of
    // its faces, a vertex those of the faces around it; zero when alone.
    std::vector<math::vector3d> compute_face_normals() const;
    std::vector<math::vector3d> compute_edge_normals(const std::vector<math::vector3d>& face_normals) const;
    std::vector<math::vector3d> compute_vertex_normals(const std::vector<math::vector3d>& face_normals) const;

    // Bounds, centre, radius and the bounds of the texture coordinates.
    void update_bounds();
    // The reference triangle's three corners (see reference_wedges_); false
    // when the model has no face to take them from.
    bool get_reference_triangle(int32_t corners[3]) const;

    // Drawing, on the thread whose context is current. draw_immediate sends
    // the faces as lit, textured triangles (or the vertices as points when
    // there are no faces); draw replays a display list compiled on first use
    // and after a change; draw_normals draws the corner normals as lines of
    // `length` / 5. Replacement positions, when given, stand in for the
    // model's own.
    virtual void draw_immediate(const std::vector<math::vector3d>* positions = nullptr);
    virtual void draw(const std::vector<math::vector3d>* positions = nullptr);
    virtual void draw_normals(double red, double green, double blue, double length);
    void draw_points(const std::vector<math::vector3d>* positions = nullptr);
    // Marks the display lists for recompiling (after the mesh changed).
    void set_dirty();

    void set_name(const std::string& name) { name_ = name; }
    void set_node_name(const std::string& name) { node_name_ = name; }
    const std::string& get_name() const { return name_; }
    // The label a primitive showing this model takes (the name unless set).
    const std::string& get_label() const { return label_.empty() ? name_ : label_; }
    void set_label(const std::string& label) { label_ = label; }

    std::string name_;
    std::string node_name_;
    std::string label_;

    std::vector<math::vector3d> positions_;
    // Per-vertex colours on a 0-255 scale; null until a loader makes them.
    std::unique_ptr<std::vector<math::vector3d>> vertex_colors_;
    std::vector<int32_t> normal_wedges_;   // per halfedge
    std::vector<int32_t> texcoord_wedges_; // per halfedge
    std::vector<math::vector3d> normals_;
    std::vector<math::vector3d> texcoords_; // u, v and a third coordinate

    math::vector3d bbox_min_;
    math::vector3d bbox_max_;
    bool bbox_valid_ = false;
    math::vector3d center_;
    double radius_ = 1.0;
    math::quad texcoord_bounds_;
    // Three corners (half-edges) whose positions and texture coordinates tie
    // the model's space to its texture space; -1 for each: the first three
    // corners of the first face.
    std::array<int32_t, 3> reference_wedges_{-1, -1, -1};

    std::vector<std::shared_ptr<model_3d>> animation_frames_;
    int current_frame_ = 0;
    // Display lists of objects that draw this model with their own (tracked)
    // positions, by primitive id; each object deletes its own.
    std::map<int32_t, unsigned> primitive_lists_;

private:
    void set_next(int a, int b);

    std::vector<int32_t> vertex_halfedges_;
    std::vector<halfedge_connectivity> halfedges_;
    std::vector<int32_t> face_halfedges_;

    bool faces_list_dirty_ = true;
    bool normals_list_dirty_ = true;
    unsigned faces_list_ = 0;
    unsigned normals_list_ = 0;
};

} // namespace krel::sg
