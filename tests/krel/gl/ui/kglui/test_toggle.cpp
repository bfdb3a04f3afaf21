// Toggles through the root's mouse and key entries: flip on release or on
// press, cancel by leaving, the side-icon zone, F2 rules, the in-place editor
// as a pop-up and its rename events, undo sub-events, silent apply_event,
// text elision and XML; and the five looks drawn on a real context (llvmpipe
// under Xvfb), read back against colours computed on the CPU, with the list
// item's row looks and the combo's frame, which reuse the same drawing.
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/ui_canvas_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

constexpr int32_t key_f2 = 113;
constexpr int32_t key_enter = 13;
constexpr int32_t key_escape = 27;

class toggle_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 400;
        root()->screen_height_ = 300;
        window_ = add_window(1, "window", {0, 0});
        window_->set_size(400, 300);
        window_->set_position(0, 0);
        record_application_events();
    }

    toggle* place(toggle* t, const vector2i& at, const vector2i& size = {100, 20})
    {
        window_->add_item(t);
        t->placement_ = 0;
        t->set_position(at.x(), at.y());
        t->set_size(size.x(), size.y());
        return t;
    }

    vector2i origin(item* it) { return it->get_absolute_position(); }
    void press(item* it, int x, int y) { at(it, x, y, 0, 0); }
    void release(item* it, int x, int y) { at(it, x, y, 0, 1); }
    void drag(item* it, int x, int y) { at(it, x, y, -1, -1); }
    // As the host window reports it: press, release, then the double click.
    void double_click(item* it, int x, int y)
    {
        press(it, x, y);
        release(it, x, y);
        at(it, x, y, 0, 4);
    }
    void at(item* it, int x, int y, int button, int type)
    {
        const vector2i o = origin(it);
        if (type == 0 || type == 4)
            root()->handle_mouse_move(o.x() + x, o.y() + y);
        root()->handle_mouse_button(o.x() + x, o.y() + y, button, type);
    }
    void key(int32_t code)
    {
        root()->handle_key(code, 1);
        root()->handle_key(code, 3);
    }
    void type_text(const std::string& text)
    {
        // As SDL reports typing: the key goes down, then its character.
        for (char c : text)
        {
            const int32_t code = std::toupper(uint8_t(c));
            root()->handle_key(code, 1);
            root()->handle_char(uint32_t(uint8_t(c)));
            root()->handle_key(code, 3);
        }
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

    std::vector<event> renames_of(int32_t id)
    {
        std::vector<event> found;
        for (event& e : events_of(id))
            if (e.et == 7)
                found.push_back(std::move(e));
        return found;
    }

    widget* window_ = nullptr;
};

TEST_F(toggle_test, a_click_flips_once_on_release_or_on_press_and_leaving_cancels)
{
    auto* t = place(new toggle("Loop", 7, false), {20, 20});
    struct step
    {
        int type; // 0 press, 1 release, 3 drag, 4 double click
        int x, y;
    };
    struct row
    {
        const char* what;
        bool on_press;
        std::vector<step> steps;
        std::vector<bool> values; // the b of each value event
    };
    const row rows[] = {
        {"press and release inside", false, {{0, 5, 5}, {1, 5, 5}}, {true}},
        {"drag out then release", false, {{0, 5, 5}, {3, 150, 5}, {1, 150, 5}}, {}},
        {"out and back in, edges included",
         false,
         {{0, 5, 5}, {3, 150, 5}, {3, 100, 20}, {1, 100, 20}},
         {true}},
        {"on press: the press flips, the release does nothing", true, {{0, 5, 5}, {1, 5, 5}}, {true}},
        {"on press: leaving does not undo it", true, {{0, 5, 5}, {3, 150, 5}, {1, 150, 5}}, {true}},
    };
    for (const row& r : rows)
    {
        t->value_ = false;
        t->action_on_mouse_down_ = r.on_press;
        for (const step& s : r.steps)
        {
            if (s.type == 3)
                drag(t, s.x, s.y);
            else
                at(t, s.x, s.y, 0, s.type);
        }
        std::vector<bool> values;
        for (const event& e : events_of(7))
        {
            EXPECT_EQ(e.et, 12) << r.what;
            EXPECT_EQ(e.type, item_type::toggle) << r.what;
            values.push_back(e.b);
        }
        EXPECT_EQ(values, r.values) << r.what;
        EXPECT_EQ(t->value_, !r.values.empty()) << r.what;
        EXPECT_FALSE(t->pressed_) << r.what;
    }
    EXPECT_FALSE(t->on_mouse(mouse_event{{}, {}, {}, {5, 5}, 0, 2})) << "the right button is not handled";
}

TEST_F(toggle_test, the_side_icon_zone_never_flips_and_reports_its_own_click)
{
    auto* t = place(new toggle("Row", 8, true), {20, 20}, {100, 20});
    t->side_icon_ = true;
    t->side_icon_size_ = {12, 12};
    // Zone: x in (100 - 12 - 4, 96) = (84, 96), y in (10 - 6, 10 + 6) = (4, 16), bounds outside.
    struct probe
    {
        vector2i p;
        bool inside;
    };
    for (const probe& pr :
         {probe{{90, 10}, true}, probe{{84, 10}, false}, probe{{85, 5}, true}, probe{{96, 10}, false},
          probe{{90, 4}, false}, probe{{90, 15}, true}, probe{{90, 16}, false}})
        EXPECT_EQ(t->in_side_icon_zone(pr.p), pr.inside) << pr.p.x() << "," << pr.p.y();

    root()->handle_mouse_move(origin(t).x() + 90, origin(t).y() + 10);
    EXPECT_TRUE(t->side_icon_hover_);
    press(t, 90, 10);
    release(t, 90, 10);
    std::vector<event> got = events_of(8);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].et, 0);
    EXPECT_TRUE(got[0].b) << "the unchanged value";
    EXPECT_TRUE(t->value_);

    press(t, 90, 10);
    drag(t, 10, 10);
    release(t, 10, 10);
    EXPECT_TRUE(events_of(8).empty()) << "released off the icon: nothing";
    EXPECT_TRUE(t->value_);

    t->editable_ = true;
    double_click(t, 90, 10);
    release(t, 90, 10);
    EXPECT_EQ(t->label_editor_w_, nullptr) << "a double-click on the icon opens no editor";
    EXPECT_EQ(events_of(8).size(), 2u) << "the click and the double click on the icon";
    EXPECT_TRUE(t->value_);
    root()->handle_mouse_move(origin(t).x() + 10, origin(t).y() + 10);
    EXPECT_FALSE(t->side_icon_hover_);
}

TEST_F(toggle_test, f2_opens_the_editor_only_without_modifiers_on_an_editable_toggle)
{
    auto* t = place(new toggle("Cue", 9, false), {20, 20});
    root()->set_focus(t);
    key(key_f2);
    EXPECT_EQ(t->label_editor_w_, nullptr) << "not editable";

    t->set_editable(true);
    system::set_modifier_keys(false, true, false);
    key(key_f2);
    EXPECT_EQ(t->label_editor_w_, nullptr) << "Shift held";
    system::set_modifier_keys(false, false, false);

    key(key_f2);
    ASSERT_NE(t->label_editor_w_, nullptr);
    EXPECT_TRUE(t->read_only_);
    EXPECT_EQ(root()->pop_up_, t->label_editor_w_);
    pop_up_widget* first = t->label_editor_w_;
    t->on_key(key_f2, 1);
    EXPECT_EQ(t->label_editor_w_, first) << "a second F2 while editing does nothing";
    EXPECT_EQ(count_logged("label_editor_w_ == 0"), 0);
}

TEST_F(toggle_test, the_editor_renames_after_enter_and_reports_the_old_text_after_escape)
{
    auto* t = place(new toggle("Cue", 9, false), {20, 20}, {120, 20});
    t->set_editable(true);
    t->undo_flags_.set_bit_value(1, true);
    double_click(t, 10, 10);
    ASSERT_NE(t->label_editor_w_, nullptr);
    auto* editor = static_cast<label*>(t->label_editor_w_->get_child(0, item_type::label));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(root()->get_focus(), editor);
    EXPECT_EQ(editor->get_id(), invalid_id);
    EXPECT_EQ(editor->cursor_, ibeam_cursor);
    editor->anchor_pos_ = 0;
    editor->marker_pos_ = 3;
    type_text("Intro");
    key(key_enter);
    std::vector<event> got = renames_of(9);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].et, 7);
    EXPECT_EQ(got[0].s, "Intro");
    EXPECT_EQ(got[0].sd, "Cue");
    ASSERT_TRUE(got[0].undo_event && got[0].redo_event);
    EXPECT_EQ(got[0].undo_event->s, "Cue");
    EXPECT_EQ(got[0].redo_event->s, "Intro");
    EXPECT_EQ(got[0].redo_event->sd, "Cue");
    EXPECT_EQ(t->get_label(), "Intro");
    EXPECT_EQ(t->label_editor_w_, nullptr);
    EXPECT_FALSE(t->read_only_);
    EXPECT_EQ(root()->pop_up_, nullptr);

    double_click(t, 10, 10);
    ASSERT_NE(t->label_editor_w_, nullptr);
    type_text("zzz");
    key(key_escape);
    got = renames_of(9);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].s, "Intro") << "Escape reports the old text";
    EXPECT_EQ(t->get_label(), "Intro");
    EXPECT_FALSE(t->read_only_);
}

TEST_F(toggle_test, a_toggle_deleted_while_its_edit_event_waits_is_never_called)
{
    auto* t = place(new toggle("Cue", 9, false), {20, 20});
    t->set_editable(true);
    double_click(t, 10, 10);
    ASSERT_NE(t->label_editor_w_, nullptr);
    type_text("x");
    events_of(9);
    // The edit's end is queued, then the row holding the toggle is rebuilt.
    auto* editor = static_cast<label*>(t->label_editor_w_->get_child(0, item_type::label));
    editor->set_edit_mode(false);
    ASSERT_FALSE(root()->internal_events_.empty());
    window_->remove_item(t, true);
    root()->process_events();
    EXPECT_TRUE(events_of(9).empty());
    EXPECT_EQ(root()->pop_up_, nullptr);
}

TEST_F(toggle_test, undo_sub_events_apply_event_and_the_texture_scale)
{
    auto* t = place(new toggle("Mute", 11, false), {20, 20});
    t->undo_flags_.set_bit_value(0, true);
    press(t, 5, 5);
    release(t, 5, 5);
    std::vector<event> got = events_of(11);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].b);
    ASSERT_TRUE(got[0].undo_event && got[0].redo_event);
    EXPECT_FALSE(got[0].undo_event->b);
    EXPECT_TRUE(got[0].redo_event->b);
    EXPECT_EQ(got[0].undo_event->et, 12);
    EXPECT_EQ(got[0].undo_event->id, 11);

    event e(item_type::toggle, 11, false);
    e.et = 12;
    t->apply_event(e);
    EXPECT_FALSE(t->value_);
    event other(item_type::toggle, 12, true);
    other.et = 12;
    t->apply_event(other);
    EXPECT_FALSE(t->value_) << "another id";
    event rename(item_type::toggle, 11, false);
    rename.et = 7;
    rename.s = "Solo";
    t->apply_event(rename);
    EXPECT_EQ(t->get_label(), "Solo");
    EXPECT_TRUE(events_of(11).empty()) << "apply_event sends nothing";

    gl::texture_2d picture(false);
    t->set_texture(picture, 2.5);
    EXPECT_EQ(t->texture_scale_, 1.0);
    t->set_texture(picture, -1);
    EXPECT_EQ(t->texture_scale_, 0.0);
}

TEST_F(toggle_test, text_that_does_not_fit_ends_in_dots_and_none_when_dots_do_not_fit)
{
    auto* t = place(new toggle("A rather long toggle name", 13, false), {20, 20}, {200, 20});
    t->update_size();
    EXPECT_EQ(t->display_label_, "A rather long toggle name");
    const int32_t dots = text_width("...");
    t->set_size(text_width("A rather") + dots + 8, 20);
    t->update_size();
    EXPECT_EQ(t->display_label_.substr(t->display_label_.size() - 3), "...");
    EXPECT_LE(text_width(t->display_label_), t->get_width() - 8);
    EXPECT_EQ(t->text_size_.x(), text_width(t->display_label_));

    t->set_label("i");
    t->set_size(dots + 8 - 1, 20);
    t->update_size();
    ASSERT_LE(text_width("i"), dots - 1);
    EXPECT_EQ(t->display_label_, "") << "no text when the dots do not fit, even if the text would";
    EXPECT_EQ(t->text_size_.x(), 0);

    t->side_icon_ = true;
    t->side_icon_size_ = {12, 12};
    t->set_label("Name");
    t->set_size(text_width("Name") + 8 + 16, 20);
    t->update_size();
    EXPECT_EQ(t->display_label_, "Name") << "room for the side icon";
    t->set_size(text_width("Name") + 8 + 15, 20);
    t->update_size();
    EXPECT_NE(t->display_label_, "Name");
}

TEST_F(toggle_test, xml_round_trip_and_a_foreign_block_left_alone)
{
    toggle t("Loop", 14, true);
    t.action_on_mouse_down_ = true;
    t.editable_ = true;
    std::ostringstream os;
    t.write(os);
    const std::string text = os.str();
    EXPECT_EQ(text.rfind("<toggle>\n<toggle_item> ", 0), 0u);
    EXPECT_NE(text.find(" </toggle_item> <value> 1 </value> <action_on_mouse_down> 1 </action_on_mouse_down> "
                        "<editable> 1 </editable> </toggle>\n"),
              std::string::npos);
    toggle back("", 1, false);
    std::istringstream is(text);
    back.read(is);
    EXPECT_TRUE(back.value_);
    EXPECT_TRUE(back.action_on_mouse_down_);
    EXPECT_TRUE(back.editable_);
    EXPECT_EQ(back.get_id(), 14);

    std::istringstream foreign("<button> x");
    back.value_ = false;
    back.read(foreign);
    std::string next;
    foreign >> next;
    EXPECT_EQ(next, "<button>");
    EXPECT_FALSE(back.value_);

    std::istringstream broken("<toggle> <value> 1 <editable> 0 </editable> </toggle>");
    back.read(broken);
    EXPECT_GE(count_logged("token == \"</value>\""), 1);
}

// ---- Drawing on a real context ----

constexpr int canvas_width = 160;
constexpr int canvas_height = 96;

using gl::test::rgba;

rgba shade(double r, double g, double b)
{
    auto byte = [](double v) { return (unsigned char)std::lround(std::clamp(v, 0.0, 1.0) * 255.0); };
    return {byte(r), byte(g), byte(b), 255};
}

std::string text_of(const rgba& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

class toggle_draw_test : public ui_canvas_fixture
{
  protected:
    toggle_draw_test() : ui_canvas_fixture(canvas_width, canvas_height) {}

    void SetUp() override
    {
        ui_canvas_fixture::SetUp();
        root()->draw_color_ = {1.0, 0.8, 0.4, 1.0};
        root()->accent_color_ = {1.0, 0.0, 0.0, 1.0};
        root()->second_accent_color_ = {0.0, 0.0, 1.0, 1.0};
    }

    std::vector<rgba> draw()
    {
        draw_frame();
        return picture();
    }

    static rgba at(const std::vector<rgba>& picture, int x, int y)
    {
        return picture[size_t(y) * canvas_width + size_t(x)];
    }

    toggle* add_toggle(int32_t skin, bool value, vector2i size = {60, 20})
    {
        auto* t = new toggle("", 5, value);
        t->set_skin_type(skin);
        t->placement_ = 0;
        t->set_position(20, 20);
        t->set_size(size.x(), size.y());
        window_->add_item(t);
        return t;
    }
};

TEST_F(toggle_draw_test, flat_highlight_and_framed_looks_match_their_colours)
{
    // IC = (1, 0.8, 0.4); G1 red, G2 blue.
    struct row
    {
        const char* what;
        int32_t skin;
        bool value;
        bool hover;
        vector2i probe; // relative to the toggle
        rgba expected;
    };
    const rgba ic04 = shade(0.4, 0.32, 0.16);
    const row rows[] = {
        {"flat on: gradient frame starts at G1", 15, true, false, {0, 10}, shade(1, 0, 0)},
        {"flat on: gradient frame ends near G2",
         15,
         true,
         false,
         {59, 10},
         shade(1.0 / 120, 0, 1 - 1.0 / 120)},
        {"flat on: inner IC x 0.4", 15, true, false, {30, 10}, ic04},
        {"flat off: frame OFF (framed)", 15, false, false, {0, 10}, shade(0.1, 0.1, 0.1)},
        {"flat off: inner", 15, false, false, {30, 10}, shade(0.16, 0.16, 0.16)},
        {"flat off hovered: white at 0.25 over the inner",
         15,
         false,
         true,
         {30, 10},
         shade(0.16 * 0.75 + 0.25, 0.16 * 0.75 + 0.25, 0.16 * 0.75 + 0.25)},
        {"skin 16: red frame", 16, false, false, {0, 10}, shade(0.9, 0, 0)},
        {"skin 123: underline", 123, false, false, {30, 19}, shade(0.55 * 0.6, 0.55 * 0.6, 0.55 * 0.6)},
        {"skin 123 off: no inner quad", 123, false, false, {30, 10}, shade(0, 0, 0)},
        {"skin 46 on: IC x 0.4 x 0.2", 46, true, false, {30, 10}, shade(0.08, 0.064, 0.032)},
        {"skin 46 off: 0.2 x 0.05", 46, false, false, {30, 10}, shade(0.01, 0.01, 0.01)},
        {"skin 57 on: IC x 0.4 x 0.4", 57, true, false, {30, 10}, shade(0.16, 0.128, 0.064)},
        {"skin 57 off: no body", 57, false, false, {30, 10}, shade(0, 0, 0)},
        {"skin 57 off hovered: the highlight only", 57, false, true, {30, 10}, shade(0.25, 0.25, 0.25)},
        {"skin 78: black frame", 78, true, false, {0, 10}, shade(0, 0, 0)},
        {"skin 78 on: IC x 0.4", 78, true, false, {30, 10}, ic04},
        {"skin 78 off: white x 0.2", 78, false, false, {30, 10}, shade(0.2, 0.2, 0.2)},
    };
    for (const row& r : rows)
    {
        toggle* t = add_toggle(r.skin, r.value);
        t->hovered_ = r.hover;
        const std::vector<rgba> picture = draw();
        const vector2i o = t->get_absolute_position();
        const rgba got = at(picture, o.x() + r.probe.x(), o.y() + r.probe.y());
        EXPECT_TRUE(gl::test::near(got, r.expected, 4)) << r.what << ": " << text_of(got);
        window_->remove_item(t, true);
    }
}

TEST_F(toggle_draw_test, list_items_draw_row_shades_the_selection_colour_and_the_inset_body)
{
    struct row
    {
        const char* what;
        int32_t skin;
        int32_t row_index;
        bool selected;
        bool hover;
        vector2i probe; // relative to the item
        rgba expected;
    };
    const double even = 0.1176;
    const double odd = 0.1764;
    const row rows[] = {
        {"123, row 0: the dark shade", 123, 0, false, false, {30, 10}, shade(even, even, even)},
        {"123, row 1: the lighter shade", 123, 1, false, false, {30, 10}, shade(odd, odd, odd)},
        {"123, row 2: dark again", 123, 2, false, false, {30, 10}, shade(even, even, even)},
        {"123, selected odd row: the selection colour", 123, 1, true, false, {30, 10},
         shade(0.2313, 0.5372, 0.396)},
        {"123: one pixel inset on the left", 123, 0, false, false, {0, 10}, shade(0, 0, 0)},
        {"123: one pixel inset at the top", 123, 0, false, false, {30, 0}, shade(0, 0, 0)},
        {"123: the body starts one pixel in", 123, 0, false, false, {1, 10}, shade(even, even, even)},
        {"46: the body fills the item", 46, 0, false, false, {0, 0}, shade(even, even, even)},
        {"57: the body fills the item", 57, 1, false, false, {0, 19}, shade(odd, odd, odd)},
        {"123 hovered: white at 0.25 over the body", 123, 0, false, true, {30, 10},
         shade(even * 0.75 + 0.25, even * 0.75 + 0.25, even * 0.75 + 0.25)},
    };
    for (const row& r : rows)
    {
        auto* it = new list_item("", 1);
        it->set_skin_type(r.skin);
        it->row_index_ = r.row_index;
        it->value_ = r.selected;
        it->hovered_ = r.hover;
        it->placement_ = 0;
        it->set_position(20, 20);
        it->set_size(60, 20);
        window_->add_item(it);
        const std::vector<rgba> picture = draw();
        const vector2i o = it->get_absolute_position();
        const rgba got = at(picture, o.x() + r.probe.x(), o.y() + r.probe.y());
        EXPECT_TRUE(gl::test::near(got, r.expected, 4)) << r.what << ": " << text_of(got);
        window_->remove_item(it, true);
    }
}

TEST_F(toggle_draw_test, rows_dragged_over_their_list_show_a_white_insertion_line)
{
    auto* rows = new list("rows", 7, true, false, true, {0, 0});
    rows->placement_ = 0;
    rows->set_position(10, 10);
    window_->add_item(rows);
    rows->set_items_size(100, 16);
    for (int k = 0; k < 3; ++k)
        rows->add_item(new list_item("", k));
    window_->update_size();
    const item* second = rows->items_[1];
    // Over the top half of the second row: the line goes just above it.
    rows->drop_position_ = second->position_ + vector2i(20, 3);
    rows->drag_over_ = true;
    rows->internal_drag_over_ = true;
    const vector2i marker = rows->get_drop_marker_position();
    std::vector<rgba> picture = draw();
    const vector2i o = rows->get_absolute_position() + marker;
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 50, o.y()), shade(1, 1, 1), 4))
        << text_of(at(picture, o.x() + 50, o.y()));
    const rgba row_body = at(picture, o.x() + 50, o.y() + 8);
    EXPECT_FALSE(gl::test::near(row_body, shade(1, 1, 1), 40)) << "only a line: " << text_of(row_body);

    // With Ctrl and drops into rows allowed, the row under the pointer
    // lights up instead and no line is drawn.
    rows->drop_into_with_ctrl_ = true;
    system::set_modifier_keys(true, false, false);
    picture = draw();
    system::set_modifier_keys(false, false, false);
    EXPECT_TRUE(rows->get_list_item(1)->drag_over_);
    EXPECT_FALSE(gl::test::near(at(picture, o.x() + 50, o.y()), shade(1, 1, 1), 40));
}

TEST_F(toggle_draw_test, combo_frame_and_background_in_the_interface_colour)
{
    // IC = (1, 0.8, 0.4): the frame at brightness 0.7 (2.0 while hovered),
    // the background inset by a pixel at 0.35, or the first colour. The
    // quads carry no colour of their own, so in mode 3 the brightness scales
    // both the drawing colour and, in the program, the result.
    struct row
    {
        const char* what;
        bool hover;
        bool automatic;
        vector2i probe;
        rgba expected;
    };
    const row rows[] = {
        {"frame", false, true, {0, 10}, shade(0.49, 0.392, 0.196)},
        {"frame while hovered", true, true, {0, 10}, shade(1.0, 1.0, 1.0)},
        {"background", false, true, {20, 10}, shade(0.1225, 0.098, 0.049)},
        {"background in its own colour", false, false, {20, 10}, shade(0.0, 0.5, 0.25)},
    };
    for (const row& r : rows)
    {
        auto* c = new combo("", 9);
        c->placement_ = 0;
        c->set_position(20, 20);
        c->set_size(100, 20);
        c->hovered_ = r.hover;
        c->auto_colors_ = r.automatic;
        c->color_ = {0.0, 0.5, 0.25, 1.0};
        window_->add_item(c);
        const std::vector<rgba> picture = draw();
        const vector2i o = c->get_absolute_position();
        const rgba got = at(picture, o.x() + r.probe.x(), o.y() + r.probe.y());
        EXPECT_TRUE(gl::test::near(got, r.expected, 4)) << r.what << ": " << text_of(got);
        window_->remove_item(c, true);
    }
}

TEST_F(toggle_draw_test, pills_use_radius_5_and_4_on_10_pixels_and_the_right_pill_is_mirrored)
{
    // Skin 15 is always flat: the pill needs a skin that leaves the look to the shape.
    toggle* left = add_toggle(7, true, {40, 10});
    left->shape_ = 2;
    left->update_geometry({0, 0}, 1.0);
    ASSERT_EQ(left->draw_ranges_.size(), 2u) << "no highlight when not lit";
    const auto& g = left->geometry();
    // Shape 0's fan: centre (5, 5), first point at 90 degrees -> (5, 0), last at 270 -> (5, 10).
    EXPECT_NEAR(g[0].x, 5, 1e-4);
    EXPECT_NEAR(g[0].y, 0, 1e-4);
    EXPECT_NEAR(g[30].y, 10, 1e-4);
    EXPECT_NEAR(g[15].x, 0, 1e-4) << "the leftmost point at 180 degrees";
    // Shape 1's fan: radius 4.
    EXPECT_NEAR(g[35 + 15].x, 1, 1e-4);
    EXPECT_NEAR(g[35].y, 1, 1e-4);
    EXPECT_EQ(left->draw_ranges_[1][1].count, 4);
    left->hovered_ = true;
    left->update_geometry({0, 0}, 1.0);
    EXPECT_EQ(left->draw_ranges_.size(), 3u);
    EXPECT_LE(left->geometry().size(), 120u);

    // Read back: a left pill leaves its top-left corner clear, a right pill
    // its top-right corner.
    left->hovered_ = false;
    left->set_size(40, 20);
    std::vector<rgba> picture = draw();
    vector2i o = left->get_absolute_position();
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 1, o.y() + 1), shade(0, 0, 0), 4)) << "rounded left";
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 39, o.y()), shade(1, 0, 0), 4))
        << "square right: G1 outline " << text_of(at(picture, o.x() + 39, o.y()));
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 20, o.y() + 10), shade(0.4, 0.32, 0.16), 4))
        << text_of(at(picture, o.x() + 20, o.y() + 10));
    left->shape_ = 3;
    picture = draw();
    EXPECT_TRUE(gl::test::near(at(picture, o.x() + 38, o.y() + 1), shade(0, 0, 0), 4))
        << "rounded right " << text_of(at(picture, o.x() + 38, o.y() + 1));
    EXPECT_TRUE(gl::test::near(at(picture, o.x(), o.y()), shade(1, 0, 0), 4))
        << "square left " << text_of(at(picture, o.x(), o.y()));
}

TEST_F(toggle_draw_test, look_selection_by_skin_and_shape)
{
    toggle t("", 1, false);
    struct row
    {
        int32_t skin;
        int32_t shape;
        int32_t look;
    };
    for (const row& r :
         {row{15, 0, 0}, row{123, 2, 0}, row{46, 0, 1}, row{57, 3, 1}, row{78, 0, 2}, row{181, 0, 3},
          row{7, 2, 3}, row{182, 0, 4}, row{7, 3, 4}, row{7, 1, 0}, row{7, 0, 5}, row{200, 0, 5}})
    {
        t.skin_type_ = r.skin;
        t.shape_ = r.shape;
        EXPECT_EQ(t.look(), r.look) << r.skin << " shape " << r.shape;
    }
}

TEST_F(toggle_draw_test, skin_texture_looks_take_their_size_and_show_the_on_state)
{
    // A skin type with textures: state 3 when on, 1 when off.
    int32_t width = 0;
    int32_t height = 0;
    int32_t skin = 0;
    toggle probe("", 1, false);
    for (int32_t type = 1; type < 400 && skin == 0; ++type)
    {
        probe.skin_type_ = type;
        gl::texture* on = nullptr;
        if (probe.look() == 5 && root()->skin_.get_texture_size(type, 1, width, height) && width > 4 &&
            height > 4 && width < 100 && height < 60 && root()->skin_.get_texture(type, 3, 0, on))
            skin = type;
    }
    ASSERT_NE(skin, 0) << "the skin has textures";
    toggle* t = add_toggle(skin, false);
    t->set_skin_type(skin);
    EXPECT_EQ(t->get_size(), vector2i(width, height)) << "takes its texture's size";
    EXPECT_FALSE(t->show_label_);
    const std::vector<rgba> off = draw();
    t->value_ = true;
    const std::vector<rgba> on = draw();
    const vector2i o = t->get_absolute_position();
    bool differs = false;
    for (int y = 0; y < height && !differs; ++y)
        for (int x = 0; x < width && !differs; ++x)
            differs = !gl::test::near(at(off, o.x() + x, o.y() + y), at(on, o.x() + x, o.y() + y), 3);
    EXPECT_TRUE(differs) << "on and off show different states";
}

} // namespace
} // namespace krel::kglui::test
