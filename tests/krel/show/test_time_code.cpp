// Time-code sources and the chase: rescaling, offsets, the OS clock, the show
// file element in both forms, and the chase starting, pausing and re-syncing
// the show clock from scripted readings.
#include "krel/audio/ltc_decoder.h"
#include "krel/bit_field.h"
#include "krel/show/show_data.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/show/time_engine.h"
#include "krel/show/time_line_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"
#include "krel/timing/time.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

using timing::time;

class time_code_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
        time::set_default_frame_rate(30000);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }
    timing::manual_clock clock_{1'000'000};
    time_code_interface sources_;
};

TEST_F(time_code_test, readings_are_rescaled_offset_and_clamped)
{
    type::time_code_parameters& r = *sources_.add_time_code_parameters();
    struct row
    {
        int32_t fps;
        int64_t timecode;
        uint32_t offset_op;
        int64_t offset_ms;
        int32_t out_rate;
        int64_t expected;
    };
    const row rows[] = {
        {25000, 10000024, 0, 0, 30000, 10000028},   // 24 x 30 / 25 = 28.8
        {25000, 10000024, 0, 0, 25000, 10000023},   // and back: 28 x 25 / 30 = 23.3
        {30000, 1020304, 0, 1000, 30000, 1020404},  // one second added
        {30000, 300000, 1, 3'600'000, 30000, 0},    // 00:30:00:00 minus an hour
        {30000, 10000029, 1, 1000, 30000, 9595929}, // borrow across the hour
        {0, 1020304, 0, 0, 30000, 1020304},         // no rate: digits kept
    };
    for (const row& c : rows)
    {
        r.fps = c.fps;
        r.timecode = c.timecode;
        r.offset_op = c.offset_op;
        r.offset = c.offset_ms;
        EXPECT_EQ(sources_.get_timecode_number(r, c.out_rate, false), c.expected)
            << c.timecode << " @" << c.fps;
    }
    EXPECT_EQ(r.last_read_ms, 0);
    sources_.get_timecode_number(r, 30000, true);
    EXPECT_EQ(r.last_read_ms, 1'000'000);
}

TEST_F(time_code_test, sources_read_their_inputs_each_frame)
{
    type::time_code_parameters& linear = *sources_.add_time_code_parameters();
    type::time_code_parameters& midi = *sources_.add_time_code_parameters();
    type::time_code_parameters& os = *sources_.add_time_code_parameters();
    midi.mode = time_code_interface::mode_midi;
    os.mode = time_code_interface::mode_os_clock;
    int32_t asked_channel = -1;
    sources_.get_decoder(linear.id)->set_reader(
        [&](int32_t, int32_t channel, int32_t)
        {
            asked_channel = channel;
            return audio::ltc_reading{1020304, 77, 25.0, 0.4};
        });
    int32_t millisecond = 0;
    time_code_interface::inputs in;
    in.midi_time_code = [](int32_t input) { return input == 2 ? int64_t(5060708) : 0; };
    in.local_time = [&] { return timing::date_time(2026, 12, 17, 4, 13, 45, 10, int16_t(millisecond)); };
    in.clock_ms = [] { return int64_t(4242); };
    sources_.set_inputs(in);

    // Inactive (not a controller): nothing is read.
    sources_.update();
    EXPECT_EQ(linear.timecode, 0);
    EXPECT_FALSE(linear.active);

    sources_.set_active(true);
    linear.channel = 3;
    sources_.update();
    EXPECT_EQ(linear.timecode, 1020304);
    EXPECT_EQ(linear.stamp, 77);
    EXPECT_EQ(linear.rate, 25.0);
    EXPECT_EQ(linear.level, 0.4);
    EXPECT_EQ(asked_channel, 3);
    EXPECT_EQ(midi.timecode, 0) << "MIDI input -1 reads 0";
    midi.midi = 2;
    // The OS clock: the frame is rounded down, so the last 33 ms of a second
    // at 30 fps read frame 29, never 30.
    for (auto [ms, frame] : {std::pair{0, 0}, {33, 0}, {34, 1}, {500, 15}, {999, 29}})
    {
        millisecond = ms;
        sources_.update();
        EXPECT_EQ(os.timecode, 13451000 + frame) << ms;
        EXPECT_EQ(os.stamp, 4242);
    }
    EXPECT_EQ(midi.timecode, 5060708);
    // A disabled source keeps its last reading.
    midi.enable = false;
    in.midi_time_code = [](int32_t) { return int64_t(1); };
    sources_.set_inputs(in);
    sources_.update();
    EXPECT_EQ(midi.timecode, 5060708);
}

TEST_F(time_code_test, the_show_file_element_round_trips_and_the_older_form_loads)
{
    type::time_code_parameters& a = *sources_.add_time_code_parameters();
    a.fps = 25000;
    a.offset_op = 1;
    a.offset = 3'600'000;
    a.mode = 2;
    a.device = 3;
    a.channel = 0;
    a.samples = 2048;
    a.midi = 1;
    a.enable = false;
    type::time_code_parameters& b = *sources_.add_time_code_parameters();
    b.name = "Front of house";
    std::ostringstream out;
    sources_.write_xml(out);
    EXPECT_NE(out.str().find("<channel>\n0\n</channel>\n<device>\n3\n</device>"), std::string::npos);

    time_code_interface loaded;
    std::istringstream in(out.str() + "<after>");
    loaded.read_xml(in);
    std::string next;
    in >> next;
    EXPECT_EQ(next, "<after>");
    type::time_code_data& data = *loaded.get_time_code_data();
    ASSERT_EQ(data.size(), 2u);
    const type::time_code_parameters& la = *data.find_parameter(1);
    EXPECT_EQ(la.name, "Time Code 1");
    EXPECT_EQ(la.fps, 25000);
    EXPECT_EQ(la.offset_op, 1u);
    EXPECT_EQ(la.offset, 3'600'000);
    EXPECT_EQ(la.mode, 2u);
    EXPECT_EQ(la.device, 3);
    EXPECT_EQ(la.channel, 0);
    EXPECT_EQ(la.samples, 2048);
    EXPECT_EQ(la.midi, 1);
    EXPECT_FALSE(la.enable);
    EXPECT_EQ(data.find_parameter(2)->name, "Front of house");
    EXPECT_NE(loaded.get_decoder(2), nullptr);
    EXPECT_EQ(loaded.get_selected_id(), 1);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // Ids 1 and 3 leave the counter at 4; a duplicate id is dropped; an fps
    // of 0 and out-of-range indices are set aside; an empty name stays empty.
    const char* file = "<time_code_interface_v2>\n<time_code_list>\n"
                       "<time_code_iter>\n<name>\n\n</name>\n<id>\n1\n</id>\n<fps>\n0\n</fps>\n"
                       "<device>\n99999\n</device>\n<midi>\n-7\n</midi>\n</time_code_iter>\n"
                       "<time_code_iter>\n<id>\n3\n</id>\n</time_code_iter>\n"
                       "<time_code_iter>\n<id>\n3\n</id>\n</time_code_iter>\n"
                       "</time_code_list>\n</time_code_interface_v2>\n";
    time_code_interface other;
    std::istringstream in2(file);
    other.read_xml(in2);
    type::time_code_data& d2 = *other.get_time_code_data();
    EXPECT_EQ(d2.size(), 2u);
    EXPECT_EQ(d2.find_parameter(1)->name, "");
    EXPECT_EQ(d2.find_parameter(1)->fps, 30000);
    EXPECT_EQ(d2.find_parameter(1)->device, -1);
    EXPECT_EQ(d2.find_parameter(1)->midi, -1);
    EXPECT_TRUE(logged("Time Code Data Load : failed to load time code parameters"));
    EXPECT_EQ(other.add_time_code_parameters()->id, 5);

    // The older single-source element.
    const char* old = "<time_code_interface>\n<fps>\n25000\n</fps>\n<mode>\n1\n</mode>\n<audio_slot>\n2\n"
                      "</audio_slot>\n<audio_channel>\n4\n</audio_channel>\n<audio_samples>\n1024\n"
                      "</audio_samples>\n<midi_slot>\n3\n</midi_slot>\n</time_code_interface>\n";
    std::istringstream in3(old);
    other.read_xml(in3);
    ASSERT_EQ(d2.size(), 1u);
    const type::time_code_parameters& o = *d2.get_parameters().begin()->second;
    EXPECT_EQ(other.get_selected_id(), o.id);
    EXPECT_EQ(o.fps, 25000);
    EXPECT_EQ(o.mode, 1u);
    EXPECT_EQ(o.device, 2);
    EXPECT_EQ(o.channel, 4);
    EXPECT_EQ(o.samples, 1024);
    EXPECT_EQ(o.midi, 3);

    // An empty list ends with one new source; no element leaves all alone.
    std::istringstream in4("<time_code_interface_v2>\n<time_code_list>\n</time_code_list>\n"
                           "</time_code_interface_v2>\n");
    other.read_xml(in4);
    EXPECT_EQ(d2.size(), 1u);
    EXPECT_EQ(other.get_selected_id(), d2.get_parameters().begin()->first);
    std::istringstream in5("<something_else>");
    other.read_xml(in5);
    EXPECT_EQ(d2.size(), 1u);
}

// The chase on a manual clock: a scripted LTC source, the show clock and the
// transport events the time line would post.
class ltc_chase_test : public time_code_test
{
  protected:
    void SetUp() override
    {
        time_code_test::SetUp();
        bit_field<> levels;
        for (uint8_t level = 0; level <= log_level_verbose; ++level)
            levels.set_bit_value(level, true);
        log()->set_level_filter(levels);
        source_ = sources_.add_time_code_parameters();
        source_->fps = 30000;
        sources_.set_active(true);
        sources_.get_decoder(source_->id)
            ->set_reader(
                [this](int32_t, int32_t, int32_t) {
                    return audio::ltc_reading{reading_, 0, 30.0, level_};
                });
        timeline_.tc_enabled = true;
        timeline_.ltc_on = true;
        timeline_.tc_source_id = source_->id;
        time_line::ltc_hooks hooks;
        hooks.sources = &sources_;
        hooks.clock = &clock_engine_;
        hooks.settings = &settings_;
        hooks.post_event = [this](int32_t id, int32_t type, const std::string& text)
        { events_.push_back(std::to_string(id) + " " + std::to_string(type) + " " + text); };
        hooks.update_callback = [this](int32_t request, const time& t, bool force)
        {
            ASSERT_EQ(request, 2);
            ASSERT_TRUE(force);
            clock_engine_.set_time(t);
            ++seeks_;
        };
        timeline_.set_ltc_hooks(hooks);
        clock_engine_.set_time(time(0.0));
        clock_engine_.pause();
    }
    // One frame: the code at `frame` (30 fps), the sources read, the chase.
    bool frame(int64_t frame_number)
    {
        time t;
        t.set_frame_rate(30000);
        t.set_frame(frame_number);
        reading_ = t.to_timecode_number();
        sources_.update();
        clock_.advance_ms(33);
        return timeline_.update_ltc();
    }

    type::time_code_parameters* source_ = nullptr;
    int64_t reading_ = 0;
    double level_ = 0.5;
    time_engine clock_engine_{30000, false};
    show_data settings_;
    time_line timeline_;
    std::vector<std::string> events_;
    int32_t seeks_ = 0;
};

TEST_F(ltc_chase_test, a_running_code_starts_play_and_a_stopped_one_pauses_once)
{
    timeline_.auto_play = true;
    timeline_.auto_pause = true;
    timeline_.set_speed(0.0);
    for (int64_t f = 1000; f < 1005; ++f)
        EXPECT_TRUE(frame(f));
    EXPECT_TRUE(events_.empty()) << "four advancing frames are not enough";
    frame(1005);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], "1015 3 Play");
    EXPECT_TRUE(logged("LTC auto Play@ LTC : "));
    frame(1006);
    EXPECT_EQ(events_.size(), 2u) << "posted again while the speed stays 0";
    timeline_.set_speed(1.0);
    events_.clear();
    for (int i = 0; i < 10; ++i)
        frame(1007);
    EXPECT_EQ(events_, std::vector<std::string>{"1016 3 Pause"});
}

TEST_F(ltc_chase_test, a_jump_is_skipped_then_resynced_and_notes_are_throttled)
{
    // The note's throttle is process-wide: start well after other cases.
    clock_.advance_ms(100'000'000);
    frame(1000);
    frame(1001);
    EXPECT_EQ(seeks_, 1) << "the show clock was 33 s away";
    EXPECT_NEAR(clock_engine_.get_current_time().get_usec(), 1001 * 1e6 / 30, 1000);
    const int32_t seeks = seeks_;
    // One minute ahead: an LTC skip, no action this frame.
    frame(1001 + 1800);
    EXPECT_EQ(seeks_, seeks);
    EXPECT_TRUE(logged("LTC skip: 00:01:33:11 last LTC: 00:00:33:11"));
    frame(2802);
    EXPECT_EQ(seeks_, seeks + 1);
    // Several re-syncs within 3 s log one note.
    size_t notes = 0;
    for (const auto& m : messages())
        notes += m.message.find("TC Re-Sync Timeline") != std::string::npos;
    EXPECT_EQ(notes, 1u);
    // Within 2 frames: no seek.
    frame(2803);
    EXPECT_EQ(seeks_, seeks + 1);
}

TEST_F(ltc_chase_test, level_consecutive_frames_and_preview_hold_the_chase_back)
{
    settings_.time_code_sync_min_audio_level = 0.6;
    frame(1000);
    frame(1001);
    EXPECT_EQ(seeks_, 0) << "level 0.5 is below the minimum";
    level_ = 0.7;
    settings_.time_code_sync_min_consecutive_frames = 10;
    for (int64_t f = 1002; f < 1011; ++f)
        frame(f);
    EXPECT_EQ(seeks_, 0) << "nine changed readings";
    frame(1011);
    EXPECT_EQ(seeks_, 1);

    timeline_.set_playhead_follow_mode(time_line::preview_programming);
    const int64_t read = source_->last_read_ms;
    clock_.advance_ms(100);
    EXPECT_TRUE(timeline_.update_ltc()) << "reports that it would be active";
    EXPECT_EQ(source_->last_read_ms, read) << "nothing is read";
    timeline_.set_playhead_follow_mode(time_line::always_follow);
    timeline_.tc_source_id = 99;
    EXPECT_FALSE(timeline_.update_ltc());
}

} // namespace
} // namespace krel::show
