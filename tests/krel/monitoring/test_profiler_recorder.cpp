// Profiler recordings: recording refreshes of two hosts into real files in a
// registered directory, python3's json and csv readers as outside truth,
// reading recordings back, and broken recordings.
#include "krel/directory_manager.h"
#include "krel/monitoring/hierarchy_view.h"
#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/profiler_recorder.h"
#include "krel/monitoring/profiler_window.h"
#include "krel/monitoring/server_message.h"
#include "krel/timing/date_time.h"
#include "tests/krel/monitoring/memory_rows.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/show_network.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::monitoring
{
namespace
{

using view::hierarchy_view;
using view::item_ptr;

profiler_data_header_ptr node(const std::string& name, std::vector<profiler_data_header_ptr> children = {})
{
    auto made = std::make_shared<profiler_data_header>();
    made->name = name;
    made->children = std::move(children);
    return made;
}

std::shared_ptr<profiler> values(uint32_t id, int32_t calls, double time)
{
    auto record = std::make_shared<profiler>();
    record->set_id(id);
    record->num_iter = calls;
    record->cpu_last = time;
    record->cpu_min = time / 3;
    record->cpu_max = time * 1.5;
    record->cpu_total = time * calls;
    record->cpu_usage = record->cpu_total * 0.1;
    record->gpu_last = time / 7;
    record->gpu_min = time / 7;
    record->gpu_max = time / 7;
    record->gpu_total = time / 7;
    record->gpu_usage = 1.0 / 3.0;
    return record;
}

class recorder_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        previous_directory_ = directory_manager::instance()->get_directory(dir_monitoring);
        // The folder is made on first use.
        directory_manager::instance()->set_directory(dir_monitoring, folder_.file("monitoring") + "/");
        recorder_ = std::make_shared<profiler_recorder>();
        view_ = std::make_unique<hierarchy_view>(recorder_);
    }
    void TearDown() override
    {
        directory_manager::instance()->set_directory(dir_monitoring, previous_directory_);
        log_capture::TearDown();
    }

    uint32_t id(const std::string& path) { return profiler_path_hash(path); }

    // Two hosts: local (tree 7: frame > draw) and remote (tree 9: decode).
    void listen()
    {
        server_message local;
        local.host = "local";
        local.timestamp = 1;
        local.root.children = {node("7", {node("frame", {node("draw")})})};
        server_message remote = local;
        remote.host = "remote";
        remote.root.children = {node("9", {node("decode"), node("idle")})};
        view_->on_header_message(data_, local, "local");
        view_->on_header_message(data_, remote, "local");
        view_->refresh(data_, &rows_);
    }

    // One refresh after a local frame message.
    void refresh(int k)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(data_.mutex_);
            data_.latest_frames_["local"] = {values(id("local\\7\\frame\\draw"), 10 + k, 0.5 + k),
                                             values(id("local\\7\\frame"), 1, 2.0), values(12345, 1, 1.0)};
            auto unmeasured = std::make_shared<profiler>();
            unmeasured->set_id(id("remote\\9\\idle"));
            data_.latest_frames_["remote"] = {values(id("remote\\9\\decode"), 3, 0.125 * k), unmeasured};
        }
        view_->set_flags(hierarchy_view::local_frame);
        view_->refresh(data_, &rows_);
    }

    test::temp_directory folder_;
    std::string previous_directory_;
    std::shared_ptr<profiler_recorder> recorder_;
    std::unique_ptr<hierarchy_view> view_;
    view::view_data data_;
    test::memory_rows rows_;
};

TEST_F(recorder_test, three_refreshes_of_two_hosts_read_back_by_python_and_by_the_reader)
{
    listen();
    ASSERT_TRUE(recorder_->start_recording());
    EXPECT_FALSE(recorder_->start_recording());
    for (int k = 0; k < 3; ++k)
        refresh(k);
    // The value cells show the last frame.
    const auto& draw = data_.items_["local"].at(id("local\\7\\frame\\draw"));
    EXPECT_EQ(test::memory_rows::of(draw->row)->cell_texts[0], "   12");
    ASSERT_TRUE(recorder_->stop_recording());
    EXPECT_FALSE(recorder_->stop_recording());
    EXPECT_TRUE(data_.latest_frames_.empty());

    const std::string header_path = recorder_->get_header_path();
    const std::string data_path = recorder_->get_data_path();
    const std::string base = data_path.substr(0, data_path.size() - 5);
    EXPECT_EQ(base.substr(0, folder_.file("monitoring/rec_").size()), folder_.file("monitoring/rec_"));
    EXPECT_EQ(header_path, base + ".pmr");

    // The header: compact JSON, the trees (not the hosts) as top nodes.
    const std::string header_text = test::read_text_file(header_path);
    EXPECT_EQ(header_text,
              "{\"frame_count\":3,\"root_profiler\":{\"c\":[{\"c\":[{\"c\":[{\"c\":null,\"n\":\"draw\"}],"
              "\"n\":\"frame\"}],\"n\":\"7\"},{\"c\":[{\"c\":null,\"n\":\"decode\"},{\"c\":null,\"n\":"
              "\"idle\"}],\"n\":\"9\"}],\"n\":\"\"}}");
    const std::string python_header = test::run_python(R"(
import json
h = json.load(open(")" + header_path + R"("))
def walk(n, depth):
    print(depth, n["n"] or "-", len(n["c"] or []))
    for c in n["c"] or []: walk(c, depth + 1)
print(h["frame_count"])
walk(h["root_profiler"], 0)
)");
    EXPECT_EQ(python_header, "3\n0 - 2\n1 7 1\n2 frame 1\n3 draw 0\n1 9 2\n2 decode 0\n2 idle 0\n");

    // The data: python's csv reader sees the column line and 13 fields.
    const std::string rows = test::run_python(R"(
import csv
rows = list(csv.reader(open(")" + data_path + R"(", newline="")))
print(",".join(rows[0]))
for r in rows[1:]:
    print(len(r), int(r[0]), int(r[1]), int(r[2]), *[repr(float(x)) for x in r[3:]])
)");
    std::istringstream lines(rows);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, profiler_recorder::column_line);
    // Per frame: draw and frame of local (the unknown id is skipped), decode
    // and idle of remote.
    int count = 0;
    while (std::getline(lines, line))
    {
        const auto numbers = test::parse_numbers(line);
        ASSERT_EQ(numbers.size(), 14u) << line;
        EXPECT_EQ(numbers[0], 13);
        const int frame = int(numbers[1]);
        const uint32_t signature = uint32_t(numbers[2]);
        EXPECT_EQ(frame, count / 4);
        std::shared_ptr<profiler> expected;
        if (signature == id("local\\7\\frame\\draw"))
            expected = values(signature, 10 + frame, 0.5 + frame);
        else if (signature == id("local\\7\\frame"))
            expected = values(signature, 1, 2.0);
        else if (signature == id("remote\\9\\decode"))
            expected = values(signature, 3, 0.125 * frame);
        else
        {
            ASSERT_EQ(signature, id("remote\\9\\idle"));
            expected = std::make_shared<profiler>();
        }
        EXPECT_EQ(numbers[3], expected->num_iter);
        const double written[] = {expected->cpu_last,  expected->cpu_min,   expected->cpu_max,
                                  expected->cpu_total, expected->cpu_usage, expected->gpu_last,
                                  expected->gpu_min,   expected->gpu_max,   expected->gpu_total,
                                  expected->gpu_usage};
        for (size_t i = 0; i < 10; ++i)
        {
            // Six significant digits.
            char text[32];
            std::snprintf(text, sizeof(text), "%g", written[i]);
            EXPECT_EQ(numbers[4 + i], std::strtod(text, nullptr)) << line << " field " << i;
        }
        ++count;
    }
    EXPECT_EQ(count, 12);
    EXPECT_NE(test::read_text_file(data_path).find(",1.79769e+308,"), std::string::npos);

    // Any of the pair's names, or none, reads the same recording.
    for (const std::string& path : {header_path, data_path, base})
    {
        recording_header header;
        std::vector<view::recorded_frame> frames;
        ASSERT_TRUE(read_recording(path, header, frames)) << path;
        EXPECT_EQ(header.frame_count_, 3);
        ASSERT_EQ(frames.size(), 3u);
        for (const auto& frame : frames)
            EXPECT_EQ(frame.size(), 4u);
        const profiler& draw_values = frames[2].at(id("local\\7\\frame\\draw"));
        EXPECT_EQ(draw_values.num_iter, 12);
        EXPECT_EQ(draw_values.gpu_num_iter, 12);
        EXPECT_DOUBLE_EQ(draw_values.cpu_last, 2.5);
        EXPECT_DOUBLE_EQ(draw_values.gpu_usage, 0.333333);
        const profiler& idle = frames[0].at(id("remote\\9\\idle"));
        EXPECT_EQ(idle.cpu_min, 1.79769e+308);
        EXPECT_FALSE(view::is_cpu_measured(idle));
        ASSERT_EQ(header.root.children.size(), 2u);
        EXPECT_EQ(header.root.children[1]->children[1]->name, "idle");
    }
}

TEST_F(recorder_test, a_recording_never_appends_to_an_earlier_one)
{
    listen();
    // Recordings already made in this second (and the next two).
    std::vector<std::string> earlier;
    const std::time_t now = std::time(nullptr);
    for (int s = 0; s < 3; ++s)
    {
        const std::time_t then = now + s;
        std::tm local{};
        localtime_r(&then, &local);
        timing::date_time later(int16_t(local.tm_year + 1900), int16_t(local.tm_mon + 1),
                                int16_t(local.tm_mday));
        later.hour_ = int16_t(local.tm_hour);
        later.minute_ = int16_t(local.tm_min);
        later.second_ = int16_t(local.tm_sec);
        const std::string path = folder_.file("monitoring/" + make_recording_name(later) + ".pmrd");
        std::filesystem::create_directories(folder_.file("monitoring"));
        test::write_text_file(path, "earlier");
        earlier.push_back(path);
    }
    ASSERT_TRUE(recorder_->start_recording());
    refresh(0);
    ASSERT_TRUE(recorder_->stop_recording());
    for (const auto& path : earlier)
        EXPECT_EQ(test::read_text_file(path), "earlier");
    const std::string first = recorder_->get_data_path();
    EXPECT_NE(first.find("_2.pmrd"), std::string::npos) << first;

    ASSERT_TRUE(recorder_->start_recording());
    refresh(1);
    refresh(2);
    ASSERT_TRUE(recorder_->stop_recording());
    EXPECT_NE(recorder_->get_data_path(), first);
    for (const auto& [path, frames] :
         {std::pair{first, int64_t(1)}, std::pair{recorder_->get_data_path(), int64_t(2)}})
    {
        recording_header header;
        std::vector<view::recorded_frame> read;
        ASSERT_TRUE(read_recording(path, header, read)) << path;
        EXPECT_EQ(header.frame_count_, frames);
    }
}

TEST_F(recorder_test, a_recording_without_refreshes_has_a_header_but_cannot_be_read)
{
    ASSERT_TRUE(recorder_->start_recording());
    ASSERT_TRUE(recorder_->stop_recording());
    EXPECT_EQ(test::read_text_file(recorder_->get_header_path()),
              "{\"frame_count\":0,\"root_profiler\":{\"c\":null,\"n\":\"\"}}");
    recording_header header;
    std::vector<view::recorded_frame> frames;
    EXPECT_FALSE(read_recording(recorder_->get_header_path(), header, frames));
}

TEST_F(recorder_test, broken_recordings_are_refused_or_read_as_far_as_they_hold)
{
    const std::string good_line = "0,5,1,1,1,1,1,1,0,0,0,0,0";
    struct
    {
        const char* what;
        std::string header;
        std::string data; // none: no data file
        bool read;
        size_t lines; // profilers read over all frames
        const char* logged;
    } cases[] = {
        {"a good one", "{\"frame_count\":2,\"root_profiler\":{\"c\":null,\"n\":\"\"}}",
         std::string(profiler_recorder::column_line) + "\r\n" + good_line +
             "\r\n1,6,1,1,1,1,1,1,0,0,0,0,0\r\n",
         true, 2, ""},
        {"no data file", "{\"frame_count\":2,\"root_profiler\":{\"c\":null,\"n\":\"\"}}", "", false, 0, ""},
        {"no column line", "{\"frame_count\":2,\"root_profiler\":{}}", good_line + "\n", false, 0, ""},
        {"zero frames", "{\"frame_count\":0,\"root_profiler\":{}}", "x\n" + good_line + "\n", false, 0, ""},
        {"a short line ends reading", "{\"frame_count\":2,\"root_profiler\":{}}",
         "x\n" + good_line + "\n1,6,1,1\n1,7,1,1,1,1,1,1,0,0,0,0,0\n", true, 1, ""},
        {"a bad number ends reading", "{\"frame_count\":2,\"root_profiler\":{}}",
         "x\n" + good_line + "\n1,6,1,1,1,1,1,1,0,0,0,0,zero\n", true, 1, ""},
        {"the first duplicate wins", "{\"frame_count\":1,\"root_profiler\":{}}",
         "x\n" + good_line + "\n0,5,9,1,1,1,1,1,0,0,0,0,0\n", true, 1, ""},
        {"frames outside the count are skipped", "{\"frame_count\":2,\"root_profiler\":{}}",
         "x\n2,5,1,1,1,1,1,1,0,0,0,0,0\n-1,5,1,1,1,1,1,1,0,0,0,0,0\n" + good_line + "\n", true, 1,
         "frame_index < header.frame_count_"},
        {"signatures beyond 32 bits end reading", "{\"frame_count\":1,\"root_profiler\":{}}",
         "x\n0,4294967296,1,1,1,1,1,1,0,0,0,0,0\n", true, 0, ""},
        {"malformed JSON", "{\"frame_count\":2,", "x\n", false, 0,
         "Profiler: Exception raised during deserialization of header recording file: "},
        {"no header text", "", "x\n", false, 0, "deserialization of header recording file"},
        {"no root", "{\"frame_count\":2}", "x\n", false, 0, "type must be object, but is null"},
        {"a count no recording has", "{\"frame_count\":1000000000000,\"root_profiler\":{}}", "x\n", false, 0,
         "more than any recording holds"},
        {"a count beyond 64 bits", "{\"frame_count\":1e300,\"root_profiler\":{}}", "x\n", false, 0,
         "out of range"},
        {"children of the wrong type", "{\"frame_count\":1,\"root_profiler\":{\"c\":5}}", "x\n", false, 0,
         "type must be array"},
    };
    for (const auto& c : cases)
    {
        log_manager::destroy_instance();
        const std::string base = folder_.file("case");
        std::filesystem::remove(base + ".pmrd");
        test::write_text_file(base + ".pmr", c.header);
        if (!c.data.empty())
            test::write_text_file(base + ".pmrd", c.data);
        recording_header header;
        std::vector<view::recorded_frame> frames;
        EXPECT_EQ(read_recording(base + ".pmr", header, frames), c.read) << c.what;
        size_t lines = 0;
        for (const auto& frame : frames)
            lines += frame.size();
        if (c.read)
        {
            EXPECT_EQ(lines, c.lines) << c.what;
        }
        if (*c.logged != 0)
        {
            EXPECT_TRUE(logged(c.logged)) << c.what;
        }
        else
        {
            EXPECT_TRUE(messages_at(log_level_error).empty()) << c.what;
        }
        if (std::string(c.what) == "the first duplicate wins")
        {
            EXPECT_EQ(frames[0].at(5).num_iter, 1);
        }
    }

    // Nodes: "a":false reads inactive, "c" null or absent reads no children;
    // a dot in a folder name is no extension.
    const std::string folder = folder_.file("dotted.folder");
    std::filesystem::create_directories(folder);
    test::write_text_file(folder + "/rec.pmr",
                          "{\"frame_count\":1,\"root_profiler\":{\"n\":\"\",\"c\":[{\"n\":\"t\",\"a\":false},"
                          "{\"n\":\"u\",\"c\":null}]}}");
    test::write_text_file(folder + "/rec.pmrd", "x\n" + good_line + "\n");
    recording_header header;
    std::vector<view::recorded_frame> frames;
    ASSERT_TRUE(read_recording(folder + "/rec", header, frames));
    ASSERT_EQ(header.root.children.size(), 2u);
    EXPECT_FALSE(header.root.children[0]->active);
    EXPECT_TRUE(header.root.children[1]->children.empty());
}

TEST_F(recorder_test, an_open_recording_is_shown_frame_by_frame)
{
    listen();
    ASSERT_TRUE(recorder_->start_recording());
    for (int k = 0; k < 3; ++k)
        refresh(k);
    ASSERT_TRUE(recorder_->stop_recording());

    // A window showing the same hierarchy opens the recording.
    view::profiler_window window(nullptr);
    server_message local;
    local.host = "local";
    local.timestamp = 1;
    local.root.children = {node("7", {node("frame", {node("draw")})})};
    window.on_header_message(std::make_shared<server_message>(local));
    test::memory_rows rows;
    window.get_hierarchy().refresh(window.get_data(), &rows);
    const uint32_t draw = id("local\\7\\frame\\draw");
    window.plot_unplot(draw);
    ASSERT_TRUE(window.open_recording(recorder_->get_header_path()));
    EXPECT_TRUE(window.get_data().is_replaying());
    EXPECT_EQ(window.get_last_replay_index(), 2);
    // The plotted region's history is the recording.
    const auto& series = window.get_plots().sources_.at(draw)->series[0];
    EXPECT_EQ(series.ring, (std::vector<double>{10, 11, 12}));

    window.set_replay_index(5); // kept within the recording
    window.get_hierarchy().refresh(window.get_data(), &rows);
    const auto& row = *test::memory_rows::of(window.get_data().items_["local"].at(draw)->row);
    EXPECT_EQ(row.cell_texts[0], "   12");
    EXPECT_EQ(window.get_plots().cursor_, 2.0f);
    EXPECT_EQ(window.get_plots().sources_.at(draw)->profiler.num_iter, 12);
    window.set_replay_index(-3);
    window.get_hierarchy().refresh(window.get_data(), &rows);
    EXPECT_EQ(row.cell_texts[0], "   10");

    // Unreadable: no recording open.
    EXPECT_FALSE(window.open_recording(folder_.file("absent.pmr")));
    EXPECT_FALSE(window.get_data().is_replaying());
    window.resume_live_preview();
    EXPECT_TRUE(window.get_plots().sources_.empty());
    EXPECT_TRUE(window.get_data().items_.empty());
}

} // namespace
} // namespace krel::monitoring
