#include "krel/sg/depth_renderer.h"

#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/render_math.h"
#include "krel/sg/scene_programs.h"
#include "krel/sg/sg_renderer.h"

#include <GL/glew.h>
#include <algorithm>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/depth_renderer";

} // namespace

depth_renderer::depth_renderer() = default;

void depth_renderer::prepare(int32_t width, int32_t height)
{
    if (!color_target_.is_valid() || color_target_.get_width() != width ||
        color_target_.get_height() != height)
    {
        // Three float channels are what the maps hold, but RGB32F is not a
        // format every driver can render into; RGBA32F is.
        color_target_.ensure_size(width, height, GL_RGBA32F);
        framebuffer_.bind();
        framebuffer_.attach_texture(color_target_, 0, 0);
        framebuffer_.attach_current();
        framebuffer_.unbind();
    }
    if (prepared_width_ == 0 && prepared_height_ == 0)
    {
        const gl::program_text vp = depth_gl_vp_program();
        const gl::program_text fp = depth_gl_fp_program();
        depth_gl_vp.load(vp.source, vp.entry);
        depth_gl_fp.load(fp.source, fp.entry);
    }
    prepared_width_ = width;
    prepared_height_ = height;
}

int32_t sg_renderer::get_depth_map_limit()
{
    GLint layers = 0;
    if (gl::gl_context::has_current_render_context())
        glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &layers);
    int32_t limit = std::min<int32_t>(layers > 0 ? layers : 256, max_study_projectors);
    if (depth_map_limit_ >= 0)
        limit = std::min(limit, depth_map_limit_);
    return limit;
}

void sg_renderer::check_active_depth_maps(const std::vector<primitive*>& primitives)
{
    monitoring::profiler_scope scope("sg_renderer::check_active_depth_maps()");
    active_depth_maps_.clear();
    const auto limit = static_cast<size_t>(get_depth_map_limit());
    size_t refused = 0;
    for (primitive* p : primitives)
    {
        if (!p || !(p->get_opacity() > 0.0))
            continue;
        const auto* camera = dynamic_cast<const virtual_camera*>(p);
        if (!camera || !(p->is_a(projector_type) || (p->is_a(moving_light_type) && camera->enable_shading_)))
            continue;
        if (!all_projector_depth_maps_ && depth_map_requests_.count(p->id_) == 0)
            continue;
        if (active_depth_maps_.count(p->id_) == 0 && active_depth_maps_.size() >= limit)
        {
            // Beyond the depth of the 3D texture (and the projection study's
            // tables) the allocation fails and every copy would be refused:
            // the first ones keep their maps.
            ++refused;
            continue;
        }
        active_depth_maps_[p->id_] = true;
    }
    if (refused > 0 && !depth_map_limit_reported_)
        log_stream::error("sg_renderer")
            << "sg_renderer : " << refused << " projector(s) over the limit of " << limit
            << " depth maps get none; the first " << limit << " keep theirs";
    depth_map_limit_reported_ = refused > 0;

    for (auto it = depth_map_entries_.begin(); it != depth_map_entries_.end();)
    {
        if (active_depth_maps_.count(it->first) == 0)
            it = depth_map_entries_.erase(it);
        else
            ++it;
    }
}

void sg_renderer::update_depth_maps(const std::vector<primitive*>& projectors,
                                    const std::vector<primitive*>& objects, bool force)
{
    gl::debug_group_scope group("sg_renderer::update_depth_maps");
    monitoring::profiler_scope scope("sg_renderer::update_depth_maps()");
    if (!depth_maps_dirty_)
        return;
    check_active_depth_maps(projectors);

    int32_t size = 1024;
    gl::texture_3d& layers = depth_renderer_.depth_tex_3d_;
    if (!active_depth_maps_.empty())
    {
        size = depth_renderer::layer_size;
        const auto count = static_cast<int32_t>(active_depth_maps_.size());
        if (!layers.is_valid() || layers.get_width() != size || layers.get_height() != size ||
            layers.get_depth() != count || layers.get_format() != GL_RGB32F)
            layers.ensure_size(size, size, count, GL_RGB32F);
    }

    int32_t next_layer = 0;
    bool first = true;
    gl::GFX* gfx = gl::GFX::instance();
    for (primitive* p : projectors)
    {
        if (!p || !(p->get_opacity() > 0.0))
            continue;
        const int32_t type = p->get_type();
        if ((type != projector_type && type != moving_light_type) || active_depth_maps_.count(p->id_) == 0)
            continue;
        auto* pj = dynamic_cast<projector*>(p);
        if (!pj)
            continue;

        view_control v = pj->get_view_control();
        const math::affine_3x4 parent = p->get_parent_world_matrix(false);
        const bool requested = depth_map_requests_.count(p->id_) != 0;
        const bool render = requested || (force && pj->enable_shadow_map_);
        math::matrix_4x4 m;
        if (!render)
        {
            monitoring::profiler_scope no_map("sg_renderer::pj no depth map");
            v.begin_view_with_pose(parent, v.get_pose());
            m = v.view_projection_matrix_;
        }
        else
        {
            monitoring::profiler_scope map("sg_renderer::pj depth map render");
            if (first)
            {
                load_programs();
                depth_renderer_.prepare(size, size);
                gfx->get_integer(depth_renderer_.saved_viewport_.data());
                depth_renderer_.framebuffer_.bind();
                depth_renderer_.saved_depth_test_.capture(GL_DEPTH_TEST);
                depth_renderer_.depth_gl_vp.enable();
                depth_renderer_.depth_gl_fp.enable();
                gfx->set_depth_test(true);
                first = false;
            }
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glViewport(0, 0, std::min(size, pj->shadow_map_resolution_[0]),
                       std::min(size, pj->shadow_map_resolution_[1]));
            view_control& own = pj->get_view_control();
            own.begin_view_with_aspect(parent, v.view_aspect_ratio_, render_math::identity4());
            v.begin_view_with_pose(parent, v.get_pose());
            m = v.view_projection_matrix_;

            render_options options;
            options.draw_argument = -1;
            options.draw_custom = false;
            options.use_display_list = true;
            options.apply_world_matrix = false;
            options.blend_translucent = false;
            options.silhouette_blend = false;
            options.draw_pose_ghost = false;
            int k = 1;
            for (primitive* o : objects)
            {
                if (!o || !(o->get_opacity() > 0.0) || o->get_type() != default_object_type)
                    continue;
                if (!all_projector_depth_maps_ && !requested && !projector::is_linked_to(pj, o, true))
                    continue;
                const auto* obj = dynamic_cast<const object*>(o);
                if (!obj || !obj->shadow_check)
                    continue;
                glMatrixMode(GL_MODELVIEW);
                glPushMatrix();
                const math::matrix_4x4 w = render_math::expand(o->get_world_matrix(false));
                const math::matrix_4x4 mvp = m * w;
                depth_renderer_.depth_gl_vp.set_matrix(0, mvp.data());
                depth_renderer_.depth_gl_vp.set_matrix(1, w.data());
                depth_renderer_.depth_gl_fp.set_matrix(0, m.data());
                depth_renderer_.depth_gl_fp.set_parameter_4d(1, float(k), 0.0f, 0.0f, 0.0f);
                o->render(options);
                glPopMatrix();
                ++k;
            }
            own.pop_view();
        }

        if (p->id_ < 0)
            continue;
        depth_map_entry& entry = depth_map_entries_[p->id_];
        entry.view_projection = m;
        entry.view = v;
        if (render)
        {
            const int32_t z_pos = next_layer;
            if (report_assertion(z_pos >= 0 && z_pos < layers.get_depth(),
                                 "z_pos >= 0 && z_pos < depth_tex_3d_.depth()", source_file, __LINE__))
            {
                layers.bind();
                glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, z_pos, 0, 0, depth_renderer::layer_size,
                                    depth_renderer::layer_size);
                glBindTexture(GL_TEXTURE_3D, 0);
            }
            entry.layer = next_layer;
            ++next_layer;
        }
        entry.projector_ = pj;
    }

    if (!first)
    {
        depth_renderer_.depth_gl_vp.disable();
        depth_renderer_.depth_gl_fp.disable();
        depth_renderer_.saved_depth_test_.restore();
        depth_renderer_.framebuffer_.unbind();
        const auto& vp = depth_renderer_.saved_viewport_;
        glViewport(vp[0], vp[1], vp[2], vp[3]);
    }

    depth_map_requests_.clear();
    depth_maps_dirty_ = false;

    const auto n = static_cast<int32_t>(depth_map_entries_.size());
    picture<float, 16>& pov = depth_renderer_.pov_table_;
    if (pov.get_data() == nullptr || pov.get_height() != n)
        pov.reset(1, n);
    picture_rgba32f& params = depth_renderer_.params_table_;
    if (params.get_width() != depth_renderer::params_width || params.get_height() != n)
        params.reset(depth_renderer::params_width, n);

    int32_t row = 0;
    for (auto& [id, entry] : depth_map_entries_)
    {
        projector* pj = entry.projector_;
        const math::affine_3x4 parent = pj->get_parent_world_matrix(false);
        entry.view.begin_view_with_pose(parent, entry.view.get_pose());
        const math::matrix_4x4& vp = entry.view.view_projection_matrix_;
        for (int k = 0; k < 16; ++k)
            pov.at(0, row, k) = float(vp.data_[k]);

        // The centre is where the light leaves the projector: its view's eye
        // in world coordinates (the parent is the identity for a projector
        // at the root).
        const math::vector3d centre =
            math::transform_point(parent, render_math::translation(entry.view.get_pose()));
        const float texels[depth_renderer::params_width][4] = {
            {float(centre.x()), float(centre.y()), float(centre.z()), pj->enable_shadow_map_ ? 1.0f : 0.0f},
            {float(pj->blend_channel_) + 0.5f, 0.0f, 0.0f, float(entry.layer)},
            {float(entry.view.view_fovy_), float(entry.view.view_aspect_ratio_),
             float(pj->projector_power_ * 1000.0), float(pj->get_opacity())},
            {pj->enable_shading_ ? 1.0f : 0.0f, float(pj->texture_colorize_),
             float(pj->texture_projection_mix_), float(pj->shadow_map_z_offset_)},
            {float(pj->projector_resolution_[0]), float(pj->projector_resolution_[1]),
             float(pj->portal_density_), float(pj->portal_intensity_)},
            {float(pj->projection_color_[0]), float(pj->projection_color_[1]),
             float(pj->projection_color_[2]), pj->get_type() == moving_light_type ? 1.0f : 0.0f},
        };
        for (int c = 0; c < depth_renderer::params_width; ++c)
            for (int k = 0; k < 4; ++k)
                params.at(c, row, k) = texels[c][k];
        ++row;
    }
}

} // namespace krel::sg
