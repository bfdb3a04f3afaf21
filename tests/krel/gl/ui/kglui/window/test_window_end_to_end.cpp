// The toolkit on a real SDL window driven from outside: xdotool clicks a
// button, switches a tab, drags a title bar and types a shortcut; the
// window's SDL events reach the root's entry points (as the controller will
// hand them); the picture is read with glReadPixels and captured by
// ImageMagick's import, and both are compared with reference pictures.
//
// The references in data/ were made by this test and looked at: run it with
// KREL_WRITE_REFERENCE_PICTURES=<folder> to write new ones there (by hand
// only, after a deliberate change of the drawing).
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/gl/ui_input_target.h"
#include "krel/picture.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krel::kglui::test
{
namespace
{

namespace fs = std::filesystem;

constexpr int window_width = 320;
constexpr int window_height = 240;
constexpr int32_t play_id = 101;
constexpr int32_t shortcut_id = 555;

// Hands the window's input to the root, as the controller does.
class root_input : public gl::ui_input_target
{
  public:
    void handle_key(int32_t virtual_key, int32_t* state) override
    {
        kglui_interface::instance()->handle_key(virtual_key, *state);
    }
    bool handle_char(int32_t character) override
    {
        return kglui_interface::instance()->handle_char(uint32_t(character));
    }
    void handle_mouse_button(int32_t x, int32_t y, int32_t button, int32_t state) override
    {
        kglui_interface::instance()->handle_mouse_button(x, y, button, state);
    }
    void handle_mouse_move(int32_t x, int32_t y) override
    {
        kglui_interface::instance()->handle_mouse_move(x, y);
    }
};

// Runs a program of the machine to its end; its exit status.
int run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string data_directory()
{
    return std::string(KREL_SOURCE_DIR) + "/tests/krel/gl/ui/kglui/window/data";
}

// Pixels (top row first, RGB) that differ from the reference by more than
// the tolerance in a channel.
int differing_pixels(const picture_rgb8& actual, const picture_rgb8& reference, int tolerance)
{
    if (actual.get_width() != reference.get_width() || actual.get_height() != reference.get_height())
        return -1;
    int count = 0;
    const size_t n = size_t(actual.get_width()) * size_t(actual.get_height());
    for (size_t k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(actual.get_data()[k * 3 + c]) - int(reference.get_data()[k * 3 + c])) >
                tolerance)
            {
                ++count;
                break;
            }
    return count;
}

class window_test : public gl::test::gl_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gl_fixture::SetUp();
        set_up_ui();
        window_ = make_window("kglui end to end", window_width, window_height, 0, true);
        ASSERT_TRUE(window_ && window_->has_window());
        // Away from the corner where other tests' windows open.
        window_->set_position(1200, 600, window_width, window_height, 0);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window_->get_hwnd()), &info));
        window_id_ = std::to_string(info.info.x11.window);
        gl::set_ui_input_target(&input_);
        pictures_ = fs::temp_directory_path() / ("velkran_e2e_" + std::to_string(::getpid()));
        fs::remove_all(pictures_);
        fs::create_directories(pictures_);
    }

    void TearDown() override
    {
        gl::set_ui_input_target(nullptr);
        tear_down_ui();
        fs::remove_all(pictures_);
        window_.reset();
        gl::test::gl_fixture::TearDown();
    }

    void build_panels()
    {
        root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
        root()->set_screen_size(window_width, window_height);
        root()->accent_color_ = {0.2, 0.5, 0.9, 1.0};
        root()->second_accent_color_ = {0.1, 0.1, 0.3, 1.0};
        root()->set_event_handler([this](event& e) { received_.push_back(e); });

        panel_ = new widget("Transport", 100, true, true, false, {0, 0});
        root()->add_top_container(panel_);
        panel_->set_position(10, 30);
        panel_->add(button("Play", play_id));
        panel_->add(button("Stop", 102));
        panel_->add(label("Cue 12", 103));

        tabs_ = new tab_widget("Layers", 200, true, true, false, {0, 0}, false);
        root()->add_top_container(tabs_);
        tabs_->set_position(150, 30);
        for (int32_t k = 0; k < 3; ++k)
        {
            auto* page = new widget("Tab " + std::to_string(k + 1), 201 + k, true, true, false, {0, 0});
            page->add(label("Page " + std::to_string(k + 1), 210 + k));
            tabs_->add_tab(page);
        }
        tabs_->set_show_tab_combo(false);

        auto* status = new status_bar("status", 300);
        root()->set_status_bar(status);
        root()->set_screen_size(window_width, window_height);
        status->set_left_text("Ready");

        key_entry entry;
        entry.key = 'K';
        entry.ctrl = true;
        entry.event_id = shortcut_id;
        root()->add_application_key(entry);
        clock_->advance_ms(1000);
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
    }

    void swap() { window_->get_context()->swap_buffers(); }

    // Frames until the condition holds (bounded: the events come from
    // another process through the X server).
    bool frames_until(const std::function<bool()>& done)
    {
        for (int k = 0; k < 3000; ++k)
        {
            frame();
            swap();
            if (done())
                return true;
        }
        return false;
    }

    bool received(const std::function<bool(const event&)>& match) const
    {
        return std::any_of(received_.begin(), received_.end(), match);
    }

    // The drawn picture from the back buffer, and the window as the X server
    // shows it after the swap; both compared with the reference.
    void check_picture(const std::string& name)
    {
        frame();
        picture_rgb8 drawn;
        glReadBuffer(GL_BACK);
        gl::texture::read_pixels_to_picture(0, 0, window_width, window_height, drawn, GL_RGB);
        swap();
        // The window gets its picture with the swap; one more frame makes
        // sure the server has it before the capture.
        frame();
        swap();
        const fs::path drawn_file = pictures_ / (name + "_drawn.png");
        ASSERT_TRUE(picture_io::save_png_rgb(drawn_file.string(), drawn));
        const fs::path captured_file = pictures_ / (name + "_captured.png");
        ASSERT_EQ(run({"import", "-window", window_id_, "-depth", "8", "PNG24:" + captured_file.string()}),
                  0);

        if (const char* folder = std::getenv("KREL_WRITE_REFERENCE_PICTURES"))
        {
            fs::copy_file(drawn_file, fs::path(folder) / (name + ".png"),
                          fs::copy_options::overwrite_existing);
            return;
        }
        picture_rgb8 reference;
        ASSERT_TRUE(picture_io::load_png_rgb(data_directory() + "/" + name + ".png", reference, false))
            << name;
        picture_rgb8 drawn_top_down;
        ASSERT_TRUE(picture_io::load_png_rgb(drawn_file.string(), drawn_top_down, false));
        picture_rgb8 captured;
        ASSERT_TRUE(picture_io::load_png_rgb(captured_file.string(), captured, false));
        const int allowed = window_width * window_height / 1000;
        const int drawn_off = differing_pixels(drawn_top_down, reference, 8);
        EXPECT_GE(drawn_off, 0) << name;
        EXPECT_LE(drawn_off, allowed) << name << ": glReadPixels against the reference";
        const int captured_off = differing_pixels(captured, reference, 8);
        EXPECT_GE(captured_off, 0) << name;
        EXPECT_LE(captured_off, allowed) << name << ": import -window against the reference";
    }

    int xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run(command);
    }

    std::unique_ptr<gl::gl_window> window_;
    std::string window_id_;
    root_input input_;
    fs::path pictures_;
    widget* panel_ = nullptr;
    tab_widget* tabs_ = nullptr;
};

TEST_F(window_test, xdotool_clicks_a_button_switches_a_tab_drags_a_title_bar_and_types_a_shortcut)
{
    build_panels();
    // The pointer starts over an empty place of the window, wherever an
    // earlier test on the same display left it.
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, "300", "150"}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 150); }));
    check_picture("window_start");

    // The button: its middle, in window pixels.
    item* play = panel_->find_item(play_id, item_type::button);
    ASSERT_NE(play, nullptr);
    const vector2i play_at =
        play->get_absolute_position() + vector2i(play->get_size().x() / 2, play->get_size().y() / 2);
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(play_at.x()),
                       std::to_string(play_at.y()), "click", "1"}),
              0);
    EXPECT_TRUE(frames_until(
        [this]
        { return received([](const event& e) { return e.id == play_id && e.et == 0 && e.type == 2; }); }));

    // The second tab's row.
    list_item* row = tabs_->tab_list_->find_item_by_custom_id(1);
    ASSERT_NE(row, nullptr);
    const vector2i row_at = row->get_absolute_position() + vector2i(8, row->get_size().y() / 2);
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(row_at.x()),
                       std::to_string(row_at.y()), "click", "1"}),
              0);
    EXPECT_TRUE(frames_until([this] { return tabs_->get_current_tab() == 1; }));
    EXPECT_TRUE(received([](const event& e) { return e.id == 200 && e.et == 13 && e.i == 1; }));

    // The panel's title bar, dragged by (30, 40).
    const vector2i title = panel_->position_ + vector2i(20, 8);
    ASSERT_EQ(
        xdotool({"mousemove", "--window", window_id_, std::to_string(title.x()), std::to_string(title.y()),
                 "mousedown", "1", "mousemove", "--window", window_id_, std::to_string(title.x() + 15),
                 std::to_string(title.y() + 20), "mousemove", "--window", window_id_,
                 std::to_string(title.x() + 30), std::to_string(title.y() + 40), "mouseup", "1"}),
        0);
    EXPECT_TRUE(frames_until([this] { return panel_->position_ == vector2i(40, 70) && !panel_->dragging_; }))
        << panel_->position_.x() << " " << panel_->position_.y();

    // Ctrl+K, an application shortcut, to the window with the keyboard.
    ASSERT_TRUE(window_->set_focus());
    frames_until([] { return SDL_GetKeyboardFocus() != nullptr; });
    ASSERT_EQ(xdotool({"key", "ctrl+k"}), 0);
    EXPECT_TRUE(
        frames_until([this] { return received([](const event& e) { return e.id == shortcut_id; }); }));
    const auto shortcut =
        std::find_if(received_.begin(), received_.end(), [](const event& e) { return e.id == shortcut_id; });
    ASSERT_NE(shortcut, received_.end());
    EXPECT_EQ(shortcut->et, 6);
    EXPECT_EQ(shortcut->i, 'K');
    EXPECT_TRUE(shortcut->kms.ctrl_down);

    check_picture("window_end");
}

} // namespace
} // namespace krel::kglui::test
