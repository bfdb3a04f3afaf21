#pragma once

#include "krel/scheduler/scheduler_event.h"
#include "krel/scheduler/scheduler_event_validator.h"
#include "krel/scheduler/scheduler_playlist_manager.h"
#include "krel/show/show_services.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>

namespace krel::media
{
class media_system;
}

namespace krel::scheduler
{

class scheduler_panel;

struct event_type_registration
{
    int32_t type_id = -1;
    std::function<std::unique_ptr<scheduler_event>()> factory;
};

// The scheduler front end the project document owns: the event types, the
// playlists and the validators; Scheduler clips reach the playlists through
// it.
class scheduler_interface : public show::scheduler_service
{
  public:
    scheduler_interface();
    ~scheduler_interface() override;

    // Events the factory makes get the type id; an id registered before
    // keeps its first registration.
    void register_event_type(int32_t type_id, std::function<std::unique_ptr<scheduler_event>()> factory);
    // Null for a type that is not registered.
    std::unique_ptr<scheduler_event> create_event(int32_t type_id) const;
    void register_validator(std::unique_ptr<scheduler_event_validator> validator);
    scheduler_event_validator* get_validator(int32_t type_id) const;
    // The cue and media event types with their validators.
    void register_event_types(media::media_system* system);

    scheduler_playlist_manager& get_manager() { return *manager_; }
    // The "Scheduler Events Editor" (built by the controller).
    scheduler_panel& get_panel() { return *panel_; }

    // The "<scheduler>" element.
    void write(std::ostream& os) const;
    // Reads a "<scheduler>" element; anything else is left on the stream.
    void read(std::istream& is);

    // What Scheduler clips do with their playlist.
    void start_playlist(int32_t playlist_id) override;
    void stop_playlist(int32_t playlist_id) override;
    void set_playlist_time(int32_t playlist_id, const timing::time& time) override;
    bool render_playlist(int32_t playlist_id, int32_t width, int32_t height, float opacity) override;

    static constexpr int32_t cue_list_source_id = 71000;
    static constexpr int32_t file_manager_source_a = 71100027;
    static constexpr int32_t file_manager_source_b = 71100026;

  private:
    std::map<int32_t, std::unique_ptr<event_type_registration>> registry_;
    std::unique_ptr<scheduler_playlist_manager> manager_;
    std::map<int32_t, std::unique_ptr<scheduler_event_validator>> validators_;
    std::unique_ptr<scheduler_panel> panel_;
};

} // namespace krel::scheduler
