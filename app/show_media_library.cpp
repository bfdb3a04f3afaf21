#include "app/show_media_library.h"

#include "krel/file_utils.h"
#include "krel/media/media_item.h"
#include "krel/media/media_library.h"

namespace krel
{

show_media_library::show_media_library(media::media_library& library) : library_(library)
{
    // A file about to be replaced is reserved: the show closes its players
    // of it before the change goes on.
    change_started_ = library_.media_change_started.connect([this](const std::string& name)
                                                            { media_reserved.emit(name); });
}

show_media_library::~show_media_library() = default;

show::media_item show_media_library::find_media(const std::string& name)
{
    show::media_item found;
    if (name.empty())
        return found;
    // The preferred version of a versioned name plays in its place.
    std::string key = name;
    if (library_.is_preferred_media_enabled())
    {
        const std::string preferred = library_.get_preferred_version(name, false);
        if (!preferred.empty() && library_.has_media(preferred))
            key = preferred;
    }
    if (!library_.has_media(key))
        return found;
    const media::media item = library_.get_media(key);
    found.kind = item.get_media_kind();
    found.name = item.get_name();
    // Library paths join with "\\" as project files written on Windows do.
    found.full_path = file_utils::to_native_path(item.get_full_path());
    found.extension = item.get_extension();
    found.duration = item.get_duration();
    return found;
}

bool show_media_library::is_available(const std::string& name)
{
    return library_.has_media(name);
}

bool show_media_library::is_reserved(const std::string& name)
{
    return library_.is_media_busy(name);
}

void show_media_library::report_release(const std::string&)
{
    // The library's change waits on nothing: the player let go on its own
    // thread before the change's file is written.
}

void show_media_library::add_file_use(const std::string& name)
{
    library_.add_media_use(name);
}

void show_media_library::release_file_use(const std::string& name)
{
    library_.release_media_use(name);
}

std::vector<std::string> show_media_library::get_playlist_medias(int32_t playlist_id)
{
    return library_.get_playlist_medias(playlist_id, nullptr, false);
}

} // namespace krel
