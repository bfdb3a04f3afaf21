#pragma once

#include "krel/show/show_services.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace krel::show
{

class layer;
class layer_container;
class show_data;

// The DMX engine's view of a fixture: the parameter values whose channels
// changed since the stamp (which it then advances). An unknown fixture gives
// an empty map.
class dmx_fixture_values
{
  public:
    virtual ~dmx_fixture_values() = default;
    virtual std::map<int64_t, double> get_fixture_values(int32_t fixture_id, int32_t instance, int32_t mode,
                                                         int64_t& stamp) = 0;
};

// The media library's lists a fixture selects from.
class fixture_media_lists
{
  public:
    virtual ~fixture_media_lists() = default;
    // The name of the index-th media (from 1) of the playlist, counting only
    // files of the system's own video container; none beyond the list.
    virtual std::optional<std::string> get_media_name_at(int32_t playlist_id, uint32_t index) = 0;
    // The library view's user playlists in their shown order.
    virtual std::vector<int32_t> get_ordered_user_playlist_ids() = 0;
    // The media's length (zero when unknown).
    virtual timing::time get_media_duration(const std::string& name) = 0;
};

// Lets a lighting console drive a clip like a media-server fixture: each
// frame the values of the clip's fixture that changed are applied to the
// clip's parameters and to its layer. Installed as the show's fixture
// service. Main thread only.
class layer_fixture_control : public fixture_service
{
  public:
    // Parameter ids of the clip parameter table the fixture drives.
    static constexpr int64_t media_index = 147;
    static constexpr int64_t media_playlist_index = 148;
    static constexpr int64_t cross_mix_duration = 149;
    static constexpr int64_t free_run_play_pause = 150;
    static constexpr int64_t virtual_projector = 175;

    // `media` may be null (no media library: media and playlist choices are
    // ignored).
    layer_fixture_control(show_data& settings, dmx_fixture_values& dmx, fixture_media_lists* media);

    void apply_fixture_values(layer& owner, layer_container& clip) override;

    // The instance number the fixtures are asked with (a run-time setting).
    void set_fixture_instance(int32_t instance) { instance_ = instance; }
    int32_t get_fixture_instance() const { return instance_; }
    // Called after a value changed a clip's colour correction, so that the
    // colour panel shows it.
    void set_color_refresh(std::function<void()> refresh) { color_refresh_ = std::move(refresh); }

  private:
    show_data& settings_;
    dmx_fixture_values& dmx_;
    fixture_media_lists* media_;
    int32_t instance_ = 0;
    std::function<void()> color_refresh_;
};

// The same for a clip that may be missing (reported, nothing applied).
void apply_fixture_values(layer_fixture_control& control, layer& owner, layer_container* clip);

} // namespace krel::show
