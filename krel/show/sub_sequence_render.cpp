// A sub-sequence's canvas for one frame: each active layer's content, then
// the layers composited in order, then the first layer's post-processing.
#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/krel_assert.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/player_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/layer_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/sub_sequence_impl.h"

#include <GL/glew.h>
#include <cmath>
#include <memory>

namespace krel::show
{

namespace
{

constexpr int32_t toggle_canvas_splitting = 36;
constexpr int32_t toggle_show_profilers = 52;
constexpr double controller_pixels = 314572.8;

bool toggle_on(int32_t id)
{
    return config_singleton::instance()->get_toggle(id);
}

// A profiler scope only while the profilers are shown.
std::unique_ptr<monitoring::profiler_scope> optional_scope(const std::string& name)
{
    if (!toggle_on(toggle_show_profilers))
        return nullptr;
    return std::make_unique<monitoring::profiler_scope>(name);
}

// The layer's texture, or the input picture when the layer holds exactly one
// clip and it is a canvas-input clip.
const gl::texture_rectangle* picture_of(layer* source, const gl::texture_rectangle* input)
{
    if (source == nullptr)
        return nullptr;
    const auto& clips = source->get_containers();
    if (clips.size() == 1 && clips[0] && clips[0]->get_state().get_media_mode() == media_mode_header)
        return input;
    return &source->get_output_texture();
}

void draw_over(const gl::texture_rectangle& texture, int32_t width, int32_t height)
{
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    texture.draw(0.0f, 0.0f, float(width), float(height), false, false, false);
}

} // namespace

std::pair<int32_t, int32_t> sub_sequence::controller_canvas_size(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || double(width) * double(height) <= controller_pixels)
        return {width, height};
    const double r = double(width) / double(height);
    int32_t w = int32_t(double(int32_t(std::sqrt(controller_pixels / r))) * r);
    w -= w % 8;
    int32_t h = int32_t(double(w) / r);
    h -= h % 2;
    return {w, h};
}

namespace
{

// An effect clip that snaps to its source takes the geometry of the source
// layer's current clip (position, scale, rotations, depth, rotation centre)
// and the region of the source's picture.
void inherit_geometry(layer& target, layer_container& clip, layer& source)
{
    const std::shared_ptr<layer_container> source_clip = source.get_current_container();
    if (!source_clip)
        return;
    const parameter_values& from = source_clip->get_parameter_values();
    parameter_values& to = clip.get_parameter_values();
    to.position_x = from.position_x;
    to.position_y = from.position_y;
    to.size_x = from.size_x;
    to.size_y = from.size_y;
    to.rotation_x = from.rotation_x;
    to.rotation_y = from.rotation_y;
    to.angle = from.angle;
    to.translate_z = from.translate_z;
    to.center_x = from.center_x;
    to.center_y = from.center_y;
    media::player* player = source.get_media_file();
    if (player != nullptr && player->has_region())
    {
        const media::media_region r = player->get_region();
        target.get_region_record() = {r.full_width, r.full_height, r.width, r.height, r.x, r.y};
    }
    else
        target.get_region_record() = source.get_region_record();
}

// The times an effect stack runs at: the show time, the time inside the clip,
// the layer's own clock, and whichever of the last two drives the clip.
media::fx::fx_times effect_times(const layer& l, const layer_container& clip, const timing::time& show_time)
{
    const timing::time clip_time = show_time - clip.get_start();
    const timing::time layer_time(double(l.get_clock_ms()) * 1000.0);
    const show_data* settings = l.get_settings();
    const bool free_run = clip.get_parameter_values().free_run || (settings != nullptr && settings->global_free_run);
    return {show_time, clip_time, layer_time, free_run ? layer_time : clip_time};
}

} // namespace

void sub_sequence::render(const timing::time& t, bool controller_rendering, int32_t width, int32_t height,
                          double speed, const gl::texture_rectangle* input, sub_sequence* free, bool skip,
                          unsigned format)
{
    const auto profile = optional_scope("sub-sequence :" + name_);
    const timing::time render_time = ite_ ? clock_->get_current_time() : t;

    gl::texture_rectangle* target = &output_texture_;
    if (output_texture_key_ >= 0)
    {
        target = &keyed_textures_.try_emplace(output_texture_key_, gl::texture_rectangle(true)).first->second;
        media::fx::fx_factory::instance()->current_output_index = output_texture_key_;
    }

    layer* first = layers_.empty() ? nullptr : layers_.front().get();
    const bool rendering = first != nullptr && enabled_ && (layers_.size() > 1 || input != nullptr) &&
                           first->is_visible() && (controller_rendering || first->get_alpha() > 0.0) && !skip;

    if (!rendering)
    {
        if (target->is_valid() && target->get_width() == 1 && target->get_height() == 1)
            return;
        framebuffer_.bind();
        target->ensure_size(1, 1, format);
        framebuffer_.attach_texture(*target, 0, 0);
        framebuffer_.push_viewport(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        framebuffer_.pop_viewport();
        framebuffer_.unbind();
        return;
    }

    math::quad mapping;
    if (toggle_on(toggle_canvas_splitting))
        mapping = canvas_quad_;
    if (controller_rendering)
        std::tie(width, height) = controller_canvas_size(width, height);
    else if (toggle_on(toggle_canvas_splitting))
    {
        const math::vector2d v0 = mapping.get_vertex(0);
        const math::vector2d v2 = mapping.get_vertex(2);
        if (v2.x() > v0.x() && v2.x() - v0.x() < 1.0)
            width = int32_t((v2.x() - v0.x()) * width);
        if (v2.y() > v0.y() && v2.y() - v0.y() < 1.0)
            height = int32_t((v2.y() - v0.y()) * height);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);

    // Post-processing: the layers go into the scratch texture and the first
    // layer draws that composite through its own clip into the canvas.
    const auto first_clip = first->get_containers().empty() ? nullptr : first->get_containers().front();
    const bool post = first_clip && first_clip->get_state().get_media_mode() != media_mode_empty && get_ppr();
    framebuffer_.bind();
    target->ensure_size(width, height, format);
    if (post)
        aux_texture_.ensure_size(width, height, format);
    gl::texture_rectangle& drawing = post ? aux_texture_ : *target;
    framebuffer_.attach_texture(drawing, 0, 0);
    framebuffer_.push_viewport(0, 0, width, height);
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);

    // Each layer's own content.
    for (const auto& owned : layers_)
    {
        layer& l = *owned;
        gl::debug_group_scope group(l.get_name());
        const auto layer_scope = optional_scope("layer : " + l.get_name());
        if (!l.is_active() || !l.is_visible())
        {
            l.release_textures();
            l.set_texture_ready(false);
            continue;
        }
        l.get_region_record() = {};
        const std::shared_ptr<layer_container> clip = l.get_current_container();
        if (!clip || clip->get_state().get_media_mode() == media_mode_empty)
            continue;
        const container_state& state = clip->get_state();
        layer* source_1 = find_layer_by_id(this, state.fs1, free);
        layer* source_2 = find_layer_by_id(this, state.fs2, free);
        const gl::texture_rectangle* picture_1 = picture_of(source_1, input);
        if (state.get_media_mode() == media_mode_proxy && state.psoi != 0)
            picture_1 = nullptr;
        if (state.get_media_mode() == media_mode_fx_stack && clip->get_parameter_values().snap_to_source &&
            source_1 != nullptr)
            inherit_geometry(l, *clip, *source_1);
        const gl::texture_rectangle* picture_2 = picture_of(source_2, input);
        if (state.fx_stack && state.get_media_mode() == media_mode_fx_stack)
            state.fx_stack->set_times(effect_times(l, *clip, render_time));
        if (state.get_media_mode() == media_mode_composer)
        {
            // This sub-sequence's layers, then the free sub-sequence's.
            std::vector<layer*> available;
            for (const auto& each : layers_)
                available.push_back(each.get());
            if (free != nullptr && free != this)
                for (const auto& each : free->get_layers())
                    available.push_back(each.get());
            l.set_composer_layers(std::move(available));
        }
        l.set_resolution(double(width), double(height));
        glClear(GL_COLOR_BUFFER_BIT);
        l.render_content(width, height, speed, picture_1, picture_2, screen_id_, canvas_quad_);
    }

    // The layers composited in order, each above the ones before it.
    {
        gl::debug_group_scope group("sub_sequence::render::layer compositing");
        const auto compositing_scope = optional_scope("layer compositing");
        framebuffer_.attach_texture(drawing, 0, 0);
        const math::vector2d v0 = mapping.get_vertex(0);
        const math::vector2d v2 = mapping.get_vertex(2);
        const bool wrap = v2.x() > 1.001;
        target->set_parameter(GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        target->set_parameter(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(width * v0.x(), width * v2.x(), height * v0.y(), height * v2.y(), -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const GLboolean blend = glIsEnabled(GL_BLEND);
        glEnable(GL_BLEND);
        if (input != nullptr && input->is_valid())
            draw_over(*input, width, height);
        const double master = first->get_alpha();
        for (const auto& owned : layers_)
        {
            layer& l = *owned;
            const std::shared_ptr<layer_container> clip = l.get_current_container();
            if (!clip || clip->get_state().get_media_mode() == media_mode_empty || !l.is_active() ||
                !l.is_visible())
                continue;
            const int32_t mask_id = clip->get_state().alpha_transfer.lsi;
            layer* mask_layer = mask_id == -1 ? nullptr : find_layer_by_id(this, mask_id, free);
            l.render(width, height, wrap, nullptr,
                     mask_layer != nullptr ? &mask_layer->get_output_texture() : nullptr, master);
        }
        if (!blend)
            glDisable(GL_BLEND);
    }

    if (post)
    {
        gl::debug_group_scope group("sub_sequence::render::post processing");
        const auto post_scope = optional_scope("post_processing rendering");
        framebuffer_.attach_texture(*target, 0, 0);
        const GLboolean blend = glIsEnabled(GL_BLEND);
        glEnable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT);
        const std::shared_ptr<layer_container> clip = first->get_current_container();
        if (clip && clip->get_state().get_media_mode() != media_mode_empty && first->is_active() &&
            first->is_visible())
            first->render(width, height, false, &aux_texture_, nullptr, 1.0);
        if (!blend)
            glDisable(GL_BLEND);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (depth)
        glEnable(GL_DEPTH_TEST);
    framebuffer_.pop_viewport();
    framebuffer_.unbind();
}

} // namespace krel::show

namespace krel::show
{

void sub_sequence::cross_fade(const gl::texture_rectangle& cross_tex, double x)
{
    if (x < 0.0)
        return;
    if (!report_assertion(cross_tex.is_valid(), "cross_tex.is_valid()", "sub_sequence_impl.hpp", __LINE__))
        return;
    const int32_t w = cross_tex.get_width();
    const int32_t h = cross_tex.get_height();
    const unsigned format = cross_tex.get_format();
    framebuffer_.bind();
    framebuffer_.push_viewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    if (x != 0.0)
    {
        aux_texture_.ensure_size(w, h, format);
        framebuffer_.attach_texture(aux_texture_, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnable(GL_BLEND);
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
        glBlendColor(1.0f, 1.0f, 1.0f, float(1.0 - x));
        cross_tex.draw(0.0f, 0.0f, float(w), float(h), false, false, false);
        if (output_texture_.is_valid())
        {
            glBlendColor(1.0f, 1.0f, 1.0f, float(x));
            output_texture_.draw(0.0f, 0.0f, float(w), float(h), false, false, false);
        }
        glDisable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
    // The mix goes into the canvas through the scratch texture, so the
    // canvas is never read while it is written.
    output_texture_.ensure_size(w, h, format);
    framebuffer_.attach_texture(output_texture_, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_BLEND);
    (x != 0.0 ? aux_texture_ : cross_tex).draw(0.0f, 0.0f, float(w), float(h), false, false, false);
    if (blend)
        glEnable(GL_BLEND);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    framebuffer_.pop_viewport();
    framebuffer_.unbind();
}

} // namespace krel::show

namespace krel::show
{

void sub_sequence::cross_fade_outputs(const std::map<int32_t, gl::texture_rectangle>& other, double x)
{
    if (x < 0.0)
        return;
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    for (const auto& [index, cross_tex] : other)
    {
        gl::texture_rectangle& own =
            keyed_textures_.try_emplace(index, gl::texture_rectangle(true)).first->second;
        if (!report_assertion(cross_tex.is_valid(), "cross_tex.is_valid()", "sub_sequence_impl.hpp",
                              __LINE__))
            continue;
        const int32_t w = cross_tex.get_width();
        const int32_t h = cross_tex.get_height();
        framebuffer_.bind();
        framebuffer_.push_viewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_BLEND);
        if (x != 0.0)
        {
            aux_texture_.ensure_size(w, h, GL_RGB);
            framebuffer_.attach_texture(aux_texture_, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            cross_tex.draw(0.0f, 0.0f, float(w), float(h), false, false, false);
            if (own.is_valid())
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
                glBlendColor(1.0f, 1.0f, 1.0f, float(x));
                own.draw(0.0f, 0.0f, float(w), float(h), false, false, false);
                glDisable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
            }
        }
        own.ensure_size(w, h, GL_RGB);
        framebuffer_.attach_texture(own, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        (x != 0.0 ? aux_texture_ : cross_tex).draw(0.0f, 0.0f, float(w), float(h), false, false, false);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        framebuffer_.pop_viewport();
        framebuffer_.unbind();
    }
    if (blend)
        glEnable(GL_BLEND);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

} // namespace krel::show
