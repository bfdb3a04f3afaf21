// Time-code sources: the "<time_code_interface_v2>" element and its older
// form with their decoder slots, the offset and rate conversion of a source's
// time code against a python3 reference, the sources read each frame, a
// sub-sequence chasing a source, and the show's chase starting, pausing and
// re-syncing the show clock from scripted readings.
#include "krel/audio/ltc_decoder.h"
#include "krel/bit_field.h"
#include "krel/show/show_data.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/show/time_engine.h"
#include "krel/show/time_line_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"
#include "tests/krel/show/show_test_support.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

class time_code_test : public test::show_test
{
  protected:
    void SetUp() override
    {
        show_test::SetUp();
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(30000);
        codes_.set_owner(&settings_);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        timing::time::set_default_frame_rate(30000);
        set_time_code_auto_play_callback({});
        set_time_code_auto_pause_callback({});
        show_test::TearDown();
    }

    type::time_code_data& list() { return *settings_.get_time_code_data(); }

    void read(const std::string& text)
    {
        std::istringstream in(text);
        codes_.read_xml(in);
    }
    std::string written() const
    {
        std::ostringstream out;
        codes_.write_xml(out);
        return out.str();
    }

    static std::string record(const std::string& id, const std::string& name = "Cam", int samples = 4096)
    {
        return "<time_code_iter>\n<name>\n" + name + "\n</name>\n<id>\n" + id +
               "\n</id>\n<enable>\n0\n</enable>\n<fps>\n25000\n</fps>\n<offset_op>\n1\n</offset_op>\n"
               "<offset>\n-40\n</offset>\n<mode>\n2\n</mode>\n<channel>\n3\n</channel>\n<device>\n"
               "4\n</device>\n<samples>\n" +
               std::to_string(samples) + "\n</samples>\n<midi>\n5\n</midi>\n</time_code_iter>\n";
    }
    static std::string v2(const std::string& records)
    {
        return "<time_code_interface_v2>\n<time_code_list>\n" + records +
               "</time_code_list>\n</time_code_interface_v2>\n";
    }

    timing::manual_clock clock_{1'000'000};
    show_data settings_;
    time_code_interface codes_;
};

TEST_F(time_code_test, newer_form_keeps_ids_and_raises_the_counter)
{
    read(v2(record("1", "Front of house") + record("3", "")));

    ASSERT_EQ(list().size(), 2u);
    const type::time_code_parameters* one = list().find_parameter(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->name, "Front of house");
    EXPECT_FALSE(one->enable);
    EXPECT_EQ(one->fps, 25000);
    EXPECT_EQ(one->offset_op, 1u);
    EXPECT_EQ(one->offset, -40);
    EXPECT_EQ(one->mode, 2u);
    EXPECT_EQ(one->channel, 3);
    EXPECT_EQ(one->device, 4);
    EXPECT_EQ(one->samples, 4096);
    EXPECT_EQ(one->midi, 5);
    EXPECT_EQ(list().find_parameter(3)->name, "");
    EXPECT_EQ(list().get_id_counter(), 4);
    EXPECT_TRUE(codes_.has_decoder(1));
    EXPECT_TRUE(codes_.has_decoder(3));
    EXPECT_EQ(codes_.add_time_code_parameters()->id, 5);
    EXPECT_EQ(count_logged("failed to load"), 0u);
}

TEST_F(time_code_test, written_text_reads_back_to_the_same_text)
{
    read(v2(record("2", "  Stage & <left>") + record("7", "B")));
    const std::string first = written();
    EXPECT_NE(first.find("<channel>\n3\n</channel>\n<device>\n4\n</device>"), std::string::npos);

    time_code_interface other;
    show_data other_settings;
    other.set_owner(&other_settings);
    std::istringstream in(first);
    other.read_xml(in);
    std::ostringstream second;
    other.write_xml(second);
    EXPECT_EQ(second.str(), first);
}

TEST_F(time_code_test, bad_records_are_dropped_with_a_warning)
{
    // Duplicate, negative, missing and out-of-range ids; the good ones load.
    read(v2(record("1", "A") + record("1", "Again") + record("-1") +
            "<time_code_iter>\n<name>\nNo id\n</name>\n</time_code_iter>\n" + record("2147483647") +
            record("6", "Big", 1 << 30) + record("8", "Tiny", 0)));

    ASSERT_EQ(list().size(), 3u);
    EXPECT_EQ(list().find_parameter(1)->name, "A");
    EXPECT_EQ(count_logged("Time Code Data Load : failed to load time code parameters"), 4u);
    EXPECT_EQ(list().find_parameter(6)->samples, type::max_time_code_samples);
    EXPECT_EQ(codes_.get_decoder(6)->get_samples(), type::max_time_code_samples);
    EXPECT_EQ(list().find_parameter(8)->samples, type::min_time_code_samples);
    EXPECT_EQ(count_logged("out of range"), 2u);
}

TEST_F(time_code_test, empty_list_ends_with_one_current_record)
{
    list().add_parameter();
    list().add_parameter();
    read(v2(""));
    ASSERT_EQ(list().size(), 1u);
    const int32_t id = list().get_parameters().begin()->first;
    EXPECT_EQ(codes_.get_selected_id(), id);
    EXPECT_EQ(list().find_parameter(id)->name, "Time Code " + std::to_string(id));
    EXPECT_EQ(codes_.decoder_count(), 1u);
}

TEST_F(time_code_test, absent_element_leaves_list_and_stream_alone)
{
    list().add_parameter()->name = "Kept";
    std::istringstream in("<sequence_interface>\n");
    codes_.read_xml(in);
    std::string token;
    in >> token;
    EXPECT_EQ(token, "<sequence_interface>");
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list().get_parameters().begin()->second->name, "Kept");
}

TEST_F(time_code_test, older_form_makes_one_record_from_the_audio_tags)
{
    read("<time_code_interface>\n<fps> 24000 </fps>\n<mode> 1 </mode>\n<audio_slot> 2 </audio_slot>\n"
         "<audio_channel> 6 </audio_channel>\n<audio_samples> 2048 </audio_samples>\n"
         "<midi_slot> 9 </midi_slot>\n</time_code_interface>\n");
    ASSERT_EQ(list().size(), 1u);
    const type::time_code_parameters& p = *list().get_parameters().begin()->second;
    EXPECT_EQ(p.fps, 24000);
    EXPECT_EQ(p.mode, 1u);
    EXPECT_EQ(p.device, 2);
    EXPECT_EQ(p.channel, 6);
    EXPECT_EQ(p.samples, 2048);
    EXPECT_EQ(p.midi, 9);
    EXPECT_EQ(codes_.get_selected_id(), p.id);
    EXPECT_EQ(codes_.get_decoder(p.id)->get_samples(), 2048);
}

TEST_F(time_code_test, second_decoder_for_an_id_is_refused_with_a_warning)
{
    // The list's counter was set back below an id that has a decoder.
    type::time_code_parameters* first = codes_.add_time_code_parameters();
    list().remove_parameter(first->id);
    list().set_id_counter(0);
    codes_.set_selected_id(-5);
    EXPECT_NE(codes_.add_time_code_parameters(), nullptr);
    EXPECT_TRUE(logged("time_code_interface::add_time_code_parameters : time code decoder already exist"));
    EXPECT_EQ(codes_.get_selected_id(), -5);
}

// The conversion of a source's last time code, with the python3 reference
// doing the same arithmetic in exact fractions.
TEST_F(time_code_test, get_time_code_matches_the_reference)
{
    const int32_t rates[] = {24000, 25000, 29970, 30000, 50000, 60000};
    const int64_t codes[] = {1020, 10001123, 1000000, 235959};
    const std::pair<uint32_t, int64_t> offsets[] = {{0, 0}, {0, 2000}, {1, 2000}, {1, 15000}, {0, 40}};
    std::ostringstream input;
    std::vector<int64_t> results;
    for (const int32_t default_rate : {30000, 25000})
    {
        timing::time::set_default_frame_rate(default_rate);
        for (const int32_t fps : rates)
            for (const int64_t code : codes)
                for (const auto& [op, offset] : offsets)
                    for (const int32_t r : rates)
                    {
                        type::time_code_parameters p;
                        p.fps = fps;
                        p.timecode = code;
                        p.offset_op = op;
                        p.offset = offset;
                        results.push_back(p.get_time_code(r, false, 0));
                        input << default_rate << ' ' << fps << ' ' << code << ' ' << op << ' ' << offset
                              << ' ' << r << '\n';
                    }
    }
    const std::string program = R"(
import sys
from fractions import Fraction as F
def nom(rate): return int(rate / 1000 + 0.5)
def rescale(n, a, b):
    if a <= 0: return n
    x = b / a
    if x == 1: return n
    return (n // 100) * 100 + int((n % 100) * x)
for line in sys.stdin:
    d, fps, code, op, off, r = map(int, line.split())
    e = code
    if fps > 0 and d / fps != 1: e = rescale(e, fps, d)
    h, m, s, f = e // 1000000 % 100, e // 10000 % 100, e // 100 % 100, e % 100
    n = nom(d)
    t = F(h * 3600 + m * 60 + s) + F(f, n)
    t = t + F(off, 1000) if op == 0 else t - F(off, 1000)
    t = max(t, F(0))
    frame = int(t * n + F(1, 2000000))
    secs = frame // n
    out = ((secs // 3600 * 100 + secs // 60 % 60) * 100 + secs % 60) * 100 + frame % n
    print(out if r == d else rescale(out, d, r))
)";
    const std::vector<double> expected = test::parse_numbers(test::run_python(program, input.str()));
    ASSERT_EQ(expected.size(), results.size());
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], static_cast<int64_t>(expected[i])) << "case " << i;

    // The cases of the documentation, literally.
    timing::time::set_default_frame_rate(30000);
    type::time_code_parameters back;
    back.offset_op = 1;
    back.offset = 2000;
    back.timecode = 1000;
    EXPECT_EQ(back.get_time_code(30000, true, 1234), 800);
    EXPECT_EQ(back.last_read_ms, 1234);
    type::time_code_parameters pal;
    pal.fps = 25000;
    pal.timecode = 20;
    EXPECT_EQ(pal.get_time_code(30000, false, 0), 24);
    EXPECT_EQ(type::rescale_timecode_frames(1020, 0, 30000), 1020);
    EXPECT_EQ(type::rescale_timecode_frames(1020, 30000, 30000), 1020);
    EXPECT_EQ(type::rescale_timecode_frames(1029, 30000, 25000), 1024);
}

class chase_test : public time_code_test
{
  protected:
    void SetUp() override
    {
        time_code_test::SetUp();
        source_ = list().add_parameter();
        source_->active = true;
        sub_ = std::make_unique<sub_sequence>("Root", 1, -1, &settings_);
        sub_->set_itc_enabled(true);
        sub_->set_itc_id(source_->id);
    }
    void TearDown() override
    {
        sub_.reset();
        time_code_test::TearDown();
    }
    // One chase at engine time `now` with the source reading `code`.
    void chase(int64_t code)
    {
        source_->timecode = code;
        sub_->chase_time_code(settings_.get_time_code_data(), now_);
    }
    double clock_ms() const { return sub_->get_clock().get_current_time(now_).get_usec() / 1000.0; }

    type::time_code_parameters* source_ = nullptr;
    std::unique_ptr<sub_sequence> sub_;
    int64_t now_ = 500000;
};

TEST_F(chase_test, drift_beyond_two_frames_rebases_the_clock)
{
    struct drift_case
    {
        double drift_ms;
        bool rebased;
    };
    for (const drift_case c : {drift_case{66, false}, {67, true}, {-66, false}, {-67, true}})
    {
        sub_->set_last_time_code(929); // 00:00:09:29, one frame before
        sub_->get_clock().set_time(timing::time(10'000'000.0 + c.drift_ms * 1000.0), now_);
        chase(1000);
        EXPECT_NEAR(clock_ms(), c.rebased ? 10000.0 : 10000.0 + c.drift_ms, 1e-6) << c.drift_ms;
        EXPECT_EQ(sub_->get_last_time_code(), 1000);
    }
}

TEST_F(chase_test, jumps_and_standstills_are_not_chased)
{
    sub_->get_clock().set_time(timing::time(5'000'000.0), now_);
    sub_->set_last_time_code(1000000); // 01:00:00:00
    chase(2000000);
    EXPECT_DOUBLE_EQ(clock_ms(), 5000.0);
    chase(2000000); // stands still
    EXPECT_DOUBLE_EQ(clock_ms(), 5000.0);
    chase(2000001); // runs on: followed
    EXPECT_NEAR(clock_ms(), 7200000.0 + 1000.0 / 30.0, 1e-3);

    // Disabled, another source's id or a source without signal: nothing.
    for (const auto& change : std::vector<std::function<void()>>{[&] { sub_->set_itc_enabled(false); },
                                                                 [&] { sub_->set_itc_id(source_->id + 1); },
                                                                 [&] { source_->active = false; }})
    {
        sub_->set_itc_enabled(true);
        sub_->set_itc_id(source_->id);
        source_->active = true;
        sub_->set_last_time_code(2000001);
        change();
        chase(2000002);
        EXPECT_EQ(sub_->get_last_time_code(), 2000001);
    }
}

TEST_F(chase_test, auto_play_and_auto_pause_fire_once_on_the_fifth_count)
{
    std::vector<int> plays;
    std::vector<int> pauses;
    int read = 0;
    set_time_code_auto_play_callback(
        [&](sub_sequence& s)
        {
            plays.push_back(read);
            s.get_clock().play();
        });
    set_time_code_auto_pause_callback([&](sub_sequence&) { pauses.push_back(read); });

    sub_->set_itc_aplay(true);
    sub_->set_itc_apause(true);
    sub_->get_clock().pause();
    sub_->set_last_time_code(100);
    // Runs one frame a read: five advances counted, the sixth read plays.
    for (read = 1; read <= 8; ++read)
        chase(100 + read);
    EXPECT_EQ(plays, std::vector<int>{6});
    // Then stands still: the sixth read of the same number pauses, once.
    for (read = 9; read <= 20; ++read)
        chase(108);
    EXPECT_EQ(pauses, std::vector<int>{14});
    EXPECT_EQ(plays.size(), 1u);
}

TEST_F(time_code_test, readings_are_rescaled_offset_and_clamped)
{
    type::time_code_parameters& r = *codes_.add_time_code_parameters();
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
        EXPECT_EQ(codes_.get_timecode_number(r, c.out_rate, false), c.expected)
            << c.timecode << " @" << c.fps;
    }
    EXPECT_EQ(r.last_read_ms, 0);
    codes_.get_timecode_number(r, 30000, true);
    EXPECT_EQ(r.last_read_ms, 1'000'000);
}

TEST_F(time_code_test, sources_read_their_inputs_each_frame)
{
    type::time_code_parameters& linear = *codes_.add_time_code_parameters();
    type::time_code_parameters& midi = *codes_.add_time_code_parameters();
    type::time_code_parameters& os = *codes_.add_time_code_parameters();
    midi.mode = time_code_interface::mode_midi;
    os.mode = time_code_interface::mode_os_clock;
    int32_t asked_channel = -1;
    codes_.get_decoder(linear.id)->set_reader(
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
    codes_.set_inputs(in);

    // Inactive (not a controller): nothing is read.
    codes_.update();
    EXPECT_EQ(linear.timecode, 0);
    EXPECT_FALSE(linear.active);

    codes_.set_active(true);
    linear.channel = 3;
    codes_.update();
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
        codes_.update();
        EXPECT_EQ(os.timecode, 13451000 + frame) << ms;
        EXPECT_EQ(os.stamp, 4242);
    }
    EXPECT_EQ(midi.timecode, 5060708);
    // A disabled source keeps its last reading.
    midi.enable = false;
    in.midi_time_code = [](int32_t) { return int64_t(1); };
    codes_.set_inputs(in);
    codes_.update();
    EXPECT_EQ(midi.timecode, 5060708);
}

// Values the runtime divides by or indexes with are set aside when loaded
// (a rate of 0, device and MIDI indices out of range), in both forms; the
// first loaded source is the selected one.
TEST_F(time_code_test, loaded_rates_and_indices_are_checked_and_the_first_source_selected)
{
    read(v2("<time_code_iter>\n<name>\n\n</name>\n<id>\n4\n</id>\n<fps>\n0\n</fps>\n"
            "<device>\n99999\n</device>\n<midi>\n-7\n</midi>\n<channel>\n-3\n</channel>\n"
            "<mode>\n9\n</mode>\n</time_code_iter>\n" +
            record("6")));
    ASSERT_EQ(list().size(), 2u);
    const type::time_code_parameters& p = *list().find_parameter(4);
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.fps, 30000);
    EXPECT_EQ(p.device, -1);
    EXPECT_EQ(p.midi, -1);
    EXPECT_EQ(p.channel, 1);
    EXPECT_EQ(p.mode, 0u);
    EXPECT_TRUE(logged("Time Code Data Load : fps 0 of \"\" replaced by 30000"));
    EXPECT_EQ(codes_.get_selected_id(), 4);
    EXPECT_EQ(list().find_parameter(6)->device, 4) << "values in range are kept";

    read("<time_code_interface>\n<fps> -25 </fps>\n<audio_slot> 300 </audio_slot>\n"
         "<midi_slot> 1000 </midi_slot>\n</time_code_interface>\n");
    ASSERT_EQ(list().size(), 1u);
    const type::time_code_parameters& o = *list().get_parameters().begin()->second;
    EXPECT_EQ(o.fps, 30000);
    EXPECT_EQ(o.device, -1);
    EXPECT_EQ(o.midi, -1);
    EXPECT_EQ(codes_.get_selected_id(), o.id);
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
        source_ = codes_.add_time_code_parameters();
        source_->fps = 30000;
        codes_.set_active(true);
        codes_.get_decoder(source_->id)
            ->set_reader(
                [this](int32_t, int32_t, int32_t) {
                    return audio::ltc_reading{reading_, 0, 30.0, level_};
                });
        timeline_.tc_enabled = true;
        timeline_.get_view_state().ltc_running = true;
        timeline_.get_view_state().tc_id = source_->id;
        time_line::ltc_hooks hooks;
        hooks.sources = &codes_;
        hooks.clock = &clock_engine_;
        hooks.settings = &settings_;
        hooks.post_event = [this](int32_t id, int32_t type, const std::string& text)
        { events_.push_back(std::to_string(id) + " " + std::to_string(type) + " " + text); };
        hooks.update_callback = [this](int32_t request, const timing::time& t, bool force)
        {
            ASSERT_EQ(request, 2);
            ASSERT_TRUE(force);
            clock_engine_.set_time(t);
            ++seeks_;
        };
        timeline_.set_ltc_hooks(hooks);
        clock_engine_.set_time(timing::time(0.0));
        clock_engine_.pause();
    }
    // One frame: the code at `frame` (30 fps), the sources read, the chase.
    bool frame(int64_t frame_number)
    {
        timing::time t;
        t.set_frame_rate(30000);
        t.set_frame(frame_number);
        reading_ = t.to_timecode_number();
        codes_.update();
        clock_.advance_ms(33);
        return timeline_.update_ltc();
    }

    type::time_code_parameters* source_ = nullptr;
    int64_t reading_ = 0;
    double level_ = 0.5;
    time_engine clock_engine_{30000, false};
    time_line timeline_;
    std::vector<std::string> events_;
    int32_t seeks_ = 0;
};

TEST_F(ltc_chase_test, a_running_code_starts_play_and_a_stopped_one_pauses_once)
{
    timeline_.get_view_state().tc_auto = true;
    timeline_.get_view_state().tc_auto_stop = true;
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

TEST_F(ltc_chase_test, a_code_at_a_broadcast_rate_is_followed_without_re_syncs)
{
    // Non-drop time code at N x 1000/1001 frames a second, generated from
    // that definition: t seconds in, it reads frame floor(t x N x 1000/1001),
    // labelled with N frames to the second. The show clock runs at the same
    // rate from the first reading on. Over ten minutes neither the time line
    // nor a chasing sub-sequence is re-synced; a clock two frames and a half
    // off is.
    for (const int64_t whole : {24, 30, 60})
    {
        SCOPED_TRACE(whole);
        const int32_t rate = int32_t(whole * 1000 * 1000 / 1001);
        timing::time::set_default_frame_rate(rate);
        clock_engine_.set_framerate(rate);
        source_->fps = rate;
        const auto label = [whole](int64_t frame)
        {
            const int64_t s = frame / whole;
            return (s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60) * 100 + frame % whole;
        };
        // The code at `ms` after its start, 10 hours in.
        const int64_t start_frame = 10 * 3600 * whole;
        const auto code_at = [&](int64_t ms) { return label(start_frame + ms * whole * 1000 / 1001 / 1000); };
        const double start_us = double(start_frame) * 1001.0 / double(whole * 1000) * 1e6;

        sub_sequence chaser("Chaser", 2, -1, &settings_);
        chaser.set_itc_enabled(true);
        chaser.set_itc_id(source_->id);
        source_->active = true;
        const int64_t t0 = clock_.now_ns() / 1'000'000;
        clock_engine_.set_time(timing::time(start_us));
        clock_engine_.play();
        chaser.get_clock().set_time(timing::time(start_us), t0);
        chaser.get_clock().play();
        seeks_ = 0;
        for (int64_t ms = 0; ms <= 600'000; ms += 20)
        {
            clock_.set_ms(t0 + ms);
            reading_ = code_at(ms);
            codes_.update();
            timeline_.update_ltc();
            chaser.chase_time_code(settings_.get_time_code_data(), t0 + ms);
            ASSERT_EQ(seeks_, 0) << ms << " ms";
            ASSERT_NEAR(chaser.get_clock().get_current_time(t0 + ms).get_usec(), start_us + double(ms) * 1000.0,
                        1.0)
                << ms << " ms";
        }
        const double frame_us = 1001.0 / double(whole * 1000) * 1e6;
        clock_engine_.set_time(timing::time(clock_engine_.get_current_time().get_usec() + 2.5 * frame_us));
        clock_.advance_ms(50); // the code moves on by at least a frame
        reading_ = code_at(600'050);
        codes_.update();
        timeline_.update_ltc();
        EXPECT_EQ(seeks_, 1);
        clock_engine_.pause();
    }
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
    timeline_.get_view_state().tc_id = 99;
    EXPECT_FALSE(timeline_.update_ltc());
}

} // namespace
} // namespace krel::show
