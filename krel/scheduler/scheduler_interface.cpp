#include "krel/scheduler/scheduler_interface.h"

#include "krel/media/media_system.h"
#include "krel/scheduler/cue_event.h"
#include "krel/scheduler/media_event.h"
#include "krel/scheduler/scheduler_panel.h"
#include "krel/xml_utils.h"

#include <algorithm>
#include <ostream>

namespace krel::scheduler
{

scheduler_interface::scheduler_interface()
    : manager_(std::make_unique<scheduler_playlist_manager>()), panel_(std::make_unique<scheduler_panel>(*this))
{
}

scheduler_interface::~scheduler_interface()
{
    panel_.reset();
    validators_.clear();
    manager_.reset();
    registry_.clear();
}

void scheduler_interface::register_event_type(int32_t type_id,
                                              std::function<std::unique_ptr<scheduler_event>()> factory)
{
    if (registry_.count(type_id) != 0 || !factory)
        return;
    auto registration = std::make_unique<event_type_registration>();
    registration->type_id = type_id;
    registration->factory = [type_id, make = std::move(factory)]
    {
        std::unique_ptr<scheduler_event> event = make();
        if (event)
            event->set_event_type(type_id);
        return event;
    };
    registry_[type_id] = std::move(registration);
}

std::unique_ptr<scheduler_event> scheduler_interface::create_event(int32_t type_id) const
{
    const auto found = registry_.find(type_id);
    return found == registry_.end() ? nullptr : found->second->factory();
}

void scheduler_interface::register_validator(std::unique_ptr<scheduler_event_validator> validator)
{
    if (validator)
    {
        const int32_t type_id = validator->get_type_id();
        panel_->watch_validator(*validator);
        validators_[type_id] = std::move(validator);
    }
}

scheduler_event_validator* scheduler_interface::get_validator(int32_t type_id) const
{
    const auto found = validators_.find(type_id);
    return found == validators_.end() ? nullptr : found->second.get();
}

void scheduler_interface::register_event_types(media::media_system* system)
{
    register_event_type(cue_event_type, [] { return std::make_unique<cue_event>(); });
    auto cues = std::make_unique<cue_event_validator>();
    cues->add_accepted_source(cue_list_source_id);
    register_validator(std::move(cues));
    register_event_type(media_event_type, [system] { return std::make_unique<media_event>(system); });
    auto medias = std::make_unique<media_event_validator>(system);
    medias->add_accepted_source(file_manager_source_a);
    medias->add_accepted_source(file_manager_source_b);
    register_validator(std::move(medias));
    // The panel shows an event's controls by what the library says its media
    // is; a name the library does not hold is neither image nor video.
    if (system != nullptr)
        panel_->set_media_kind_lookup(
            [system](const std::string& name) -> int32_t
            {
                const media::media_library& library = system->get_library();
                return library.has_media(name) ? library.get_media(name).get_media_kind() : -1;
            });
}

void scheduler_interface::write(std::ostream& os) const
{
    xml_writer writer(os);
    os << "<scheduler>\n<playlist_manager>\n<scheduler_playlist_manager>\n";
    for (uint64_t i = 0; i < manager_->get_playlist_count(); ++i)
    {
        const scheduler_playlist& playlist = *manager_->get_playlist(i);
        os << "<playlist>\n<scheduler_playlist>\n";
        writer.write_tag("id", playlist.get_id());
        writer.write_text_tag("name", playlist.get_name());
        writer.write_tag("next_event_id", playlist.get_next_event_id());
        for (uint64_t e = 0; e < playlist.get_event_count(); ++e)
        {
            const scheduler_event* event = playlist.get_event(e);
            os << "<event>\n";
            if (event != nullptr && event->event_type != -1)
            {
                writer.write_tag("event_type", event->event_type);
                os << "<event>\n";
                event->write(os);
                os << "\n</event>\n";
            }
            os << "</event>\n";
        }
        os << "</scheduler_playlist>\n</playlist>\n";
    }
    writer.write_tag("next_id", manager_->get_next_id());
    os << "</scheduler_playlist_manager>\n</playlist_manager>\n</scheduler>\n";
}

void scheduler_interface::read(std::istream& is)
{
    xml_reader reader(is);
    reader.read_element(
        "scheduler",
        [&]
        {
            reader.add_handler(
                "playlist_manager",
                [&]
                {
                    manager_->clear_playlists();
                    int32_t next_id = manager_->get_next_id();
                    xml_reader inner(is);
                    inner.read_element(
                        "scheduler_playlist_manager",
                        [&]
                        {
                            inner.add_handler(
                                "playlist",
                                [&]
                                {
                                    scheduler_playlist& playlist = manager_->add_playlist();
                                    xml_reader body(is);
                                    body.read_element(
                                        "scheduler_playlist",
                                        [&]
                                        {
                                            playlist.clear_events();
                                            body.add_handler("id",
                                                             [&]
                                                             {
                                                                 int32_t v = 0;
                                                                 if (!xml_utils::read_int(is, v).fail())
                                                                     playlist.set_id(v);
                                                             });
                                            body.add_handler("name",
                                                             [&]
                                                             {
                                                                 std::string text;
                                                                 body.read_text(text);
                                                                 playlist.set_name(text);
                                                             });
                                            body.add_handler("next_event_id",
                                                             [&]
                                                             {
                                                                 int32_t v = 0;
                                                                 if (!xml_utils::read_int(is, v).fail())
                                                                     playlist.set_next_event_id(v);
                                                             });
                                            body.add_handler(
                                                "event",
                                                [&]
                                                {
                                                    // One entry: its type, then the event's own element.
                                                    auto type = std::make_shared<int32_t>(-1);
                                                    body.add_checked_int_handler("event_type", *type);
                                                    body.add_handler(
                                                        "event",
                                                        [&, type]
                                                        {
                                                            std::unique_ptr<scheduler_event> event =
                                                                create_event(*type);
                                                            if (!event)
                                                            {
                                                                body.read_children(); // unknown type: the
                                                                                      // content is skipped
                                                                return;
                                                            }
                                                            event->read(is);
                                                            playlist.append_event(std::move(event));
                                                        });
                                                });
                                        });
                                });
                            inner.add_checked_int_handler("next_id", next_id);
                        });
                    manager_->set_next_id(next_id);
                });
        });
}

void scheduler_interface::start_playlist(int32_t playlist_id)
{
    if (scheduler_playlist* playlist = manager_->find_playlist(playlist_id))
        playlist->refresh();
}

void scheduler_interface::stop_playlist(int32_t playlist_id)
{
    if (scheduler_playlist* playlist = manager_->find_playlist(playlist_id))
        playlist->stop_all();
}

void scheduler_interface::set_playlist_time(int32_t playlist_id, const timing::time& time)
{
    if (scheduler_playlist* playlist = manager_->find_playlist(playlist_id))
        playlist->set_position(time);
}

bool scheduler_interface::render_playlist(int32_t playlist_id, int32_t width, int32_t height, float opacity)
{
    scheduler_playlist* playlist = manager_->find_playlist(playlist_id);
    if (playlist == nullptr)
        return false;
    playlist->render(unsigned(std::max(width, 0)), unsigned(std::max(height, 0)), opacity);
    return true;
}

} // namespace krel::scheduler
