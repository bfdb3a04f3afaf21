#include "krel/show/layer_fixture_control.h"

#include "krel/color_correction_data.h"
#include "krel/krel_assert.h"
#include "krel/media/player_impl.h"
#include "krel/show/layer_impl.h"
#include "krel/show/show_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace krel::show
{
namespace
{

constexpr int64_t free_run_parameter = 9;
constexpr int64_t in_point_first = 151;  // frames, seconds, minutes, hours
constexpr int64_t out_point_first = 155; // the same

bool is_default_keyframe_parameter(int64_t id)
{
    return (id >= 0 && id <= 5) || id == 123 || (id >= 134 && id <= 143);
}

bool is_media_only_parameter(int64_t id)
{
    return id == 9 || id == 11 || id == 14 || id == 15 || id == 18;
}

// A console value as a whole number, saturated instead of wrapping, so that
// a wild value cannot turn into a small index.
int64_t to_whole(double x)
{
    if (!std::isfinite(x))
        return x > 0 ? std::numeric_limits<int32_t>::max() : 0;
    return int64_t(std::clamp(x, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// Returns true when the colour record changed.
bool apply_color_value(color_correction_data& cc, int64_t id, double x)
{
    switch (id)
    {
    case 126: cc.brightness = x; return true;
    case 127: cc.contrast = x; return true;
    case 128: cc.gamma_r = cc.gamma_g = cc.gamma_b = x; return true;
    case 129: cc.hue = x; return true;
    case 130: cc.saturation = x; return true;
    case 131: cc.gain_r = x; return true;
    case 132: cc.gain_g = x; return true;
    case 133: cc.gain_b = x; return true;
    default: return false;
    }
}

} // namespace

layer_fixture_control::layer_fixture_control(show_data& settings, dmx_fixture_values& dmx,
                                             fixture_media_lists* media)
    : settings_(settings), dmx_(dmx), media_(media)
{
}

void apply_fixture_values(layer_fixture_control& control, layer& owner, layer_container* clip)
{
    if (!KREL_ASSERT((bool)clip))
        return;
    control.apply_fixture_values(owner, *clip);
}

void layer_fixture_control::apply_fixture_values(layer& owner, layer_container& clip)
{
    container_state& state = clip.get_state();
    if (state.lfi < 0)
        return;
    const std::map<int64_t, double> values =
        dmx_.get_fixture_values(state.lfi, instance_, 1, state.fixture_read_state);
    if (values.empty())
        return;

    const bool is_media = state.get_media_mode() == media_mode_media;
    bool color_changed = false;
    bool in_changed = false;
    bool out_changed = false;
    // Frames, seconds, minutes, hours as received in this call.
    std::array<int64_t, 4> in_parts{};
    std::array<int64_t, 4> out_parts{};

    for (const auto& [id, x] : values) // the map walks in increasing id
    {
        if (is_default_keyframe_parameter(id))
        {
            clip.set_default_value(id, x);
        }
        else if (is_media_only_parameter(id))
        {
            if (is_media)
                clip.set_default_value(id, x);
        }
        else if (id >= 126 && id <= 133)
        {
            if (state.color_correction && apply_color_value(*state.color_correction, id, x))
                color_changed = true;
        }
        else if (id == media_index)
        {
            if (!media_)
                continue;
            const int64_t m = x > 0 ? to_whole(x) : 0;
            if (m > 0)
            {
                // An index beyond the playlist names no media: nothing changes.
                const std::optional<std::string> name = media_->get_media_name_at(state.pid, uint32_t(m));
                if (name)
                    state.set_media_name(*name);
            }
            else
            {
                state.set_media_name("");
            }
        }
        else if (id == media_playlist_index)
        {
            if (!media_)
                continue;
            const std::vector<int32_t> ids = media_->get_ordered_user_playlist_ids();
            const int64_t i = to_whole(x);
            state.pid = (i >= 1 && i <= int64_t(ids.size())) ? ids[size_t(i - 1)] : 1;
        }
        else if (id == cross_mix_duration)
        {
            state.cross_mix_duration = std::max(0.0, x);
        }
        else if (id == free_run_play_pause)
        {
            media::player* player = owner.get_media_file();
            if (!player || clip.get_default_value(free_run_parameter) < 1.0)
                continue;
            if (x != 0.0)
            {
                if (!player->is_playing())
                    owner.resume_clock();
            }
            else if (player->is_playing())
            {
                owner.pause_clock();
            }
        }
        else if (id >= in_point_first && id < in_point_first + 4)
        {
            in_parts[size_t(id - in_point_first)] = to_whole(x);
            in_changed = true;
        }
        else if (id >= out_point_first && id < out_point_first + 4)
        {
            out_parts[size_t(id - out_point_first)] = to_whole(x);
            out_changed = true;
        }
        else if (id == virtual_projector)
        {
            if (state.get_media_mode() != media_mode_virtual_projector)
                continue;
            const int64_t i = to_whole(x);
            const std::vector<int32_t>& ids = settings_.virtual_camera_ids;
            state.vri = (i >= 1 && i <= int64_t(ids.size())) ? ids[size_t(i - 1)] : -1;
        }
    }

    if (is_media && (in_changed || out_changed))
    {
        timing::time in = state.offset_start;
        timing::time out = state.offset_end;
        if (in_changed)
            in.set_timecode(in_parts[3], in_parts[2], in_parts[1], in_parts[0]);
        if (out_changed)
        {
            if (owner.get_media_file() && media_)
                out = media_->get_media_duration(state.get_media_name());
            // The out point counts back from the end of the media.
            const timing::time back(out_parts[3], out_parts[2], out_parts[1], out_parts[0]);
            if (back.get_frame() < out.get_frame())
            {
                out -= back;
            }
            else
            {
                out = timing::time();
                out.set_frame(1);
            }
        }
        if (in >= out)
            in.set_frame(out.get_frame() - 1);
        // An in point never lies before the media's first frame, and the out
        // point stays at least one frame after it.
        if (in.get_usec() < 0.0)
            in.set_frame(0);
        if (out <= in)
        {
            out = in;
            out.set_frame(in.get_frame() + 1);
        }
        if (in_changed && !state.lip)
            state.offset_start = in;
        if (out_changed && !state.lop)
            state.offset_end = out;
    }

    if (color_changed && color_refresh_)
        color_refresh_();
}

} // namespace krel::show
