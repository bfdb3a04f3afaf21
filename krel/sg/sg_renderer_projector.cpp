#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_programs.h"
#include "krel/sg/render_math.h"
#include "krel/sg/sg_renderer.h"
#include "krel/sg/view_control.h"

#include <GL/glew.h>
#include <algorithm>
#include <map>
#include <vector>

namespace krel::sg
{

using math::matrix_4x4;

namespace
{

// Parameter positions of the projector programs.
namespace render_vp
{
constexpr int projection = 0, modelview = 1, object_transform = 2, object_transform_it = 3, lens_type = 4,
              radial_params = 5;
}
namespace render_fp
{
constexpr int video_texture = 0, video_tex_ratio = 2, split_params = 6, projection_params = 7,
              projection_params_2 = 8, blend_params = 9, blend_params_2 = 10, blend_params_3 = 11,
              object_transform = 12, pov_center = 13, povs = 14, povs_modelview = 15, povs_projection = 16,
              povs_radial_params = 17;
}

bool takes_part_in_blending(const object& o)
{
    return (o.blend_mode & ~6) == 0 && !o.ignore_blending;
}

void set_quad(gl::cg::fragment_program& program, int id, const math::quad& q)
{
    program.set_parameter_4d(id, float(q.size().x()), float(q.size().y()), float(q.get_vertex(0).x()),
                             float(q.get_vertex(0).y()));
}

} // namespace

void sg_renderer::set_blend_records(const std::vector<blend_view_record>& views, int32_t local_projector_id)
{
    // The program samples the shadow field of record i in tile i of the
    // atlas; the blender places a projector's tile by the order it first ran
    // in, which is not the order of the records. Each record goes to the
    // place of its projector's tile, places without a record of this object
    // holding one that lights nothing (weight 0); records of projectors
    // without a tile follow the tiles.
    static const blend_view_record dark = []
    {
        blend_view_record r;
        r.weight = 0.0;
        return r;
    }();
    std::vector<const blend_view_record*> layout;
    if (shadow_tiles_in_use_)
    {
        const std::map<int32_t, int32_t>& tiles = shadow_blender_.get_slots();
        layout.assign(size_t(shadow_blender_.get_projector_count()), &dark);
        std::vector<const blend_view_record*> untiled;
        for (const blend_view_record& r : views)
        {
            const auto tile = tiles.find(r.projector_id);
            if (tile != tiles.end() && tile->second >= 0 && size_t(tile->second) < layout.size() &&
                layout[size_t(tile->second)] == &dark)
                layout[size_t(tile->second)] = &r;
            else
                untiled.push_back(&r);
        }
        layout.insert(layout.end(), untiled.begin(), untiled.end());
    }
    else
        for (const blend_view_record& r : views)
            layout.push_back(&r);

    // The local projector's record: the last one of the projector.
    int local = 0;
    for (size_t i = 0; i < layout.size(); ++i)
        if (layout[i] != &dark && layout[i]->projector_id == local_projector_id)
            local = static_cast<int>(i);

    // The program's arrays hold 32 records: the first 32, with the local
    // projector's record in the last place when it lies beyond them.
    std::vector<const blend_view_record*> records(
        layout.begin(), layout.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(layout.size()), max_points_of_view));
    if (local >= max_points_of_view)
    {
        records.back() = layout[size_t(local)];
        local = max_points_of_view - 1;
    }

    bool depth_check = true;
    bool distortion = false;
    for (const blend_view_record* r : records)
    {
        depth_check = depth_check && r->depth_check;
        distortion = distortion || r->has_distortion;
    }
    gl::GFX::instance()->set_depth_test(depth_check);
    const auto count = static_cast<int>(records.size());
    projector_render_fp.set_parameter_4d(render_fp::blend_params_3, float(local), 1.0f, float(count),
                                         depth_check ? 1.0f : 0.0f);

    std::vector<float> centres, radial;
    std::vector<double> povs, modelviews, projections;
    for (const blend_view_record* r : records)
    {
        centres.insert(centres.end(), {float(r->position.x()), float(r->position.y()), float(r->position.z()),
                                       float(r->weight)});
        povs.insert(povs.end(), std::begin(r->view_projection.data_), std::end(r->view_projection.data_));
        modelviews.insert(modelviews.end(), std::begin(r->modelview), std::end(r->modelview));
        projections.insert(projections.end(), std::begin(r->projection), std::end(r->projection));
        radial.insert(radial.end(), {r->has_distortion ? 1.0f : 0.0f, r->fisheye ? 1.0f : 0.0f,
                                     float(r->lens_k1), float(r->lens_k2)});
    }
    projector_render_fp.set_parameter_array_4d(render_fp::pov_center, 0, count, centres.data());
    projector_render_fp.set_matrix_array(render_fp::povs, 0, count, povs.data());
    projector_render_fp.set_parameter_4d(render_fp::projection_params_2, distortion ? 1.0f : 0.0f, 0.0f, 0.0f,
                                         0.0f);
    if (distortion)
    {
        // GL (column) order given as rows: the program transposes them back.
        projector_render_fp.set_matrix_array(render_fp::povs_projection, 0, count, projections.data());
        projector_render_fp.set_matrix_array(render_fp::povs_modelview, 0, count, modelviews.data());
        projector_render_fp.set_parameter_array_4d(render_fp::povs_radial_params, 0, count, radial.data());
    }
}

void sg_renderer::set_shader_reference_parameters(object* o, view_control& view, bool blend,
                                                  const matrix_4x4& output_matrix, const gl::texture* texture,
                                                  const blending::gpu_cache_map* blending_data,
                                                  const blending::blending_options* blending_settings,
                                                  projector* p)
{
    if (!o)
        return;
    monitoring::profiler_scope scope("sg_renderer::set_shader_reference_parameters()");
    projector_render_fp.set_parameter_4d(render_fp::blend_params_3, 0.0f, 0.0f, 0.0f, 0.0f);

    if (p && blending_data && blending_settings &&
        blending_settings->blending_type == blending::blending_type_real_time)
    {
        const auto channel = blending_data->find(int32_t(p->blend_channel_));
        if (channel != blending_data->end())
        {
            const auto entry = channel->second.find(o->id_);
            if (entry != channel->second.end())
            {
                blend = blending_settings->enable_blending;
                if (entry->second.views.empty())
                    return;
                set_blend_records(entry->second.views, p->id_);
            }
        }
    }

    auto& calibration = view.get_calibration_interface();
    const matrix_4x4 modelview = render_math::from_gl(view.modelview_matrix_);
    matrix_4x4 projection = calibration.is_usable()
                                ? calibration.get_projection_matrix(view.gl_near_, view.gl_far_)
                                : render_math::from_gl(view.projection_matrix_);
    projection = output_matrix * projection;
    projector_render_vp.set_matrix(render_vp::projection, projection.data());
    projector_render_vp.set_matrix(render_vp::modelview, modelview.data());

    float lens = 0.0f;
    if (calibration.has_lens_distortion())
        lens = calibration.get_lens_type() != 0 ? 2.0f : 1.0f;
    projector_render_vp.set_parameter_1d(render_vp::lens_type, lens);
    projector_render_vp.set_parameter_2d(render_vp::radial_params, float(calibration.get_lens_k1()),
                                         float(calibration.get_lens_k2()));

    if (texture && texture->is_valid())
    {
        projector_render_fp.set_parameter_sampler(render_fp::video_texture, texture->get_id());
        projector_render_fp.set_parameter_2d(render_fp::video_tex_ratio, float(texture->get_width()),
                                             float(texture->get_height()));
        if (o->ucsx_ || o->ucsy_ || o->has_texture_quad_transform())
            set_quad(projector_render_fp, render_fp::split_params, o->get_texture_quad());
    }
    else
    {
        // Without a texture the surface shows its vertex colour, not the
        // texture of the object drawn before.
        projector_render_fp.set_parameter_2d(render_fp::video_tex_ratio, 0.0f, 0.0f);
    }

    set_shader_object_parameters(o, blend);
}

void sg_renderer::set_shader_object_parameters(object* o, bool blend)
{
    monitoring::profiler_scope scope("sg_renderer::set_shader_object_parameters()");
    // The programs take the object's world matrix as their object transform:
    // the geometry is drawn in model coordinates, without the GL model-view.
    const math::affine_3x4 world = o->get_world_matrix(false);
    const matrix_4x4 w = render_math::expand(world);
    const matrix_4x4 w_it = render_math::normal_matrix(world);
    projector_render_vp.set_matrix(render_vp::object_transform, w.data());
    projector_render_vp.set_matrix(render_vp::object_transform_it, w_it.data());
    projector_render_fp.set_matrix(render_fp::object_transform, w.data());

    projector_render_fp.set_parameter_4d(render_fp::blend_params, float(o->get_opacity()),
                                         float(o->convergence), o->normal_based_blending ? 1.0f : 0.0f,
                                         float(o->blending_threshold));
    projector_render_fp.set_parameter_4d(render_fp::blend_params_2, o->normal_culling ? 1.0f : 0.0f,
                                         o->normal_invert ? 1.0f : 0.0f,
                                         o->comp_blend_mode != 0 ? 1.0f : 0.0f, 0.0f);
    if (!takes_part_in_blending(*o))
        blend = false;
    float mode = 0.0f;
    if (o->ucsx_ || o->ucsy_ || o->has_texture_quad_transform())
    {
        set_quad(projector_render_fp, render_fp::split_params, o->get_texture_quad());
        mode = 2.0f;
    }
    projector_render_fp.set_parameter_4d(render_fp::projection_params, blend ? 1.0f : 0.0f,
                                         o->blend_mode == blend_mode_blocker ? 1.0f : 0.0f,
                                         o->tex_repeat ? 1.0f : 0.0f, mode);
}

void sg_renderer::render_depth_prepass(const std::vector<primitive*>& objects, bool use_projector_program,
                                       const matrix_4x4& output_matrix, view_control& view)
{
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_depth_test(true);
    gl::state_keeper polygon_mode(gl::gs_polygon_mode);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
    if (use_projector_program)
        projector_render_vp.enable();

    render_options options;
    options.draw_argument = -1;
    options.use_display_list = true;
    options.apply_world_matrix = !use_projector_program;
    options.blend_translucent = true;
    options.silhouette_blend = false;
    options.draw_pose_ghost = false;
    for (primitive* p : objects)
    {
        if (!p || !(p->get_opacity() > 0.0) || !p->is_a(default_object_type))
            continue;
        auto* o = dynamic_cast<object*>(p);
        if (!o)
            continue;
        if (use_projector_program)
            set_shader_reference_parameters(o, view, false, output_matrix);
        o->render(options);
        if (use_projector_program && o->hierarchy_mode == hierarchy_mode_parent)
            render_hierarchy_children(o, {1.0, 1.0, 1.0, 1.0}, false, false, false, nullptr);
    }

    if (use_projector_program)
        projector_render_vp.disable();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void sg_renderer::render_hierarchy_children(primitive* parent, const std::array<double, 4>& color,
                                            bool draw_direct, bool silhouette_blend, bool blend, projector* p)
{
    const std::vector<primitive*>& descendants = parent->get_descendants();
    render_options options;
    options.draw_argument = -1;
    options.use_display_list = true;
    options.apply_world_matrix = true;
    options.blend_translucent = true;
    options.silhouette_blend = silhouette_blend;
    options.draw_pose_ghost = true;
    options.color[0] = color[0];
    options.color[1] = color[1];
    options.color[2] = color[2];
    options.alpha_factor = color[3];
    for (primitive* d : descendants)
    {
        if (!d || !(d->get_opacity() > 0.0) || !d->is_a(default_object_type))
            continue;
        if (p && !projector::is_linked_to(p, d, false))
            continue;
        auto* o = dynamic_cast<object*>(d);
        if (!o)
            continue;
        set_shader_object_parameters(o, blend);
        if (draw_direct)
            o->quick_render(true);
        else
            o->render(options);
    }
}

} // namespace krel::sg
