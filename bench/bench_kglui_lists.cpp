// A tree list of 10 000 rows on three depth levels built with add_items and
// laid out once, against the same number of plain rows (one item each in a
// row widget) added to a container laid out once, in the same run; and the
// filter of a 5000-entry combo's open drop-down by a two-letter text against
// a bare lower-case substring scan of the same names; and the log window's
// frame update with 3000 rows shown and one new message per frame, against
// adding one label to a 3000-row toolkit list and laying it out.
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/log_manager_impl.h"
#include "krel/timing/date_time.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace krel::kglui;

constexpr int32_t row_count = 10'000;

class plain_item : public item
{
  public:
    explicit plain_item(int32_t id) : item("row", id) {}
    int32_t get_type() const override { return item_type::button; }
};

void prepare()
{
    krel::log_manager::set_file_output(false);
    kglui_interface::destroy_instance();
    kglui_interface::instance();
}

void list_10000_rows_three_levels(benchmark::State& state)
{
    prepare();
    for (auto _ : state)
    {
        auto* tree = new list("tree", 5, true, false, true, {0, 0});
        tree->set_items_size(200, 16);
        std::vector<list_item*> items;
        items.reserve(row_count);
        for (int32_t k = 0; k < row_count; ++k)
            items.push_back(new list_item("row " + std::to_string(k), k));
        tree->add_items(items);
        for (int32_t k = 0; k < row_count; ++k)
            items[size_t(k)]->depth_ = k % 3;
        tree->update_max_depth();
        tree->layout();
        benchmark::DoNotOptimize(tree->get_size());
        // Tearing down is not what is measured.
        state.PauseTiming();
        tree->clear();
        delete tree;
        state.ResumeTiming();
    }
}
BENCHMARK(list_10000_rows_three_levels)->Unit(benchmark::kMillisecond);

void container_10000_plain_rows(benchmark::State& state)
{
    prepare();
    for (auto _ : state)
    {
        auto* box = new widget("box", 5, true, false, true, {0, 0});
        box->lock_update_size();
        for (int32_t k = 0; k < row_count; ++k)
        {
            auto* row = new widget("", invalid_id, true, false, false, {0, 0});
            auto* it = new plain_item(k);
            it->set_size(200, 16);
            row->add_item(it);
            box->add_item(row);
        }
        box->unlock_update_size(false);
        box->layout();
        benchmark::DoNotOptimize(box->get_size());
        state.PauseTiming();
        delete box;
        state.ResumeTiming();
    }
}
BENCHMARK(container_10000_plain_rows)->Unit(benchmark::kMillisecond);

constexpr int32_t entry_count = 5'000;

// Names of two syllables and a number: "ab" is in about two in five.
std::vector<std::string> entry_names()
{
    static const char* const syllables[] = {"Ab", "cor", "Lum", "tra", "Vex", "sab", "Kel", "orb", "Pin"};
    std::vector<std::string> names;
    names.reserve(entry_count);
    for (int32_t k = 0; k < entry_count; ++k)
        names.push_back(std::string(syllables[k % 9]) + syllables[(k / 9) % 9] + " " + std::to_string(k));
    return names;
}

void combo_filter_5000_entries(benchmark::State& state)
{
    prepare();
    kglui_interface::instance()->set_screen_size(1920, 1080);
    auto* box = new widget("box", 5, true, false, true, {0, 0});
    kglui_interface::instance()->add_top_container(box);
    auto* choice = new combo("", 7);
    box->add_item(choice);
    for (const std::string& name : entry_names())
        choice->add_entry({name, int32_t(choice->size())});
    choice->open_drop_down();
    // Each run replaces the rows of the run before, as typing does.
    for (auto _ : state)
    {
        choice->filter("ab");
        benchmark::DoNotOptimize(choice->filtered_entries_.size());
    }
    state.counters["matches"] = double(choice->filtered_entries_.size());
    choice->close_drop_down();
    kglui_interface::destroy_instance();
}
BENCHMARK(combo_filter_5000_entries)->Unit(benchmark::kMillisecond);

void bare_lower_case_scan_5000_names(benchmark::State& state)
{
    const std::vector<std::string> names = entry_names();
    for (auto _ : state)
    {
        std::vector<const std::string*> found;
        for (const std::string& name : names)
        {
            std::string lower = name;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            if (lower.find("ab") != std::string::npos)
                found.push_back(&name);
        }
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(bare_lower_case_scan_5000_names)->Unit(benchmark::kMillisecond);

// The log window shows 3000 rows (the cap); each frame one message arrives
// and update_kglui adds its row, drops the oldest and lays the rows out.
void log_window_update_3000_rows(benchmark::State& state)
{
    prepare();
    krel::log_manager::destroy_instance();
    krel::log_manager* log = krel::log_manager::instance();
    auto* window = new widget("Logs", 120237000, true, true, false, {768, 300});
    kglui_interface::instance()->add_top_container(window);
    log->build_log_window(window);
    const krel::timing::date_time now(krel::timing::date_time::now);
    // Three levels of 500 kept messages each, shown twice over: 3000 rows.
    for (int round = 0; round < 2; ++round)
    {
        for (int32_t k = 0; k < 1500; ++k)
            log->add_message("message " + std::to_string(k), k % 3 == 0 ? krel::log_level_warning
                                                             : k % 3 == 1 ? krel::log_level_error
                                                                          : krel::log_level_info,
                             "global", now, "");
        log->update_kglui();
    }
    int32_t k = 0;
    for (auto _ : state)
    {
        log->add_message("frame message " + std::to_string(k++), krel::log_level_info, "global", now, "");
        log->update_kglui();
    }
    auto* rows = dynamic_cast<container*>(window->find_item(120237000 + 9, 0));
    state.counters["rows"] = rows != nullptr ? double(rows->get_child_count()) : 0.0;
    kglui_interface::destroy_instance();
    krel::log_manager::destroy_instance();
}
BENCHMARK(log_window_update_3000_rows)->Unit(benchmark::kMicrosecond);

// The toolkit alone: one label added to a 3000-row list, the oldest taken
// out, and the list laid out.
void toolkit_list_add_label_3000_rows(benchmark::State& state)
{
    prepare();
    auto* box = new widget("Log Messages", 5, true, false, true, {0, 0});
    box->vertical_scroll_mode_ = 1;
    box->item::set_size(900, 400);
    for (int32_t k = 0; k < 3000; ++k)
    {
        auto* row = new label("message " + std::to_string(k), invalid_id);
        row->auto_size_ = false;
        row->item::set_size(880, 20);
        box->add_item(row);
    }
    box->layout();
    int32_t k = 0;
    for (auto _ : state)
    {
        auto* row = new label("frame message " + std::to_string(k++), invalid_id);
        row->auto_size_ = false;
        row->item::set_size(880, 20);
        box->add_item(row);
        box->remove_item_at(0, true);
        box->layout();
    }
    state.counters["rows"] = double(box->get_child_count());
    delete box;
    kglui_interface::destroy_instance();
}
BENCHMARK(toolkit_list_add_label_3000_rows)->Unit(benchmark::kMicrosecond);

} // namespace
