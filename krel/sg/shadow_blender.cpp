#include "krel/sg/shadow_blender.h"

#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/krel_assert.h"
#include "krel/sg/object.h"
#include "krel/sg/render_math.h"
#include "krel/sg/view_control.h"

#include <GL/glew.h>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/shadow_blender";

namespace diffusion_fp
{
constexpr int prev_tex = 0, update_tex = 1, tex_ratio = 2, frame_count = 3;
}

// Sizes a field texture. Storage made at a new size may be recycled from
// another texture and hold its picture (another projector's field, an
// atlas of fewer tiles): a field starts from nothing, so what a projector
// gets does not depend on what was drawn before it.
void ensure_empty_when_resized(gl::texture& texture, int32_t width, int32_t height, unsigned format)
{
    const bool kept = texture.is_valid() && texture.get_width() == width && texture.get_height() == height &&
                      texture.get_format() == format;
    texture.ensure_size(width, height, format);
    if (!kept && texture.is_valid())
        glClearTexImage(texture.get_id(), 0, GL_RGBA, GL_FLOAT, nullptr);
}

} // namespace

shadow_blender::shadow_blender() = default;

void shadow_blender::run(int32_t projector_id, const std::vector<primitive*>& primitives,
                         const math::affine_3x4& parent_matrix, view_control& view,
                         const std::array<int32_t, 2>& resolution)
{
    gl::GFX* gfx = gl::GFX::instance();
    auto slot_it = slots_.find(projector_id);
    if (slot_it == slots_.end())
        slot_it = slots_.emplace(projector_id, static_cast<int32_t>(slots_.size())).first;
    const int32_t slot = slot_it->second;
    width_ = resolution[0];
    height_ = resolution[1];

    projector_record& record = records_[projector_id];
    while (record.diffusion.size() > 2)
        record.diffusion.pop_back();
    while (record.diffusion.size() < 2)
        record.diffusion.emplace_back(true);
    record.silhouette.ensure_size(width_, height_, GL_RGB);
    const int32_t w = record.silhouette.get_width();
    const int32_t h = record.silhouette.get_height();

    {
        gl::state_keeper blend(gl::gs_blend);
        gl::state_keeper depth(gl::gs_depth_test);
        gl::state_keeper colour(gl::gs_current_color);
        gl::state_keeper blend_src(gl::gs_blend_src);
        gl::state_keeper blend_dst(gl::gs_blend_dst);
        gl::state_keeper clear_colour(gl::gs_color_clear_value);
        gfx->set_blend(true);
        gfx->set_depth_test(true);
        render_framebuffer_.bind();
        render_framebuffer_.attach_texture(record.silhouette, 0, 0);
        render_framebuffer_.attach_current();
        render_framebuffer_.push_viewport(0, 0, w, h);
        glBlendFunc(GL_ONE, GL_ZERO);
        gfx->set_clear_color(0.0f, 0.0f, 0.0f, 0.0f);
        gfx->clear();
        gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
        view.begin_view_with_aspect(parent_matrix, double(w) / double(h > 0 ? h : 1),
                                    render_math::identity4());
        for (primitive* p : primitives)
        {
            auto* o = dynamic_cast<object*>(p);
            if (!o || !(o->get_opacity() > 0.0) || !o->is_a(default_object_type) || o->blend_mode != 5)
                continue;
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            o->gl_mult_matrix(true);
            o->quick_render(true);
            glPopMatrix();
        }
        render_framebuffer_.pop_viewport();
        render_framebuffer_.unbind();
    }

    gl::texture_rectangle& source = record.diffusion[size_t(record.step_counter % 2)];
    gl::texture_rectangle& target = record.diffusion[size_t((record.step_counter + 1) % 2)];
    ++record.step_counter;
    ensure_empty_when_resized(source, width_, height_, GL_RGBA32F);
    ensure_empty_when_resized(target, width_, height_, GL_RGBA32F);
    {
        // One step of the field: a plain copy through the program, whatever
        // blending the caller has on.
        gl::state_keeper blend(gl::gs_blend);
        gl::state_keeper depth(gl::gs_depth_test);
        gfx->set_blend(false);
        gfx->set_depth_test(false);
        render_framebuffer_.bind();
        render_framebuffer_.attach_texture(target, 0, 0);
        render_framebuffer_.push_viewport(0, 0, w, h);
        shadow_diffusion_fp.set_parameter_sampler(diffusion_fp::prev_tex, source.get_id());
        shadow_diffusion_fp.set_parameter_sampler(diffusion_fp::update_tex, record.silhouette.get_id());
        shadow_diffusion_fp.set_parameter_2d(diffusion_fp::tex_ratio, float(source.get_width()),
                                             float(source.get_height()));
        shadow_diffusion_fp.set_parameter_1d(diffusion_fp::frame_count, float(record.frame_count));
        shadow_diffusion_fp.enable();
        source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
        shadow_diffusion_fp.disable();
        render_framebuffer_.pop_viewport();
        render_framebuffer_.unbind();
    }

    view.pop_view();
    copy_to_atlas(projector_id, slot, target);
    ++record.frame_count;
}

void shadow_blender::copy_to_atlas(int32_t projector_id, int32_t slot, const gl::texture& texture)
{
    const auto count = static_cast<int32_t>(records_.size());
    records_[projector_id];
    if (count == 0)
        return;
    if (!report_assertion(slot >= 0 && slot < count, "pj_idx >= 0 && pj_idx < count", source_file, __LINE__))
        return;
    gl::GFX* gfx = gl::GFX::instance();
    ensure_empty_when_resized(atlas_, count * width_, height_, GL_RGBA32F);
    atlas_framebuffer_.bind();
    atlas_framebuffer_.attach_texture(atlas_, 0, 0);
    atlas_framebuffer_.push_viewport(slot * width_, 0, width_, height_);
    {
        gl::state_keeper blend(gl::gs_blend);
        gl::state_keeper depth(gl::gs_depth_test);
        gl::state_keeper colour(gl::gs_current_color);
        gl::state_keeper blend_src(gl::gs_blend_src);
        gl::state_keeper blend_dst(gl::gs_blend_dst);
        gfx->set_blend(true);
        glBlendFunc(GL_ONE, GL_ZERO);
        gfx->set_depth_test(false);
        gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
        texture.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    }
    atlas_framebuffer_.pop_viewport();
    atlas_framebuffer_.unbind();
}

} // namespace krel::sg
