// Time-code sources: the "<time_code_interface_v2>" element and its older
// form with their decoder slots, the offset and rate conversion of a source's
// time code against a python3 reference, and a sub-sequence chasing a source.
#include "krel/audio/ltc_decoder.h"
#include "krel/show/show_data.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/timing/clock.h"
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
        timing::time::set_default_frame_rate(30000);
        codes_.set_owner(&settings_);
    }
    void TearDown() override
    {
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

} // namespace
} // namespace krel::show
