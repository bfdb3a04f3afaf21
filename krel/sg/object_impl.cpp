#include "krel/config_singleton_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"
#include "krel/sg/object.h"

#include <GL/glew.h>
#include <cmath>

namespace krel::sg
{

namespace
{

using math::vector3d;

constexpr int toggle_vertex_tracking_shader = 24;

double length(const vector3d& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

} // namespace

object::object(const std::string& model_name) : primitive(model_name) {}

object::object(const object& other)
    : primitive(other), coverage_quad(other.coverage_quad), blending_threshold(other.blending_threshold),
      blending_transition_time(other.blending_transition_time),
      blending_transition_threshold(other.blending_transition_threshold), convergence(other.convergence),
      preview_transformation(other.preview_transformation), blend_mode(other.blend_mode),
      ignore_blending(other.ignore_blending), normal_based_blending(other.normal_based_blending),
      normal_culling(other.normal_culling), normal_invert(other.normal_invert), tex_repeat(other.tex_repeat),
      swap_zy(other.swap_zy), shadow_check(other.shadow_check), center_pivot(other.center_pivot),
      comp_blend_mode(other.comp_blend_mode), draw_function(other.draw_function),
      display_mode(other.display_mode), led_panels_count(other.led_panels_count),
      led_panels_res(other.led_panels_res), use_led_panels_res(other.use_led_panels_res),
      hierarchy_mode(other.hierarchy_mode), calibration_texture_name(other.calibration_texture_name),
      tracked_positions(other.tracked_positions), normals_color(other.normals_color),
      normals_length(other.normals_length), display_normals(other.display_normals)
{
}

object::~object()
{
    // The list of tracked geometry lives in the model under this object's id.
    if (model_3d* model = model_manager::instance()->get_model(model_name_))
    {
        const auto it = model->primitive_lists_.find(id_);
        if (it != model->primitive_lists_.end())
        {
            if (it->second != 0)
                glDeleteLists(it->second, 1);
            model->primitive_lists_.erase(it);
        }
    }
}

gl::texture* object::get_texture()
{
    if (hierarchy_mode == hierarchy_mode_child && parent_)
        return parent_->get_texture();
    return primitive::get_texture();
}

bool object::is_blend_target() const
{
    return blend_candidate_ && hierarchy_mode != hierarchy_mode_child &&
           display_mode != display_mode_decorative && blend_mode != blend_mode_blender &&
           blend_mode != blend_mode_blocker;
}

void object::set_hierarchy_mode(int32_t mode, bool propagate)
{
    hierarchy_mode = mode;
    if (!propagate)
        return;
    const int32_t descendant_mode = mode == hierarchy_mode_parent || mode == hierarchy_mode_child
                                        ? hierarchy_mode_child
                                        : hierarchy_mode_none;
    for (primitive* p : get_descendants())
        if (p->is_a(default_object_type))
            static_cast<object*>(p)->set_hierarchy_mode(descendant_mode, false);
}

void object::set_use_alpha(bool use_alpha)
{
    if (!use_alpha)
        comp_blend_mode = 0;
    else if (comp_blend_mode == 0)
        comp_blend_mode = 1;
}

void object::set_calibration_texture_name(const std::string& name)
{
    if (&name != &calibration_texture_name)
        calibration_texture_name = name;
}

void object::quick_render(bool use_display_list)
{
    monitoring::profiler_scope scope("object::quick_render");
    model_3d* model = model_manager::instance()->get_model(model_name_);
    if (!model)
        return;
    if (has_vertex_info_ && config_singleton::instance()->get_toggle(toggle_vertex_tracking_shader))
        return;
    if (!has_vertex_info_)
    {
        if (use_display_list)
            model->draw(nullptr);
        else
            model->draw_immediate(nullptr);
        return;
    }
    if (sample_points_changed_)
    {
        tracked_positions.clear();
        for (const vertex_info& info : vertex_info_list_)
            tracked_positions.push_back(info.pos);
    }
    if (v_tracking_)
        model->draw_immediate(&tracked_positions);
    else
    {
        unsigned& list = model->primitive_lists_[id_];
        const bool fresh = list == 0;
        if (fresh)
            list = glGenLists(1);
        if (fresh || sample_points_changed_)
        {
            glNewList(list, GL_COMPILE);
            model->draw_immediate(&tracked_positions);
            glEndList();
        }
        glCallList(list);
    }
    sample_points_changed_ = false;
}

void object::render(const render_options& options)
{
    monitoring::profiler_scope scope("object::render");
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper blend_state(gl::gs_blend);
    gl::state_keeper line_smooth_state(gl::gs_line_smooth);
    gl::state_keeper multisample_state(gl::gs_multisample);

    const double opacity = options.opacity_override >= 0.0 ? options.opacity_override : get_opacity();
    if (draw_function)
    {
        if (options.draw_custom)
        {
            gfx->set_color(1.0f, 1.0f, 1.0f, float(opacity * options.alpha_factor));
            draw_function(options.draw_argument);
        }
        return;
    }
    model_3d* model = model_manager::instance()->get_model(model_name_);
    if (!model)
        return;
    if (options.color[0] >= 0.0)
        gfx->set_color(float(options.color[0]), float(options.color[1]), float(options.color[2]),
                       float(opacity * options.alpha_factor));
    if (silh_aa_)
    {
        if (options.silhouette_blend)
        {
            gfx->set_blend(true);
            gfx->set_line_smooth(true);
        }
        else
            gfx->set_multisample(true);
    }
    const bool culling = model_culling_;
    glCullFace(front_face_culling_ ? GL_FRONT : GL_BACK);
    gfx->set_cull_face(culling);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (options.apply_world_matrix)
        gl_mult_matrix(true);

    math::vector2d tex_size, tex_origin;
    if (normalize_tex_)
    {
        tex_size = model->texcoord_bounds_.size();
        tex_origin = model->texcoord_bounds_.get_vertex(0);
        if (tex_size.x() > 0.0 && tex_size.y() > 0.0)
        {
            glMatrixMode(GL_TEXTURE);
            glScaled(1.0 / tex_size.x(), 1.0 / tex_size.y(), 1.0);
            glTranslated(-tex_origin.x(), -tex_origin.y(), 0.0);
            glMatrixMode(GL_MODELVIEW);
        }
    }
    // The exchange of Y and Z is part of the object's local matrix, so the
    // world matrix above (or the one a caller loaded) carries it already: a
    // second exchange here would undo it.

    {
        gl::state_keeper depth_function(gl::gs_depth_func);
        if (opacity < 1.0 || comp_blend_mode != 0)
        {
            // The depth of the nearest surface first, so that a translucent
            // model shows only its front faces.
            gl::state_keeper colour_mask(gl::gs_color_write_mask);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            const int frame = model->current_frame_;
            quick_render(options.use_display_list);
            const int frames = static_cast<int>(model->animation_frames_.size());
            model->current_frame_ = frames > 0 ? frame % frames : 0;
            glDepthFunc(GL_LEQUAL);
        }
        quick_render(options.use_display_list);

        {
            monitoring::profiler_scope normals_scope("object::render_normals");
            if (opacity > 0.0 && display_normals)
                model->draw_normals(normals_color[0], normals_color[1], normals_color[2], normals_length);
        }

        if (options.draw_pose_ghost && (length(translation_offset_) > 0.0 || length(rotation_offset_) > 0.0))
        {
            glPopMatrix();
            glPushMatrix();
            const vector3d translation = translation_offset_, rotation = rotation_offset_;
            const double angle = rotation_angle_offset_;
            translation_offset_ = {};
            rotation_offset_ = {};
            rotation_angle_offset_ = 0.0;
            if (options.apply_world_matrix)
                gl_mult_matrix(true);
            gfx->set_color(0.4f, 0.4f, 0.4f, float(options.alpha_factor * 0.5));
            if (options.use_display_list)
                model->draw(nullptr);
            else
                model->draw_immediate(nullptr);
            translation_offset_ = translation;
            rotation_offset_ = rotation;
            rotation_angle_offset_ = angle;
        }

        if (normalize_tex_)
        {
            tex_size = model->texcoord_bounds_.size();
            if (tex_size.x() > 0.0 && tex_size.y() > 0.0)
            {
                glMatrixMode(GL_TEXTURE);
                glTranslated(tex_origin.x(), tex_origin.y(), 0.0);
                glScaled(tex_size.x(), tex_size.y(), 1.0);
                glMatrixMode(GL_MODELVIEW);
            }
        }
    }
    if (culling)
        gfx->set_cull_face(false);
    glPopMatrix();
}

void object::render_bounding_box(bool world)
{
    if (!display_bbox_)
        return;
    model_3d* model = model_manager::instance()->get_model(model_name_);
    if (!model)
        return;
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper blend_state(gl::gs_blend);
    gl::state_keeper depth_state(gl::gs_depth_test);
    gl::state_keeper colour_state(gl::gs_current_color);
    gfx->set_blend(true);
    gfx->set_depth_test(true);
    const float alpha = float(get_opacity() * bbox_alpha_);
    if (sel_)
        gfx->set_color(0.96f, 0.61f, 0.17f, alpha);
    else
        gfx->set_color(0.5f, 0.5f, 0.5f, alpha);
    math::matrix_4x4 matrix;
    matrix.set_identity();
    if (world)
    {
        const math::affine_3x4 w = get_world_matrix(false);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                matrix(r, c) = w(r, c);
    }
    const vector3d& lo = model->bbox_min_;
    const vector3d& hi = model->bbox_max_;
    gfx->draw_box_wire({lo.x(), lo.y(), lo.z(), hi.x(), hi.y(), hi.z()}, matrix);
}

} // namespace krel::sg
