#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/sg/object.h"
#include "krel/sg/sg_renderer.h"

#include <GL/glew.h>
#include <algorithm>

namespace krel::sg
{

namespace
{

// GL keeps matrices column-major; the programs take them row-major.
void transposed(const double in[16], double out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = in[c * 4 + r];
}

} // namespace

void sg_renderer::render_primitive_overlay(primitive* p, float alpha, bool show_points,
                                           const gl::texture* texture, bool with_children, int32_t child_id)
{
    if (!p)
        return;
    load_programs();
    if (with_children && p->is_a(primitive_type_object) &&
        static_cast<object*>(p)->hierarchy_mode == hierarchy_mode_parent)
    {
        const float others = (child_id == p->id_ || child_id == -1) ? alpha : alpha * 0.1f;
        for (primitive* d : p->get_descendants())
            if (d && d->get_opacity() > 0.0 && d->is_a(primitive_type_object))
                render_uv_overlay(d, d->id_ == child_id ? alpha : others, show_points, texture);
    }
    render_uv_overlay(p, alpha, show_points, texture);
}

void sg_renderer::render_uv_overlay(primitive* p, float alpha, bool show_points, const gl::texture* texture)
{
    if (!p)
        return;
    gl::GFX* gfx = gl::GFX::instance();
    {
        gl::state_keeper polygon_mode(gl::gs_polygon_mode);
        gl::state_keeper line_width(gl::gs_line_width);
        gfx->set_line_width(1.0f);
        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_line);
        const bool inverted = texture && texture->is_valid() && color_invert_fp.is_loaded();
        if (inverted)
        {
            color_invert_fp.enable();
            color_invert_fp.set_parameter_1d(0, alpha);
            color_invert_fp.set_parameter_2d(1, float(texture->get_width()), float(texture->get_height()));
            color_invert_fp.set_parameter_sampler(2, texture->get_id());
        }
        double projection[16], modelview[16], rows[16];
        gfx->get_projection_matrix(projection);
        gfx->get_modelview_matrix(modelview);
        texture_rendering_vp.enable();
        transposed(projection, rows);
        texture_rendering_vp.set_matrix(0, rows);
        transposed(modelview, rows);
        texture_rendering_vp.set_matrix(1, rows);

        gfx->clear_depth();
        render_options options;
        options.draw_argument = -1;
        options.draw_custom = false;
        options.use_display_list = true;
        options.apply_world_matrix = false;
        options.blend_translucent = false;
        options.silhouette_blend = true;
        options.draw_pose_ghost = false;
        options.color[0] = options.color[1] = options.color[2] = 1.0;
        options.alpha_factor = alpha;
        options.opacity_override = -1.0;
        p->render(options);

        if (inverted)
            color_invert_fp.disable();
        texture_rendering_vp.disable();
    }
    if (!show_points)
        return;
    const std::vector<math::vector3d>* coordinates = p->get_model_texture_coordinates();
    if (!coordinates)
        return;
    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
    gl::state_keeper point_size(gl::gs_point_size);
    gfx->set_point_size(4.0f);
    std::vector<gl::gl_vertex_c4f_v3f> dots;
    for (size_t i = 0; i < coordinates->size(); ++i)
    {
        const bool selected = std::find(p->selected_vertex_indices_.begin(), p->selected_vertex_indices_.end(),
                                        int32_t(i)) != p->selected_vertex_indices_.end();
        const math::vector3d& t = (*coordinates)[i];
        dots.push_back({selected ? 1.0f : 0.0f, selected ? 1.0f : 0.0f, selected ? 0.0f : 1.0f, alpha,
                        float(t.x()), float(t.y()), float(t.z())});
    }
    gfx->draw_vertex_array(dots, GL_POINTS);
}

} // namespace krel::sg
