// Free-running clips kept in step between servers through the time sync's
// free-run table.
#include "krel/config_singleton_impl.h"
#include "krel/log_stream.h"
#include "krel/media/player_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/timing/clock.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace krel::show
{

namespace
{

constexpr int32_t toggle_dev_mode_debug = 44;
constexpr int64_t note_interval_ms = 3000;

std::atomic<int64_t> last_composition_note_ms{0};
std::atomic<int64_t> last_media_note_ms{0};

bool dev_debug()
{
    return config_singleton::instance()->get_toggle(toggle_dev_mode_debug);
}

// Logs the re-sync note at most once every 3 s per kind.
void note(std::atomic<int64_t>& last, const char* text)
{
    const int64_t now = timing::get_time_ms();
    int64_t previous = last.load();
    if (now - previous >= note_interval_ms && last.compare_exchange_strong(previous, now))
        log_stream::info("show") << text << "\n(Note: This issue may have been triggered several times.)";
}

// A layer holding exactly one canvas-input clip drives its sub-sequence's
// own clock.
bool is_master_layer(const layer& l)
{
    const auto& clips = l.get_containers();
    return clips.size() == 1 && clips[0] && clips[0]->get_state().get_media_mode() == media_mode_header;
}

bool is_free_running(const layer& l, const show_data& settings)
{
    if (settings.global_free_run)
        return true;
    const std::shared_ptr<layer_container> clip = l.get_current_container();
    return clip && clip->get_parameter_values().free_run;
}

// The layers whose clips are kept in step: those of every sub-sequence of
// the sequence, own clocks included.
std::vector<layer*> sync_layers(const sequence& s)
{
    std::vector<layer*> layers;
    for (const auto& sub : s.get_sub_sequences())
        for (const auto& l : sub->get_layers())
            layers.push_back(l.get());
    return layers;
}

} // namespace

void show_interface::send_free_run_sync()
{
    time_engine& clock = settings_.get_clock();
    if (!clock.is_master())
        return;
    sequence_interface& sequences = settings_.get_sequence_interface();
    const sequence* current = sequences.find_sequence(sequences.get_current_sequence_id());
    if (current == nullptr)
        return;
    const auto store = [&clock](int32_t clip_id, int64_t position)
    {
        std::lock_guard lock(clock.get_mutex());
        if (clock.is_master() && clip_id >= 0)
            clock.get_free_run_table()[clip_id] = position;
    };
    for (layer* l : sync_layers(*current))
    {
        const std::shared_ptr<layer_container> clip = l->get_current_container();
        if (is_master_layer(*l))
        {
            sub_sequence* sub = current->find_sub_sequence_by_layer_id(l->get_id());
            if (clip && sub != nullptr && sub->is_independent())
                store(clip->get_id(), sub->get_clock().get_current_time().get_frame());
        }
        else if (clip && is_free_running(*l, settings_))
        {
            int64_t position = -1;
            if (clip->get_state().get_media_mode() == media_mode_composition)
                position = l->get_clock_ms();
            else if (l->get_media_file() != nullptr && l->get_media_file()->is_open())
                position = l->get_media_file()->get_current_frame(true);
            store(clip->get_id(), position);
        }
    }
}

void show_interface::receive_free_run_sync()
{
    time_engine& clock = settings_.get_clock();
    if (clock.is_master())
        return;
    sequence_interface& sequences = settings_.get_sequence_interface();
    const sequence* current = sequences.find_sequence(sequences.get_current_sequence_id());
    if (current == nullptr)
        return;
    std::map<int32_t, int64_t> table;
    {
        std::lock_guard lock(clock.get_mutex());
        table.swap(clock.get_free_run_table());
    }
    if (table.empty())
        return;
    const double tolerance = settings_.freerun_sync_max_frame_offset;
    const double default_rate = double(timing::time::get_default_frame_rate());
    for (layer* l : sync_layers(*current))
    {
        const std::shared_ptr<layer_container> clip = l->get_current_container();
        if (!clip)
            continue;
        const auto entry = table.find(clip->get_id());
        if (entry == table.end())
            continue;
        const int64_t b = entry->second;
        const auto c = int32_t(b);
        if (is_master_layer(*l))
        {
            sub_sequence* sub = current->find_sub_sequence_by_layer_id(l->get_id());
            if (sub == nullptr || !sub->is_independent())
                continue;
            time_engine& own = sub->get_clock();
            std::lock_guard lock(own.get_mutex());
            const int64_t e = own.get_current_time().get_frame();
            if (double(std::llabs(e - int64_t(c))) > tolerance)
            {
                timing::time t;
                t.set_frame(b);
                own.set_time(t);
                if (dev_debug())
                    log_stream::info() << "Master Layer : " << l->get_name() << " - sync";
            }
        }
        else if (is_free_running(*l, settings_) &&
                 clip->get_state().get_media_mode() == media_mode_composition)
        {
            const int64_t d = l->get_clock_ms();
            if (double(std::llabs(d - int64_t(c))) > tolerance / default_rate * 1'000'000.0)
            {
                note(last_composition_note_ms, "Freerun Re-Sync Composition");
                l->set_clock_time(b);
                if (dev_debug())
                    log_stream::info() << "Composition : " << clip->get_display_name();
            }
        }
        else if (is_free_running(*l, settings_))
        {
            media::player* player = l->get_media_file();
            const bool open = player != nullptr && player->is_open();
            const int64_t d = open ? player->get_current_frame(true) : -1;
            if (double(std::llabs(d - int64_t(c))) > tolerance)
            {
                note(last_media_note_ms, "Freerun Re-Sync Media");
                if (open)
                    player->set_frame(c, true);
                if (dev_debug())
                    log_stream::info() << "Free Run Clip : " << clip->get_display_name();
            }
        }
    }
}

} // namespace krel::show
