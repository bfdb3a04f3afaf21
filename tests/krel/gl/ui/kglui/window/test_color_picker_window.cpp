// The shared colour picker on a real SDL window driven from outside: the root
// opens it, xdotool drags on the wheel and on the value bar and clicks a
// preset; the colour events are checked against python3's colorsys, and the
// window as the X server shows it is compared with a reference picture.
//
// The reference in data/ was made by this test and looked at: run it with
// KREL_WRITE_REFERENCE_PICTURES=<folder> to write a new one there (by hand
// only, after a deliberate change of the drawing).
#include "krel/gl/gl_vbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/color_picker.h"
#include "krel/gl/ui_input_target.h"
#include "krel/picture.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/python_formulas.h"
#include "tests/support/gl_test_support.h"
#include "tests/krel/gl/ui/kglui/window/window_support.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <cmath>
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

constexpr int window_width = 180;
constexpr int window_height = 420;
constexpr int32_t target_id = 310;

class picker_window_test : public gl::test::gl_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gl_fixture::SetUp();
        set_up_ui();
        window_ = make_window("colour picker end to end", window_width, window_height, 0, true);
        ASSERT_TRUE(window_ && window_->has_window());
        window_->set_position(900, 300, window_width, window_height, 0);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window_->get_hwnd()), &info));
        window_id_ = std::to_string(info.info.x11.window);
        gl::set_ui_input_target(&input_);
        pictures_ = fs::temp_directory_path() / ("velkran_picker_" + std::to_string(::getpid()));
        fs::remove_all(pictures_);
        fs::create_directories(pictures_);
    }

    void TearDown() override
    {
        gl::set_ui_input_target(nullptr);
        tear_down_ui();
        release_gl_ui_resources();
        fs::remove_all(pictures_);
        window_.reset();
        gl::test::gl_fixture::TearDown();
    }

    void frame()
    {
        gl::gl_window::process_events();
        window_->get_context()->make_current();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, window_width, window_height);
        glClearColor(0.05f, 0.05f, 0.05f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        root()->draw();
        window_->get_context()->swap_buffers();
        clock_->advance_ms(16);
    }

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

    int xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run(command);
    }

    // A press at `from`, a move to `to` and the release there, in picker pixels.
    void drag(const vector2i& from, const vector2i& to)
    {
        const vector2i o = picker_->get_absolute_position();
        const vector2i a = o + from, b = o + to;
        ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(a.x()), std::to_string(a.y())}), 0);
        ASSERT_TRUE(frames_until([&] { return root()->mouse_state_.position == a; }));
        ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
        ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(b.x()), std::to_string(b.y())}), 0);
        ASSERT_TRUE(frames_until([&] { return root()->mouse_state_.position == b; }));
        const size_t before = received_.size();
        ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
        ASSERT_TRUE(frames_until([&] { return last_final(before) != nullptr; }));
    }

    // The final colour event (b true) for the target after `from`.
    const event* last_final(size_t from) const
    {
        for (size_t k = received_.size(); k > from; --k)
            if (received_[k - 1].id == target_id && received_[k - 1].et == 12 && received_[k - 1].b)
                return &received_[k - 1];
        return nullptr;
    }

    std::unique_ptr<gl::gl_window> window_;
    std::string window_id_;
    root_input input_;
    fs::path pictures_;
    color_picker* picker_ = nullptr;
};

TEST_F(picker_window_test, xdotool_picks_on_the_wheel_a_bar_and_a_preset)
{
    root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
    root()->set_screen_size(window_width, window_height);
    root()->set_event_handler([this](event& e) { received_.push_back(e); });
    root()->show_color_picker("Text Color", {1, 1, 1, 1}, target_id, "", invalid_id, "");
    picker_ = root()->color_picker_;
    ASSERT_NE(picker_, nullptr);
    picker_->get_parent()->set_position(10, 10);
    clock_->advance_ms(1000);

    // The wheel: centre (70, 100), radius 60; a drag ending left of and
    // below the centre.
    drag({70, 100}, {40, 130});
    const event* wheel_found = last_final(0);
    ASSERT_NE(wheel_found, nullptr);
    // A copy: the received events' storage moves as more arrive.
    const event wheel = *wheel_found;
    // Bar: the value bar (right column, third row) from its middle to a
    // quarter.
    const size_t after_wheel = received_.size();
    drag({105, 255}, {92, 255});
    const event* value_found = last_final(after_wheel);
    ASSERT_NE(value_found, nullptr);
    const event value = *value_found;
    // Preset 2 (green, x 53 to 65) clicked.
    const size_t after_bar = received_.size();
    drag({59, 290}, {59, 290});
    const event* preset_found = last_final(after_bar);
    ASSERT_NE(preset_found, nullptr);
    const event preset = *preset_found;

    // colorsys: the wheel's hue and saturation from the release point, the
    // value bar's quarter, and the preset.
    const double dx = 40 - 70, dy = 130 - 100;
    const double hue = (std::atan(dy / dx) + 1.570796327) / 6.283185307;
    const double saturation = std::min(1.0, std::sqrt(dx * dx + dy * dy) / 60);
    const auto expected = python_rows("import colorsys\n"
                                      "def formula(h, s, v, r, g, b):\n"
                                      "    k = int(h * 360)\n"
                                      "    picked = colorsys.hsv_to_rgb(k / 360.0, s, v)\n"
                                      "    back = colorsys.rgb_to_hsv(r, g, b)\n"
                                      "    return list(picked) + list(back)\n",
                                      {{hue, saturation, 1.0, wheel.ad, wheel.bd, wheel.cd},
                                       {hue, saturation, (92 - 80) / 50.0, value.ad, value.bd, value.cd}});
    ASSERT_EQ(expected.size(), 2u) << "python3 answered";
    EXPECT_NEAR(wheel.ad, expected[0][0], 1e-9);
    EXPECT_NEAR(wheel.bd, expected[0][1], 1e-9);
    EXPECT_NEAR(wheel.cd, expected[0][2], 1e-9);
    EXPECT_NEAR(expected[0][4], saturation, 1e-9) << "colorsys reads the saturation back";
    EXPECT_NEAR(value.ad, expected[1][0], 1e-9);
    EXPECT_NEAR(value.bd, expected[1][1], 1e-9);
    EXPECT_NEAR(value.cd, expected[1][2], 1e-9);
    EXPECT_NEAR(expected[1][5], 0.24, 1e-9) << "the value bar at 12 of 50 pixels";
    EXPECT_EQ(preset.ad, 0.0);
    EXPECT_EQ(preset.bd, 1.0);
    EXPECT_EQ(preset.cd, 0.0);
    // One final event per release; the presses and moves before are not final.
    int finals = 0;
    int moving = 0;
    for (const event& e : received_)
        if (e.id == target_id && e.et == 12)
            (e.b ? finals : moving) += 1;
    EXPECT_EQ(finals, 3);
    EXPECT_GE(moving, 3);

    // The window as the X server shows it.
    frame();
    frame();
    const fs::path captured = pictures_ / "picker_captured.png";
    ASSERT_EQ(run({"import", "-window", window_id_, "-depth", "8", "PNG24:" + captured.string()}), 0);
    const std::string reference = std::string(KREL_SOURCE_DIR) + "/tests/krel/gl/ui/kglui/window/data/picker.png";
    if (const char* folder = std::getenv("KREL_WRITE_REFERENCE_PICTURES"))
    {
        fs::copy_file(captured, fs::path(folder) / "picker.png", fs::copy_options::overwrite_existing);
        return;
    }
    picture_rgb8 shown;
    picture_rgb8 expected_picture;
    ASSERT_TRUE(picture_io::load_png_rgb(captured.string(), shown, false));
    ASSERT_TRUE(picture_io::load_png_rgb(reference, expected_picture, false));
    ASSERT_EQ(shown.get_width(), expected_picture.get_width());
    ASSERT_EQ(shown.get_height(), expected_picture.get_height());
    int off = 0;
    const size_t n = size_t(shown.get_width()) * size_t(shown.get_height());
    for (size_t k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(shown.get_data()[k * 3 + c]) - int(expected_picture.get_data()[k * 3 + c])) > 8)
            {
                ++off;
                break;
            }
    EXPECT_LE(off, window_width * window_height / 1000);
}

} // namespace
} // namespace krel::kglui::test
