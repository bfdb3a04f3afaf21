// The library's element in the project text and its thumbnail cache file.
#include "krel/file_utils.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/media/media_library.h"
#include "krel/media/media_xml.h"
#include "krel/string_utils.h"
#include "krel/system/atomic_file.h"

#include <climits>
#include <fstream>
#include <sstream>

namespace krel::media
{

namespace
{

constexpr const char* source_file = "krel/media/media_library_impl";
constexpr const char* cache_name = "thumb.cache";

std::string date_text(const timing::date_time& date)
{
    std::ostringstream os;
    date.write(os);
    return os.str();
}

} // namespace

void media_library::write(std::ostream& os)
{
    std::lock_guard lock(mutex_);
    os << "<media_library>\n";
    for (const auto& entry : medias_)
    {
        os << "<media>\n";
        entry.second.write(os);
        os << "\n</media>\n";
    }
    os << "<next_user_playlist_id>\n" << next_user_playlist_id_ << "\n</next_user_playlist_id>\n";
    for (auto it = playlists_.lower_bound(first_user_playlist_id); it != playlists_.end(); ++it)
    {
        os << "<playlist>\n";
        it->second.write(os);
        os << "\n</playlist>\n";
    }
    if (const media_playlist* preferred = find_playlist(preferred_playlist_id))
    {
        os << "<preferred_playlist>\n";
        preferred->write(os);
        os << "\n</preferred_playlist>\n";
    }
    os << "\n</media_library>\n";
    write_thumbnail_cache();
}

void media_library::read(std::istream& is)
{
    std::lock_guard lock(mutex_);
    if (!xml::enter(is, "<media_library>"))
        return;
    reset_for_load();
    std::string token = "<media_library>";
    while (!is.fail() && token != "</media_library>")
    {
        is >> token;
        if (token == "<media>")
        {
            media item;
            item.read(is);
            add_media(item, true);
            xml::check_close(is, "</media>", source_file, __LINE__);
        }
        else if (token == "<next_user_playlist_id>")
        {
            int32_t id = first_user_playlist_id;
            is >> id;
            // The next id only grows from here; one that leaves no room, or
            // points into the system range, would hand out clashing ids.
            if (!is.fail() && (id < first_user_playlist_id || id == INT32_MAX))
                log_stream::error() << "media library : next user playlist id out of range, ignored : " << id;
            else if (!is.fail())
                next_user_playlist_id_ = id;
            xml::check_close(is, "</next_user_playlist_id>", source_file, __LINE__);
        }
        else if (token == "<playlist>" || token == "<preferred_playlist>")
        {
            const std::string close = token == "<playlist>" ? "</playlist>" : "</preferred_playlist>";
            media_playlist playlist(this);
            playlist.read(is);
            if (playlist.id < 0)
                log_stream::error() << "media library : playlist without a valid id ignored : "
                                    << playlist.id;
            else
            {
                const auto it = playlists_.find(playlist.id);
                if (it == playlists_.end())
                    playlists_.emplace(playlist.id, playlist);
                else
                {
                    it->second.id = playlist.id;
                    it->second.name = playlist.name;
                    it->second.media_names = playlist.media_names;
                    it->second.creation_time = playlist.creation_time;
                }
            }
            xml::check_close(is, close, source_file, __LINE__);
        }
    }
    report_assertion(token == "</media_library>", "token == \"</media_library>\"", source_file, __LINE__);
    rebuild_preferred_table();
    read_thumbnail_cache();
    for (int32_t id = 0; id <= 15; ++id)
        rebuild_system_playlist(id);
    playlists_changed.emit();
    for (const int32_t id : get_playlist_ids())
        playlist_changed.emit(id);
}

std::string media_library::get_thumbnail_cache_path() const
{
    std::lock_guard lock(mutex_);
    // A library without a directory keeps no cache: the bare name would put
    // it in whatever folder the process runs in.
    if (media_directory_.empty())
        return {};
    return file_utils::make_path(media_directory_, cache_name);
}

void media_library::write_thumbnail_cache()
{
    std::lock_guard lock(mutex_);
    const std::string path = get_thumbnail_cache_path();
    if (path.empty())
        return;
    // Written beside the cache and renamed over it, so a crash mid-write
    // leaves the previous cache whole.
    system::atomic_file file(path);
    if (!file.is_open())
        return;
    bool ok = true;
    for (const auto& [key, item] : medias_)
    {
        const auto thumbnail = thumbnails_.find(key);
        if (thumbnail == thumbnails_.end() || !thumbnail->second.has_data())
            continue;
        const picture_rgb8& picture = thumbnail->second;
        std::ostringstream head;
        head << "<thumbnail>\n<name>\n"
             << key << "\n</name>\n<pic>\n"
             << picture.get_width() << ' ' << picture.get_height() << "\n255\n";
        std::ostringstream tail;
        tail << "\n</pic>\n<creation_date>\n"
             << date_text(item.has_property(media::creation_date)
                              ? item.get_date_property(media::creation_date)
                              : timing::date_time())
             << "\n</creation_date>\n<date_modified>\n"
             << date_text(item.has_property(media::modification_date) ? item.get_modification_date()
                                                                      : timing::date_time())
             << "\n</date_modified>\n\n</thumbnail>\n";
        const std::string h = head.str();
        const std::string t = tail.str();
        ok = ok && file.write(h.data(), h.size());
        const size_t row = size_t(picture.get_width()) * 3;
        for (int32_t y = 0; ok && y < picture.get_height(); ++y)
            ok = file.write(picture.get_data() + size_t(y) * size_t(picture.get_row_size()), row);
        ok = ok && file.write(t.data(), t.size());
    }
    if (!ok || !file.commit())
        log_stream::error() << "media library : could not write the thumbnail cache " << file.get_target();
}

void media_library::read_thumbnail_cache()
{
    std::lock_guard lock(mutex_);
    clear_thumbnails();
    const std::string path = get_thumbnail_cache_path();
    if (path.empty())
        return;
    std::ifstream is(path, std::ios::binary);
    if (!is.is_open())
        return;
    is.seekg(0, std::ios::end);
    const int64_t file_size = int64_t(is.tellg());
    is.seekg(0, std::ios::beg);
    std::string token;
    while (is >> token)
    {
        if (token != "<thumbnail>")
            continue;
        std::string name;
        picture_rgb8 picture;
        timing::date_time created;
        timing::date_time modified;
        bool refused = false;
        while (!is.fail() && token != "</thumbnail>")
        {
            is >> token;
            if (token == "<name>")
                name = string_utils::read_until_close_tag(is, "</name>");
            else if (token == "<pic>")
            {
                int32_t width = 0;
                int32_t height = 0;
                int32_t largest = 0;
                is >> width >> height >> largest;
                is.get();
                if (is.fail())
                    break;
                if (width < 0 || height < 0)
                {
                    // Reported as the picture reports it; the bytes that
                    // follow cannot be skipped by count, so the entry goes.
                    picture.reset(width, height);
                    refused = true;
                    continue;
                }
                // Both below 2^31: the pixel count fits 64 bits; a count
                // whose bytes would pass 2^31 is refused before multiplying.
                const int64_t pixels = int64_t(width) * int64_t(height);
                const int64_t bytes = pixels > INT32_MAX / 3 ? INT64_MAX : pixels * 3;
                const int64_t left = file_size - int64_t(is.tellg());
                if (bytes > left)
                {
                    log_stream::error() << "media library : thumbnail of " << width << " x " << height
                                        << " exceeds the cache file, skipped : " << name;
                    refused = true;
                    is.setstate(std::ios::failbit);
                    break;
                }
                if (picture.get_width() != width || picture.get_height() != height || !picture.has_data())
                    picture.reset(width, height);
                if (bytes > 0)
                    is.read(reinterpret_cast<char*>(picture.get_data()), std::streamsize(bytes));
                xml::check_close(is, "</pic>", source_file, __LINE__);
            }
            else if (token == "<creation_date>")
            {
                created.read(is);
                xml::check_close(is, "</creation_date>", source_file, __LINE__);
            }
            else if (token == "<date_modified>")
            {
                modified.read(is);
                xml::check_close(is, "</date_modified>", source_file, __LINE__);
            }
        }
        report_assertion(token == "</thumbnail>", "token == \"</thumbnail>\"", source_file, __LINE__);
        if (refused)
            continue;
        set_thumbnail(name, picture);
        const auto item = medias_.find(name);
        if (item != medias_.end())
        {
            item->second.set_property(media::creation_date, created);
            item->second.set_property(media::modification_date, modified);
        }
    }
}

} // namespace krel::media
