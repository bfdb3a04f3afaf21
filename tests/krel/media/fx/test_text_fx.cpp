// The text effects: the countdown's date and time texts, the time left and
// its card, and the time code's sources, box and position events.
#include "krel/font/font_manager_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/media/fx/countdown_fx.h"
#include "krel/media/fx/time_code_fx_impl.h"
#include "krel/show/time_code_data.h"
#include "tests/krel/media/fx/fx_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::media::fx
{
namespace
{

using test::rgba;

timing::date_time at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return timing::date_time(int16_t(y), int16_t(mo), int16_t(d), 0, int16_t(h), int16_t(mi), int16_t(s),
                             int16_t(ms));
}

struct drawn_text
{
    std::string text;
    float x, y;
    int32_t alignment;
};

TEST(countdown_texts, dates_and_times_take_only_the_parts_within_their_limits)
{
    struct row
    {
        const char* text;
        int y, m, d;
    };
    // Starting from 2020-03-04 each time.
    const row dates[] = {
        {"2030-05-01", 2030, 5, 1},
        {"2011-12-31", 2020, 3, 4},
        {"2012-01-01", 2012, 1, 1},
        {"2499-12-31", 2499, 12, 31},
        {"2500-01-01", 2020, 3, 4},
        {"2025-13-01", 2025, 3, 4},
        {"2025-00-10", 2025, 3, 4},
        {"2025-02-31", 2025, 2, 31},
        {"2025-02-32", 2025, 2, 4},
        {"2025-02-00", 2025, 2, 4},
        {"2025-06-15 08:00", 2025, 6, 15},
        {"2025", 2020, 3, 4},
        {"2025-07", 2025, 3, 4},
        {"", 2020, 3, 4},
        {"x-1-1", 2020, 3, 4},
        {"99999999999999999999-1-1", 2020, 3, 4},
    };
    for (const row& r : dates)
    {
        timing::date_time date(2020, 3, 4);
        countdown_fx::parse_date(r.text, date);
        EXPECT_EQ(std::tuple(int(date.year_), int(date.month_), int(date.day_)), std::tuple(r.y, r.m, r.d))
            << r.text;
    }
    struct time_row
    {
        const char* text;
        int h, m, s;
    };
    // Starting from 01:02:03 each time.
    const time_row times[] = {
        {"12:30:45", 12, 30, 45}, {"24:00:00", 1, 2, 3}, {"7", 1, 2, 3},        {"12:60:00", 12, 2, 3},
        {"23:59:59", 23, 59, 59}, {"00:00:00", 0, 0, 0}, {"-1:10:10", 1, 2, 3}, {"10:-5:10", 10, 2, 3},
        {"10:10:60", 10, 10, 3},  {"10:10", 10, 2, 3},   {"5:6:7 pm", 5, 6, 7},
    };
    for (const time_row& r : times)
    {
        timing::date_time date = at(2020, 3, 4, 1, 2, 3);
        countdown_fx::parse_time(r.text, date);
        EXPECT_EQ(std::tuple(int(date.hour_), int(date.minute_), int(date.second_)),
                  std::tuple(r.h, r.m, r.s))
            << r.text;
    }
}

TEST(countdown_texts, the_time_left_in_days_hours_minutes_and_seconds)
{
    struct row
    {
        timing::date_time now;
        const char *days, *hours, *minutes, *seconds;
        bool finished;
    };
    const row rows[] = {
        {at(2030, 4, 28, 22, 30, 15, 400), "02", "01", "29", "45", false},
        {at(2030, 4, 29, 0, 0, 0), "02", "00", "00", "00", false},
        {at(2030, 4, 29, 0, 0, 1), "01", "23", "59", "59", false},
        {at(2030, 4, 30, 23, 59, 59, 999), "00", "00", "00", "01", false},
        {at(2030, 4, 21, 0, 0, 0), "10", "00", "00", "00", false},
        {at(2029, 12, 30, 0, 0, 0), "122", "00", "00", "00", false},
        {at(2030, 5, 1, 0, 0, 0), "00", "00", "00", "00", true},
        {at(2031, 1, 1, 0, 0, 0), "00", "00", "00", "00", true},
    };
    countdown_fx effect;
    effect.set_text(countdown_fx::id_date, "2030-05-01", true);
    effect.set_text(countdown_fx::id_time, "00:00:00", true);
    for (const row& r : rows)
    {
        effect.set_current_date_time(r.now);
        const auto texts = effect.get_remaining_texts();
        EXPECT_EQ(texts.days, r.days) << r.now.to_string();
        EXPECT_EQ(texts.hours, r.hours);
        EXPECT_EQ(texts.minutes, r.minutes);
        EXPECT_EQ(texts.seconds, r.seconds);
        EXPECT_EQ(effect.is_finished(), r.finished) << r.now.to_string();
    }
}

TEST(countdown_texts, scales_read_from_a_file_are_kept_within_reach)
{
    countdown_fx effect;
    std::istringstream is("<countdown_fx> <unknown> 3 </unknown> <scale_y> nan </scale_y> <time> 10:20:30 "
                          "</time> <scale_x> 0 </scale_x> <date> 2031-02-03 </date> </countdown_fx>");
    effect.read(is);
    EXPECT_EQ(effect.target_.get_date_string(), "2031-02-03");
    EXPECT_EQ(effect.target_.hour_, 10);
    EXPECT_EQ(effect.scale_x_, 0.0f) << "kept as read; the drawing takes 0.1";
    EXPECT_EQ(effect.scale_y_, 1.0f) << "no number: unchanged";
}

class text_fx_test : public test::fx_fixture
{
};

TEST_F(text_fx_test, the_countdown_card_lays_its_texts_out_and_draws_glyphs_there)
{
    const int w = 240, h = 120;
    countdown_fx effect;
    effect.set_text(countdown_fx::id_date, "2030-05-01", true);
    effect.set_current_date_time(at(2030, 4, 28, 22, 30, 15, 400));
    effect.days_offset_ = 12;
    effect.time_offset_ = 4;
    effect.title_leading_ = 6;
    effect.pos_x_ = 10; // a tenth of the width to the right
    effect.color_bg_b_ = 50;
    const gl::texture_rectangle input = test::make_texture(2, 2, std::vector<float>(16, 0.25f));
    std::vector<drawn_text> drawn;
    const fx_text_drawer font_manager_draw = effect.draw_text_;
    effect.draw_text_ =
        [&](const std::string& text, float x, float y, const font_description& font, int32_t a)
    {
        drawn.push_back({text, x, y, a});
        font_manager_draw(text, x, y, font, a);
    };
    const test::pixels out = run_effect(effect, w, h, {input});

    font_manager* fonts = font_manager::instance();
    font_description font;
    font.name = fonts->default_font_name_;
    font.size = fonts->default_font_size_;
    const auto width_of = [&](const std::string& t) { return fonts->get_text_width(t, font); };
    const int line = fonts->get_line_height(font);
    const int wd = width_of("02"), wh = width_of("01"), wm = width_of("29"), ws = width_of("45"),
              wc = width_of(":");
    const int total = 12 + 4 * 4 + 2 * wc + wd + wh + wm + ws;
    const int x0 = int(0.1 * w) + w / 2 - total / 2;
    const int y_num = h / 2 + line / 2;
    const int y_title = y_num - 6 - 2 * line;
    const int x1 = x0 + wd + 12, x2 = x1 + wh + 8 + wc, x3 = x2 + wm + 8 + wc;
    const std::vector<drawn_text> expected = {
        {"02", float(x0), float(y_num), 6},
        {"jours", float(x0 + (wd - width_of("jours")) / 2), float(y_title), 6},
        {"01", float(x1), float(y_num), 6},
        {"heures", float(x1 + (wh - width_of("heures")) / 2), float(y_title), 6},
        {":", float(x1 + wh + 4), float(y_num), 6},
        {"29", float(x2), float(y_num), 6},
        {"minutes", float(x2 + (wm - width_of("minutes")) / 2), float(y_title), 6},
        {":", float(x2 + wm + 4), float(y_num), 6},
        {"45", float(x3), float(y_num), 6},
        {"secondes", float(x3 + (ws - width_of("secondes")) / 2), float(y_title), 6},
    };
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(drawn[i].text, expected[i].text);
        EXPECT_EQ(drawn[i].x, expected[i].x) << drawn[i].text;
        EXPECT_EQ(drawn[i].y, expected[i].y) << drawn[i].text;
        EXPECT_EQ(drawn[i].alignment, 6);
    }

    // Text-coloured pixels (grey 1 over the blue card) lie in each number's
    // line box and nowhere above the titles or below the numbers.
    const auto text_pixels = [&](int left, int right, int top, int bottom)
    {
        int count = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
            for (int x = std::max(left, 0); x < std::min(right, w); ++x)
            {
                const rgba p = out.at(x, h - 1 - y); // the card's rows run downwards
                count += p[0] > 0.5f && p[1] > 0.5f;
            }
        return count;
    };
    for (const drawn_text& t : drawn)
        EXPECT_GT(text_pixels(int(t.x), int(t.x) + width_of(t.text), int(t.y) - 2 * line, int(t.y) + line), 0)
            << t.text;
    EXPECT_EQ(text_pixels(0, w, 0, y_title - 2 * line), 0);
    EXPECT_EQ(text_pixels(0, w, y_num + line + 1, h), 0);
    EXPECT_TRUE(test::near_rgba(out.at(1, 1), {0, 0, 0.5f, 1}, 1e-3)) << "the card's background";

    // From the target on the input passes through.
    effect.set_current_date_time(at(2030, 5, 1));
    drawn.clear();
    const test::pixels passed = run_effect(effect, w, h, {input});
    EXPECT_TRUE(drawn.empty());
    EXPECT_TRUE(test::near_rgba(passed.at(w / 2, h / 2), {0.25f, 0.25f, 0.25f, 0.25f}, 1e-3));

    // A scale of 0 read from a file counts as 0.1: ten times as wide a card.
    effect.set_current_date_time(at(2030, 4, 28));
    effect.scale_x_ = 0;
    drawn.clear();
    run_effect(effect, w, h, {input});
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].y, float(y_num));
}

TEST_F(text_fx_test, the_time_code_shows_its_source_in_a_box_where_its_position_says)
{
    const int64_t default_rate = timing::time::get_default_frame_rate();
    timing::time::set_default_frame_rate(30000);
    time_code_fx effect;
    std::vector<drawn_text> drawn;
    effect.draw_text_ =
        [&](const std::string& text, float x, float y, const font_description& font, int32_t a)
    {
        drawn.push_back({text, x, y, a});
        EXPECT_EQ(font.size, 20);
    };
    effect.set_times(
        fx_times(timing::time(3.0e6), timing::time(1.5e6), timing::time(2.0e6), timing::time(1.0e6)));
    struct row
    {
        int32_t source;
        const char* text;
    };
    auto sources = std::make_shared<show::type::time_code_data>();
    show::type::time_code_parameters* ltc = sources->add_parameter();
    ltc->fps = 25000;
    ltc->timecode = 10000024;
    effect.set_time_code_data(sources);
    const row rows[] = {
        {time_code_fx::source_clip, "00:00:01:15"},
        {time_code_fx::source_timeline, "00:00:03:00"},
        {time_code_fx::source_freerun, "00:00:02:00"},
        {time_code_fx::source_auto, "00:00:01:00"},
        {time_code_fx::source_none, "00:00:00:00"},
        {ltc->id, "10:00:00:24"},
        {ltc->id + 1, "00:00:00:00"},
    };
    for (const row& r : rows)
    {
        effect.set_value(time_code_fx::id_source, r.source, true);
        EXPECT_EQ(effect.get_time_code_text(), r.text) << r.source;
    }

    // "Middle" on a 320 x 180 target: the box spans x 100..220 and y 80..100
    // over a white target, the text anchored at its centre.
    effect.set_value(time_code_fx::id_position, 1, true);
    const test::pixels out = run_effect(effect, 320, 180, {}, {1, 1, 1, 1});
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "00:00:00:00");
    EXPECT_EQ(drawn[0].x, 160.0f);
    EXPECT_EQ(drawn[0].y, 90.0f);
    EXPECT_EQ(drawn[0].alignment, 4);
    for (const auto& [x, y, inside] : {std::tuple{100, 80, true},
                                       {219, 99, true},
                                       {160, 90, true},
                                       {99, 90, false},
                                       {220, 90, false},
                                       {160, 79, false},
                                       {160, 100, false}})
        EXPECT_TRUE(test::near_rgba(out.at(x, 179 - y), inside ? rgba{0, 0, 0, 1} : rgba{1, 1, 1, 1}, 1e-3))
            << x << "," << y;

    // Editing an offset makes the position custom; choosing "Top" moves both.
    effect.set_base_id(2000);
    std::vector<fx_parameter*> changed;
    const auto ids = [&]
    {
        std::vector<int32_t> list;
        for (const fx_parameter* p : changed)
            list.push_back(p->id);
        std::sort(list.begin(), list.end());
        return list;
    };
    kglui::event offset(4, 2000 + time_code_fx::id_x_offset);
    offset.d = 0.25;
    ASSERT_TRUE(effect.handle_event(offset, changed));
    EXPECT_EQ(ids(), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(effect.get_parameter(time_code_fx::id_position).value, -1.0);
    changed.clear();
    kglui::event top(4, 2000 + time_code_fx::id_position);
    top.i = 2;
    ASSERT_TRUE(effect.handle_event(top, changed));
    EXPECT_EQ(ids(), (std::vector<int32_t>{6, 7, 8}));
    EXPECT_EQ(effect.pos_x_, 0.5);
    EXPECT_EQ(effect.pos_y_, 0.1667);
    kglui::event query(light_fx::query_event_type, 2000 + time_code_fx::id_background_alpha);
    EXPECT_TRUE(effect.handle_event(query, changed));
    EXPECT_EQ(query.d, 1.0);
    timing::time::set_default_frame_rate(default_rate);
}

} // namespace
} // namespace krel::media::fx
