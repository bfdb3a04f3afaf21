// The show's hook-ups with the media system: which media the show uses (the
// library's Used and Unused playlists ask), letting go of files a media task
// is about to change, and the library's host hooks.
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/media/media_system.h"
#include "krel/show/layer_impl.h"
#include "krel/show/media_mode_names.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/show_update_payloads.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/string_utils.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "krel/threading/semaphore.h"

#include <algorithm>
#include <atomic>

namespace krel::show
{

namespace
{

std::atomic<media::media_system*> process_media_system{nullptr};

// The UI event that carries the File Manager's selection to the timeline.
constexpr int32_t selection_event_offset = 1281;

template <typename F> void for_each_layer(sequence_interface& sequences, F&& f)
{
    for (sequence* s : sequences.get_sequences())
        for (const auto& sub : s->get_sub_sequences())
            for (const auto& l : sub->get_layers())
                f(*l);
}

int32_t creatable_or_none(int32_t mode)
{
    return std::find(creatable_media_modes.begin(), creatable_media_modes.end(), mode) !=
                   creatable_media_modes.end()
               ? mode
               : -1;
}

} // namespace

std::string join_media_names(const std::vector<std::string>& names)
{
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i)
        joined += (i ? "|" : "") + names[i];
    return joined;
}

media::media_system* show_interface::get_media_system()
{
    return process_media_system.load();
}

void show_interface::set_media_system(media::media_system* system)
{
    // Several shows can live at once (a project document made while the old
    // one still exists): one letting go clears the process's media system
    // only while it is still the one this show hooked.
    media::media_system* previous = media_system_;
    media_system_ = system;
    if (system)
        process_media_system = system;
    else
        process_media_system.compare_exchange_strong(previous, nullptr);
    media_system_token_.reset();
    media_events_token_.reset();
    if (!system)
        return;
    media::media_library& library = system->get_library();
    // A task is about to change a media's files: the show lets go of its
    // files on the main thread, and the task waits for that.
    media_system_token_ = library.media_change_started.connect(
        [this](const std::string&)
        {
            const auto release = [this]
            { for_each_layer(settings_.get_sequence_interface(), [](layer& l) { l.close_media_files(); }); };
            auto& dispatcher = threading::main_thread_dispatcher::instance();
            if (dispatcher.is_main_thread())
            {
                release();
                return;
            }
            auto done = std::make_shared<threading::semaphore>(0, 1024);
            dispatcher.invoke(
                [release, done]
                {
                    release();
                    done->post();
                });
            done->wait();
        });
    library.set_on_media_selected(
        [this](const std::string& name)
        {
            type::source_payload source{creatable_or_none(media_mode_media), -1, name};
            type::show_update_event e{type::update_select_source, 0, &source};
            on_update_event(e);
        });
    library.set_on_library_changed([this] { controller_.time_line_.update_timeline_layers(); });
    library.set_on_selection_sent(
        [this](const std::vector<std::string>& names)
        {
            kglui::event e;
            e.id = ui_id_base_ + selection_event_offset;
            e.sd = join_media_names(names);
            kglui::kglui_interface::instance()->handle_event(e);
        });
    // The clip creator makes the clips once its widgets are there.
    library.set_on_create_clips([this](const std::vector<std::string>&)
                                { controller_.clip_creator_.set_dirty(true); });
    media_events_token_ = system->get_event_handler().changed.connect([this] { rebuild_used_media(); });
}

void show_interface::rebuild_used_media()
{
    std::set<std::string> names;
    for_each_layer(settings_.get_sequence_interface(),
                   [&names](layer& l)
                   {
                       for (const auto& clip : l.get_containers())
                       {
                           const container_state& state = clip->get_state();
                           if (state.get_media_mode() == media_mode_media && !state.get_media_name().empty())
                               names.insert(string_utils::to_lower(state.get_media_name()));
                       }
                   });
    {
        std::lock_guard lock(used_media_mutex_);
        used_media_names_.swap(names);
    }
}

std::set<int32_t> show_interface::collect_used_cue_ids() const
{
    std::set<int32_t> ids;
    for_each_layer(const_cast<show_data&>(settings_).get_sequence_interface(),
                   [&ids](layer& l)
                   {
                       for (const auto& clip : l.get_containers())
                           if (clip->get_state().get_media_mode() == media_mode_cue)
                               ids.insert(clip->get_state().ci);
                   });
    return ids;
}

void show_interface::on_data_notification(observable* source, const std::shared_ptr<void>& data)
{
    if (!source || source->get_name() != "MEDIA_TASK_MANAGER" || !data)
        return;
    const auto* notification = static_cast<const media::media_task_notification*>(data.get());
    if (notification->code != media::media_task_notification::task_finished || !notification->task)
        return;
    media::media_system* system = get_media_system();
    const auto is_used_playlist = [](int32_t id) { return id == 9 || id == 10; };
    bool act = false;
    const int32_t kind = notification->task->get_kind();
    if (kind == media::media_task_kind_select_playlist)
        act = is_used_playlist(
            static_cast<const media::media_task_select_playlist&>(*notification->task).playlist_id);
    else if (kind == media::media_task_kind_refresh_library && system)
        act = is_used_playlist(system->get_library().get_selected_playlist());
    if (!act)
        return;
    rebuild_used_media();
    if (system)
    {
        media::media_library& library = system->get_library();
        std::lock_guard lock(library.get_mutex());
        library.rebuild_system_playlist(library.get_selected_playlist());
    }
}

} // namespace krel::show
