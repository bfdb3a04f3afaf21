#pragma once

#include "krel/media/media_item.h"
#include "krel/media/media_playlist.h"
#include "krel/media/media_system_preferences.h"
#include "krel/picture.h"
#include "krel/signal.h"
#include "krel/timer.h"
#include "krel/timing/date_time.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace krel::gl
{
class texture_rectangle;
}

namespace krel::media
{

// The server's catalogue of media files: one item per media name, the
// thumbnails, the playlists, the preferred-media table, use counts, the
// names whose files are being changed and the watch-folder timer.
//
// Names are case-insensitive: items, thumbnails, use counts and playlist
// entries are keyed by lower-cased names, while an item keeps the spelling
// of its own name property. Every operation locks the recursive library
// mutex; a caller that also needs the media system's mutex takes that one
// first.
class media_library
{
  public:
    using rule = std::function<bool(const media&)>;
    using names = std::vector<std::string>;

    // The File Manager's widget id of the watch-folder import (its id base
    // plus 306), and the event kind the tick sends.
    static constexpr int32_t watch_event_id = 71100306;
    static constexpr int32_t watch_event_kind = 0;
    static constexpr int32_t first_user_playlist_id = 10000;
    static constexpr int32_t preferred_playlist_id = 15;
    // The watch period is capped where minutes x 60000 still fit 32 bits.
    static constexpr int32_t max_watch_frequency = 35791;

    media_library();
    ~media_library();
    media_library(const media_library&) = delete;
    media_library& operator=(const media_library&) = delete;

    signal<const std::string&> media_change_started;
    signal<const std::string&> media_change_finished;
    signal<> medias_changed;
    signal<> playlists_changed;
    signal<int32_t> playlist_changed;

    std::recursive_mutex& get_mutex() const { return mutex_; }

    // Look-ups (copies).
    media get_media(const std::string& name) const;
    bool has_media(const std::string& name) const;
    int32_t get_media_count() const;
    std::set<std::string> get_media_names() const;
    timing::date_time get_media_date(const std::string& name) const;
    // The ".vci" converted file of a name (of its preferred version when
    // resolving); an empty item when there is none.
    media find_media_resolving_preferred(const std::string& name, bool resolve) const;
    // The convertible original of a converted file.
    media find_original_media(const std::string& name) const;
    bool has_converted_media(const media& item) const;
    bool has_converted_media(const std::string& name) const;
    bool is_media_busy(const std::string& name) const;

    // Changes.
    void add_media(const media& item, bool skip_rebuild = false);
    void add_media_with_thumbnail(const media& item, const picture_rgb8& thumbnail,
                                  bool skip_rebuild = false);
    // A picture without data removes the name's thumbnail.
    void set_thumbnail(const std::string& name, const picture_rgb8& thumbnail);
    void set_default_thumbnail(int32_t kind, const picture_rgb8& thumbnail);
    void remove_media(const std::string& name, bool skip_rebuild = false);
    void clear_medias();
    void clear_thumbnails();
    void add_media_use(const std::string& name);
    void release_media_use(const std::string& name);
    int64_t get_media_use_count(const std::string& name) const;
    // Flags the media's base name busy (raising media_change_started first
    // when the media is in use); the callable ends the change.
    std::function<void()> begin_media_change(const std::string& name);
    void set_selected_medias(const std::set<std::string>& names);
    std::set<std::string> get_selected_medias() const;
    void set_media_directory(const std::string& directory);
    std::string get_media_directory() const;

    // Thumbnails for display: the item's own, else its kind's default, else
    // one black pixel.
    picture_rgb8 get_thumbnail_picture(const std::string& name) const;
    bool has_thumbnail(const std::string& name) const;
    // Main thread only (GL).
    std::shared_ptr<gl::texture_rectangle> get_thumbnail_texture(const std::string& name);

    // Host hooks; each is called only when installed.
    void set_on_media_selected(std::function<void(const std::string&)> hook)
    {
        on_media_selected = std::move(hook);
    }
    void set_on_library_changed(std::function<void()> hook) { on_library_changed = std::move(hook); }
    void set_on_selection_sent(std::function<void(const names&)> hook)
    {
        on_selection_sent = std::move(hook);
    }
    void set_on_create_clips(std::function<void(const names&)> hook) { on_create_clips = std::move(hook); }
    std::function<void(const std::string&)> on_media_selected;
    std::function<void()> on_library_changed;
    std::function<void(const names&)> on_selection_sent;
    std::function<void(const names&)> on_create_clips;

    // Playlists.
    void register_system_playlist(int32_t id, rule membership);
    static std::string get_system_playlist_name(int32_t id);
    static std::string get_system_playlist_description(int32_t id);
    void create_user_playlist(int32_t id, const std::string& name, const std::set<std::string>& media_names);
    // Main thread only; no lock.
    int32_t take_next_user_playlist_id();
    int32_t get_next_user_playlist_id() const;
    void remove_user_playlists();
    // Removes one user playlist (ids below 10000 are refused).
    bool remove_user_playlist(int32_t id);
    bool rename_playlist(int32_t id, const std::string& name);
    // Valid only while the caller holds the library mutex.
    media_playlist* find_playlist(int32_t id);
    const media_playlist* find_playlist(int32_t id) const;
    std::vector<int32_t> get_playlist_ids() const;
    std::string get_playlist_name(int32_t id) const;
    bool has_playlist_named(const std::string& name) const;
    // The first free name among base, "base (2)", "base (3)", ...
    std::string make_unique_playlist_name(const std::string& base) const;
    int32_t get_playlist_media_count(int32_t id) const;
    std::vector<media> get_playlist_items(int32_t id) const;
    std::set<std::string> get_playlist_names(int32_t id) const;
    names get_playlist_medias(int32_t id, const std::function<bool(const std::string&)>& filter,
                              bool include_missing) const;
    std::string get_playlist_vci_name(int32_t id, int32_t index) const;
    void add_media_to_playlist(media_playlist& playlist, const std::string& name);
    void add_media_to_playlist(int32_t id, const std::string& name);
    void remove_media_from_playlist(media_playlist& playlist, const std::string& name);
    void clear_playlist(media_playlist& playlist);
    void select_playlist(int32_t id);
    int32_t get_selected_playlist() const;
    void rebuild_system_playlist(int32_t id);
    void update_system_playlists(const media& item);
    // The user playlists ordered by creation time or by name.
    std::vector<media_playlist> get_sorted_user_playlists(bool by_name) const;

    // Preferred media and the watch folder.
    bool is_preferred_media_enabled() const;
    std::string strip_version_suffix(const std::string& name) const;
    // -1 when the name has no version suffix.
    int64_t get_version_number(const std::string& name) const;
    std::string get_preferred_version(const std::string& name, bool only_vci) const;
    bool is_preferred_or_unversioned(const std::string& name, bool only_vci) const;
    bool is_preferred_version(const std::string& name, bool only_vci) const;
    bool set_preferred_version(const std::string& name, bool mark, bool only_vci);
    void rebuild_preferred_table();
    std::map<std::string, std::string> get_preferred_table() const;
    // Applied by the media system's set_system_preferences; answers which of
    // the preferred-media settings changed (bit 0 the two flags, bit 1 the
    // pattern).
    int32_t apply_preferences(const media_system_preferences& preferences);
    watch_folder_parameters get_watch_folder_parameters() const;
    int32_t get_watch_period_ms() const;
    bool is_watch_timer_running() const { return watch_timer_.is_running(); }
    // The watch period of a frequency in minutes.
    static int32_t watch_period_of(int32_t frequency);
    // What the watch timer calls after every period: unless paused, posts
    // one watch-folder event to the main thread.
    void on_watch_tick();
    // Where the posted watch event goes (the File Manager's event handler).
    void set_watch_event_handler(std::function<void(int32_t id, int32_t kind)> handler);
    // How often the watch timer has been (re)started; for checking.
    int32_t get_watch_restart_count() const { return watch_restarts_; }

    // The <media_library> element; the write ends by rewriting the
    // thumbnail cache and the read ends by reading it.
    void write(std::ostream& os);
    void read(std::istream& is);
    void write_thumbnail_cache();
    void read_thumbnail_cache();
    // "thumb.cache" in the media directory; empty (no cache is written or
    // read) while the library has no directory.
    std::string get_thumbnail_cache_path() const;
    // Empties items, thumbnails and playlist names, then removes the user
    // playlists (the load's first step).
    void reset_for_load();

  private:
    // The version suffix of a name with a pattern: base and number (-1
    // without suffix; the base is then the name).
    struct version
    {
        std::string base;
        int64_t number = -1;
        size_t digits_begin = 0;
        size_t digits_end = 0;
    };
    version parse_version(const std::string& name) const;
    bool is_preferred_media(const std::string& name, bool only_vci, bool unversioned_answer) const;
    std::string busy_base_name(const std::string& name) const;
    void post_library_changed();

    mutable std::recursive_mutex mutex_;
    std::map<std::string, media> medias_;
    std::string media_directory_;
    std::map<std::string, picture_rgb8> thumbnails_;
    std::map<std::string, std::shared_ptr<gl::texture_rectangle>> thumbnail_textures_;
    std::map<int32_t, picture_rgb8> default_thumbnails_;
    int32_t next_user_playlist_id_ = first_user_playlist_id;
    std::map<int32_t, media_playlist> playlists_;
    std::map<int32_t, rule> rules_;
    std::map<std::string, std::string> preferred_table_;
    int32_t selected_playlist_ = -1;
    std::set<std::string> selected_medias_;
    std::set<std::string> busy_names_;
    std::map<std::string, int64_t> use_counts_;
    watch_folder_parameters watch_parameters_;
    std::atomic<bool> watch_pause_{true};
    bool preferred_media_ = false;
    bool prefer_latest_media_ = false;
    std::string preferred_pattern_ = "_v";
    std::function<void(int32_t, int32_t)> watch_event_handler_;
    std::mutex watch_handler_mutex_;
    int32_t watch_restarts_ = 0;
    // The timer calls at once when started; the tick comes a period later.
    std::atomic<bool> watch_started_{false};
    // Calls posted to the main thread run only while this library lives.
    std::shared_ptr<media_library*> alive_ = std::make_shared<media_library*>(this);
    timer watch_timer_;
};

} // namespace krel::media
