// The sequence's per-frame update of 4 screens x 20 layers x 250 clips played
// forward frame by frame, against a bare std::upper_bound selection over the
// same start times; and the "<sequence_interface>" text of 5,000 clips written
// and read back, against pugixml parsing the same text and reading every value.
#include "bench/pugixml_values.h"
#include "krel/show/scene_queries.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using krel::show::layer;
using krel::show::layer_container;
using krel::show::scene_queries;
using krel::show::sequence;
using krel::show::sequence_interface;
using krel::show::show_data;

constexpr int32_t screens = 4;
constexpr int32_t layers_per_screen = 20;
constexpr int32_t clips_per_layer = 250;
constexpr double clip_seconds = 2.0;

krel::timing::time at_seconds(double s)
{
    krel::timing::time t(s * 1e6);
    t.set_frame_rate(30000);
    return t;
}

// Four object screens, nothing else.
class bench_scene : public scene_queries
{
  public:
    std::vector<int32_t> get_primitive_ids() override { return {1, 2, 3, 4}; }
    std::vector<std::string> get_primitive_names() override { return {"A", "B", "C", "D"}; }
    bool has_primitive(int32_t id) override { return id >= 1 && id <= screens; }
    bool is_a(int32_t id, int32_t type) override { return has_primitive(id) && type == type_object; }
    double get_opacity(int32_t) override { return 1.0; }
    bool is_screen_shown(int32_t id) override { return has_primitive(id); }
    int32_t get_blend_mode(int32_t) override { return 1; }
    int32_t get_display_mode(int32_t) override { return 0; }
    std::pair<int32_t, int32_t> get_pixel_resolution(int32_t) override { return {1920, 1080}; }
    std::string get_name(int32_t id) override { return std::string(1, char('A' + id - 1)); }
    std::array<std::string, 3> get_search_texts(int32_t id) override { return {get_name(id), "", ""}; }
    void set_filter_match(int32_t, bool) override {}
};

struct playing_show
{
    show_data settings;
    bench_scene scene;
    std::unique_ptr<sequence> show;

    playing_show()
    {
        show = std::make_unique<sequence>("Bench", 1, &settings, &scene, false);
        show->update_data();
        for (const auto& s : show->get_sub_sequences())
        {
            if (s->get_screen_id() < 0)
                continue;
            for (int32_t l = 0; l < layers_per_screen; ++l)
            {
                layer* lane = s->insert_layer(-1, false);
                for (int32_t c = 0; c < clips_per_layer; ++c)
                {
                    auto clip = std::make_shared<layer_container>();
                    clip->set_id(sequence_interface::take_container_id());
                    clip->set_start(at_seconds(c * clip_seconds));
                    clip->set_duration(at_seconds(clip_seconds));
                    clip->get_state().fade_in_duration = 0.5;
                    lane->get_containers().push_back(std::move(clip));
                }
            }
        }
    }
};

// One frame at 30 fps after the other, wrapping at the end of the clips.
krel::timing::time next_frame(int64_t& frame)
{
    const int64_t frames = int64_t(clips_per_layer * clip_seconds * 30.0);
    krel::timing::time t;
    t.set_frame_rate(30000);
    t.set_frame(frame++ % frames);
    return t;
}

void sequence_update_frame(benchmark::State& state)
{
    playing_show show;
    int64_t frame = 0;
    for (auto _ : state)
        show.show->update(next_frame(frame), true, false);
    state.counters["layers"] = double(show.show->get_all_layers().size());
}

// Per layer the start times in order; the clip under the time by a binary
// search, and whether the time lies before its end.
void bare_upper_bound_selection(benchmark::State& state)
{
    playing_show show;
    std::vector<std::vector<double>> starts;
    std::vector<std::vector<double>> ends;
    for (const layer* l : show.show->get_all_layers())
    {
        starts.emplace_back();
        ends.emplace_back();
        for (const auto& clip : l->get_containers())
        {
            starts.back().push_back(clip->get_start().get_usec());
            ends.back().push_back((clip->get_start() + clip->get_duration()).get_usec());
        }
    }
    std::vector<int32_t> current(starts.size(), -1);
    int64_t frame = 0;
    for (auto _ : state)
    {
        const double t = next_frame(frame).get_usec();
        for (size_t l = 0; l < starts.size(); ++l)
        {
            const auto after = std::upper_bound(starts[l].begin(), starts[l].end(), t);
            const size_t k = size_t(after - starts[l].begin());
            current[l] = k > 0 && t < ends[l][k - 1] ? int32_t(k - 1) : -1;
        }
        benchmark::DoNotOptimize(current.data());
    }
}

// One sequence of 5,000 clips (20 layers of 250) in the list.
struct list_text
{
    std::string text;
    std::string well_formed; // without the marker line, which has no opening tag
    size_t clips = 0;

    list_text()
    {
        show_data settings;
        sequence_interface& list = settings.get_sequence_interface();
        auto& root = *list.get_current_sequence()->get_sub_sequences()[0];
        for (int32_t l = 0; l < 20; ++l)
        {
            layer* lane = root.insert_layer(-1, false);
            for (int32_t c = 0; c < 250; ++c)
            {
                auto clip = root.create_container(lane->get_id(), at_seconds(c * clip_seconds),
                                                  krel::show::media_mode_media);
                clip->get_state().set_media_name("media " + std::to_string(c % 17));
                clip->set_duration(at_seconds(clip_seconds));
                ++clips;
            }
        }
        std::ostringstream os;
        list.write_xml(os);
        text = os.str();
        well_formed = text;
        const std::string marker = "</new_id_generation_v2>\n";
        well_formed.erase(well_formed.find(marker), marker.size());
    }
};

list_text& fixture()
{
    static list_text f;
    return f;
}

void sequence_interface_write(benchmark::State& state)
{
    show_data settings;
    sequence_interface& list = settings.get_sequence_interface();
    std::istringstream is(fixture().text);
    list.read_xml(is);
    for (auto _ : state)
    {
        std::ostringstream os;
        list.write_xml(os);
        benchmark::DoNotOptimize(os.str().size());
    }
    state.counters["MiB"] = double(fixture().text.size()) / (1024.0 * 1024.0);
}

void sequence_interface_read(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto settings = std::make_unique<show_data>();
        std::istringstream is(fixture().text);
        state.ResumeTiming();
        settings->get_sequence_interface().read_xml(is);
        benchmark::DoNotOptimize(settings->get_sequence_interface().get_sequences_size());
        state.PauseTiming();
        settings.reset(); // freeing is not part of reading
        state.ResumeTiming();
    }
    state.counters["clips"] = double(fixture().clips);
}

void pugixml_parse_list_and_read(benchmark::State& state)
{
    const list_text& f = fixture();
    for (auto _ : state)
    {
        pugi::xml_document document;
        document.load_buffer(f.well_formed.data(), f.well_formed.size());
        size_t values = 0;
        benchmark::DoNotOptimize(krel::bench::read_every_value(document, values));
        benchmark::DoNotOptimize(values);
    }
}

} // namespace

BENCHMARK(sequence_update_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_upper_bound_selection)->Unit(benchmark::kMicrosecond);
BENCHMARK(sequence_interface_write)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sequence_interface_read)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(pugixml_parse_list_and_read)->Unit(benchmark::kMillisecond)->Iterations(3);
