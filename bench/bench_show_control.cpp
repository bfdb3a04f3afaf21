// Show-control commands parsed, answered, logged and dispatched against a bare
// tokenising parse of the same lines with std::istringstream.
#include "app/action_dispatcher.h"
#include "app/show_control_parser.h"
#include "krel/gl/ui/kglui/event.h"

#include <benchmark/benchmark.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> make_lines()
{
    const char* commands[] = {"<qyx> CUE_EXEC_ID 3 </qyx>",           "<orvane> SET_LAYER 0 </orvane>",
                              "<orvane> MEDIA_OPACITY 0.5 </orvane>", "<orvane> SET_TIME_FR 1 </orvane>",
                              "<orvane> MEDIA_VOL 0.25 </orvane>",    "<orvane> MEDIA_POS 0.1 0.2 </orvane>",
                              "<orvane> SEL_MEDIA_ID 12 </orvane>",   "<orvane> SET_TIME_NEXT </orvane>"};
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(commands[i % 8]);
    return lines;
}

void show_control_parse_and_dispatch(benchmark::State& state)
{
    const auto lines = make_lines();
    int64_t executed = 0;
    krel::show_control_parser::hooks hooks;
    hooks.execute = [&](krel::kglui::event& e) { executed += e.id != 0; };
    hooks.send_reply = [](const std::string& text) { benchmark::DoNotOptimize(text.data()); };
    krel::show_control_parser parser(hooks);
    for (auto _ : state)
        for (const auto& line : lines)
            parser.parse_text(line);
    benchmark::DoNotOptimize(executed);
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(show_control_parse_and_dispatch);

// The same through the action dispatcher's frame: entry, routing to a no-op
// show owner, the common end with the event's text for the peers.
void show_control_parse_and_action_dispatch(benchmark::State& state)
{
    const auto lines = make_lines();
    int64_t executed = 0;
    size_t forwarded = 0;
    krel::action_dispatcher::seams seams;
    seams.send_event_to_peers = [&](const std::string& text) { forwarded += text.size(); };
    krel::action_dispatcher dispatcher(seams);
    for (const auto& name : krel::action_dispatcher::range_names())
        dispatcher.set_range_owner(name, [&](krel::kglui::event& e) { executed += e.id != 0; });
    dispatcher.set_default_action([&](krel::kglui::event& e) { executed += e.id != 0; });
    krel::show_control_parser::hooks hooks;
    hooks.execute = [&](krel::kglui::event& e) { dispatcher.execute_event(e); };
    hooks.send_reply = [](const std::string& text) { benchmark::DoNotOptimize(text.data()); };
    krel::show_control_parser parser(hooks);
    for (auto _ : state)
        for (const auto& line : lines)
            parser.parse_text(line);
    benchmark::DoNotOptimize(executed);
    benchmark::DoNotOptimize(forwarded);
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(show_control_parse_and_action_dispatch);

void istringstream_tokenise(benchmark::State& state)
{
    const auto lines = make_lines();
    for (auto _ : state)
        for (const auto& line : lines)
        {
            std::istringstream stream(line);
            std::string open, keyword, close;
            stream >> open >> keyword;
            double value = 0.0;
            if (keyword != "SET_TIME_NEXT")
                stream >> value;
            if (keyword == "MEDIA_POS")
                stream >> value;
            stream >> close;
            benchmark::DoNotOptimize(value);
            benchmark::DoNotOptimize(close.data());
        }
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(istringstream_tokenise);
} // namespace
