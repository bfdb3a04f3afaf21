// The scene XML of a 2,000-primitive tree written and read back, against the
// element tree (krel::xml_stream) writing and parsing the same number of
// tokens; and a world matrix at the end of a 10-level chain, against the
// plain product of the chain's local matrices.
#include "krel/log_manager_impl.h"
#include "krel/sg/null_primitive.h"
#include "krel/xml_stream.h"

#include <benchmark/benchmark.h>
#include <random>
#include <sstream>

namespace
{

using krel::sg::null_primitive;
using krel::sg::primitive;

// 40 groups of 49 children each under a root: 2,000 primitives, every value
// of the element set.
std::unique_ptr<null_primitive> make_scene()
{
    auto root = std::make_unique<null_primitive>("");
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-10.0, 10.0);
    int id = 1;
    for (int g = 0; g < 40; ++g)
    {
        auto group = std::make_shared<null_primitive>("group");
        group->id_ = id++;
        root->add_child(group);
        for (int c = 0; c < 49; ++c)
        {
            auto child = std::make_shared<null_primitive>("child " + std::to_string(c));
            child->id_ = id++;
            child->set_translation_abs({d(rng), d(rng), d(rng)}, false);
            child->set_rotation_abs({d(rng) * 10, d(rng) * 5, d(rng) * 10}, false);
            child->reference_points_.push_back({c, d(rng), d(rng), d(rng)});
            child->lt_id = c;
            group->add_child(child);
        }
    }
    return root;
}

std::string scene_text(const primitive& root)
{
    std::ostringstream os;
    os << root;
    return os.str();
}

size_t count_tokens(const std::string& text)
{
    std::istringstream in(text);
    std::string token;
    size_t count = 0;
    while (in >> token)
        ++count;
    return count;
}

void BM_scene_xml_write_2000(benchmark::State& state)
{
    const auto root = make_scene();
    for (auto _ : state)
    {
        std::ostringstream os;
        os << *root;
        benchmark::DoNotOptimize(os.tellp());
    }
    state.counters["tokens"] = double(count_tokens(scene_text(*root)));
}
BENCHMARK(BM_scene_xml_write_2000)->Unit(benchmark::kMillisecond);

void BM_scene_xml_read_2000(benchmark::State& state)
{
    const std::string text = scene_text(*make_scene());
    for (auto _ : state)
    {
        null_primitive root("");
        std::istringstream in(text);
        in >> root;
        benchmark::DoNotOptimize(root.get_primitive_count());
    }
}
BENCHMARK(BM_scene_xml_read_2000)->Unit(benchmark::kMillisecond);

// The element tree holding one value element (three tokens) per three
// tokens of the scene text.
krel::xml_stream_ptr token_tree(size_t tokens)
{
    auto root = krel::xml_stream::create("scene");
    for (size_t i = 0; i < tokens / 3; ++i)
        root->add_sub_stream(krel::xml_stream::create_value("value", double(i) * 0.37));
    return root;
}

void BM_xml_stream_write_same_tokens(benchmark::State& state)
{
    const size_t tokens = count_tokens(scene_text(*make_scene()));
    const auto tree = token_tree(tokens);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree->to_string().size());
}
BENCHMARK(BM_xml_stream_write_same_tokens)->Unit(benchmark::kMillisecond);

void BM_xml_stream_read_same_tokens(benchmark::State& state)
{
    const std::string text = token_tree(count_tokens(scene_text(*make_scene())))->to_string();
    for (auto _ : state)
        benchmark::DoNotOptimize(krel::xml_stream::create_from_string(text)->children_.size());
}
BENCHMARK(BM_xml_stream_read_same_tokens)->Unit(benchmark::kMillisecond);

// A chain of ten primitives, each with stored poses and editable values.
struct chain
{
    std::vector<std::shared_ptr<null_primitive>> nodes;
    std::vector<krel::math::affine_3x4> locals;

    chain()
    {
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        for (int i = 0; i < 10; ++i)
        {
            auto p = std::make_shared<null_primitive>("chain");
            p->set_translation_abs({d(rng), d(rng), d(rng)}, false);
            p->set_rotation_abs({d(rng) * 90, d(rng) * 45, d(rng) * 90}, false);
            p->set_scale_abs({1 + 0.1 * d(rng), 1, 1}, false);
            p->set_axis_rotation_angle(d(rng) * 30, false);
            if (!nodes.empty())
                nodes.back()->add_child(p);
            nodes.push_back(p);
            locals.push_back(p->get_local_matrix(false));
        }
    }
};

void BM_world_matrix_10_levels(benchmark::State& state)
{
    const chain c;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.nodes.back()->get_world_matrix(false));
}
BENCHMARK(BM_world_matrix_10_levels);

void BM_plain_product_10_matrices(benchmark::State& state)
{
    const chain c;
    for (auto _ : state)
    {
        krel::math::affine_3x4 m = c.locals[0];
        for (size_t i = 1; i < c.locals.size(); ++i)
        {
            benchmark::DoNotOptimize(m);
            m = m * c.locals[i];
        }
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_plain_product_10_matrices);

} // namespace
