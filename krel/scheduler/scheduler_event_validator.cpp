#include "krel/scheduler/scheduler_event_validator.h"

#include "krel/media/media_system.h"
#include "krel/scheduler/scheduler_event.h"

#include <mutex>

namespace krel::scheduler
{
namespace
{

std::mutex cue_source_mutex;
cue_event_validator::cue_list_source& cue_source()
{
    static cue_event_validator::cue_list_source source;
    return source;
}

} // namespace

bool scheduler_event_validator::is_valid(int32_t id, const std::string& name) const
{
    for (const validator_item& item : get_items())
        if (item.id == id && item.name == name)
            return true;
    return false;
}

void cue_event_validator::set_cue_list_source(cue_list_source source)
{
    std::lock_guard<std::mutex> lock(cue_source_mutex);
    cue_source() = std::move(source);
}

signal<>& cue_event_validator::cues_changed()
{
    static signal<> changed;
    return changed;
}

cue_event_validator::cue_event_validator() : scheduler_event_validator(cue_event_type)
{
    token_ = cues_changed().connect([this] { items_changed.emit(); });
}

std::vector<validator_item> cue_event_validator::get_items() const
{
    cue_list_source source;
    {
        std::lock_guard<std::mutex> lock(cue_source_mutex);
        source = cue_source();
    }
    return source ? source() : std::vector<validator_item>{};
}

media_event_validator::media_event_validator(media::media_system* system)
    : scheduler_event_validator(media_event_type), media_system_(system)
{
    if (media_system_ != nullptr)
        token_ = media_system_->get_library().playlist_changed.connect(
            [this](int32_t id)
            {
                if (id == converted_playlist_id)
                    items_changed.emit();
            });
}

std::vector<validator_item> media_event_validator::get_items() const
{
    std::vector<validator_item> items;
    if (media_system_ == nullptr)
        return items;
    for (const media::media& item : media_system_->get_library().get_playlist_items(converted_playlist_id))
        items.push_back({-1, item.get_name()});
    return items;
}

} // namespace krel::scheduler
