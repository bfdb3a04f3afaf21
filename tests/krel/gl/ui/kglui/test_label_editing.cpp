// Editing a label through the root's key, character and mouse entries: the
// key tables as (keys, modifiers) -> (text, anchor, caret, events), the text
// modes as (mode, previous text, typed keys) -> (shown, final, event), the
// clipboard, and the mouse.
#include "krel/clipboard.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/timing/time.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace krel::kglui::test
{
namespace
{

// One step of a sequence: a key going down (with modifiers) or a typed text.
struct step
{
    int32_t key = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    std::string typed;
};

step key(int32_t k)
{
    return {k, false, false, false, {}};
}
step ctrl(int32_t k)
{
    return {k, true, false, false, {}};
}
step shift(int32_t k)
{
    return {k, false, true, false, {}};
}
step ctrl_shift(int32_t k)
{
    return {k, true, true, false, {}};
}
step type(const std::string& text)
{
    step s;
    s.typed = text;
    return s;
}

// The key whose press comes before a typed character, as a keyboard sends it.
int32_t key_of(char c)
{
    if (c >= '0' && c <= '9')
        return c;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z')
        return c;
    switch (c)
    {
    case ' ':
        return 32;
    case '.':
        return 190;
    case ',':
        return 188;
    case '-':
        return 189;
    case '/':
        return 191;
    case ':':
        return 186;
    default:
        return 187;
    }
}

class label_editing_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        record_application_events();
        window_ = add_window(1);
    }

    label* make(int32_t mode, const std::string& text)
    {
        auto* l = new label("", 5);
        l->editable_ = true;
        l->set_text_mode(mode, "Search");
        l->set_text(text);
        window_->add_item(l);
        root()->set_focus(l);
        return l;
    }

    void run(const std::vector<step>& steps)
    {
        for (const step& s : steps)
        {
            system::set_modifier_keys(s.ctrl, s.shift, s.alt);
            if (s.typed.empty())
            {
                root()->handle_key(s.key, 1);
                root()->handle_key(s.key, 3);
            }
            for (char c : s.typed)
            {
                root()->handle_key(key_of(c), 1);
                root()->handle_char(uint8_t(c));
                root()->handle_key(key_of(c), 3);
            }
        }
        system::set_modifier_keys(false, false, false);
        root()->process_events();
    }

    std::vector<event> text_events() const
    {
        std::vector<event> found;
        for (const event& e : received_)
            if (e.et == 7 && e.type == 21)
                found.push_back(e);
        return found;
    }

    widget* window_ = nullptr;
};

TEST_F(label_editing_test, the_key_tables_move_select_delete_and_end_the_edit)
{
    struct row
    {
        const char* what;
        int32_t mode;
        std::string text;
        std::vector<step> steps;
        std::string result;
        int32_t anchor;
        int32_t caret;
        bool still_editing;
    };
    const row rows[] = {
        {"opening selects all, typing replaces it", 0, "hello", {type("x")}, "x", 1, 1, true},
        {"mode 4 opens on the first number", 4, "1920 1080", {}, "1920 1080", 0, 4, true},
        {"Left collapses onto the start", 0, "hello", {key(37)}, "hello", 0, 0, true},
        {"Right collapses onto the end",
         0,
         "hello",
         {key(36), key(39), shift(39), key(39)},
         "hello",
         2,
         2,
         true},
        {"Shift+Home keeps the larger end",
         0,
         "abcdef",
         {key(35), key(37), key(37), shift(37), shift(36)},
         "abcdef",
         4,
         0,
         true},
        {"Shift+End keeps the smaller end",
         0,
         "abcdef",
         {key(36), key(39), shift(39), shift(35)},
         "abcdef",
         1,
         6,
         true},
        {"Home then End", 0, "abc", {key(36), key(35)}, "abc", 3, 3, true},
        {"Delete at the end changes nothing", 0, "abc", {key(35), key(46)}, "abc", 3, 3, true},
        {"Backspace removes the byte before", 0, "abc", {key(35), key(8)}, "ab", 2, 2, true},
        {"Delete removes the selection", 0, "abc", {key(46)}, "", 0, 0, true},
        {"Ctrl+Left stops after a separator",
         0,
         "one two three",
         {key(35), ctrl(37)},
         "one two three",
         8,
         8,
         true},
        {"Ctrl+Left twice lands on the space",
         0,
         "one two",
         {key(35), ctrl(37), ctrl(37)},
         "one two",
         3,
         3,
         true},
        {"Ctrl+Right stops on a separator", 0, "one two", {key(36), ctrl(39)}, "one two", 3, 3, true},
        {"Ctrl+Right from a separator steps past it",
         0,
         "one two",
         {key(36), ctrl(39), ctrl(39)},
         "one two",
         4,
         4,
         true},
        {"word moves use ':' in mode 6", 6, "12:34:56:07", {key(35), ctrl(37)}, "12:34:56:07", 9, 9, true},
        {"Ctrl+Shift+Left selects a word", 0, "ab cd", {key(35), ctrl_shift(37)}, "ab cd", 5, 3, true},
        {"Ctrl+A selects everything", 0, "abc", {key(36), ctrl('A')}, "abc", 0, 3, true},
        {"Enter ends the edit", 0, "abc", {type("z"), key(13)}, "z", 1, 1, false},
        {"Ctrl+Enter breaks a line in mode 2", 2, "ab", {key(35), ctrl(13), type("c")}, "ab\nc", 4, 4, true},
        {"Ctrl+Enter ends a one-line edit", 0, "ab", {ctrl(13)}, "ab", 0, 2, false},
        {"Shift+Down keeps the column",
         2,
         "abc\ndef",
         {key(36), key(39), shift(39), shift(40)},
         "abc\ndef",
         1,
         6,
         true},
        {"Ctrl+Q types nothing", 0, "", {type("a"), ctrl('Q')}, "a", 1, 1, true},
        {"mode 4 Tab toggles the numbers", 4, "1920 1080", {key(9)}, "1920 1080", 5, 9, true},
        {"mode 4 Tab back", 4, "1920 1080", {key(9), key(9)}, "1920 1080", 0, 4, true},
        {"mode 4 Space picks the second number", 4, "1 2", {key(36), key(32)}, "1 2", 2, 3, true},
        {"mode 4 keeps its space", 4, "1 2", {key(36), key(39), key(46), key(39), key(8)}, "1 2", 2, 2, true},
        {"mode 6 Tab to the next field", 6, "12:34:56:07", {key(36), key(9)}, "12:34:56:07", 3, 5, true},
        {"mode 6 Tab wraps from the last", 6, "12:34:56:07", {key(35), key(9)}, "12:34:56:07", 0, 2, true},
        {"mode 6 Shift+Tab wraps to the last",
         6,
         "12:34:56:07",
         {key(36), shift(9)},
         "12:34:56:07",
         9,
         11,
         true},
        {"mode 6 Shift+Tab back one",
         6,
         "12:34:56:07",
         {key(36), key(9), key(9), shift(9)},
         "12:34:56:07",
         3,
         5,
         true},
    };
    for (const row& r : rows)
    {
        label* l = make(r.mode, r.text);
        l->set_edit_mode(true);
        l->ignore_next_char_ = false;
        run(r.steps);
        EXPECT_EQ(l->get_label(), r.result) << r.what;
        EXPECT_EQ(l->anchor_pos_, r.anchor) << r.what;
        EXPECT_EQ(l->marker_pos_, r.caret) << r.what;
        EXPECT_EQ(l->editing_, r.still_editing) << r.what;
        window_->remove_item(l, true);
    }
}

TEST_F(label_editing_test, home_at_the_start_is_not_consumed_and_an_unhandled_key_counts_when_it_types)
{
    label* l = make(0, "");
    l->set_edit_mode(true);
    EXPECT_FALSE(l->on_key(36, 1));
    EXPECT_FALSE(l->on_key(112, 1)) << "F1 types nothing";
    EXPECT_TRUE(l->on_key('Q', 1));
}

TEST_F(label_editing_test, ctrl_backspace_cuts_a_path_one_part_at_a_time)
{
    label* l = make(0, "media/clips/intro");
    l->set_edit_mode(true);
    run({key(35), ctrl(8)});
    EXPECT_EQ(l->get_label(), "media/clips");
    run({key(37), key(37), ctrl(8)});
    EXPECT_EQ(l->get_label(), "media") << "wherever the caret is";
    run({ctrl(8)});
    EXPECT_EQ(l->get_label(), "");
}

TEST_F(label_editing_test, one_event_per_edit_and_escape_reports_the_old_text_with_an_empty_previous_text)
{
    label* l = make(0, "old");
    l->set_edit_mode(true);
    root()->handle_char('x');
    root()->process_events();
    EXPECT_EQ(l->get_label(), "old") << "the character of the key that opened the edit is dropped";
    run({type("new"), key(13)});
    ASSERT_EQ(text_events().size(), 1u);
    EXPECT_EQ(text_events()[0].s, "new");
    EXPECT_EQ(text_events()[0].sd, "old");

    received_.clear();
    l->set_edit_mode(true);
    run({type("zzz"), key(27)});
    ASSERT_EQ(text_events().size(), 1u);
    EXPECT_EQ(text_events()[0].s, "new");
    EXPECT_EQ(text_events()[0].sd, "");
    EXPECT_EQ(l->get_label(), "new");

    // A search field reports every change and the end of the edit once more.
    received_.clear();
    label* search = make(1, "");
    search->set_edit_mode(true);
    run({type("ab"), key(8), key(13)});
    const std::vector<event> events = text_events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].s, "a");
    EXPECT_EQ(events[1].s, "ab");
    EXPECT_EQ(events[2].s, "a");
    EXPECT_EQ(events[3].s, "a");

    // Losing the focus ends the edit and reports it.
    received_.clear();
    search->set_edit_mode(true);
    root()->set_focus(nullptr);
    root()->process_events();
    EXPECT_FALSE(search->editing_);
    EXPECT_EQ(text_events().size(), 1u);
}

TEST_F(label_editing_test, altgr_types_while_ctrl_or_alt_alone_do_not)
{
    label* l = make(0, "");
    l->set_edit_mode(true);
    l->ignore_next_char_ = false;
    system::set_modifier_keys(true, false, true);
    EXPECT_TRUE(root()->handle_char('@'));
    system::set_modifier_keys(false, false, true);
    EXPECT_TRUE(root()->handle_char('q'));
    system::set_modifier_keys(false, false, false);
    EXPECT_EQ(l->get_label(), "@");
    EXPECT_TRUE(root()->handle_char(9)) << "control characters are swallowed";
    EXPECT_EQ(l->get_label(), "@");
}

std::string python_value(const std::string& expression)
{
    const std::string command =
        "python3 -c 'print(\"%.4f\" % eval(\"" + expression + "\", {\"sqrt\": __import__(\"math\").sqrt}))'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    char buffer[128] = {};
    if (fgets(buffer, sizeof buffer, pipe.get()) == nullptr)
        return {};
    std::string value(buffer);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

TEST_F(label_editing_test, text_modes_accept_refuse_and_convert_what_is_typed)
{
    timing::time::set_default_frame_rate(0);
    const std::string ten_seconds = timing::time(0, 0, 10, 0).to_timecode_string();
    struct row
    {
        int32_t mode;
        std::string previous;
        std::string typed;
        std::string shown;
        std::string final_text;
    };
    const row rows[] = {
        {3, "", "1,5", "1.5", "1.5"},
        {3, "", "1.5.", "1.5", "1.5"},
        {3, "", "1-", "1", "1"},
        {3, "", "-", "-", "-"},
        {4, "", "1920 1080 ", "1920 1080", "1920 1080"},
        {4, "", " 5", " 5", " 5"},
        {5, "", "2*(3+4)", "2*(3+4)", "14.0000"},
        {5, "", "1/8", "1/8", "0.1250"},
        {5, "", "x2", "2", "2.0000"},
        {5, "", "2-5", "2-5", "-3.0000"},
        {5, "", "7%4", "7%4", "3.0000"},
        {6, ten_seconds, "+5", "+5", timing::time(0, 0, 10, 5).to_timecode_string()},
        {6, ten_seconds, "-10:00", "-10:00", timing::time(0, 0, 0, 0).to_timecode_string()},
        {6, ten_seconds, "123410", "123410", timing::time(0, 12, 34, 10).to_timecode_string()},
        {6, ten_seconds, "1.2.3.4", "1:2:3:4", timing::time(1, 2, 3, 4).to_timecode_string()},
        {6, ten_seconds, "1:2:3:4:", "1:2:3:4", timing::time(1, 2, 3, 4).to_timecode_string()},
        {6, ten_seconds, "", "", ""},
        {6, ten_seconds, "99999999999:00", "99999999999:00", "99999999999:00"},
    };
    for (const row& r : rows)
    {
        label* l = make(r.mode, r.previous);
        l->set_edit_mode(true);
        run({key(46), type(r.typed)});
        EXPECT_EQ(l->get_label(), r.shown) << "mode " << r.mode << " typed " << r.typed;
        received_.clear();
        run({key(13)});
        EXPECT_EQ(l->get_label(), r.final_text) << "mode " << r.mode << " typed " << r.typed;
        ASSERT_EQ(text_events().size(), 1u);
        EXPECT_EQ(text_events()[0].s, r.final_text);
        window_->remove_item(l, true);
    }
}

TEST_F(label_editing_test, pasted_expressions_and_patterns_follow_the_mode_rules)
{
    // The clipboard is the X server's, shared by every test process: all
    // clipboard cases stay in this one test.
    auto paste = [this](label* l, const std::string& text)
    {
        clipboard::instance()->set_data(clipboard_data::from_text(text));
        run({ctrl('V')});
    };
    label* l = make(5, "");
    l->set_edit_mode(true);
    paste(l, "sqrt(2)");
    EXPECT_EQ(l->get_label(), "") << "starts with a letter";
    paste(l, "2*sqrt(2)");
    run({key(13)});
    EXPECT_EQ(l->get_label(), "2.8284");
    EXPECT_EQ(l->get_label(), python_value("2*sqrt(2)"));
    // The last one is beyond the fixed buffer of ordinary values.
    for (const std::string expression : {"2*(3+4)", "1/8", "(1+2)*3-4/5", "3e45*2"})
    {
        l->set_edit_mode(true);
        paste(l, expression);
        run({key(13)});
        EXPECT_EQ(l->get_label(), python_value(expression)) << expression;
    }
    // No named constants: these stay as typed.
    for (const std::string text : {"2*pi", "2*_pi"})
    {
        l->set_edit_mode(true);
        paste(l, text);
        run({key(13)});
        EXPECT_EQ(l->get_label(), text);
    }

    label* named = make(7, "");
    named->validation_pattern_ = "[a-z]+";
    named->set_edit_mode(true);
    run({type("ab1c")});
    EXPECT_EQ(named->get_label(), "abc");
    paste(named, "Dx");
    EXPECT_EQ(named->get_label(), "abc");
    paste(named, "xy");
    EXPECT_EQ(named->get_label(), "abcxy");
    // Some tens of kilobytes would overflow the matcher's recursion.
    paste(named, std::string(40000, 'a'));
    EXPECT_EQ(named->get_label(), "abcxy");

    // Copy puts the selection on the clipboard; an empty paste changes nothing.
    run({key(36), shift(39), shift(39), ctrl('C')});
    EXPECT_EQ(clipboard::instance()->get_data().to_text(), "ab");
    paste(named, "");
    EXPECT_EQ(named->get_label(), "abcxy");
    EXPECT_EQ(named->anchor_pos_, 0);
    EXPECT_EQ(named->marker_pos_, 2);

    label* plain = make(0, "");
    plain->set_edit_mode(true);
    clipboard_data other("other_type");
    clipboard::instance()->set_data(other);
    run({ctrl('V')});
    EXPECT_EQ(plain->get_label(), "");
}

TEST_F(label_editing_test, parse_time_text_and_validate_regex_on_their_own)
{
    timing::time value(0.0);
    EXPECT_FALSE(parse_time_text("", value));
    EXPECT_TRUE(parse_time_text("1:00", value));
    EXPECT_EQ(value, timing::time(0, 0, 1, 0));
    EXPECT_TRUE(parse_time_text("+x:5", value)) << "a field that is not a number counts 0";
    EXPECT_EQ(value, timing::time(0, 0, 1, 5));
    const timing::time kept = value;
    EXPECT_FALSE(parse_time_text("99999999999999999999999", value)) << "saturated, outside the range";
    EXPECT_FALSE(parse_time_text("99999999999:00:00:00", value));
    EXPECT_EQ(value, kept);

    EXPECT_TRUE(validate_regex("anything", ""));
    EXPECT_TRUE(validate_regex("-12", "\\x2D?\\d*"));
    EXPECT_FALSE(validate_regex("1-2", "\\x2D?\\d*"));
    try
    {
        validate_regex("a", "[unclosed");
        ADD_FAILURE() << "an invalid pattern throws";
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("Exception in validate_regex() - ", 0), 0u);
    }

    label l("", 1);
    l.set_text("-5x");
    l.set_input_pattern("\\x2D?\\d*");
    EXPECT_EQ(l.text_mode_, 7);
    EXPECT_EQ(l.validation_pattern_, "\\x2D?\\d*");
}

TEST_F(label_editing_test, the_mouse_places_the_caret_drags_a_selection_and_double_click_picks_a_word)
{
    label* l = make(6, "12:34:56:07");
    l->set_auto_size(false);
    l->set_size(300, line_height() + 4);
    l->set_text_alignment(1, 0);
    auto at_column = [&](int32_t column)
    { return l->text_margin_x_ + text_width(l->get_label().substr(0, size_t(column))) + 1; };
    mouse_event m;
    m.button = 0;
    m.type = 0;
    m.position_in_item = {at_column(1), 2};
    EXPECT_TRUE(l->on_mouse(m)) << "a press opens an editable label";
    EXPECT_TRUE(l->editing_);
    EXPECT_TRUE(l->on_mouse(m));
    EXPECT_EQ(l->marker_pos_, 1);
    EXPECT_TRUE(l->mouse_selecting_);
    EXPECT_TRUE(l->on_key('A', 1)) << "keys are swallowed while selecting";
    m.type = 3;
    m.position_in_item = {at_column(4), 2};
    l->on_mouse(m);
    m.type = 1;
    l->on_mouse(m);
    EXPECT_FALSE(l->mouse_selecting_);
    EXPECT_EQ(l->anchor_pos_, 1);
    EXPECT_EQ(l->marker_pos_, 4);

    m.type = 4;
    m.position_in_item = {at_column(4), 2};
    l->on_mouse(m);
    EXPECT_EQ(l->anchor_pos_, 3);
    EXPECT_EQ(l->marker_pos_, 5) << "34 in mode 6";
    l->set_edit_mode(false);
    l->text_mode_ = 0;
    l->set_edit_mode(true);
    l->on_mouse(m);
    EXPECT_EQ(l->anchor_pos_, 0);
    EXPECT_EQ(l->marker_pos_, 11) << "the whole text in mode 0";
    m.position_in_item = {290, 2};
    l->set_text("ab cd ");
    l->on_mouse(m);
    EXPECT_EQ(l->marker_pos_, 6) << "past the end of a line ending in a separator: nothing";
}

} // namespace
} // namespace krel::kglui::test
