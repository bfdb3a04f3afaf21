#include "krel/config_singleton_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_programs.h"
#include "krel/sg/render_math.h"
#include "krel/sg/sg_renderer.h"
#include "krel/sg/view_control.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace krel::sg
{

using math::matrix_4x4;
using math::vector3d;
using colour = scene_render_settings::colour;

namespace
{

constexpr int toggle_shadow_blender = 64;

namespace render_fp
{
constexpr int alpha_texture = 1, alpha_tex_ratio = 3, mask_color_correction = 4, video_color_correction = 5,
              bbox_shadows_params = 18, bbox_shadows = 19;
}

bool is_device(const primitive* p)
{
    return p && (p->is_a(projector_type) || p->is_a(camera_type) || p->is_a(moving_light_type));
}

bool is_blocker(const primitive* p)
{
    const auto* o = dynamic_cast<const object*>(p);
    return o && (o->blend_mode == blend_mode_blocker || o->blend_mode == 5);
}

render_options make_options(bool draw_custom, bool apply_world_matrix, bool blend_translucent,
                            bool silhouette_blend, const colour& c, double alpha_factor)
{
    render_options options;
    options.draw_argument = -1;
    options.draw_custom = draw_custom;
    options.use_display_list = true;
    options.apply_world_matrix = apply_world_matrix;
    options.blend_translucent = blend_translucent;
    options.silhouette_blend = silhouette_blend;
    options.draw_pose_ghost = false;
    options.color[0] = c[0];
    options.color[1] = c[1];
    options.color[2] = c[2];
    options.alpha_factor = alpha_factor;
    options.opacity_override = -1.0;
    return options;
}

// The shadow box of an object in world coordinates: its model's bounds
// through its world matrix (the unit box without a model), min and max per
// axis.
void shadow_box(const primitive& p, vector3d& lo, vector3d& hi)
{
    vector3d a{0.0, 0.0, 0.0}, b{1.0, 1.0, 1.0};
    if (const model_3d* model = p.get_model())
    {
        a = p.transform_point(model->bbox_min_, true);
        b = p.transform_point(model->bbox_max_, true);
    }
    for (int k = 0; k < 3; ++k)
    {
        lo[k] = std::min(a[k], b[k]);
        hi[k] = std::max(a[k], b[k]);
    }
}

} // namespace

matrix_4x4 sg_renderer::extra_projection_matrix(const scene_render_settings& settings)
{
    matrix_4x4 z = render_math::identity4();
    z(0, 0) = settings.zoom;
    z(1, 1) = settings.zoom;
    if (!settings.projector_output)
        return z;
    matrix_4x4 r = render_math::identity4();
    if (settings.output_rotation >= 1 && settings.output_rotation <= 3)
    {
        // Exact quarter turns: no rounding residue in the cosines.
        static constexpr double cosines[4] = {1.0, 0.0, -1.0, 0.0};
        static constexpr double sines[4] = {0.0, 1.0, 0.0, -1.0};
        const double c = cosines[settings.output_rotation];
        const double s = sines[settings.output_rotation];
        r(0, 0) = c;
        r(0, 1) = -s;
        r(1, 0) = s;
        r(1, 1) = c;
    }
    matrix_4x4 f = render_math::identity4();
    if (settings.output_flip == 4)
        f(0, 0) = -1.0;
    else if (settings.output_flip == 5)
        f(1, 1) = -1.0;
    return f * r * z;
}

void sg_renderer::render_grid(double alpha)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper line_smooth(gl::gs_line_smooth);
    gl::state_keeper line_width(gl::gs_line_width);
    gl::state_keeper colour_state(gl::gs_current_color);
    gfx->set_blend(true);
    gfx->set_line_smooth(true);

    std::vector<gl::gl_vertex_v3f> lines;
    for (int i = -20; i <= 20; ++i)
    {
        lines.push_back({float(i), 0.0f, -20.0f});
        lines.push_back({float(i), 0.0f, 20.0f});
        lines.push_back({-20.0f, 0.0f, float(i)});
        lines.push_back({20.0f, 0.0f, float(i)});
    }
    gfx->set_color(0.1f, 0.1f, 0.1f, float(alpha));
    gfx->set_line_width(1.0f);
    gfx->draw_vertex_array(lines, GL_LINES);
    const std::vector<gl::gl_vertex_v3f> centre{
        {0.0f, 0.0f, -20.0f}, {0.0f, 0.0f, 20.0f}, {-20.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}};
    gfx->set_color(0.0f, 0.0f, 0.0f, float(alpha));
    gfx->set_line_width(3.0f);
    gfx->draw_vertex_array(centre, GL_LINES);
}

void sg_renderer::render_axes(double alpha)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper line_smooth(gl::gs_line_smooth);
    gl::state_keeper line_width(gl::gs_line_width);
    gfx->set_blend(true);
    gfx->set_line_smooth(true);
    gfx->set_line_width(3.0f);
    double m[16];
    gfx->get_modelview_matrix(m);
    // Lifted towards the viewer, so the axes stay above the grid.
    const float o[3] = {float(0.01 * m[2]), float(0.01 * m[6]), float(0.01 * m[10])};
    const float a = float(alpha);
    const std::vector<gl::gl_vertex_c4f_v3f> axes{
        {1, 0, 0, a, o[0], o[1], o[2]}, {1, 0, 0, a, o[0] + 1, o[1], o[2]},
        {0, 1, 0, a, o[0], o[1], o[2]}, {0, 1, 0, a, o[0], o[1] + 1, o[2]},
        {0, 0, 1, a, o[0], o[1], o[2]}, {0, 0, 1, a, o[0], o[1], o[2] + 1},
    };
    gfx->draw_vertex_array(axes, GL_LINES);
}

void sg_renderer::render_wireframe_or_texture(
    const std::vector<primitive*>& primitives, object_manipulator* manipulator,
    object_manipulator* calibration_manipulator, primitive* current_primitive, primitive* reference_primitive,
    const math::affine_3x4& parent_matrix, const math::affine_3x4& view_pose, view_control& view,
    const scene_render_settings& settings, const projector_output_inputs& inputs)
{
    gl::debug_group_scope group("sg_renderer::render_wireframe_or_texture");
    gl::GFX* gfx = gl::GFX::instance();
    config_singleton* config = config_singleton::instance();
    auto* reference_projector = dynamic_cast<projector*>(reference_primitive);
    const bool projector_view = settings.projector_output;

    if (config->get_toggle(toggle_shadow_blender) && reference_primitive &&
        reference_primitive->is_a(projector_type) && projector_view && reference_projector)
    {
        view.begin_view(parent_matrix);
        view.begin_view_with_aspect(parent_matrix, settings.aspect, render_math::identity4());
        shadow_blender_.run(reference_primitive->id_, primitives, parent_matrix, view,
                            reference_projector->projector_resolution_);
        view.pop_view();
    }

    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper line_smooth(gl::gs_line_smooth);
    gl::state_keeper polygon_smooth(gl::gs_polygon_smooth);
    gl::state_keeper point_smooth(gl::gs_point_smooth);
    gl::state_keeper colour_state(gl::gs_current_color);
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper line_width(gl::gs_line_width);
    // What the steps change besides, put back as well.
    gl::state_keeper polygon_mode(gl::gs_polygon_mode);
    gl::state_keeper depth_function(gl::gs_depth_func);
    gl::state_keeper offset_line(gl::gs_polygon_offset_line);
    gfx->set_point_smooth(true);
    gfx->set_hint(gl::hint_line_smooth, gl::hint_nicest);
    gfx->set_point_size(5.0f);

    const double alpha = settings.alpha;
    if (settings.fill_background)
    {
        gl::state_keeper background_depth(gl::gs_depth_test);
        gfx->set_depth_test(false);
        gfx->set_color(float(settings.background_color[0]), float(settings.background_color[1]),
                       float(settings.background_color[2]), float(alpha));
        gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        gfx->draw_filled_rect(0.0f, 0.0f, 1.0f, 1.0f);
        gfx->pop_projection();
        gfx->pop_modelview();
    }

    // The editing situation.
    const int32_t reference_id = reference_primitive ? reference_primitive->id_ : -1;
    int32_t linked_id = -1;
    const bool reference_is_device = is_device(reference_primitive);
    bool draw_geometry = true;
    if (reference_is_device && projector_view && settings.view_mode == 1)
        draw_geometry = view.get_calibration_interface().is_usable();
    const auto listed = [&](int32_t id)
    {
        return std::any_of(primitives.begin(), primitives.end(),
                           [id](primitive* p) { return p && p->id_ == id; });
    };
    bool show_current = false;
    if (current_primitive)
    {
        if (!is_device(current_primitive))
            show_current = true;
        else if (auto* camera = dynamic_cast<virtual_camera*>(current_primitive))
        {
            linked_id = camera->get_view_control().prim_ref_id_;
            show_current = listed(reference_id);
            if (!listed(linked_id))
                linked_id = -1;
        }
    }

    shadow_tiles_in_use_ = false;
    if (projector_view)
    {
        // Shadow boxes of the objects that cast them. The program holds four:
        // the first four of the list count.
        std::vector<float> corners;
        int requested = 0;
        for (primitive* p : primitives)
        {
            const auto* o = dynamic_cast<const object*>(p);
            if (!o || !(o->get_opacity() > 0.0) || (o->blend_mode != 4 && o->blend_mode != 5))
                continue;
            ++requested;
            if (requested > max_shadow_boxes)
                continue;
            vector3d lo, hi;
            shadow_box(*o, lo, hi);
            const vector3d c = (lo + hi) * 0.5;
            const vector3d h = (hi - lo) * 0.5;
            for (int k = 0; k < 8; ++k)
            {
                const double sx = k < 4 ? 1.0 : -1.0;
                const double sy = (k == 0 || k == 1 || k == 4 || k == 5) ? 1.0 : -1.0;
                const double sz = k % 2 == 0 ? 1.0 : -1.0;
                corners.insert(corners.end(), {float(c.x() + sx * h.x()), float(c.y() + sy * h.y()),
                                               float(c.z() + sz * h.z()), 1.0f});
            }
        }
        const int boxes = std::min(requested, max_shadow_boxes);
        shadow_box_count_ = boxes;
        if (boxes > 0)
            projector_render_fp.set_parameter_array_4d(render_fp::bbox_shadows, 0, boxes * 8, corners.data());

        const gl::texture_rectangle& atlas = shadow_blender_.get_atlas();
        const bool blender = config->get_toggle(toggle_shadow_blender) && atlas.is_valid();
        shadow_tiles_in_use_ = blender;
        projector_render_fp.set_parameter_4d(render_fp::bbox_shadows_params, float(boxes),
                                             blender ? float(shadow_blender_.get_projector_count()) : 0.0f,
                                             0.0f, 0.0f);
        const gl::texture* mask =
            blender ? &atlas : (inputs.texture && inputs.texture->is_valid() ? inputs.texture : nullptr);
        if (mask)
        {
            projector_render_fp.set_parameter_sampler(render_fp::alpha_texture, mask->get_id());
            projector_render_fp.set_parameter_2d(render_fp::alpha_tex_ratio, float(mask->get_width()),
                                                 float(mask->get_height()));
        }

        blending::blending_parameters_data data;
        if (inputs.texture_data)
            data = *inputs.texture_data;
        // A mask gamma of 0 has no reciprocal: the mask stays uncorrected.
        // Negative gammas keep their meaning (mask output).
        const double gamma = data.alpha_gamma_new != 0.0 ? 1.0 / data.alpha_gamma_new : 1.0;
        projector_render_fp.set_parameter_4d(render_fp::mask_color_correction, float(data.alpha_blend_1),
                                             float(data.alpha_contrast), float(gamma),
                                             float(data.black_level));
        const double brightness = reference_projector ? reference_projector->brightness_ : 0.0;
        const double contrast = reference_projector ? reference_projector->contrast_ : 1.0;
        projector_render_fp.set_parameter_4d(render_fp::video_color_correction, float(brightness * alpha),
                                             float(contrast * alpha), 1.0f,
                                             float(std::trunc(data.black_level_gamma)));
    }

    const matrix_4x4 extra = extra_projection_matrix(settings);
    view.push_view(parent_matrix, view_pose, settings.aspect, extra);

    if (settings.rendering_mode == 0 && !settings.no_depth_prepass)
    {
        view.begin_view_with_pose(parent_matrix, view_pose);
        render_depth_prepass(primitives, projector_view, extra, view);
        glDepthFunc(GL_LEQUAL);
    }
    if (settings.show_grid)
        render_grid(alpha);
    if (settings.show_axes)
        render_axes(alpha);

    const bool texture_2d_was_on = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    const bool texture_mode = settings.rendering_mode == 3;
    if (texture_mode)
        gfx->set_texture_2d(true);
    else
    {
        gfx->set_texture_2d(false);
        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_line);
    }
    gfx->set_line_width(2.0f);
    gfx->set_depth_test(true);
    const double effective_alpha = alpha * (reference_projector ? reference_projector->contrast_ : 1.0);

    {
        monitoring::profiler_scope rendering("rendering");
        for (primitive* p : primitives)
        {
            if (!p || !(p->get_opacity() > 0.0))
                continue;
            auto* o = dynamic_cast<object*>(p);
            const bool flat =
                p->is_a(primitive_type_measurement) || (o && o->display_mode == display_mode_decorative);

            colour role = settings.silhouette_color;
            if (reference_is_device && settings.view_mode == 1 && reference_projector)
            {
                const bool uses = reference_projector->uses_as_reference(p);
                const bool linked = projector::is_linked_to(reference_projector, p, true);
                role = uses && linked ? settings.selected_color
                       : uses         ? settings.reference_color
                       : linked       ? settings.linked_color
                                      : settings.silhouette_color;
            }
            else if (flat)
                role = {p->ambiant_c_.x(), p->ambiant_c_.y(), p->ambiant_c_.z(), 1.0};
            else if ((p->sel_ && p->id_ == reference_id) || p->id_ == linked_id)
                role = settings.current_color;
            else if (p->sel_)
                role = settings.selected_color;
            gfx->set_line_width(p->sel_ ? 2.0f : 1.0f);

            const bool blocker = is_blocker(p);
            if (blocker)
                role = settings.rendering_mode != 0 || settings.view_mode == 1 ? colour{0.0, 0.0, 0.0, 1.0}
                                                                               : colour{1.0, 0.0, 0.0, 1.0};

            gl::value_keeper blend_equation(GL_BLEND_EQUATION_RGB);
            gl::value_keeper blend_equation_alpha(GL_BLEND_EQUATION_ALPHA);
            gl::state_keeper blend_src(gl::gs_blend_src);
            gl::state_keeper blend_dst(gl::gs_blend_dst);
            gl::state_keeper blend_enable(gl::gs_blend);
            gfx->set_blend(true);
            int32_t mode = 1;
            double factor = 1.0;
            if (o)
            {
                mode = o->comp_blend_mode;
                factor = o->get_opacity();
                if (o->comp_blend_mode == 0 && factor > 0.0 && factor < 1.0)
                    mode = 1;
            }
            gl::apply_blend_mode(mode, float(factor));

            if (!texture_mode || blocker)
            {
                const bool filled_blocker = blocker && (projector_view || settings.rendering_mode != 0);
                bool program = false;
                if (filled_blocker)
                    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
                else if (o)
                {
                    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_line);
                    if (projector_view)
                    {
                        projector_render_vp.enable();
                        set_shader_reference_parameters(o, view, false, extra);
                        program = true;
                    }
                }
                if (draw_geometry)
                    p->render(make_options(false, !projector_view, true, !filled_blocker, role, alpha));
                if (projector_view && o && o->hierarchy_mode == hierarchy_mode_parent)
                    render_hierarchy_children(o, {role[0], role[1], role[2], alpha}, false, !filled_blocker,
                                              false, reference_projector);
                if (program)
                    projector_render_vp.disable();
                // The sample points of the selected primitive come with the
                // object manipulator.
            }
            else
            {
                gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
                if (!o)
                    gfx->set_texture_2d(false);
                colour tint{1.0, 1.0, 1.0, factor};
                if (flat)
                    tint = {0.0, 0.0, 0.0, 1.0};
                else if (mode == 13 || (mode >= 7 && mode <= 9))
                    tint = {factor, factor, factor, factor};
                else if (mode == 5 || mode == 6)
                    tint = {factor, factor, factor, 1.0};

                if (projector_view)
                {
                    if (o)
                    {
                        projector_render_fp.enable();
                        projector_render_vp.enable();
                        // Until the calibration grids exist, the calibration
                        // view shows each object's own texture.
                        const gl::texture* video = nullptr;
                        const auto region = o->region_textures_.find(reference_id);
                        if (region != o->region_textures_.end() && region->second &&
                            region->second->is_valid())
                            video = region->second.get();
                        else
                            video = o->get_texture();
                        view.begin_view_with_pose(parent_matrix, view_pose);
                        const bool preview =
                            settings.blend_preview && inputs.texture != nullptr && inputs.texture->is_valid();
                        set_shader_reference_parameters(o, view, preview, extra, video, inputs.blending_data,
                                                        inputs.blending_settings, reference_projector);
                        if (draw_geometry)
                        {
                            render_options options =
                                make_options(settings.view_mode == 1 ? settings.projected_texture : true,
                                             !projector_view, true, false, tint, tint[3]);
                            if (o->display_mode == 4)
                            {
                                options.draw_argument = reference_id;
                                options.opacity_override = o->get_opacity() * effective_alpha;
                            }
                            o->render(options);
                        }
                        if (o->hierarchy_mode == hierarchy_mode_parent)
                            render_hierarchy_children(o, tint, false, false, preview, reference_projector);
                        projector_render_fp.disable();
                        projector_render_vp.disable();
                    }
                }
                else
                {
                    gl::texture* video = flat ? nullptr : p->get_texture();
                    const bool bound = video && video->is_valid();
                    if (bound)
                        p->bind_texture();
                    if (draw_geometry)
                        p->render(make_options(settings.view_mode != 1, true, true, false, tint, tint[3]));
                    if (bound)
                    {
                        video->reset_texture_matrix();
                        glMatrixMode(GL_TEXTURE);
                        glLoadIdentity();
                        glMatrixMode(GL_MODELVIEW);
                        video->unbind();
                    }

                    const double size = p->get_silhouette_pj_size();
                    const bool own = p->id_ == reference_id || p->id_ == linked_id;
                    if (size > 0.0 && (own || p->get_silhouette_opacity() > 0.0))
                    {
                        gfx->set_line_width(float(size));
                        gfx->set_polygon_offset_line(true);
                        glPolygonOffset(5.0f, 4.0f);
                        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_line);
                        if (draw_geometry)
                            p->render(make_options(false, true, false, true, settings.selected_color,
                                                   own ? 1.0 : p->get_silhouette_opacity()));
                        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
                        glPolygonOffset(0.0f, 0.0f);
                        gfx->set_polygon_offset_line(false);
                        gfx->set_line_width(1.0f);
                    }
                }
                if (!o && texture_mode)
                    gfx->set_texture_2d(true);
            }
        }
    }
    gfx->set_texture_2d(false);

    if (current_primitive && show_current)
    {
        if (settings.no_depth_prepass || !projector_view)
            gfx->set_depth_test(false);
        if (!texture_mode)
        {
            gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_line);
            gfx->set_line_width(2.0f);
            current_primitive->render(make_options(false, true, true, true, settings.selected_color, alpha));
            gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
        }
        // The manipulator of the current primitive comes with the object
        // manipulator.
        (void)manipulator;
        gfx->set_blend(false);
        gfx->set_line_smooth(false);
    }
    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
    gfx->set_depth_test(false);
    glDepthFunc(GL_LESS);
    // The reference primitive's calibration points and marks come with the
    // calibration tools.
    (void)calibration_manipulator;
    view.pop_view();
    gfx->set_texture_2d(texture_2d_was_on);
}

} // namespace krel::sg
