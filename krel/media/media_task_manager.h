#pragma once

#include "krel/media/conversion_params.h"
#include "krel/media/media_system_module.h"
#include "krel/media/media_system_preferences.h"
#include "krel/observer.h"
#include "krel/timer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace krel::media
{

enum media_task_state : int32_t
{
    media_task_state_none = -1,
    media_task_state_pending = 0,
    media_task_state_running = 1,
    media_task_state_paused = 2,
    media_task_state_done = 3,
    media_task_state_cancelled = 4,
    media_task_state_error = 5,
};

// Kind codes of the tasks; they travel between servers, so they are fixed.
enum media_task_kind : int32_t
{
    media_task_kind_convert = 1,
    media_task_kind_refresh_library = 5,
    media_task_kind_select_playlist = 7,
    media_task_kind_create_playlist = 8,
    media_task_kind_delete_playlist = 9,
    media_task_kind_rename_playlist = 10,
    media_task_kind_delete_medias = 18,
    media_task_kind_set_system_preferences = 25,
    media_task_kind_sort_user_playlists = 26,
};

// One piece of background work on the media library, run by the executor
// of its category.
class media_task
{
  public:
    virtual ~media_task() = default;
    virtual int32_t get_kind() const = 0;
    virtual int32_t get_category() const = 0;
    // The work; answers the final state (done, cancelled or error).
    virtual media_task_state run(media_system& system) = 0;

    media_task_state get_state() const { return state_; }
    void set_state(media_task_state state) { state_ = state; }
    bool is_cancelled() const { return state_ == media_task_state_cancelled; }
    std::string get_log() const;
    void set_log(const std::string& text);

  private:
    std::atomic<media_task_state> state_{media_task_state_none};
    mutable std::mutex log_mutex_;
    std::string log_;
};

// What the task manager tells its observers ("MEDIA_TASK_MANAGER").
struct media_task_notification
{
    static constexpr const char* type_name = "MEDIA_TASK_NOTIFICATION_TYPE";
    enum code : int32_t
    {
        task_added = 1,
        task_finished = 8,
    };
    int32_t code = task_finished;
    std::shared_ptr<media_task> task;
};

// Brings the library up to date with its media directory: an item per file
// of a known type (and per image sequence the listing reports), read again
// only when the file's date changed; items whose files went are removed;
// the thumbnail cache is rewritten.
class media_task_refresh_library : public media_task
{
  public:
    explicit media_task_refresh_library(media_system_preferences preferences)
        : preferences_(std::move(preferences))
    {
    }
    int32_t get_kind() const override { return media_task_kind_refresh_library; }
    int32_t get_category() const override { return 14; }
    media_task_state run(media_system& system) override;
    const media_system_preferences& get_preferences() const { return preferences_; }

  private:
    media_system_preferences preferences_;
};

class media_task_select_playlist : public media_task
{
  public:
    explicit media_task_select_playlist(int32_t id) : playlist_id(id) {}
    int32_t get_kind() const override { return media_task_kind_select_playlist; }
    int32_t get_category() const override { return 15; }
    media_task_state run(media_system& system) override;
    int32_t playlist_id;
};

// Keeps the old and the new preferences as their element text and applies
// the new ones.
class media_task_set_system_preferences : public media_task
{
  public:
    media_task_set_system_preferences(const media_system_preferences& old_preferences,
                                      const media_system_preferences& new_preferences);
    int32_t get_kind() const override { return media_task_kind_set_system_preferences; }
    int32_t get_category() const override { return 16; }
    media_task_state run(media_system& system) override;
    const std::string& get_old_text() const { return old_text_; }
    const std::string& get_new_text() const { return new_text_; }

  private:
    std::string old_text_;
    std::string new_text_;
};

// Deletes the files of each media and removes it from the library.
class media_task_delete_medias : public media_task
{
  public:
    explicit media_task_delete_medias(std::set<std::string> names) : media_names(std::move(names)) {}
    int32_t get_kind() const override { return media_task_kind_delete_medias; }
    int32_t get_category() const override { return 15; }
    media_task_state run(media_system& system) override;
    std::set<std::string> media_names;
};

// A conversion of one media into a playback format. The external process
// that converts is not part of this system: the task carries what it
// would be sent.
class media_task_convert : public media_task
{
  public:
    int32_t get_kind() const override { return media_task_kind_convert; }
    int32_t get_category() const override { return 11; }
    media_task_state run(media_system& system) override;
    // The parameters in the task's own XML ("conversion_parameters_") and
    // in the form the conversion process reads.
    std::string write_task_parameters() const;
    std::string write_process_parameters() const;

    std::string source_path;
    std::string output_extension;
    conversion_params parameters;
};

// The task for converting the file at path: the file type of its extension
// chooses the video or the audio codec (null for types that do not
// convert), the codec the output extension.
std::shared_ptr<media_task_convert> create_conversion_task(const media_system_preferences& preferences,
                                                           const std::string& path);

// Runs the media tasks on executor threads, one per category, and tells
// its observers when tasks are queued and finished.
class media_task_manager : public media_system_module, public observable
{
  public:
    // stop names the tasks still running after this long (and waits on).
    static constexpr int32_t stop_wait_ms = 5000;
    static constexpr int32_t stop_poll_ms = 100;

    media_task_manager();
    ~media_task_manager() override;

    void initialize() override;
    // Cancels every queued and running task and joins the executors: when
    // it returns no task runs any more.
    void stop() override;

    // Queues the task; a library refresh is dropped while one runs and
    // replaces the refreshes still queued.
    void enqueue_task(const std::shared_ptr<media_task>& task, bool push_undo);
    std::recursive_mutex& get_mutex() { return mutex_; }
    size_t get_pending_count() const;
    std::vector<std::shared_ptr<media_task>> get_pending_tasks() const;
    // Waits (on the condition, not by sleeping) until nothing is queued or
    // running, at most timeout_ms; false on time-out.
    bool wait_idle(int32_t timeout_ms);
    bool is_running() const { return !executors_.empty(); }

  private:
    void execute(int32_t category);

    mutable std::recursive_mutex mutex_;
    std::condition_variable_any condition_;
    std::deque<std::shared_ptr<media_task>> pending_;
    std::vector<std::shared_ptr<media_task>> running_;
    std::vector<std::thread> executors_;
    bool stopping_ = false;
    timer timer_;
};

} // namespace krel::media
