#include "krel/config_singleton_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/state_keeper.h"
#include "krel/krel_assert.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/render_math.h"
#include "krel/sg/sg_renderer.h"
#include "krel/sg/view_control.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace krel::sg
{

using math::matrix_4x4;
using math::vector3d;

namespace
{

constexpr const char* source_file = "krel/sg/sg_renderer_projection";
constexpr int toggle_canvas_splitting = 36;
constexpr int max_lights = 100;

// Parameter positions of the scene programs.
namespace shading_vp
{
constexpr int mvp = 0, object = 1, params = 2;
}
namespace shading_fp
{
constexpr int camera_center = 0, ambient_color = 1, diffuse_color = 2, specular_color = 3, light_pos = 4,
              light_color = 5, light_params = 6, object_params = 7;
}
namespace led_fp
{
constexpr int video_tex = 0, video_tex_params = 1, processor_param = 2, cam_center = 3, coverage_bb = 4;
}
namespace beam_fp
{
constexpr int eye_center = 0, pj_center = 1, light_params = 2, pj0_mvp = 3, pj0_depth_map = 4,
              shadow_params = 5, anim_params = 6;
}
namespace single_fp
{
constexpr int cam_center = 0, pj_depth_map_3d = 1, pj_pov_tex = 2, pj_params_tex = 3, video_tex = 4,
              video_tex_params = 5, global_params = 6, study_params = 7, ambient_color = 8, diffuse_color = 9,
              specular_color = 10, blend_params = 11, uv_resize_params = 12;
}

render_options pass_options(double alpha)
{
    render_options options;
    options.draw_argument = -1;
    options.draw_custom = false;
    options.use_display_list = true;
    options.apply_world_matrix = false;
    options.blend_translucent = false;
    options.silhouette_blend = false;
    options.draw_pose_ghost = false;
    options.alpha_factor = alpha;
    options.opacity_override = -1.0;
    return options;
}

bool in_blending(const object& o)
{
    return (o.blend_mode & ~6) == 0 && !o.ignore_blending;
}

// The pass's camera centre, set when the pass begins.
vector3d camera_centre_of(const math::affine_3x4& parent, const math::affine_3x4& view_pose)
{
    return render_math::translation(parent * view_pose);
}

} // namespace

void sg_renderer::disable_current_pair()
{
    switch (current_program_pair_)
    {
    case pair_shading:
        shading_gl_fp.disable();
        shading_gl_vp.disable();
        break;
    case pair_beam:
        shading_gl_vp.disable();
        light_beam_fp.disable();
        break;
    case pair_led:
        shading_gl_vp.disable();
        led_gl_fp.disable();
        break;
    case pair_single_pass:
        shadow_gl_vp.disable();
        single_pass_fp.disable();
        break;
    default:
        break;
    }
}

void sg_renderer::set_matrix_parameters(const matrix_4x4& view_projection, const math::affine_3x4& world)
{
    const matrix_4x4 w = render_math::expand(world);
    const matrix_4x4 mvp = view_projection * w;
    gl::cg::vertex_program* program = nullptr;
    if (current_program_pair_ == pair_shading || current_program_pair_ == pair_beam ||
        current_program_pair_ == pair_led)
        program = &shading_gl_vp;
    else if (current_program_pair_ == pair_single_pass)
        program = &shadow_gl_vp;
    if (!program)
        return;
    program->set_matrix(shading_vp::mvp, mvp.data());
    program->set_matrix(shading_vp::object, w.data());
}

void sg_renderer::set_light_parameters(const std::vector<primitive*>& primitives)
{
    current_program_pair_ = pair_shading;
    std::vector<float> positions, colours;
    for (primitive* p : primitives)
    {
        if (!p || p->label_.find("Light") == std::string::npos ||
            p->label_.find("Moving Light") != std::string::npos)
            continue;
        // The program holds 100 lights; more would be written past its array.
        if (positions.size() / 4 >= size_t(max_lights))
            break;
        const vector3d t = p->get_translation_abs();
        positions.insert(positions.end(),
                         {float(t.x()), float(t.y()), float(t.z()), float(p->get_opacity())});
        colours.insert(colours.end(),
                       {float(p->ambiant_c_.x()), float(p->ambiant_c_.y()), float(p->ambiant_c_.z())});
    }
    const int count = static_cast<int>(positions.size() / 4);
    if (count == 0)
    {
        // The last scene's lights would otherwise stay lit.
        shading_gl_fp.set_parameter_4d(shading_fp::light_params, 1.0f, 1.0f, 1.0f, 0.0f);
        return;
    }
    shading_gl_fp.set_parameter_array_4d(shading_fp::light_pos, 0, count, positions.data());
    shading_gl_fp.set_parameter_array_3d(shading_fp::light_color, 0, count, colours.data());
    shading_gl_fp.set_parameter_4d(shading_fp::light_params, 1.0f, 1.0f, 1.0f, float(count));
}

void sg_renderer::set_pass_parameters(const vector3d& camera_centre, primitive* p)
{
    const auto set3 = [](gl::cg::fragment_program& program, int id, const vector3d& v)
    { program.set_parameter_3d(id, float(v.x()), float(v.y()), float(v.z())); };

    if (current_program_pair_ == pair_beam)
    {
        auto* pj = dynamic_cast<projector*>(p);
        if (!report_assertion(pj && (pj->get_type() == projector_type || pj->get_type() == moving_light_type),
                              "p->type() == ::krel::sg::projector_type || p->type() == "
                              "::krel::sg::moving_light_type",
                              source_file, __LINE__))
            return;
        const view_control& view = pj->get_view_control();
        const vector3d t = pj->get_translation_abs();
        set3(light_beam_fp, beam_fp::eye_center, camera_centre);
        light_beam_fp.set_parameter_4d(beam_fp::pj_center, float(t.x()), float(t.y()), float(t.z()),
                                       float(pj->beam_noise_scale_));
        light_beam_fp.set_parameter_4d(beam_fp::light_params, float(pj->projector_power_ * 1000.0),
                                       float(view.view_fovy_ * std::numbers::pi / 180.0),
                                       float(view.view_aspect_ratio_),
                                       float(pj->get_opacity() * pj->beam_opacity_ * pj->get_fade_level()));
        const auto now = uint32_t(timing::get_time_ms());
        if (!beam_clock_started_ || now - beam_clock_start_ >= 16'777'217u)
        {
            beam_clock_started_ = true;
            beam_clock_start_ = now;
        }
        const float t_seconds = float(now - beam_clock_start_) / 1000.0f;
        const auto entry = depth_map_entries_.find(pj->id_);
        const gl::texture_3d& layers = depth_renderer_.depth_tex_3d_;
        if (entry != depth_map_entries_.end() && layers.is_valid())
        {
            light_beam_fp.set_matrix(beam_fp::pj0_mvp, entry->second.view_projection.data());
            light_beam_fp.set_parameter_sampler(beam_fp::pj0_depth_map, layers.get_id());
            const double offset =
                entry->second.projector_ ? entry->second.projector_->shadow_map_z_offset_ : 0.0;
            light_beam_fp.set_parameter_4d(beam_fp::shadow_params, float(layers.get_width()),
                                           float(layers.get_height()), float(offset),
                                           float((entry->second.layer + 0.5) / layers.get_depth()));
        }
        else
            light_beam_fp.set_parameter_4d(beam_fp::shadow_params, 0.0f, 0.0f, 0.0f, 0.0f);
        light_beam_fp.set_parameter_4d(beam_fp::anim_params, t_seconds, 0.0f, 0.0f, 0.0f);
        return;
    }

    if (current_program_pair_ == pair_led)
    {
        auto* o = dynamic_cast<object*>(p);
        if (!report_assertion(o && o->get_type() == default_object_type,
                              "p->type() == ::krel::sg::default_object_type", source_file, __LINE__))
            return;
        gl::texture* video = o->get_texture();
        if (video && video->is_valid())
        {
            led_gl_fp.set_parameter_sampler(led_fp::video_tex, video->get_id());
            led_gl_fp.set_parameter_3d(led_fp::video_tex_params, float(video->get_width()),
                                       float(video->get_height()), 1.0f);
        }
        else
            led_gl_fp.set_parameter_3d(led_fp::video_tex_params, 0.0f, 0.0f, 0.0f);
        const double w = std::trunc(o->pix_res_.x());
        const double h = std::trunc(o->pix_res_.y());
        const double diagonal = std::sqrt(w * w + h * h);
        double size = 1.0;
        if (const model_3d* model = o->get_model())
        {
            const double d = render_math::length(o->transform_point(model->bbox_max_, true) -
                                                 o->transform_point(model->bbox_min_, true));
            if (d > 0.0)
                size = d;
        }
        led_gl_fp.set_parameter_4d(led_fp::processor_param, float(w), float(h),
                                   float(diagonal != 0.0 ? size / diagonal : 0.1), 0.0f);
        set3(led_gl_fp, led_fp::cam_center, camera_centre);
        math::quad q;
        if (config_singleton::instance()->get_toggle(toggle_canvas_splitting))
        {
            q = o->coverage_quad;
            if (o->hierarchy_mode == hierarchy_mode_child)
                if (auto* parent = dynamic_cast<object*>(o->parent_))
                    q = parent->coverage_quad;
        }
        const math::vector2d corner = q.get_vertex(0);
        const math::vector2d extent = q.size();
        led_gl_fp.set_parameter_4d(led_fp::coverage_bb, float(corner.x()), float(corner.y()),
                                   float(extent.x()), float(extent.y()));
        return;
    }

    set3(shading_gl_fp, shading_fp::camera_center, camera_centre);
    if (p)
    {
        set3(shading_gl_fp, shading_fp::ambient_color, p->ambiant_c_);
        set3(shading_gl_fp, shading_fp::diffuse_color, p->diffuse_c_);
        shading_gl_fp.set_parameter_4d(shading_fp::specular_color, float(p->specular_c_.x()),
                                       float(p->specular_c_.y()), float(p->specular_c_.z()),
                                       float(p->specular_decay_));
    }
    else
    {
        set3(shading_gl_fp, shading_fp::ambient_color, {0.2, 0.2, 0.2});
        set3(shading_gl_fp, shading_fp::diffuse_color, {0.2, 0.2, 0.2});
        shading_gl_fp.set_parameter_4d(shading_fp::specular_color, 0.2f, 0.2f, 0.2f, 1.0f);
    }
    const auto* o = dynamic_cast<const object*>(p);
    shading_gl_fp.set_parameter_4d(shading_fp::object_params, o && o->normal_invert ? 1.0f : 0.0f, 0.0f, 0.0f,
                                   0.0f);
}

void sg_renderer::set_single_pass_object_parameters(object* o)
{
    if (!report_assertion(o != nullptr, "o != 0", source_file, __LINE__))
        return;
    shadow_gl_vp.set_parameter_4d(shading_vp::params, o->normal_invert ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    gl::texture* video = o->get_texture();
    if (video && video->is_valid())
    {
        single_pass_fp.set_parameter_sampler(single_fp::video_tex, video->get_id());
        single_pass_fp.set_parameter_3d(single_fp::video_tex_params, float(video->get_width()),
                                        float(video->get_height()), 1.0f);
    }
    else
        single_pass_fp.set_parameter_3d(single_fp::video_tex_params, 0.0f, 0.0f, 0.0f);
    // An object without a window of its own takes none (the previous
    // object's would otherwise stay in the program).
    float window[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (o->ucsx_ || o->ucsy_ || o->has_texture_quad_transform())
    {
        const math::quad q = o->get_texture_quad();
        window[0] = float(q.size().x());
        window[1] = float(q.size().y());
        window[2] = float(q.get_vertex(0).x());
        window[3] = float(q.get_vertex(0).y());
    }
    single_pass_fp.set_parameter_4d(single_fp::uv_resize_params, window[0], window[1], window[2], window[3]);
    single_pass_fp.set_parameter_3d(single_fp::ambient_color, float(o->ambiant_c_.x()),
                                    float(o->ambiant_c_.y()), float(o->ambiant_c_.z()));
    single_pass_fp.set_parameter_3d(single_fp::diffuse_color, float(o->diffuse_c_.x()),
                                    float(o->diffuse_c_.y()), float(o->diffuse_c_.z()));
    single_pass_fp.set_parameter_4d(single_fp::specular_color, float(o->specular_c_.x()),
                                    float(o->specular_c_.y()), float(o->specular_c_.z()),
                                    float(o->specular_decay_));
    single_pass_fp.set_parameter_4d(single_fp::blend_params, in_blending(*o) ? 1.0f : 0.0f,
                                    float(o->blending_threshold), o->normal_based_blending ? 1.0f : 0.0f,
                                    float(o->convergence));
}

void sg_renderer::set_single_pass_reference_parameters(view_control& view,
                                                       const scene_render_settings& settings)
{
    load_programs();
    (void)view;
    single_pass_fp.set_parameter_3d(single_fp::cam_center, float(pass_camera_centre_.x()),
                                    float(pass_camera_centre_.y()), float(pass_camera_centre_.z()));
    const auto n = static_cast<int32_t>(depth_map_entries_.size());
    if (n > 0)
    {
        const gl::texture_3d& layers = depth_renderer_.depth_tex_3d_;
        if (report_assertion(layers.is_valid(), "depth_renderer_.get_depth_tex().is_valid()", source_file,
                             __LINE__))
            single_pass_fp.set_parameter_sampler(single_fp::pj_depth_map_3d, layers.get_id());
        picture<float, 16>& pov = depth_renderer_.pov_table_;
        if (pov.get_data() == nullptr || pov.get_height() != n)
            pov.reset(1, n);
        const picture_rgba32f& params = depth_renderer_.params_table_;
        if (report_assertion(pov.get_data() != nullptr, "pov_table.get_data() != 0", source_file, __LINE__))
            pov_texture_.put_data(4, n, pov.get_data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);
        if (report_assertion(params.get_data() != nullptr, "params_table.get_data() != 0", source_file,
                             __LINE__))
            params_texture_.put_data(depth_renderer::params_width, n, params.get_data(), GL_RGBA, GL_RGBA32F,
                                     GL_FLOAT, false);
        single_pass_fp.set_parameter_sampler(single_fp::pj_pov_tex, pov_texture_.get_id());
        single_pass_fp.set_parameter_sampler(single_fp::pj_params_tex, params_texture_.get_id());
    }
    const int heat = settings.view_mode == 2 && !settings.projector_output ? settings.heat_map_mode : 0;
    single_pass_fp.set_parameter_4d(single_fp::global_params, float(n), float(heat),
                                    settings.rendering_mode == 2 ? 1.0f : 0.0f,
                                    settings.blend_preview ? 1.0f : 0.0f);
    single_pass_fp.set_parameter_4d(single_fp::study_params, float(settings.lux_min), float(settings.lux_max),
                                    0.0f, 0.0f);
}

void sg_renderer::render_projection(const std::vector<primitive*>& primitives,
                                    object_manipulator* manipulator, primitive* current_primitive,
                                    const math::affine_3x4& parent_matrix, const math::affine_3x4& view_pose,
                                    view_control& view, const scene_render_settings& settings)
{
    gl::debug_group_scope group("sg_renderer::render_projection_sp");
    monitoring::profiler_scope scope("sg_renderer::render_projection()");
    gl::GFX* gfx = gl::GFX::instance();

    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper line_smooth(gl::gs_line_smooth);
    gl::state_keeper polygon_smooth(gl::gs_polygon_smooth);
    gl::state_keeper point_smooth(gl::gs_point_smooth);
    gfx->set_point_smooth(true);
    gl::state_keeper colour(gl::gs_current_color);
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper line_width(gl::gs_line_width);
    gl::state_keeper texture_2d(gl::gs_texture_2d);
    // Also put back what the steps below change without a keeper of their
    // own in the pass's description.
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper depth_function(gl::gs_depth_func);
    gl::state_keeper blend_src(gl::gs_blend_src);
    gl::state_keeper blend_dst(gl::gs_blend_dst);
    gl::state_keeper polygon_mode(gl::gs_polygon_mode);
    gl::state_keeper offset_line(gl::gs_polygon_offset_line);
    gfx->set_texture_2d(false);
    gfx->set_point_size(5.0f);
    gfx->set_line_width(1.0f);

    const int32_t current_id =
        current_primitive == nullptr || current_primitive->is_a(primitive_type_measurement)
            ? -1
            : current_primitive->id_;
    const double alpha = settings.alpha;
    pass_camera_centre_ = camera_centre_of(parent_matrix, view_pose);
    const vector3d& centre = pass_camera_centre_;

    matrix_4x4 m;
    {
        monitoring::profiler_scope shading("render_projection() - shading");
        set_light_parameters(primitives);
        gfx->set_depth_test(true);
        view.push_view(parent_matrix, view_pose, settings.aspect, render_math::identity4());
        view.begin_view_with_pose(parent_matrix, view_pose);
        m = view.view_projection_matrix_;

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
        if (settings.show_grid)
            render_grid(alpha);
        if (settings.show_axes)
            render_axes(alpha);

        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
        gfx->set_blend(true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gfx->set_texture_2d(false);
        load_programs();
        current_program_pair_ = pair_shading;
        shading_gl_vp.enable();
        shading_gl_fp.enable();

        const render_options options = pass_options(alpha);
        std::vector<object*> led_list, projection_list;
        for (primitive* p : primitives)
        {
            if (!p || !(p->get_opacity() > 0.0) || p->get_type() != default_object_type)
                continue;
            auto* o = dynamic_cast<object*>(p);
            if (!o || o->display_mode == 3 || o->display_mode == 4)
                continue;
            if (o->display_mode == display_mode_led_surface)
                led_list.push_back(o);
            else if (o->display_mode == display_mode_projection_surface)
                projection_list.push_back(o);
            set_pass_parameters(centre, o);
            set_matrix_parameters(m, o->get_world_matrix(false));
            o->render(options);
        }

        disable_current_pair();
        gl::state_keeper light_blend(gl::gs_blend);
        gfx->set_blend(true);
        gfx->set_texture_2d(true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);

        load_programs();
        current_program_pair_ = pair_led;
        shading_gl_vp.enable();
        led_gl_fp.enable();
        for (object* o : led_list)
        {
            set_pass_parameters(centre, o);
            set_matrix_parameters(m, o->get_world_matrix(false));
            o->render(options);
        }

        disable_current_pair();
        load_programs();
        current_program_pair_ = pair_single_pass;
        shadow_gl_vp.enable();
        single_pass_fp.enable();
        set_single_pass_reference_parameters(view, settings);
        for (object* o : projection_list)
        {
            if (o->blend_mode == blend_mode_blocker || o->blend_mode == 5)
                continue;
            set_matrix_parameters(m, o->get_world_matrix(false));
            set_single_pass_object_parameters(o);
            o->render(options);
        }
        disable_current_pair();
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }

    {
        monitoring::profiler_scope beams("render_projection() - pj beams");
        load_programs();
        current_program_pair_ = pair_beam;
        shading_gl_vp.enable();
        light_beam_fp.enable();
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        gfx->set_blend(true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
        gfx->set_texture_2d(false);
        for (primitive* p : primitives)
        {
            if (!p || !(p->get_opacity() > 0.0))
                continue;
            const int32_t type = p->get_type();
            if (type != projector_type && type != moving_light_type)
                continue;
            auto* pj = dynamic_cast<projector*>(p);
            if (!pj)
                continue;
            set_pass_parameters(centre, pj);
            set_matrix_parameters(m, render_math::identity3x4());
            if (type == projector_type)
                pj->render_beam();
            else
                pj->render_moving_light_beam();
        }
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        disable_current_pair();
    }

    {
        monitoring::profiler_scope silhouettes("render_projection() - silhouette");
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        gfx->set_polygon_offset_line(true);
        glPolygonOffset(0.0f, 4.0f);
        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_line);
        for (primitive* k : primitives)
        {
            if (!k)
                continue;
            const bool highlighted = k->sel_ || k->id_ == current_id;
            if (!(k->get_opacity() > 0.0) || k->is_a(primitive_type_measurement) ||
                (!(k->get_silhouette_opacity() > 0.0) && !highlighted))
                continue;
            scene_render_settings::colour c = settings.silhouette_color;
            if (k->sel_)
                c = k->id_ == current_id ? settings.current_color : settings.selected_color;
            const auto* o = dynamic_cast<const object*>(k);
            if (o && (o->blend_mode == blend_mode_blocker || o->blend_mode == 5))
                c = {0.0, 0.0, 0.0, 1.0};
            if (o && o->display_mode == 3)
                continue;
            const double size = k->get_silhouette_pj_size();
            gfx->set_line_width(float(size > 0.0 ? size : (k->sel_ ? 4.0 : 1.0)));
            glPolygonOffset(5.0f, 4.0f);
            render_options options = pass_options(highlighted ? alpha : k->get_silhouette_opacity() * alpha);
            options.apply_world_matrix = true;
            options.silhouette_blend = true;
            options.color[0] = c[0];
            options.color[1] = c[1];
            options.color[2] = c[2];
            k->render(options);
        }
        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
        gfx->set_line_width(1.0f);
        glPolygonOffset(0.0f, 0.0f);
        gfx->set_polygon_offset_line(false);
        glDepthMask(GL_TRUE);
    }

    gfx->set_blend(false);
    // The editing overlay of the current primitive comes with the object
    // manipulator.
    (void)manipulator;
    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
    gfx->set_depth_test(false);
    view.pop_view();
}

} // namespace krel::sg
