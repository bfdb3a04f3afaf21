// The time bar: division steps against a python3 transcription (readable
// steps, the minimum of 4 frames, one doubling), ticks bounded by what the
// parent shows, labels read back as time codes, drags and double-clicks
// through the root's mouse entry, a bar without duration or width that
// leaves the time alone, the reference label's fade, and the XML block.
#include "krel/gl/ui/kglui/time_bar_widget.h"
#include "krel/gl/ui/kglui/widget.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"
#include "tests/krel/gl/ui/kglui/python_formulas.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

// The bar draws with GL: a context of its own, whatever ran before.
class time_bar_test : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
        timing::time::set_default_frame_rate(0);
        root()->screen_width_ = 2000;
        root()->screen_height_ = 600;
        host_ = add_window(1, "window", {0, 0});
        host_->set_auto_size(false);
        host_->set_size(2000, 600);
        host_->set_position(0, 0);
        record_application_events();
    }

    time_bar_widget* add(int64_t total_frames, int width)
    {
        auto* bar = new time_bar_widget(30);
        host_->add_item(bar);
        bar->placement_ = 0;
        bar->set_position(0, 100);
        bar->size_ = {width, 30};
        bar->max_time_frame_.set_frame(total_frames);
        return bar;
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

    void TearDown() override
    {
        tear_down_ui();
        gl::test::gpu_fixture::TearDown();
    }

    widget* host_ = nullptr;
};

TEST_F(time_bar_test, division_steps_follow_the_formula)
{
    const char* script = R"(
def formula(total, w, interval, min_interval):
    fps = 30
    raw = interval / w * total
    f = int(raw)
    hours = f // (fps * 3600)
    minutes = (f // (fps * 60)) % 60
    seconds = (f // fps) % 60
    frames = f % fps
    n = lambda v: 1 if v < 2 else (2 if v < 10 else (5 if v < 30 else 15))
    if hours >= 1: readable = hours * 3600 * fps
    elif minutes >= 1: readable = (minutes - minutes % n(minutes)) * 60 * fps
    elif seconds >= 1: readable = (seconds - seconds % n(seconds)) * fps
    elif frames >= 1: readable = frames - frames % n(frames)
    else: readable = raw
    m = max(readable, 4)
    s = w * m / total
    if s < min_interval:
        m = int(max(2 * m, 1)); s = max(2 * s, 1)
    return [m, s]
)";
    std::vector<std::vector<double>> cases;
    for (double total : {18000.0, 12000.0, 13500.0, 40.0, 300.0, 108000.0 * 3, 1000.0, 7.0})
        for (double w : {1600.0, 800.0, 333.0})
            cases.push_back({total, w, 160, 80});
    const auto expected = python_rows(script, cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 answered";
    time_bar_widget bar(30);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        bar.max_time_frame_.set_frame(int64_t(cases[i][0]));
        const auto d = bar.compute_divisions(int(cases[i][1]), 0, int(cases[i][1]));
        EXPECT_NEAR(d.step_frames, expected[i][0], 1e-9) << "case " << i;
        EXPECT_NEAR(d.spacing, expected[i][1], 1e-9) << "case " << i;
    }

    struct row
    {
        int64_t total;
        int width;
        double m, s;
    };
    for (const row& r : {row{18000, 1600, 1800, 160}, row{12000, 1600, 900, 120}, row{13500, 1600, 1350, 160},
                         row{200, 16000, 4, 320}, row{1800, 1600, 180, 160}})
    {
        bar.max_time_frame_.set_frame(r.total);
        const auto d = bar.compute_divisions(r.width, 0, r.width);
        EXPECT_DOUBLE_EQ(d.step_frames, r.m) << r.total;
        EXPECT_DOUBLE_EQ(d.spacing, r.s) << r.total;
    }
    // A spacing below 80 doubles once, even when twice is still below.
    // 20 px over 18000 frames on 1600 px: 225 frames, cut to 6 s (16 px).
    bar.division_interval_ = 20;
    bar.max_time_frame_.set_frame(18000);
    const auto d = bar.compute_divisions(1600, 0, 1600);
    EXPECT_DOUBLE_EQ(d.step_frames, 360);
    EXPECT_DOUBLE_EQ(d.spacing, 32) << "doubled only once";
}

TEST_F(time_bar_test, ticks_stay_within_what_the_parent_shows_and_read_as_time_codes)
{
    time_bar_widget bar(30);
    bar.max_time_frame_.set_frame(18000);
    auto d = bar.compute_divisions(1600, 0, 1600);
    ASSERT_GE(d.frames.size(), 3u);
    const char* labels[] = {"00:00:00:00", "00:01:00:00", "00:02:00:00"};
    for (int i = 0; i < 3; ++i)
    {
        timing::time t;
        t.set_frame(d.frames[size_t(i)]);
        EXPECT_EQ(t.to_timecode_string(), labels[i]);
        EXPECT_DOUBLE_EQ(d.offsets[size_t(i)], 160.0 * i);
    }
    EXPECT_EQ(d.frames.size(), 11u) << "to the bar's end plus one interval";

    // A bar 100 000 pixels wide scrolled to -50 000 in a parent 800 wide:
    // only the ticks from 100 pixels left of the view to one interval right.
    bar.max_time_frame_.set_frame(1'000'000);
    d = bar.compute_divisions(100'000, -50'000, 800);
    ASSERT_FALSE(d.offsets.empty());
    EXPECT_GE(d.offsets.front(), 50'000 - 100 - d.spacing);
    EXPECT_LT(d.offsets.back(), 50'000 + 800 + 160);
    EXPECT_LE(d.offsets.size(), size_t((900 + 160) / d.spacing) + 2);

    // Nothing to divide.
    bar.max_time_frame_.set_frame(0);
    EXPECT_TRUE(bar.compute_divisions(1600, 0, 1600).frames.empty());
    bar.max_time_frame_.set_frame(100);
    EXPECT_TRUE(bar.compute_divisions(0, 0, 1600).frames.empty());
}

TEST_F(time_bar_test, drags_and_double_clicks_move_the_current_time)
{
    time_bar_widget* bar = add(18000, 1600);
    bar->current_time_.set_frame(3000);
    struct row
    {
        const char* what;
        int64_t start;
        int dx;
        int64_t expected;
    };
    for (const row& r : {row{"100 px", 3000, 100, 4125}, row{"back", 3000, -100, 1875},
                         row{"never below 0", 500, -200, 0}, row{"never past the end", 17500, 300, 18000}})
    {
        bar->current_time_.set_frame(r.start);
        const vector2i p = bar->get_absolute_position() + vector2i(800, 15);
        root()->handle_mouse_move(p.x(), p.y());
        root()->handle_mouse_button(p.x(), p.y(), 0, 0);
        root()->handle_mouse_button(p.x() + r.dx, p.y(), -1, -1);
        root()->handle_mouse_button(p.x() + r.dx, p.y(), 0, 1);
        EXPECT_EQ(bar->current_time_.get_frame(), r.expected) << r.what;
        std::vector<event> got = events_of(30);
        ASSERT_EQ(got.size(), 2u) << r.what;
        EXPECT_EQ(got[0].type, item_type::time_bar);
        EXPECT_EQ(got[0].et, 12);
        EXPECT_FALSE(got[0].nru);
        EXPECT_TRUE(got[1].nru);
        EXPECT_DOUBLE_EQ(got[1].d, double(r.expected)) << r.what;
    }

    const vector2i p = bar->get_absolute_position() + vector2i(400, 15);
    root()->handle_mouse_button(p.x(), p.y(), 0, 0);
    root()->handle_mouse_button(p.x(), p.y(), 0, 1);
    events_of(30);
    root()->handle_mouse_button(p.x(), p.y(), 0, 4);
    EXPECT_EQ(bar->current_time_.get_frame(), 4500);
    root()->handle_mouse_button(p.x() + 16, p.y(), -1, -1);
    EXPECT_EQ(bar->current_time_.get_frame(), 4500 + 180) << "a move after the double-click drags";
    root()->handle_mouse_button(p.x() + 16, p.y(), 0, 1);

    event e(item_type::time_bar, 30, 777.0);
    e.et = 12;
    bar->apply_event(e);
    EXPECT_EQ(bar->current_time_.get_frame(), 777);
}

TEST_F(time_bar_test, without_duration_or_width_the_mouse_leaves_the_time_alone)
{
    for (auto [total, width] : {std::pair<int64_t, int>{0, 1600}, std::pair<int64_t, int>{18000, 0}})
    {
        time_bar_widget bar(30);
        bar.size_ = {width, 30};
        bar.max_time_frame_.set_frame(total);
        bar.current_time_.set_frame(12);
        mouse_event m;
        m.type = 4;
        m.position_in_item = {100, 5};
        bar.on_mouse(m);
        m.type = 3;
        m.position = {300, 0};
        bar.on_mouse(m);
        EXPECT_EQ(bar.current_time_.get_frame(), 12) << total << " " << width;
        EXPECT_EQ(bar.frame_offset(100, width), 0.0);
    }
}

TEST_F(time_bar_test, reference_label_fades_in_ten_frames_and_xml_round_trip)
{
    time_bar_widget* bar = add(18000, 1600);
    bar->show_reference_time_ = true;
    for (int frame = 0; frame < 9; ++frame)
        bar->on_draw({0, 100}, 1.0);
    EXPECT_LT(bar->reference_time_alpha_, 1.0f);
    bar->on_draw({0, 100}, 1.0);
    EXPECT_FLOAT_EQ(bar->reference_time_alpha_, 1.0f) << "full after ten frames";
    bar->show_reference_time_ = false;
    bar->on_draw({0, 100}, 1.0);
    EXPECT_NEAR(bar->reference_time_alpha_, 0.9f, 1e-6);
    EXPECT_LE(bar->label_caches_.size(), 11u);

    bar->current_time_.set_frame(450);
    bar->reference_time_.set_frame(90);
    bar->division_interval_ = 200;
    std::ostringstream os;
    bar->write(os);
    const std::string text = os.str();
    EXPECT_EQ(text.rfind("<time_bar_widget>\n<time_bar_item> ", 0), 0u);
    EXPECT_NE(text.find("<division_interval> 200 </division_interval> <min_division_interval> 80 "
                        "</min_division_interval> <show_reference_time> 0 </show_reference_time> "),
              std::string::npos);
    time_bar_widget back(1);
    std::istringstream is(text);
    back.read(is);
    EXPECT_EQ(back.current_time_.get_frame(), 450);
    EXPECT_EQ(back.reference_time_.get_frame(), 90);
    EXPECT_EQ(back.max_time_frame_.get_frame(), 18000);
    EXPECT_EQ(back.division_interval_, 200);
    EXPECT_NEAR(back.reference_time_alpha_, 0.9f, 1e-6);
    EXPECT_EQ(back.get_id(), 30);

    std::istringstream broken("<time_bar_widget> <division_interval> 9 </time_bar_widget>");
    back.read(broken);
    EXPECT_EQ(back.division_interval_, 9);
    EXPECT_GE(count_logged("token == \"</division_interval>\""), 1);
}

} // namespace
} // namespace krel::kglui::test
