// A sequence's canvases for one frame: the free sub-sequence, then one
// canvas per screen, handed to the screen objects.
#include "krel/color_correction_interface_impl.h"
#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/scene_queries.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/sequence_proxy_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_services.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_code_chase.h"
#include "krel/show/time_code_data.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <tuple>

namespace krel::show
{

namespace
{

constexpr int32_t display_mode_decorative = 1;
constexpr int32_t display_mode_outputs = 3;
constexpr int32_t display_mode_post_fx = 4;
constexpr int32_t blend_mode_blocker = 3;
// A jump of the own clock by more frames than this is cross-faded.
constexpr int64_t max_unfaded_jump_frames = 120;

// The deferred canvas of a post-effect screen, drawn by the scene renderer
// over what it has drawn so far for the output: that picture is the
// sub-sequence's input, and the canvas then covers the whole viewport.
void render_post_fx(sub_sequence& s, sub_sequence* free, const timing::time& t, int32_t width, int32_t height,
                    double speed, bool skip, unsigned format, int32_t output_index)
{
    const auto profile = config_singleton::instance()->get_toggle(52)
                             ? std::make_unique<monitoring::profiler_scope>("post-fx rendering")
                             : nullptr;
    if (!report_assertion(gl::gl_context::has_current_render_context(), "context", "sequence_impl.hpp",
                          __LINE__))
        return;
    GLint polygon_mode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygon_mode);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const GLboolean point_smooth = glIsEnabled(GL_POINT_SMOOTH);
    glDisable(GL_POINT_SMOOTH);

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint read_binding = 0;
    GLint draw_binding = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_binding);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_binding);
    // A blit copies the output drawn so far and resolves a multisampled
    // target on the way.
    gl::texture_rectangle drawn(true);
    drawn.ensure_size(std::max(viewport[2], 1), std::max(viewport[3], 1), format);
    {
        GLuint copy_target = 0;
        glGenFramebuffers(1, &copy_target);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy_target);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE,
                               drawn.get_id(), 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(draw_binding));
        glBlitFramebuffer(viewport[0], viewport[1], viewport[0] + viewport[2], viewport[1] + viewport[3], 0,
                          0, viewport[2], viewport[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_binding));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_binding));
        glDeleteFramebuffers(1, &copy_target);
    }
    media::fx::fx_factory::instance()->current_output_index = output_index;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    GLint blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_alpha = 0, blend_dst_alpha = 0;
    GLint equation_rgb = 0, equation_alpha = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_alpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equation_alpha);
    const GLboolean rectangle = glIsEnabled(GL_TEXTURE_RECTANGLE);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    const auto enter = []
    {
        glEnable(GL_TEXTURE_RECTANGLE);
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    };
    const auto leave = [&]
    {
        if (!rectangle)
            glDisable(GL_TEXTURE_RECTANGLE);
        if (!blend)
            glDisable(GL_BLEND);
        if (depth)
            glEnable(GL_DEPTH_TEST);
    };
    enter();
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    s.set_output_texture_key(-1);
    s.render(t, false, width, height, speed, &drawn, free, skip, format);
    glColor4fv(colour);
    glBlendFuncSeparate(GLenum(blend_src_rgb), GLenum(blend_dst_rgb), GLenum(blend_src_alpha),
                        GLenum(blend_dst_alpha));
    glBlendEquationSeparate(GLenum(equation_rgb), GLenum(equation_alpha));
    leave();

    enter();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, viewport[2], 0.0, viewport[3], -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    s.get_output_texture().draw(0.0f, 0.0f, float(viewport[2]), float(viewport[3]), false, false, false);
    glColor4fv(colour);
    leave();

    media::fx::fx_factory::instance()->current_output_index = -1;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (point_smooth)
        glEnable(GL_POINT_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GLenum(polygon_mode[0]));
}

} // namespace

void sequence::render(const timing::time& t, double speed, bool controller_rendering)
{
    gl::debug_group_scope group(name_);
    const bool high_precision = gl::is_high_precision_context();

    sub_sequence* free = nullptr;
    for (const auto& s : sub_sequences_)
        if (s->get_screen_id() == -1)
        {
            free = s.get();
            break;
        }
    const auto input_of = [this](const sub_sequence& s) -> const gl::texture_rectangle*
    {
        sub_sequence* linked = s.get_linked_id() < 0 ? nullptr : find_sub_sequence(s.get_linked_id());
        return linked != nullptr ? &linked->get_output_texture() : nullptr;
    };
    if (free != nullptr)
    {
        const auto [w, h] = get_sub_sequence_resolution(-1);
        free->render(t, controller_rendering, int32_t(w), int32_t(h), speed, input_of(*free), nullptr, false,
                     high_precision ? GL_RGBA16F : GL_RGB);
    }

    for (const auto& owned : sub_sequences_)
    {
        sub_sequence& s = *owned;
        if (&s == free || s.is_independent())
            continue;
        const int32_t screen = s.get_screen_id();
        const bool has_object = sg_ != nullptr && sg_->has_primitive(screen);
        const int32_t display_mode = has_object ? sg_->get_display_mode(screen) : 0;
        const int32_t blend_mode = has_object ? sg_->get_blend_mode(screen) : 0;
        const bool blocker = blend_mode == blend_mode_blocker;
        const bool skip = has_object && (display_mode == display_mode_decorative || blocker ||
                                         sg_->get_opacity(screen) <= 0.0);
        math::quad unit;
        s.set_quad(unit);
        unsigned format = GL_RGB;
        if (high_precision)
            format = GL_RGBA16F;
        else if (has_object && sg_->get_comp_blend_mode(screen) != 0)
            format = GL_RGBA;
        const auto [w, h] = get_sub_sequence_resolution(screen);
        if (display_mode == display_mode_post_fx)
        {
            // Drawn later by the scene renderer, over each of its outputs; the
            // sub-sequence is looked up again then, as it may be gone.
            const std::weak_ptr<int> alive = alive_;
            const int32_t id = s.get_id();
            const int32_t free_id = free != nullptr ? free->get_id() : -1;
            sg_->set_post_fx_renderer(
                screen,
                [this, alive, id, free_id, t, w = int32_t(w), h = int32_t(h), speed, skip,
                 format](int32_t output_index)
                {
                    if (alive.expired())
                        return;
                    sub_sequence* target = find_sub_sequence(id);
                    if (target == nullptr)
                        return;
                    sub_sequence* free_now = free_id == -1 ? nullptr : find_sub_sequence(free_id);
                    render_post_fx(*target, free_now, t, w, h, speed, skip, format, output_index);
                });
            continue;
        }
        if (blocker)
            glClearColor(0.6f, 0.0f, 0.0f, 1.0f);
        auto& fx = *media::fx::fx_factory::instance();
        fx.current_output_index = -1;
        s.set_output_texture_key(-1);
        s.render(t, controller_rendering, int32_t(w), int32_t(h), speed, input_of(s), free, skip, format);
        if (display_mode == display_mode_outputs && sg_ != nullptr)
        {
            std::vector<int32_t> outputs = sg_->get_output_indices();
            std::sort(outputs.begin(), outputs.end());
            for (const int32_t output : outputs)
            {
                s.set_output_texture_key(output);
                s.render(t, controller_rendering, int32_t(w), int32_t(h), speed, input_of(s), free, skip,
                         format);
            }
            s.set_output_texture_key(-1);
            fx.current_output_index = -1;
        }
        if (blocker)
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        if (draws_to_screens_ && has_object)
        {
            sg_->set_canvas(screen, s.get_output_texture());
            if (display_mode == display_mode_outputs)
                sg_->set_output_canvases(screen, s.get_keyed_textures());
        }
    }

    // The colour-correction panel previewing a canvas shows the current
    // screen's.
    color_correction_interface* correction = color_correction_interface::instance();
    if (correction->get_mode() == color_correction_interface::mode_canvas_preview)
    {
        sub_sequence* shown = nullptr;
        for (const auto& s : sub_sequences_)
            if (s->get_screen_id() == current_screen_id_)
                shown = s.get();
        if (shown != nullptr)
            correction->set_preview_texture(shown->get_output_texture());
    }
}

std::vector<sub_sequence*> sequence::get_cross_fade_targets() const
{
    std::vector<sub_sequence*> targets;
    for (const auto& s : sub_sequences_)
    {
        if (!s->is_enabled() || s->is_independent())
            continue;
        const int32_t screen = s->get_screen_id();
        if (sg_ != nullptr && sg_->has_primitive(screen) &&
            (sg_->get_blend_mode(screen) == blend_mode_blocker ||
             sg_->get_display_mode(screen) == display_mode_decorative))
            continue;
        targets.push_back(s.get());
    }
    return targets;
}

void sequence::render_free_sub_sequences(bool controller_rendering, bool preview_visible,
                                         const timing::time& cross_fade_duration,
                                         const std::shared_ptr<type::time_code_data>& time_codes)
{
    gl::debug_group_scope group("sequence::render_free_sub_sequences");
    std::vector<sub_sequence*> list;
    for (const auto& s : sub_sequences_)
        list.push_back(s.get());
    sub_sequence* free = nullptr;
    for (sub_sequence* s : list)
        if (s->get_screen_id() == -1)
        {
            free = s;
            break;
        }
    for (sub_sequence* s : list)
    {
        const int32_t screen = s->get_screen_id();
        if (!s->is_independent())
        {
            proxies_.erase(screen);
            continue;
        }
        s->chase_time_code(time_codes);
        const std::array<sub_sequence*, 2> pair{free != s ? free : nullptr, s};
        s->set_independent(false);
        timing::time own_time;
        double own_speed = 0.0;
        {
            std::lock_guard lock(s->get_clock().get_mutex());
            own_time = s->get_clock().get_current_time();
            own_speed = s->get_clock().get_speed();
        }
        auto& entry = proxies_[screen];
        if (!entry || !entry->display || !entry->cross_fade)
        {
            entry = std::make_unique<proxy_pair>(sequence_proxy::frame_of(*this),
                                                 std::make_unique<sequence_proxy>());
            entry->display->set_reference_time(own_time);
        }
        sequence_proxy& display = *entry->display;
        sequence_proxy& cross = *entry->cross_fade;

        // A jump of the own clock fades from where the proxy last was.
        const timing::time& last = display.get_reference_time();
        if (std::abs(last.get_frame() - own_time.get_frame()) > max_unfaded_jump_frames &&
            cross_fade_duration.get_frame() > 0)
            sequence_proxy::sync(cross, last, cross_fade_duration, own_speed, &display);

        if (!cross.is_cross_fading())
        {
            auto& mirrors = display.get_sub_sequences();
            if (mirrors.size() != pair.size())
            {
                mirrors.clear();
                for (sub_sequence* member : pair)
                {
                    auto mirror = std::make_unique<sub_sequence_proxy>();
                    if (member != nullptr)
                        mirror->copy_state_from(*member);
                    mirrors.push_back(std::move(mirror));
                }
            }
            else
                for (size_t i = 0; i < pair.size(); ++i)
                    mirrors[i]->sync_from(pair[i]);
        }

        display.update(own_time, controller_rendering, preview_visible);
        display.render(own_time, own_speed, controller_rendering);
        for (const auto& mirror : display.get_sub_sequences())
        {
            if (!mirror->is_enabled() || mirror->get_screen_id() == -1)
                continue;
            for (sub_sequence* member : pair)
                if (member != nullptr && member->get_screen_id() == mirror->get_screen_id())
                {
                    member->cross_fade(mirror->get_output_texture(), 0.0);
                    if (sg_ != nullptr && sg_->has_primitive(screen) &&
                        sg_->get_display_mode(screen) == display_mode_outputs)
                        member->cross_fade_outputs(mirror->get_keyed_textures(), 0.0);
                }
        }
        display.set_reference_time(own_time);

        if (cross.is_cross_fading())
        {
            cross.render_cross_fade(get_cross_fade_targets(), controller_rendering, preview_visible);
            // The sub-sequence plays on the proxy's clips, so that a later
            // refresh of the proxy keeps the clips it is playing.
            if (sub_sequence* mirror = display.find_sub_sequence_by_screen(screen))
                if (mirror->get_num_layers() == s->get_num_layers())
                    for (size_t k = 0; k < s->get_num_layers(); ++k)
                    {
                        auto& mine = s->get_layers()[k]->get_containers();
                        const auto& theirs = mirror->get_layers()[k]->get_containers();
                        if (mine.size() == theirs.size())
                            std::copy(theirs.begin(), theirs.end(), mine.begin());
                    }
        }
        s->set_independent(true);
        if (sg_ != nullptr && sg_->has_primitive(screen))
            sg_->set_canvas(screen, s->get_output_texture());
    }
}

} // namespace krel::show

namespace krel::show
{

void sequence_interface::render_compositions(sequence& s, const timing::time& t, bool controller_rendering,
                                             bool preview_visible)
{
    gl::debug_group_scope group("sequence_interface::render_compositions()");
    std::set<int32_t> previous;
    previous.swap(rendered_compositions_);
    const double show_speed = settings_ != nullptr ? settings_->get_clock().get_speed() : 0.0;
    for (const auto& sub : s.get_sub_sequences())
        for (const auto& owned : sub->get_layers())
        {
            layer& l = *owned;
            const std::shared_ptr<layer_container> clip = l.get_current_container();
            if (!clip || clip->get_state().get_media_mode() != media_mode_composition || !l.is_active())
                continue;
            const composition_state& composition = clip->get_state().composition;
            sequence* shown = find_sequence(composition.id);
            if (shown == nullptr || shown == &s)
                continue;
            rendered_compositions_.insert(composition.id);
            sub_sequence* canvas_owner = nullptr;
            for (const auto& candidate : shown->get_sub_sequences())
                if (candidate->get_screen_id() == -1)
                {
                    canvas_owner = candidate.get();
                    break;
                }
            if (canvas_owner == nullptr)
                continue;
            // A composition without a resolution of its own renders at the
            // sequence render's minimum of 16 x 16, never at 0 x 0.
            int64_t width = composition.w;
            int64_t height = composition.h;
            if (!composition.custom || width < 16 || height < 16)
                std::tie(width, height) = shown->get_sub_sequence_resolution(-1);
            const parameter_values& values = clip->get_parameter_values();
            const bool free_run = values.free_run || (settings_ != nullptr && settings_->global_free_run);
            if (composition.tc_enable && free_run)
                resync_composition_clock(l, composition.tc_id);
            const timing::time local = l.get_composition_time(t, shown->get_duration());
            const double speed =
                free_run ? (l.is_clock_paused() ? 0.0 : values.speed) : values.speed * show_speed;
            GLint viewport[4] = {};
            glGetIntegerv(GL_VIEWPORT, viewport);
            glViewport(0, 0, GLsizei(width), GLsizei(height));
            shown->update(local, controller_rendering, preview_visible);
            canvas_owner->render(local, controller_rendering, int32_t(width), int32_t(height), speed, nullptr,
                                 nullptr, false, GL_RGBA);
            l.get_output_texture() = canvas_owner->get_output_texture();
            l.set_texture_ready(true);
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        }
    for (const int32_t id : previous)
        if (rendered_compositions_.count(id) == 0)
            if (sequence* stopped = find_sequence(id))
            {
                stop_sequence(*stopped);
                // The controllers mapped to its clips no longer show them
                // playing.
                if (mapping_service* mappings = show_services::mappings())
                    for (const auto& stopped_clip : stopped->get_all_containers())
                        mappings->set_feedback_state("</cid> " + std::to_string(stopped_clip->get_id()) + " ", 0);
                stopped->clear_active_containers();
            }
}

void sequence_interface::resync_composition_clock(layer& l, int32_t source_id)
{
    if (!time_codes_)
        return;
    const int64_t now_ms = timing::get_time_ms();
    timing::time source_time;
    {
        std::lock_guard lock(time_codes_->get_mutex());
        type::time_code_parameters* source = time_codes_->find_parameter(source_id);
        if (source == nullptr || !source->enable)
            return;
        source_time = time_code_chase::source_time(*source, true, now_ms);
    }
    const double max_frames = settings_ != nullptr ? settings_->time_code_sync_max_frame_offset : 2.0;
    if (!time_code_chase::drifted(source_time.get_usec(), double(l.get_clock_ms()) * 1000.0, max_frames,
                                  timing::time::get_default_frame_rate()))
        return;
    l.set_clock_time(source_time.get_milliseconds());
    if (now_ms - last_resync_note_ms_ > 2999)
    {
        last_resync_note_ms_ = now_ms;
        log_stream::info("show.data") << "TC Re-Sync Composition"
                                      << "\n(Note: This issue may have been triggered several times.)";
    }
}

} // namespace krel::show

namespace krel::show
{

void sequence_proxy::render_cross_fade(const std::vector<sub_sequence*>& targets, bool controller_rendering,
                                       bool preview_visible)
{
    timing::time t;
    double speed = 0.0;
    {
        std::lock_guard lock(clock_.get_mutex());
        t = clock_.get_current_time();
        speed = clock_.get_speed();
    }
    update(t, controller_rendering, preview_visible);
    render(t, speed, controller_rendering);
    scene_queries* scene = get_scene();
    for (const auto& owned : get_sub_sequences())
    {
        auto* old_side = dynamic_cast<sub_sequence_proxy*>(owned.get());
        if (old_side == nullptr || !old_side->is_enabled() || targets.empty())
            continue;
        const int32_t screen = old_side->get_screen_id();
        const auto found =
            std::find_if(targets.begin(), targets.end(),
                         [screen](const sub_sequence* s) { return s->get_screen_id() == screen; });
        if (found == targets.end())
            continue;
        sub_sequence& new_side = **found;
        const double progress = old_side->get_cross_fade_progress();
        const double factor = progress < 0.0 ? 1.0 : progress;
        for (const auto& l : new_side.get_layers())
            l->set_crossfade_gain(factor);
        for (const auto& l : old_side->get_layers())
            l->set_crossfade_gain(1.0 - factor);
        new_side.cross_fade(old_side->get_output_texture(), progress);
        if (scene != nullptr && scene->has_primitive(screen) &&
            scene->get_display_mode(screen) == display_mode_outputs)
            new_side.cross_fade_outputs(old_side->get_keyed_textures(), progress);
    }
    set_reference_time(t);
}

} // namespace krel::show
