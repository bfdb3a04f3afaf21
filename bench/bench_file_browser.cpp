// The file browser listing a folder of 5000 files into its table (listing,
// sorting, one row per file) against a bare std::filesystem directory walk
// with a stat of each entry; then a table of 2000 x 4 text cells refreshed
// and drawn through the toolkit root against the same 8000 strings drawn
// with the bare font manager (under a virtual X server with software GL).
#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/log_manager_impl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace
{

using namespace krel::kglui;
namespace fs = std::filesystem;

constexpr int32_t file_count = 5000;
constexpr int32_t table_rows = 2000;
constexpr int32_t table_columns = 4;
constexpr int screen_width = 1280;
constexpr int screen_height = 720;

// A folder of 5000 small files, made once and removed at exit.
const std::string& listing_folder()
{
    static const std::string folder = []
    {
        std::string pattern = (fs::temp_directory_path() / "krel-bench-XXXXXX").string();
        const std::string made = mkdtemp(pattern.data()) ? pattern : std::string();
        for (int32_t k = 0; k < file_count; ++k)
            std::ofstream(made + "/clip_" + std::to_string(k) + ".mov") << std::string(size_t(k % 97), 'x');
        std::atexit([] { fs::remove_all(listing_folder()); });
        return made;
    }();
    return folder;
}

void file_dialog_list_and_fill_5000_files(benchmark::State& state)
{
    krel::log_manager::set_file_output(false);
    kglui_interface::destroy_instance();
    const std::string& folder = listing_folder();
    file_dialog dialog("bench", invalid_id, false, {}, {}, {}, {}, 0, folder);
    for (auto _ : state)
    {
        auto listed = std::make_shared<krel::system::file_structure>("", folder, true, 0, 0, "", 0, 0);
        krel::file_utils::list_directory(listed, folder, 1,
                                         krel::file_utils::list_kind_archive |
                                             krel::file_utils::list_kind_directory |
                                             krel::file_utils::list_kind_normal,
                                         false, false);
        dialog.current_folder_ = listed;
        dialog.fill_file_table();
        benchmark::DoNotOptimize(dialog.file_table_->get_row_count());
    }
    state.counters["rows"] = dialog.file_table_->get_row_count();
}
BENCHMARK(file_dialog_list_and_fill_5000_files)->Unit(benchmark::kMillisecond);

void bare_directory_iterator_and_stat_5000_files(benchmark::State& state)
{
    const std::string& folder = listing_folder();
    for (auto _ : state)
    {
        uint64_t total = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        {
            struct stat info = {};
            if (lstat(entry.path().c_str(), &info) == 0)
                total += uint64_t(info.st_size);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(bare_directory_iterator_and_stat_5000_files)->Unit(benchmark::kMillisecond);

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

std::string cell_text(int32_t row, int32_t column)
{
    return "cell " + std::to_string(row) + ":" + std::to_string(column);
}

void table_refresh_and_draw_2000_by_4(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    krel::log_manager::set_file_output(false);
    kglui_interface::destroy_instance();
    kglui_interface* root = kglui_interface::instance();
    root->screen_width_ = screen_width;
    root->screen_height_ = screen_height;
    root->init_ui_programs();
    auto* top = new widget("", 1, true, false, true, {0, 0});
    root->add_top_container(top);
    auto* grid = new table("grid", 2);
    top->add_item(grid);
    grid->header_height_ = 20;
    grid->set_size(table_rows, table_columns);
    for (int32_t c = 0; c < table_columns; ++c)
        grid->get_column_header(c)->set_width(300);
    for (int32_t r = 0; r < table_rows; ++r)
        for (int32_t c = 0; c < table_columns; ++c)
            grid->get_cell(r, c)->set_name(cell_text(r, c));
    grid->item::set_size(screen_width, screen_height);
    root->draw();
    for (auto _ : state)
    {
        // Every cell changed: the refresh lays each out again.
        for (int32_t r = 0; r < table_rows; ++r)
            grid->get_row(r)->items_[0]->dirty_ = true;
        grid->dirty_ = true;
        glClear(GL_COLOR_BUFFER_BIT);
        root->draw();
        glFinish();
    }
    kglui_interface::destroy_instance();
}
BENCHMARK(table_refresh_and_draw_2000_by_4)->Unit(benchmark::kMillisecond);

void font_manager_draw_8000_cell_texts(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    kglui_interface::destroy_instance();
    const krel::font_description font = kglui_interface::instance()->default_font_;
    kglui_interface::destroy_instance();
    krel::font_manager* fonts = krel::font_manager::instance();
    std::vector<std::string> texts;
    for (int32_t r = 0; r < table_rows; ++r)
        for (int32_t c = 0; c < table_columns; ++c)
            texts.push_back(cell_text(r, c));
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, screen_width, screen_height, 0, -1, 1);
        for (size_t k = 0; k < texts.size(); ++k)
            fonts->draw_text(texts[k], float((k % table_columns) * 300 + 4),
                             float(20 + int32_t(k / table_columns) * 16 + 12), font, 6);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glFinish();
    }
}
BENCHMARK(font_manager_draw_8000_cell_texts)->Unit(benchmark::kMillisecond);

} // namespace
