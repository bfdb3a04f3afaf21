#include "krel/media/media_task_manager.h"

#include "krel/file_utils.h"
#include "krel/log_stream.h"
#include "krel/media/media_file_type.h"
#include "krel/media/media_info.h"
#include "krel/media/media_system.h"
#include "krel/media/media_utils.h"
#include "krel/string_utils.h"
#include "krel/system/sequence_info.h"
#include "krel/timing/time.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

namespace krel::media
{

namespace
{

constexpr uint32_t media_directory_id = 7;
// The categories that have an executor here: conversion, refresh, library
// and playlist changes, preferences.
constexpr int32_t executor_categories[] = {11, 14, 15, 16};

} // namespace

std::string media_task::get_log() const
{
    std::lock_guard lock(log_mutex_);
    return log_;
}

void media_task::set_log(const std::string& text)
{
    std::lock_guard lock(log_mutex_);
    log_ = text;
}

// ------------------------------------------------------------------ tasks

media_task_state media_task_refresh_library::run(media_system& owner)
{
    media_library& library = owner.get_library();
    const std::string directory = library.get_media_directory();
    std::set<std::string> missing = library.get_media_names();
    bool changed = false;
    std::error_code error;
    std::filesystem::directory_iterator it(file_utils::to_native_path(directory), error);
    std::vector<std::filesystem::directory_entry> entries;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries)
    {
        if (is_cancelled())
            return media_task_state_cancelled;
        const std::string name = entry.path().filename().string();
        missing.erase(string_utils::to_lower(name));
        if (!is_safe_media_name(name))
            continue;
        const bool is_folder = entry.is_directory(error);
        // A folder counts when the listing finds an image sequence in it.
        if (is_folder ? system::list_sequences(entry.path().string()).empty()
                      : get_file_type(file_utils::get_extension(name)) == file_type_none)
            continue;
        const timing::date_time written =
            file_utils::file_time_to_date_time(file_utils::get_write_file_time(entry.path().string()));
        if (library.has_media(name) && library.get_media_date(name) == written)
            continue;
        media item;
        picture_rgb8 thumbnail;
        if (!read_media_info(directory, media_directory_id, name, item, thumbnail))
            continue;
        library.add_media(item, true);
        library.set_thumbnail(name, thumbnail);
        changed = true;
    }
    for (const std::string& name : missing)
    {
        library.remove_media(name, true);
        changed = true;
    }
    library.rebuild_preferred_table();
    if (changed)
        library.write_thumbnail_cache();
    {
        std::lock_guard lock(library.get_mutex());
        library.rebuild_system_playlist(library.get_selected_playlist());
    }
    return media_task_state_done;
}

media_task_state media_task_select_playlist::run(media_system& system)
{
    system.get_library().select_playlist(playlist_id);
    return media_task_state_done;
}

media_task_set_system_preferences::media_task_set_system_preferences(
    const media_system_preferences& old_preferences, const media_system_preferences& new_preferences)
{
    std::ostringstream old_text;
    old_preferences.write(old_text);
    old_text_ = old_text.str();
    std::ostringstream new_text;
    new_preferences.write(new_text);
    new_text_ = new_text.str();
}

media_task_state media_task_set_system_preferences::run(media_system& system)
{
    // The fields the element does not carry stay as the system has them.
    media_system_preferences preferences = system.get_system_preferences();
    std::istringstream text(new_text_);
    preferences.read(text);
    system.set_system_preferences(preferences);
    return media_task_state_done;
}

media_task_state media_task_delete_medias::run(media_system& system)
{
    media_library& library = system.get_library();
    bool ok = true;
    for (const std::string& name : media_names)
    {
        const media item = library.get_media(name);
        if (item.get_name().empty())
            continue;
        const std::function<void()> end_change = library.begin_media_change(item.get_name());
        const bool deleted = delete_media_files(item);
        end_change();
        if (!deleted)
        {
            ok = false;
            set_log("Unable to delete the files of " + item.get_name());
            continue;
        }
        library.remove_media(name);
    }
    return ok ? media_task_state_done : media_task_state_error;
}

media_task_state media_task_convert::run(media_system&)
{
    set_log("No conversion process is available for " + source_path);
    return media_task_state_error;
}

std::string media_task_convert::write_task_parameters() const
{
    std::ostringstream os;
    os << "<conversion_parameters_>\n";
    parameters.write(os);
    os << "\n</conversion_parameters_>\n";
    return os.str();
}

std::string media_task_convert::write_process_parameters() const
{
    std::ostringstream os;
    parameters.write(os);
    return os.str();
}

std::shared_ptr<media_task_convert> create_conversion_task(const media_system_preferences& preferences,
                                                           const std::string& path)
{
    const int32_t type = get_file_type(file_utils::get_extension(path));
    conversion_params parameters = preferences.conversion_parameters;
    int32_t codec = 0;
    if ((type >= 1 && type <= 11) || (type >= 13 && type <= 17) || type == 19)
    {
        codec = parameters.video_encoding.codec;
        if (type == 19 && parameters.video_encoding.default_frame_rate < 0)
            parameters.video_encoding.default_frame_rate = timing::time::get_default_frame_rate();
    }
    else if (type >= 21 && type <= 25)
        codec = parameters.audio_encoding.codec;
    else
        return nullptr;
    parameters.video_encoding.split_id = preferences.split_obj_id;
    auto task = std::make_shared<media_task_convert>();
    task->source_path = path;
    task->output_extension = std::string(conversion_output_extension(codec));
    task->parameters = parameters;
    return task;
}

// ----------------------------------------------------------------- manager

media_task_manager::media_task_manager() : observable("MEDIA_TASK_MANAGER"), timer_(1000) {}

media_task_manager::~media_task_manager()
{
    stop();
}

void media_task_manager::initialize()
{
    std::lock_guard lock(mutex_);
    if (!executors_.empty())
        return;
    stopping_ = false;
    for (const int32_t category : executor_categories)
        executors_.emplace_back([this, category] { execute(category); });
    // The timer wakes the executors, so a task queued without a notify (a
    // lost wake-up cannot happen here, but a paused executor resumes) runs.
    timer_.callback_ = [this] { condition_.notify_all(); };
    timer_.start_timer();
}

void media_task_manager::stop()
{
    timer_.stop_timer();
    std::vector<std::thread> executors;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& task : pending_)
            task->set_state(media_task_state_cancelled);
        pending_.clear();
        // The running tasks see their cancellation between their steps.
        for (const auto& task : running_)
            task->set_state(media_task_state_cancelled);
        executors.swap(executors_);
    }
    condition_.notify_all();
    // Every executor ends before the manager, the media system and the
    // observers it uses can go: a task slower to notice than the wait is
    // named, and waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stop_wait_ms);
    {
        std::unique_lock lock(mutex_);
        bool told = false;
        while (!running_.empty())
        {
            condition_.wait_for(lock, std::chrono::milliseconds(stop_poll_ms));
            if (!told && !running_.empty() && std::chrono::steady_clock::now() >= deadline)
            {
                told = true;
                log_stream::warning() << "media task manager : waiting for " << running_.size()
                                      << " cancelled media task(s) to end, the first of kind "
                                      << running_.front()->get_kind();
            }
        }
    }
    for (std::thread& executor : executors)
        executor.join();
}

void media_task_manager::enqueue_task(const std::shared_ptr<media_task>& task, bool)
{
    if (!task)
        return;
    {
        std::lock_guard lock(mutex_);
        if (task->get_kind() == media_task_kind_refresh_library)
        {
            for (const auto& running : running_)
                if (running->get_kind() == media_task_kind_refresh_library)
                    return;
            pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                          [](const auto& queued)
                                          { return queued->get_kind() == media_task_kind_refresh_library; }),
                           pending_.end());
        }
        task->set_state(media_task_state_pending);
        pending_.push_back(task);
        // Told while the executors cannot take the task yet, so observers
        // hear of it being queued before they hear of it finishing.
        auto notification = std::make_shared<media_task_notification>();
        notification->code = media_task_notification::task_added;
        notification->task = task;
        notify_observers(this, std::static_pointer_cast<void>(notification));
    }
    condition_.notify_all();
}

size_t media_task_manager::get_pending_count() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::vector<std::shared_ptr<media_task>> media_task_manager::get_pending_tasks() const
{
    std::lock_guard lock(mutex_);
    return {pending_.begin(), pending_.end()};
}

bool media_task_manager::wait_idle(int32_t timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lock(mutex_);
    while (!pending_.empty() || !running_.empty())
        if (condition_.wait_until(lock, deadline) == std::cv_status::timeout)
            return pending_.empty() && running_.empty();
    return true;
}

void media_task_manager::execute(int32_t category)
{
    std::unique_lock lock(mutex_);
    while (!stopping_)
    {
        const auto it =
            std::find_if(pending_.begin(), pending_.end(),
                         [category](const auto& task) { return task->get_category() == category; });
        if (it == pending_.end())
        {
            condition_.wait(lock);
            continue;
        }
        std::shared_ptr<media_task> task = *it;
        pending_.erase(it);
        running_.push_back(task);
        task->set_state(media_task_state_running);
        lock.unlock();
        media_task_state state = media_task_state_error;
        try
        {
            state = task->run(*get_media_system());
        }
        catch (const std::exception& e)
        {
            task->set_log(e.what());
            log_stream::error() << "media task failed : " << e.what();
        }
        if (!task->is_cancelled())
            task->set_state(state);
        if (task->get_state() == media_task_state_error && !task->get_log().empty())
            log_stream::error() << task->get_log();
        auto notification = std::make_shared<media_task_notification>();
        notification->code = media_task_notification::task_finished;
        notification->task = task;
        notify_observers(this, std::static_pointer_cast<void>(notification));
        lock.lock();
        running_.erase(std::find(running_.begin(), running_.end(), task));
        condition_.notify_all();
    }
}

} // namespace krel::media
