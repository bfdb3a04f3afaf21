// The media library: a refresh of a folder of 200 small media files (read
// by the decoders, thumbnails made, cache written) against ffprobe run over
// the same files in the same run; and the write and read of a 2000-item
// library text against the XML tag writer and reader alone over the same
// number of values. Fixtures are made with ffmpeg in $KREL_BENCH_DIR
// (default /tmp).
#include "krel/directory_manager.h"
#include "krel/media/media_system.h"
#include "krel/xml_utils.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace
{

constexpr int file_count = 200;
constexpr int item_count = 2000;

std::string bench_dir()
{
    const char* dir = std::getenv("KREL_BENCH_DIR");
    static const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/krel-bench-library";
    return path;
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// 200 files: pictures and short sounds, half each.
bool fixtures_ready()
{
    static const bool ready = []
    {
        std::filesystem::remove_all(bench_dir());
        std::filesystem::create_directories(bench_dir() + "/media");
        const std::string dir = bench_dir() + "/media/";
        if (!run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x90 -frames:v 1 " + dir +
                 "p0.png > /dev/null 2>&1") ||
            !run("ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.2 " + dir +
                 "s0.wav > /dev/null 2>&1"))
            return false;
        for (int i = 1; i < file_count / 2; ++i)
        {
            std::filesystem::copy_file(dir + "p0.png", dir + "p" + std::to_string(i) + ".png");
            std::filesystem::copy_file(dir + "s0.wav", dir + "s" + std::to_string(i) + ".wav");
        }
        return true;
    }();
    return ready;
}

void BM_library_refresh(benchmark::State& state)
{
    if (!fixtures_ready())
    {
        state.SkipWithError("ffmpeg could not make the fixtures");
        return;
    }
    krel::directory_manager::instance()->set_directory(7, bench_dir() + "/media");
    for (auto _ : state)
    {
        krel::media::media_system system;
        system.get_library().set_media_directory(bench_dir() + "/media");
        krel::media::media_task_refresh_library task(system.get_system_preferences());
        task.run(system);
        if (system.get_library().get_media_count() != file_count)
            state.SkipWithError("the refresh missed files");
    }
    state.SetItemsProcessed(state.iterations() * file_count);
}
BENCHMARK(BM_library_refresh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ffprobe_same_files(benchmark::State& state)
{
    if (!fixtures_ready())
    {
        state.SkipWithError("ffmpeg could not make the fixtures");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < file_count / 2; ++i)
            for (const std::string& name :
                 {"p" + std::to_string(i) + ".png", "s" + std::to_string(i) + ".wav"})
                run("ffprobe -v error -show_streams -show_format '" + bench_dir() + "/media/" + name +
                    "' > /dev/null 2>&1");
    state.SetItemsProcessed(state.iterations() * file_count);
}
BENCHMARK(BM_ffprobe_same_files)->Unit(benchmark::kMillisecond)->Iterations(3);

krel::media::media make_item(int i)
{
    krel::media::media m;
    m.set_property<std::string>(krel::media::media::name, "clip_" + std::to_string(i) + ".vci");
    m.set_property<std::string>(krel::media::media::extension, ".vci");
    m.set_property(krel::media::media::size, uint64_t(1000 + i));
    m.set_property(krel::media::media::resolution, krel::math::vector<2, int>(1920, 1080));
    m.set_property(krel::media::media::fps, 29.97);
    m.set_property(krel::media::media::frames, uint64_t(300));
    return m;
}

void BM_library_text_write_read(benchmark::State& state)
{
    std::filesystem::create_directories(bench_dir() + "/text");
    krel::media::media_library library;
    library.set_media_directory(bench_dir() + "/text");
    for (int i = 0; i < item_count; ++i)
        library.add_media(make_item(i), true);
    for (auto _ : state)
    {
        std::stringstream text;
        library.write(text);
        library.read(text);
        benchmark::DoNotOptimize(library.get_media_count());
    }
    state.SetItemsProcessed(state.iterations() * item_count);
}
BENCHMARK(BM_library_text_write_read)->Unit(benchmark::kMillisecond);

// The same number of value elements (six per item) through the XML tag
// writer and reader alone.
void BM_xml_tags_alone(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::stringstream text;
        krel::xml_writer writer(text);
        text << "<items>\n";
        for (int i = 0; i < item_count; ++i)
        {
            text << "<item>\n";
            writer.write_text_tag("name", "clip_" + std::to_string(i) + ".vci");
            writer.write_text_tag("extension", ".vci");
            writer.write_tag("size", 1000 + i);
            writer.write_text_tag("resolution", "1920 1080");
            writer.write_tag("fps", 29.97);
            writer.write_tag("frames", 300);
            text << "</item>\n";
        }
        text << "</items>\n";
        krel::xml_reader reader(text);
        int items = 0;
        reader.read_element("items",
                            [&]
                            {
                                reader.add_handler("item",
                                                   [&]
                                                   {
                                                       std::string name, extension, resolution;
                                                       int size = 0, frames = 0;
                                                       double fps = 0;
                                                       krel::xml_reader inner(text);
                                                       inner.add_value_handler("name", name);
                                                       inner.add_value_handler("extension", extension);
                                                       inner.add_enum_handler("size", size);
                                                       inner.add_value_handler("resolution", resolution);
                                                       inner.add_double_handler("fps", fps);
                                                       inner.add_enum_handler("frames", frames);
                                                       inner.read_pending();
                                                       ++items;
                                                   });
                            });
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * item_count);
}
BENCHMARK(BM_xml_tags_alone)->Unit(benchmark::kMillisecond);

} // namespace
