// Labels, buttons and icons drawn by the root on a real context (llvmpipe
// under Xvfb) and read back: framed skins and their inner colours, the edit
// box over the parent's clipping, the caret's blink, a selection over three
// lines, the search field's placeholder and clear button, and an icon's
// letterbox and pillarbox against a picture made on the CPU.
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/ui_canvas_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

namespace krel::kglui::test
{
namespace
{

using gl::test::rgba;

constexpr int canvas_width = 160;
constexpr int canvas_height = 96;

rgba shade(double r, double g, double b)
{
    auto byte = [](double v) { return (unsigned char)std::lround(std::clamp(v, 0.0, 1.0) * 255.0); };
    return {byte(r), byte(g), byte(b), 255};
}

std::string text(const rgba& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

class label_draw_test : public ui_canvas_fixture
{
  protected:
    label_draw_test() : ui_canvas_fixture(canvas_width, canvas_height) {}

    void SetUp() override
    {
        ui_canvas_fixture::SetUp();
        root()->draw_color_ = {1.0, 0.8, 0.4, 1.0};
    }

    // One frame of the root, the picture in UI rows (row 0 at the top).
    std::vector<rgba> draw()
    {
        draw_frame();
        return picture();
    }

    static rgba at(const std::vector<rgba>& picture, int x, int y)
    {
        return picture[size_t(y) * canvas_width + size_t(x)];
    }

    label* add_label(const std::string& text, int32_t skin, vector2i position, vector2i size)
    {
        auto* l = new label(text, 5);
        l->set_skin_type(skin);
        l->set_auto_size(false);
        l->set_size(size.x(), size.y());
        l->placement_ = 0;
        l->set_position(position.x(), position.y());
        window_->add_item(l);
        return l;
    }
};

TEST_F(label_draw_test, framed_skins_show_their_frame_and_inner_colours)
{
    struct row
    {
        int32_t skin;
        int32_t mode;
        rgba frame;
        rgba inner;
    };
    const row rows[] = {
        {15, 0, shade(0, 0, 0), shade(1.0 * 0.55 * 0.6, 0.8 * 0.55 * 0.6, 0.4 * 0.55 * 0.6)},
        {16, 0, shade(0.9, 0, 0), shade(1.0 * 0.55 * 0.6, 0.8 * 0.55 * 0.6, 0.4 * 0.55 * 0.6)},
        {18, 0, shade(0.89, 0.65, 0), shade(1.0 * 0.55 * 0.6, 0.8 * 0.55 * 0.6, 0.4 * 0.55 * 0.6)},
        {15, 1, shade(0, 0, 0), shade(1.0, 0.8, 0.4)},
    };
    for (const row& r : rows)
    {
        label* l = add_label("", r.skin, {10, 10}, {60, 20});
        l->set_text_mode(r.mode, "");
        const std::vector<rgba> picture = draw();
        const vector2i o = l->get_absolute_position();
        EXPECT_TRUE(gl::test::near(at(picture, o.x(), o.y()), r.frame, 3))
            << r.skin << " " << text(at(picture, o.x(), o.y()));
        EXPECT_TRUE(gl::test::near(at(picture, o.x() + 5, o.y() + 19), r.frame, 3)) << r.skin;
        EXPECT_TRUE(gl::test::near(at(picture, o.x() + 10, o.y() + 5), r.inner, 3))
            << r.skin << " mode " << r.mode << " " << text(at(picture, o.x() + 10, o.y() + 5));
        window_->remove_item(l, true);
    }
}

TEST_F(label_draw_test, the_edit_box_is_white_outside_the_parent_and_the_caret_blinks_30_frames)
{
    // The parent clips at x 60; the edited text is wider than the label.
    auto* inner = new widget("inner", 2, true, false, true, {0, 0});
    inner->set_auto_size(false);
    inner->set_size(60, 40);
    inner->placement_ = 0;
    inner->set_position(0, 0);
    window_->add_item(inner);
    auto* l = new label("A fairly long text", 6);
    l->editable_ = true;
    l->set_auto_size(false);
    l->set_size(40, 20);
    l->placement_ = 0;
    l->set_position(5, 5);
    inner->add_item(l);
    ASSERT_GT(l->text_size_.x() + 8, 60);
    l->set_edit_mode(true);
    l->anchor_pos_ = l->marker_pos_ = int32_t(l->get_label().size());
    std::vector<rgba> picture = draw();
    const vector2i o = l->get_absolute_position();
    const int right = o.x() + l->text_size_.x() + 8;
    ASSERT_GT(right - 2, inner->get_absolute_position().x() + 60);
    EXPECT_TRUE(gl::test::near(at(picture, right - 2, o.y() + 1), shade(1, 1, 1), 2))
        << "white past the parent";
    EXPECT_FALSE(gl::test::near(at(picture, right + 2, o.y() + 1), shade(1, 1, 1), 10));

    // The caret: a one-pixel column after the text, 30 frames shown.
    const int caret_x =
        o.x() + l->line_offset_x(l->label_text_lines_[0].width_) + l->label_text_lines_[0].width_;
    const int caret_y = o.y() + 10;
    int shown = 0;
    int hidden = 0;
    l->blink_counter_ = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        picture = draw();
        const rgba c = at(picture, caret_x, caret_y);
        if (gl::test::near(c, shade(1, 1, 1), 10))
            ++hidden;
        else
            ++shown;
    }
    EXPECT_EQ(shown, 30);
    EXPECT_EQ(hidden, 30);
}

TEST_F(label_draw_test, a_selection_over_three_lines_is_three_rectangles)
{
    label* l = add_label("", 46, {4, 4}, {150, 80});
    l->editable_ = true;
    l->set_text_mode(2, "");
    l->set_text_alignment(1, 1);
    // Blanks: the selection is seen with no glyph over it.
    l->set_text(std::string(6, ' ') + "\n" + std::string(10, ' ') + "\n" + std::string(6, ' '));
    l->set_edit_mode(true);
    l->anchor_pos_ = 3;          // line 0, column 3
    l->marker_pos_ = 7 + 11 + 2; // line 2, column 2
    l->blink_counter_ = 0;
    const std::vector<rgba> picture = draw();
    const int line_h = line_height();
    const vector2i o = l->get_absolute_position();
    auto selected = [&](int x, int line)
    {
        const rgba c = at(picture, x, o.y() + line * line_h + 1 + line_h / 2);
        return !gl::test::near(c, shade(1, 1, 1), 30) && !gl::test::near(c, shade(0, 0, 0), 30);
    };
    const int left = o.x() + l->text_margin_x_;
    auto x_of = [&](int columns) { return left + text_width(std::string(size_t(columns), ' ')); };
    EXPECT_FALSE(selected(x_of(2), 0)) << "before the start column";
    EXPECT_TRUE(selected(x_of(4), 0));
    EXPECT_TRUE(selected(x_of(0) + 1, 1)) << "the whole second line";
    EXPECT_TRUE(selected(x_of(9), 1));
    EXPECT_TRUE(selected(left + 1, 2));
    EXPECT_FALSE(selected(x_of(4), 2)) << "after the end column";
}

TEST_F(label_draw_test, an_empty_search_field_shows_its_placeholder_and_a_search_box_its_clear_button)
{
    auto text_pixels = [&](const std::vector<rgba>& picture, int x0, int y0, int x1, int y1, rgba background)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!gl::test::near(at(picture, x, y), background, 6))
                    ++n;
        return n;
    };
    label* field = add_label("", 15, {10, 10}, {100, 20});
    field->set_text_mode(0, "Find");
    const rgba plain_inner = shade(1.0 * 0.55 * 0.6, 0.8 * 0.55 * 0.6, 0.4 * 0.55 * 0.6);
    const vector2i f = field->get_absolute_position();
    EXPECT_EQ(text_pixels(draw(), f.x() + 2, f.y() + 2, f.x() + 98, f.y() + 18, plain_inner), 0);
    field->set_text_mode(1, "Find");
    EXPECT_GT(text_pixels(draw(), f.x() + 2, f.y() + 2, f.x() + 98, f.y() + 18, shade(1.0, 0.8, 0.4)), 10)
        << "the placeholder";
    window_->remove_item(field, true);

    int32_t w183 = 0;
    int32_t h183 = 0;
    int32_t w184 = 0;
    int32_t h184 = 0;
    ASSERT_TRUE(root()->skin_.get_texture_size(183, 1, w183, h183));
    ASSERT_TRUE(root()->skin_.get_texture_size(184, 1, w184, h184));
    label* search = add_label("", 185, {10, 40}, {140, 24});
    const vector2i sp = search->get_absolute_position();
    const int clear_x0 = sp.x() + 140 - 3 - w184 - 5 - w183;
    const rgba dark = shade(0.1176, 0.1176, 0.1176);
    EXPECT_EQ(text_pixels(draw(), clear_x0, sp.y() + 1, clear_x0 + w183, sp.y() + 23, dark), 0)
        << "no clear button";
    search->set_text("x");
    EXPECT_GT(text_pixels(draw(), clear_x0, sp.y() + 1, clear_x0 + w183, sp.y() + 23, shade(1, 1, 1)), 0)
        << "the clear button";
    EXPECT_EQ(search->hit_zone({clear_x0 - sp.x() + 2, 12}), 1);
    EXPECT_EQ(search->hit_zone({140 - w184 + 1, 12}), 2);
    EXPECT_EQ(search->hit_zone({5, 12}), 3);
}

TEST_F(label_draw_test, an_icon_keeps_its_aspect_as_letterbox_and_pillarbox)
{
    struct row
    {
        int width;
        int height;
    };
    for (const row r : {row{40, 20}, row{20, 40}})
    {
        // A texture of one colour: where it lands shows the fitted rectangle.
        std::vector<uint8_t> pixels(size_t(r.width) * r.height * 4, 0);
        for (size_t k = 0; k < pixels.size(); k += 4)
        {
            pixels[k] = 40;
            pixels[k + 1] = 200;
            pixels[k + 2] = 90;
            pixels[k + 3] = 255;
        }
        gl::texture_2d picture(false);
        picture.put_data(r.width, r.height, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, true);
        auto* view = new icon("Preview", 7);
        view->set_texture(picture, true);
        EXPECT_EQ(view->get_size(), vector2i(r.width, r.height)) << "resized to the texels";
        view->set_auto_size(false);
        view->set_size(40, 40);
        view->keep_aspect_ = true;
        view->placement_ = 0;
        view->set_position(20, 20);
        window_->add_item(view);
        const std::vector<rgba> drawn = draw();
        const vector2i o = view->get_absolute_position();
        // The expected picture: the texture fitted and centred in 40 x 40.
        const int fw = r.width >= r.height ? 40 : 20;
        const int fh = r.width >= r.height ? 20 : 40;
        const int fx = o.x() + (40 - fw) / 2;
        const int fy = o.y() + (40 - fh) / 2;
        int wrong = 0;
        for (int y = o.y(); y < o.y() + 40; ++y)
            for (int x = o.x(); x < o.x() + 40; ++x)
            {
                const bool inside = x >= fx && x < fx + fw && y >= fy && y < fy + fh;
                const bool green = gl::test::near(at(drawn, x, y), {40, 200, 90, 255}, 6);
                if (inside != green)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << r.width << " x " << r.height;
        window_->remove_item(view, true);
    }

    // Without a texture: the placeholder box with its frame.
    auto* empty = new icon("Cam", 8);
    empty->set_auto_size(false);
    empty->set_size(50, 30);
    empty->placement_ = 0;
    empty->set_position(10, 10);
    window_->add_item(empty);
    const std::vector<rgba> drawn = draw();
    const vector2i o = empty->get_absolute_position();
    EXPECT_TRUE(gl::test::near(at(drawn, o.x(), o.y()), shade(0, 0, 0), 3)) << text(at(drawn, o.x(), o.y()));
    EXPECT_TRUE(gl::test::near(at(drawn, o.x() + 2, o.y() + 2), shade(0.6, 0.6, 0.6), 3))
        << text(at(drawn, o.x() + 2, o.y() + 2));
}

TEST_F(label_draw_test, a_list_rows_arrow_points_down_right_and_right_when_collapsed)
{
    auto* arrow = new sub_list_button("default button", invalid_id);
    arrow->set_skin_type(46);
    arrow->set_auto_size(false);
    arrow->set_size(20, 20);
    arrow->placement_ = 0;
    arrow->set_position(30, 30);
    window_->add_item(arrow);
    for (const bool collapsed : {false, true})
    {
        arrow->collapsed_ = collapsed;
        const std::vector<rgba> picture = draw();
        const vector2i c = arrow->get_absolute_position() + vector2i(10, 10);
        auto lit = [&](int dx, int dy) { return int(at(picture, c.x() + dx, c.y() + dy)[0]) > 60; };
        if (!collapsed)
        {
            EXPECT_TRUE(lit(2, 2)) << "the lower right half";
            EXPECT_FALSE(lit(-3, -3));
        }
        else
        {
            EXPECT_TRUE(lit(3, 0)) << "pointing right";
            EXPECT_FALSE(lit(-3, 0));
        }
    }
}

TEST_F(label_draw_test, a_slider_fills_its_inner_bar_to_the_value)
{
    auto* level = new slider("", 9, 0.25, 0.0, 1.0);
    level->show_value_ = false;
    level->set_size(102, 14);
    level->placement_ = 0;
    level->set_position(20, 40);
    window_->add_item(level);
    const std::vector<rgba> picture = draw();
    const vector2i o = level->get_absolute_position();
    // Fill length 0.25 x (102 - 2) = 25 pixels from x + 1.
    const rgba fill = shade(0.1764, 0.1764, 0.1764);
    const rgba inner = shade(0.1176, 0.1176, 0.1176);
    EXPECT_TRUE(gl::test::near(at(picture, o.x(), o.y()), shade(0, 0, 0), 2));
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 1, o.y() + 7), fill, 2))
        << text(at(picture, o.x() + 1, o.y() + 7));
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 25, o.y() + 7), fill, 2));
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 26, o.y() + 7), inner, 2))
        << text(at(picture, o.x() + 26, o.y() + 7));
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 100, o.y() + 7), inner, 2));
}

} // namespace
} // namespace krel::kglui::test
