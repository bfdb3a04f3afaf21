// Loading a 200 KB Markdown document into the document viewer against a bare
// MD4C parse of the same bytes with empty callbacks; and drawing a 64-point
// spline curve with curve_interface::draw against the same line strip drawn
// with bare GFX calls (run under a virtual X server with software GL).
#include "krel/gl/gfx.h"
#include "krel/gl/gl_tools.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/splines/curve_interface.h"
#include "krel/gl/ui/kglui/document_widget.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/log_manager_impl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <md4c.h>
#include <string>
#include <unistd.h>

namespace
{

using namespace krel::kglui;

bool gl_ready()
{
    static const bool ready = []
    {
        krel::log_manager::set_file_output(false);
        auto* window = new krel::gl::gl_window("bench", 0, 0, 256, 256, 0u, false);
        return window->has_window() && window->init_context(false, 0, true);
    }();
    return ready;
}

// About 200 KB of headings, paragraphs with bold and links, and lists.
const std::string& markdown_path()
{
    static const std::string path = []
    {
        std::string text;
        for (int section = 0; text.size() < 200 * 1024; ++section)
        {
            text += "# Chapter " + std::to_string(section) + "\n\n";
            for (int part = 0; part < 4; ++part)
            {
                text += "## Part " + std::to_string(part) + "\n\n";
                text += "Some **bold** words and a [link](https://example.org/" + std::to_string(section) +
                        ") in a paragraph that goes on for a while.\n\n";
                text += "- first item\n- second item\n\n1. one\n2. two\n\n";
            }
        }
        char name[] = "/tmp/bench_document_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        const std::string md = std::string(name) + ".md";
        std::ofstream(md, std::ios::binary) << text;
        std::remove(name);
        return md;
    }();
    return path;
}

void load_document_200_kb(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const std::string& path = markdown_path();
    for (auto _ : state)
    {
        kglui_interface::destroy_instance();
        auto* viewer = new document_widget("doc", 1, true, false, true, {0, 0});
        kglui_interface::instance()->add_top_container(viewer);
        viewer->set_size(1000, 800);
        benchmark::DoNotOptimize(viewer->load_document(path, "/tmp"));
    }
    kglui_interface::destroy_instance();
}
BENCHMARK(load_document_200_kb)->Unit(benchmark::kMillisecond);

int nothing_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int nothing_span(MD_SPANTYPE, void*, void*) { return 0; }
int nothing_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

void bare_md4c_parse_200_kb(benchmark::State& state)
{
    std::ifstream file(markdown_path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MD_PARSER parser{};
    parser.enter_block = nothing_block;
    parser.leave_block = nothing_block;
    parser.enter_span = nothing_span;
    parser.leave_span = nothing_span;
    parser.text = nothing_text;
    for (auto _ : state)
        benchmark::DoNotOptimize(md_parse(bytes.data(), MD_SIZE(bytes.size()), &parser, nullptr));
}
BENCHMARK(bare_md4c_parse_200_kb)->Unit(benchmark::kMillisecond);

krel::gl::splines::curve_interface curve_64()
{
    std::vector<krel::math::vector2d> points;
    for (int k = 0; k < 64; ++k)
        points.push_back({4.0 + k * 3.9, 128 + 100 * std::sin(k * 0.3)});
    krel::gl::splines::curve_interface c;
    c.control_points_ = krel::gl::splines::to_control_points(krel::gl::splines::make_control_points(points));
    return c;
}

void pixel_projection()
{
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 256, 0, 256, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void curve_interface_draw_64_points(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    pixel_projection();
    const auto c = curve_64();
    for (auto _ : state)
    {
        c.draw(1, 0, 0, 1, false, false, 1.0f, 1.0);
        glFinish();
    }
    kglui_interface::destroy_instance();
}
BENCHMARK(curve_interface_draw_64_points)->Unit(benchmark::kMicrosecond);

void bare_gfx_same_line_strip(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    pixel_projection();
    const auto c = curve_64();
    std::vector<krel::gl::gl_vertex_v3f> strip;
    for (size_t i = 0; i + 1 < c.control_points_.size(); ++i)
        for (const auto& v : c.segment_vertices(i, 1.0))
            strip.push_back({float(v.x()), float(v.y()), 0.0f});
    krel::gl::GFX* gfx = krel::gl::GFX::instance();
    for (auto _ : state)
    {
        glColor4f(1, 0, 0, 1);
        glLineWidth(1.0f);
        gfx->draw_vertex_array(strip, GL_LINE_STRIP);
        glFinish();
    }
}
BENCHMARK(bare_gfx_same_line_strip)->Unit(benchmark::kMicrosecond);

} // namespace
