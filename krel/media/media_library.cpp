#include "krel/media/media_library.h"

#include "krel/file_utils.h"
#include "krel/gl/texture_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/media/media_file_type.h"
#include "krel/string_utils.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <climits>

namespace krel::media
{

namespace
{

constexpr const char* source_file = "krel/media/media_library_impl";

std::string lower(const std::string& text)
{
    return string_utils::to_lower(text);
}

// The text before the last "." (the whole text without one).
std::string stem_of(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool begins_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool is_vci_name(const std::string& name)
{
    return get_file_type(file_utils::get_extension(name)) == file_type_vci;
}

bool in_system_range(int32_t id)
{
    return id >= 0 && id <= 15;
}

struct system_playlist_text
{
    int32_t id;
    const char* name;
    const char* description;
};

constexpr system_playlist_text system_playlists[] = {
    {0, "All Media", ""},
    {1, "All Playback Media", "All images, videos, file sequences and audio files"},
    {2, "Image", ""},
    {3, "Video", ""},
    {5, "Audio", ""},
    {6, "3D Object", ""},
    {8, "Data", ""},
    {9, "Used", ""},
    {10, "Unused", ""},
    {11, "Converted", "All .vci converted files"},
    {12, "Not converted", "Medias that do not have an associated .vci converted file"},
    {13, "Originals", ""},
    {14, "Recently Added", "Medias imported in the last 24 hours"},
    {15, "Preferred Media", ""},
};

const system_playlist_text* find_system_text(int32_t id)
{
    for (const system_playlist_text& t : system_playlists)
        if (t.id == id)
            return &t;
    return nullptr;
}

} // namespace

media_library::media_library() : watch_timer_(300000)
{
    watch_timer_.callback_ = [this]
    {
        if (!watch_started_.exchange(false))
            on_watch_tick();
    };
    watch_started_ = true;
    watch_timer_.start_timer();
    watch_restarts_ = 1;
}

media_library::~media_library()
{
    on_media_selected = nullptr;
    on_library_changed = nullptr;
    on_selection_sent = nullptr;
    on_create_clips = nullptr;
    watch_timer_.stop_timer();
    alive_.reset();
}

// ---------------------------------------------------------------- look-ups

media media_library::get_media(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto it = medias_.find(lower(name));
    return it == medias_.end() ? media() : it->second;
}

bool media_library::has_media(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return medias_.count(lower(name)) != 0;
}

int32_t media_library::get_media_count() const
{
    std::lock_guard lock(mutex_);
    return int32_t(medias_.size());
}

std::set<std::string> media_library::get_media_names() const
{
    std::lock_guard lock(mutex_);
    std::set<std::string> names;
    for (const auto& entry : medias_)
        names.insert(entry.first);
    return names;
}

timing::date_time media_library::get_media_date(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto it = medias_.find(lower(name));
    if (it == medias_.end() || !it->second.has_property(media::modification_date))
        return timing::date_time();
    return it->second.get_modification_date();
}

media media_library::find_media_resolving_preferred(const std::string& name, bool resolve) const
{
    std::lock_guard lock(mutex_);
    std::string key = lower(name);
    if (resolve)
        key = lower(get_preferred_version(key, true));
    const std::string stem = stem_of(key);
    for (auto it = medias_.lower_bound(stem); it != medias_.end() && begins_with(it->first, stem); ++it)
        if (stem_of(it->first) == stem && is_vci_name(it->first))
            return it->second;
    return media();
}

media media_library::find_original_media(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const std::string stem = stem_of(lower(name));
    for (auto it = medias_.lower_bound(stem); it != medias_.end() && begins_with(it->first, stem); ++it)
        if (stem_of(it->first) == stem && is_convertible_file_type(it->second.get_extension()))
            return it->second;
    return media();
}

bool media_library::has_converted_media(const media& item) const
{
    std::lock_guard lock(mutex_);
    const std::string stem = stem_of(lower(item.get_name()));
    for (auto it = medias_.lower_bound(stem); it != medias_.end() && begins_with(it->first, stem); ++it)
        if (stem_of(it->first) == stem && !is_convertible_file_type(it->second.get_extension()))
            return true;
    return false;
}

bool media_library::has_converted_media(const std::string& name) const
{
    return has_converted_media(get_media(name));
}

std::string media_library::busy_base_name(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (!preferred_media_ || preferred_pattern_.empty())
        return name;
    const auto at = name.rfind(preferred_pattern_);
    if (at == std::string::npos)
        return name;
    const size_t after = at + preferred_pattern_.size();
    if (after == name.size() || std::isdigit(static_cast<unsigned char>(name[after])))
        return name.substr(0, at);
    return name;
}

bool media_library::is_media_busy(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return busy_names_.count(busy_base_name(name)) != 0;
}

// ----------------------------------------------------------------- changes

void media_library::add_media(const media& item, bool skip_rebuild)
{
    if (item.get_name().empty())
        return;
    {
        std::lock_guard lock(mutex_);
        media& stored = medias_[lower(item.get_name())];
        stored = media();
        stored.copy_properties_from(item);
        update_system_playlists(stored);
        if (!skip_rebuild)
            rebuild_preferred_table();
    }
    medias_changed.emit();
}

void media_library::add_media_with_thumbnail(const media& item, const picture_rgb8& thumbnail,
                                             bool skip_rebuild)
{
    if (item.get_name().empty())
        return;
    add_media(item, skip_rebuild);
    set_thumbnail(item.get_name(), thumbnail);
}

void media_library::set_thumbnail(const std::string& name, const picture_rgb8& thumbnail)
{
    std::lock_guard lock(mutex_);
    const std::string key = lower(name);
    if (thumbnail.has_data())
        thumbnails_[key] = thumbnail;
    else
        thumbnails_.erase(key);
    thumbnail_textures_.erase(key);
}

void media_library::set_default_thumbnail(int32_t kind, const picture_rgb8& thumbnail)
{
    std::lock_guard lock(mutex_);
    default_thumbnails_[kind] = thumbnail;
}

void media_library::remove_media(const std::string& name, bool skip_rebuild)
{
    {
        std::lock_guard lock(mutex_);
        const std::string key = lower(name);
        const bool removed = medias_.erase(key) != 0;
        thumbnails_.erase(key);
        thumbnail_textures_.erase(key);
        for (auto& [id, playlist] : playlists_)
            if (in_system_range(id))
                remove_media_from_playlist(playlist, key);
        if (removed && !skip_rebuild)
            rebuild_preferred_table();
    }
    medias_changed.emit();
}

void media_library::clear_medias()
{
    {
        std::lock_guard lock(mutex_);
        const bool had_items = !medias_.empty();
        medias_.clear();
        clear_thumbnails();
        for (auto& entry : playlists_)
            clear_playlist(entry.second);
        if (had_items)
            rebuild_preferred_table();
    }
    medias_changed.emit();
}

void media_library::clear_thumbnails()
{
    std::lock_guard lock(mutex_);
    thumbnails_.clear();
    thumbnail_textures_.clear();
}

void media_library::add_media_use(const std::string& name)
{
    std::lock_guard lock(mutex_);
    ++use_counts_[lower(name)];
}

void media_library::release_media_use(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const auto it = use_counts_.find(lower(name));
    if (it == use_counts_.end())
        return;
    if (it->second <= 1)
        use_counts_.erase(it);
    else
        --it->second;
}

int64_t media_library::get_media_use_count(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto it = use_counts_.find(lower(name));
    return it == use_counts_.end() ? 0 : it->second;
}

std::function<void()> media_library::begin_media_change(const std::string& name)
{
    bool in_use = false;
    std::string base;
    {
        std::lock_guard lock(mutex_);
        base = busy_base_name(name);
        busy_names_.insert(base);
        in_use = use_counts_.count(lower(base)) != 0;
    }
    // Raised outside the lock: the show answers by letting go of the files
    // on its own thread before the change goes on.
    if (in_use)
        media_change_started.emit(base);
    return [this, base]
    {
        {
            std::lock_guard lock(mutex_);
            busy_names_.erase(base);
        }
        media_change_finished.emit(base);
    };
}

void media_library::set_selected_medias(const std::set<std::string>& names)
{
    std::lock_guard lock(mutex_);
    selected_medias_ = names;
}

std::set<std::string> media_library::get_selected_medias() const
{
    std::lock_guard lock(mutex_);
    return selected_medias_;
}

void media_library::set_media_directory(const std::string& directory)
{
    std::lock_guard lock(mutex_);
    media_directory_ = directory;
}

std::string media_library::get_media_directory() const
{
    std::lock_guard lock(mutex_);
    return media_directory_;
}

// -------------------------------------------------------------- thumbnails

picture_rgb8 media_library::get_thumbnail_picture(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const std::string key = lower(name);
    const picture_rgb8* found = nullptr;
    const auto item = medias_.find(key);
    if (item != medias_.end())
    {
        const auto own = thumbnails_.find(key);
        if (own != thumbnails_.end())
            found = &own->second;
        else
        {
            const auto by_kind = default_thumbnails_.find(item->second.get_media_kind());
            if (by_kind != default_thumbnails_.end())
                found = &by_kind->second;
        }
    }
    else
    {
        const auto fallback = default_thumbnails_.find(-1);
        if (fallback != default_thumbnails_.end())
            found = &fallback->second;
    }
    if (found)
        return *found;
    picture_rgb8 blank(1, 1);
    std::fill_n(blank.get_data(), 3, uint8_t(0));
    return blank;
}

bool media_library::has_thumbnail(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return thumbnails_.count(lower(name)) != 0;
}

std::shared_ptr<gl::texture_rectangle> media_library::get_thumbnail_texture(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const std::string key = lower(name);
    const auto cached = thumbnail_textures_.find(key);
    if (cached != thumbnail_textures_.end())
        return cached->second;
    const picture_rgb8 picture = get_thumbnail_picture(key);
    if (picture.has_data())
    {
        auto texture = std::make_shared<gl::texture_rectangle>(true);
        // Rows of width x 3 bytes, not padded to four.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        texture->put_data(picture.get_width(), picture.get_height(), picture.get_data(), GL_RGB, GL_RGB,
                          GL_UNSIGNED_BYTE, true);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        thumbnail_textures_[key] = texture;
        return texture;
    }
    static const std::shared_ptr<gl::texture_rectangle> empty = std::make_shared<gl::texture_rectangle>(true);
    return empty;
}

// --------------------------------------------------------------- playlists

void media_library::register_system_playlist(int32_t id, rule membership)
{
    std::lock_guard lock(mutex_);
    media_playlist playlist(this);
    playlist.id = id;
    playlist.name = get_system_playlist_name(id);
    playlists_[id] = playlist;
    rules_[id] = std::move(membership);
    playlists_changed.emit();
}

std::string media_library::get_system_playlist_name(int32_t id)
{
    const system_playlist_text* t = find_system_text(id);
    return t ? t->name : std::string();
}

std::string media_library::get_system_playlist_description(int32_t id)
{
    const system_playlist_text* t = find_system_text(id);
    return t ? t->description : std::string();
}

void media_library::create_user_playlist(int32_t id, const std::string& name,
                                         const std::set<std::string>& media_names)
{
    std::lock_guard lock(mutex_);
    if (int64_t(next_user_playlist_id_) < int64_t(id) + 1)
        next_user_playlist_id_ = id == INT32_MAX ? INT32_MAX : id + 1;
    media_playlist playlist(this);
    playlist.id = id;
    playlist.name = name;
    for (const std::string& media_name : media_names)
        playlist.add_media(media_name);
    playlists_[id] = playlist;
    select_playlist(id);
    playlists_changed.emit();
}

int32_t media_library::take_next_user_playlist_id()
{
    const int32_t id = next_user_playlist_id_;
    if (next_user_playlist_id_ < INT32_MAX)
        ++next_user_playlist_id_;
    return id;
}

int32_t media_library::get_next_user_playlist_id() const
{
    std::lock_guard lock(mutex_);
    return next_user_playlist_id_;
}

void media_library::remove_user_playlists()
{
    std::lock_guard lock(mutex_);
    playlists_.erase(playlists_.lower_bound(first_user_playlist_id), playlists_.end());
    next_user_playlist_id_ = first_user_playlist_id;
    playlists_changed.emit();
}

bool media_library::remove_user_playlist(int32_t id)
{
    std::lock_guard lock(mutex_);
    if (id < first_user_playlist_id || playlists_.erase(id) == 0)
        return false;
    playlists_changed.emit();
    return true;
}

bool media_library::rename_playlist(int32_t id, const std::string& name)
{
    std::lock_guard lock(mutex_);
    media_playlist* playlist = find_playlist(id);
    if (!playlist || id < first_user_playlist_id)
        return false;
    playlist->name = name;
    playlists_changed.emit();
    return true;
}

media_playlist* media_library::find_playlist(int32_t id)
{
    std::lock_guard lock(mutex_);
    const auto it = playlists_.find(id);
    return it == playlists_.end() ? nullptr : &it->second;
}

const media_playlist* media_library::find_playlist(int32_t id) const
{
    std::lock_guard lock(mutex_);
    const auto it = playlists_.find(id);
    return it == playlists_.end() ? nullptr : &it->second;
}

std::vector<int32_t> media_library::get_playlist_ids() const
{
    std::lock_guard lock(mutex_);
    std::vector<int32_t> ids;
    for (const auto& entry : playlists_)
        ids.push_back(entry.first);
    return ids;
}

std::string media_library::get_playlist_name(int32_t id) const
{
    std::lock_guard lock(mutex_);
    const media_playlist* playlist = find_playlist(id);
    return playlist ? playlist->name : std::string();
}

bool media_library::has_playlist_named(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    for (const auto& entry : playlists_)
        if (entry.second.name == name)
            return true;
    return false;
}

std::string media_library::make_unique_playlist_name(const std::string& base) const
{
    std::lock_guard lock(mutex_);
    if (!has_playlist_named(base))
        return base;
    for (int64_t n = 2;; ++n)
    {
        const std::string candidate = base + " (" + std::to_string(n) + ")";
        if (!has_playlist_named(candidate))
            return candidate;
    }
}

int32_t media_library::get_playlist_media_count(int32_t id) const
{
    std::lock_guard lock(mutex_);
    const media_playlist* playlist = find_playlist(id);
    return playlist ? int32_t(playlist->media_names.size()) : 0;
}

std::vector<media> media_library::get_playlist_items(int32_t id) const
{
    std::lock_guard lock(mutex_);
    const media_playlist* playlist = find_playlist(id);
    return playlist ? playlist->get_medias() : std::vector<media>();
}

std::set<std::string> media_library::get_playlist_names(int32_t id) const
{
    std::lock_guard lock(mutex_);
    const media_playlist* playlist = find_playlist(id);
    return playlist ? playlist->media_names : std::set<std::string>();
}

media_library::names media_library::get_playlist_medias(int32_t id,
                                                        const std::function<bool(const std::string&)>& filter,
                                                        bool include_missing) const
{
    std::lock_guard lock(mutex_);
    names result;
    const media_playlist* playlist = find_playlist(id);
    if (!playlist)
        return result;
    for (const std::string& held : playlist->media_names)
    {
        if (!is_vci_name(held) || (filter && !filter(held)))
            continue;
        if (include_missing)
        {
            result.push_back(held);
            continue;
        }
        const auto it = medias_.find(held);
        if (it == medias_.end())
            continue;
        result.push_back(it->second.get_name().empty() ? held : it->second.get_name());
    }
    return result;
}

std::string media_library::get_playlist_vci_name(int32_t id, int32_t index) const
{
    std::lock_guard lock(mutex_);
    const media_playlist* playlist = find_playlist(id);
    if (!playlist || index < 0)
        return {};
    int32_t position = 0;
    for (const std::string& held : playlist->media_names)
        if (is_vci_name(held) && position++ == index)
            return held;
    return {};
}

void media_library::add_media_to_playlist(media_playlist& playlist, const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (playlist.add_media(name))
        playlist_changed.emit(playlist.id);
}

void media_library::add_media_to_playlist(int32_t id, const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (media_playlist* playlist = find_playlist(id))
        add_media_to_playlist(*playlist, name);
}

void media_library::remove_media_from_playlist(media_playlist& playlist, const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (playlist.remove_media(name))
        playlist_changed.emit(playlist.id);
}

void media_library::clear_playlist(media_playlist& playlist)
{
    std::lock_guard lock(mutex_);
    if (playlist.media_names.empty())
        return;
    playlist.media_names.clear();
    playlist_changed.emit(playlist.id);
}

void media_library::select_playlist(int32_t id)
{
    std::lock_guard lock(mutex_);
    selected_playlist_ = id;
    rebuild_system_playlist(id);
}

int32_t media_library::get_selected_playlist() const
{
    std::lock_guard lock(mutex_);
    return selected_playlist_;
}

void media_library::rebuild_system_playlist(int32_t id)
{
    std::lock_guard lock(mutex_);
    if (!in_system_range(id))
        return;
    media_playlist* playlist = find_playlist(id);
    const auto r = rules_.find(id);
    if (!playlist || r == rules_.end() || !r->second)
        return;
    clear_playlist(*playlist);
    for (const auto& entry : medias_)
        if (r->second(entry.second))
            add_media_to_playlist(*playlist, entry.second.get_name());
}

void media_library::update_system_playlists(const media& item)
{
    std::lock_guard lock(mutex_);
    for (auto& [id, playlist] : playlists_)
    {
        if (!in_system_range(id))
            continue;
        const auto r = rules_.find(id);
        if (r == rules_.end() || !r->second)
            continue;
        if (r->second(item))
            add_media_to_playlist(playlist, item.get_name());
        else
            remove_media_from_playlist(playlist, item.get_name());
    }
}

std::vector<media_playlist> media_library::get_sorted_user_playlists(bool by_name) const
{
    std::lock_guard lock(mutex_);
    std::vector<media_playlist> user;
    for (auto it = playlists_.lower_bound(first_user_playlist_id); it != playlists_.end(); ++it)
        user.push_back(it->second);
    std::stable_sort(user.begin(), user.end(),
                     by_name ? playlist_less_by_name : playlist_less_by_creation_time);
    return user;
}

// --------------------------------------------------------- preferred media

media_library::version media_library::parse_version(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    version v;
    v.base = name;
    const std::string& pattern = preferred_pattern_;
    size_t p = name.size();
    if (!pattern.empty())
    {
        const auto at = name.size() < pattern.size() ? std::string::npos : name.rfind(pattern);
        if (at == std::string::npos)
            return v;
        p = at + pattern.size();
    }
    size_t n = p;
    while (n < name.size() && std::isdigit(static_cast<unsigned char>(name[n])))
        ++n;
    if (n < name.size() && n == p)
        return v;
    int64_t number = 0;
    for (size_t i = p; i < n; ++i)
        number = number > (INT64_MAX - 9) / 10 ? INT64_MAX : number * 10 + (name[i] - '0');
    v.base = name.substr(0, p - pattern.size());
    v.number = number;
    v.digits_begin = p;
    v.digits_end = n;
    return v;
}

bool media_library::is_preferred_media_enabled() const
{
    std::lock_guard lock(mutex_);
    return preferred_media_;
}

std::string media_library::strip_version_suffix(const std::string& name) const
{
    return parse_version(name).base;
}

int64_t media_library::get_version_number(const std::string& name) const
{
    return parse_version(name).number;
}

void media_library::post_library_changed()
{
    threading::main_thread_dispatcher::instance().invoke(
        [alive = std::weak_ptr<media_library*>(alive_)]
        {
            const auto self = alive.lock();
            if (self && (*self)->on_library_changed)
                (*self)->on_library_changed();
        });
}

void media_library::rebuild_preferred_table()
{
    std::lock_guard lock(mutex_);
    preferred_table_.clear();
    if (!preferred_media_)
        return;
    const media_playlist* preferred = find_playlist(preferred_playlist_id);
    for (const auto& entry : medias_)
    {
        const std::string& key = entry.first;
        if (!is_vci_name(key))
            continue;
        const version v = parse_version(key);
        if (v.number < 0 || !preferred)
            continue;
        const std::string chosen = preferred->find_media_by_base(key);
        if (!chosen.empty())
            preferred_table_[v.base] = chosen;
        else if (prefer_latest_media_)
        {
            const auto it = preferred_table_.find(v.base);
            if (it == preferred_table_.end() || parse_version(it->second).number < v.number)
                preferred_table_[v.base] = key;
        }
    }
    post_library_changed();
}

std::map<std::string, std::string> media_library::get_preferred_table() const
{
    std::lock_guard lock(mutex_);
    return preferred_table_;
}

bool media_library::is_preferred_media(const std::string& name, bool only_vci, bool unversioned_answer) const
{
    std::lock_guard lock(mutex_);
    if (!preferred_media_)
        return unversioned_answer;
    const std::string key = lower(name);
    const std::string extension = file_utils::get_extension(key);
    if (only_vci && get_file_type(extension) != file_type_vci)
        return false;
    const version v = parse_version(stem_of(key));
    if (v.number < 0)
        return unversioned_answer;
    const media_playlist* preferred = find_playlist(preferred_playlist_id);
    if (preferred)
    {
        const auto held = preferred->media_names.lower_bound(v.base);
        if (held != preferred->media_names.end() && begins_with(*held, v.base))
            return preferred->media_names.count(key) != 0;
    }
    if (prefer_latest_media_)
    {
        const auto it = preferred_table_.find(v.base);
        return it == preferred_table_.end() || v.number >= parse_version(it->second).number;
    }
    return unversioned_answer;
}

std::string media_library::get_preferred_version(const std::string& name, bool only_vci) const
{
    std::lock_guard lock(mutex_);
    if (is_preferred_media(name, only_vci, true))
        return name;
    const auto it = preferred_table_.find(parse_version(lower(name)).base);
    return it == preferred_table_.end() ? name : it->second;
}

bool media_library::is_preferred_or_unversioned(const std::string& name, bool only_vci) const
{
    return is_preferred_media(name, only_vci, true);
}

bool media_library::is_preferred_version(const std::string& name, bool only_vci) const
{
    return is_preferred_media(name, only_vci, false);
}

bool media_library::set_preferred_version(const std::string& name, bool mark, bool only_vci)
{
    {
        const version v = parse_version(name);
        std::string updated = name;
        if (v.number >= 0)
            updated = name.substr(0, v.digits_begin) + "999" + name.substr(v.digits_end);
        log_stream::info() << "TEST version";
        log_stream::info() << "\n version_less : " << v.base << "\n version : " << v.number
                           << "\n update to version 999 :" << updated;
    }
    std::lock_guard lock(mutex_);
    const std::string key = lower(name);
    if (parse_version(key).number < 0)
        return false;
    if (only_vci && get_file_type(file_utils::get_extension(key)) != file_type_vci)
        return false;
    const std::function<void()> end_change = begin_media_change(name);
    if (media_playlist* preferred = find_playlist(preferred_playlist_id))
    {
        const std::string held = preferred->find_media_by_base(key);
        if (!held.empty())
            remove_media_from_playlist(*preferred, held);
        if (mark)
            add_media_to_playlist(*preferred, name);
    }
    rebuild_preferred_table();
    end_change();
    return true;
}

int32_t media_library::apply_preferences(const media_system_preferences& preferences)
{
    int32_t changed = 0;
    {
        std::lock_guard lock(mutex_);
        if (watch_parameters_.watch_frequency != preferences.watch_folder.watch_frequency)
        {
            watch_timer_.stop_timer();
            watch_timer_.period_ = watch_period_of(preferences.watch_folder.watch_frequency);
            watch_started_ = true;
            watch_timer_.start_timer();
            ++watch_restarts_;
        }
        watch_parameters_ = preferences.watch_folder;
        watch_pause_ = preferences.watch_folder.watch_pause;
        if (preferences.prefer_latest_media != prefer_latest_media_)
        {
            prefer_latest_media_ = preferences.prefer_latest_media;
            rebuild_preferred_table();
            changed |= 1;
        }
        if (preferences.preferred_media != preferred_media_)
        {
            preferred_media_ = preferences.preferred_media;
            rebuild_preferred_table();
            if (!preferred_media_)
                post_library_changed();
            changed |= 1;
        }
        if (preferences.preferred_pattern != preferred_pattern_)
        {
            preferred_pattern_ = preferences.preferred_pattern;
            rebuild_preferred_table();
            changed |= 2;
        }
    }
    return changed;
}

watch_folder_parameters media_library::get_watch_folder_parameters() const
{
    std::lock_guard lock(mutex_);
    return watch_parameters_;
}

int32_t media_library::get_watch_period_ms() const
{
    return watch_timer_.period_;
}

int32_t media_library::watch_period_of(int32_t frequency)
{
    const int64_t period = int64_t(std::min(frequency, max_watch_frequency)) * 60000;
    return period < 1000 ? 1000 : int32_t(period);
}

void media_library::on_watch_tick()
{
    if (watch_pause_)
        return;
    threading::main_thread_dispatcher::instance().invoke(
        [alive = std::weak_ptr<media_library*>(alive_)]
        {
            const auto self = alive.lock();
            if (!self)
                return;
            std::function<void(int32_t, int32_t)> handler;
            {
                std::lock_guard lock((*self)->watch_handler_mutex_);
                handler = (*self)->watch_event_handler_;
            }
            if (handler)
                handler(watch_event_id, watch_event_kind);
        });
}

void media_library::set_watch_event_handler(std::function<void(int32_t, int32_t)> handler)
{
    std::lock_guard lock(watch_handler_mutex_);
    watch_event_handler_ = std::move(handler);
}

void media_library::reset_for_load()
{
    std::lock_guard lock(mutex_);
    clear_medias();
    remove_user_playlists();
}

} // namespace krel::media
