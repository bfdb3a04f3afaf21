#include "krel/media/media_event_handler.h"

#include "krel/file_utils.h"
#include "krel/log_stream.h"
#include "krel/media/media_file_type.h"
#include "krel/media/media_info.h"
#include "krel/media/media_system.h"
#include "krel/media/media_utils.h"

#include <filesystem>

namespace krel::media
{

namespace
{
// The directory id of the media library's folder.
constexpr uint32_t media_directory_id = 7;
} // namespace

void media_event_handler::initialize()
{
    // The library's watch timer posts its event here, as the File Manager's
    // window would receive it.
    get_media_system()->get_library().set_watch_event_handler([this](int32_t id, int32_t kind)
                                                              { handle_event(id, kind); });
}

bool media_event_handler::handle_event(int32_t id, int32_t kind, const std::string& name)
{
    if (id == id_base + watch_folder_offset && kind == 0)
    {
        import_watch_folder();
        return true;
    }
    if (id == id_base + remove_media_offset && kind == 0)
    {
        media_library& library = get_media_system()->get_library();
        if (name.empty() || !library.has_media(name))
        {
            log_stream::warning("media_event_handler") << "No media named \"" << name << "\" to remove.";
            return true;
        }
        library.remove_media(name);
        changed.emit();
        return true;
    }
    return false;
}

std::vector<watch_folder_entry> media_event_handler::list_watch_folder(const std::string& directory)
{
    std::vector<watch_folder_entry> listing;
    std::error_code error;
    std::filesystem::directory_iterator it(file_utils::to_native_path(directory), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    {
        watch_folder_entry entry;
        entry.name = it->path().filename().string();
        entry.is_directory = it->is_directory(error);
        entry.modified =
            file_utils::file_time_to_date_time(file_utils::get_write_file_time(it->path().string()));
        listing.push_back(entry);
    }
    return listing;
}

std::vector<std::string>
media_event_handler::choose_watch_imports(const media_library& library,
                                          const media_system_preferences& preferences,
                                          const std::vector<watch_folder_entry>& listing)
{
    std::vector<std::string> chosen;
    for (const watch_folder_entry& entry : listing)
    {
        // A listing is outside input: a name that is not one entry of the
        // folder is never joined into a path.
        if (entry.is_directory || !is_safe_media_name(entry.name))
            continue;
        if (get_file_type(file_utils::get_extension(entry.name)) == file_type_none)
            continue;
        if (!library.has_media(entry.name))
            chosen.push_back(entry.name);
        else if (preferences.watch_folder.conflict_preference != conflict_keep_existing &&
                 library.get_media_date(entry.name) < entry.modified)
            chosen.push_back(entry.name);
    }
    return chosen;
}

std::vector<std::string> media_event_handler::import_watch_folder()
{
    media_system& system = *get_media_system();
    const media_system_preferences preferences = system.get_system_preferences();
    const watch_folder_parameters& watch = preferences.watch_folder;
    std::vector<std::string> imported;
    if (watch.watch_directory.empty())
        return imported;
    media_library& library = system.get_library();
    const std::vector<std::string> chosen =
        choose_watch_imports(library, preferences, list_watch_folder(watch.watch_directory));
    const std::string media_directory = library.get_media_directory();
    const int32_t previous = library.get_selected_playlist();
    library.select_playlist(watch.selected_playlist);
    for (const std::string& name : chosen)
    {
        const std::string from = file_utils::make_path(watch.watch_directory, name);
        const std::string to = file_utils::make_path(media_directory, name);
        if (media_directory.empty() || !file_utils::copy_file(from, to))
        {
            log_stream::error() << "watch folder : could not import " << from;
            continue;
        }
        media item;
        picture_rgb8 thumbnail;
        if (!read_media_info(media_directory, media_directory_id, name, item, thumbnail))
            continue;
        library.add_media_with_thumbnail(item, thumbnail);
        if (watch.selected_playlist >= media_library::first_user_playlist_id)
            library.add_media_to_playlist(watch.selected_playlist, name);
        imported.push_back(name);
    }
    library.select_playlist(previous);
    if (!imported.empty())
        changed.emit();
    return imported;
}

} // namespace krel::media
