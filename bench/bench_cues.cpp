// One frame of cue replay with 1,000 gliding slider events against a bare
// loop that hands the same 1,000 events to the UI root's handle_event, both
// ending in the same empty dispatcher: the cue machinery's own cost per frame.
#include "krel/cue_interface.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int event_count = 1000;

krel::kglui::kglui_interface* empty_dispatcher_root(int64_t& handled)
{
    auto* root = krel::kglui::kglui_interface::instance();
    root->set_event_handler([&handled](krel::kglui::event& e) { handled += e.id; });
    return root;
}

krel::cue_event_info slider_event(int k)
{
    krel::cue_event_info record;
    record.event = krel::kglui::event(4, 20000000 + k, 1.0);
    // Long enough to glide through the whole run.
    record.execution_time = krel::timing::time(1e15);
    return record;
}

void cue_update_1000_sliders(benchmark::State& state)
{
    int64_t handled = 0;
    empty_dispatcher_root(handled);
    krel::cue_interface cues;
    int64_t now = 0;
    cues.set_clock([&now] { return now; });
    cues.set_slider_source(
        [](const krel::kglui::event&, double& a, double&)
        {
            a = 0.0;
            return true;
        });
    krel::cue c;
    c.id = 0;
    for (int k = 0; k < event_count; ++k)
        c.event_list.push_back(slider_event(k));
    cues.cue_container_.cue_list.push_back(c);
    cues.execute_cue(0, true);
    for (auto _ : state)
    {
        ++now;
        cues.update();
    }
    benchmark::DoNotOptimize(handled);
    state.SetItemsProcessed(state.iterations() * event_count);
}
BENCHMARK(cue_update_1000_sliders);

void bare_handle_event_1000(benchmark::State& state)
{
    int64_t handled = 0;
    auto* root = empty_dispatcher_root(handled);
    std::vector<krel::kglui::event> events;
    for (int k = 0; k < event_count; ++k)
        events.push_back(slider_event(k).event);
    for (auto _ : state)
        for (const auto& e : events)
        {
            krel::kglui::event copy = e;
            root->handle_event(copy);
        }
    benchmark::DoNotOptimize(handled);
    state.SetItemsProcessed(state.iterations() * event_count);
}
BENCHMARK(bare_handle_event_1000);
} // namespace
