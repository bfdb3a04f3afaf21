#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/log_manager_impl.h"
#include "krel/network_log_manager.h"
#include "krel/socket/mesh_network.h"
#include "krel/timing/date_time.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <atomic>
#include <thread>

namespace krel
{
namespace
{

using namespace kglui;

constexpr int32_t b = 120237000;

class log_window_test : public kglui::test::ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        window_ = new widget("Logs", b, true, true, false, {768, 300});
        root()->add_top_container(window_);
        log()->build_log_window(window_);
    }

    void add(const std::string& text, int32_t level, const std::string& module = "global",
             const std::string& server = "")
    {
        log()->add_message(text, level, module, timing::date_time(timing::date_time::now), server);
    }

    template <typename T = item> T* at(int32_t offset)
    {
        return dynamic_cast<T*>(window_->find_item(b + offset, 0));
    }

    // The message rows, leaving out the toolkit's own complaints about the
    // skin this fixture does not load.
    std::vector<item*> row_items()
    {
        std::vector<item*> found;
        for (item* row : at<widget>(9)->get_items())
            if (row->get_label().find("Skin type") == std::string::npos)
                found.push_back(row);
        return found;
    }

    // Each row's message: the text after the line's " : ".
    std::vector<std::string> rows()
    {
        std::vector<std::string> texts;
        for (item* row : row_items())
        {
            const std::string& line = row->get_label();
            const size_t words = line.find(" : ");
            texts.push_back(words == std::string::npos ? line : line.substr(words + 3));
        }
        return texts;
    }

    void send(int32_t offset, bool flag, const std::string& text = "", const std::string& s_id = "")
    {
        event e;
        e.id = b + offset;
        e.b = flag;
        e.s = text;
        e.s_id = s_id;
        log()->on_event(e);
    }

    socket::mesh_network& mesh() { return log()->get_network_log()->get_network(); }

    widget* window_ = nullptr;
};

TEST_F(log_window_test, the_window_holds_its_items_by_id_and_a_second_build_starts_over)
{
    const struct
    {
        int32_t offset;
        int32_t type;
        const char* caption;
    } items[] = {
        {18, item_type::widget, "Connected Servers"}, {23, item_type::widget, "Horizontal List Items Widget"},
        {22, item_type::widget, "List Widget"},       {21, item_type::list, "Active Servers"},
        {19, item_type::widget, "Visibility Widget"}, {24, item_type::widget, "Logs Display Widget"},
        {1, item_type::widget, "Log Options"},        {3, item_type::toggle, "Errors"},
        {4, item_type::toggle, "Warnings"},           {5, item_type::toggle, "Infos"},
        {26, item_type::toggle, "Verbose"},           {7, item_type::widget, "Recent Errors"},
        {8, item_type::button, "Show Errors"},        {17, item_type::button, "Clear Logs"},
        {9, item_type::widget, "Log Messages"},
    };
    for (const auto& it : items)
    {
        item* found = window_->find_item(b + it.offset, it.type);
        ASSERT_NE(found, nullptr) << it.caption;
        EXPECT_EQ(found->get_label(), it.caption);
    }
    EXPECT_NE(at<combo>(2), nullptr);
    EXPECT_FALSE(at(7)->is_visible());
    EXPECT_TRUE(at<toggle>(3)->value_);
    EXPECT_FALSE(at<toggle>(26)->value_);
    EXPECT_TRUE(at<toggle>(15)->value_);
    EXPECT_EQ(at(15)->get_tooltip(), "Automatically show Logs window when an error occurs.");
    EXPECT_EQ(at(16)->get_tooltip(), "Automatically show Logs window when a warning occurs.");
    EXPECT_EQ(at(8)->get_skin_type(), 15);
    EXPECT_EQ(window_->get_items().size(), 2u);

    add("one", log_level_info);
    log()->update_kglui();
    EXPECT_EQ(rows().size(), 1u);
    log()->build_log_window(window_);
    EXPECT_EQ(window_->get_items().size(), 2u);
    EXPECT_TRUE(at<widget>(9)->get_items().empty());
    log()->update_kglui();
    EXPECT_EQ(rows(), std::vector<std::string>{"one"});
}

TEST_F(log_window_test, rows_follow_the_messages_with_their_level_colours_and_filters)
{
    add("first", log_level_info, "global.gl");
    add("second", log_level_warning, "global.gl2");
    add("third", log_level_info, "global.media");
    log()->update_kglui();
    EXPECT_EQ(rows(), (std::vector<std::string>{"first", "second",
                                                "third"}));
    // Each row: the log line as text and tooltip, coloured by level.
    const std::vector<item*> items = row_items();
    EXPECT_EQ(items[0]->get_tooltip(), items[0]->get_label());
    EXPECT_EQ(items[1]->color_, (color{0.4f, 0.4f, 0.0f, 1.0f}));
    EXPECT_EQ(items[1]->get_skin_type(), 18);
    EXPECT_EQ(items[0]->color_, (color{0.4f, 0.4f, 0.4f, 1.0f}));
    EXPECT_GE(items[0]->get_height(), 20);

    // Only newer messages are added on the next frame.
    add("fourth", log_level_error, "global.gl");
    log()->update_kglui();
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(row_items()[3]->color_, (color{0.4f, 0.0f, 0.0f, 1.0f}));

    send(2, false, "global.gl");
    EXPECT_EQ(rows(), (std::vector<std::string>{"first", "second", "fourth"}));
    send(4, false); // no warnings
    EXPECT_EQ(rows(), (std::vector<std::string>{"first", "fourth"}));
    EXPECT_FALSE(at<toggle>(4)->value_);
    send(2, false, "global");
    send(4, true);
    EXPECT_EQ(rows().size(), 4u);

    // Verbose lets later VERBOSE messages in; earlier ones are gone.
    add("quiet", log_level_verbose);
    send(26, true);
    add("loud", log_level_verbose);
    log()->update_kglui();
    EXPECT_EQ(rows().back(), "loud");
    EXPECT_EQ(rows().size(), 5u);
}

TEST_F(log_window_test, a_new_error_shows_the_window_and_the_recent_errors_box)
{
    window_->visible_ = false;
    send(3, false); // errors filtered out
    add("boom", log_level_error, "global.io");
    log()->update_kglui();
    EXPECT_TRUE(log()->is_log_window_visible());
    EXPECT_TRUE(log()->get_level_filter().get_bit_value(log_level_error));
    EXPECT_TRUE(at(7)->is_visible());
    EXPECT_EQ(rows().back(), "boom");

    add("info", log_level_info, "global.gl");
    send(8, true); // "Show Errors"
    EXPECT_EQ(rows(), std::vector<std::string>{"boom"});
    EXPECT_FALSE(at(7)->is_visible());
    EXPECT_EQ(log()->get_module_filter(), "global");
    EXPECT_FALSE(log()->get_level_filter().get_bit_value(log_level_info));

    // With automatic show off, the box still appears, the window stays hidden.
    send(15, false);
    window_->visible_ = false;
    add("again", log_level_error);
    log()->update_kglui();
    EXPECT_FALSE(log()->is_log_window_visible());
    EXPECT_TRUE(at(7)->is_visible());
}

TEST_F(log_window_test, clear_logs_empties_the_window_and_the_kept_messages)
{
    add("a", log_level_info);
    add("b", log_level_error);
    log()->update_kglui();
    ASSERT_EQ(rows().size(), 2u);
    send(17, true);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(log()->get_level_count(log_level_error), 0u);
    add("c", log_level_info);
    log()->update_kglui();
    EXPECT_EQ(rows(), std::vector<std::string>{"c"});
}

TEST_F(log_window_test, rows_are_capped_at_six_times_the_per_level_count)
{
    // The log keeps 500 messages a level; the window keeps 3000 rows.
    for (int round = 0; round < 7; ++round)
    {
        for (int i = 0; i < 500; ++i)
            add("m" + std::to_string(round * 500 + i), log_level_info);
        log()->update_kglui();
    }
    const std::vector<std::string> texts = rows();
    ASSERT_EQ(texts.size(), 3000u);
    EXPECT_EQ(texts.front(), "m500");
    EXPECT_EQ(texts.back(), "m3499");
}

TEST_F(log_window_test, server_switches_hide_rows_and_change_the_mesh_destinations)
{
    mesh().set_hosts("main", {{"main", "10.77.0.1", false}, {"media server 2", "10.77.0.2", false},
                              {"backup", "10.77.0.3", true}});
    mesh().set_destination("media server 2", "main", true);
    log()->update_kglui(); // the mesh changed: the panel is rebuilt
    // Rows and switches in the mesh's host order (by name here).
    auto* servers = at<list>(21);
    ASSERT_EQ(servers->get_list_items().size(), 3u);
    const std::vector<item*> switches = at<widget>(19)->get_items();
    ASSERT_EQ(switches.size(), 3u);
    const struct
    {
        const char* text;
        int32_t skin;
        bool on, enabled;
        const char* string_id;
    } expected[] = {{"backup", 18, false, true, "backup main"},
                    {"(local) main", 123, true, false, "main main"},
                    {"media server 2", 123, true, true, "media server 2 main"}};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(servers->get_list_items()[i]->get_label(), expected[i].text);
        EXPECT_EQ(servers->get_list_items()[i]->get_skin_type(), expected[i].skin) << i;
        EXPECT_EQ(dynamic_cast<toggle*>(switches[i])->value_, expected[i].on) << i;
        EXPECT_EQ(switches[i]->enabled_, expected[i].enabled) << i;
        EXPECT_EQ(switches[i]->get_string_id(), expected[i].string_id);
    }

    add("local", log_level_info, "global", "main");
    add("remote", log_level_info, "global", "media server 2");
    add("other", log_level_info, "global", "backup");
    log()->update_kglui();
    EXPECT_EQ(rows(), (std::vector<std::string>{"local", "remote"}));

    // A server name with blanks is switched whole.
    send(25, false, "", "media server 2 main");
    EXPECT_FALSE(mesh().has_destination("media server 2", "main"));
    EXPECT_EQ(rows(), std::vector<std::string>{"local"});
    send(25, true, "", "backup main");
    EXPECT_TRUE(mesh().has_destination("backup", "main"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"local", "other"}));
}

TEST_F(log_window_test, the_panel_is_rebuilt_while_the_mesh_changes_and_logs_on_another_thread)
{
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            mesh().set_hosts("main", {{"main", "10.77.0.1", false}, {"peer " + std::to_string(i % 3), "10.77.0.2", i % 2 == 0}});
            add("from the mesh side " + std::to_string(i), log_level_info, "global.network");
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        log()->build_servers_panel(window_);
        log()->update_kglui();
    }
    add("after the loops", log_level_info);
    stop = true;
    other.join();
    log()->update_kglui();
    EXPECT_FALSE(rows().empty());
}

} // namespace
} // namespace krel
