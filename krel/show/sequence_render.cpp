// A sequence's canvases for one frame: the free sub-sequence, then one
// canvas per screen, handed to the screen objects.
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/state_keeper.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/show/scene_queries.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/sub_sequence_impl.h"

#include <GL/glew.h>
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
            continue; // drawn later by the scene renderer, over its outputs
        if (blocker)
            glClearColor(0.6f, 0.0f, 0.0f, 1.0f);
        media::fx::fx_factory::instance()->current_output_index = -1;
        s.set_output_texture_key(-1);
        s.render(t, controller_rendering, int32_t(w), int32_t(h), speed, input_of(s), free, skip, format);
        if (blocker)
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        static_cast<void>(display_mode_outputs);
        if (draws_to_screens_ && has_object)
            sg_->set_canvas(screen, s.get_output_texture());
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
            const timing::time local = l.get_composition_time(t, shown->get_duration());
            const parameter_values& values = clip->get_parameter_values();
            const bool free_run = values.free_run || (settings_ != nullptr && settings_->global_free_run);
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
                stop_sequence(*stopped);
}

} // namespace krel::show
