#include "krel/cue_interface.h"
#include "krel/directory_manager.h"
#include "krel/krel_assert.h"
#include "tests/support/log_capture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace krel
{
namespace
{
class cue_records_test : public test::log_capture
{
  protected:
    void TearDown() override
    {
        undo_manager::destroy_instance();
        test::log_capture::TearDown();
    }

    size_t warnings_containing(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& m : messages_at(log_level_warning))
            if (m.message.find(text) != std::string::npos)
                ++n;
        return n;
    }
};

cue make_cue(const std::string& name, int32_t id, int32_t is_custom = 1)
{
    cue c;
    c.name = name;
    c.id = id;
    c.is_custom = is_custom;
    return c;
}

std::string event_text(const kglui::event& e)
{
    std::ostringstream os;
    os << e;
    return os.str();
}

std::string container_text(const cue_container& container)
{
    std::ostringstream os;
    os << container;
    return os.str();
}

TEST_F(cue_records_test, container_text_is_written_piece_by_piece_and_reads_back)
{
    cue_container container;
    container.cue_list.push_back(make_cue("default one", 10000, 0));
    cue first = make_cue("Opening", 3);
    first.selected_event = 0;
    first.random_mode = true;
    first.creation_time = 1700000000;
    cue_event_info fade;
    fade.name = "fader";
    fade.event = kglui::event(4, 20000140, 0.5);
    fade.execution_time = timing::time(1500000.0);
    fade.execution_delay = timing::time(250000.0);
    fade.start_time = 1234;
    fade.current_time = 5678;
    fade.ease_in = 0.25;
    fade.ease_out = 1;
    fade.selected = true;
    fade.running = true;
    first.event_list.push_back(fade);
    container.cue_list.push_back(first);
    container.cue_list.push_back(make_cue("default two", 10001, 0));
    container.cue_list.push_back(make_cue("", 0));

    // The UI event's own block is the toolkit's: it is framed, not spelled here.
    const std::string expected =
        "<cue_container>\n<cue_list_size>\n2\n</cue_list_size>\n<cue_list>\n"
        "<cue_list_iter>\n<cue_name>\nOpening\n</cue_name>\n"
        "<cue_id> 3 </cue_id> <cue_selected_event> 0 </cue_selected_event> "
        "<cue_event_random_mode> 1 </cue_event_random_mode> <cue_creation_time> 1700000000 "
        "</cue_creation_time> "
        "\n<cue_event_list_size> 1 </cue_event_list_size>\n<cue_event_list>\n"
        "<cue_event_list_iter>\n<cue_event_info_item>\n"
        "<cue_event_info>\n<name>\nfader\n</name>\n<kglui_event>\n" +
        event_text(fade.event) +
        "\n</kglui_event>\n"
        "<execution_time>\n<time>\n<usec> 1500000 </usec>\n</time>\n\n</execution_time>\n"
        "<execution_delay>\n<time>\n<usec> 250000 </usec>\n</time>\n\n</execution_delay>\n"
        "<start_time>\n1234\n</start_time>\n<current_time>\n5678\n</current_time>\n"
        "<ease_in>\n0.25\n</ease_in>\n<ease_out>\n1\n</ease_out>\n</cue_event_info>\n"
        "\n</cue_event_info_item>\n</cue_event_list_iter>\n"
        "</cue_event_list>\n</cue_list_iter>\n"
        "<cue_list_iter>\n<cue_name>\n\n</cue_name>\n"
        "<cue_id> 0 </cue_id> <cue_selected_event> -1 </cue_selected_event> "
        "<cue_event_random_mode> 0 </cue_event_random_mode> <cue_creation_time> 0 </cue_creation_time> "
        "\n<cue_event_list_size> 0 </cue_event_list_size>\n<cue_event_list>\n"
        "</cue_event_list>\n</cue_list_iter>\n"
        "</cue_list>\n</cue_container>\n";
    const std::string written = container_text(container);
    EXPECT_EQ(written, expected);

    // Reading into the same container replaces the custom cues and keeps the
    // default ones in their order; the custom ones come after them.
    container.cue_list[1].name = "changed";
    container.cue_list.push_back(make_cue("extra custom", 9));
    const uint64_t reports = assertion_report_count();
    std::istringstream is(written);
    is >> container;
    EXPECT_EQ(assertion_report_count(), reports);
    ASSERT_EQ(container.cue_list.size(), 4u);
    EXPECT_EQ(container.cue_list[0].name, "default one");
    EXPECT_EQ(container.cue_list[1].name, "default two");
    const cue& read = container.cue_list[2];
    EXPECT_EQ(read.name, "Opening");
    EXPECT_EQ(read.is_custom, 1);
    EXPECT_TRUE(read.random_mode);
    EXPECT_EQ(read.creation_time, 1700000000);
    ASSERT_EQ(read.event_list.size(), 1u);
    EXPECT_FALSE(read.event_list[0].selected);
    EXPECT_FALSE(read.event_list[0].running);
    EXPECT_EQ(read.event_list[0].event.id, 20000140);
    EXPECT_DOUBLE_EQ(read.event_list[0].event.d, 0.5);
    EXPECT_TRUE(container.cue_list[3].event_list.empty());
    EXPECT_EQ(container.cue_list[3].name, "");
    EXPECT_EQ(container_text(container), expected);
}

TEST_F(cue_records_test, names_keep_their_blanks)
{
    for (const std::string name : {"   ", "  leading", "trailing  ", "in  ner", "", "</cue_name>x"})
    {
        SCOPED_TRACE("[" + name + "]");
        cue_container container;
        cue c = make_cue(name, 1);
        cue_event_info record;
        record.name = name;
        c.event_list.push_back(record);
        container.cue_list.push_back(c);
        cue_container back;
        std::istringstream is(container_text(container));
        is >> back;
        ASSERT_EQ(back.cue_list.size(), 1u);
        EXPECT_EQ(back.cue_list[0].name, name);
        ASSERT_EQ(back.cue_list[0].event_list.size(), 1u);
        EXPECT_EQ(back.cue_list[0].event_list[0].name, name);
    }
}

TEST_F(cue_records_test, legacy_entries_and_full_records)
{
    struct case_t
    {
        const char* what;
        std::string entry;
        int32_t type;
        int32_t id;
        int32_t value_type;
        double d;
        bool b;
    };
    const std::string full =
        "<cue_event_info_item>\n<cue_event_info>\n<name>\nfull\n</name>\n<kglui_event>\n" +
        event_text(kglui::event(4, 77, 0.75)) + "\n</kglui_event>\n</cue_event_info>\n" +
        "\n</cue_event_info_item>\n";
    const case_t cases[] = {
        {"type, id and number",
         "<cue_event_list_type> 4 </cue_event_list_type> <cue_event_list_id> 12 </cue_event_list_id> "
         "<cue_event_list_d_value> 0.5 </cue_event_list_d_value>",
         4, 12, 3, 0.5, false},
        {"value type given",
         "<cue_event_list_id> 5 </cue_event_list_id> <cue_event_list_value_type> 1 "
         "</cue_event_list_value_type> "
         "<cue_event_list_b_value> 1 </cue_event_list_b_value>",
         2, 5, 1, 0.0, true},
        {"nothing at all", "", 2, -1, 3, 0.0, false},
        {"full record wins over legacy tags before it", "<cue_event_list_id> 5 </cue_event_list_id>\n" + full,
         4, 77, 1, 0.75, false},
        {"full record wins over legacy tags after it",
         full + "<cue_event_list_type> 9 </cue_event_list_type>", 4, 77, 1, 0.75, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string text =
            "<cue_container>\n<cue_list>\n<cue_list_iter>\n<cue_name>\nold\n</cue_name>\n"
            "<cue_event_list_size> 1 </cue_event_list_size>\n<cue_event_list>\n"
            "<cue_event_list_iter>\n" +
            c.entry +
            "\n</cue_event_list_iter>\n</cue_event_list>\n</cue_list_iter>\n</cue_list>\n"
            "</cue_container>\n";
        const uint64_t reports = assertion_report_count();
        cue_container container;
        std::istringstream is(text);
        is >> container;
        EXPECT_EQ(assertion_report_count(), reports);
        ASSERT_EQ(container.cue_list.size(), 1u);
        ASSERT_EQ(container.cue_list[0].event_list.size(), 1u);
        const cue_event_info& record = container.cue_list[0].event_list[0];
        EXPECT_EQ(record.event.type, c.type);
        EXPECT_EQ(record.event.id, c.id);
        EXPECT_EQ(int(record.event.v_type), c.value_type);
        EXPECT_DOUBLE_EQ(record.event.d, c.d);
        EXPECT_EQ(record.event.b, c.b);
        if (c.id != 77)
        {
            EXPECT_EQ(record.name, "");
            EXPECT_EQ(record.execution_time.get_milliseconds(), 2000);
            EXPECT_TRUE(record.execution_delay.is_zero());
        }
        else
            EXPECT_EQ(record.name, "full");
    }
}

// An event nested far past any the toolkit writes, in the older tagged form of
// a cue's record: refused with a warning, without exhausting the stack, and
// the cue and the cue after it keep the rest of their data.
TEST_F(cue_records_test, a_record_whose_event_nests_too_deep_keeps_the_rest_of_the_cue)
{
    std::string nested;
    const size_t depth = 100000;
    for (size_t i = 0; i < depth; ++i)
        nested += "<kglui_event> <kglui_id> 7 </kglui_id> <kglui_undo_event> ";
    for (size_t i = 0; i < depth; ++i)
        nested += "</kglui_event> ";
    const auto cue = [](const std::string& name, const std::string& event)
    {
        return "<cue_list_iter>\n<cue_name>\n" + name +
               "\n</cue_name>\n<cue_event_list_size> 1 </cue_event_list_size>\n<cue_event_list>\n"
               "<cue_event_list_iter>\n<cue_event_info_item>\n<cue_event_info>\n<name>\nstep\n</name>\n"
               "<kglui_event>\n" +
               event +
               "\n</kglui_event>\n<start_time>\n3\n</start_time>\n</cue_event_info>\n"
               "</cue_event_info_item>\n</cue_event_list_iter>\n</cue_event_list>\n</cue_list_iter>\n";
    };
    const std::string text = "<cue_container>\n<cue_list>\n" + cue("deep", nested) +
                             cue("after", event_text(kglui::event(4, 77, 0.75))) + "</cue_list>\n</cue_container>\n";
    cue_container container;
    std::istringstream is(text);
    is >> container;
    ASSERT_EQ(container.cue_list.size(), 2u);
    ASSERT_EQ(container.cue_list[0].event_list.size(), 1u);
    const cue_event_info& refused = container.cue_list[0].event_list[0];
    EXPECT_EQ(container.cue_list[0].name, "deep");
    EXPECT_EQ(refused.name, "step");
    EXPECT_EQ(refused.event.id, -1);
    EXPECT_FALSE(refused.event.undo_event);
    EXPECT_EQ(refused.start_time, 3);
    ASSERT_EQ(container.cue_list[1].event_list.size(), 1u);
    EXPECT_EQ(container.cue_list[1].event_list[0].event.id, 77);
    EXPECT_TRUE(logged("nest deeper than"));
}

TEST_F(cue_records_test, bad_files_are_reported_and_read_as_far_as_they_go)
{
    // A wrong closing tag is reported and reading goes on; a count from the
    // file sizes nothing; a selection past the events becomes none.
    const std::string text = "<cue_container>\n<cue_list>\n<cue_list_iter>\n<cue_name>\nA\n</cue_name>\n"
                             "<cue_id> 4 </cue_idd> <cue_selected_event> 7 </cue_selected_event>\n"
                             "<cue_event_list_size> 2000000000 </cue_event_list_size>\n<cue_event_list>\n"
                             "<cue_event_list_iter>\n<cue_event_list_id> 3 </cue_event_list_id>\n"
                             "</cue_event_list_iter>\n</cue_event_list>\n</cue_list_iter>\n"
                             "<cue_list_iter>\n<cue_name>\nB\n</cue_name>\n<cue_id> 5 </cue_id>\n"
                             "<cue_selected_event> -7 </cue_selected_event>\n</cue_list_iter>\n"
                             "<cue_list_iter>\n<cue_name>\ncut\n</cue_name>\n<cue_id> 6";
    const uint64_t reports = assertion_report_count();
    cue_container container;
    std::istringstream is(text);
    is >> container;
    EXPECT_GE(assertion_report_count(), reports + 1);
    EXPECT_TRUE(logged("token == \"</cue_id>\""));
    ASSERT_EQ(container.cue_list.size(), 3u);
    EXPECT_EQ(container.cue_list[0].id, 4);
    ASSERT_EQ(container.cue_list[0].event_list.size(), 1u);
    EXPECT_EQ(container.cue_list[0].selected_event, -1);
    EXPECT_EQ(container.cue_list[1].selected_event, -1);
    EXPECT_EQ(container.cue_list[2].name, "cut");
    EXPECT_EQ(container.cue_list[2].id, 6);

    cue_container untouched;
    untouched.cue_list.push_back(make_cue("kept", 1));
    std::istringstream other("<something_else>\n");
    other >> untouched;
    EXPECT_EQ(untouched.cue_list.size(), 1u);
}

TEST_F(cue_records_test, json_forms)
{
    cue_event_info record;
    record.name = "go";
    record.event.id = 42;
    record.start_time = 1000;
    record.current_time = 1100;
    record.execution_delay = timing::time(1500000.0);
    record.execution_time = timing::time(0, 0, 2, 0);
    nlohmann::json json;
    record.to_json(json);
    EXPECT_EQ(json.dump(),
              R"({"currentTimeMs":1100,"endTimeMs":4500,"eventId":42,"name":"go","startTimeMs":2500})");
    cue_event_info back;
    back.from_json(json);
    EXPECT_EQ(back.start_time, 2500);
    EXPECT_EQ(back.event.id, 42);
    EXPECT_EQ(back.current_time, 1100);
    EXPECT_EQ(back.name, "go");

    cue_container container;
    container.cue_list.push_back(make_cue("a", 1));
    container.cue_list.push_back(make_cue("d", 10000, 0));
    nlohmann::json cues;
    container.to_json(cues);
    EXPECT_EQ(cues.dump(), R"({"cues":[{"id":1,"name":"a"},{"id":10000,"name":"d"}]})");
    cue_container read;
    read.from_json(cues);
    ASSERT_EQ(read.cue_list.size(), 2u);
    EXPECT_EQ(read.cue_list[1].id, 10000);
    EXPECT_EQ(read.cue_list[1].is_custom, 1);

    const uint64_t reports = assertion_report_count();
    cue wrong = make_cue("keep", 3);
    wrong.from_json(nlohmann::json::parse(R"({"name":5,"id":"x"})"));
    EXPECT_EQ(assertion_report_count(), reports + 2);
    EXPECT_EQ(wrong.name, "keep");
    EXPECT_EQ(wrong.id, 3);
}

TEST_F(cue_records_test, events_sort_by_delay)
{
    std::vector<cue_event_info> events(3);
    events[0].execution_delay = timing::time(0, 0, 3, 0);
    events[0].name = "three";
    events[1].execution_delay = timing::time(0, 0, 1, 0);
    events[1].name = "one";
    events[2].execution_delay = timing::time(0, 0, 2, 0);
    events[2].name = "two";
    sort_events_by_delay(events);
    EXPECT_EQ(events[0].name, "one");
    EXPECT_EQ(events[1].name, "two");
    EXPECT_EQ(events[2].name, "three");
}

// ---------------------------------------------------------- document forms

TEST_F(cue_records_test, interface_text_without_a_window_and_its_read_back)
{
    cue_interface cues;
    cues.cue_container_.cue_list.push_back(make_cue("default", 10000, 0));
    cues.cue_container_.cue_list.push_back(make_cue("mine", 2));
    cues.cue_playlists_.create_playlist("list");
    cues.view_mode_ = 0;
    cues.last_full_widget_width_ = 1050;
    std::ostringstream os;
    cues.write(os);
    cue_container only_custom;
    only_custom.cue_list.push_back(make_cue("mine", 2));
    playlist_interface lists;
    lists.create_playlist("list");
    std::ostringstream list_text;
    list_text << lists;
    const std::string expected =
        "<cue_interface>\n<cue_interface_container>\n" + container_text(only_custom) +
        "\n</cue_interface_container>\n<cue_interface_cuelist>\n" + list_text.str() +
        "\n</cue_interface_cuelist>\n<widget_view_mode>\n0\n</widget_view_mode>\n"
        "<last_full_widget_width>\n1050\n</last_full_widget_width>\n</cue_interface>";
    EXPECT_EQ(os.str(), expected);

    int changed = 0;
    auto token = cues.cues_changed_.connect([&] { ++changed; });
    const uint64_t reports = assertion_report_count();
    cue_interface back;
    back.cue_container_.cue_list.push_back(make_cue("default", 10000, 0));
    std::istringstream is(os.str() + "\n<cue_interface_size>\n10 20\n</cue_interface_size>\n");
    std::string sized = os.str();
    sized.insert(sized.size() - std::string("</cue_interface>").size(),
                 "<cue_interface_size>\n640 480\n</cue_interface_size>\n");
    std::istringstream with_size(sized);
    back.read(with_size);
    EXPECT_EQ(assertion_report_count(), reports);
    EXPECT_EQ(back.cue_container_.cue_list.size(), 2u);
    EXPECT_EQ(back.view_mode_, 0);
    EXPECT_EQ(back.last_full_widget_width_, 1050);
    std::ostringstream again;
    back.write(again);
    EXPECT_EQ(again.str(), expected);

    cues.read(is);
    EXPECT_EQ(changed, 1);

    // A text without the container keeps every cue.
    std::istringstream bare("<cue_interface>\n<widget_view_mode>\n1\n</widget_view_mode>\n</cue_interface>");
    back.read(bare);
    EXPECT_EQ(back.cue_container_.cue_list.size(), 2u);
    EXPECT_EQ(back.view_mode_, 1);
}

TEST_F(cue_records_test, custom_ids_above_the_range_are_renumbered)
{
    {
        cue_interface cues;
        cues.cue_container_.cue_list.push_back(make_cue("big", 12000));
        cues.cue_container_.cue_list.push_back(make_cue("five", 5));
        cues.cue_container_.cue_list.push_back(make_cue("default", 10000, 0));
        cues.renumber_custom_cue_ids();
        EXPECT_EQ(cues.cue_container_.cue_list[0].id, 0);
        EXPECT_EQ(cues.cue_container_.cue_list[1].id, 5);
        EXPECT_EQ(cues.cue_container_.cue_list[2].id, 10000);
        EXPECT_EQ(messages_at(log_level_warning).size(), 1u);
        EXPECT_EQ(
            warnings_containing("Cue Editor: custom cue IDs greater than the allowed maximum 10000 were "
                                "detected\nand changed to valid IDs."),
            1u);
    }
    log_manager::destroy_instance();
    {
        cue_interface cues;
        for (int32_t id = 0; id < 10000; ++id)
            cues.cue_container_.cue_list.push_back(make_cue("c", id));
        cues.cue_container_.cue_list.push_back(make_cue("over", 10500));
        cues.cue_container_.cue_list.push_back(make_cue("over too", 10600));
        EXPECT_EQ(cues.get_free_cue_id(), -1);
        cues.renumber_custom_cue_ids();
        EXPECT_EQ(cues.cue_container_.cue_list[10000].id, 10500);
        EXPECT_EQ(cues.cue_container_.cue_list[10001].id, 10600);
        EXPECT_EQ(messages_at(log_level_warning).size(), 1u);
        EXPECT_EQ(warnings_containing(
                      "Cue Editor: cannot find a valid cue ID, the maximum of 10000 cues is reached!"),
                  1u);
    }
}

TEST_F(cue_records_test, many_large_ids_renumber_in_one_walk)
{
    // 10000 cues numbered above the range: each takes the next free id.
    cue_interface cues;
    for (int32_t k = 0; k < 10000; ++k)
        cues.cue_container_.cue_list.push_back(make_cue("c", 20000 + k));
    cues.renumber_custom_cue_ids();
    for (int32_t k = 0; k < 10000; ++k)
        ASSERT_EQ(cues.cue_container_.cue_list[size_t(k)].id, k);
}

class default_cue_file_test : public cue_records_test
{
  protected:
    void SetUp() override
    {
        cue_records_test::SetUp();
        folder_ = std::filesystem::temp_directory_path() / ("cue_assets_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "xml");
        saved_ = directory_manager::instance()->get_directory(dir_assets);
        directory_manager::instance()->set_directory(dir_assets, folder_.string());
    }
    void TearDown() override
    {
        directory_manager::instance()->set_directory(dir_assets, saved_);
        std::filesystem::remove_all(folder_);
        cue_records_test::TearDown();
    }
    void write_file(const std::string& text)
    {
        std::ofstream out(folder_ / "xml" / "default_cues.xml");
        out << text;
    }
    std::filesystem::path folder_;
    std::string saved_;
};

TEST_F(default_cue_file_test, default_cues_are_numbered_from_10000_and_survive_a_project_load)
{
    cue_interface cues;
    EXPECT_EQ(cues.default_cue_file_path(), (folder_ / "xml" / "default_cues.xml").string());
    // A missing file changes nothing.
    cues.load_default_cues();
    EXPECT_EQ(cues.cue_playlists_.predefined_cue_playlists.size(), 4u);

    cue_container file_cues;
    for (const char* name : {"blackout", "full", "half"})
        file_cues.cue_list.push_back(make_cue(name, 7));
    std::ostringstream os;
    os << "<cue_interface>\n<cue_interface_container>\n"
       << file_cues
       << "\n</cue_interface_container>\n<widget_view_mode>\n0\n</widget_view_mode>\n</cue_interface>";
    write_file(os.str());
    cues.cue_container_.cue_list.push_back(make_cue("project cue", 0));
    cues.load_default_cues();
    ASSERT_EQ(cues.cue_container_.cue_list.size(), 4u);
    EXPECT_EQ(cues.view_mode_, 1);
    const char* names[] = {"blackout", "full", "half"};
    const playlist* defaults = cues.cue_playlists_.get_playlist(504);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->name, "Default Cues");
    ASSERT_EQ(defaults->items.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        const cue& c = cues.cue_container_.cue_list[size_t(k + 1)];
        EXPECT_EQ(c.name, names[k]);
        EXPECT_EQ(c.id, 10000 + k);
        EXPECT_EQ(c.is_custom, 0);
        EXPECT_EQ(defaults->items[size_t(k)].name, names[k]);
        EXPECT_EQ(defaults->items[size_t(k)].id, 10000 + k);
        EXPECT_TRUE(defaults->items[size_t(k)].valid);
    }

    // A project text replaces the custom cues only.
    std::istringstream project(
        "<cue_interface>\n<cue_interface_container>\n<cue_container>\n<cue_list>\n"
        "<cue_list_iter>\n<cue_name>\nloaded\n</cue_name>\n<cue_id> 1 </cue_id>\n"
        "</cue_list_iter>\n</cue_list>\n</cue_container>\n\n</cue_interface_container>\n"
        "</cue_interface>");
    cues.read(project);
    ASSERT_EQ(cues.cue_container_.cue_list.size(), 4u);
    EXPECT_EQ(cues.cue_container_.cue_list[0].name, "blackout");
    EXPECT_EQ(cues.cue_container_.cue_list[3].name, "loaded");
    EXPECT_EQ(cues.cue_playlists_.get_playlist(504)->items.size(), 3u);
}

TEST_F(default_cue_file_test, a_file_without_cues_still_adds_the_playlist)
{
    write_file("<cue_interface>\n<widget_view_mode>\n0\n</widget_view_mode>\n</cue_interface>");
    cue_interface cues;
    cues.load_default_cues();
    ASSERT_NE(cues.cue_playlists_.get_playlist(504), nullptr);
    EXPECT_TRUE(cues.cue_playlists_.get_playlist(504)->items.empty());
    EXPECT_TRUE(cues.cue_container_.cue_list.empty());
}

} // namespace
} // namespace krel
