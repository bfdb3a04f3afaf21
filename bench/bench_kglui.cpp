// Finding an item by id through the toolkit root, over 200 top containers of
// 50 items each, through the cache and the long way, against a bare
// std::unordered_map<int, item*> lookup over the same items. Then one draw of
// the root over 30 top containers of 20 children each on llvmpipe, against
// the same rectangles drawn with bare GFX calls (run under a virtual X server
// with software GL). Last, 1000 one-line labels drawn through the root
// against the same strings drawn with the bare font manager, and a 20 KB
// paragraph wrapped by a label against measuring its words alone.
#include "krel/gl/gfx.h"
#include "krel/gl/ui/kglui/custom_item.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/log_manager_impl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <random>
#include <unordered_map>

namespace
{

using namespace krel::kglui;

constexpr int32_t top_count = 200;
constexpr int32_t items_per_top = 50;

class bench_item : public item
{
  public:
    bench_item(int32_t id) : item("", id) {}
    int32_t get_type() const override { return item_type::button; }
};

// Item ids are top * 1000 + k; top containers have ids 1..200.
struct tree
{
    tree()
    {
        krel::log_manager::set_file_output(false);
        kglui_interface::destroy_instance();
        kglui_interface* root = kglui_interface::instance();
        for (int32_t t = 1; t <= top_count; ++t)
        {
            auto* top = new widget("", t, true, false, true, {0, 0});
            top->lock_update_size();
            for (int32_t k = 0; k < items_per_top; ++k)
            {
                auto* it = new bench_item(t * 1000 + k);
                top->add_item(it);
                bare[it->id_] = it;
            }
            top->unlock_update_size(false);
            root->add_top_container(top);
        }
        std::mt19937 rng(7);
        for (int n = 0; n < 4096; ++n)
            ids.push_back(int32_t(1 + rng() % top_count) * 1000 + int32_t(rng() % items_per_top));
    }
    ~tree() { kglui_interface::destroy_instance(); }

    std::unordered_map<int, item*> bare;
    std::vector<int32_t> ids;
};

tree& shared_tree()
{
    static tree t;
    return t;
}

void find_item_by_id_cached(benchmark::State& state)
{
    tree& t = shared_tree();
    kglui_interface* root = kglui_interface::instance();
    for (int32_t id : t.ids)
        root->find_item_by_id(id);
    size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(root->find_item_by_id(t.ids[n++ & 4095]));
}
BENCHMARK(find_item_by_id_cached);

void find_item_by_id_long_way(benchmark::State& state)
{
    tree& t = shared_tree();
    kglui_interface* root = kglui_interface::instance();
    size_t n = 0;
    for (auto _ : state)
    {
        root->item_cache_.clear();
        benchmark::DoNotOptimize(root->find_item_by_id(t.ids[n++ & 4095]));
    }
}
BENCHMARK(find_item_by_id_long_way);

void unordered_map_lookup(benchmark::State& state)
{
    tree& t = shared_tree();
    size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.bare.find(t.ids[n++ & 4095])->second);
}
BENCHMARK(unordered_map_lookup);

// ------------------------------------------------------------------- draw

constexpr int screen_width = 1280;
constexpr int screen_height = 720;
constexpr int32_t draw_tops = 30;
constexpr int32_t children_per_top = 20;

// One small window whose context stays current for the whole run, and an
// offscreen target of the screen's size.
bool gl_ready()
{
    static const bool ready = []
    {
        auto* window = new krel::gl::gl_window("bench", 0, 0, 64, 64, 0u, false);
        if (!window->has_window() || !window->init_context(false, 0, true))
            return false;
        GLuint texture = 0;
        GLuint fbo = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, screen_width, screen_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, screen_width, screen_height);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }();
    return ready;
}

struct rectangle
{
    float x, y, w, h;
    float r, g, b;
};

// The scene: 30 windows of 200 x 130 in a 6 x 5 grid, each with 20 children
// of 40 x 20 in a 4 x 5 grid; the same rectangles listed for the bare draw.
std::vector<rectangle> build_scene()
{
    krel::log_manager::set_file_output(false);
    kglui_interface::destroy_instance();
    kglui_interface* root = kglui_interface::instance();
    root->screen_width_ = screen_width;
    root->screen_height_ = screen_height;
    root->init_ui_programs();
    std::vector<rectangle> bare;
    for (int32_t t = 0; t < draw_tops; ++t)
    {
        const int32_t x = 10 + (t % 6) * 210;
        const int32_t y = 10 + (t / 6) * 140;
        auto* top = new widget("", 1 + t, true, false, true, {0, 0});
        root->add_top_container(top);
        top->background_without_bar_ = true;
        top->lock_update_size();
        for (int32_t k = 0; k < children_per_top; ++k)
        {
            auto* child = new custom_item("", 100 + t * 100 + k);
            const float shade = float(k) / children_per_top;
            child->draw_callback_ = [shade](const vector2i& position, float alpha, custom_item& self)
            {
                kglui_interface::instance()->set_draw_color({shade, 0.5, 1.0 - shade, 1.0}, 4, alpha, 1.0f,
                                                            false);
                const vector2i size = self.get_size();
                krel::gl::GFX::instance()->draw_filled_rect(float(position.x()), float(position.y()),
                                                            float(size.x()), float(size.y()));
            };
            top->add_item(child);
            child->item::set_size(40, 20);
            child->set_position(5 + (k % 4) * 48, 5 + (k / 4) * 24);
        }
        top->unlock_update_size(false);
        top->set_size(200, 130);
        top->set_position(x, y);
        bare.push_back({float(x), float(y), 200.0f, 130.0f, 0.1f, 0.1f, 0.1f});
        for (int32_t k = 0; k < children_per_top; ++k)
        {
            const float shade = float(k) / children_per_top;
            bare.push_back({float(x + 5 + (k % 4) * 48), float(y + 5 + (k / 4) * 24), 40.0f, 20.0f, shade,
                            0.5f, 1.0f - shade});
        }
    }
    return bare;
}

void root_draw_30_windows_of_20_children(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    build_scene();
    kglui_interface* root = kglui_interface::instance();
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        root->draw();
        glFinish();
    }
    kglui_interface::destroy_instance();
}
BENCHMARK(root_draw_30_windows_of_20_children)->Unit(benchmark::kMillisecond);

void bare_gfx_same_rectangles(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const std::vector<rectangle> rectangles = build_scene();
    kglui_interface::destroy_instance();
    krel::gl::GFX* gfx = krel::gl::GFX::instance();
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, screen_width, screen_height, 0, -1, 1);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (const rectangle& r : rectangles)
        {
            glColor4f(r.r, r.g, r.b, 1.0f);
            gfx->draw_filled_rect(r.x, r.y, r.w, r.h);
        }
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glFinish();
    }
}
BENCHMARK(bare_gfx_same_rectangles)->Unit(benchmark::kMillisecond);

// ----------------------------------------------------------------- labels

constexpr int32_t label_count = 1000;

std::string label_text(int32_t k)
{
    return "Layer " + std::to_string(k) + " opacity";
}

// Ten windows of 100 labels each, placed in a grid over the screen.
void build_labels()
{
    krel::log_manager::set_file_output(false);
    kglui_interface::destroy_instance();
    kglui_interface* root = kglui_interface::instance();
    root->screen_width_ = screen_width;
    root->screen_height_ = screen_height;
    root->init_ui_programs();
    for (int32_t t = 0; t < label_count / 100; ++t)
    {
        auto* top = new widget("", 1 + t, true, false, true, {0, 0});
        root->add_top_container(top);
        top->lock_update_size();
        for (int32_t k = 0; k < 100; ++k)
        {
            auto* l = new label(label_text(t * 100 + k), 100 + t * 100 + k);
            top->add_item(l);
            l->placement_ = 0;
            l->set_position((k % 4) * 60, (k / 4) * 14);
        }
        top->unlock_update_size(false);
        top->set_auto_size(false);
        top->set_size(240, 360);
        top->set_position((t % 5) * 250, (t / 5) * 360);
    }
}

void root_draw_1000_labels(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    build_labels();
    kglui_interface* root = kglui_interface::instance();
    // The first frame fills every line's text cache.
    root->draw();
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        root->draw();
        glFinish();
    }
    kglui_interface::destroy_instance();
}
BENCHMARK(root_draw_1000_labels)->Unit(benchmark::kMillisecond);

void font_manager_draw_1000_strings(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    build_labels();
    const krel::font_description font = kglui_interface::instance()->default_font_;
    kglui_interface::destroy_instance();
    krel::font_manager* fonts = krel::font_manager::instance();
    std::vector<std::string> texts;
    for (int32_t k = 0; k < label_count; ++k)
        texts.push_back(label_text(k));
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, screen_width, screen_height, 0, -1, 1);
        for (int32_t k = 0; k < label_count; ++k)
        {
            const int32_t t = k / 100;
            const int32_t i = k % 100;
            fonts->draw_text(texts[size_t(k)], float((t % 5) * 250 + (i % 4) * 60 + 4),
                             float((t / 5) * 360 + (i / 4) * 14 + 12), font, 6);
        }
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glFinish();
    }
}
BENCHMARK(font_manager_draw_1000_strings)->Unit(benchmark::kMillisecond);

// About 20 KB of words of varied length.
std::string paragraph()
{
    static const char* const words[] = {"cue",    "layer", "opacity", "timeline", "projector",
                                        "output", "blend", "mask",    "keyframe", "a"};
    std::string text;
    std::mt19937 rng(11);
    while (text.size() < 20000)
    {
        text += words[rng() % 10];
        text += ' ';
    }
    return text;
}

void label_set_text_20kb_wrapped(benchmark::State& state)
{
    krel::log_manager::set_file_output(false);
    kglui_interface::destroy_instance();
    const std::string text = paragraph();
    label l("", 1);
    l.set_auto_size(false);
    l.set_size(400, 200);
    l.set_text_mode(8, "");
    for (auto _ : state)
    {
        l.set_text(text);
        benchmark::DoNotOptimize(l.label_text_lines_.size());
    }
    kglui_interface::destroy_instance();
}
BENCHMARK(label_set_text_20kb_wrapped)->Unit(benchmark::kMillisecond);

void font_manager_measure_20kb_words(benchmark::State& state)
{
    krel::log_manager::set_file_output(false);
    kglui_interface::destroy_instance();
    const krel::font_description font = kglui_interface::instance()->default_font_;
    const std::string text = paragraph();
    std::vector<std::string> words;
    for (size_t start = 0; start < text.size();)
    {
        const size_t space = text.find(' ', start);
        words.push_back(text.substr(start, space - start + 1));
        start = space + 1;
    }
    krel::font_manager* fonts = krel::font_manager::instance();
    for (auto _ : state)
    {
        int64_t total = 0;
        for (const std::string& word : words)
            total += fonts->get_text_width(word, font);
        benchmark::DoNotOptimize(total);
    }
    kglui_interface::destroy_instance();
}
BENCHMARK(font_manager_measure_20kb_words)->Unit(benchmark::kMillisecond);

} // namespace
