// Slicing and then moving 1,000 selected clips of a 5,000-clip sequence (4
// screens x 20 layers) through the sequence's edits, against the same start
// and duration updates, each followed by a re-sort of its layer, done on plain
// vectors of records.
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/sub_sequence_impl.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace krel::show;

constexpr int screens = 4;
constexpr int layers_per_screen = 20;
constexpr int clip_count = 5000;
constexpr int selected_count = 1000;
constexpr int64_t clip_frames = 100;

krel::timing::time at_frame(int64_t f)
{
    krel::timing::time t;
    t.set_frame(f);
    return t;
}

struct layout
{
    // Per (screen, layer): clip starts in frames; every fifth clip selected.
    std::vector<std::vector<int64_t>> starts;
};

layout make_layout()
{
    layout l;
    l.starts.resize(screens * layers_per_screen);
    for (int i = 0; i < clip_count; ++i)
    {
        auto& row = l.starts[size_t(i % (screens * layers_per_screen))];
        row.push_back(int64_t(row.size()) * (clip_frames + 20));
    }
    return l;
}

std::unique_ptr<sequence> build(show_data& settings, const layout& l)
{
    auto seq = std::make_unique<sequence>("S", 1, &settings, nullptr, false);
    for (int s = 1; s < screens; ++s)
        seq->get_sub_sequences().push_back(seq->create_sub_sequence(s));
    int32_t id = 1;
    int n = 0;
    for (int s = 0; s < screens; ++s)
    {
        sub_sequence& sub = *seq->get_sub_sequences()[size_t(s)];
        for (int k = 0; k < layers_per_screen; ++k)
        {
            layer* target = sub.insert_layer(-1, false);
            for (int64_t start : l.starts[size_t(s * layers_per_screen + k)])
            {
                auto c = std::make_shared<layer_container>();
                c->set_id(id++);
                c->set_start(at_frame(start));
                c->set_duration(at_frame(clip_frames));
                c->set_selected(n++ % (clip_count / selected_count) == 0);
                target->get_containers().push_back(std::move(c));
            }
        }
    }
    return seq;
}

void bm_sequence_slice_and_move(benchmark::State& state)
{
    krel::timing::time::set_default_frame_rate(25000);
    show_data settings;
    const layout l = make_layout();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto seq = build(settings, l);
        state.ResumeTiming();
        // Cut every selected clip in its middle (at each clip's own time,
        // so one command per clip), then move the selection 7 frames.
        for (const auto& clip : seq->get_selected_containers())
            seq->slice_containers(clip->get_start() + at_frame(clip_frames / 2), false, {clip}, false);
        seq->move_containers(7, -1, -1, false, false, {}, true);
        benchmark::DoNotOptimize(seq.get());
        state.PauseTiming();
        seq.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(bm_sequence_slice_and_move)->Unit(benchmark::kMillisecond);

struct record
{
    int64_t start;
    int64_t duration;
    int32_t id;
    bool selected;
};

void bm_plain_records_slice_and_move(benchmark::State& state)
{
    const layout l = make_layout();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<std::vector<record>> rows;
        int32_t id = 1;
        int n = 0;
        for (const auto& starts : l.starts)
        {
            auto& row = rows.emplace_back();
            for (int64_t start : starts)
                row.push_back({start, clip_frames, id++, n++ % (clip_count / selected_count) == 0});
        }
        state.ResumeTiming();
        const auto by_start = [](const record& a, const record& b) { return a.start < b.start; };
        for (auto& row : rows)
        {
            const size_t original = row.size();
            std::vector<int32_t> cut;
            for (size_t i = 0; i < original; ++i)
                if (row[i].selected)
                    cut.push_back(row[i].id);
            for (int32_t cut_id : cut)
            {
                auto found = std::find_if(row.begin(), row.end(), [&](const record& r) { return r.id == cut_id; });
                record copy = *found;
                found->duration = clip_frames / 2;
                copy.start += clip_frames / 2;
                copy.duration = clip_frames - clip_frames / 2;
                copy.id = id++;
                row.push_back(copy);
                std::stable_sort(row.begin(), row.end(), by_start);
            }
        }
        for (auto& row : rows)
            for (auto& r : row)
                if (r.selected)
                {
                    r.start += 7;
                    std::stable_sort(row.begin(), row.end(), by_start);
                }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(bm_plain_records_slice_and_move)->Unit(benchmark::kMillisecond);

} // namespace
