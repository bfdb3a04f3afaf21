// The document viewer: Markdown fixtures written by the test (headings with a
// skipped level, lists, bold, links, code, a PNG made by python3) give the
// labels, heading paths and table-of-contents items; a second document adds
// its separator; sections are shown by heading; the wheel selects the first
// visible section; links reach a recording opener; image sources outside the
// folder and links that read as options are refused.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/document_widget.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

class document_test : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
        font_manager::destroy_instance();
        root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
        root()->set_screen_size(1200, 900);
        viewer_ = new document_widget("Documentation", 80, true, false, true, {0, 0});
        root()->add_top_container(viewer_);
        viewer_->set_size(1000, 800);
        viewer_->set_url_opener([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
    }

    void TearDown() override
    {
        tear_down_ui();
        font_manager::destroy_instance();
        gl::test::gpu_fixture::TearDown();
    }

    bool load(const std::string& name, const std::string& markdown)
    {
        krel::test::write_text_file(folder_.file(name), markdown);
        return viewer_->load_document(folder_.file(name), folder_.path());
    }

    std::vector<item*> content() const { return viewer_->content_panel_->get_items(); }

    std::vector<std::string> texts_of_type(int32_t type) const
    {
        std::vector<std::string> texts;
        for (item* it : content())
            if (it->get_type() == type)
                texts.push_back(it->get_label());
        return texts;
    }

    label* label_with_id(const std::string& id) const
    {
        for (item* it : content())
            if (it->get_type() == item_type::label && it->get_string_id() == id)
                return static_cast<label*>(it);
        return nullptr;
    }

    list* toc(const std::string& name) const
    {
        for (item* it : viewer_->toc_panel_->get_items())
            if (it->get_type() == item_type::list && it->get_string_id() == name)
                return static_cast<list*>(it);
        return nullptr;
    }

    void click(button* b)
    {
        mouse_event m;
        m.button = 0;
        m.position_in_item = {2, 2};
        m.type = 0;
        b->on_mouse(m);
        m.type = 1;
        b->on_mouse(m);
        root()->process_events();
    }

    krel::test::temp_directory folder_;
    document_widget* viewer_ = nullptr;
    std::vector<std::string> opened_;
};

TEST_F(document_test, headings_give_paths_labels_and_table_of_contents_items)
{
    ASSERT_TRUE(load("guide.md", "# A\n\ntext\n\n## B\n\n### C\n\n# X\n\n### Y\n"));
    EXPECT_EQ(viewer_->get_type(), 56);
    ASSERT_NE(label_with_id("A"), nullptr);
    EXPECT_EQ(label_with_id("A")->get_label(), "A");
    EXPECT_EQ(label_with_id("A|B")->get_label(), "B");
    EXPECT_EQ(label_with_id("A|B|C")->get_label(), "\x95 C") << "level 3 takes the bullet";
    EXPECT_EQ(label_with_id("A|B|C")->font_.name, "Tahomabd.ttf");
    EXPECT_EQ(label_with_id("A|B|C")->text_margin_x_, 10);
    ASSERT_NE(label_with_id("X|-|Y"), nullptr) << "a skipped level";

    list* a = toc("A");
    ASSERT_NE(a, nullptr);
    const auto items = a->get_list_items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->get_string_id(), "A|B");
    EXPECT_EQ(items[1]->get_string_id(), "A|B|C");
    EXPECT_EQ(a->get_parent_row(items[1]), items[0]) << "C below B";
    list* x = toc("X");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->get_list_items().size(), 1u);
    EXPECT_EQ(x->get_parent_row(x->get_list_items()[0]), nullptr) << "Y at the top level of X";
    EXPECT_EQ(viewer_->toc_panel_->get_width(), 250);

    EXPECT_FALSE(viewer_->load_document(folder_.file("notes.txt"), folder_.path()));
}

TEST_F(document_test, lists_bold_and_code_runs)
{
    ASSERT_TRUE(load("runs.md", "1. one\n2. two\n\n- dot\n\na **b** c\n\nuse `code` here\n\n```\nblock\n```\n"));
    const auto labels = texts_of_type(item_type::label);
    // Runs lose trailing blanks only.
    const std::vector<std::string> expected = {"1 . one", "2 . two", "\x95 dot", "a", "b", " c", "use", " here"};
    EXPECT_EQ(labels, expected);
    for (item* it : content())
    {
        if (it->get_label() == "b")
        {
            EXPECT_EQ(it->font_.name, "Tahomabd.ttf");
        }
        else if (it->get_label() == "a")
        {
            EXPECT_NE(it->font_.name, "Tahomabd.ttf");
        }
    }
    EXPECT_EQ(viewer_->list_state_.level, 0) << "reset when the list ends";

    // UTF-8 documents are shown in the toolkit's Windows-1252.
    ASSERT_TRUE(load("accents.md", "# Caf\xc3\xa9 \xe2\x80\x94 menu\n"));
    EXPECT_NE(label_with_id("Caf\xe9 \x97 menu"), nullptr);
    EXPECT_NE(toc("Caf\xe9 \x97 menu"), nullptr);
}

TEST_F(document_test, links_reach_the_opener_and_unsafe_targets_do_not)
{
    ASSERT_TRUE(load("links.md", "[site](https://example.org/a?b=1) [opt](-x) [none]()\n"));
    std::vector<button*> links;
    for (item* it : content())
        if (it->get_type() == item_type::button)
            links.push_back(static_cast<button*>(it));
    ASSERT_EQ(links.size(), 2u) << "an empty target makes a plain label";
    EXPECT_EQ(links[0]->get_label(), "site");
    EXPECT_EQ(links[0]->get_skin_type(), 15);
    click(links[0]);
    click(links[1]);
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/a?b=1"}));
    EXPECT_EQ(count_logged("Link target refused"), 1);

    viewer_->open_link("");
    EXPECT_EQ(count_logged("Empty URL in system::open_url()."), 1);
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(document_test, images_from_the_folder_only_and_a_second_document_separated)
{
    krel::test::peer_process python(
        {"python3", "-c",
         "import struct, zlib, sys\n"
         "w, h = 4, 2\n"
         "raw = b''.join(b'\\x00' + bytes([255, 0, 0, 255] * w) for _ in range(h))\n"
         "def chunk(t, d):\n"
         "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
         "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))\n"
         "png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
         "open(sys.argv[1], 'wb').write(png)\n"
         "print('END')\n",
         folder_.file("red.png")});
    ASSERT_TRUE(python.wait_for("END\n", 20000));
    ASSERT_TRUE(krel::test::wait_until([&] { return krel::test::file_exists(folder_.file("red.png")); }, 5000));
    krel::test::temp_directory outside;
    krel::test::write_text_file(outside.file("x.png"), "not read");

    ASSERT_TRUE(load("first.md", "# One\n\n![ok](red.png)\n"));
    const std::string escape = "![up](../" + outside.path().substr(outside.path().rfind('/') + 1) + "/x.png) " +
                               "![abs](" + outside.file("x.png") + ") ![web](file:///etc/passwd)\n";
    ASSERT_TRUE(load("second.md", "# Two\n\n" + escape));
    int icons = 0;
    for (item* it : content())
        icons += it->get_type() == item_type::icon;
    EXPECT_EQ(icons, 1) << "only the image inside the folder";
    EXPECT_EQ(count_logged("Image outside the documentation folder skipped"), 3);

    // Between the documents: a 32-pixel spacer, then a line.
    const auto items = content();
    size_t two = 0;
    while (two < items.size() && items[two]->get_string_id() != "Two")
        ++two;
    ASSERT_GE(two, 2u);
    EXPECT_EQ(items[two - 1]->get_type(), item_type::line);
    EXPECT_EQ(items[two - 2]->get_size().y(), 32);
}

TEST_F(document_test, show_document_by_heading_and_the_wheel_selects_the_first_visible_section)
{
    std::string text = "# Guide\n\n## Start\n\nfirst\n\n## Next\n\n";
    for (int k = 0; k < 80; ++k)
        text += "line " + std::to_string(k) + "\n\n";
    text += "## Last\n\nend\n\n# Other\n\nmore\n";
    ASSERT_TRUE(load("guide.md", text));

    viewer_->show_document("Next");
    EXPECT_EQ(viewer_->current_section_, "Guide|Next");
    for (item* it : content())
    {
        const std::string& id = it->get_string_id();
        if (id == "Guide|Start" || id == "Guide|Last" || id == "Other")
        {
            EXPECT_FALSE(it->is_visible()) << id;
        }
        else if (id == "Guide|Next" || it->get_label() == "line 40")
        {
            EXPECT_TRUE(it->is_visible()) << id;
        }
    }
    viewer_->show_document("");
    for (item* it : content())
        EXPECT_TRUE(it->is_visible());

    // A table-of-contents choice scrolls; the wheel then picks the first
    // section still in view.
    list* guide = toc("Guide");
    ASSERT_NE(guide, nullptr);
    event e;
    e.et = 13;
    e.cs_id = "Guide|Last";
    viewer_->on_toc_event(e);
    EXPECT_EQ(viewer_->current_section_, "Guide|Last");
    EXPECT_LT(viewer_->content_panel_->get_scroll_offset(), 0);
    mouse_event wheel;
    wheel.type = 5;
    EXPECT_TRUE(viewer_->on_mouse(wheel));
    EXPECT_EQ(viewer_->current_section_, "Guide|Last");
    EXPECT_EQ(guide->current_index_, 2);
    viewer_->content_panel_->set_vertical_scroll(0.0);
    viewer_->on_mouse(wheel);
    EXPECT_EQ(viewer_->current_section_, "Guide|Start");
    EXPECT_EQ(guide->current_index_, 0);
    wheel.type = 0;
    EXPECT_FALSE(viewer_->on_mouse(wheel));
}

} // namespace
} // namespace krel::kglui::test
