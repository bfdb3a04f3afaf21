// The pan-zoom slider through the root's mouse entries: the pixel mapping
// and grab zones against a python3 transcription, handle drags keeping
// 5e-6 apart, middle pans, wheel zoom in and out with re-centring (also for
// ranges other than [0, 1]), the double-click jump to the nearest marker,
// zoom lock, narrow sliders that change nothing, and the XML block.
#include "krel/gl/ui/kglui/pan_zoom_slider.h"
#include "krel/gl/ui/kglui/widget.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/python_formulas.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

class pan_zoom_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        window_ = add_window(1, "window", {0, 0});
        window_->set_size(800, 600);
        window_->set_position(0, 0);
        record_application_events();
    }

    pan_zoom_slider* add(double low, double high, double min_value, double max_value, int width = 112)
    {
        auto* s = new pan_zoom_slider(21, low, high, min_value, max_value);
        window_->add_item(s);
        s->placement_ = 0;
        s->set_position(100, 100);
        s->size_ = {width, 10};
        return s;
    }

    vector2i at(item* it, int x) { return it->get_absolute_position() + vector2i(x, 5); }

    void drag_from(item* it, int x, const std::vector<int>& moves, bool shift = false)
    {
        const vector2i p = at(it, x);
        root()->handle_mouse_move(p.x(), p.y());
        root()->handle_mouse_button(p.x(), p.y(), 0, 0);
        system::set_modifier_keys(false, shift, false);
        for (int dx : moves)
            root()->handle_mouse_button(p.x() + dx, p.y(), -1, -1);
        system::set_modifier_keys(false, false, false);
        root()->handle_mouse_button(p.x(), p.y(), 0, 1);
    }

    void wheel(item* it, int x, bool up, bool shift = false)
    {
        const vector2i p = at(it, x);
        root()->handle_mouse_move(p.x(), p.y());
        system::set_modifier_keys(false, shift, false);
        root()->handle_mouse_button(p.x(), p.y(), 1, up ? 5 : 6);
        system::set_modifier_keys(false, false, false);
    }

    std::vector<event> events_of(int32_t id)
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.id == id)
                found.push_back(e);
        received_.clear();
        return found;
    }

    widget* window_ = nullptr;
};

TEST_F(pan_zoom_test, mapping_and_zones_follow_the_formula)
{
    pan_zoom_slider* s = add(0.25, 0.75, 0, 1);
    EXPECT_EQ(s->to_pixel(0.25), 31);
    EXPECT_EQ(s->to_pixel(0.75), 81);
    const char* script = R"(
def formula(v, lo, hi, w, k, x, low, high):
    p = lambda t: (t - lo) * (w - 2 * k) / (hi - lo) + k if hi > lo else -1
    lp, hp = int(p(low)), int(p(high))
    if lp - k + 1 <= x <= lp: zone = 2
    elif hp <= x <= hp + k - 1: zone = 3
    elif lp < x < hp: zone = 1
    else: zone = 0
    return [p(v), zone]
)";
    std::vector<std::vector<double>> cases;
    for (double v : {0.0, 0.1, 0.25, 0.5, 1.0})
        for (int x : {0, 25, 26, 28, 31, 32, 50, 80, 81, 86, 87, 111})
            cases.push_back({v, 0, 1, 112, 6, double(x), 0.25, 0.75});
    for (int x : {0, 10, 60, 200})
        cases.push_back({300, -100, 900, 240, 4, double(x), 0, 500});
    cases.push_back({0.5, 1, 1, 112, 6, 50, 1, 1});
    const auto expected = python_rows(script, cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 answered";
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        s->min_value_ = c[1];
        s->max_value_ = c[2];
        s->size_.x() = int(c[3]);
        s->knob_size_ = int(c[4]);
        s->low_value_ = c[6];
        s->high_value_ = c[7];
        EXPECT_NEAR(s->to_pixel(c[0]), expected[i][0], 1e-9) << "case " << i;
        EXPECT_EQ(s->zone_at(int(c[5])), int(expected[i][1])) << "case " << i;
    }
}

TEST_F(pan_zoom_test, presses_grab_handles_or_middle_and_drags_move_them)
{
    struct row
    {
        const char* what;
        int press_x;
        std::vector<int> moves;
        bool shift;
        bool locked;
        double low, high;
    };
    // Track 100 px over [0, 1]: one pixel is 0.01.
    const row rows[] = {
        {"low handle", 28, {10}, false, false, 0.35, 0.75},
        {"high handle", 84, {-10}, false, false, 0.25, 0.65},
        {"middle pans", 50, {10}, false, false, 0.35, 0.85},
        {"middle pan stops at the end", 50, {40}, false, false, 0.5, 1.0},
        {"low past high stops 5e-6 below", 28, {80}, false, false, 0.75 - 5e-6, 0.75},
        {"high below low stops 5e-6 above", 84, {-80}, false, false, 0.25, 0.25 + 5e-6},
        {"low handle at the minimum", 28, {-40}, false, false, 0.0, 0.75},
        {"Shift: a hundredth", 50, {10}, true, false, 0.2510, 0.7510},
        {"zoom lock: a handle grabs nothing", 28, {10}, false, true, 0.25, 0.75},
        {"zoom lock: the middle still pans", 50, {10}, false, true, 0.35, 0.85},
    };
    for (const row& r : rows)
    {
        pan_zoom_slider* s = add(0.25, 0.75, 0, 1);
        s->zoom_locked_ = r.locked;
        drag_from(s, r.press_x, r.moves, r.shift);
        EXPECT_NEAR(s->low_value_, r.low, 1e-12) << r.what;
        EXPECT_NEAR(s->high_value_, r.high, 1e-12) << r.what;
        std::vector<event> got = events_of(21);
        ASSERT_EQ(got.size(), r.moves.size() + 1) << r.what;
        EXPECT_FALSE(got.front().nru);
        EXPECT_TRUE(got.back().nru);
        EXPECT_EQ(got.back().et, 12);
        EXPECT_DOUBLE_EQ(got.back().ad, s->low_value_);
        EXPECT_DOUBLE_EQ(got.back().bd, s->high_value_);
        EXPECT_FALSE(s->drag_low_ || s->drag_high_ || s->drag_middle_) << r.what;
        window_->remove_item(s, true);
    }

    pan_zoom_slider* locked = add(0.25, 0.75, 0, 1);
    locked->zoom_locked_ = true;
    const vector2i p = at(locked, 28);
    root()->handle_mouse_move(p.x(), p.y());
    EXPECT_EQ(locked->hover_zone_, 1) << "a locked handle reads as the window";
    locked->zoom_locked_ = false;
    root()->handle_mouse_move(p.x() + 4, p.y());
    EXPECT_EQ(locked->hover_zone_, 1) << "x 32: inside the window";
    root()->handle_mouse_move(p.x() - 1, p.y());
    EXPECT_EQ(locked->hover_zone_, 2);
}

TEST_F(pan_zoom_test, the_wheel_zooms_around_the_pointer_for_any_range)
{
    const char* script = R"(
def formula(lo, hi, w, k, x, low, high, up, shift):
    span = high - low
    if up:
        step = 0.125 * span * (0.1 if shift else 1)
        if (high - step) - (low + step) < 5e-6:
            step = (span - 5e-6) / 2
        low += step; high -= step
    else:
        step = span / 5 * (0.1 if shift else 1)
        low = max(low - step, lo); high = min(high + step, hi)
    if w - 2 * k > 0:
        pointer = lo + (x - k) / (w - 2 * k) * (hi - lo)
        shift_by = pointer - (low + (high - low) / 2)
        if low + shift_by < lo: shift_by = lo - low
        elif high + shift_by > hi: shift_by = hi - high
        low += shift_by; high += shift_by
    return [low, high]
)";
    std::vector<std::vector<double>> cases;
    for (double up : {1.0, 0.0})
        for (double shift : {0.0, 1.0})
            for (int x : {6, 31, 56, 100, 106})
            {
                cases.push_back({0, 1, 112, 6, double(x), 0.25, 0.75, up, shift});
                cases.push_back({0, 1, 112, 6, double(x), 0.4, 0.6, up, shift});
                cases.push_back({-50, 950, 112, 6, double(x), 100, 400, up, shift});
            }
    cases.push_back({0, 1, 112, 6, 56, 0.5, 0.5 + 6e-6, 1, 0});
    const auto expected = python_rows(script, cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 answered";
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        pan_zoom_slider* s = add(c[5], c[6], c[0], c[1], int(c[2]));
        wheel(s, int(c[4]), c[7] != 0, c[8] != 0);
        EXPECT_NEAR(s->low_value_, expected[i][0], 1e-9) << "case " << i;
        EXPECT_NEAR(s->high_value_, expected[i][1], 1e-9) << "case " << i;
        std::vector<event> got = events_of(21);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].nru);
        window_->remove_item(s, true);
    }

    // The named cases: a span of 0.375 after one step in; [0.36, 0.64] out
    // from [0.4, 0.6] with the pointer on its centre.
    pan_zoom_slider* s = add(0.25, 0.75, 0, 1);
    wheel(s, 56, true);
    EXPECT_NEAR(s->high_value_ - s->low_value_, 0.375, 1e-12);
    EXPECT_NEAR(s->low_value_, 0.5 - 0.1875, 1e-12);
    s->set_range(0.4, 0.6);
    wheel(s, 56, false);
    EXPECT_NEAR(s->low_value_, 0.36, 1e-12);
    EXPECT_NEAR(s->high_value_, 0.64, 1e-12);
    // Over [0, 1000] one notch in keeps three quarters of the window.
    s->min_value_ = 0;
    s->max_value_ = 1000;
    s->set_range(200, 600);
    wheel(s, 56, true);
    EXPECT_NEAR(s->high_value_ - s->low_value_, 300, 1e-9);
}

TEST_F(pan_zoom_test, double_click_jumps_to_the_nearest_marker_at_20_percent)
{
    pan_zoom_slider* s = add(0.0, 0.25, 0, 1);
    pan_zoom_slider::marker a(1);
    a.low = a.high = 0.1;
    pan_zoom_slider::marker b(2);
    b.low = 0.5;
    b.high = 0.6;
    s->add_marker(a);
    s->add_marker(b);
    const vector2i p = at(s, int(s->to_pixel(0.5)) + 2);
    root()->handle_mouse_move(p.x(), p.y());
    root()->handle_mouse_button(p.x(), p.y(), 0, 0);
    root()->handle_mouse_button(p.x(), p.y(), 0, 1);
    events_of(21);
    root()->handle_mouse_button(p.x(), p.y(), 0, 4);
    EXPECT_NEAR(s->low_value_, 0.45, 1e-12);
    EXPECT_NEAR(s->high_value_, 0.70, 1e-12);
    std::vector<event> got = events_of(21);
    ASSERT_FALSE(got.empty());
    bool jump = false;
    for (const event& e : got)
        if (e.et == 33)
        {
            jump = true;
            EXPECT_EQ(e.type, item_type::pan_zoom_slider);
            EXPECT_TRUE(e.nru);
            EXPECT_NEAR(e.ad, 0.45, 1e-12);
        }
    EXPECT_TRUE(jump);

    // Limited by the range; unknown ids change nothing.
    s->set_marker_range(2, 0.95, 0.95);
    s->pan_to_marker(2, 0.2);
    EXPECT_NEAR(s->high_value_, 1.0, 1e-12);
    EXPECT_NEAR(s->low_value_, 0.75, 1e-12);
    s->set_marker_range(9, 0, 0);
    s->set_marker_color(9, {1, 0, 0, 1});
    EXPECT_EQ(s->get_marker(9), nullptr);
    s->set_marker_color(1, {1, 0, 0, 1});
    EXPECT_EQ(s->get_marker(1)->rgba, (color{1, 0, 0, 1}));

    event e(item_type::pan_zoom_slider, 21);
    e.et = 12;
    e.ad = 0.1;
    e.bd = 0.2;
    s->apply_event(e);
    EXPECT_NEAR(s->low_value_, 0.1, 1e-12);
    e.ad = 0.5;
    e.bd = 0.5;
    s->apply_event(e);
    EXPECT_NEAR(s->low_value_, 0.1, 1e-12) << "an empty window is refused";
    EXPECT_EQ(count_logged("low_value_ < high_value_"), 1);
    s->clear_markers();
    EXPECT_EQ(s->get_marker(1), nullptr);
}

TEST_F(pan_zoom_test, a_narrow_slider_changes_nothing_by_drag_or_wheel_pointer)
{
    for (int width : {12, 8, 0})
    {
        pan_zoom_slider* s = add(0.25, 0.75, 0, 1, width);
        mouse_event m;
        m.type = 0;
        m.position_in_item = {1, 5};
        s->on_mouse(m);
        m.type = 3;
        m.position = {20, 0};
        s->on_mouse(m);
        m.type = 1;
        s->on_mouse(m);
        EXPECT_EQ(s->low_value_, 0.25) << width;
        EXPECT_EQ(s->high_value_, 0.75) << width;
        m.type = 5;
        s->on_mouse(m);
        EXPECT_NEAR(s->high_value_ - s->low_value_, 0.375, 1e-12) << "zooms without re-centring";
        EXPECT_NEAR(s->low_value_, 0.3125, 1e-12);
        window_->remove_item(s, true);
    }
}

TEST_F(pan_zoom_test, xml_round_trip_without_markers)
{
    pan_zoom_slider s(21, 0.2, 0.4, 0, 2);
    s.knob_size_ = 4;
    pan_zoom_slider::marker m(3);
    s.add_marker(m);
    std::ostringstream os;
    s.write(os);
    EXPECT_NE(
        os.str().find(" </pan_zoom_slider_item> <low_value> 0.2 </low_value> <high_value> 0.4 </high_value> "
                      "<min_value> 0 </min_value> <max_value> 2 </max_value> <knob_size> 4 </knob_size> "
                      "</pan_zoom_slider>\n"),
        std::string::npos);
    pan_zoom_slider back(1, 0, 1, 0, 1);
    std::istringstream is(os.str());
    back.read(is);
    EXPECT_EQ(back.low_value_, 0.2);
    EXPECT_EQ(back.max_value_, 2);
    EXPECT_EQ(back.knob_size_, 4);
    EXPECT_TRUE(back.markers_.empty());
    std::istringstream broken("<pan_zoom_slider> <knob_size> 9 <low_value> 0 </low_value>");
    back.read(broken);
    EXPECT_EQ(back.knob_size_, 9);
    EXPECT_GE(count_logged("token == \"</knob_size>\""), 1);
    EXPECT_GE(count_logged("token == \"</pan_zoom_slider>\""), 1);
}

} // namespace
} // namespace krel::kglui::test
