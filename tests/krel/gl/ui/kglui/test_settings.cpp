// The root's settings document, workspaces, UI-state document, the UI area
// and its system zoom, and gathering windows into view.
#include "krel/gl/ui/kglui/file_browser_constants.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

const std::string default_settings = "<kglui_save_v2>\n"
                                     "<zui_zoom> 1 </zui_zoom> "
                                     "<zui_pan> 0 0 </zui_pan> "
                                     "<system_zoom> 1 </system_zoom> "
                                     "<snap_dist> 10 </snap_dist> "
                                     "<widget_opacity_v2> 1 </widget_opacity_v2> "
                                     "<global_brightness_v2> 1 </global_brightness_v2> "
                                     "<color_brightness_v2> 1 </color_brightness_v2> "
                                     "\n<file_dialog_bookmarks>\n"
                                     "</file_dialog_bookmarks>\n "
                                     "\n<kglui_wp>\n\n</kglui_wp>\n"
                                     "\n<kglui_wp>\n\n</kglui_wp>\n"
                                     "\n<kglui_wp>\n\n</kglui_wp>\n"
                                     "\n<kglui_wp>\n\n</kglui_wp>\n"
                                     "\n<kglui_wp>\n\n</kglui_wp>\n"
                                     "</kglui_save_v2>\n";

int tags_count(const std::string& text, const std::string& tag)
{
    int count = 0;
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
        ++count;
    return count;
}

class settings_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        file_dialog_bookmarks().clear();
        root()->screen_width_ = 1000;
        root()->screen_height_ = 800;
    }
    void TearDown() override
    {
        file_dialog_bookmarks().clear();
        ui_fixture::TearDown();
    }

    std::string settings_text()
    {
        std::ostringstream os;
        root()->write_settings(os);
        return os.str();
    }

    void read(const std::string& text)
    {
        std::istringstream is(text);
        root()->read_settings(is);
    }

    widget* add_titled(int32_t id, const vector2i& at)
    {
        auto* w = new widget("window " + std::to_string(id), id, true, true, false, at);
        root()->add_top_container(w);
        w->set_position(at.x(), at.y());
        return w;
    }
};

TEST_F(settings_test, the_default_settings_document_is_exactly_the_text_and_reads_back_unchanged)
{
    EXPECT_EQ(settings_text(), default_settings);
    root()->workspaces_[3] = "kept";
    read(default_settings);
    EXPECT_EQ(root()->workspaces_[3], "kept") << "an empty slot in the file leaves the slot";
    root()->workspaces_[3].clear();
    EXPECT_EQ(settings_text(), default_settings);
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(settings_test, values_round_trip_within_their_limits)
{
    struct case_row
    {
        const char* zoom;
        float expected;
    };
    for (const case_row row :
         {case_row{"0.4", 1.0f}, case_row{"5", 1.0f}, case_row{"0.5", 0.5f}, case_row{"4", 4.0f}})
    {
        root()->zui_zoom = 1.0f;
        read(std::string("<kglui_save_v2>\n<zui_zoom> ") + row.zoom + " </zui_zoom> </kglui_save_v2>\n");
        EXPECT_EQ(root()->zui_zoom, row.expected) << row.zoom;
    }

    root()->global_brightness = 0.5f;
    EXPECT_NE(settings_text().find("<global_brightness_v2> 1 </global_brightness_v2>"), std::string::npos)
        << "written as at least 1";
    root()->global_brightness = 1.5f;
    root()->zui_pan = {-12, 7};
    root()->snap_dist = 4;
    root()->widget_opacity = 0.75f;
    file_dialog_bookmarks() = {{"Media", "/srv/media", -1}, {"Two words", "/a b/c", -1}};
    const std::string text = settings_text();
    kglui_interface::destroy_instance();
    file_dialog_bookmarks().clear();
    read(text);
    EXPECT_EQ(root()->global_brightness, 1.5f);
    EXPECT_EQ(root()->zui_pan, vector2i(-12, 7));
    EXPECT_EQ(root()->snap_dist, 4);
    EXPECT_EQ(root()->widget_opacity, 0.75f);
    ASSERT_EQ(file_dialog_bookmarks().size(), 2u);
    EXPECT_EQ(file_dialog_bookmarks()[1].name, "Two words");
    EXPECT_EQ(file_dialog_bookmarks()[1].path, "/a b/c");
    EXPECT_EQ(settings_text(), text);

    read("<kglui_save_v2>\n<system_zoom> 0.5 </system_zoom> </kglui_save_v2>\n");
    EXPECT_EQ(root()->system_zoom, 1.0f);
    root()->screen_width_ = 1920;
    root()->screen_height_ = 1080;
    root()->set_ui_zoom(2.0f);
    EXPECT_EQ(root()->system_offset_, vector2i(480, 270));
}

TEST_F(settings_test, a_sixth_workspace_is_dropped_with_a_report_and_a_document_cut_short_keeps_what_was_read)
{
    std::string text = "<kglui_save_v2>\n";
    for (int k = 0; k < 6; ++k)
        text +=
            "\n<kglui_wp>\n<kglui_workspace> " + std::to_string(k) + " </kglui_workspace> \n</kglui_wp>\n";
    text += "</kglui_save_v2>\n";
    read(text);
    EXPECT_EQ(root()->workspaces_[4], "<kglui_workspace> 4 </kglui_workspace> ");
    EXPECT_EQ(count_logged("token.find( \"</kglui_wp>\" ) != ::std::string::npos"), 1);

    // The stream ends inside a workspace element, then inside the document.
    kglui_interface::destroy_instance();
    read("<kglui_save_v2>\n<snap_dist> 3 </snap_dist>\n<kglui_wp>\n");
    EXPECT_EQ(root()->snap_dist, 3);
    EXPECT_EQ(count_logged("token == \"</kglui_save_v2>\""), 1);
}

TEST_F(settings_test, the_older_form_is_read_and_the_stream_goes_back_to_its_start)
{
    widget* w = add_titled(30, {0, 0});
    const std::string text = "<kglui>\n<zui_zoom> 2 </zui_zoom> <widget_pos> 30 11 12 </widget_pos> "
                             "<widget_visibility> 30 0 </widget_visibility> <text_color> 0.5 0.25 0 "
                             "</text_color> </kglui>\nrest";
    std::istringstream is(text);
    root()->read_settings(is);
    EXPECT_EQ(root()->zui_zoom, 2.0f);
    EXPECT_EQ(w->position_, vector2i(11, 12));
    EXPECT_FALSE(w->visible_);
    EXPECT_EQ(root()->text_color, (color{0.5, 0.25, 0.0, 1.0}));
    EXPECT_EQ(is.tellg(), std::streampos(0));

    std::istringstream other("<something> <zui_zoom> 3 </zui_zoom>");
    root()->read_settings(other);
    EXPECT_EQ(root()->zui_zoom, 2.0f);
    std::string next;
    other >> next;
    EXPECT_EQ(next, "<zui_zoom>") << "the first token is consumed, nothing more";
}

TEST_F(settings_test, workspaces_save_and_apply_the_layout_of_the_top_containers)
{
    widget* a = add_titled(40, {10, 20});
    widget* b = add_titled(41, {300, 200});
    a->set_size(200, 100);
    auto* anonymous = new widget("anonymous", invalid_id, true, true, false, {0, 0});
    root()->add_top_container(anonymous);
    anonymous->set_position(5, 5);
    b->minimise();
    const int32_t recorded_width = b->bar_size_.x();
    ASSERT_TRUE(root()->save_workspace(2));
    const std::string text = root()->workspaces_[2];
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.rfind("<kglui_workspace> <widget_pos> 40 10 20 </widget_pos> <widget_size> 40 200 100 "
                         "</widget_size> <widget_visibility> 40 1 </widget_visibility>  <widget_mini> 40 0  "
                         "</widget_mini>  <widget_maxi> 40 0  </widget_maxi> ",
                         0),
              0u);
    const std::string minimised_size =
        "<widget_size> 41 " + std::to_string(b->bar_size_.x()) + " 16 </widget_size>";
    EXPECT_NE(text.find(minimised_size), std::string::npos) << "recorded with its title-bar size";
    EXPECT_EQ(text.find("-999999999"), std::string::npos);

    a->set_position(500, 500);
    a->hide();
    b->restore();
    b->set_size(50, 60);
    anonymous->set_position(7, 7);
    EXPECT_TRUE(root()->apply_workspace(2));
    EXPECT_EQ(a->position_, vector2i(10, 20));
    EXPECT_TRUE(a->visible_);
    EXPECT_TRUE(b->minimised_);
    EXPECT_EQ(b->size_.x(), recorded_width) << "sized to the recorded bar before minimising";
    EXPECT_EQ(anonymous->position_, vector2i(7, 7)) << "a container without id keeps its state";

    EXPECT_FALSE(root()->apply_workspace(5));
    EXPECT_FALSE(root()->apply_workspace(-1));
    EXPECT_FALSE(root()->save_workspace(5));
    EXPECT_TRUE(root()->apply_workspace(3)) << "an empty slot applies its default text";
    root()->workspaces_[1] = "junk";
    root()->reset_workspaces();
    EXPECT_EQ(root()->workspaces_[1], default_workspace(1)) << "reset brings back the built-in layout";
}

TEST_F(settings_test, a_workspace_position_for_a_docked_page_floats_it)
{
    auto* tabs = new tab_widget("tabs", 50, true, true, false, {0, 0}, false);
    root()->add_top_container(tabs);
    for (int32_t k = 0; k < 2; ++k)
        tabs->add_tab(new widget("page", 51 + k, true, true, false, {0, 0}));
    root()->workspaces_[1] = "<kglui_workspace> <widget_pos> 52 123.9 45.2 </widget_pos> </kglui_workspace> ";
    EXPECT_TRUE(root()->apply_workspace(1));
    EXPECT_TRUE(tabs->is_tab_floating(1));
    EXPECT_EQ(tabs->get_tab_page(1)->position_, vector2i(123, 45));
}

TEST_F(settings_test, the_ui_state_document_lists_containers_or_chosen_items_and_the_global_keys)
{
    add_titled(60, {0, 0});
    add_titled(61, {50, 50});
    key_entry entry;
    entry.key = 116;
    entry.ctrl = true;
    entry.event_id = 9;
    entry.action_mask = 2;
    root()->add_application_key(entry);
    std::ostringstream all;
    root()->write_ui_state(all, {});
    const std::string text = all.str();
    EXPECT_EQ(
        text.rfind("<kglui_interface>\n<container_ids> </container_ids>\n<container_base> <widget>\n", 0),
        0u);
    EXPECT_EQ(tags_count(text, "<container_base>"), 2);
    EXPECT_NE(
        text.find("<global_key>\n<gk_ski> <ski>\n</key> 116</ski_kms> <kms>\n</cd> 1</ad> 0</sd> 0\n</kms>\n"
                  "</ei> 9</aks> 2\n</ski>\n</gk_ski>\n</global_key>\n><widget_opacity_v2> 1 "
                  "</widget_opacity_v2> </kglui_interface>\n"),
        std::string::npos)
        << text.substr(text.find("<global_key>"));

    std::ostringstream chosen;
    root()->write_ui_state(chosen, {61, 999});
    EXPECT_EQ(chosen.str().rfind("<kglui_interface>\n<container_ids> <id> 61 </id> <id> 999 </id> "
                                 "</container_ids>\n<item_base> 61 <widget>\n",
                                 0),
              0u);
    EXPECT_EQ(tags_count(chosen.str(), "<item_base>"), 1) << "an id without item is left out";
}

TEST_F(settings_test, the_screen_size_fits_the_bars_and_gathering_brings_windows_into_view)
{
    auto* bar = new menu("bar", 70);
    root()->set_menu(bar);
    bar->set_size(100, 20);
    auto* status = new status_bar("status", 71);
    root()->set_status_bar(status);
    root()->system_zoom = 2.0f;
    root()->set_screen_size(1000, 800);
    EXPECT_EQ(bar->get_size().x(), 501);
    EXPECT_EQ(status->get_size(), vector2i(500, 16));
    EXPECT_EQ(status->position_, vector2i(0, 400 - 16)) << "at the bottom, in UI units";

    root()->system_zoom = 1.0f;
    root()->set_screen_size(1000, 800);
    widget* left = add_titled(72, {-30, 5});
    widget* wide = add_titled(73, {100, 300});
    wide->set_size(1200, 100);
    widget* low = add_titled(74, {500, 790});
    root()->gather_windows();
    EXPECT_EQ(left->position_, vector2i(0, 20)) << "under the 20 high menu bar";
    EXPECT_EQ(wide->position_.x(), 1000 - 1200) << "right edge on the right limit";
    EXPECT_EQ(low->position_.y(), 800 - low->get_size().y());
}

} // namespace
} // namespace krel::kglui::test
