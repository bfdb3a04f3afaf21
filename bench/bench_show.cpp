// 5,000 clips, each with 10 animated parameters of 20 keyframes: written and
// read back as <lc_v4> against pugixml parsing the same text and reading every
// value; and one frame of keyframe evaluation over all of them against a bare
// loop doing the same interpolations on plain arrays.
#include "bench/pugixml_values.h"
#include "krel/show/keyframe.h"
#include "krel/show/layer_container_impl.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <pugixml.hpp>
#include <random>
#include <sstream>
#include <vector>

namespace
{

using krel::show::container_keyframe;
using krel::show::layer_container;

constexpr size_t clip_count = 5000;
constexpr size_t keys_per_track = 20;
constexpr std::array<int64_t, 10> keyed_ids = {0, 1, 2, 3, 5, 121, 122, 123, 124, 125};

krel::timing::time at_frame(int64_t f)
{
    krel::timing::time t;
    t.set_frame_rate(30000);
    t.set_frame(f);
    return t;
}

struct show_fixture
{
    std::vector<std::unique_ptr<layer_container>> clips;
    std::string text;
    std::string wrapped; // the same text under one root element, for pugixml

    show_fixture()
    {
        std::mt19937 rng(25);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (size_t c = 0; c < clip_count; ++c)
        {
            auto clip = std::make_unique<layer_container>();
            clip->set_media_mode(krel::show::media_mode_media);
            clip->set_id(int32_t(c));
            clip->set_start(at_frame(0));
            clip->set_duration(at_frame(10 * int64_t(keys_per_track + 1)));
            clip->set_name("clip " + std::to_string(c));
            for (int64_t id : keyed_ids)
            {
                clip->set_parameter_enabled(id, true);
                for (size_t k = 1; k <= keys_per_track; ++k)
                {
                    container_keyframe* key = clip->add_keyframe(at_frame(int64_t(10 * k)), id);
                    key->set_value(value(rng));
                    key->set_interpolation(int32_t(rng() % 3));
                }
            }
            clips.push_back(std::move(clip));
        }
        std::ostringstream os;
        for (const auto& clip : clips)
            krel::show::layer_container_xml_write(os, *clip);
        text = os.str();
        wrapped = "<show>\n" + text + "</show>\n";
    }
};

show_fixture& fixture()
{
    static show_fixture f;
    return f;
}

void show_clips_write(benchmark::State& state)
{
    const show_fixture& f = fixture();
    for (auto _ : state)
    {
        std::ostringstream os;
        for (const auto& clip : f.clips)
            krel::show::layer_container_xml_write(os, *clip);
        benchmark::DoNotOptimize(os.str().size());
    }
    state.counters["MiB"] = double(f.text.size()) / (1024.0 * 1024.0);
}

void show_clips_read(benchmark::State& state)
{
    const show_fixture& f = fixture();
    for (auto _ : state)
    {
        std::istringstream is(f.text);
        std::vector<std::unique_ptr<layer_container>> clips;
        clips.reserve(clip_count);
        for (size_t c = 0; c < clip_count; ++c)
        {
            clips.push_back(std::make_unique<layer_container>());
            krel::show::layer_container_xml_read(is, *clips.back());
        }
        benchmark::DoNotOptimize(clips.back()->get_keyframes(125).size());
        state.PauseTiming();
        clips.clear(); // freeing is not part of reading
        state.ResumeTiming();
    }
}

// pugixml parses the same text and every value is converted, as a reader must.
void pugixml_parse_and_read(benchmark::State& state)
{
    const show_fixture& f = fixture();
    for (auto _ : state)
    {
        pugi::xml_document document;
        document.load_buffer(f.wrapped.data(), f.wrapped.size());
        size_t values = 0;
        const double sum = krel::bench::read_every_value(document, values);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(values);
    }
}

void show_clips_apply_keyframes(benchmark::State& state)
{
    const show_fixture& f = fixture();
    int64_t frame = 0;
    for (auto _ : state)
    {
        const krel::timing::time t = at_frame(1 + frame % 205);
        for (const auto& clip : f.clips)
            clip->apply_keyframes(t);
        benchmark::DoNotOptimize(f.clips.back()->get_parameter_values().position_x);
        ++frame;
    }
}

// The same keys on plain arrays: per track the frames, values, handle heights
// and interpolations; the value at a frame by a search and the same formulas.
struct bare_track
{
    std::array<double, keys_per_track + 1> frames{};
    std::array<double, keys_per_track + 1> values{};
    std::array<double, keys_per_track + 1> ease_in{};
    std::array<double, keys_per_track + 1> ease_out{};
    std::array<int32_t, keys_per_track + 1> interpolation{};
};

double bare_value(const bare_track& t, double at)
{
    const auto* end = t.frames.data() + t.frames.size();
    const auto* after = std::upper_bound(t.frames.data(), end, at);
    if (after == end)
        return t.values.back();
    const size_t b = size_t(after - t.frames.data());
    const size_t a = b - 1;
    if (t.interpolation[a] == 2)
        return std::fabs(at - t.frames[b]) <= 1e-6 ? t.values[b] : t.values[a];
    const double u = (at - t.frames[a]) / (t.frames[b] - t.frames[a]);
    if (t.interpolation[a] == 0 && t.interpolation[b] == 0)
        return (1.0 - u) * t.values[a] + u * t.values[b];
    const double p0 = t.values[a], p1 = t.values[a] + t.ease_out[a], p2 = t.values[b] + t.ease_in[b];
    const double p3 = t.values[b], v = 1.0 - u;
    return v * v * v * p0 + 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 + u * u * u * p3;
}

void bare_interpolation_loop(benchmark::State& state)
{
    const show_fixture& f = fixture();
    std::vector<std::array<bare_track, keyed_ids.size()>> tracks(f.clips.size());
    for (size_t c = 0; c < f.clips.size(); ++c)
        for (size_t i = 0; i < keyed_ids.size(); ++i)
        {
            const auto keys = f.clips[c]->get_keyframes(keyed_ids[i]);
            for (size_t k = 0; k < keys.size() && k < keys_per_track + 1; ++k)
            {
                tracks[c][i].frames[k] = double(keys[k]->get_time().get_frame());
                tracks[c][i].values[k] = keys[k]->get_value();
                tracks[c][i].ease_in[k] = keys[k]->get_ease_in().y;
                tracks[c][i].ease_out[k] = keys[k]->get_ease_out().y;
                tracks[c][i].interpolation[k] = keys[k]->get_interpolation();
            }
        }
    std::vector<std::array<double, 32>> results(f.clips.size());
    int64_t frame = 0;
    for (auto _ : state)
    {
        const double at = double(1 + frame % 205);
        for (size_t c = 0; c < tracks.size(); ++c)
        {
            for (size_t i = 0; i < keyed_ids.size(); ++i)
                results[c][i] = bare_value(tracks[c][i], at);
            for (size_t i = keyed_ids.size(); i < 32; ++i)
                results[c][i] = double(i); // the parameters without animation
        }
        benchmark::DoNotOptimize(results.data());
        ++frame;
    }
}

} // namespace

BENCHMARK(show_clips_write)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(show_clips_read)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(pugixml_parse_and_read)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(show_clips_apply_keyframes)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_interpolation_loop)->Unit(benchmark::kMillisecond);
