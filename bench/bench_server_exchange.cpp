// The project message between servers (kind 1 with the zlib option on): the
// model builds it and a second model reads it back, against bare zlib
// compress/uncompress of the same document bytes in the same run.
#include "app/orvane_model.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/show/layer_container_impl.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <zlib.h>

namespace
{
namespace fs = std::filesystem;

krel::timing::time at_seconds(double s)
{
    return krel::timing::time(int64_t(s * 1e6));
}

void set_zlib(bool on)
{
    std::istringstream text(std::string("<config_singleton> <zlib> ") + (on ? "1" : "0") +
                            " </zlib> </config_singleton>");
    krel::config_singleton::instance()->read(text);
}

// A sender holding a project of 5,000 clips on 20 layers, and a receiver.
struct exchange_pair
{
    fs::path folder;
    std::unique_ptr<krel::orvane_model> sender;
    std::unique_ptr<krel::orvane_model> receiver;
    std::vector<std::string> wire;
    std::string document;

    exchange_pair()
    {
        char name[] = "/tmp/velkran_bench_exchange_XXXXXX";
        if (mkdtemp(name) == nullptr)
            std::abort();
        folder = name;
        krel::directory_manager::instance()->set_directory(6, folder.string() + "/");
        krel::directory_manager::instance()->set_directory(11, folder.string() + "/");
        sender = std::make_unique<krel::orvane_model>();
        auto& list = sender->get_project().show_interface().get_settings().get_sequence_interface();
        auto& root = *list.get_current_sequence()->get_sub_sequences()[0];
        for (int32_t l = 0; l < 20; ++l)
        {
            krel::show::layer* lane = root.insert_layer(-1, false);
            for (int32_t c = 0; c < 250; ++c)
            {
                auto clip = root.create_container(lane->get_id(), at_seconds(c * 2.0), krel::show::media_mode_media);
                clip->get_state().set_media_name("media " + std::to_string(c % 17));
                clip->set_name("clip " + std::to_string(l) + "/" + std::to_string(c));
                clip->set_duration(at_seconds(2.0));
            }
        }
        krel::orvane_model::exchange_channel out;
        out.send_tcp_message = [this](const std::string& text) { wire.push_back(text); };
        sender->set_exchange_channel(out);
        receiver = std::make_unique<krel::orvane_model>();
        krel::orvane_model::exchange_channel in;
        in.take_tcp_messages = [this] { return std::exchange(wire, {}); };
        receiver->set_exchange_channel(in);
        std::ostringstream text;
        sender->get_project().write(text);
        document = text.str();
    }
    ~exchange_pair() { fs::remove_all(folder); }
};

exchange_pair& pair()
{
    static exchange_pair instance;
    return instance;
}

void project_message_build_and_read_zlib(benchmark::State& state)
{
    exchange_pair& p = pair();
    set_zlib(true);
    size_t bytes = 0;
    for (auto _ : state)
    {
        p.sender->send_project_to_peers();
        bytes = p.wire.back().size();
        p.receiver->receive_system_state();
    }
    set_zlib(false);
    state.counters["message_bytes"] = double(bytes);
    state.counters["document_bytes"] = double(p.document.size());
}
BENCHMARK(project_message_build_and_read_zlib)->Unit(benchmark::kMillisecond);

void bare_zlib_compress_uncompress(benchmark::State& state)
{
    const std::string& document = pair().document;
    std::string packed(compressBound(uLong(document.size())), '\0');
    std::string unpacked(document.size(), '\0');
    for (auto _ : state)
    {
        uLongf packed_size = uLongf(packed.size());
        compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(document.data()), uLong(document.size()), 1);
        uLongf unpacked_size = uLongf(unpacked.size());
        uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &unpacked_size,
                   reinterpret_cast<const Bytef*>(packed.data()), packed_size);
        benchmark::DoNotOptimize(unpacked.data());
    }
    state.counters["document_bytes"] = double(document.size());
}
BENCHMARK(bare_zlib_compress_uncompress)->Unit(benchmark::kMillisecond);
} // namespace
