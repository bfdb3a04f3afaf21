#include "krel/show/show_services.h"

#include <atomic>
#include <map>

namespace krel::show
{

namespace
{

std::atomic<media_library_service*> media_library_{nullptr};
std::atomic<cue_service*> cues_{nullptr};
std::atomic<scheduler_service*> scheduler_{nullptr};
std::atomic<mapping_service*> mappings_{nullptr};
std::atomic<effect_service*> effects_{nullptr};
std::atomic<fixture_service*> fixtures_{nullptr};
std::atomic<shadow_session_service*> shadow_sessions_{nullptr};

std::map<int32_t, int32_t>& window_sources()
{
    static std::map<int32_t, int32_t> sources;
    return sources;
}

} // namespace

media_library_service* show_services::media_library()
{
    return media_library_.load();
}
void show_services::set_media_library(media_library_service* service)
{
    media_library_.store(service);
}
cue_service* show_services::cues()
{
    return cues_.load();
}
void show_services::set_cues(cue_service* service)
{
    cues_.store(service);
}
scheduler_service* show_services::scheduler()
{
    return scheduler_.load();
}
void show_services::set_scheduler(scheduler_service* service)
{
    scheduler_.store(service);
}
mapping_service* show_services::mappings()
{
    return mappings_.load();
}
void show_services::set_mappings(mapping_service* service)
{
    mappings_.store(service);
}
effect_service* show_services::effects()
{
    return effects_.load();
}
void show_services::set_effects(effect_service* service)
{
    effects_.store(service);
}
fixture_service* show_services::fixtures()
{
    return fixtures_.load();
}
void show_services::set_fixtures(fixture_service* service)
{
    fixtures_.store(service);
}
shadow_session_service* show_services::shadow_sessions()
{
    return shadow_sessions_.load();
}
void show_services::set_shadow_sessions(shadow_session_service* service)
{
    shadow_sessions_.store(service);
}

void show_services::set_window_source(int32_t window_id, int32_t source)
{
    if (source == 0)
        window_sources().erase(window_id);
    else
        window_sources()[window_id] = source;
}

int32_t show_services::window_source(int32_t window_id)
{
    const auto found = window_sources().find(window_id);
    return found != window_sources().end() ? found->second : 0;
}

} // namespace krel::show
