#include "krel/sg/sg_renderer.h"
#include "krel/sg/calibration_grid.h"

#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/object.h"
#include "krel/sg/projector_programs.h"
#include "krel/sg/render_math.h"
#include "krel/sg/scene_programs.h"
#include "krel/sg/view_control.h"

#include <GL/glew.h>

namespace krel::sg
{

namespace
{

template <typename Program> void load(Program& program, const gl::program_text& text)
{
    program.load(text.source, text.entry);
}

} // namespace

depth_map_entry::depth_map_entry() : view_projection(render_math::identity4()) {}

sg_renderer::sg_renderer() = default;

sg_renderer::~sg_renderer() = default;

void sg_renderer::load_programs()
{
    // Without a context nothing can compile; the first call with one does.
    if (programs_loaded_ || !gl::gl_context::has_current_render_context())
        return;
    // Set first: a program that fails is reported once and not tried again.
    programs_loaded_ = true;

    load(shadow_gl_vp, shadow_gl_vp_program());
    load(texture_rendering_vp, texture_rendering_vp_program());
    load(single_pass_fp, single_pass_fp_program());
    load(shading_gl_vp, shading_gl_vp_program());
    load(shading_gl_fp, shading_gl_fp_program());
    load(light_beam_fp, light_beam_fp_program());
    load(led_gl_fp, led_gl_fp_program());
    load(tex_coord_fp, tex_coord_fp_program());
    load(color_invert_fp, color_invert_fp_program());

    load(projector_render_vp, projector_render_vp_program());
    load(projector_render_fp, projector_render_fp_program());
    load(shadow_blender_.shadow_diffusion_fp, shadow_diffusion_fp_program());

    load(led_processor_render_fp, led_processor_render_fp_program());
}

void sg_renderer::invalidate_depth_maps()
{
    depth_map_entries_.clear();
    depth_maps_dirty_ = true;
}

void sg_renderer::request_depth_map(int32_t projector_id)
{
    depth_map_requests_[projector_id] = true;
    depth_maps_dirty_ = true;
}

void sg_renderer::render_primitives(const std::vector<primitive*>& primitives,
                                    object_manipulator* manipulator,
                                    object_manipulator* calibration_manipulator, primitive* current_primitive,
                                    primitive* reference_primitive, const math::affine_3x4& parent_matrix,
                                    const math::affine_3x4& view_pose, view_control& view,
                                    const scene_render_settings& settings,
                                    const projector_output_inputs& inputs)
{
    gl::debug_group_scope group("sg_renderer::render_primitives");
    monitoring::profiler_scope scope("sg_renderer::render_primitives");

    load_programs();
    update_depth_maps(primitives, primitives, all_projector_depth_maps_ && settings.rendering_mode == 2);

    if (settings.tool_mode == 6 && !settings.projector_output)
    {
        last_pass_ = main_pass::measure;
        render_measure_mode(primitives, manipulator, calibration_manipulator, current_primitive,
                            reference_primitive, parent_matrix, view_pose, view, settings);
    }
    else if (settings.rendering_mode == 1 || settings.rendering_mode == 2)
    {
        last_pass_ = main_pass::projection;
        render_projection(primitives, manipulator, current_primitive, parent_matrix, view_pose, view,
                          settings);
    }
    else
    {
        last_pass_ = main_pass::wireframe_or_texture;
        render_wireframe_or_texture(primitives, manipulator, calibration_manipulator, current_primitive,
                                    reference_primitive, parent_matrix, view_pose, view, settings, inputs);
    }

    if (!settings.projector_output)
        render_bbox(primitives, parent_matrix, view, settings);
}

void sg_renderer::render_bbox(const std::vector<primitive*>& primitives,
                              const math::affine_3x4& parent_matrix, view_control& view,
                              const scene_render_settings& settings)
{
    gl::debug_group_scope group("sg_renderer::render_bbox");
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper line_width(gl::gs_line_width);
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_point_size(5.0f);
    gfx->set_line_width(1.0f);

    view.begin_view_with_aspect(parent_matrix, settings.aspect, render_math::identity4());
    view.begin_view(parent_matrix);
    {
        gl::state_keeper polygon_mode(gl::gs_polygon_mode);
        for (primitive* p : primitives)
            if (p && p->get_opacity() > 0.0 && p->is_a(default_object_type))
                p->render_bounding_box(true);
    }
    view.pop_view();
}

void sg_renderer::reset_coverage(const std::vector<primitive*>& objects)
{
    if (gl::gl_context::has_current_render_context())
    {
        load_programs();
        coverage_texture_.ensure_size(128, 128, GL_RGB);
        coverage_framebuffer_.bind();
        coverage_framebuffer_.attach_texture(coverage_texture_, 0, 0);
        coverage_framebuffer_.unbind();
    }
    for (primitive* p : objects)
    {
        auto* o = dynamic_cast<object*>(p);
        if (!o)
            continue;
        o->coverage_quad = math::quad();
    }
}

} // namespace krel::sg
