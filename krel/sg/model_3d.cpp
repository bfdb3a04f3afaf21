#include "krel/sg/model_3d.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"

#include <GL/glew.h>
#include <cfloat>
#include <cmath>

namespace krel::sg
{

namespace
{

using math::vector3d;

vector3d cross(const vector3d& a, const vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

double dot(const vector3d& a, const vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

vector3d normalized_or_zero(const vector3d& v)
{
    const double length = std::sqrt(dot(v, v));
    return length > 0.0 ? v * (1.0 / length) : vector3d();
}

constexpr int toggle_fbx_animation = 56;

} // namespace

model_3d::model_3d() : bbox_min_(DBL_MAX, DBL_MAX, DBL_MAX), bbox_max_(-DBL_MAX, -DBL_MAX, -DBL_MAX) {}

model_3d::~model_3d()
{
    // Display lists belong to the context of the main thread; a model that
    // was never drawn owns none.
    if (faces_list_ != 0)
        glDeleteLists(faces_list_, 1);
    if (normals_list_ != 0)
        glDeleteLists(normals_list_, 1);
    for (const auto& [id, list] : primitive_lists_)
        if (list != 0)
            glDeleteLists(list, 1);
}

int model_3d::add_vertex(const vector3d& position)
{
    positions_.push_back(position);
    vertex_halfedges_.push_back(-1);
    if (vertex_colors_)
        vertex_colors_->push_back(vector3d());
    return vertex_count() - 1;
}

int model_3d::add_normal(const vector3d& normal)
{
    normals_.push_back(normal);
    return static_cast<int>(normals_.size()) - 1;
}

int model_3d::add_texcoord(const vector3d& texcoord)
{
    texcoords_.push_back(texcoord);
    return static_cast<int>(texcoords_.size()) - 1;
}

int model_3d::add_edge(int a, int b)
{
    if (a == b)
        return -1;
    halfedges_.push_back({-1, a, -1, -1});
    halfedges_.push_back({-1, b, -1, -1});
    normal_wedges_.insert(normal_wedges_.end(), {-1, -1});
    texcoord_wedges_.insert(texcoord_wedges_.end(), {-1, -1});
    return halfedge_count() - 2;
}

void model_3d::set_next(int a, int b)
{
    halfedges_[size_t(a)].next = b;
    halfedges_[size_t(b)].prev = a;
}

std::vector<int> model_3d::duplicate_vertices(const std::vector<int>& vertices)
{
    std::vector<int> copies;
    copies.reserve(vertices.size());
    for (const int v : vertices)
    {
        const int copy = add_vertex(positions_[size_t(v)]);
        if (vertex_colors_)
            (*vertex_colors_)[size_t(copy)] = (*vertex_colors_)[size_t(v)];
        copies.push_back(copy);
    }
    return copies;
}

int model_3d::add_face(const std::vector<int>& v)
{
    const int n = static_cast<int>(v.size());
    if (n < 3)
        return -1;
    // A repeated vertex is refused before anything else, so that the copies
    // of the fallback can never turn it into a face.
    for (int i = 0; i < n; ++i)
    {
        if (!is_valid_vertex(v[size_t(i)]))
            return -1;
        for (int k = i + 1; k < n; ++k)
            if (v[size_t(i)] == v[size_t(k)])
                return -1;
    }
    std::vector<int> he(size_t(n), -1);
    std::vector<bool> is_new(size_t(n), true);
    const int walk_limit = halfedge_count() + 2; // guards every walk against a broken structure
    bool fallback = false;
    for (int i = 0; i < n && !fallback; ++i)
    {
        const int j = (i + 1) % n;
        const int out = vertex_halfedge(v[size_t(i)]);
        if (is_valid_halfedge(out) && !is_boundary(out))
        {
            fallback = true;
            break;
        }
        if (is_valid_halfedge(out))
        {
            int h = out;
            for (int steps = 0; steps < walk_limit && is_valid_halfedge(h); ++steps)
            {
                if (get_end_vertex(h) == v[size_t(j)])
                {
                    he[size_t(i)] = h;
                    is_new[size_t(i)] = false;
                    break;
                }
                h = halfedge_next(opposite(h));
                if (h == out)
                    break;
            }
        }
        if (!is_new[size_t(i)] && !is_boundary(he[size_t(i)]))
            fallback = true;
    }
    if (fallback)
        return add_face(duplicate_vertices(v));

    std::vector<std::pair<int, int>> links;
    for (int i = 0; i < n; ++i)
    {
        const int j = (i + 1) % n;
        if (is_new[size_t(i)] || is_new[size_t(j)])
            continue;
        const int inner_prev = he[size_t(i)];
        const int inner_next = he[size_t(j)];
        if (halfedge_next(inner_prev) == inner_next)
            continue;
        int boundary_prev = opposite(inner_next);
        int steps = 0;
        do
        {
            boundary_prev = opposite(halfedge_next(boundary_prev));
        } while ((!is_boundary(boundary_prev) || boundary_prev == inner_prev) && ++steps < walk_limit &&
                 is_valid_halfedge(boundary_prev));
        if (!is_valid_halfedge(boundary_prev) || steps >= walk_limit)
            return -1;
        const int boundary_next = halfedge_next(boundary_prev);
        if (boundary_next == inner_next)
            return -1;
        links.emplace_back(boundary_prev, halfedge_next(inner_prev));
        links.emplace_back(halfedge_prev(inner_next), boundary_next);
        links.emplace_back(inner_prev, inner_next);
    }

    for (int i = 0; i < n; ++i)
        if (is_new[size_t(i)])
            he[size_t(i)] = add_edge(v[size_t(i)], v[size_t((i + 1) % n)]);

    face_halfedges_.push_back(he[0]);
    const int f = face_count() - 1;

    std::vector<int> adjust;
    for (int i = 0; i < n; ++i)
    {
        const int j = (i + 1) % n;
        const int vh = v[size_t(j)];
        const int inner_prev = he[size_t(i)];
        const int inner_next = he[size_t(j)];
        const int outer_prev = opposite(inner_next);
        const int outer_next = opposite(inner_prev);
        const bool prev_new = is_new[size_t(i)];
        const bool next_new = is_new[size_t(j)];
        if (prev_new && !next_new)
        {
            links.emplace_back(halfedge_prev(inner_next), outer_next);
            vertex_halfedges_[size_t(vh)] = outer_next;
        }
        else if (!prev_new && next_new)
        {
            links.emplace_back(outer_prev, halfedge_next(inner_prev));
            vertex_halfedges_[size_t(vh)] = halfedge_next(inner_prev);
        }
        else if (prev_new && next_new)
        {
            if (!is_valid_halfedge(vertex_halfedges_[size_t(vh)]))
            {
                vertex_halfedges_[size_t(vh)] = outer_next;
                links.emplace_back(outer_prev, outer_next);
            }
            else
            {
                const int boundary_next = vertex_halfedges_[size_t(vh)];
                links.emplace_back(halfedge_prev(boundary_next), outer_next);
                links.emplace_back(outer_prev, boundary_next);
            }
        }
        if (prev_new || next_new)
            links.emplace_back(inner_prev, inner_next);
        else if (vertex_halfedges_[size_t(vh)] == inner_next)
            adjust.push_back(vh);
        halfedges_[size_t(inner_prev)].face = f;
    }

    for (const auto& [a, b] : links)
        if (is_valid_halfedge(a) && is_valid_halfedge(b))
            set_next(a, b);

    for (const int vh : adjust)
    {
        const int start = vertex_halfedge(vh);
        int h = start;
        for (int steps = 0; steps < halfedge_count() && is_valid_halfedge(h); ++steps)
        {
            if (is_boundary(h))
            {
                vertex_halfedges_[size_t(vh)] = h;
                break;
            }
            h = halfedge_next(opposite(h));
            if (h == start)
                break;
        }
    }
    set_dirty();
    return f;
}

void model_3d::clear()
{
    clear_children();
    normals_.clear();
    texcoords_.clear();
    vertex_colors_.reset();
    face_halfedges_.clear();
    halfedges_.clear();
    normal_wedges_.clear();
    texcoord_wedges_.clear();
    vertex_halfedges_.clear();
    positions_.clear();
    bbox_min_ = bbox_max_ = center_ = vector3d();
    bbox_valid_ = true;
    radius_ = 1.0;
    faces_list_dirty_ = true;
}

model_3d::vertex_circulator model_3d::circulate(int vertex) const
{
    const int start = vertex_halfedge(vertex);
    return {this, start, start};
}

std::vector<int> model_3d::face_halfedges(int f) const
{
    std::vector<int> result;
    const int start = face_halfedge(f);
    for (int h = start; is_valid_halfedge(h) && static_cast<int>(result.size()) <= halfedge_count();)
    {
        result.push_back(h);
        h = halfedge_next(h);
        if (h == start)
            break;
    }
    return result;
}

void model_3d::first_fan_triangle(int f, int out[3]) const
{
    out[0] = face_halfedge(f);
    out[1] = halfedge_next(out[0]);
    out[2] = halfedge_next(out[1]);
}

int model_3d::face_valence(int f) const
{
    return static_cast<int>(face_halfedges(f).size());
}

vector3d model_3d::face_normal(int f) const
{
    const std::vector<int> corners = face_halfedges(f);
    if (corners.empty())
        return {};
    const vector3d p0 = positions_[size_t(halfedge_vertex(corners[0]))];
    vector3d sum;
    for (size_t k = 1; k + 1 < corners.size(); ++k)
        sum = sum + cross(positions_[size_t(halfedge_vertex(corners[k]))] - p0,
                          positions_[size_t(halfedge_vertex(corners[k + 1]))] - p0);
    return normalized_or_zero(sum);
}

vector3d model_3d::corner_normal(int h) const
{
    const int v = halfedge_vertex(h), vn = halfedge_vertex(halfedge_next(h)),
              vp = halfedge_vertex(halfedge_prev(h));
    if (!is_valid_vertex(v) || !is_valid_vertex(vn) || !is_valid_vertex(vp))
        return {};
    const vector3d p = positions_[size_t(v)], pn = positions_[size_t(vn)], pp = positions_[size_t(vp)];
    return cross(p - pp, pn - pp) * 0.5;
}

std::vector<vector3d> model_3d::compute_face_normals() const
{
    std::vector<vector3d> normals;
    normals.reserve(face_halfedges_.size());
    for (int f = 0; f < face_count(); ++f)
        normals.push_back(face_normal(f));
    return normals;
}

std::vector<vector3d> model_3d::compute_edge_normals(const std::vector<vector3d>& face_normals) const
{
    std::vector<vector3d> normals(static_cast<size_t>(edge_count()));
    for (int k = 0; k < edge_count(); ++k)
    {
        vector3d sum;
        for (const int h : {2 * k, 2 * k + 1})
        {
            const int f = halfedge_face(h);
            if (is_valid_face(f) && size_t(f) < face_normals.size())
                sum = sum + face_normals[size_t(f)];
        }
        normals[size_t(k)] = normalized_or_zero(sum);
    }
    return normals;
}

std::vector<vector3d> model_3d::compute_vertex_normals(const std::vector<vector3d>& face_normals) const
{
    std::vector<vector3d> normals(static_cast<size_t>(vertex_count()));
    for (int v = 0; v < vertex_count(); ++v)
    {
        const int start = vertex_halfedge(v);
        vector3d sum;
        int h = start;
        for (int steps = 0; steps <= halfedge_count() && is_valid_halfedge(h); ++steps)
        {
            const int f = halfedge_face(h);
            if (is_valid_face(f) && size_t(f) < face_normals.size())
                sum = sum + face_normals[size_t(f)];
            const int prev = halfedge_prev(h);
            if (!is_valid_halfedge(prev))
                break;
            h = opposite(prev);
            if (h == start)
                break;
        }
        normals[size_t(v)] = normalized_or_zero(sum);
    }
    return normals;
}

bool model_3d::get_reference_triangle(int32_t corners[3]) const
{
    if (reference_wedges_[0] >= 0 || reference_wedges_[1] >= 0 || reference_wedges_[2] >= 0)
    {
        for (int k = 0; k < 3; ++k)
            corners[k] = reference_wedges_[size_t(k)];
        return true;
    }
    if (!has_faces())
        return false;
    const int h0 = face_halfedge(0);
    corners[0] = h0;
    corners[1] = halfedge_next(h0);
    corners[2] = halfedge_next(corners[1]);
    return true;
}

void model_3d::update_bounds()
{
    if (positions_.empty())
        bbox_min_ = bbox_max_ = vector3d();
    else
    {
        bbox_min_ = bbox_max_ = positions_[0];
        for (const vector3d& p : positions_)
            for (int axis = 0; axis < 3; ++axis)
            {
                bbox_min_[axis] = std::min(bbox_min_[axis], p[axis]);
                bbox_max_[axis] = std::max(bbox_max_[axis], p[axis]);
            }
    }
    bbox_valid_ = true;
    center_ = (bbox_min_ + bbox_max_) * 0.5;
    const vector3d extent = bbox_max_ - bbox_min_;
    radius_ = std::sqrt(dot(extent, extent)) / 2.0;
    if (radius_ == 0.0)
        radius_ = 1.0;
    texcoord_bounds_ = math::quad();
    for (const vector3d& t : texcoords_)
        texcoord_bounds_.expand_to_include({t.x(), t.y()});
    for (const auto& child : children_)
        child->update_bounds();
}

void model_3d::set_dirty()
{
    faces_list_dirty_ = true;
    normals_list_dirty_ = true;
}

void model_3d::draw_immediate(const std::vector<vector3d>* positions)
{
    if (!has_faces())
    {
        if (vertex_count() > 0)
            draw_points(positions);
        return;
    }
    std::vector<gl::gl_vertex_t2f_n3f_v3f> vertices;
    const auto position_of = [&](int v)
    { return positions && size_t(v) < positions->size() ? (*positions)[size_t(v)] : positions_[size_t(v)]; };
    for (int f = 0; f < face_count(); ++f)
    {
        const std::vector<int> corners = face_halfedges(f);
        if (corners.size() < 3)
            continue;
        bool use_normals = !normals_.empty(), use_texcoords = !texcoords_.empty();
        for (const int h : corners)
        {
            const int n = normal_wedges_[size_t(h)], t = texcoord_wedges_[size_t(h)];
            use_normals = use_normals && n >= 0 && size_t(n) < normals_.size();
            use_texcoords = use_texcoords && t >= 0 && size_t(t) < texcoords_.size();
        }
        const auto corner = [&](int h)
        {
            const vector3d p = position_of(halfedge_vertex(h));
            const vector3d n =
                use_normals ? normals_[size_t(normal_wedges_[size_t(h)])] : vector3d(0.0, 0.0, 1.0);
            const vector3d t = use_texcoords ? texcoords_[size_t(texcoord_wedges_[size_t(h)])] : vector3d();
            vertices.push_back({float(t.x()), float(t.y()), float(n.x()), float(n.y()), float(n.z()),
                                float(p.x()), float(p.y()), float(p.z())});
        };
        for (size_t k = 1; k + 1 < corners.size(); ++k)
        {
            corner(corners[0]);
            corner(corners[k]);
            corner(corners[k + 1]);
        }
    }
    gl::GFX::instance()->draw_vertex_array(vertices, GL_TRIANGLES);
}

void model_3d::draw(const std::vector<vector3d>* positions)
{
    if (config_singleton::instance()->get_toggle(toggle_fbx_animation) && current_frame_ >= 0 &&
        current_frame_ < static_cast<int>(animation_frames_.size()))
    {
        if (animation_frames_[size_t(current_frame_)])
            animation_frames_[size_t(current_frame_)]->draw(positions);
        current_frame_ = (current_frame_ + 1) % static_cast<int>(animation_frames_.size());
        return;
    }
    if (faces_list_dirty_)
    {
        if (faces_list_ == 0)
            faces_list_ = glGenLists(1);
        glNewList(faces_list_, GL_COMPILE);
        draw_immediate(positions);
        glEndList();
        faces_list_dirty_ = false;
    }
    glCallList(faces_list_);
}

void model_3d::draw_normals(double red, double green, double blue, double length)
{
    if (normals_list_dirty_)
    {
        if (normals_list_ == 0)
            normals_list_ = glGenLists(1);
        std::vector<gl::gl_vertex_v3f> lines;
        const double scale = std::fabs(length / 5.0);
        for (int f = 0; f < face_count(); ++f)
            for (const int h : face_halfedges(f))
            {
                const int n = normal_wedges_[size_t(h)];
                if (n < 0 || size_t(n) >= normals_.size())
                    continue; // a corner without a normal draws no line
                const vector3d p = positions_[size_t(halfedge_vertex(h))];
                const vector3d q = p + normals_[size_t(n)] * scale;
                lines.push_back({float(p.x()), float(p.y()), float(p.z())});
                lines.push_back({float(q.x()), float(q.y()), float(q.z())});
            }
        glNewList(normals_list_, GL_COMPILE);
        gl::GFX::instance()->set_color(float(red), float(green), float(blue), 1.0f);
        gl::GFX::instance()->draw_vertex_array(lines, GL_LINES);
        glEndList();
        normals_list_dirty_ = false;
    }
    glCallList(normals_list_);
}

void model_3d::draw_points(const std::vector<vector3d>* positions)
{
    gl::state_keeper smooth(gl::gs_point_smooth);
    gl::GFX::instance()->set_point_smooth(true);
    const size_t n = size_t(vertex_count());
    const bool replaced = positions && positions->size() >= n;
    const auto position_of = [&](size_t v) { return replaced ? (*positions)[v] : positions_[v]; };
    const bool colored = vertex_colors_ && vertex_colors_->size() >= n;
    const bool textured = texcoords_.size() == n;
    gl::GFX* gfx = gl::GFX::instance();
    const auto color_of = [&](size_t v, float& r, float& g, float& b)
    {
        const vector3d& c = (*vertex_colors_)[v];
        r = float(c.x() / 255.0);
        g = float(c.y() / 255.0);
        b = float(c.z() / 255.0);
    };
    if (colored && textured)
    {
        std::vector<gl::gl_vertex_c4f_t2f_v3f> points(n);
        for (size_t v = 0; v < n; ++v)
        {
            auto& out = points[v];
            color_of(v, out.r, out.g, out.b);
            out.a = 1.0f;
            out.s = float(texcoords_[v].x());
            out.t = float(texcoords_[v].y());
            const vector3d p = position_of(v);
            out.x = float(p.x()), out.y = float(p.y()), out.z = float(p.z());
        }
        gfx->draw_vertex_array(points, GL_POINTS);
    }
    else if (textured)
    {
        std::vector<gl::gl_vertex_t2f_v3f> points(n);
        for (size_t v = 0; v < n; ++v)
        {
            const vector3d p = position_of(v);
            points[v] = {float(texcoords_[v].x()), float(texcoords_[v].y()), float(p.x()), float(p.y()),
                         float(p.z())};
        }
        gfx->draw_vertex_array(points, GL_POINTS);
    }
    else if (colored)
    {
        std::vector<gl::gl_vertex_c4f_v3f> points(n);
        for (size_t v = 0; v < n; ++v)
        {
            auto& out = points[v];
            color_of(v, out.r, out.g, out.b);
            out.a = 1.0f;
            const vector3d p = position_of(v);
            out.x = float(p.x()), out.y = float(p.y()), out.z = float(p.z());
        }
        gfx->draw_vertex_array(points, GL_POINTS);
    }
    else
    {
        std::vector<gl::gl_vertex_v3f> points(n);
        for (size_t v = 0; v < n; ++v)
        {
            const vector3d p = position_of(v);
            points[v] = {float(p.x()), float(p.y()), float(p.z())};
        }
        gfx->draw_vertex_array(points, GL_POINTS);
    }
}

} // namespace krel::sg
