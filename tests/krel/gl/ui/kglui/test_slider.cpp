// Sliders and scroll bars by their mouse, key and event entries: the value
// text, relative drags with Shift and Ctrl, the default on Ctrl+Alt, the
// wheel, undo sub-events, the value editor, the scroll-bar zones and knob,
// and the divisions that must not run on zero; check boxes, icons and lines
// beside them.
#include "krel/gl/ui/kglui/check_box.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/slider.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

class slider_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        record_application_events();
    }

    static mouse_event mouse(int32_t type, int32_t x, int32_t press_x, bool shift = false, bool ctrl = false,
                             bool alt = false)
    {
        mouse_event m;
        m.type = type;
        m.button = 0;
        m.position = {x, 5};
        m.press_position = {press_x, 5};
        m.position_in_item = {x, 5};
        m.shift = shift;
        m.ctrl = ctrl;
        m.alt = alt;
        return m;
    }

    // A press at 50, moves of `steps` pixels each, the release.
    void drag(slider& s, std::vector<int32_t> steps, bool shift = false, bool ctrl = false)
    {
        s.on_mouse(mouse(0, 50, 50, shift, ctrl));
        for (int32_t step : steps)
            s.on_mouse(mouse(3, 50 + step, 50, shift, ctrl));
        s.on_mouse(mouse(1, 50, 50, shift, ctrl));
    }

    std::vector<event> value_events()
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.et == 12)
                found.push_back(e);
        return found;
    }
};

TEST_F(slider_test, the_value_text_shows_name_and_value_without_a_negative_zero)
{
    slider plain("", 1, 0.5, 0.0, 1.0);
    EXPECT_EQ(plain.value_text_, "0.50");
    EXPECT_EQ(plain.get_size(), vector2i(120, 14));
    slider gain("Gain", 1, 0.5, 0.0, 1.0);
    EXPECT_EQ(gain.value_text_, "Gain: 0.50");
    gain.precision_ = 0;
    gain.set_value(-0.3, true);
    EXPECT_EQ(gain.value_text_, "Gain: 0");
    gain.set_label("Level");
    EXPECT_EQ(gain.value_text_, "Level: 0");
    EXPECT_NE(gain.get_tooltip().find("value : -0.3\nmin : 0\nmax : 1"), std::string::npos);

    // A precision from a file is held to what a double can show.
    std::istringstream huge("<slider>\n<slider_precision> 100000000 </slider_precision> </slider>\n");
    slider read_back("", 1, 0.25, 0.0, 1.0);
    read_back.read(huge);
    EXPECT_EQ(read_back.precision_, 100000000);
    EXPECT_LT(read_back.value_text_.size(), 30u);
    std::istringstream foreign("<button> </button>");
    read_back.read(foreign);
    EXPECT_EQ(foreign.tellg(), 0);

    slider tall("", 1, 0.0, 0.0, 1.0);
    tall.vertical_ = true;
    tall.set_size(100, 14);
    EXPECT_EQ(tall.get_size(), vector2i(14, 100));
}

TEST_F(slider_test, drags_are_relative_and_shift_makes_them_finer)
{
    struct row
    {
        const char* what;
        std::vector<int32_t> steps;
        bool shift;
        bool ctrl;
        double value;
    };
    const row rows[] = {
        {"10 pixels of 100", {10}, false, false, 0.6},
        {"three moves add up", {5, 5, 5}, false, false, 0.65},
        {"Shift", {10}, true, false, 0.51},
        {"Ctrl+Shift", {10}, true, true, 0.5001},
        {"clamped", {80}, false, false, 1.0},
        {"Ctrl leaves the range", {80}, false, true, 1.3},
        {"no movement", {0}, false, false, 0.5},
    };
    for (const row& r : rows)
    {
        slider s("", 3, 0.5, 0.0, 1.0);
        s.set_size(100, 14);
        received_.clear();
        drag(s, r.steps, r.shift, r.ctrl);
        EXPECT_NEAR(s.value_, r.value, 1e-12) << r.what;
        const std::vector<event> events = value_events();
        ASSERT_FALSE(events.empty()) << r.what;
        EXPECT_TRUE(events.front().b) << r.what << ": the first event of the gesture";
        EXPECT_TRUE(events.back().nru) << r.what << ": the last one is final";
        EXPECT_DOUBLE_EQ(events.back().d, s.value_);
    }
    // Shift on 100 pixels over [0, 1]: 0.01 for every ten pixels.
    slider fine("", 3, 0.0, 0.0, 1.0);
    fine.set_size(100, 14);
    drag(fine, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, true);
    EXPECT_NEAR(fine.value_, 0.1, 1e-12);
}

TEST_F(slider_test, ctrl_alt_restores_the_default_and_the_wheel_needs_ase)
{
    slider s("", 4, 0.25, 0.0, 1.0);
    s.set_size(100, 14);
    s.set_value(0.75, false);
    s.on_mouse(mouse(0, 10, 10, false, true, true));
    EXPECT_DOUBLE_EQ(s.value_, 0.25);
    std::vector<event> events = value_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].nru);
    s.on_mouse(mouse(1, 10, 10));

    mouse_event wheel;
    wheel.type = 6;
    wheel.button = 1;
    EXPECT_FALSE(s.on_mouse(wheel));
    s.accepts_scroll_ = true;
    EXPECT_TRUE(s.on_mouse(wheel));
    EXPECT_DOUBLE_EQ(s.value_, 0.30);
    wheel.type = 5;
    wheel.shift = true;
    s.on_mouse(wheel);
    EXPECT_DOUBLE_EQ(s.value_, 0.29);
}

TEST_F(slider_test, undo_sub_events_only_when_the_gesture_changed_the_value)
{
    slider s("", 5, 0.5, 0.0, 1.0);
    s.set_size(100, 14);
    s.undoable_ = true;
    drag(s, {0});
    std::vector<event> events = value_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].b);
    EXPECT_EQ(events[0].undo_event, nullptr);

    received_.clear();
    drag(s, {10});
    events = value_events();
    ASSERT_FALSE(events.empty());
    ASSERT_NE(events.back().undo_event, nullptr);
    EXPECT_DOUBLE_EQ(events.back().undo_event->d, 0.5);
    EXPECT_DOUBLE_EQ(events.back().redo_event->d, 0.6);

    // Taking over an event addressed to it changes the value, sends nothing.
    received_.clear();
    event e;
    e.id = 5;
    e.et = 12;
    e.d = 2.5;
    s.apply_event(e);
    EXPECT_DOUBLE_EQ(s.value_, 2.5) << "not clamped";
    EXPECT_TRUE(value_events().empty());
}

TEST_F(slider_test, divisions_by_zero_leave_the_value_alone)
{
    slider narrow("", 6, 0.5, 0.0, 1.0);
    narrow.item::set_size(0, 14);
    drag(narrow, {10});
    EXPECT_DOUBLE_EQ(narrow.value_, 0.5) << "zero width";

    slider flat("", 6, 0.5, 0.5, 0.5);
    flat.set_size(100, 14);
    drag(flat, {10});
    EXPECT_DOUBLE_EQ(flat.value_, 0.5) << "max equal to min";
    EXPECT_TRUE(std::isfinite(flat.value_));

    // A scroll bar whose parent does not scroll.
    auto* window = add_window(7);
    window->set_size(200, 100);
    auto* bar = new slider("", invalid_id, 0.5, 0.0, 1.0);
    bar->set_skin_type(6);
    bar->vertical_ = true;
    bar->item::set_size(80, 10);
    window->add_item(bar);
    EXPECT_DOUBLE_EQ(bar->get_knob_fraction(), 1.0);
    mouse_event m;
    m.button = 0;
    m.type = 0;
    m.position_in_item = {5, 40};
    m.position = m.press_position = {5, 40};
    bar->on_mouse(m);
    const double pressed = bar->value_;
    m.type = 3;
    m.position = {5, 50};
    bar->on_mouse(m);
    EXPECT_DOUBLE_EQ(bar->value_, pressed);
}

TEST_F(slider_test, the_value_editor_opens_on_f2_or_double_click_and_keeps_or_clamps_what_is_typed)
{
    for (const bool unclamped : {true, false})
    {
        auto* window = add_window(8);
        auto* s = new slider("Level", 9, 0.5, 0.0, 1.0);
        s->edit_unclamped_ = unclamped;
        window->add_item(s);
        root()->set_focus(s);
        received_.clear();
        root()->handle_key(113, 1);
        ASSERT_TRUE(s->edit_enable_);
        ASSERT_NE(s->value_editor_w_, nullptr);
        auto* editor = static_cast<label*>(s->value_editor_w_->items_.at(0));
        EXPECT_EQ(editor->get_label(), "0.500000");
        EXPECT_EQ(editor->text_mode_, 5);
        root()->handle_key('5', 1);
        root()->handle_char('5');
        root()->handle_key(13, 1);
        root()->process_events();
        EXPECT_FALSE(s->edit_enable_);
        EXPECT_EQ(s->value_editor_w_, nullptr);
        EXPECT_DOUBLE_EQ(s->value_, unclamped ? 5.0 : 1.0);
        const std::vector<event> events = value_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].nru);
        root()->remove_top_container(window, true);
    }

    // Double-click opens it too; a typed value that is not finite is refused.
    auto* window = add_window(10);
    auto* s = new slider("", 11, 0.5, 0.0, 1.0);
    window->add_item(s);
    mouse_event dbl;
    dbl.type = 4;
    dbl.button = 0;
    s->on_mouse(dbl);
    ASSERT_TRUE(s->edit_enable_);
    root()->handle_key('1', 1);
    for (char c : std::string("1/0"))
        root()->handle_char(uint8_t(c));
    root()->handle_key(13, 1);
    root()->process_events();
    EXPECT_DOUBLE_EQ(s->value_, 0.5);
    EXPECT_FALSE(s->edit_enable_);
    EXPECT_EQ(count_logged("edit_enable_ == false"), 0);
}

TEST_F(slider_test, scroll_bar_zones_knob_and_steps)
{
    auto* window = add_window(12);
    window->set_auto_size(false);
    window->set_size(100, 100);
    for (int i = 0; i < 10; ++i)
        window->add_item(new plain_item("row", 100 + i));
    ASSERT_TRUE(window->vertical_scroll_shown_);
    slider* bar = window->vertical_scroll_bar_;
    const double fraction = bar->get_knob_fraction();
    EXPECT_NEAR(fraction, double(window->size_.y()) / window->content_size_.y(), 1e-9);

    const int32_t w = bar->size_.x();
    const int32_t h = bar->size_.y();
    const int32_t a = h + 5;
    EXPECT_EQ(bar->get_scroll_zone({h / 2, 2}), 1);
    EXPECT_EQ(bar->get_scroll_zone({h / 2, w - 2}), 3);
    EXPECT_EQ(bar->get_scroll_zone({h / 2, w - a - 1}), 5);
    EXPECT_EQ(bar->get_scroll_zone({h / 2, a + 1}), 2) << "the knob starts at the top at value 0";

    // Clicks on the buttons and the track step by 5 and 10 percent.
    struct row
    {
        int32_t along;
        double value;
    };
    bar->value_ = 0.5;
    for (const row r : {row{2, 0.45}, row{w - 2, 0.5}, row{w - a - 1, 0.6}})
    {
        mouse_event m;
        m.button = 0;
        m.type = 0;
        m.position_in_item = {h / 2, r.along};
        bar->on_mouse(m);
        m.type = 1;
        bar->on_mouse(m);
        EXPECT_NEAR(bar->value_, r.value, 1e-12) << r.along;
    }
    // The container scrolls through its bar.
    root()->process_events();
    EXPECT_NEAR(window->get_vertical_scroll(), 0.6, 1e-12);
    EXPECT_LT(window->get_scroll_offset(), 0);
}

TEST_F(slider_test, a_check_box_flips_once_per_completed_click_and_sizes_to_its_text)
{
    check_box box("Loop", 20, false);
    EXPECT_EQ(box.get_size().x(), box.get_size().y() + text_width("Loop") + 4);
    EXPECT_EQ(box.display_label_, "Loop") << "its own width has room for its whole caption";
    box.set_auto_size(false);
    box.set_size(box.get_size().y() + text_width("Loop") - 2, box.get_size().y());
    EXPECT_EQ(box.display_label_.substr(box.display_label_.size() - 3), "...");
    mouse_event m;
    m.button = 0;
    m.position_in_item = {3, 3};
    for (int32_t type : {0, 1, 0, 3, 1})
    {
        m.type = type;
        m.position_in_item = type == 3 ? vector2i(500, 3) : vector2i(3, 3);
        box.on_mouse(m);
    }
    std::vector<event> events = value_events();
    ASSERT_EQ(events.size(), 1u) << "the second press was dragged outside";
    EXPECT_EQ(events[0].type, item_type::check_box);
    EXPECT_TRUE(events[0].b);
    EXPECT_TRUE(box.value_);
    event other;
    other.id = 21;
    other.et = 12;
    other.b = false;
    box.apply_event(other);
    EXPECT_TRUE(box.value_);
    other.id = 20;
    box.apply_event(other);
    EXPECT_FALSE(box.value_);
}

TEST_F(slider_test, a_splitter_dragged_15_pixels_in_three_moves_reports_15)
{
    line splitter(10, 200, 2.0f, true, 30);
    splitter.set_manipulable(true);
    EXPECT_EQ(splitter.cursor_, 32644);
    mouse_event m;
    m.button = 0;
    m.type = 0;
    m.position = {100, 50};
    splitter.on_mouse(m);
    m.type = 3;
    for (int32_t x : {104, 110, 113})
    {
        m.position = {x, 50 + x};
        splitter.on_mouse(m);
    }
    m.type = 1;
    m.position = {115, 50};
    splitter.on_mouse(m);
    root()->process_events();
    double along = 0.0;
    int steps = 0;
    for (const event& e : received_)
        if (e.et == 8)
        {
            along += e.ad;
            EXPECT_EQ(e.bd, 0.0);
            ++steps;
        }
    EXPECT_EQ(steps, 4);
    EXPECT_DOUBLE_EQ(along, 15.0);

    received_.clear();
    line fixed(10, 200, 2.0f, true, 31);
    m.type = 0;
    EXPECT_TRUE(fixed.on_mouse(m));
    m.type = 3;
    fixed.on_mouse(m);
    root()->process_events();
    EXPECT_TRUE(received_.empty());

    std::stringstream xml;
    splitter.write(xml);
    line read_back("", 32);
    read_back.read(xml);
    EXPECT_TRUE(read_back.manipulable_);
    EXPECT_TRUE(read_back.vertical_);
    EXPECT_FLOAT_EQ(read_back.line_width_, 2.0f);
    EXPECT_EQ(read_back.cursor_, arrow_cursor) << "reading leaves the cursor alone";

    icon picture("Preview", 33);
    std::stringstream icon_xml;
    picture.write(icon_xml);
    icon icon_back("", 33);
    icon_back.read(icon_xml);
    EXPECT_EQ(icon_back.get_label(), "Preview");
    EXPECT_EQ(count_logged("KREL_ASSERT"), 0);
}

} // namespace
} // namespace krel::kglui::test
