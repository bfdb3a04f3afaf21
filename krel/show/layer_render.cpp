// A layer's picture for one frame: the clip's content rendered into the
// layer texture (with the cross-dissolve of a media clip replacing another),
// and that texture composited into the bound canvas with the clip's
// opacity, fades, blend mode and transform.
#include "krel/config_singleton_impl.h"
#include "krel/gl/state_keeper.h"
#include "krel/input_device/input_device.h"
#include "krel/input_device/input_device_manager.h"
#include "krel/krel_assert.h"
#include "krel/media/fx/blend_modes.h"
#include "krel/media/fx/countdown_fx.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/fx/transform_fx.h"
#include "krel/media/fx/velkran_fx_impl.h"
#include "krel/media/player_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/layer_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_services.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "layer_impl.hpp";
constexpr int32_t toggle_threaded_pbo = 30;
constexpr int32_t toggle_disable_rt_splitting = 33;
constexpr int32_t toggle_canvas_splitting = 36;
constexpr int32_t toggle_show_profilers = 52;

// Size modes of effect clips against their source picture (the clip's
// scaling quality).
constexpr int32_t size_mode_limit_to_source = 0;
constexpr int32_t size_mode_raise_to_source = 2;

bool toggle_on(int32_t id)
{
    return config_singleton::instance()->get_toggle(id);
}

// The one transform effect every clip is drawn through, made on first use and
// kept until the GL resources go; null when the factory cannot make it.
// Draws are strictly sequential on the main thread.
std::unique_ptr<media::fx::light_fx>& transform_slot()
{
    static std::unique_ptr<media::fx::light_fx> effect;
    return effect;
}

media::fx::transform_fx* shared_transform()
{
    std::unique_ptr<media::fx::light_fx>& effect = transform_slot();
    if (!effect)
        effect = media::fx::fx_factory::instance()->create_fx("transform_fx");
    return dynamic_cast<media::fx::transform_fx*>(effect.get());
}

// The scene-render effect of Virtual Projector clips, made once on first use
// and kept, like the transform effect. Made at most once per GL lifetime, so
// a factory without it is asked (and warns) only once.
struct projector_effect_slot
{
    std::unique_ptr<media::fx::light_fx> effect;
    bool tried = false;
};

projector_effect_slot& projector_slot()
{
    static projector_effect_slot slot;
    return slot;
}

media::fx::velkran_fx* shared_projector_effect()
{
    projector_effect_slot& slot = projector_slot();
    if (!slot.tried)
    {
        slot.tried = true;
        slot.effect = media::fx::fx_factory::instance()->create_fx("velkran_fx");
    }
    return dynamic_cast<media::fx::velkran_fx*>(slot.effect.get());
}

// The content size of an effect clip after its size mode against the source
// picture: limited to it, raised to it, or kept.
std::pair<int32_t, int32_t> apply_size_mode(int32_t mode, int32_t width, int32_t height, int32_t source_width,
                                            int32_t source_height)
{
    if (mode == size_mode_limit_to_source)
        return {std::min(width, source_width), std::min(height, source_height)};
    if (mode == size_mode_raise_to_source)
        return {std::max(width, source_width), std::max(height, source_height)};
    return {width, height};
}

bool uses_background(int32_t blend_mode)
{
    return (blend_mode >= 10 && blend_mode <= 13) || (blend_mode >= 15 && blend_mode <= 25);
}

// The clip's transform values into the shared effect.
void hand_settings(media::fx::transform_fx& fx, const layer_container& clip, int32_t blend_mode)
{
    const parameter_values& v = clip.get_parameter_values();
    fx.rotate_x_ = v.rotation_x;
    fx.rotate_y_ = v.rotation_y;
    fx.rotate_z_ = v.angle;
    fx.perspective_ = v.perspective;
    fx.brightness_ = v.brightness;
    fx.contrast_ = v.contrast;
    fx.gamma_r_ = fx.gamma_g_ = fx.gamma_b_ = v.gamma;
    fx.hue_ = v.hue;
    fx.saturation_ = v.saturation;
    fx.color_r_ = v.color_r;
    fx.color_g_ = v.color_g;
    fx.color_b_ = v.color_b;
    fx.crop_left_ = v.crop_left;
    fx.crop_right_ = v.crop_right;
    fx.crop_top_ = v.crop_top;
    fx.crop_bottom_ = v.crop_bottom;
    fx.crop_soft_edge_ = v.crop_soft_edge;
    fx.crop_pan_x_ = v.crop_pan_x;
    fx.crop_pan_y_ = v.crop_pan_y;
    fx.crop_resize_ = v.crop_resize ? 1.0 : 0.0;
    // Splitting the canvas draws parts of a picture; averaging would blur
    // their seams.
    fx.smooth_downscale_ = v.downscale_hq && !toggle_on(toggle_canvas_splitting);
    fx.blend_mode_ = blend_mode;
    const alpha_transfer_settings& a = clip.get_state().alpha_transfer;
    fx.alpha_offset_ = a.ab;
    fx.alpha_gain_ = a.ac;
    fx.alpha_gamma_ = a.ag;
    fx.alpha_invert_ = a.aiv;
    fx.alpha_from_luma_ = a.afi;
    fx.alpha_show_ = a.sa;
}

void set_texture_matrix(double tx, double ty, double sx, double sy, bool scale)
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslated(tx, ty, 0.0);
    if (scale)
        glScaled(sx, sy, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

void layer::release_shared_effects()
{
    transform_slot().reset();
    projector_slot() = {};
}

void layer::draw_clip(layer_container* clip, media::player* player, int32_t width, int32_t height, bool wrap,
                      const gl::texture_rectangle* source, const gl::texture_rectangle* mask,
                      double master_alpha, bool& ready, gl::texture_rectangle& picture, bool apply_blend_mode)
{
    if (clip == nullptr)
        return;
    const container_state& state = clip->get_state();
    const int32_t mode = state.get_media_mode();
    const gl::texture_rectangle* drawn = &picture;
    if (mode == media_mode_header)
    {
        if (source == nullptr)
        {
            ready = false;
            return;
        }
        ready = source->is_valid();
        drawn = source;
    }
    if (!ready)
        return;

    const parameter_values& values = clip->get_parameter_values();
    const int32_t blend_mode = values.blend_mode;
    const auto m = float(master_alpha);
    const auto f = float(values.opacity * state.auto_fade_factor * alpha_);
    glColor4f(m, m, m, f);
    if (apply_blend_mode)
    {
        glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
        media::fx::set_blend_state(blend_mode);
        const std::array<float, 4> c = media::fx::blend_drawing_color(blend_mode, m, f);
        glColor4f(c[0], c[1], c[2], c[3]);
    }

    media::fx::transform_fx* fx = shared_transform();
    const bool background = uses_background(blend_mode);
    if (fx != nullptr)
    {
        hand_settings(*fx, *clip, blend_mode);
        fx->set_input_texture(0, *drawn);
        fx->set_input_texture(2, mask != nullptr ? *mask : gl::texture_rectangle(true));
        gl::texture_rectangle& back = render_textures_[3];
        if (background)
        {
            GLint viewport[4] = {0, 0, 1, 1};
            glGetIntegerv(GL_VIEWPORT, viewport);
            if (width <= 1 && height <= 1)
                back.read_gl_buffer(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGB, GL_RGB,
                                    GL_UNSIGNED_BYTE);
            else
                back.read_gl_buffer(0, 0, width, height, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE);
            fx->set_input_texture(1, back);
        }
        else
            fx->set_input_texture(1, gl::texture_rectangle(true));
    }

    if (fx != nullptr && drawn->is_valid())
    {
        const auto px = float(values.position_x);
        const auto py = float(values.position_y);
        const auto ox = float(values.center_x);
        const auto oy = float(values.center_y);
        const auto sx = float(values.size_x);
        const auto sy = float(values.size_y);
        media::media_region region;
        double kx = 1.0;
        double ky = 1.0;
        bool has_region = false;
        if (mode == media_mode_media && player != nullptr && player->has_region())
        {
            region = player->get_region();
            has_region = true;
            const auto decoder = player->get_decoder();
            if (decoder && decoder->get_type() == media::decoder_kind_vci && region.width >= 1 &&
                region.height >= 1)
            {
                kx = double(player->get_width()) / double(region.width);
                ky = double(player->get_height()) / double(region.height);
            }
        }
        else if (region_[0] >= 1)
        {
            region = {region_[0], region_[1], region_[2], region_[3], region_[4], region_[5]};
            has_region = true;
            if (region.full_width > 0 && region.full_height > 0 && region.width > 0 && region.height > 0)
            {
                kx = double(drawn->get_width()) / double(region.width);
                ky = double(drawn->get_height()) / double(region.height);
            }
        }

        if (!has_region)
        {
            if (mode != media_mode_cue)
            {
                if (toggle_on(toggle_canvas_splitting) &&
                    (mode == media_mode_fx_stack || mode == media_mode_proxy || mode == media_mode_composer ||
                     mode == media_mode_virtual_projector || mode == media_mode_fx_graph))
                {
                    const math::vector2d v0 = quad_.get_vertex(0);
                    const math::vector2d extent = quad_.size();
                    if (extent.x() > 0.0 && extent.y() > 0.0)
                        set_texture_matrix(-double(drawn->get_width()) * v0.x() / extent.x(),
                                           -double(drawn->get_height()) * v0.y() / extent.y(),
                                           1.0 / extent.x(), 1.0 / extent.y(), true);
                }
                fx->draw(width, height, px, py, 0.0f, ox, oy, sx, sy);
            }
        }
        else
        {
            const bool scale = region.width > 0 && region.height > 0;
            const double rx = scale ? double(region.full_width) / double(region.width) : 1.0;
            const double ry = scale ? double(region.full_height) / double(region.height) : 1.0;
            set_texture_matrix(-kx * region.x, -ky * region.y, rx, ry, scale);
            fx->draw(width, height, px, py, 0.0f, ox, oy, sx, sy);
            if (wrap)
            {
                // The part that leaves the canvas on the right enters again
                // on the left.
                set_texture_matrix(double(region.full_width - region.x) * kx, -ky * region.y, rx, ry, scale);
                fx->draw(width, height, px + 1.0f, py, 0.0f, ox, oy, sx, sy);
            }
        }
    }

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    if (fx != nullptr && background)
        fx->set_input_texture(1, gl::texture_rectangle(true));
    if (apply_blend_mode)
    {
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

void layer::render(int32_t width, int32_t height, bool wrap, const gl::texture_rectangle* source,
                   const gl::texture_rectangle* mask, double master_alpha)
{
    gl::texture_rectangle& texture = render_textures_[0];
    if (mix_)
    {
        if (texture_ready_ && texture.is_valid())
        {
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            texture.draw(0.0f, 0.0f, float(width), float(height), false, false, false);
        }
        return;
    }
    const std::shared_ptr<layer_container> clip = get_current_container();
    draw_clip(clip.get(), media_file_.get(), width, height, wrap, source, mask, master_alpha, texture_ready_,
              texture, true);
}

void layer::update_decoder_region(const math::quad& quad)
{
    if (!report_assertion(media_file_ != nullptr, "media_file_ != 0", source_file, __LINE__))
        return;
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (!clip || clip->get_state().get_media_mode() != media_mode_media || !media_file_->is_open())
        return;
    math::quad region;
    const parameter_values& v = clip->get_parameter_values();
    if (!toggle_on(toggle_disable_rt_splitting) && v.rt_splitting)
    {
        const double angle = v.angle * M_PI / 180.0;
        const bool centred = std::abs(v.position_x - 0.5) <= 1e-4 && std::abs(v.position_y - 0.5) <= 1e-4 &&
                             std::abs(v.size_x - 1.0) <= 1e-4 && std::abs(v.size_y - 1.0) <= 1e-4 &&
                             std::abs(angle) <= 1e-4;
        if (centred)
            region = quad;
        else
        {
            const double cw = resolution_.first > 0.0 ? resolution_.first : 1.0;
            const double ch = resolution_.second > 0.0 ? resolution_.second : 1.0;
            const double c = std::cos(-angle);
            const double s = std::sin(-angle);
            for (int i = 0; i < 4; ++i)
            {
                const math::vector2d corner = quad.get_vertex(i);
                double x = corner.x() - v.position_x;
                double y = corner.y() - v.position_y;
                if (std::abs(angle) > 1e-4)
                {
                    // Rotated back about the rotation centre, in the pixels of
                    // the canvas so that non-square canvases turn truly.
                    const double px = (x - v.center_x) * cw;
                    const double py = (y - v.center_y) * ch;
                    x = (c * px - s * py) / cw + v.center_x;
                    y = (s * px + c * py) / ch + v.center_y;
                }
                x = v.size_x != 0.0 ? x / v.size_x : 0.0;
                y = v.size_y != 0.0 ? y / v.size_y : 0.0;
                region.set_vertex(
                    i, math::vector2d(std::clamp(x + 0.5, 0.0, 1.0), std::clamp(y + 0.5, 0.0, 1.0)));
            }
        }
    }
    const math::vector2d a = region.get_vertex(0);
    const math::vector2d b = region.get_vertex(2);
    media_file_->set_visible_region(a.x(), a.y(), b.x(), b.y());
}

void layer::render_content(int32_t width, int32_t height, double speed, const gl::texture_rectangle* source_1,
                           const gl::texture_rectangle* source_2, int32_t screen_id, const math::quad& quad)
{
    if (!report_assertion(media_file_ != nullptr, "media_file_ != 0", source_file, __LINE__))
        return;
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (!clip || clip->get_state().get_media_mode() != media_mode_composition)
    {
        texture_ready_ = false;
        mix_ = false;
    }
    const double now_ms = timing::get_precise_time();
    const double elapsed_ms = previous_render_ms_ > 0.0 ? now_ms - previous_render_ms_ : 0.0;
    previous_render_ms_ = now_ms;
    if (!clip)
        return;
    container_state& state = clip->get_state();
    const parameter_values& values = clip->get_parameter_values();
    const int32_t mode = state.get_media_mode();
    const auto profile = toggle_on(toggle_show_profilers)
                             ? std::make_unique<monitoring::profiler_scope>("clip - " + clip->get_display_name())
                             : nullptr;

    int32_t content_w = std::min(int32_t(std::abs(values.size_x) * width), width);
    int32_t content_h = std::min(int32_t(std::abs(values.size_y) * height), height);
    if (content_w == 0 || content_h == 0)
        return;

    gl::texture_rectangle& texture = render_textures_[0];
    if (mode == media_mode_media && media_file_->is_open())
    {
        if (toggle_on(toggle_threaded_pbo) && media_file_->has_video())
        {
            texture_ready_ = media_file_->take_async_texture(texture) && texture.is_valid();
            return;
        }
        // The player's gain, routing and timeline sync.
        refresh_media_file();
        update_decoder_region(quad);

        bool dissolving = false;
        double p = 1.0;
        if (state.cross_mix_duration > 0.0)
        {
            p = double(timing::get_time_ms() - cross_start_ms_) / (state.cross_mix_duration * 1000.0);
            dissolving = p < 1.0;
        }
        const bool outgoing_open = cross_media_file_ && cross_media_file_->is_open();
        if (dissolving)
        {
            media_file_->set_frame_blending(false);
            if (outgoing_open)
                cross_media_file_->set_frame_blending(false);
            const double target = values.volume * crossfade_gain_ * std::max(state.auto_fade_factor, 0.01);
            media_file_->set_audio_gain(target * crossfade_gain_ * std::max(p, 0.01));
            if (outgoing_open)
            {
                // The outgoing level is scaled from where it stood when the
                // dissolve began: scaling the current gain every frame would
                // multiply the factors of all the frames together.
                if (dissolve_level_start_ms_ != cross_start_ms_)
                {
                    dissolve_level_start_ms_ = cross_start_ms_;
                    dissolve_out_level_ = cross_media_file_->get_audio_gain();
                }
                cross_media_file_->set_audio_gain(dissolve_out_level_ * crossfade_gain_ *
                                                  std::max(1.0 - p, 0.01));
            }
        }
        else if (outgoing_open)
        {
            close_player(*cross_media_file_);
            for (gl::texture_rectangle& t : render_textures_)
                t.reset_shared_data();
        }

        gl::texture_rectangle& incoming = render_textures_[2];
        if (global_free_run() || values.free_run)
        {
            if (!dissolving)
            {
                media_file_->set_frame_blending(values.frame_blending);
                media_file_->render_current(texture);
                texture_ready_ = texture.is_valid();
                return;
            }
            media_file_->set_frame_blending(false);
            media_file_->render_current(incoming);
        }
        else
        {
            const double position = get_expected_media_frame();
            const double fraction = std::abs(position - double(int64_t(position)));
            if (media_file_->has_video())
            {
                if (!dissolving)
                {
                    media_file_->set_frame_blending(values.frame_blending);
                    media_file_->render(texture, int32_t(position), values.frame_accurate ? 0.0 : fraction);
                    texture_ready_ = true;
                    return;
                }
                media_file_->set_frame_blending(false);
                media_file_->render_frame(incoming, int32_t(position), false);
                texture_ready_ = true;
            }
        }
        if (!dissolving)
            return;

        gl::texture_rectangle& outgoing = render_textures_[1];
        if (outgoing_open)
        {
            cross_media_file_->set_frame_blending(false);
            cross_media_file_->render_current(outgoing);
        }
        if (!outgoing.is_valid() && !incoming.is_valid())
            return;
        const int32_t w = std::max(outgoing.is_valid() ? outgoing.get_width() : 0,
                                   incoming.is_valid() ? incoming.get_width() : 0);
        const int32_t h = std::max(outgoing.is_valid() ? outgoing.get_height() : 0,
                                   incoming.is_valid() ? incoming.get_height() : 0);
        const auto draw_side = [&](layer_container* side, media::player* player, gl::texture_rectangle& frame)
        {
            if (side == nullptr || player == nullptr || !player->is_open() || !frame.is_valid())
            {
                glClear(GL_COLOR_BUFFER_BIT);
                return;
            }
            parameter_values& v = side->get_parameter_values();
            const bool hq = v.downscale_hq;
            v.downscale_hq = false;
            bool ready = true;
            draw_clip(side, player, 1, 1, false, nullptr, nullptr, 1.0, ready, frame, false);
            v.downscale_hq = hq;
        };
        draw_into_texture(w, h,
                          [&]
                          {
                              glDisable(GL_BLEND);
                              draw_side(cross_container_.get(), cross_media_file_.get(), outgoing);
                              glEnable(GL_BLEND);
                              glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
                              glBlendColor(1.0f, 1.0f, 1.0f, float(p));
                              if (clip.get() != nullptr && media_file_->is_open() && incoming.is_valid())
                                  draw_side(clip.get(), media_file_.get(), incoming);
                              glDisable(GL_BLEND);
                              glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                              glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
                          });
        texture_ready_ = true;
        mix_ = true;
        return;
    }

    switch (mode)
    {
    case 2:
        texture_ready_ = true;
        break;
    case media_mode_proxy:
        if (source_1 != nullptr)
        {
            texture = *source_1;
            texture_ready_ = texture.is_valid();
        }
        break;
    case media_mode_fx_stack:
    {
        media::fx::stack_fx* stack = state.fx_stack.get();
        if (stack == nullptr)
            break;
        const bool first = source_1 != nullptr && source_1->is_valid();
        const bool second = source_2 != nullptr && source_2->is_valid();
        if (first)
        {
            const int32_t sw = std::max(source_1->get_width(), second ? source_2->get_width() : 0);
            const int32_t sh = std::max(source_1->get_height(), second ? source_2->get_height() : 0);
            std::tie(content_w, content_h) = apply_size_mode(values.scaling_quality, content_w, content_h, sw, sh);
        }
        const int32_t inputs = stack->update_input_count();
        // A stack without the pictures it takes draws nothing.
        if ((inputs >= 1 && !first) || (inputs >= 2 && !second))
            break;
        const gl::texture_rectangle none(true);
        stack->set_input_texture(0, first ? *source_1 : none);
        stack->set_input_texture(1, second ? *source_2 : none);
        media::fx::fx_factory::instance()->current_screen_id = screen_id;
        stack->set_time_ms(stack->get_time_ms() + elapsed_ms);
        stack->set_time(int64_t(elapsed_ms * 1000.0));
        if (settings_ != nullptr)
            for (const media::fx::stack_entry& entry : stack->get_entries())
                if (auto* countdown = dynamic_cast<media::fx::countdown_fx*>(entry.fx.get()))
                {
                    // A countdown shows the sync master's system time: the
                    // show's sync messages carry it from now on.
                    settings_->get_clock().set_send_system_time(true);
                    countdown->set_current_date_time(settings_->get_clock().get_master_system_time());
                    break;
                }
        const int32_t own_w = stack->get_output_width();
        const int32_t own_h = stack->get_output_height();
        stack->run(own_w >= 1 ? own_w : content_w, own_h >= 1 ? own_h : content_h);
        texture = stack->get_result();
        texture_ready_ = true;
        break;
    }
    case media_mode_composer:
    {
        const composer_settings& composer = clip->get_composer();
        int32_t w = content_w;
        int32_t h = content_h;
        if (composer.use_custom_resolution)
        {
            w = std::clamp(composer.width, 1, std::max(content_w, 1));
            h = std::clamp(composer.height, 1, std::max(content_h, 1));
        }
        texture.ensure_size(w, h, gl::default_internal_format());
        framebuffer_.bind();
        framebuffer_.attach_texture(texture, 0, 0);
        framebuffer_.push_viewport(0, 0, w, h);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        render_composer(composer, w, h, quad);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        texture_ready_ = true;
        framebuffer_.pop_viewport();
        framebuffer_.unbind();
        break;
    }
    case media_mode_input_device:
    {
        // A missing device leaves the texture as it was (and not drawn).
        const std::shared_ptr<input_device::input_device> device =
            input_device::input_device_manager::instance()->get_device(state.ii);
        if (device)
        {
            texture = device->get_texture();
            texture_ready_ = texture.is_valid();
        }
        break;
    }
    case media_mode_virtual_projector:
    {
        const bool first = source_1 != nullptr && source_1->is_valid();
        if (first)
            std::tie(content_w, content_h) = apply_size_mode(values.scaling_quality, content_w, content_h,
                                                             source_1->get_width(), source_1->get_height());
        media::fx::velkran_fx* effect = shared_projector_effect();
        if (effect == nullptr || effect->get_input_count() < 1 || !first)
            break;
        effect->set_input_texture(0, *source_1);
        effect->set_current_model(screen_id);
        effect->set_current_virtual_camera(state.vri);
        effect->set_velkran_rendering(true);
        effect->set_world_transform(true);
        effect->set_use_shadows(state.vrs);
        effect->set_normal_shading(state.vra);
        effect->set_inner_fade(state.vrif);
        effect->set_outer_fade(state.vrof);
        effect->set_vertex_clipping_distance(state.vcvcd);
        draw_into_texture(content_w, content_h, [&] { effect->run(content_w, content_h); });
        texture_ready_ = true;
        break;
    }
    case media_mode_scheduler:
        draw_into_texture(content_w, content_h,
                          [&]
                          {
                              if (scheduler_service* scheduler = show_services::scheduler())
                                  scheduler->render_playlist(state.scheduler_playlist_id, content_w, content_h,
                                                             1.0f);
                          });
        texture_ready_ = true;
        break;
    default:
        // Cues, particle systems, volumetric effects, effect graphs, shadow
        // sessions, graphs, markers and canvas-input clips draw nothing here.
        static_cast<void>(speed);
        break;
    }
}

void layer::draw_into_texture(int32_t width, int32_t height, const std::function<void()>& draw)
{
    gl::texture_rectangle& texture = render_textures_[0];
    texture.ensure_size(width, height, gl::default_internal_format());
    framebuffer_.bind();
    framebuffer_.attach_texture(texture, 0, 0);
    framebuffer_.push_viewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    draw();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    framebuffer_.pop_viewport();
    framebuffer_.unbind();
}

void layer::render_composer(const composer_settings& composer, int32_t width, int32_t height,
                            const math::quad& quad)
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_BLEND);
    const auto find = [this](int32_t id) -> layer*
    {
        for (layer* candidate : composer_layers_)
            if (candidate != nullptr && candidate->get_id() == id)
                return candidate;
        return nullptr;
    };
    for (const layer_parameters& entry : composer.sources)
    {
        layer* source = find(entry.id);
        // The composer's own layer is not among its sources: drawing it
        // would read the texture being drawn.
        if (source == nullptr || source == this)
            continue;
        const std::shared_ptr<layer_container> source_clip = source->get_current_container();
        if (!source_clip || source_clip->get_state().get_media_mode() == media_mode_empty)
            continue;
        parameter_values& values = source_clip->get_parameter_values();
        const int32_t own_mode = values.blend_mode;
        const double own_opacity = values.opacity;
        if (!composer.use_source_alpha)
        {
            values.blend_mode = entry.blend_mode;
            values.opacity = entry.alpha;
        }
        const int32_t mask_id = source_clip->get_state().alpha_transfer.lsi;
        layer* mask_layer = mask_id == -1 ? nullptr : find(mask_id);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        if (toggle_on(toggle_canvas_splitting))
        {
            const math::vector2d v0 = quad.get_vertex(0);
            const math::vector2d v2 = quad.get_vertex(2);
            glOrtho(width * v0.x(), width * v2.x(), height * v0.y(), height * v2.y(), -1.0, 1.0);
        }
        else
            glOrtho(0.0, double(width), 0.0, double(height), -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        source->render(width, height, false, nullptr,
                       mask_layer != nullptr ? &mask_layer->get_output_texture() : nullptr, 1.0);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        values.blend_mode = own_mode;
        values.opacity = own_opacity;
    }
    glDisable(GL_BLEND);
}

} // namespace krel::show
