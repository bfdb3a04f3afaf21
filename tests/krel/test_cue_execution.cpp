#include "krel/cue_interface.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace krel
{
namespace
{
constexpr int32_t cue_exec_id = 10113768;

struct sent_event
{
    int64_t at;
    kglui::event e;
    bool undo_enabled;
};

// Frames stepped by hand on an injected clock; replayed events land in a
// recording dispatcher that also runs "CUE_EXEC_ID" as the real one does.
class cue_execution_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        test::log_capture::SetUp();
        cues_.kglui_base_id_ = 70000;
        cues_.set_clock([this] { return now_; });
        cues_.set_event_sink(
            [this](kglui::event& e)
            {
                sent_.push_back({now_, e, undo_manager::instance()->is_enable_});
                if (e.id == cue_exec_id)
                    cues_.execute_cue(static_cast<int32_t>(e.d), true);
                if (on_sent_)
                    on_sent_(e);
            });
        cues_.set_slider_source([](const kglui::event&, double&, double&) { return false; });
    }

    cue& add(int32_t id)
    {
        cue c;
        c.name = "cue " + std::to_string(id);
        c.id = id;
        cues_.cue_container_.cue_list.push_back(c);
        return cues_.cue_container_.cue_list.back();
    }
    static cue_event_info button(int32_t event_id, int64_t delay_ms, int64_t time_ms = 0)
    {
        cue_event_info record;
        record.event = kglui::event(1, event_id);
        record.execution_delay = timing::time(double(delay_ms) * 1000.0);
        record.execution_time = timing::time(double(time_ms) * 1000.0);
        return record;
    }
    static cue_event_info executes(int32_t cue_id)
    {
        cue_event_info record = button(cue_exec_id, 0);
        record.event.d = cue_id;
        return record;
    }
    void frame(int64_t at)
    {
        now_ = at;
        cues_.update();
    }
    std::vector<int32_t> sent_ids() const
    {
        std::vector<int32_t> ids;
        for (const auto& s : sent_)
            ids.push_back(s.e.id);
        return ids;
    }

    cue_interface cues_;
    int64_t now_ = 0;
    std::vector<sent_event> sent_;
    std::function<void(kglui::event&)> on_sent_;
};

TEST_F(cue_execution_test, button_events_fire_once_at_their_delays_and_leave_ten_seconds_later)
{
    cue& c = add(1);
    c.event_list = {button(1001, 0), button(1002, 500), button(1003, 1000)};
    int changed = 0;
    auto token = cues_.active_events_changed_.connect([&] { ++changed; });
    cues_.execute_cue(1, true);
    EXPECT_EQ(cues_.cue_container_.find_cue(1)->event_list[0].start_time, 0);
    ASSERT_EQ(cues_.active_events_.size(), 3u);
    for (int64_t t = 0; t <= 1200; t += 120)
        frame(t);
    ASSERT_EQ(sent_.size(), 3u);
    EXPECT_EQ(sent_ids(), (std::vector<int32_t>{1001, 1002, 1003}));
    EXPECT_EQ(sent_[0].at, 0);
    EXPECT_EQ(sent_[1].at, 600);
    EXPECT_EQ(sent_[2].at, 1080);
    for (const auto& s : sent_)
    {
        EXPECT_TRUE(s.e.ct);
        EXPECT_FALSE(s.undo_enabled);
    }
    EXPECT_TRUE(undo_manager::instance()->is_enable_);
    EXPECT_EQ(changed, 11);
    frame(9999);
    EXPECT_EQ(cues_.active_events_.size(), 3u);
    frame(10000);
    EXPECT_EQ(cues_.active_events_.size(), 2u);
    frame(10999);
    EXPECT_EQ(cues_.active_events_.size(), 1u);
    frame(11000);
    EXPECT_TRUE(cues_.active_events_.empty());
    EXPECT_EQ(sent_.size(), 3u);
    changed = 0;
    frame(11100);
    EXPECT_EQ(changed, 0);

    // An event with a duration is sent on every frame up to its end.
    sent_.clear();
    c.event_list = {button(2001, 0, 300)};
    cues_.execute_cue(1, false);
    for (int64_t t = 11100; t <= 11600; t += 100)
        frame(t);
    EXPECT_EQ(sent_.size(), 4u);
    EXPECT_FALSE(sent_[0].e.ct);
}

TEST_F(cue_execution_test, slider_glides_match_the_reference_curve)
{
    struct case_t
    {
        double ease_in;
        double ease_out;
    };
    std::ostringstream input;
    std::vector<double> ours;
    int provider_calls = 0;
    cues_.set_value_provider(
        [&](kglui::event& e)
        {
            ++provider_calls;
            e.d = 0.2;
        });
    for (const case_t c : {case_t{0, 0}, case_t{1, 1}, case_t{0.3, 0.8}})
    {
        cues_.clear_active_events();
        cues_.cue_container_.cue_list.clear();
        cue& slider_cue = add(1);
        cue_event_info glide = button(20000140, 100, 2000);
        glide.event.type = 4;
        glide.event.d = 1.0;
        glide.event.b = true;
        glide.ease_in = c.ease_in;
        glide.ease_out = c.ease_out;
        slider_cue.event_list = {glide};
        sent_.clear();
        const int64_t start = now_;
        cues_.execute_cue(1, true);
        for (int64_t t = start; t <= start + 2300; t += 70)
            frame(t);
        frame(start + 2100);
        ASSERT_FALSE(sent_.empty());
        EXPECT_EQ(sent_.back().at, start + 2100);
        EXPECT_EQ(sent_.back().e.d, 1.0);
        for (const auto& s : sent_)
        {
            EXPECT_FALSE(s.e.b);
            if (s.at >= start + 2100)
                continue;
            const double p = double(s.at - start - 100) / 2000.0;
            input << p << ' ' << c.ease_in << ' ' << c.ease_out << " 0.2 1.0\n";
            ours.push_back(s.e.d);
        }
        // Nothing after the end.
        EXPECT_EQ(sent_.back().at, start + 2100);
        now_ = start + 3000;
    }
    EXPECT_EQ(provider_calls, 3);
    const std::string program =
        "import sys\n"
        "for line in sys.stdin:\n"
        "    p, ei, eo, s, t = map(float, line.split())\n"
        "    e = 3*p*p - 2*p**3 + (p**3 - 2*p*p + p)*(1 - ei) + (p**3 - p*p)*(1 - eo)\n"
        "    e = min(max(e, 0.0), 1.0)\n"
        "    print(repr(s + (t - s) * e))\n";
    input.precision(17);
    const std::vector<double> reference = test::parse_numbers(test::run_python(program, input.str()));
    ASSERT_EQ(reference.size(), ours.size());
    for (size_t k = 0; k < ours.size(); ++k)
        EXPECT_NEAR(ours[k], reference[k], 1e-9) << k;
}

TEST_F(cue_execution_test, two_dimensional_slider_glides_each_coordinate)
{
    cues_.set_slider_source(
        [](const kglui::event&, double& a, double& b)
        {
            a = 0.0;
            b = 1.0;
            return true;
        });
    cue& c = add(1);
    cue_event_info point = button(30000, 0, 1000);
    point.event.type = 15;
    point.event.ad = 1.0;
    point.event.bd = 0.0;
    c.event_list = {point};
    cues_.execute_cue(1, true);
    frame(0);
    frame(500);
    frame(1000);
    ASSERT_EQ(sent_.size(), 3u);
    EXPECT_DOUBLE_EQ(sent_[1].e.ad, 0.5);
    EXPECT_DOUBLE_EQ(sent_[1].e.bd, 0.5);
    EXPECT_EQ(sent_[2].e.ad, 1.0);
    EXPECT_EQ(sent_[2].e.bd, 0.0);
}

TEST_F(cue_execution_test, re_execution_retimes_the_active_twin_and_zero_time_cues_append)
{
    double slider_now = 0.0;
    cues_.set_value_provider([&](kglui::event& e) { e.d = slider_now; });
    cue& c = add(1);
    cue_event_info glide = button(20000140, 0, 2000);
    glide.event.type = 4;
    glide.event.d = 1.0;
    c.event_list = {glide};
    cues_.execute_cue(1, true);
    frame(0);
    frame(1000);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_DOUBLE_EQ(sent_[1].e.d, 0.5);
    slider_now = 0.5;
    cues_.execute_cue(1, true);
    ASSERT_EQ(cues_.active_events_.size(), 1u);
    EXPECT_EQ(cues_.active_events_[0].start_time, 1000);
    EXPECT_FALSE(cues_.active_events_[0].start_value_captured);
    frame(2000);
    EXPECT_DOUBLE_EQ(sent_.back().e.d, 0.75);
    frame(3000);
    EXPECT_EQ(sent_.back().e.d, 1.0);

    cue& zero = add(2);
    zero.event_list = {button(5, 0), button(6, 0)};
    cues_.execute_cue(2, true);
    cues_.execute_cue(2, true);
    EXPECT_EQ(cues_.active_events_.size(), 5u);

    // Unknown cues and cues without events do nothing.
    add(3);
    cues_.execute_cue(3, true);
    cues_.execute_cue(99, true);
    EXPECT_EQ(cues_.active_events_.size(), 5u);
}

TEST_F(cue_execution_test, random_mode_picks_with_the_injected_generator)
{
    cue& c = add(1);
    c.random_mode = true;
    c.event_list = {button(100, 0), button(101, 0), button(102, 0), button(103, 0)};
    cues_.set_random_generator(std::mt19937(7));
    std::mt19937 same(7);
    std::vector<int32_t> expected;
    for (int k = 0; k < 20; ++k)
    {
        cues_.execute_cue(1, true);
        expected.push_back(100 + int32_t(std::uniform_int_distribution<size_t>(0, 3)(same)));
    }
    ASSERT_EQ(cues_.active_events_.size(), 20u);
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(cues_.active_events_[k].event.id, expected[k]);
}

TEST_F(cue_execution_test, a_cue_started_by_a_replayed_event_runs_in_the_same_update)
{
    add(1).event_list = {executes(2)};
    add(2).event_list = {button(555, 0)};
    cues_.execute_cue(1, true);
    frame(0);
    EXPECT_EQ(sent_ids(), (std::vector<int32_t>{cue_exec_id, 555}));
}

TEST_F(cue_execution_test, cues_that_start_each_other_do_not_hang_an_update)
{
    add(1).event_list = {executes(2)};
    add(2).event_list = {executes(1)};
    cues_.set_max_active_events(60);
    cues_.execute_cue(1, true);
    size_t before = 0;
    for (int64_t t = 0; t < 2000; t += 10)
    {
        frame(t);
        EXPECT_LE(sent_.size() - before, 3u) << t;
        before = sent_.size();
    }
    EXPECT_LE(cues_.active_events_.size(), 60u);
    size_t warnings = 0;
    for (const auto& m : messages_at(log_level_warning))
        warnings += m.message.find("too many active cue events") != std::string::npos;
    EXPECT_GE(warnings, 1u);
    EXPECT_LE(warnings, 1u);
}

TEST_F(cue_execution_test, a_fired_event_that_changes_the_list_does_not_lose_other_records)
{
    add(1).event_list = {button(600, 0), button(601, 0)};
    add(3).event_list = {button(700, 0, 5000)};
    on_sent_ = [&](kglui::event& e)
    {
        if (e.id == 600)
        {
            cues_.clear_active_events();
            cues_.execute_cue(3, true);
        }
    };
    cues_.execute_cue(1, true);
    frame(0);
    EXPECT_EQ(sent_ids(), (std::vector<int32_t>{600, 700}));
    ASSERT_EQ(cues_.active_events_.size(), 1u);
    EXPECT_EQ(cues_.active_events_[0].event.id, 700);
    EXPECT_TRUE(cues_.active_events_[0].running);
}

TEST_F(cue_execution_test, json_answers)
{
    kglui::event active(0, 79003);
    EXPECT_TRUE(cues_.get_json(active));
    EXPECT_EQ(active.s, "null");
    add(1).event_list = {button(1001, 500, 2000)};
    cues_.cue_playlists_.create_playlist("p");
    now_ = 1000;
    cues_.execute_cue(1, true);
    frame(1200);
    EXPECT_TRUE(cues_.get_json(active));
    EXPECT_EQ(active.s,
              R"({"cueActiveEvents":[{"currentTimeMs":1200,"endTimeMs":3500,"eventId":1001,"name":"",)"
              R"("startTimeMs":1500}],"currentTimeMs":1200})");
    kglui::event list(0, 79001);
    EXPECT_TRUE(cues_.get_json(list));
    EXPECT_EQ(list.s, R"({"cues":[{"id":1,"name":"cue 1"}]})");
    kglui::event playlists(0, 79002);
    EXPECT_TRUE(cues_.get_json(playlists));
    EXPECT_NE(playlists.s.find(R"("cuePlaylists":[{"cueIds":[],"id":1,"name":"p"}])"), std::string::npos);
    kglui::event other(0, 79004);
    EXPECT_FALSE(cues_.get_json(other));
    EXPECT_TRUE(other.s.empty());
}

} // namespace
} // namespace krel
