// The colour picker: its conversions against python3's colorsys (and a table
// of the ties its 8-bit channel test settles differently), hues outside one
// turn, the mouse zones in both layouts, presets, the colour events and the
// linked button, the XML block, and the wheel drawn on a real context and
// read back against colorsys colours.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/color_picker.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/ui_canvas_fixture.h"
#include "tests/krel/gl/ui/kglui/python_formulas.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

constexpr double no_hue = -1.0 / 360.0;

color rgb_of(double h, double s, double v)
{
    color c{0, 0, 0, 1};
    color_picker::hsv_to_rgb(c, h, s, v);
    return c;
}

color hsv_of(double r, double g, double b)
{
    color c{0, 0, 0, 7};
    color_picker::rgb_to_hsv(c, r, g, b);
    return c;
}

TEST(color_picker_maths, hsv_to_rgb_matches_colorsys_at_whole_degrees)
{
    // The picker takes the hue in whole degrees: any hue inside degree k
    // gives colorsys' colour at exactly k degrees.
    std::vector<std::vector<double>> cases;
    for (int k = 0; k < 360; k += 7)
        for (double s : {1.0, 0.5, 0.01})
            for (double v : {1.0, 0.3})
                cases.push_back({double(k), s, v});
    const auto expected = python_rows("import colorsys\n"
                                      "def formula(k, s, v):\n"
                                      "    return colorsys.hsv_to_rgb(k / 360.0, s, v)\n",
                                      cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 answered";
    for (size_t i = 0; i < cases.size(); ++i)
        for (double inside : {0.1, 0.5, 0.9})
        {
            const color c = rgb_of((cases[i][0] + inside) / 360.0, cases[i][1], cases[i][2]);
            for (size_t ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(c[ch], expected[i][ch], 1e-9)
                    << "degree " << cases[i][0] << " + " << inside << " s " << cases[i][1] << " v " << cases[i][2];
        }
}

TEST(color_picker_maths, hsv_to_rgb_special_hues)
{
    const color red{1, 0, 0, 1};
    EXPECT_EQ(rgb_of(1.0, 1, 1), red);
    EXPECT_EQ(rgb_of(0.0, 1, 1), red);
    EXPECT_EQ(rgb_of(0.9999, 1, 1), red) << "a hair below a full turn counts as red";
    EXPECT_EQ(rgb_of(0.5 + 0.5 / 360, 1, 1), rgb_of(0.5, 1, 1));
    // The hue of a colour without hue lands in the first sector.
    const color c = rgb_of(no_hue, 1, 1);
    EXPECT_DOUBLE_EQ(c[0], 1.0);
    // Grey below the saturation threshold, whatever the hue.
    EXPECT_EQ(rgb_of(0.3, 0.0009, 0.4), (color{0.4, 0.4, 0.4, 1}));
}

TEST(color_picker_maths, hues_beyond_one_turn_wrap_instead_of_leaving_the_sectors)
{
    // Callers outside the picker hand such hues; each lands in the turn's
    // sector (before, 1.25 turns fell into a seventh sector and gave magenta).
    struct row
    {
        double hue;
        double same_as;
    };
    for (const row& r : {row{1.25, 0.25}, row{2.5, 0.5}, row{-0.75, 0.25}, row{-0.5, 0.5}, row{7.125, 0.125}})
    {
        const color wrapped = rgb_of(r.hue, 1, 1);
        const color plain = rgb_of(r.same_as, 1, 1);
        for (size_t ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(wrapped[ch], plain[ch], 1e-9) << r.hue;
    }
}

TEST(color_picker_maths, rgb_to_hsv_matches_colorsys_away_from_ties)
{
    std::vector<std::vector<double>> cases;
    // Maximum channel clearly ahead of the others (more than one 8-bit step).
    for (double hi : {1.0, 0.8, 0.31})
        for (double a : {0.0, 0.2, 0.5})
            for (double b : {0.1, 0.25})
            {
                const double x = a * hi, y = b * hi;
                cases.push_back({hi, x, y});
                cases.push_back({x, hi, y});
                cases.push_back({y, x, hi});
            }
    const auto expected = python_rows("import colorsys\n"
                                      "def formula(r, g, b):\n"
                                      "    return colorsys.rgb_to_hsv(r, g, b)\n",
                                      cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 answered";
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const color hsv = hsv_of(cases[i][0], cases[i][1], cases[i][2]);
        for (size_t ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(hsv[ch], expected[i][ch], 1e-9)
                << cases[i][0] << " " << cases[i][1] << " " << cases[i][2] << " channel " << ch;
        EXPECT_EQ(hsv[3], 7.0) << "the fourth component is left alone";
    }
}

TEST(color_picker_maths, rgb_to_hsv_ties_and_colours_without_hue)
{
    // Channels equal after 8-bit rounding: red is tested first, then green,
    // whatever the exact maximum.
    struct row
    {
        const char* what;
        double r, g, b;
        double hue, saturation;
    };
    const row rows[] = {
        {"green ahead by less than a step: red's formula", 0.509, 0.51, 0.2, (0.31 / 0.31) / 6, 0.31 / 0.51},
        {"blue ahead by less than a step: green's formula", 0.2, 0.509, 0.51, (0.31 / 0.31 + 2) / 6, 0.31 / 0.51},
        {"blue ahead of red: red's formula, wrapped", 0.999, 0.0, 1.0, (0.0 - 1.0) / 1.0 / 6 + 1, 1.0},
        {"white", 1, 1, 1, no_hue, 0},
        {"black", 0, 0, 0, no_hue, 0},
        {"value at the threshold", 0.0005, 0, 0, no_hue, 0},
        {"saturation below the threshold is kept", 0.5, 0.4996, 0.4996, no_hue, 0.0004 / 0.5},
    };
    for (const row& r : rows)
    {
        const color hsv = hsv_of(r.r, r.g, r.b);
        EXPECT_NEAR(hsv[0], r.hue, 1e-12) << r.what;
        EXPECT_NEAR(hsv[1], r.saturation, 1e-12) << r.what;
        EXPECT_DOUBLE_EQ(hsv[2], std::max({r.r, r.g, r.b})) << r.what;
    }
}

// ---- The item in a window ----

class color_picker_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 600;
        root()->screen_height_ = 600;
        window_ = add_window(1, "window", {0, 0});
        window_->set_size(600, 600);
        picker_ = new color_picker("", invalid_id);
        window_->add_item(picker_);
        picker_->placement_ = 0;
        picker_->set_position(0, 0);
        record_application_events();
    }

    bool at(int type, int x, int y)
    {
        mouse_event m;
        m.type = type;
        m.button = type == 2 ? -1 : 0;
        m.position_in_item = {x, y};
        return picker_->on_mouse(m);
    }

    std::vector<event> picker_events()
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.type == item_type::color_picker)
                found.push_back(e);
        received_.clear();
        return found;
    }

    void expect_rgb(const color& expected, const std::string& what)
    {
        for (size_t ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(picker_->picked_color_[ch], expected[ch], 1e-9) << what << " channel " << ch;
    }

    widget* window_ = nullptr;
    color_picker* picker_ = nullptr;
};

TEST_F(color_picker_test, a_new_picker_holds_white_and_set_color_clamps)
{
    EXPECT_EQ(picker_->get_type(), 18);
    EXPECT_EQ(picker_->get_size(), (vector2i{140, 320}));
    EXPECT_EQ(picker_->picked_color_, (color{1, 1, 1, 1}));
    EXPECT_EQ(picker_->hsv_, (color{no_hue, 0, 1, 1}));
    picker_->set_color({1.5, -0.2, 0.5, 2.0});
    EXPECT_EQ(picker_->picked_color_, (color{1, 0, 0.5, 2.0}));
    EXPECT_NEAR(picker_->hsv_[0], 330.0 / 360.0, 1e-12);
    EXPECT_EQ(picker_->hsv_[3], 1.0);
    EXPECT_TRUE(picker_events().empty()) << "set_color sends nothing";
}

TEST_F(color_picker_test, wheel_press_in_a_corner_gives_full_saturation_and_drags_keep_the_wheel)
{
    // Top-left corner of the wheel's square: 135 degrees, outside the disc.
    at(0, 10, 40);
    EXPECT_EQ(picker_->drag_zone_, color_picker::zone_wheel);
    EXPECT_NEAR(picker_->hsv_[0], 0.375, 1e-9);
    EXPECT_DOUBLE_EQ(picker_->hsv_[1], 1.0);
    expect_rgb({0, 1, 0.25, 1}, "135 degrees");
    // Straight below the centre at half the radius: red at half saturation;
    // straight above: cyan.
    at(3, 70, 130);
    EXPECT_NEAR(picker_->hsv_[0], 0.0, 1e-12);
    EXPECT_NEAR(picker_->hsv_[1], 0.5, 1e-12);
    at(3, 70, 50);
    EXPECT_NEAR(picker_->hsv_[0], 0.5, 1e-9);
    // Far outside the wheel, to the left of the centre: the drag still sets
    // the hue (a quarter turn) at full saturation.
    at(3, -300, 100);
    EXPECT_NEAR(picker_->hsv_[0], 0.25, 1e-9);
    EXPECT_DOUBLE_EQ(picker_->hsv_[1], 1.0);
    at(1, -300, 100);
    EXPECT_EQ(picker_->drag_zone_, 0);
    // Movement after the release changes nothing.
    const color held = picker_->picked_color_;
    at(2, 70, 100);
    EXPECT_EQ(picker_->picked_color_, held);
}

TEST_F(color_picker_test, bars_set_their_component_and_pin_at_the_ends)
{
    // d = 60: rows at 190, 220, 250; L = 50; right column from x = 80.
    struct row
    {
        const char* what;
        int press_y;
        int press_x;
        int drag_x;
        size_t component;
        bool hsv;
        double at_press;
        double at_drag;
    };
    const row rows[] = {
        {"red low", 195, 35, -40, 0, false, 0.5, 0.0},
        {"green high", 222, 20, 900, 1, false, 0.2, 1.0},
        {"blue caret band", 253, 60, 55, 2, false, 1.0, 0.9},
        {"hue", 190, 105, 500, 0, true, 0.5, 1.0},
        {"saturation", 225, 90, 10, 1, true, 0.2, 0.0},
        {"value", 263, 120, 95, 2, true, 0.8, 0.3},
    };
    for (const row& r : rows)
    {
        picker_->set_color({0.2, 0.4, 0.6, 1});
        at(0, r.press_x, r.press_y);
        const color& target = r.hsv ? picker_->hsv_ : picker_->picked_color_;
        EXPECT_NEAR(target[r.component], r.at_press, 1e-9) << r.what;
        at(3, r.drag_x, 10); // leaving the row keeps the zone
        EXPECT_NEAR(target[r.component], r.at_drag, 1e-9) << r.what;
        at(1, r.drag_x, 10);
        if (r.hsv)
        {
            const color expected = rgb_of(picker_->hsv_[0], picker_->hsv_[1], picker_->hsv_[2]);
            expect_rgb(expected, r.what);
        }
    }
}

TEST_F(color_picker_test, presets_are_picked_only_when_press_and_release_meet_the_same_square)
{
    // a = 11, Z = 11.67: first row from y = 2d + 3Z + 130 = 285, second from 306.67.
    picker_->set_color({0.3, 0.3, 0.3, 0.5});
    at(0, 15, 290); // preset 0 (red)
    at(1, 35, 290); // released on preset 1
    expect_rgb({0.3, 0.3, 0.3, 1}, "released on another preset");
    at(0, 15, 290);
    at(1, 15, 500); // released outside
    expect_rgb({0.3, 0.3, 0.3, 1}, "released outside");
    at(0, 37, 290);
    at(1, 38, 292); // yellow
    EXPECT_EQ(picker_->picked_color_, (color{1, 1, 0, 0.5})) << "alpha unchanged";
    at(0, 123, 310);
    at(1, 124, 312); // sixth square of the second row: white
    EXPECT_EQ(picker_->picked_color_, (color{1, 1, 1, 0.5}));
    EXPECT_EQ(picker_->hsv_[0], no_hue);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(color_picker::get_preset_color(i)[3], 1.0);
    EXPECT_EQ(color_picker::get_preset_color(7), (color{0.2, 0.2, 0.2, 1}));
    EXPECT_EQ(color_picker::get_preset_color(12), (color{0, 0, 0, 1}));
    EXPECT_EQ(color_picker::get_preset_color(-1), (color{0, 0, 0, 1}));
}

TEST_F(color_picker_test, the_switch_area_toggles_both_layouts_and_compact_has_no_bars)
{
    // Switch area: 62 <= x <= 78, 182 <= y <= 190.
    at(0, 70, 185);
    EXPECT_EQ(picker_->drag_zone_, color_picker::zone_switch);
    at(1, 90, 185); // released outside the area
    EXPECT_TRUE(picker_->is_extended_);
    at(0, 62, 182);
    at(1, 78, 190);
    EXPECT_FALSE(picker_->is_extended_);
    EXPECT_EQ(picker_->get_size(), (vector2i{140, 200}));

    picker_->set_color({0.2, 0.4, 0.6, 1});
    for (const vector2i& p : {vector2i{35, 195}, vector2i{105, 222}, vector2i{15, 290}})
    {
        at(0, p.x(), p.y());
        EXPECT_EQ(picker_->drag_zone_, 0);
        at(1, p.x(), p.y());
    }
    expect_rgb({0.2, 0.4, 0.6, 1}, "compact clicks");

    at(0, 70, 186);
    at(1, 70, 186);
    EXPECT_TRUE(picker_->is_extended_);
    EXPECT_EQ(picker_->get_size(), (vector2i{140, 360}));
}

TEST_F(color_picker_test, a_picker_too_narrow_for_bars_changes_nothing_there)
{
    // Width 40: the bars' length W / 2 - 20 is 0 (it was a division by zero).
    picker_->set_size(40, 320);
    picker_->set_color({0.2, 0.4, 0.6, 1});
    const int32_t d = (40 - 20) / 2;
    for (const vector2i& p : {vector2i{10, 2 * d + 75}, vector2i{30, 2 * d + 75}})
    {
        at(0, p.x(), p.y());
        at(3, p.x() + 5, p.y());
        at(1, p.x() + 5, p.y());
    }
    EXPECT_EQ(picker_->picked_color_, (color{0.2, 0.4, 0.6, 1}));
    for (double v : picker_->hsv_)
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(color_picker_test, every_mouse_event_reports_the_colour_to_the_target)
{
    at(2, 5, 5);
    EXPECT_TRUE(picker_events().empty()) << "no target, no event";

    picker_->c_id_ = 77;
    picker_->c_sid_ = "text colour";
    at(2, 500, 500); // plain movement, nothing pressed
    at(0, 35, 195);  // red bar at 0.5
    at(3, 45, 195);
    at(1, 45, 195);
    const auto events = picker_events();
    ASSERT_EQ(events.size(), 4u);
    const bool finals[] = {false, false, false, true};
    const double reds[] = {1.0, 0.5, 0.7, 0.7};
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].et, 12);
        EXPECT_EQ(events[i].id, 77);
        EXPECT_EQ(events[i].s_id, "text colour");
        EXPECT_EQ(events[i].b, finals[i]) << i;
        EXPECT_NEAR(events[i].ad, reds[i], 1e-9) << i;
        EXPECT_DOUBLE_EQ(events[i].bd, 1.0);
        EXPECT_DOUBLE_EQ(events[i].cd, 1.0);
    }
}

TEST_F(color_picker_test, the_linked_button_takes_the_picked_colour)
{
    auto* linked = new button("swatch", 31);
    linked->set_string_id("fill");
    window_->add_item(linked);
    auto* other = new button("other", 31);
    other->set_string_id("line");
    window_->add_item(other);
    const color other_before = other->color_;

    picker_->lb_id_ = 31;
    picker_->lb_sid_ = "fill";
    picker_->set_color({0.1, 0.2, 0.3, 0.4});
    at(2, 500, 500);
    EXPECT_EQ(linked->color_, (color{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(linked->second_color_, (color{0.1, 0.2, 0.3, 0.4}));
    EXPECT_FALSE(linked->auto_colors_);
    EXPECT_EQ(other->color_, other_before);

    picker_->lb_sid_ = "missing";
    EXPECT_TRUE(at(2, 500, 500)) << "a button not found is ignored";
}

TEST_F(color_picker_test, xml_keeps_ids_and_multi_line_string_ids_but_not_the_layout)
{
    picker_->c_id_ = 12;
    picker_->c_sid_ = "first line\nsecond line";
    picker_->lb_id_ = -4;
    picker_->lb_sid_ = "a\n\nb";
    picker_->is_extended_ = false;
    std::ostringstream out;
    picker_->write(out);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("<color_picker>\n<color_picker_item> ", 0), 0u);
    EXPECT_NE(text.find(" </color_picker_item> <c_id> 12 </c_id> <c_sid>\nfirst line\nsecond line\n</c_sid>\n"
                        "<lb_id> -4 </lb_id> <lb_sid>\na\n\nb\n</lb_sid>\n<is_extended> 0 </is_extended> "
                        "</color_picker>\n"),
              std::string::npos)
        << text;

    color_picker back("", invalid_id);
    std::istringstream in(text + "<next>");
    back.read(in);
    EXPECT_EQ(back.c_id_, 12);
    EXPECT_EQ(back.c_sid_, "first line\nsecond line");
    EXPECT_EQ(back.lb_id_, -4);
    EXPECT_EQ(back.lb_sid_, "a\n\nb");
    EXPECT_TRUE(back.is_extended_) << "the layout is not read";
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "<next>");

    color_picker empty_ids("", invalid_id);
    std::ostringstream plain;
    empty_ids.write(plain);
    color_picker again("", invalid_id);
    again.c_sid_ = "old";
    std::istringstream plain_in(plain.str());
    again.read(plain_in);
    EXPECT_EQ(again.c_sid_, "");
    EXPECT_EQ(count_logged("token =="), 0);

    std::istringstream other("<slider> 1 </slider>");
    back.read(other);
    std::string first;
    other >> first;
    EXPECT_EQ(first, "<slider>") << "another block is left unread";

    std::istringstream broken("<color_picker>\n<c_id> 5 <lb_id> 6 </lb_id> </color_picker>\n");
    back.read(broken);
    EXPECT_GE(count_logged("token == \"</c_id>\""), 1);
}

TEST_F(color_picker_test, the_root_shares_one_picker_and_pushes_final_colours)
{
    root()->show_color_picker("Text Color", {0.5, 0.25, 2.0, 1}, 310, "txt", 9, "b");
    color_picker* shared = root()->color_picker_;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->get_parent()->get_label(), "Text Color");
    EXPECT_EQ(shared->picked_color_, (color{0.5, 0.25, 1.0, 1}));
    EXPECT_EQ(shared->c_sid_, "txt");
    EXPECT_EQ(shared->lb_id_, 9);
    root()->show_color_picker("Fill", {0, 0, 0, 1}, 311, "", invalid_id, "");
    EXPECT_EQ(root()->color_picker_, shared);
    root()->push_color_picker_color({0, 1, 0, 1});
    const auto events = picker_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 311);
    EXPECT_TRUE(events[0].b);
    EXPECT_DOUBLE_EQ(events[0].bd, 1.0);
}

// ---- Drawing on a real context ----

constexpr int canvas_width = 160;
constexpr int canvas_height = 380;

using gl::test::rgba;

class color_picker_draw_test : public ui_canvas_fixture
{
  protected:
    color_picker_draw_test() : ui_canvas_fixture(canvas_width, canvas_height) {}

    void SetUp() override
    {
        ui_canvas_fixture::SetUp();
        picker_ = new color_picker("", invalid_id);
        picker_->placement_ = 0;
        picker_->set_position(0, 0);
        window_->add_item(picker_);
    }

    void draw() { draw_frame(); }

    // (x, y) in the picker, y downwards.
    rgba at(int x, int y) const
    {
        const vector2i o = picker_->get_absolute_position();
        return pixel_at(o.x() + x, o.y() + y);
    }

    color_picker* picker_ = nullptr;
};

std::string text_of(const rgba& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

TEST_F(color_picker_draw_test, the_wheel_shows_colorsys_colours_with_red_below_and_hue_growing_left)
{
    draw();
    // A ring of pixels at 0.7 of the radius (60, centre (70, 100)).
    struct probe
    {
        int x, y;
        double hue, saturation;
    };
    std::vector<probe> probes;
    std::vector<std::vector<double>> cases;
    for (int degrees = 0; degrees < 360; degrees += 24)
    {
        const double a = degrees * M_PI / 180.0;
        const int x = int(std::floor(70 - 42 * std::sin(a)));
        const int y = int(std::floor(100 + 42 * std::cos(a)));
        // The angle and distance of the pixel's centre, in the wheel's convention.
        const double dx = x + 0.5 - 70, dy = y + 0.5 - 100;
        double hue = std::atan2(-dx, dy) / (2 * M_PI);
        if (hue < 0)
            hue += 1;
        const double saturation = std::sqrt(dx * dx + dy * dy) / 60;
        probes.push_back({x, y, hue, saturation});
        cases.push_back({hue, saturation});
    }
    const auto expected = python_rows("import colorsys\n"
                                      "def formula(h, s):\n"
                                      "    return [round(255 * c) for c in colorsys.hsv_to_rgb(h, s, 1.0)]\n",
                                      cases);
    ASSERT_EQ(expected.size(), probes.size()) << "python3 answered";
    for (size_t i = 0; i < probes.size(); ++i)
    {
        const rgba want{(unsigned char)expected[i][0], (unsigned char)expected[i][1], (unsigned char)expected[i][2],
                        255};
        EXPECT_TRUE(gl::test::near(at(probes[i].x, probes[i].y), want, 6))
            << "hue " << probes[i].hue * 360 << ": " << text_of(at(probes[i].x, probes[i].y)) << " vs "
            << text_of(want);
    }
    // Red straight below the centre at the rim, a quarter turn (yellow-green
    // at 90 degrees) on the left, near the centre nearly white at full value.
    EXPECT_TRUE(gl::test::near(at(70, 157), {255, 0, 0, 255}, 25)) << text_of(at(70, 157));
    EXPECT_TRUE(gl::test::near(at(13, 100), {128, 255, 0, 255}, 25)) << text_of(at(13, 100));
    EXPECT_TRUE(gl::test::near(at(75, 104), {255, 255, 255, 255}, 35)) << text_of(at(75, 104));
    // Outside the disc, inside its square: background.
    EXPECT_TRUE(gl::test::near(at(14, 44), {0, 0, 0, 255}, 0)) << text_of(at(14, 44));
}

TEST_F(color_picker_draw_test, a_press_on_a_wheel_pixel_picks_the_colour_drawn_there)
{
    draw();
    for (const vector2i& p : {vector2i{40, 80}, vector2i{100, 130}, vector2i{85, 60}, vector2i{30, 115}})
    {
        mouse_event m;
        m.type = 0;
        m.position_in_item = p;
        picker_->on_mouse(m);
        m.type = 1;
        picker_->on_mouse(m);
        const color& c = picker_->picked_color_;
        const rgba picked{(unsigned char)std::lround(c[0] * 255), (unsigned char)std::lround(c[1] * 255),
                          (unsigned char)std::lround(c[2] * 255), 255};
        EXPECT_TRUE(gl::test::near(at(p.x(), p.y()), picked, 8))
            << p.x() << "," << p.y() << ": drawn " << text_of(at(p.x(), p.y())) << " picked " << text_of(picked);
    }
}

TEST_F(color_picker_draw_test, swatch_bars_presets_and_numbers_are_drawn)
{
    picker_->set_color({0.2, 0.6, 1.0, 1});
    draw();
    EXPECT_TRUE(gl::test::near(at(70, 20), {51, 153, 255, 255}, 2)) << "swatch " << text_of(at(70, 20));
    // Red bar from (0, g, b) to (1, g, b) over x 10..60 at y 190..200.
    EXPECT_TRUE(gl::test::near(at(11, 195), {3, 153, 255, 255}, 6)) << text_of(at(11, 195));
    EXPECT_TRUE(gl::test::near(at(59, 195), {250, 153, 255, 255}, 6)) << text_of(at(59, 195));
    // Hue bar: yellow at a sixth of its length (x 80 + 8.33).
    EXPECT_TRUE(gl::test::near(at(88, 195), {255, 255, 0, 255}, 20)) << text_of(at(88, 195));
    // Presets: first row red, second row's last square white.
    EXPECT_TRUE(gl::test::near(at(15, 290), {255, 0, 0, 255}, 0)) << text_of(at(15, 290));
    EXPECT_TRUE(gl::test::near(at(124, 310), {255, 255, 255, 255}, 0)) << text_of(at(124, 310));
    EXPECT_TRUE(gl::test::near(at(17, 310), {0, 0, 0, 255}, 0)) << text_of(at(17, 310));
    EXPECT_TRUE(gl::test::near(at(37, 310), {51, 51, 51, 255}, 1)) << text_of(at(37, 310));
    EXPECT_EQ(picker_->bar_texts_[0].text, "R : 0.200");
    EXPECT_EQ(picker_->bar_texts_[5].text, "V : 1.000");

    picker_->set_color({1, 1, 1, 1});
    draw();
    EXPECT_EQ(picker_->bar_texts_[3].text, "H : -0.003");
}

TEST_F(color_picker_draw_test, the_compact_layout_draws_no_bars)
{
    picker_->is_extended_ = false;
    picker_->set_size(140, 200);
    draw();
    EXPECT_TRUE(gl::test::near(at(35, 195), {0, 0, 0, 255}, 0)) << text_of(at(35, 195));
    EXPECT_TRUE(gl::test::near(at(15, 290), {0, 0, 0, 255}, 0)) << text_of(at(15, 290));
    // The chevron's tip at (70, 190).
    bool chevron = false;
    for (int y = 186; y <= 191; ++y)
        chevron = chevron || at(70, y)[0] > 128;
    EXPECT_TRUE(chevron);
}

} // namespace
} // namespace krel::kglui::test
