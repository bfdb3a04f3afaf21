#include "krel/config_singleton_impl.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/sg/primitive.h"
#include "krel/sg/window_projection.h"

#include <GL/glew.h>
#include <cmath>
#include <string>
#include <vector>

namespace krel::sg
{

namespace
{

// "RTC Discard Parent Points": the own points are drawn apart from the
// descendants' ones.
constexpr int32_t toggle_discard_parent_points = 25;

struct rgba
{
    float r, g, b, a;
};

constexpr rgba yellow{1.0f, 1.0f, 0.0f, 1.0f};
constexpr rgba green{0.0f, 1.0f, 0.0f, 1.0f};
constexpr rgba blue{0.0f, 0.0f, 1.0f, 1.0f};
constexpr rgba magenta{1.0f, 0.0f, 1.0f, 1.0f};

template <typename Colour> void draw_points(const std::vector<reference_point>& points, Colour colour_of)
{
    std::vector<gl::gl_vertex_c4f_v3f> vertices;
    vertices.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        const rgba c = colour_of(i);
        vertices.push_back({c.r, c.g, c.b, c.a, float(points[i].x), float(points[i].y), float(points[i].z)});
    }
    gl::GFX::instance()->draw_vertex_array(vertices, GL_POINTS);
}

// One label with its bottom left `below` pixels under and 5 pixels right of
// the projected point, in the top-left pixel projection pushed by the caller;
// nothing for a point outside the depth range or on the eye plane.
void draw_label(const std::string& text, const reference_point& point, const double modelview[16],
                const double projection[16], const int32_t viewport[4], double below, bool fill_polygons)
{
    if (text.empty())
        return;
    double x = 0.0, y = 0.0, depth = -1.0;
    const int32_t origin[4] = {0, 0, viewport[2], viewport[3]};
    if (!project_to_window(point.position(), modelview, projection, origin, x, y, depth))
        return;
    if (depth < 0.0 || depth > 1.0)
        return;
    font_description font;
    font.name = "tahoma";
    font.size = 12;
    const float anchor_x = float(x + 5.0), anchor_y = float(viewport[3] - y + below);
    if (!fill_polygons)
    {
        font_manager::instance()->draw_text(text, anchor_x, anchor_y, font, 6);
        return;
    }
    gl::state_keeper polygon_mode(gl::gs_polygon_mode);
    gl::GFX::instance()->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
    font_manager::instance()->draw_text(text, anchor_x, anchor_y, font, 6);
}

std::string local_label(size_t index, int32_t id)
{
    return id >= 1 ? "C" + std::to_string(index) + "/ID" + std::to_string(id) : "R" + std::to_string(index);
}

std::string world_label(size_t index, int32_t id)
{
    return id >= 1 ? "C:" + std::to_string(index) + "/ID:" + std::to_string(id)
                   : "R:" + std::to_string(index);
}

} // namespace

void primitive::render_reference_points(const double modelview[16], const double projection[16],
                                        const int32_t viewport[4])
{
    gl::GFX* gfx = gl::GFX::instance();
    const std::vector<reference_point>& points = reference_points_;
    const size_t selected = size_t(selected_reference_point_);
    draw_points(points, [&](size_t i) { return i == selected ? yellow : green; });

    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->push_ortho(0.0, viewport[2], viewport[3], 0.0, -1.0, 1.0);
    for (size_t i = 0; i < points.size(); ++i)
        draw_label(local_label(i, points[i].id), points[i], modelview, projection, viewport, 5.0, false);
    gfx->pop_projection();
    gfx->pop_modelview();
}

void primitive::render_world_reference_points(const double modelview[16], const double projection[16],
                                              const int32_t viewport[4])
{
    gl::GFX* gfx = gl::GFX::instance();
    const bool apart = config_singleton::instance()->get_toggle(toggle_discard_parent_points);
    const std::vector<reference_point> all = get_world_reference_points(true, apart);
    std::vector<reference_point> own;
    // Descendants' points start after the own ones in the full list.
    size_t first_descendant = 0;
    const size_t selected = size_t(selected_reference_point_);
    if (apart)
    {
        own = get_world_reference_points(false, false);
        draw_points(own, [&](size_t i) { return i == selected ? yellow : magenta; });
    }
    else
        first_descendant = reference_points_.size();
    draw_points(all,
                [&](size_t i) {
                    return i == selected ? yellow : (apart || i >= first_descendant) ? blue : green;
                });

    gfx->set_color(0.4f, 0.4f, 1.0f, 1.0f);
    gfx->push_ortho(0.0, viewport[2], viewport[3], 0.0, -1.0, 1.0);
    const bool blending = glIsEnabled(GL_BLEND) == GL_TRUE;
    gfx->set_blend(true);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (size_t i = 0; i < own.size(); ++i)
        draw_label(world_label(i, own[i].id), own[i], modelview, projection, viewport, 20.0, true);
    for (size_t i = 0; i < all.size(); ++i)
    {
        // With the own points drawn apart, an untracked point past their
        // number would repeat an "R:" index of theirs: it stays unlabelled.
        const bool labelled = all[i].id >= 1 || !apart || i < own.size();
        draw_label(labelled ? world_label(i, all[i].id) : std::string(), all[i], modelview, projection,
                   viewport, 20.0, true);
    }
    gfx->pop_projection();
    gfx->pop_modelview();
    gfx->set_blend(blending);
}

} // namespace krel::sg

namespace krel::sg
{

void primitive::draw_sample_points()
{
    if (vertex_info_list_.empty())
        rebuild_sample_points();
    std::vector<gl::gl_vertex_c4f_v3f> vertices;
    vertices.reserve(vertex_info_list_.size());
    const double two_sigma2 = 2.0 * v_sigma_ * v_sigma_;
    for (size_t i = 0; i < vertex_info_list_.size(); ++i)
    {
        const vertex_info& sample = vertex_info_list_[i];
        const float x = float(sample.pos.x()), y = float(sample.pos.y()), z = float(sample.pos.z());
        if (int32_t(i) == sel_vertex_index_)
        {
            vertices.push_back({1.0f, 1.0f, 0.0f, 1.0f, x, y, z});
            continue;
        }
        double w = 0.0;
        for (const vertex_weight& entry : sample.wl)
            if (entry.w < v_radius_)
                w += two_sigma2 > 0.0 ? std::exp(-entry.w * entry.w / two_sigma2)
                                      : (entry.w == 0.0 ? 1.0 : 0.0);
        vertices.push_back({float(1.0 - w), float(w), 0.0f, float(w), x, y, z});
    }
    gl::GFX::instance()->draw_vertex_array(vertices, GL_POINTS);
}

} // namespace krel::sg
