// The log window and the advanced options on a real SDL window: the rows'
// hues per level read back from the drawn picture and from the X server's
// copy, and xdotool clicks on "Errors", "Clear Logs" and a toggle of an
// unfolded advanced-options section, handed on as the dispatcher does.
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/gl/gl_vbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui_input_target.h"
#include "krel/log_manager_impl.h"
#include "krel/picture.h"
#include "krel/system/system_info.h"
#include "krel/timing/date_time.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/window/window_support.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace krel::kglui::test
{
namespace
{

namespace fs = std::filesystem;

constexpr int width = 1280;
constexpr int height = 520;
constexpr int32_t logs_id = 120237000;
constexpr int32_t options_id = 120215000;

enum class hue
{
    red,
    yellow,
    grey,
    other
};

// The dominant hue of a mean colour: the skins shade the rows, so only the
// balance of the channels is compared.
hue hue_of(double r, double g, double b)
{
    const double high = std::max({r, g, b});
    if (high < 8)
        return hue::other;
    const auto near = [high](double a, double c) { return std::abs(a - c) <= 0.15 * high + 3; };
    if (near(r, g) && near(g, b))
        return hue::grey;
    if (r > 1.6 * g + 3 && r > 1.6 * b + 3)
        return hue::red;
    if (near(r, g) && r > 1.6 * b + 3)
        return hue::yellow;
    return hue::other;
}

class core_windows_test : public gl::test::gl_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gl_fixture::SetUp();
        set_up_ui();
        // A debug context: the intentional error comes back through the
        // debug callback.
        config_singleton::instance()->get_gl_settings().debug_context = true;
        config_singleton::instance()->get_gl_settings().debug_output = true;
        window_ = make_window("core windows", width, height, 0, true);
        ASSERT_TRUE(window_ && window_->has_window());
        window_->set_position(100, 200, width, height, 0);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window_->get_hwnd()), &info));
        window_id_ = std::to_string(info.info.x11.window);
        gl::set_ui_input_target(&input_);
        pictures_ = fs::temp_directory_path() / ("velkran_core_windows_" + std::to_string(::getpid()));
        fs::remove_all(pictures_);
        fs::create_directories(pictures_);

        root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
        root()->set_screen_size(width, height);
        // The dispatcher's routing of the two windows' id ranges.
        root()->set_event_handler(
            [this](event& e)
            {
                received_.push_back(e);
                if (e.id >= logs_id && e.id <= logs_id + 99)
                    log()->on_event(e);
                else if (e.id >= options_id && e.id <= options_id + 499)
                {
                    config_singleton::instance()->kglui_callback(e);
                    config_singleton::instance()->update_kglui();
                }
            });
        clock_->advance_ms(1000);
    }

    void TearDown() override
    {
        config_singleton::instance()->get_gl_settings().debug_context = false;
        config_singleton::instance()->get_gl_settings().debug_output = false;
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
        log()->update_kglui();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width, height);
        glClearColor(0.05f, 0.05f, 0.05f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        root()->draw();
        clock_->advance_ms(16);
    }

    bool frames_until(const std::function<bool()>& done)
    {
        for (int k = 0; k < 3000; ++k)
        {
            frame();
            window_->get_context()->swap_buffers();
            if (done())
                return true;
        }
        return false;
    }

    int click(const item* it)
    {
        const vector2i at = it->get_absolute_position() + vector2i(it->get_size().x() / 2, it->get_size().y() / 2);
        return run({"xdotool", "mousemove", "--window", window_id_, std::to_string(at.x()), std::to_string(at.y()),
                    "click", "1"});
    }

    // The mean colour of an item's right half (its text sits on the left),
    // from a top-down RGB picture.
    static hue hue_in(const picture_rgb8& picture, const item* it)
    {
        const vector2i p = it->get_absolute_position();
        const vector2i s = it->get_size();
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (int y = p.y() + 3; y < p.y() + s.y() - 3; ++y)
            for (int x = p.x() + s.x() / 2; x < p.x() + s.x() - 4; ++x)
            {
                if (x < 0 || y < 0 || x >= picture.get_width() || y >= picture.get_height())
                    continue;
                const uint8_t* px = picture.get_data() + (size_t(y) * size_t(picture.get_width()) + size_t(x)) * 3;
                for (int c = 0; c < 3; ++c)
                    sum[c] += px[c];
                ++n;
            }
        if (n == 0)
            return hue::other;
        return hue_of(sum[0] / n, sum[1] / n, sum[2] / n);
    }

    // The back buffer after a frame, top row first.
    picture_rgb8 drawn_picture()
    {
        frame();
        picture_rgb8 bottom_up;
        glReadBuffer(GL_BACK);
        gl::texture::read_pixels_to_picture(0, 0, width, height, bottom_up, GL_RGB);
        window_->get_context()->swap_buffers();
        picture_rgb8 top_down(width, height);
        for (int y = 0; y < height; ++y)
            std::memcpy(top_down.get_data() + size_t(y) * width * 3,
                        bottom_up.get_data() + size_t(height - 1 - y) * width * 3, size_t(width) * 3);
        return top_down;
    }

    void add(const std::string& text, int32_t level)
    {
        log()->add_message(text, level, "global", timing::date_time(timing::date_time::now), "");
    }

    std::vector<item*> rows()
    {
        std::vector<item*> found;
        auto* list = dynamic_cast<container*>(logs_->find_item(logs_id + 9, 0));
        if (list == nullptr)
            return found;
        for (item* row : list->get_items())
            if (row->get_label().find("Skin type") == std::string::npos)
                found.push_back(row);
        return found;
    }

    std::unique_ptr<gl::gl_window> window_;
    std::string window_id_;
    root_input input_;
    fs::path pictures_;
    widget* logs_ = nullptr;
};

TEST_F(core_windows_test, log_rows_show_their_level_hue_and_xdotool_filters_and_clears_them)
{
    logs_ = new widget("Logs", logs_id, true, true, false, {10, 30});
    root()->add_top_container(logs_);
    log()->build_log_window(logs_);
    logs_->set_position(10, 30);
    // The context's own start-up lines out of the way.
    event clear_first;
    clear_first.id = logs_id + 17;
    log()->on_event(clear_first);
    add("an error row", log_level_error);
    add("a warning row", log_level_warning);
    add("an info row", log_level_info);
    ASSERT_TRUE(frames_until([this] { return rows().size() == 3; }));
    frame();

    // Hues as drawn (glReadPixels) and as the X server shows them.
    const picture_rgb8 drawn = drawn_picture();
    const std::vector<item*> shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(hue_in(drawn, shown[0]), hue::red);
    EXPECT_EQ(hue_in(drawn, shown[1]), hue::yellow);
    EXPECT_EQ(hue_in(drawn, shown[2]), hue::grey);
    frame();
    window_->get_context()->swap_buffers();
    const fs::path captured_file = pictures_ / "logs_captured.png";
    ASSERT_EQ(run({"import", "-window", window_id_, "-depth", "8", "PNG24:" + captured_file.string()}), 0);
    picture_rgb8 captured;
    ASSERT_TRUE(picture_io::load_png_rgb(captured_file.string(), captured, false));
    EXPECT_EQ(hue_in(captured, shown[0]), hue::red);
    EXPECT_EQ(hue_in(captured, shown[1]), hue::yellow);
    EXPECT_EQ(hue_in(captured, shown[2]), hue::grey);

    // "Errors" clicked off: the error row goes.
    item* errors = logs_->find_item(logs_id + 3, item_type::toggle);
    ASSERT_NE(errors, nullptr);
    ASSERT_EQ(click(errors), 0);
    ASSERT_TRUE(frames_until([this] { return rows().size() == 2; }));
    EXPECT_FALSE(log()->get_level_filter().get_bit_value(log_level_error));
    EXPECT_NE(rows()[0]->get_label().find("a warning row"), std::string::npos);

    // "Clear Logs": no rows, no kept messages.
    item* clear = logs_->find_item(logs_id + 17, item_type::button);
    ASSERT_NE(clear, nullptr);
    ASSERT_LT(clear->get_absolute_position().x() + clear->get_size().x(), width) << "on the window";
    ASSERT_EQ(click(clear), 0);
    ASSERT_TRUE(frames_until([this] { return rows().empty(); }));
    EXPECT_TRUE(messages().empty());
}

TEST_F(core_windows_test, a_toggle_clicked_in_an_unfolded_section_is_stored_and_read_back)
{
    config_singleton* config = config_singleton::instance();
    const bool zlib_before = config->get_zlib();
    ASSERT_FALSE(zlib_before) << "the default";
    config->create_kglui(options_id);
    widget* options = config->get_kglui_window();
    ASSERT_NE(options, nullptr);
    event show;
    show.id = options_id;
    config->kglui_callback(show);
    options->set_position(20, 20);
    config->set_open_groups({"Networking"});
    options->layout();
    auto* zlib = dynamic_cast<toggle*>(options->find_item(options_id + 5, item_type::toggle));
    ASSERT_NE(zlib, nullptr);
    ASSERT_TRUE(frames_until([&] { return zlib->is_visible_in_tree(); }));
    frame();

    ASSERT_EQ(click(zlib), 0);
    ASSERT_TRUE(frames_until([&] { return config->get_zlib(); }));
    EXPECT_TRUE(zlib->value_);
    std::ostringstream stored;
    config->write(stored);
    EXPECT_NE(stored.str().find("<zlib> 1 </zlib>"), std::string::npos);
    EXPECT_NE(stored.str().find("<open_groups> Networking </open_groups>"), std::string::npos);

    // Off again, then the stored block brings it back with the open section.
    event off;
    off.id = options_id + 5;
    off.b = false;
    config->kglui_callback(off);
    config->set_open_groups({});
    EXPECT_FALSE(config->get_zlib());
    std::istringstream block(stored.str());
    config->read(block);
    EXPECT_TRUE(config->get_zlib());
    EXPECT_EQ(config->get_open_groups(), std::vector<std::string>{"Networking"});
    config->update_kglui();
    EXPECT_TRUE(zlib->value_);

    // The intentional error comes back through the debug callback.
    event trigger;
    trigger.id = options_id + 137;
    EXPECT_TRUE(config->kglui_callback(trigger));
    EXPECT_EQ(count_logged("GL> Advanced options triggered an intentional error."), 1);

    off.b = false;
    config->kglui_callback(off);
    config->set_open_groups({});
}

TEST_F(core_windows_test, the_custom_skin_switch_loads_directory_2_or_the_default_skins)
{
    // The directories are remembered on the first switch of the run: this
    // case is the only one of the program that switches.
    const std::string skins = system::get_executable_directory() + "/../skin/";
    const fs::path custom = pictures_ / "custom";
    fs::create_directories(custom);
    fs::copy_file(fs::path(skins) / "button_free.png", custom / "button_free.png");
    const std::string previous = directory_manager::instance()->get_directory(2);
    directory_manager::instance()->set_directory(2, custom.string() + "/");
    ::setenv("KREL_SKINS_DIR", skins.c_str(), 1);
    config_singleton* config = config_singleton::instance();
    config->create_kglui(options_id);
    const int32_t scale = root()->skin_.ui_scale_;

    event e;
    e.id = options_id + 59;
    e.b = false;
    ASSERT_TRUE(config->kglui_callback(e));
    EXPECT_EQ(root()->skin_.get_name(), skins);
    EXPECT_EQ(root()->skin_.ui_scale_, 1);
    const size_t default_types = root()->skin_.textures_.size();
    EXPECT_GT(default_types, 10u);
    EXPECT_FALSE(config->get_toggle(59));

    e.b = true;
    ASSERT_TRUE(config->kglui_callback(e));
    EXPECT_EQ(root()->skin_.get_name(), custom.string() + "/");
    EXPECT_EQ(root()->skin_.ui_scale_, scale);
    EXPECT_LT(root()->skin_.textures_.size(), default_types) << "only the one copied picture";
    EXPECT_TRUE(config->get_toggle(59));
    frame();

    config->set_toggle(59, false);
    ::unsetenv("KREL_SKINS_DIR");
    directory_manager::instance()->set_directory(2, previous);
}

} // namespace
} // namespace krel::kglui::test
