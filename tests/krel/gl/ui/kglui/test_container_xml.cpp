// The container's XML block: what is written, a panel tree written, read
// into a fresh root and written again byte for byte, the children made from
// their tags, skipped elements, and damaged or hostile files.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

// The opening tags of a text, in order.
std::vector<std::string> tags_of(const std::string& text)
{
    std::vector<std::string> tags;
    std::istringstream is(text);
    std::string token;
    while (is >> token)
        if (token.size() > 2 && token.front() == '<' && token[1] != '/' && token.back() == '>')
            tags.push_back(token);
    return tags;
}

std::string text_of(const item& it)
{
    std::ostringstream os;
    it.write(os);
    return os.str();
}

class container_xml_test : public ui_fixture
{
  protected:
    // A panel: a titled window with a button, a label, a toggle and a
    // nested widget with a slider; a tab widget with three pages.
    void build_panels()
    {
        auto* panel = new widget("Panel one", 10, true, true, false, {40, 50});
        root()->add_top_container(panel);
        panel->has_help_button_ = true;
        panel->add(button("Play", 11));
        label caption("Caption text", 12);
        panel->add(caption);
        panel->add(toggle("Loop", 13, true));
        auto* nested = new widget("nested", 14, true, false, true, {0, 0});
        panel->add_item(nested);
        nested->add(slider("Level", 15, 0.25, 0.0, 1.0));
        nested->layout_mode_ = 1;
        panel->vertical_scroll_mode_ = 2;
        panel->update_size();

        auto* tabs = new tab_widget("Tabs", 20, true, true, false, {300, 50}, false);
        root()->add_top_container(tabs);
        for (int32_t k = 0; k < 3; ++k)
        {
            auto* page = new widget("Page " + std::to_string(k), 21 + k, true, true, false, {0, 0});
            page->add(button("Button " + std::to_string(k), 31 + k));
            tabs->add_tab(page);
        }
        tabs->set_current_tab(1);
    }
};

TEST_F(container_xml_test, a_container_without_children_or_scroll_bars_writes_rows_1_to_23_30_31_and_33)
{
    widget w("plain", 5, true, true, false, {0, 0});
    w.old_position_ = vector2i(1, 2);
    std::ostringstream os;
    w.container::write(os);
    const std::vector<std::string> expected_tags = {
        "<container>", "<ci>", "<item>", "<cs>", "<mns>",  "<mxs>",  "<bs>",  "<av>", "<eo>",
        "<io>",        "<vi>", "<bv>",   "<fi>", "<clo>",  "<mz>",   "<mza>", "<ia>", "<edi>",
        "<ms>",        "<ar>", "<re>",   "<is>", "<uhsb>", "<uvsb>", "<fdb>", "<ve>"};
    std::vector<std::string> tags;
    for (const std::string& tag : tags_of(os.str()))
        if (std::find(expected_tags.begin(), expected_tags.end(), tag) != expected_tags.end() ||
            tag.find("old") != std::string::npos || tag == "<is_mx>" || tag == "<ii>" || tag == "<hsb>")
            tags.push_back(tag);
    EXPECT_EQ(tags, expected_tags) << "no maximised rows although an old position is remembered";
    const std::string text = os.str();
    EXPECT_EQ(text.rfind("<container>\n<ci> <item>\n", 0), 0u);
    EXPECT_NE(text.find("<uhsb> 0 </uhsb> <uvsb> 0 </uvsb> <fdb> 0 </fdb> <ve> 0 </ve> </container>\n"),
              std::string::npos);

    w.maximised_ = true;
    w.old_size_ = vector2i(30, 40);
    std::ostringstream maximised;
    w.container::write(maximised);
    EXPECT_NE(maximised.str().find("<is_mx> 1 </is_mx> <old_pos> 1 2 </old_pos> <old_size> 30 40 </old_size> "
                                   "<fdb>"),
              std::string::npos)
        << "no old container size: that row is left out";
}

TEST_F(container_xml_test, a_panel_tree_written_and_read_into_a_fresh_root_writes_the_same_bytes)
{
    build_panels();
    std::vector<std::string> written;
    for (const container* top : root()->top_containers_)
        written.push_back(text_of(*top));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0].find("<ii> <button>"), std::string::npos);
    EXPECT_NE(written[0].find("<ii> <label>"), std::string::npos);
    EXPECT_NE(written[0].find("<ii> <toggle>"), std::string::npos);
    EXPECT_NE(written[0].find("<vsb> <slider>"), std::string::npos);

    kglui_interface::destroy_instance();
    auto* panel = new widget("", invalid_id, true, false, true, {0, 0});
    root()->add_top_container(panel);
    std::istringstream first(written[0]);
    panel->read(first);
    auto* tabs = new tab_widget("", invalid_id, true, true, false, {0, 0}, false);
    root()->add_top_container(tabs);
    std::istringstream second(written[1]);
    tabs->read(second);

    EXPECT_EQ(text_of(*panel), written[0]);
    EXPECT_EQ(text_of(*tabs), written[1]);
    EXPECT_EQ(panel->get_label(), "Panel one");
    EXPECT_NE(root()->find_item_by_id(15, item_type::slider), nullptr);
    EXPECT_EQ(tabs->get_current_tab(), 1);
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(container_xml_test, reading_replaces_the_children_and_another_tag_leaves_everything_where_it_was)
{
    widget source("source", 1, true, false, true, {0, 0});
    source.add(button("one", 2));
    const std::string text = text_of(source);

    widget target("target", 3, true, false, true, {0, 0});
    target.add(button("old a", 4));
    target.add(button("old b", 5));
    std::istringstream is(text);
    target.read(is);
    ASSERT_EQ(target.get_child_count(), 1);
    EXPECT_EQ(target.get_child(0)->get_label(), "one");
    EXPECT_EQ(target.find_item(4, 0), nullptr);

    std::istringstream other("<list> 1 2 3");
    target.container::read(other);
    EXPECT_EQ(other.tellg(), std::streampos(0));
    EXPECT_EQ(target.get_child_count(), 1);
}

TEST_F(container_xml_test, children_are_made_from_their_first_tags)
{
    // A bare container child becomes a widget; an item block a button named
    // by the block.
    widget holder("holder", 1, true, false, true, {0, 0});
    plain_item plain("from item block", 2);
    widget inner("inner", 3, true, false, true, {0, 0});
    std::ostringstream os;
    os << "<container>\n<ii> " << text_of(plain) << " </ii>\n<ii> ";
    inner.container::write(os);
    os << " </ii>\n<ii> " << text_of(list_item("row", 9)) << " </ii>\n</container>\n";
    std::istringstream is(os.str());
    holder.container::read(is);
    ASSERT_EQ(holder.get_child_count(), 2) << "a list item outside a list is read and dropped";
    EXPECT_EQ(holder.get_child(0)->get_type(), item_type::button);
    EXPECT_EQ(holder.get_child(0)->get_label(), "from item block");
    EXPECT_EQ(holder.get_child(1)->get_type(), item_type::widget);
    EXPECT_EQ(holder.get_child(1)->get_id(), 3);

    list rows("rows", 4, true, false, true, {0, 0});
    std::istringstream into_list("<container>\n<ii> " + text_of(list_item("row", 9)) +
                                 " </ii>\n</container>\n");
    rows.container::read(into_list);
    ASSERT_EQ(rows.get_list_items().size(), 1u) << "in a list it becomes the last row";
    EXPECT_EQ(rows.get_list_items()[0]->custom_id_, 9);
}

TEST_F(container_xml_test, a_child_the_container_does_not_take_is_dropped)
{
    tab_widget tabs("tabs", 1, true, true, false, {0, 0}, false);
    std::istringstream is("<tab_widget>\n<container_widget> <container>\n<ii> " +
                          text_of(button("stray", 2)) +
                          " </ii>\n</container>\n </container_widget> </tab_widget>\n");
    tabs.read(is);
    EXPECT_EQ(tabs.get_tab_count(), 0);
    EXPECT_EQ(tabs.find_item(2, 0), nullptr) << "not kept, and not leaked (the sanitizer build checks)";
}

TEST_F(container_xml_test, unknown_elements_are_skipped_whole_even_when_the_file_ends_inside_them)
{
    widget holder("holder", 1, true, false, true, {0, 0});
    std::istringstream nested(
        "<container>\n<ii> <mystery> <mystery> <a> 1 </a> </mystery> <b> </mystery> </ii>\n"
        "<ii> <button> <button_item> " +
        text_of(button("after", 7)) + " </button_item> </button>\n </ii>\n</container>\n");
    holder.container::read(nested);
    ASSERT_EQ(holder.get_child_count(), 1);
    EXPECT_EQ(holder.get_child(0)->get_label(), "after");

    // The file ends inside the unknown element: reading ends too.
    widget cut("cut", 2, true, false, true, {0, 0});
    std::istringstream truncated("<container>\n<ci> " + text_of(plain_item("cut", 2)) +
                                 "</ci> <ii> <mystery> <mystery> 1 </mystery>");
    cut.container::read(truncated);
    EXPECT_EQ(cut.get_child_count(), 0);
    EXPECT_TRUE(truncated.eof());
}

TEST_F(container_xml_test, containers_nested_deeper_than_64_levels_in_a_file_are_skipped_with_an_error)
{
    std::string text;
    const int levels = 200;
    for (int k = 0; k < levels; ++k)
        text += "<container>\n<ii> ";
    text += "<item> </item>";
    for (int k = 0; k < levels; ++k)
        text += " </ii>\n</container>\n";
    widget top("top", 1, true, false, true, {0, 0});
    std::istringstream is(text);
    top.container::read(is);
    int depth = 1;
    const container* at = &top;
    while (at->get_child_count() == 1 && at->get_child(0)->get_kind() == kind_container)
    {
        at = static_cast<const container*>(at->get_child(0));
        ++depth;
    }
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(at->get_child_count(), 0);
    EXPECT_EQ(count_logged("nested deeper than 64 levels"), 1);
}

} // namespace
} // namespace krel::kglui::test
