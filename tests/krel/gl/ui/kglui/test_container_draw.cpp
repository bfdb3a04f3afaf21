// Containers drawn by the root on a real context (llvmpipe under Xvfb), read
// back and compared with pictures composed on the CPU: the background from
// the middle of the title bar, the front window's outline and gradient title
// bar, the title buttons' places, nested clipping and culling, disabled
// children, scroll bars, the fade, the rounded background through the
// stencil, cached drawing, the menu bar, snapshots and screenshots.
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gfx.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/custom_item.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/picture.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace krel::kglui::test
{
namespace
{

namespace fs = std::filesystem;
using gl::test::rgba;

constexpr int canvas_width = 256;
constexpr int canvas_height = 160;

// A colour target with a stencil buffer, of the size the root is told.
class stencil_target
{
  public:
    stencil_target()
    {
        glGenTextures(1, &colour_);
        glBindTexture(GL_TEXTURE_2D, colour_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, canvas_width, canvas_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenRenderbuffers(1, &depth_stencil_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_stencil_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, canvas_width, canvas_height);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depth_stencil_);
    }
    ~stencil_target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(1, &depth_stencil_);
        glDeleteTextures(1, &colour_);
    }
    stencil_target(const stencil_target&) = delete;
    stencil_target& operator=(const stencil_target&) = delete;
    bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }

  private:
    unsigned colour_ = 0;
    unsigned depth_stencil_ = 0;
    unsigned fbo_ = 0;
};

// A picture composed on the CPU the way the GL blends: source alpha over
// the destination, colours in 0..1, pixel centres sampled.
class expected_picture
{
  public:
    expected_picture() : pixels_(size_t(canvas_width) * canvas_height, {0.0, 0.0, 0.0}) {}

    void fill(double x, double y, double w, double h, const color& c)
    {
        for (int py = 0; py < canvas_height; ++py)
            for (int px = 0; px < canvas_width; ++px)
            {
                const double cx = px + 0.5;
                const double cy = py + 0.5;
                if (cx >= x && cx < x + w && cy >= y && cy < y + h)
                    blend(px, py, c);
            }
    }

    // A horizontal gradient between two colours over a rectangle.
    void gradient(double x, double y, double w, double h, const color& left, const color& right)
    {
        for (int py = 0; py < canvas_height; ++py)
            for (int px = 0; px < canvas_width; ++px)
            {
                const double cx = px + 0.5;
                const double cy = py + 0.5;
                if (cx < x || cx >= x + w || cy < y || cy >= y + h)
                    continue;
                const double t = (cx - x) / w;
                color c;
                for (int i = 0; i < 4; ++i)
                    c[size_t(i)] = left[size_t(i)] + (right[size_t(i)] - left[size_t(i)]) * t;
                blend(px, py, c);
            }
    }

    rgba at(int x, int y) const
    {
        const auto& p = pixels_[size_t(y) * canvas_width + size_t(x)];
        return {byte(p[0]), byte(p[1]), byte(p[2]), 255};
    }

  private:
    static unsigned char byte(double v)
    {
        return (unsigned char)std::lround(std::clamp(v, 0.0, 1.0) * 255.0);
    }
    void blend(int x, int y, const color& c)
    {
        auto& p = pixels_[size_t(y) * canvas_width + size_t(x)];
        for (int i = 0; i < 3; ++i)
            p[size_t(i)] = c[size_t(i)] * c[3] + p[size_t(i)] * (1.0 - c[3]);
    }
    std::vector<std::array<double, 3>> pixels_;
};

// A child that fills its rectangle in one colour and notes the alpha it got.
custom_item* filler(const std::string& name, int32_t id, const color& c, std::vector<float>* alphas = nullptr)
{
    auto* it = new custom_item(name, id);
    it->draw_callback_ = [c, alphas](const vector2i& position, float alpha, custom_item& self)
    {
        if (alphas != nullptr)
            alphas->push_back(alpha);
        kglui_interface::instance()->set_draw_color(c, 4, alpha, 1.0f, false);
        const vector2i size = self.get_size();
        gl::GFX::instance()->draw_filled_rect(float(position.x()), float(position.y()), float(size.x()),
                                              float(size.y()));
    };
    return it;
}

class container_draw_test : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
        target_ = std::make_unique<stencil_target>();
        ASSERT_TRUE(target_->complete());
        glViewport(0, 0, canvas_width, canvas_height);
        root()->screen_width_ = canvas_width;
        root()->screen_height_ = canvas_height;
        root()->init_ui_programs();
        root()->accent_color_ = {1.0, 0.0, 0.0, 1.0};
        root()->second_accent_color_ = {0.0, 0.0, 1.0, 1.0};
        clear();
    }

    void TearDown() override
    {
        tear_down_ui();
        target_.reset();
        gl::test::gpu_fixture::TearDown();
    }

    static void clear()
    {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    // The picture in UI rows (row 0 at the top).
    static std::vector<rgba> frame()
    {
        const std::vector<uint8_t> raw = gl::test::read_region(0, 0, canvas_width, canvas_height);
        std::vector<rgba> pixels(size_t(canvas_width) * canvas_height);
        for (int y = 0; y < canvas_height; ++y)
            for (int x = 0; x < canvas_width; ++x)
            {
                const uint8_t* p = &raw[(size_t(canvas_height - 1 - y) * canvas_width + size_t(x)) * 4];
                pixels[size_t(y) * canvas_width + size_t(x)] = {p[0], p[1], p[2], 255};
            }
        return pixels;
    }

    static rgba pixel(const std::vector<rgba>& picture, int x, int y)
    {
        return picture[size_t(y) * canvas_width + size_t(x)];
    }

    // Pixels that differ from the expectation by more than the tolerance.
    static int mismatches(const std::vector<rgba>& picture, const expected_picture& expected, int tolerance,
                          std::string* first = nullptr)
    {
        int count = 0;
        for (int y = 0; y < canvas_height; ++y)
            for (int x = 0; x < canvas_width; ++x)
            {
                const rgba actual = pixel(picture, x, y);
                if (gl::test::near(actual, expected.at(x, y), tolerance))
                    continue;
                if (count++ == 0 && first != nullptr)
                {
                    const rgba e = expected.at(x, y);
                    *first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                             "): " + std::to_string(actual[0]) + " " + std::to_string(actual[1]) + " " +
                             std::to_string(actual[2]) + " instead of " + std::to_string(e[0]) + " " +
                             std::to_string(e[1]) + " " + std::to_string(e[2]);
                }
            }
        return count;
    }

    widget* add_top(const std::string& name, int32_t id, bool has_bar, const vector2i& at,
                    const vector2i& size)
    {
        auto* w = new widget(name, id, true, has_bar, false, at);
        root()->add_top_container(w);
        w->set_size(size.x(), size.y());
        w->set_position(at.x(), at.y());
        return w;
    }

    void draw()
    {
        clear();
        root()->draw();
    }

    std::unique_ptr<stencil_target> target_;
};

TEST_F(container_draw_test,
       the_front_window_has_a_background_from_mid_bar_an_accent_outline_and_a_gradient_bar)
{
    widget* w = add_top("", 1, true, {20, 30}, {120, 80});
    w->closable_ = w->minimisable_ = false;
    draw();
    const std::vector<rgba> picture = frame();

    expected_picture expected;
    // Background from the middle of the 16-high bar down: 0.1 of the draw colour.
    expected.fill(20, 38, 120, 72, {0.1, 0.1, 0.1, 1.0});
    // The outline in the accent colour at half alpha.
    const color outline{1.0, 0.0, 0.0, 0.5};
    expected.fill(20, 30, 1, 80, outline);
    expected.fill(21, 109, 118, 1, outline);
    expected.fill(139, 30, 1, 80, outline);
    expected.fill(21, 30, 118, 1, outline);
    // The bar: 0.4 of the draw colour, covered by the opaque accent gradient.
    expected.fill(20, 30, 120, 16, {0.4, 0.4, 0.4, 1.0});
    expected.gradient(20, 30, 120, 16, {0.8, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.8, 1.0});
    std::string first;
    EXPECT_EQ(mismatches(picture, expected, 3, &first), 0) << first;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(container_draw_test, a_window_of_zero_width_draws_nothing)
{
    widget* w = add_top("zero", 2, true, {20, 30}, {120, 80});
    w->set_min_size(0, 0);
    w->item::set_size(0, 80);
    ASSERT_EQ(w->get_size().x(), 0);
    draw();
    const std::vector<rgba> picture = frame();
    EXPECT_EQ(mismatches(picture, expected_picture(), 0), 0);
}

TEST_F(container_draw_test, the_title_buttons_stand_at_bar_width_less_16_32_and_48)
{
    root()->skin_.load(system::get_executable_directory() + "/../skin/");
    widget* w = add_top("", 3, true, {20, 30}, {160, 80});
    w->closable_ = w->minimisable_ = false;
    draw();
    const std::vector<rgba> bare = frame();
    w->closable_ = w->minimisable_ = w->maximisable_ = true;
    draw();
    const std::vector<rgba> with_buttons = frame();
    const int32_t bar_right = 20 + w->bar_size_.x();
    ASSERT_EQ(w->bar_size_.x(), 160);
    // Each 16-wide slot from the right end changes; nothing left of the third.
    for (int slot = 1; slot <= 4; ++slot)
    {
        int changed = 0;
        for (int y = 30; y < 46; ++y)
            for (int x = bar_right - slot * 16; x < bar_right - (slot - 1) * 16; ++x)
                if (!gl::test::near(pixel(bare, x, y), pixel(with_buttons, x, y), 2))
                    ++changed;
        if (slot <= 3)
            EXPECT_GT(changed, 40) << "slot " << slot;
        else
            EXPECT_EQ(changed, 0) << "left of the third button";
    }
    // The close button's glyph (a light cross) crosses the middle of its slot.
    const rgba middle = pixel(with_buttons, bar_right - 8, 38);
    EXPECT_GT(int(middle[0]), 150);
}

TEST_F(container_draw_test, nested_children_clip_to_their_ancestors_client_areas_and_are_culled_outside)
{
    root()->accent_color_ = {0.0, 1.0, 0.0, 1.0};
    widget* outer = add_top("outer", 4, false, {10, 10}, {100, 60});
    outer->horizontal_scroll_mode_ = outer->vertical_scroll_mode_ = 1;
    auto* inner = new widget("inner", 5, true, false, true, {0, 0});
    outer->add_item(inner);
    inner->set_size(100, 100);
    inner->set_position(50, 20);
    std::vector<float> red_alphas;
    std::vector<float> far_alphas;
    std::vector<float> disabled_alphas;
    auto* red = filler("red", 6, {1.0, 0.0, 0.0, 1.0}, &red_alphas);
    inner->add_item(red);
    red->set_size(200, 200);
    red->set_position(0, 0);
    auto* far = filler("far", 7, {0.0, 0.0, 1.0, 1.0}, &far_alphas);
    outer->add_item(far);
    far->set_position(200, 200);
    auto* disabled = filler("disabled", 8, {0.0, 0.0, 1.0, 1.0}, &disabled_alphas);
    outer->add_item(disabled);
    disabled->set_size(4, 4);
    disabled->set_position(2, 2);
    disabled->set_enabled(false);
    draw();
    const std::vector<rgba> picture = frame();

    expected_picture expected;
    const color outline{0.0, 1.0, 0.0, 0.5};
    expected.fill(10, 10, 1, 60, outline);
    expected.fill(11, 69, 98, 1, outline);
    expected.fill(109, 10, 1, 60, outline);
    expected.fill(11, 10, 98, 1, outline);
    // Inside the intersection of the outer client area [11, 109) x [11, 69)
    // and the inner one [61, 159) x [31, 129).
    expected.fill(61, 31, 48, 38, {1.0, 0.0, 0.0, 1.0});
    expected.fill(12, 12, 4, 4, {0.0, 0.0, 1.0, 0.5});
    std::string first;
    EXPECT_EQ(mismatches(picture, expected, 2, &first), 0) << first;
    EXPECT_EQ(red_alphas, (std::vector<float>{1.0f}));
    EXPECT_TRUE(far_alphas.empty()) << "culled";
    EXPECT_EQ(disabled_alphas, (std::vector<float>{0.5f})) << "half the alpha its parent got";
}

TEST_F(container_draw_test, scroll_bars_are_drawn_at_a_fifth_of_the_alpha)
{
    root()->skin_.load(system::get_executable_directory() + "/../skin/");
    widget* w = add_top("", 9, false, {10, 10}, {120, 100});
    w->horizontal_scroll_mode_ = 2;
    w->vertical_scroll_mode_ = 2;
    w->update_size();
    ASSERT_TRUE(w->vertical_scroll_shown_ && w->horizontal_scroll_shown_);
    draw();
    const std::vector<rgba> picture = frame();
    // A bar draws at four times the alpha it gets, and gets a fifth of its
    // window's: its start button (0.1764) and its knob (0.4) at 80 % over the
    // window's dark background, so they differ by 0.8 x (0.4 - 0.1764).
    for (const slider* bar : {w->vertical_scroll_bar_, w->horizontal_scroll_bar_})
    {
        const vector2i at = w->position_ + bar->position_;
        const int32_t thickness = bar->size_.y();
        const int32_t button = thickness + 5;
        const int32_t track = bar->size_.x() - 2 * thickness - 10;
        const int32_t knob_middle = button + int32_t(bar->get_knob_fraction() * track) / 2;
        auto along = [&](int32_t distance)
        {
            return bar->vertical_ ? pixel(picture, at.x() + thickness / 2, at.y() + distance)
                                  : pixel(picture, at.x() + distance, at.y() + thickness / 2);
        };
        const rgba start = along(button / 2);
        const rgba knob = along(knob_middle);
        EXPECT_GE(int(start[1]), 36);
        EXPECT_LE(int(start[1]), 36 + 51 / 4) << "at most a fifth of a dark background below";
        EXPECT_NEAR(int(knob[1]) - int(start[1]), 46, 3);
    }
}

TEST_F(container_draw_test, a_shown_window_fades_in_over_300_ms_and_reaches_exactly_one)
{
    widget* w = add_top("", 10, true, {20, 30}, {120, 80});
    w->hide();
    ASSERT_EQ(w->fade_alpha_, 0.0f);
    w->show();
    clock_->advance_ms(150);
    draw();
    EXPECT_FLOAT_EQ(w->fade_alpha_, 0.5f);
    // The background at half alpha: 0.1 x 0.5 over black.
    const rgba half = pixel(frame(), 60, 90);
    EXPECT_TRUE(gl::test::near(half, {13, 13, 13, 255}, 2)) << int(half[0]);
    clock_->advance_ms(150);
    draw();
    EXPECT_EQ(w->fade_alpha_, 1.0f);
    clock_->advance_ms(1000);
    draw();
    EXPECT_EQ(w->fade_alpha_, 1.0f);

    // Enabling the interface fades everything in again.
    root()->set_ui_enabled(true);
    w->fade_alpha_ = 0.0f;
    clock_->advance_ms(75);
    draw();
    EXPECT_FLOAT_EQ(w->fade_alpha_, 0.25f);
}

TEST_F(container_draw_test, skin_207_rounds_the_background_through_the_stencil)
{
    widget* back = add_top("", 11, false, {20, 20}, {100, 100});
    back->background_without_bar_ = true;
    back->skin_type_ = 207;
    add_top("front", 12, false, {200, 140}, {10, 10});
    draw();
    const std::vector<rgba> picture = frame();
    const rgba background{26, 26, 26, 255};
    // Radius 15: the very corners stay clear, the straight parts are filled.
    for (const vector2i corner : {vector2i(21, 21), vector2i(118, 21), vector2i(21, 118), vector2i(118, 118)})
        EXPECT_TRUE(gl::test::near(pixel(picture, corner.x(), corner.y()), {0, 0, 0, 255}, 2)) << corner.x();
    for (const vector2i inside : {vector2i(36, 21), vector2i(21, 36), vector2i(70, 70), vector2i(118, 104),
                                  vector2i(26, 26), vector2i(113, 113)})
        EXPECT_TRUE(gl::test::near(pixel(picture, inside.x(), inside.y()), background, 2))
            << inside.x() << " " << inside.y();
    GLint stencil_test = 1;
    glGetIntegerv(GL_STENCIL_TEST, &stencil_test);
    EXPECT_EQ(stencil_test, 0);
}

TEST_F(container_draw_test, cached_drawing_draws_the_same_picture_as_live_drawing)
{
    widget* w = add_top("", 13, true, {20, 30}, {120, 80});
    w->add_item(filler("fill", 14, {0.2, 0.6, 0.9, 1.0}));
    draw();
    const std::vector<rgba> live = frame();
    w->cached_drawing_ = true;
    w->dirty_ = true;
    draw();
    ASSERT_TRUE(w->cached_image_ && w->cached_image_->is_valid()) << "captured on the first cached frame";
    EXPECT_EQ(w->cached_image_->get_width(), 120);
    draw();
    const std::vector<rgba> cached = frame();
    int differing = 0;
    for (size_t k = 0; k < live.size(); ++k)
        if (!gl::test::near(live[k], cached[k], 1))
            ++differing;
    EXPECT_EQ(differing, 0);

    // Dirty: the picture is dropped and captured again.
    w->dirty_ = true;
    draw();
    EXPECT_TRUE(w->cached_image_->is_valid());
}

TEST_F(container_draw_test, the_menu_bar_draws_a_flat_band_and_its_caption_at_the_right)
{
    auto* bar = new menu("", 15);
    root()->set_menu(bar);
    bar->set_size(canvas_width, 20);
    draw();
    std::vector<rgba> picture = frame();
    // 0.55 of the draw colour at brightness 0.4.
    EXPECT_TRUE(gl::test::near(pixel(picture, 100, 10), {56, 56, 56, 255}, 2))
        << int(pixel(picture, 100, 10)[0]);
    EXPECT_TRUE(gl::test::near(pixel(picture, 100, 25), {0, 0, 0, 255}, 0));

    bar->set_label("Velkran");
    draw();
    picture = frame();
    int bright = 0;
    for (int x = canvas_width - 60; x < canvas_width; ++x)
        for (int y = 0; y < 20; ++y)
            if (pixel(picture, x, y)[0] > 150)
                ++bright;
    EXPECT_GT(bright, 20) << "the caption's glyphs at the right end";
}

TEST_F(container_draw_test, the_caption_is_drawn_through_the_font_manager)
{
    widget* w = add_top("", 16, true, {20, 30}, {200, 80});
    w->closable_ = w->minimisable_ = false;
    root()->second_accent_color_ = root()->accent_color_ = {0.0, 0.0, 0.0, 1.0};
    auto bright_in_bar = [&]
    {
        draw();
        const std::vector<rgba> picture = frame();
        int bright = 0;
        for (int y = 30; y < 46; ++y)
            for (int x = 20; x < 120; ++x)
                if (pixel(picture, x, y)[1] > 150)
                    ++bright;
        return bright;
    };
    EXPECT_EQ(bright_in_bar(), 0);
    w->set_label("Caption");
    EXPECT_GT(bright_in_bar(), 20);
    EXPECT_EQ(root()->drawing_mode_, 0) << "the draw ends with the programs released";
}

TEST_F(container_draw_test, snapshots_and_screenshots_write_pictures_named_after_the_caption)
{
    const fs::path directory =
        fs::temp_directory_path() / ("velkran_snapshots_" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    widget* w = add_top("a/b c", 17, true, {20, 30}, {90, 50});
    // A child near the bottom: the picture clips it to the container, not to
    // the screen's geometry.
    auto* fill = filler("fill", 18, {0.0, 1.0, 0.0, 1.0});
    w->add_item(fill);
    fill->item::set_size(20, 10);
    fill->set_position(10, 36);
    root()->set_drawing_mode(2);
    w->save_snapshot((directory / "snap").string());
    root()->release_program();
    const fs::path file = directory / "snap_a_b_c.png";
    ASSERT_TRUE(fs::exists(file));
    picture_info info;
    ASSERT_TRUE(picture_io::read_png_info(file.string(), info));
    EXPECT_EQ(info.width_, 90);
    EXPECT_EQ(info.height_, 50);
    picture_rgb8 saved;
    ASSERT_TRUE(picture_io::load_png_rgb(file.string(), saved, false));
    // The background below the bar, at the file's top-down row 40.
    const uint8_t* p = saved.get_data() + (size_t(40) * 90 + 45) * 3;
    EXPECT_NEAR(int(p[0]), 26, 2);
    const uint8_t* child = saved.get_data() + (size_t(40) * 90 + 15) * 3;
    EXPECT_EQ(int(child[1]), 255) << "the child is in the picture";

    // Ctrl+Alt+F4: the front window into "screenshots", the brightness kept.
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    root()->set_global_brightness(1.5f);
    root()->handle_key(17, 1);
    root()->handle_key(18, 1);
    EXPECT_TRUE(root()->handle_key(115, 1));
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(directory / "screenshots" / "_a_b_c.png"));
    // The pictures are taken at brightness 1; the interface's comes back.
    EXPECT_EQ(root()->global_brightness, 1.5f);
    gl::cg::fragment_program& program = root()->get_ui_program();
    float boost = 0.0f;
    glGetUniformfv(program.get_program_name(), program.get_parameter(2).location, &boost);
    EXPECT_EQ(boost, 1.5f);
    EXPECT_EQ(w->position_, vector2i(20, 30));
    fs::remove_all(directory);
}

} // namespace
} // namespace krel::kglui::test
