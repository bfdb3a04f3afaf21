// The file browser on a real SDL window driven by xdotool: it types a folder
// into the path field, goes back with the Back button, opens a folder with a
// double-click and leaves it with Backspace, copies and pastes a file with
// Ctrl+C and Ctrl+V, answers the name conflict, renames a file by F2 and
// typing, and saves over an existing picture as a numbered copy. python3
// takes a manifest of the tree before and after (relative path, size,
// SHA-256); the listing is captured and compared with a reference picture.
//
// The reference in data/ was made by this test and looked at: run it with
// KREL_WRITE_REFERENCE_PICTURES=<folder> to write a new one there (by hand
// only, after a deliberate change of the drawing).
#include "krel/gl/gl_vbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/gl/ui_input_target.h"
#include "krel/picture.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gl_test_support.h"
#include "tests/krel/gl/ui/kglui/window/window_support.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krel::kglui::test
{
namespace
{

namespace fs = std::filesystem;
using manifest = std::map<std::string, std::string>;

constexpr int window_width = 800;
constexpr int window_height = 480;
constexpr int32_t answer_type = 77;
constexpr int32_t answer_id = 700;
// 2024-03-01 12:00:00 UTC: every fixture entry carries it, so the listing's
// dates draw the same in every run.
constexpr const char* fixture_time = "1709294400";

constexpr const char* manifest_script = R"(
import hashlib, os, sys
root = sys.argv[1]
for folder, dirs, files in os.walk(root):
    for name in sorted(dirs + files):
        full = os.path.join(folder, name)
        rel = os.path.relpath(full, root)
        if os.path.isdir(full):
            print(rel + "\tdir")
        else:
            with open(full, "rb") as f:
                data = f.read()
            print(rel + "\t" + str(len(data)) + " " + hashlib.sha256(data).hexdigest())
)";

constexpr const char* touch_script = R"(
import os, sys
t = int(sys.argv[2])
for folder, dirs, files in os.walk(sys.argv[1], topdown=False):
    for name in dirs + files:
        os.utime(os.path.join(folder, name), (t, t))
os.utime(sys.argv[1], (t, t))
)";

// A program's standard output.
std::string output_of(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    if (!pipe)
        return text;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        text += buffer;
    return text;
}

// The rectangle (x, y, width, height) of a top-down picture.
picture_rgb8 crop(const picture_rgb8& whole, int x, int y, int width, int height)
{
    picture_rgb8 part(width, height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            for (int c = 0; c < 3; ++c)
                part.get_data()[(size_t(row) * size_t(width) + size_t(column)) * 3 + size_t(c)] =
                    whole.get_data()[(size_t(y + row) * size_t(whole.get_width()) + size_t(x + column)) * 3 +
                                     size_t(c)];
    return part;
}

// The picture upside down: the PNG writer takes pictures bottom row first,
// the reader gives them top row first.
picture_rgb8 flipped(const picture_rgb8& source)
{
    const int width = source.get_width();
    const int height = source.get_height();
    picture_rgb8 result(width, height);
    const size_t row_bytes = size_t(width) * 3;
    for (int row = 0; row < height; ++row)
        std::copy_n(source.get_data() + size_t(height - 1 - row) * row_bytes, row_bytes,
                    result.get_data() + size_t(row) * row_bytes);
    return result;
}

class file_browser_window_test : public gl::test::gl_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gl_fixture::SetUp();
        set_up_ui();
        top_ = fs::temp_directory_path() / ("velkran_browser_e2e_" + std::to_string(::getpid()));
        fs::remove_all(top_);
        tree_ = (top_ / "tree").string();
        fs::create_directories(top_ / "home" / "Desktop");
        fs::create_directories(top_ / "home" / "Downloads");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TZ"})
            saved_environment_[name] =
                std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
        setenv("HOME", (top_ / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (top_ / "home" / ".config").c_str(), 1);
        // The listing's dates in one zone whatever the machine's.
        setenv("TZ", "UTC", 1);
        tzset();
        get_file_dialog_settings() = file_dialog_settings();
        remember_file_browser_position(unset_browser_position);
        file_dialog_bookmarks().clear();
        std::ofstream(top_ / "manifest.py") << manifest_script;
        std::ofstream(top_ / "touch.py") << touch_script;

        window_ = make_window("file browser end to end", window_width, window_height, 0, true);
        ASSERT_TRUE(window_ && window_->has_window());
        // Away from the corner where other tests' windows open.
        window_->set_position(1000, 500, window_width, window_height, 0);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window_->get_hwnd()), &info));
        window_id_ = std::to_string(info.info.x11.window);
        gl::set_ui_input_target(&input_);
    }

    void TearDown() override
    {
        gl::set_ui_input_target(nullptr);
        tear_down_ui();
        release_gl_ui_resources();
        window_.reset();
        remember_file_browser_position(unset_browser_position);
        file_dialog_bookmarks().clear();
        get_file_dialog_settings() = file_dialog_settings();
        for (const auto& [name, value] : saved_environment_)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        tzset();
        std::error_code ignored;
        fs::remove_all(top_, ignored);
        gl::test::gl_fixture::TearDown();
    }

    void file(const std::string& relative, const std::string& content)
    {
        fs::create_directories(fs::path(tree_ + "/" + relative).parent_path());
        std::ofstream(tree_ + "/" + relative, std::ios::binary) << content;
    }

    manifest take_manifest() const
    {
        manifest m;
        const std::string text =
            output_of("/usr/bin/python3 '" + (top_ / "manifest.py").string() + "' '" + tree_ + "'");
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            const size_t tab = line.find('\t');
            if (tab != std::string::npos)
                m[line.substr(0, tab)] = line.substr(tab + 1);
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return m;
    }

    // One frame: input, the root's draw, the swap.
    void frame()
    {
        gl::gl_window::process_events();
        window_->get_context()->make_current();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, window_width, window_height);
        glClearColor(0.05f, 0.05f, 0.05f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        root()->draw();
        clock_->advance_ms(16);
        window_->get_context()->swap_buffers();
    }

    // Frames until the condition holds (bounded: the events come from
    // another process through the X server).
    bool frames_until(const std::function<bool()>& done)
    {
        for (int k = 0; k < 3000; ++k)
        {
            frame();
            if (done())
                return true;
        }
        return false;
    }

    bool received(const std::function<bool(const event&)>& match) const
    {
        return std::any_of(received_.begin(), received_.end(), match);
    }

    int xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run(command);
    }

    int click_at(const vector2i& at, int clicks = 1)
    {
        return xdotool({"mousemove", "--window", window_id_, std::to_string(at.x()), std::to_string(at.y()),
                        "click", "--repeat", std::to_string(clicks), "--delay", "60", "1"});
    }

    int keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> command{"key", "--delay", "60"};
        command.insert(command.end(), names.begin(), names.end());
        return xdotool(command);
    }

    // Moves the pointer to a spot outside the browser and waits for it.
    void park_pointer()
    {
        ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, "4", "4"}), 0);
        EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(4, 4); }));
    }

    static vector2i middle(const item* it)
    {
        return it->get_absolute_position() + vector2i(it->get_size().x() / 2, it->get_size().y() / 2);
    }

    // The middle of the name cell of the row listing `name`.
    vector2i row_at(const std::string& name) const
    {
        for (int32_t r = 0; r < dialog_->file_table_->get_row_count(); ++r)
            if (dialog_->get_row_name(r) == name)
            {
                const item* cell = dialog_->file_table_->get_cell_widget(r, 0);
                return cell->get_absolute_position() + vector2i(20, cell->get_size().y() / 2);
            }
        ADD_FAILURE() << "no row " << name;
        return {0, 0};
    }

    bool selected_is(const std::string& name) const
    {
        return dialog_->selected_entries_.size() == 1 && dialog_->selected_entries_[0]->get_name() == name;
    }

    bool in_folder(const std::string& path) const
    {
        return dialog_->current_folder_ && dialog_->current_folder_->get_full_path() == path;
    }

    // The newest box over the browser that says `text`, or null.
    message_box* question(const std::string& text) const
    {
        for (message_box* box : kglui_interface::instance()->modal_boxes_)
            if (box != dialog_ && box->text_.rfind(text, 0) == 0)
                return box;
        return nullptr;
    }

    // Clicks the button of a box that carries `caption`.
    int click_button(message_box* box, const std::string& caption)
    {
        for (item* it : box->get_items_of_type(item_type::button))
            if (it->get_label() == caption)
                return click_at(middle(it));
        ADD_FAILURE() << "no button " << caption;
        return -1;
    }

    // The file table as drawn (glReadPixels) and as the X server shows it
    // (ImageMagick's import), both compared with the reference.
    void check_listing(const std::string& name)
    {
        frame();
        const vector2i at = dialog_->file_table_->get_absolute_position();
        const vector2i size = dialog_->file_table_->get_size();
        ASSERT_GT(size.x(), 0);
        ASSERT_GT(size.y(), 0);
        ASSERT_LE(at.x() + size.x(), window_width);
        ASSERT_LE(at.y() + size.y(), window_height);
        // The draw of the next frame, read back before its swap.
        gl::gl_window::process_events();
        window_->get_context()->make_current();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, window_width, window_height);
        glClearColor(0.05f, 0.05f, 0.05f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        root()->draw();
        picture_rgb8 drawn_bottom_up;
        glReadBuffer(GL_BACK);
        gl::texture::read_pixels_to_picture(0, 0, window_width, window_height, drawn_bottom_up, GL_RGB);
        window_->get_context()->swap_buffers();
        frame();

        const fs::path drawn_file = top_ / (name + "_drawn_window.png");
        ASSERT_TRUE(picture_io::save_png_rgb(drawn_file.string(), drawn_bottom_up));
        picture_rgb8 drawn_window;
        ASSERT_TRUE(picture_io::load_png_rgb(drawn_file.string(), drawn_window, false));
        const picture_rgb8 drawn = crop(drawn_window, at.x(), at.y(), size.x(), size.y());
        const fs::path captured_file = top_ / (name + "_captured_window.png");
        ASSERT_EQ(run({"import", "-window", window_id_, "-depth", "8", "PNG24:" + captured_file.string()}),
                  0);
        picture_rgb8 captured_window;
        ASSERT_TRUE(picture_io::load_png_rgb(captured_file.string(), captured_window, false));
        ASSERT_EQ(captured_window.get_width(), window_width);
        const picture_rgb8 captured = crop(captured_window, at.x(), at.y(), size.x(), size.y());
        const fs::path captured_part = top_ / (name + ".png");
        ASSERT_TRUE(picture_io::save_png_rgb(captured_part.string(), flipped(captured)));

        if (const char* folder = std::getenv("KREL_WRITE_REFERENCE_PICTURES"))
        {
            ASSERT_TRUE(
                picture_io::save_png_rgb((fs::path(folder) / (name + ".png")).string(), flipped(drawn)));
            return;
        }
        const std::string reference_file = data_directory() + "/" + name + ".png";
        picture_rgb8 reference;
        ASSERT_TRUE(picture_io::load_png_rgb(reference_file, reference, false)) << name;
        const int allowed = size.x() * size.y() / 1000;
        const int drawn_off = differing_pixels(drawn, reference, 8);
        EXPECT_GE(drawn_off, 0) << name;
        EXPECT_LE(drawn_off, allowed) << name << ": glReadPixels against the reference";
        const int captured_off = differing_pixels(captured, reference, 8);
        EXPECT_GE(captured_off, 0) << name;
        EXPECT_LE(captured_off, allowed) << name << ": import -window against the reference";
        // ImageMagick's own count of the pixels that differ by more than 4 %.
        const std::string count = output_of("compare -metric AE -fuzz 4% '" + captured_part.string() + "' '" +
                                            reference_file + "' null: 2>&1");
        char* end = nullptr;
        const double magick_off = std::strtod(count.c_str(), &end);
        EXPECT_NE(end, count.c_str()) << count;
        EXPECT_LE(magick_off, allowed) << name << ": compare -metric AE against the reference";
    }

    std::unique_ptr<gl::gl_window> window_;
    std::string window_id_;
    root_input input_;
    fs::path top_;
    std::string tree_;
    std::map<std::string, std::optional<std::string>> saved_environment_;
    file_dialog* dialog_ = nullptr;
};

TEST_F(file_browser_window_test, xdotool_navigates_copies_answers_a_conflict_renames_and_saves_a_copy)
{
    file("clips/intro.mov", "intro clip");
    file("notes.txt", "cue notes\n");
    file("poster.png", "poster bytes");
    file("shot.png", std::string(1536, 'p'));
    file("shot (1).png", "first");
    file("shot (2).png", "second");
    file("caf\xc3\xa9 menu.txt", "");
    ASSERT_EQ(run({"/usr/bin/python3", (top_ / "touch.py").string(), tree_, fixture_time}), 0);
    const manifest before = take_manifest();
    ASSERT_EQ(before.size(), 8u);

    root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
    root()->set_screen_size(window_width, window_height);
    root()->set_event_handler([this](event& e) { received_.push_back(e); });
    clock_->advance_ms(1000);
    event asked(answer_type, answer_id);
    dialog_ = show_file_dialog(asked, {{"PNG picture", {"*.png"}}}, tree_, file_dialog::save_file,
                               "Save picture", "Save", false);
    ASSERT_NE(dialog_, nullptr);
    park_pointer();
    ASSERT_TRUE(window_->set_focus());
    frames_until([] { return SDL_GetKeyboardFocus() != nullptr; });

    // The path field: a click opens it, the typed path replaces its text,
    // Enter goes there.
    ASSERT_EQ(click_at(middle(dialog_->path_label_)), 0);
    ASSERT_TRUE(frames_until([this] { return dialog_->path_label_->editing_; }));
    ASSERT_EQ(xdotool({"type", "--delay", "20", tree_ + "/clips"}), 0);
    ASSERT_EQ(keys({"Return"}), 0);
    ASSERT_TRUE(frames_until([this] { return in_folder(tree_ + "/clips"); }))
        << dialog_->path_label_->get_label();
    ASSERT_EQ(click_at(middle(dialog_->back_button_)), 0);
    ASSERT_TRUE(frames_until([this] { return in_folder(tree_); }));
    EXPECT_TRUE(dialog_->forward_button_->enabled_);

    // A double-click opens the folder; Backspace goes back to the folder
    // left, which is selected.
    ASSERT_EQ(click_at(row_at("clips"), 2), 0);
    ASSERT_TRUE(frames_until([this] { return in_folder(tree_ + "/clips"); }));
    ASSERT_EQ(keys({"BackSpace"}), 0);
    ASSERT_TRUE(frames_until([this] { return in_folder(tree_) && selected_is("clips"); }));
    park_pointer();
    check_listing("file_browser_listing");

    // Copy and paste a picture, then paste again: the conflict question,
    // answered with "Copy".
    ASSERT_EQ(click_at(row_at("poster.png")), 0);
    ASSERT_TRUE(frames_until([this] { return selected_is("poster.png"); }));
    ASSERT_EQ(keys({"ctrl+c", "ctrl+v"}), 0);
    ASSERT_TRUE(frames_until([this] { return fs::exists(tree_ + "/poster - Copy.png"); }));
    ASSERT_EQ(keys({"ctrl+v"}), 0);
    const std::string conflict = "The file 'poster.png' already exists.";
    ASSERT_TRUE(frames_until([&] { return question(conflict) != nullptr; }));
    message_box* box = question(conflict);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(click_button(box, "Copy"), 0);
    ASSERT_TRUE(frames_until([this] { return fs::exists(tree_ + "/poster - Copy (1).png"); }));
    ASSERT_TRUE(frames_until([&] { return question(conflict) == nullptr; }));

    // F2 on the second copy, a typed name and Enter rename it.
    ASSERT_EQ(click_at(row_at("poster - Copy (1).png")), 0);
    ASSERT_TRUE(frames_until([this] { return selected_is("poster - Copy (1).png"); }));
    ASSERT_EQ(keys({"F2"}), 0);
    ASSERT_TRUE(frames_until(
        [this]
        { return root()->get_focus() != nullptr && root()->get_focus()->get_type() == item_type::label; }));
    ASSERT_EQ(keys({"ctrl+a"}), 0);
    ASSERT_EQ(xdotool({"type", "--delay", "20", "act 2.png"}), 0);
    ASSERT_EQ(keys({"Return"}), 0);
    ASSERT_TRUE(frames_until([this] { return fs::exists(tree_ + "/act 2.png"); }));

    // Save over an existing picture: the question, answered with "Copy",
    // gives the next free numbered name; nothing is written by the browser.
    // The name is typed into the name field, whose suggestions open with it.
    ASSERT_EQ(click_at(middle(dialog_->file_name_combo_)), 0);
    ASSERT_TRUE(frames_until([this] { return dialog_->file_name_combo_->get_drop_down() != nullptr; }));
    ASSERT_EQ(xdotool({"type", "--delay", "20", "shot.png"}), 0);
    ASSERT_TRUE(frames_until([this] { return dialog_->file_name_combo_->search_text_ == "shot.png"; }))
        << dialog_->file_name_combo_->search_text_;
    // Enter leaves the field with its text as the name; Enter again saves.
    ASSERT_EQ(keys({"Return"}), 0);
    ASSERT_TRUE(frames_until([this] { return dialog_->file_name_combo_->get_drop_down() == nullptr; }));
    EXPECT_EQ(dialog_->file_name_combo_->get_label(), "shot.png");
    ASSERT_EQ(keys({"Return"}), 0);
    const std::string overwrite =
        "The file 'shot.png' already exists.\n\nWould you like to replace it or create a copy?";
    ASSERT_TRUE(frames_until([&] { return question(overwrite) != nullptr; }));
    box = question(overwrite);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(click_button(box, "Copy"), 0);
    const auto answered = [](const event& e) { return e.type == answer_type && e.id == answer_id; };
    EXPECT_TRUE(frames_until([&] { return received(answered); }));
    const auto answer = std::find_if(received_.begin(), received_.end(), answered);
    ASSERT_NE(answer, received_.end());
    EXPECT_TRUE(answer->b);
    EXPECT_EQ(answer->s, tree_ + "/shot (3).png");
    EXPECT_EQ(std::count_if(received_.begin(), received_.end(), answered), 1);
    EXPECT_TRUE(frames_until([this] { return kglui_interface::instance()->modal_boxes_.empty(); }));

    manifest expected = before;
    expected["poster - Copy.png"] = before.at("poster.png");
    expected["act 2.png"] = before.at("poster.png");
    EXPECT_EQ(take_manifest(), expected);
}

} // namespace
} // namespace krel::kglui::test
