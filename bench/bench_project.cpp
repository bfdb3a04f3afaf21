// The model's project load and save of a generated project of 5,000 clips
// (20 layers of 250, and one layer of 5,000): the ".ovd" text against pugixml
// parsing the same bytes and reading every value, and against pugixml saving
// that document; the ".ovz" form against bare zlib on the same text plus the
// same pugixml work.
#include "app/orvane_model.h"
#include "bench/pugixml_values.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <zlib.h>

namespace
{

namespace fs = std::filesystem;

krel::timing::time at_seconds(double s)
{
    krel::timing::time t(s * 1e6);
    t.set_frame_rate(30000);
    return t;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string deflate(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

// A project of one sequence holding 5,000 clips on `layers` layers, saved as
// ".ovd" and ".ovz" in a scratch project folder; the same text made well
// formed for pugixml (without the two magic lines and the id marker, which
// has no opening tag).
struct project_files
{
    fs::path folder;
    std::string ovd;
    std::string ovz;
    std::string text;
    std::string well_formed;
    size_t clips = 0;

    explicit project_files(int32_t layers)
    {
        char name[] = "/tmp/velkran_bench_project_XXXXXX";
        if (mkdtemp(name) == nullptr)
            std::abort();
        folder = name;
        krel::directory_manager::instance()->set_directory(6, folder.string() + "/");
        krel::config_singleton::instance();
        krel::orvane_model model;
        auto& list = model.get_project().show_interface().get_settings().get_sequence_interface();
        auto& root = *list.get_current_sequence()->get_sub_sequences()[0];
        const int32_t per_layer = 5000 / layers;
        for (int32_t l = 0; l < layers; ++l)
        {
            krel::show::layer* lane = root.insert_layer(-1, false);
            for (int32_t c = 0; c < per_layer; ++c)
            {
                auto clip =
                    root.create_container(lane->get_id(), at_seconds(c * 2.0), krel::show::media_mode_media);
                clip->get_state().set_media_name("media " + std::to_string(c % 17));
                clip->set_name("clip " + std::to_string(l) + "/" + std::to_string(c));
                clip->set_duration(at_seconds(2.0));
                ++clips;
            }
        }
        for (int32_t s = 0; s < 3; ++s)
            model.get_project().get_or_create_orvane_data("server " + std::to_string(s))->add_output(true);
        ovd = (folder / "bench.ovd").string();
        ovz = (folder / "bench.ovz").string();
        model.save(ovd);
        text = read_file(ovd);
        write_file(ovz, deflate(text));
        well_formed = text;
        const std::string magic = std::string(krel::project_magic) + "\n";
        well_formed.erase(0, magic.size());
        well_formed.erase(well_formed.rfind(magic), magic.size());
        // The configuration block's option tags are its labels ("(", "+"),
        // which are no XML names: pugixml gets the document without it (4 KB).
        const size_t config = well_formed.find("<data_config_singleton>");
        const std::string config_end = "</data_config_singleton>\n";
        if (config != std::string::npos)
            well_formed.erase(config, well_formed.find(config_end) + config_end.size() - config);
        const std::string marker = "</new_id_generation_v2>\n";
        for (size_t at = well_formed.find(marker); at != std::string::npos; at = well_formed.find(marker))
            well_formed.erase(at, marker.size());
    }
    ~project_files() { fs::remove_all(folder); }
};

project_files& files(int64_t layers)
{
    static project_files many(20);
    static project_files one(1);
    krel::directory_manager::instance()->set_directory(6, (layers == 1 ? one : many).folder.string() + "/");
    return layers == 1 ? one : many;
}

void parse_and_read(const std::string& text, benchmark::State& state)
{
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
    if (!result)
    {
        const std::string where = text.substr(size_t(std::max<ptrdiff_t>(0, result.offset - 80)), 120);
        state.SkipWithError(
            (std::string("pugixml could not parse the project: ") + result.description() + " near: " + where)
                .c_str());
    }
    size_t values = 0;
    benchmark::DoNotOptimize(krel::bench::read_every_value(document, values));
}

void model_load_ovd(benchmark::State& state)
{
    project_files& f = files(state.range(0));
    krel::orvane_model model;
    for (auto _ : state)
        benchmark::DoNotOptimize(model.load_project(f.ovd, 0));
    state.counters["clips"] = double(f.clips);
    state.counters["MiB"] = double(f.text.size()) / (1024.0 * 1024.0);
}

void pugixml_parse_and_read_ovd(benchmark::State& state)
{
    project_files& f = files(state.range(0));
    for (auto _ : state)
    {
        // The file is read as the model reads it; pugixml parses the same
        // bytes made well formed.
        benchmark::DoNotOptimize(read_file(f.ovd).size());
        parse_and_read(f.well_formed, state);
    }
}

void model_save_ovd(benchmark::State& state)
{
    project_files& f = files(state.range(0));
    krel::orvane_model model;
    model.load_project(f.ovd, 0);
    const std::string path = (f.folder / "saved.ovd").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(model.save(path));
}

// pugixml writing the parsed document into a file.
void pugixml_save_ovd(benchmark::State& state)
{
    project_files& f = files(state.range(0));
    pugi::xml_document document;
    document.load_buffer(f.well_formed.data(), f.well_formed.size());
    const std::string path = (f.folder / "pugi.xml").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(document.save_file(path.c_str(), "", pugi::format_raw));
}

void model_load_ovz(benchmark::State& state)
{
    project_files& f = files(state.range(0));
    krel::orvane_model model;
    for (auto _ : state)
        benchmark::DoNotOptimize(model.load_project(f.ovz, 0));
}

// Reading the compressed file, inflating it with zlib's uncompress, then
// pugixml's parse and read of the text.
void zlib_and_pugixml_load_ovz(benchmark::State& state)
{
    project_files& f = files(state.range(0));
    for (auto _ : state)
    {
        const std::string packed = read_file(f.ovz);
        std::string text(f.text.size(), '\0');
        uLongf size = uLongf(text.size());
        uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                   reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size()));
        text.resize(size);
        // The same bytes pugixml reads in the ".ovd" figures.
        benchmark::DoNotOptimize(text.size());
        parse_and_read(f.well_formed, state);
    }
}

// The save writes the text form only; its compressed form is the document
// written and deflated, against pugixml saving into memory and zlib's
// compress2 of that.
void model_save_ovz(benchmark::State& state)
{
    project_files& f = files(state.range(0));
    krel::orvane_model model;
    model.load_project(f.ovd, 0);
    const fs::path path = f.folder / "saved.ovz";
    for (auto _ : state)
    {
        std::ostringstream os;
        model.get_project().write(os);
        write_file(path, deflate(os.str()));
    }
}

void pugixml_and_zlib_save_ovz(benchmark::State& state)
{
    project_files& f = files(state.range(0));
    pugi::xml_document document;
    document.load_buffer(f.well_formed.data(), f.well_formed.size());
    const fs::path path = f.folder / "pugi.ovz";
    for (auto _ : state)
    {
        std::ostringstream os;
        document.save(os, "", pugi::format_raw);
        write_file(path, deflate(os.str()));
    }
}

} // namespace

BENCHMARK(model_load_ovd)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pugixml_parse_and_read_ovd)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(model_save_ovd)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pugixml_save_ovd)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(model_load_ovz)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(zlib_and_pugixml_load_ovz)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(model_save_ovz)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pugixml_and_zlib_save_ovz)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);
