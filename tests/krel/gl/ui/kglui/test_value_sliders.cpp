// The 2D pad and the time-code bar through the root's mouse and key entries:
// point positions with and without inversion against a python3 transcription,
// relative drag steps (Shift finer, Ctrl both by one step), empty ranges and
// zero-sized pads that leave the value alone, typed pairs and time codes, the
// tooltip, events with undo, and the XML blocks.
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/slider_ltc.h"
#include "krel/gl/ui/kglui/widget.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/python_formulas.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

constexpr int32_t key_enter = 13;
constexpr int32_t key_f2 = 113;

class value_slider_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        timing::time::set_default_frame_rate(0);
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        window_ = add_window(1, "window", {0, 0});
        window_->set_size(800, 600);
        window_->set_position(0, 0);
        record_application_events();
    }

    template <typename T> T* place(T* it, const vector2i& at, const vector2i& size)
    {
        window_->add_item(it);
        it->placement_ = 0;
        it->set_position(at.x(), at.y());
        it->size_ = size;
        return it;
    }

    // A press at a point of the item, drags by offsets from it (the root puts
    // the pointer back at the press after every step), then the release.
    void gesture(item* it, vector2i at, const std::vector<vector2i>& moves, bool shift = false,
                 bool ctrl = false)
    {
        const vector2i o = it->get_absolute_position() + at;
        root()->handle_mouse_move(o.x(), o.y());
        root()->handle_mouse_button(o.x(), o.y(), 0, 0);
        system::set_modifier_keys(ctrl, shift, false);
        for (const vector2i& m : moves)
            root()->handle_mouse_button(o.x() + m.x(), o.y() + m.y(), -1, -1);
        root()->handle_mouse_button(o.x(), o.y(), 0, 1);
        system::set_modifier_keys(false, false, false);
    }

    void double_click(item* it)
    {
        const vector2i o = it->get_absolute_position() + vector2i(5, 5);
        root()->handle_mouse_move(o.x(), o.y());
        root()->handle_mouse_button(o.x(), o.y(), 0, 0);
        root()->handle_mouse_button(o.x(), o.y(), 0, 1);
        root()->handle_mouse_button(o.x(), o.y(), 0, 4);
        root()->handle_mouse_button(o.x(), o.y(), 0, 1);
    }

    // Replaces the editor's text and presses Enter.
    void type_into_editor(const std::string& text)
    {
        auto* editor = dynamic_cast<label*>(root()->get_focus());
        ASSERT_NE(editor, nullptr);
        editor->set_text(text);
        root()->handle_key(key_enter, 1);
        root()->handle_key(key_enter, 3);
    }

    std::vector<event> events_of(int32_t id)
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.id == id && e.et == 12)
                found.push_back(e);
        received_.clear();
        return found;
    }

    widget* window_ = nullptr;
};

// ---- 2D pad ----

TEST_F(value_slider_test, pad_points_match_the_formula_with_and_without_inversion)
{
    const char* script = R"(
def formula(vx, vy, minx, miny, maxx, maxy, w, h, ix, iy):
    def frac(v, lo, hi):
        if not hi - lo > 0:
            return 0.0
        return (min(max(v, lo), hi) - lo) / (hi - lo)
    u = frac(vx, minx, maxx)
    if ix: u = 1 - u
    v = 1 - frac(vy, miny, maxy)
    if iy: v = 1 - v
    return [1 + (w - 3) * u, 1 + (h - 3) * v]
)";
    std::vector<std::vector<double>> cases;
    for (double vx : {-1.0, 0.0, 0.3, 1.0, 2.0})
        for (double vy : {-1.0, 0.5, 1.0})
            for (int inv = 0; inv < 4; ++inv)
                cases.push_back({vx, vy, -1, -1, 1, 1, 120, 40, double(inv & 1), double(inv >> 1)});
    // Empty ranges: the point sits at the minimum.
    cases.push_back({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 120, 40, 0, 0});
    cases.push_back({3, 0.5, 2, 0, 2, 1, 60, 30, 1, 1});
    const auto expected = python_rows(script, cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 answered";
    slider_2d pad("pad", 3, {0, 0}, {-1, -1}, {1, 1});
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        pad.value_ = {c[0], c[1]};
        pad.min_value_ = {c[2], c[3]};
        pad.max_value_ = {c[4], c[5]};
        pad.size_ = {int(c[6]), int(c[7])};
        pad.invert_x_ = c[8] != 0;
        pad.invert_y_ = c[9] != 0;
        const vector2d p = pad.get_point({0, 0});
        EXPECT_NEAR(p.x(), expected[i][0], 1e-9) << "case " << i;
        EXPECT_NEAR(p.y(), expected[i][1], 1e-9) << "case " << i;
    }
    // The named corners.
    pad.min_value_ = {-1, -1};
    pad.max_value_ = {1, 1};
    pad.size_ = {120, 40};
    pad.invert_x_ = pad.invert_y_ = false;
    pad.value_ = {0, 0};
    EXPECT_EQ(pad.get_point({10, 10}), vector2d(10 + 1 + 58.5, 10 + 1 + 18.5)) << "centre";
    pad.value_ = {1, 1};
    EXPECT_EQ(pad.get_point({0, 0}), vector2d(118, 1)) << "top right";
    pad.invert_y_ = true;
    EXPECT_EQ(pad.get_point({0, 0}), vector2d(118, 38)) << "bottom right";
}

TEST_F(value_slider_test, pad_drags_step_by_range_over_size_shift_finer_ctrl_both)
{
    struct row
    {
        const char* what;
        vector2d start;
        vector2d min_value, max_value;
        vector2i size;
        std::vector<vector2i> moves;
        bool shift, ctrl, invert_x, invert_y;
        vector2d expected;
    };
    const row rows[] = {
        {"10 px up on 40 px over [0, 1]",
         {0.5, 0.5},
         {0, 0},
         {1, 1},
         {120, 40},
         {{0, -10}},
         false,
         false,
         false,
         false,
         {0.5, 0.75}},
        {"with Shift",
         {0.5, 0.5},
         {0, 0},
         {1, 1},
         {120, 40},
         {{0, -10}},
         true,
         false,
         false,
         false,
         {0.5, 0.525}},
        {"inverted y moves down",
         {0.5, 0.5},
         {0, 0},
         {1, 1},
         {120, 40},
         {{0, -10}},
         false,
         false,
         false,
         true,
         {0.5, 0.25}},
        {"12 px right on 120 px over [-1, 1]",
         {0, 0},
         {-1, -1},
         {1, 1},
         {120, 40},
         {{12, 0}},
         false,
         false,
         false,
         false,
         {0.2, 0}},
        {"inverted x", {0, 0}, {-1, -1}, {1, 1}, {120, 40}, {{12, 0}}, false, false, true, false, {-0.2, 0}},
        {"clamped at the range",
         {0.9, 0.9},
         {0, 0},
         {1, 1},
         {120, 40},
         {{120, -40}},
         false,
         false,
         false,
         false,
         {1, 1}},
        {"Ctrl: both by the larger step",
         {0.2, 0.2},
         {0, 0},
         {1, 1},
         {100, 40},
         {{10, -4}},
         false,
         true,
         false,
         false,
         {0.3, 0.3}},
        {"Ctrl: cut so that both stay in range",
         {0.2, 0.9},
         {0, 0},
         {1, 1},
         {100, 40},
         {{30, 0}},
         false,
         true,
         false,
         false,
         {0.3, 1.0}},
        {"Ctrl: cut by the other range",
         {0.95, 0.5},
         {0, 0},
         {1, 2},
         {100, 40},
         {{0, -20}},
         false,
         true,
         false,
         false,
         {1.0, 0.55}},
        {"an empty x range keeps x",
         {0.5, 0.5},
         {0.5, 0},
         {0.5, 1},
         {120, 40},
         {{10, -10}},
         false,
         false,
         false,
         false,
         {0.5, 0.75}},
        {"a zero-width pad keeps the value",
         {0.5, 0.5},
         {0, 0},
         {1, 1},
         {0, 40},
         {{10, -10}},
         false,
         false,
         false,
         false,
         {0.5, 0.5}},
        {"two steps",
         {0, 0},
         {0, 0},
         {1, 1},
         {100, 100},
         {{10, 0}, {10, 0}},
         false,
         false,
         false,
         false,
         {0.2, 0}},
    };
    for (const row& r : rows)
    {
        auto* pad = place(new slider_2d("pad", 3, r.start, r.min_value, r.max_value), {50, 50}, r.size);
        pad->invert_x_ = r.invert_x;
        pad->invert_y_ = r.invert_y;
        // A zero-sized pad cannot be pressed through the root: it is pressed by hand.
        const vector2i at = r.size.x() > 0 ? vector2i(r.size.x() / 2, r.size.y() / 2) : vector2i(0, 0);
        if (r.size.x() > 0)
        {
            gesture(pad, at, r.moves, r.shift, r.ctrl);
        }
        else
        {
            mouse_event m;
            m.type = 0;
            pad->on_mouse(m);
            m.type = 3;
            m.position = r.moves[0];
            m.shift = r.shift;
            pad->on_mouse(m);
        }
        EXPECT_NEAR(pad->value_.x(), r.expected.x(), 1e-9) << r.what;
        EXPECT_NEAR(pad->value_.y(), r.expected.y(), 1e-9) << r.what;
        window_->remove_item(pad, true);
        received_.clear();
    }
}

TEST_F(value_slider_test, pad_events_first_and_final_flags_and_undo)
{
    auto* pad = place(new slider_2d("pad", 3, {0.5, 0.5}, {0, 0}, {1, 1}), {50, 50}, {100, 40});
    gesture(pad, {50, 20}, {});
    std::vector<event> got = events_of(3);
    ASSERT_EQ(got.size(), 1u) << "a release without motion: one final event";
    EXPECT_TRUE(got[0].nru);
    EXPECT_FALSE(got[0].b);
    EXPECT_EQ(got[0].type, item_type::slider_2d);

    pad->undoable_ = true;
    gesture(pad, {50, 20}, {{10, 0}, {10, 0}});
    got = events_of(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].b) << "first change of the gesture";
    EXPECT_FALSE(got[1].b);
    EXPECT_FALSE(got[0].nru);
    EXPECT_TRUE(got[2].nru);
    EXPECT_NEAR(got[2].ad, 0.7, 1e-9);
    ASSERT_TRUE(got[2].undo_event && got[2].redo_event);
    EXPECT_NEAR(got[2].undo_event->ad, 0.5, 1e-9);
    EXPECT_NEAR(got[2].redo_event->ad, 0.7, 1e-9);

    event e(item_type::slider_2d, 3);
    e.et = 12;
    e.ad = 0.1;
    e.bd = 0.2;
    pad->apply_event(e);
    EXPECT_EQ(pad->value_, vector2d(0.1, 0.2));
    EXPECT_EQ(pad->value_text_, "0.10 0.20");
    EXPECT_TRUE(events_of(3).empty());

    // Ctrl+Alt+click restores the default.
    const vector2i o = pad->get_absolute_position() + vector2i(5, 5);
    system::set_modifier_keys(true, false, true);
    root()->handle_mouse_button(o.x(), o.y(), 0, 0);
    system::set_modifier_keys(false, false, false);
    root()->handle_mouse_button(o.x(), o.y(), 0, 1);
    EXPECT_EQ(pad->value_, vector2d(0.5, 0.5));
}

TEST_F(value_slider_test, pad_editor_takes_a_pair_one_number_for_both_and_refuses_non_finite_parts)
{
    auto* pad = place(new slider_2d("pad", 3, {0.1, 0.1}, {0, 0}, {1, 1}), {50, 50}, {100, 40});
    pad->set_edit_precision(2);
    struct row
    {
        const char* typed;
        vector2d expected;
    };
    const row rows[] = {
        {"0.5 0.25", {0.5, 0.25}}, {"3", {3, 3}}, {"inf 0.5", {3, 0.5}}, {"nan", {3, 0.5}},
        {"0.2 word", {0.2, 0.5}},
    };
    for (const row& r : rows)
    {
        double_click(pad);
        ASSERT_NE(pad->value_editor_w_, nullptr) << r.typed;
        EXPECT_TRUE(pad->edit_enable_);
        type_into_editor(r.typed);
        EXPECT_EQ(pad->value_editor_w_, nullptr) << r.typed;
        EXPECT_FALSE(pad->edit_enable_);
        EXPECT_EQ(pad->value_, r.expected) << r.typed;
    }
    std::vector<event> got = events_of(3);
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().nru);

    pad->edit_unclamped_ = false;
    root()->set_focus(pad);
    root()->handle_key(key_f2, 1);
    ASSERT_NE(pad->value_editor_w_, nullptr);
    auto* editor = dynamic_cast<label*>(root()->get_focus());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->get_label(), "0.20 0.50") << "written with the edit precision";
    type_into_editor("3 -2");
    EXPECT_EQ(pad->value_, vector2d(1, 0)) << "clamped";
}

TEST_F(value_slider_test, pad_tooltip_and_xml)
{
    slider_2d pad("Lens", 3, {0.5, 1.0 / 3.0}, {0, 0}, {1, std::numeric_limits<double>::infinity()});
    pad.set_tooltip("shift");
    EXPECT_EQ(pad.get_tooltip(), "Lens\nvalue : 0.5 0.33333333\nmin : 0 0\nmax : 1 0\nshift");

    pad.set_invert_x(true);
    pad.precision_ = 3;
    pad.mouse_precision_ = 0.5;
    pad.slider_size_ = 90;
    std::ostringstream os;
    pad.write(os);
    const std::string text = os.str();
    EXPECT_EQ(text.rfind("<slider_2d>\n<slider_2d_item> ", 0), 0u);
    EXPECT_NE(text.find("<max_value> 1 0 </max_value> <mouse_precision> 0.5 </mouse_precision> "
                        "<slider_size> 90 </slider_size> <slider_precision> 3 </slider_precision> "
                        "<slider_edit_precision> -1 </slider_edit_precision> <show_value> 1 </show_value> "
                        "<editable> 1 </editable> </slider_2d>\n"),
              std::string::npos)
        << text;
    slider_2d back("", 1, {0, 0}, {0, 0}, {0, 0});
    std::istringstream is(text);
    back.read(is);
    EXPECT_NEAR(back.value_.y(), 1.0 / 3.0, 1e-5);
    EXPECT_EQ(back.max_value_, vector2d(1, 0));
    EXPECT_EQ(back.precision_, 3);
    EXPECT_EQ(back.slider_size_, 90);
    EXPECT_EQ(back.value_text_, "0.500 0.333");

    std::istringstream broken("<slider_2d> <value> 1 1 <editable> 0 </editable>");
    back.read(broken);
    EXPECT_GE(count_logged("token == \"</value>\""), 1);
    EXPECT_GE(count_logged("token == \"</slider_2d>\""), 1);
}

// ---- Time-code bar ----

TEST_F(value_slider_test, bar_shows_the_timecode_and_its_constructor_clamps)
{
    slider_ltc bar("pos", 4, 1830, 0, 3000);
    EXPECT_EQ(bar.timecode_text_, "00:01:01:00");
    slider_ltc low("pos", 4, 0, -10, 100);
    EXPECT_EQ(low.min_value_, 0);
    slider_ltc crossed("pos", 4, 0, 10, 5);
    EXPECT_EQ(crossed.max_value_, 10);

    timing::time two_seconds(2'000'000.0);
    two_seconds.set_frame_rate(25000);
    bar.time_.set_frame_rate(25000);
    bar.set_timecode(two_seconds, false);
    EXPECT_EQ(bar.get_value(), 50);
    EXPECT_EQ(bar.timecode_text_, "00:00:02:00");
}

TEST_F(value_slider_test, bar_drags_by_range_over_width_and_leaves_empty_ranges_alone)
{
    struct row
    {
        const char* what;
        double start, min_value, max_value;
        int width;
        int dx;
        bool shift;
        double expected;
    };
    const row rows[] = {
        {"10 px on 120 px over [0, 1200]", 0, 0, 1200, 120, 10, false, 100},
        {"with Shift", 0, 0, 1200, 120, 10, true, 10},
        {"clamped", 1150, 0, 1200, 120, 10, false, 1200},
        {"backwards", 500, 0, 1200, 120, -12, false, 380},
        {"an empty range", 50, 50, 50, 120, 10, false, 50},
    };
    for (const row& r : rows)
    {
        auto* bar =
            place(new slider_ltc("pos", 4, r.start, r.min_value, r.max_value), {100, 100}, {r.width, 20});
        gesture(bar, {60, 10}, {{r.dx, 0}}, r.shift);
        EXPECT_DOUBLE_EQ(bar->get_value(), r.expected) << r.what;
        const std::vector<event> got = events_of(4);
        ASSERT_EQ(got.size(), 2u) << r.what;
        EXPECT_TRUE(got[0].b) << r.what;
        EXPECT_TRUE(got[1].nru) << r.what;
        EXPECT_DOUBLE_EQ(got[1].d, r.expected) << r.what;
        window_->remove_item(bar, true);
    }

    // A zero-width bar has no step.
    slider_ltc narrow("pos", 4, 10, 0, 100);
    narrow.size_ = {0, 20};
    mouse_event m;
    m.type = 0;
    narrow.on_mouse(m);
    m.type = 3;
    m.position = {10, 0};
    narrow.on_mouse(m);
    EXPECT_EQ(narrow.get_value(), 10);
    EXPECT_EQ(slider_ltc("pos", 4, 10, 5, 5).get_fill_width(120), 118) << "empty range: full";
    EXPECT_EQ(slider_ltc("pos", 4, 600, 0, 1200).get_fill_width(122), 60);
}

TEST_F(value_slider_test, bar_editor_takes_timecodes_offsets_and_clamps_when_asked)
{
    auto* bar = place(new slider_ltc("pos", 4, 100, 0, 3000), {100, 100}, {120, 20});
    bar->undoable_ = true;
    struct row
    {
        const char* typed;
        bool unclamped;
        double expected;
    };
    const row rows[] = {
        {"+00:00:01:00", true, 130}, {"", true, 130},
        {"00:02:00:00", true, 3600}, {"00:02:00:00", false, 3000},
        {"00:00:10:00", true, 300},
    };
    for (const row& r : rows)
    {
        bar->edit_unclamped_ = r.unclamped;
        const double before = bar->get_value();
        double_click(bar);
        ASSERT_NE(bar->value_editor_w_, nullptr) << r.typed;
        received_.clear();
        type_into_editor(r.typed);
        EXPECT_EQ(bar->value_editor_w_, nullptr);
        EXPECT_FALSE(bar->edit_enable_);
        EXPECT_DOUBLE_EQ(bar->get_value(), r.expected) << r.typed;
        const std::vector<event> got = events_of(4);
        ASSERT_EQ(got.size(), 1u) << r.typed;
        EXPECT_TRUE(got[0].nru);
        EXPECT_EQ(bool(got[0].undo_event), before != r.expected) << r.typed;
        if (got[0].undo_event)
        {
            EXPECT_DOUBLE_EQ(got[0].undo_event->d, before);
        }
    }
}

TEST_F(value_slider_test, bar_xml_round_trip_and_apply_event)
{
    slider_ltc bar("pos", 4, 250, 10, 900);
    bar.editable_ = false;
    std::ostringstream os;
    bar.write(os);
    EXPECT_NE(
        os.str().find(" </slider_ltc_item> <value> 250 </value> <min_value> 10 </min_value> <max_value> "
                      "900 </max_value> <show_value> 1 </show_value> <editable> 0 </editable> "
                      "</slider_ltc>\n"),
        std::string::npos);
    slider_ltc back("", 1, 0, 0, 0);
    std::istringstream is(os.str());
    back.read(is);
    EXPECT_EQ(back.get_value(), 250);
    EXPECT_EQ(back.max_value_, 900);
    EXPECT_FALSE(back.editable_);
    EXPECT_EQ(back.timecode_text_, bar.timecode_text_);

    event e(item_type::slider_ltc, 4, 5000.0);
    e.et = 12;
    back.apply_event(e);
    EXPECT_EQ(back.get_value(), 5000) << "not clamped";
}

} // namespace
} // namespace krel::kglui::test
