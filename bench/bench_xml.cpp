// Writing and reading back a 10 MB project-like document through the tag
// writer and reader and through the element tree, against pugixml parsing the
// same texts; and the cost of an undo snapshot of a 1 MB document.
#include "krel/undo_manager_impl.h"
#include "krel/xml_stream.h"
#include "krel/xml_utils.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace
{

// One clip of a show: the kind of record the project file is made of.
struct clip
{
    int id = 0;
    std::string name;
    std::string path;
    double start = 0.0;
    double length = 0.0;
    double opacity = 1.0;
    bool enabled = true;
    int layer = 0;
    std::vector<int> cues;

    void write(krel::xml_writer& w) const
    {
        w.stream() << "<clip>\n";
        w.write_tag("id", id).write_tag("name", name).write_tag("path", path);
        w.write_tag("start", start).write_tag("length", length).write_tag("opacity", opacity);
        w.write_tag("enabled", enabled).write_tag("layer", layer);
        for (int c : cues)
            w.write_tag("cue", c);
        w.stream() << "</clip>\n";
    }

    void read(krel::xml_reader& r)
    {
        r.add_enum_handler("id", id)
            .add_value_handler("name", name)
            .add_value_handler("path", path)
            .add_double_handler("start", start)
            .add_double_handler("length", length)
            .add_double_handler("opacity", opacity)
            .add_bool_handler("enabled", enabled)
            .add_enum_handler("layer", layer)
            .add_int_list_handler("cue", cues);
    }

    krel::xml_stream_ptr to_node() const
    {
        auto node = krel::xml_stream::create("clip");
        node->add_sub_stream(krel::xml_stream::create_value("id", id));
        node->add_sub_stream(krel::xml_stream::create_node("name", name));
        node->add_sub_stream(krel::xml_stream::create_node("path", path));
        node->add_sub_stream(krel::xml_stream::create_value("start", start));
        node->add_sub_stream(krel::xml_stream::create_value("length", length));
        node->add_sub_stream(krel::xml_stream::create_value("opacity", opacity));
        node->add_sub_stream(krel::xml_stream::create_value("enabled", enabled ? 1 : 0));
        node->add_sub_stream(krel::xml_stream::create_value("layer", layer));
        for (int c : cues)
            node->add_sub_stream(krel::xml_stream::create_value("cue", c));
        return node;
    }
};

std::vector<clip> make_clips(size_t target_bytes)
{
    std::mt19937 rng(11);
    std::vector<clip> clips;
    size_t bytes = 0;
    while (bytes < target_bytes)
    {
        clip c;
        c.id = int(clips.size());
        c.name = "Clip " + std::to_string(rng() % 10000) + (rng() % 8 == 0 ? " & <intro>" : "");
        c.path = "D:/media/show_" + std::to_string(rng() % 50) + "/take_" + std::to_string(rng() % 999) + ".vci";
        c.start = double(rng() % 3'600'000'000u) / 7.0;
        c.length = double(rng() % 60'000'000u) / 3.0;
        c.opacity = double(rng() % 1000) / 1000.0;
        c.enabled = rng() % 2 == 0;
        c.layer = int(rng() % 64);
        for (unsigned k = 0; k < rng() % 4; ++k)
            c.cues.push_back(int(rng() % 500));
        bytes += 198 + c.name.size() + c.path.size() + 16 * c.cues.size(); // about its written size
        clips.push_back(std::move(c));
    }
    return clips;
}

constexpr size_t document_bytes = 10 * 1024 * 1024;

const std::vector<clip>& clips()
{
    static const std::vector<clip> c = make_clips(document_bytes);
    return c;
}

void write_project(std::ostream& os, const std::vector<clip>& list)
{
    krel::xml_writer w(os);
    os << "<project>\n";
    for (const auto& c : list)
        c.write(w);
    os << "</project>\n";
}

std::string write_with_writer(const std::vector<clip>& list)
{
    std::ostringstream os;
    write_project(os, list);
    return os.str();
}

krel::xml_stream_ptr build_tree(const std::vector<clip>& list)
{
    auto root = krel::xml_stream::create("project");
    for (const auto& c : list)
        root->add_sub_stream(c.to_node());
    return root;
}

const std::string& writer_text()
{
    static const std::string text = write_with_writer(clips());
    return text;
}

const std::string& tree_text()
{
    static const std::string text = build_tree(clips())->to_string();
    return text;
}

std::vector<clip> read_with_reader(const std::string& text)
{
    std::istringstream is(text);
    std::vector<clip> list;
    krel::xml_reader reader(is);
    reader.read_element("project", [&] {
        reader.add_handler("clip", [&] {
            list.emplace_back();
            list.back().read(reader);
        });
    });
    return list;
}

void set_bytes(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
}

void xml_writer_write_10mb(benchmark::State& state)
{
    const auto& list = clips();
    for (auto _ : state)
        benchmark::DoNotOptimize(write_with_writer(list));
    set_bytes(state, writer_text().size());
}
BENCHMARK(xml_writer_write_10mb)->Unit(benchmark::kMillisecond);

// The same into a file, as a project save does.
void xml_writer_write_file_10mb(benchmark::State& state)
{
    const auto& list = clips();
    const auto path = std::filesystem::temp_directory_path() / "krel_bench_xml_project.xml";
    for (auto _ : state)
    {
        std::ofstream os(path, std::ios::binary | std::ios::trunc);
        write_project(os, list);
    }
    set_bytes(state, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(xml_writer_write_file_10mb)->Unit(benchmark::kMillisecond);

void xml_reader_read_10mb(benchmark::State& state)
{
    const std::string& text = writer_text();
    for (auto _ : state)
    {
        auto list = read_with_reader(text);
        if (list.size() != clips().size())
            state.SkipWithError("read back a different number of clips");
        benchmark::DoNotOptimize(list.data());
    }
    set_bytes(state, text.size());
}
BENCHMARK(xml_reader_read_10mb)->Unit(benchmark::kMillisecond);

void xml_stream_build_and_write_10mb(benchmark::State& state)
{
    const auto& list = clips();
    for (auto _ : state)
        benchmark::DoNotOptimize(build_tree(list)->to_string());
    set_bytes(state, tree_text().size());
}
BENCHMARK(xml_stream_build_and_write_10mb)->Unit(benchmark::kMillisecond);

void xml_stream_parse_10mb(benchmark::State& state)
{
    const std::string& text = tree_text();
    for (auto _ : state)
    {
        auto root = krel::xml_stream::create_from_string(text);
        if (root->children_.size() != clips().size())
            state.SkipWithError("parsed a different number of clips");
        benchmark::DoNotOptimize(root.get());
    }
    set_bytes(state, text.size());
}
BENCHMARK(xml_stream_parse_10mb)->Unit(benchmark::kMillisecond);

// Parse and read every value, as the readers above do.
size_t pugixml_parse_and_read(const std::string& text)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size()))
        return 0;
    size_t count = 0;
    double sum = 0.0;
    for (pugi::xml_node c : doc.child("project").children("clip"))
    {
        ++count;
        sum += c.child("id").text().as_int() + c.child("start").text().as_double() +
               c.child("length").text().as_double() + c.child("opacity").text().as_double() +
               c.child("layer").text().as_int() + (c.child("enabled").text().as_int() > 0 ? 1 : 0);
        benchmark::DoNotOptimize(c.child("name").text().get());
        benchmark::DoNotOptimize(c.child("path").text().get());
        for (pugi::xml_node cue : c.children("cue"))
            sum += cue.text().as_int();
    }
    benchmark::DoNotOptimize(sum);
    return count;
}

void pugixml_parse_writer_text_10mb(benchmark::State& state)
{
    const std::string& text = writer_text();
    for (auto _ : state)
        if (pugixml_parse_and_read(text) != clips().size())
            state.SkipWithError("pugixml read a different number of clips");
    set_bytes(state, text.size());
}
BENCHMARK(pugixml_parse_writer_text_10mb)->Unit(benchmark::kMillisecond);

void pugixml_parse_tree_text_10mb(benchmark::State& state)
{
    const std::string& text = tree_text();
    for (auto _ : state)
        if (pugixml_parse_and_read(text) != clips().size())
            state.SkipWithError("pugixml read a different number of clips");
    set_bytes(state, text.size());
}
BENCHMARK(pugixml_parse_tree_text_10mb)->Unit(benchmark::kMillisecond);

// An editor whose state is a 1 MB document; every snapshot serialises it.
class snapshot_document : public krel::undoable_object
{
public:
    snapshot_document() : tree_(build_tree(make_clips(1024 * 1024))) {}

    std::string type_id() const override { return "Global"; }

    std::unique_ptr<krel::undo_action> create_opposite_action(const krel::undo_action& action) override
    {
        return snapshot(action.get_action_type());
    }

    void apply_undo(const krel::undo_action& action) override
    {
        tree_ = krel::xml_stream::create_from_string(action.get_undo_data());
    }

    std::unique_ptr<krel::undo_action> snapshot(const std::string& type) const
    {
        auto action = std::make_unique<krel::undo_action>(const_cast<snapshot_document*>(this), type);
        action->set_undo_data(tree_->to_string());
        return action;
    }

    size_t size() const { return tree_->to_string().size(); }

private:
    krel::xml_stream_ptr tree_;
};

void undo_snapshot_push_1mb(benchmark::State& state)
{
    krel::undo_manager::destroy_instance();
    snapshot_document doc;
    for (auto _ : state)
        krel::undo_manager::instance()->push_action(doc.snapshot("save_data"));
    set_bytes(state, doc.size());
    krel::undo_manager::destroy_instance();
}
BENCHMARK(undo_snapshot_push_1mb)->Unit(benchmark::kMillisecond);

// One undo and one redo: each takes a snapshot and parses one back.
void undo_redo_cycle_1mb(benchmark::State& state)
{
    krel::undo_manager::destroy_instance();
    snapshot_document doc;
    krel::undo_manager::instance()->push_action(doc.snapshot("save_data"));
    for (auto _ : state)
    {
        krel::undo_manager::instance()->undo();
        krel::undo_manager::instance()->redo();
    }
    set_bytes(state, 2 * doc.size());
    krel::undo_manager::destroy_instance();
}
BENCHMARK(undo_redo_cycle_1mb)->Unit(benchmark::kMillisecond);

} // namespace
