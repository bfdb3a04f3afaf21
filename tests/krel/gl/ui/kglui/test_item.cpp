// The item base class: sizing from the font manager's metrics, the size
// limits, labels, visibility, shortcuts, drops, the destructor's withdrawal
// from the root, and the <item> XML block.
#include "krel/gl/ui/kglui/widget.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace krel::kglui::test
{
namespace
{

// Counts the relayout requests it receives.
class counting_item : public plain_item
{
  public:
    using plain_item::plain_item;
    void update_size() override
    {
        ++updates;
        plain_item::update_size();
    }
    int updates = 0;
};

class counting_widget : public widget
{
  public:
    counting_widget() : widget("parent", 1, true, false, true, {0, 0}) {}
    void update_size() override
    {
        ++updates;
        widget::update_size();
    }
    int updates = 0;
};

using item_test = ui_fixture;

TEST_F(item_test, a_new_item_is_its_name_plus_eight_wide_and_never_below_the_default_width)
{
    for (const std::string name : {"", "OK", "Brightness", "A rather long caption of a control panel entry",
                                   "W W W W W W W W W W W W W W"})
    {
        SCOPED_TRACE(name);
        plain_item it(name, 3);
        const int32_t w = text_width(name);
        EXPECT_EQ(it.size_, vector2i(std::max(120, w + 8), 16));
        EXPECT_EQ(it.text_size_, vector2i(w, line_height()));
        EXPECT_EQ(it.label_, name);
        EXPECT_EQ(it.display_label_, name);
        EXPECT_TRUE(it.auto_size_);
    }
}

TEST_F(item_test, an_id_of_minus_one_is_reported_and_the_item_built_all_the_same)
{
    plain_item it("x", -1);
    EXPECT_TRUE(logged("id_ != -1"));
    EXPECT_EQ(it.id_, -1);
}

TEST_F(item_test, automatic_size_is_the_text_plus_eight_by_a_quarter_more_than_the_line_height)
{
    for (int32_t size : {9, 11, 13, 16, 24})
    {
        SCOPED_TRACE(size);
        plain_item it("Gain", 3);
        font_description font = root()->default_font_;
        font.size = size;
        it.set_font(font);
        const int32_t lh = fonts()->get_line_height(font);
        ASSERT_GT(lh, 0);
        // 13 gives 16 (16.25 truncated), 14 gives 17.
        EXPECT_EQ(it.size_.y(), int32_t(std::trunc(lh * 1.25)));
        EXPECT_EQ(it.size_.x(), fonts()->get_text_width("Gain", font) + 8);
    }
}

TEST_F(item_test, a_missing_font_leaves_an_eight_by_zero_item_with_no_displayed_text)
{
    // A file that exists but holds no font: the font manager has nothing.
    const std::string path = "/tmp/krel_kglui_not_a_font_" + std::to_string(getpid()) + ".ttf";
    std::ofstream(path) << "not a font";
    plain_item it("Gain", 3);
    it.set_font(font_description{path, 11, 1.0f, false});
    std::remove(path.c_str());
    EXPECT_EQ(it.size_, vector2i(8, 0));
    EXPECT_EQ(it.display_label_, "");
}

TEST_F(item_test, size_setters_keep_to_the_limits_and_end_automatic_sizing)
{
    counting_item it("x", 3);
    it.set_max_size(300, 300);
    it.set_min_size(0, 20);
    it.set_size(500, 10);
    EXPECT_EQ(it.size_, vector2i(300, 20));
    EXPECT_FALSE(it.auto_size_);
    it.set_size(500, 10);
    EXPECT_EQ(it.size_, vector2i(300, 20));
    const int settled = it.updates;
    it.set_size(300, 20);
    EXPECT_EQ(it.updates, settled) << "the size it has already: nothing happens";

    plain_item other("y", 4);
    other.set_size(20, 100);
    other.set_max_size(40, 400);
    other.set_min_size(50, 50);
    EXPECT_EQ(other.size_, vector2i(50, 100));
    EXPECT_EQ(other.max_size_, vector2i(50, 400));
    other.set_max_size(30, 60);
    EXPECT_EQ(other.min_size_, vector2i(30, 50));
    EXPECT_EQ(other.size_, vector2i(30, 60));
}

TEST_F(item_test, labels_lose_their_line_breaks_but_a_following_tooltip_keeps_them)
{
    counting_item it("x", 3);
    it.label_as_tooltip_ = true;
    it.set_label("first\nsecond");
    EXPECT_EQ(it.label_, "first second");
    EXPECT_EQ(it.display_label_, "first second");
    EXPECT_EQ(it.tooltip_, "first\nsecond");
    EXPECT_EQ(it.size_.x(), std::max(8, text_width("first second") + 8));
    const int updates = it.updates;
    it.set_label("first second");
    EXPECT_EQ(it.updates, updates);
}

TEST_F(item_test, a_label_wider_than_a_fixed_item_is_elided)
{
    plain_item it("x", 3);
    it.set_size(60, 16);
    it.set_label("A caption far too long for sixty pixels");
    ASSERT_GE(it.display_label_.size(), 3u);
    EXPECT_EQ(it.display_label_.substr(it.display_label_.size() - 3), "...");
    EXPECT_LE(it.text_size_.x(), 52);
    EXPECT_EQ(it.text_size_.x(), text_width(it.display_label_));
}

TEST_F(item_test, visibility_changes_are_stamped_and_relayout_the_parent_only_when_they_change)
{
    auto* parent = new counting_widget;
    root()->add_top_container(parent);
    auto* it = new plain_item("x", 3);
    parent->add_item(it);
    const uint64_t stamp = it->visibility_time_;
    const int updates = parent->updates;
    clock_->advance_ms(25);
    it->set_visible(true);
    EXPECT_EQ(it->visibility_time_, stamp);
    EXPECT_EQ(parent->updates, updates);
    it->set_visible(false);
    EXPECT_EQ(it->visibility_time_, uint64_t(timing::get_time_ms()));
    EXPECT_EQ(parent->updates, updates + 1);
}

TEST_F(item_test, a_new_font_forgets_the_laid_out_text)
{
    plain_item it("Gain", 3);
    it.text_cache_.text = "Gain";
    it.set_font(root()->default_font_);
    EXPECT_EQ(it.text_cache_.text, "Gain");
    font_description bigger = root()->default_font_;
    bigger.size += 4;
    it.set_font(bigger);
    EXPECT_EQ(it.text_cache_.text, "");
}

TEST_F(item_test, shortcuts_fire_by_key_exact_modifiers_and_action_bit)
{
    plain_item it("save", 5);
    it.string_id_ = "panel";
    key_entry save;
    save.key = 'S';
    save.ctrl = true;
    save.action_mask = 2; // first press only
    key_entry remote = save;
    remote.key = 'R';
    remote.event_id = 777;
    remote.action_mask = 6; // press and repeat
    it.set_shortcuts({save, remote});

    struct
    {
        int32_t key;
        int32_t action;
        bool ctrl, alt, shift;
        bool taken;
    } cases[] = {
        {'S', 1, true, false, false, true},   {'S', 2, true, false, false, false},
        {'S', 3, true, false, false, false},  {'S', 1, true, false, true, false},
        {'S', 1, false, false, false, false}, {'S', 1, true, true, false, false},
        {'R', 2, true, false, false, true},   {'X', 1, true, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(1, char(c.key)) + " action " + std::to_string(c.action));
        system::set_modifier_keys(c.ctrl, c.shift, c.alt);
        root()->event_queue_.clear();
        EXPECT_EQ(it.on_key(c.key, c.action), c.taken);
        EXPECT_EQ(root()->event_queue_.size(), c.taken ? 1u : 0u);
    }

    system::set_modifier_keys(true, false, false);
    root()->event_queue_.clear();
    ASSERT_TRUE(it.on_key('S', 1));
    const event& own = root()->event_queue_.at(0);
    EXPECT_EQ(own.et, 6);
    EXPECT_EQ(own.id, 5);
    EXPECT_EQ(own.type, item_type::button);
    EXPECT_EQ(own.s_id, "panel");
    EXPECT_EQ(own.i, 'S');
    EXPECT_EQ(own.ad, 1.0);
    EXPECT_EQ(own.bd, 0.0);
    EXPECT_EQ(own.cd, 0.0);
    ASSERT_TRUE(it.on_key('R', 1));
    const event& other = root()->event_queue_.at(1);
    EXPECT_EQ(other.id, 777);
    EXPECT_EQ(other.type, 0);
}

TEST_F(item_test, copy_and_paste_are_built_in_for_items_that_allow_them)
{
    plain_item it("field", 5);
    system::set_modifier_keys(true, false, false);
    EXPECT_FALSE(it.on_key('C', 1));
    it.copy_paste_ = true;
    EXPECT_TRUE(it.on_key('C', 1));
    EXPECT_TRUE(it.on_key('V', 1));
    EXPECT_FALSE(it.on_key('C', 2));
    system::set_modifier_keys(true, false, true);
    EXPECT_FALSE(it.on_key('C', 1));
    ASSERT_EQ(root()->event_queue_.size(), 2u);
    EXPECT_EQ(root()->event_queue_[0].et, 28);
    EXPECT_EQ(root()->event_queue_[1].et, 29);
    EXPECT_EQ(root()->event_queue_[1].type, item_type::button);
}

TEST_F(item_test, an_action_index_outside_the_mask_is_reported_and_matches_nothing)
{
    plain_item it("x", 5);
    key_entry entry;
    entry.key = 'A';
    entry.action_mask = 0xffffffffu;
    it.set_shortcuts({entry});
    EXPECT_FALSE(it.on_key('A', 32));
    EXPECT_TRUE(logged("bit < (int)sizeof( type ) * 8"));
}

TEST_F(item_test, drops_are_accepted_by_source_id_or_name_and_report_how)
{
    plain_item target("target", 9);
    target.string_id_ = "bin";
    drag_data by_id;
    by_id.source_id = 41;
    by_id.source_name = "media";
    by_id.second_id = 3;
    by_id.second_name = "clip";
    by_id.indices = {4, 5};
    by_id.custom_ids = {40, 50};
    drag_data by_name = by_id;
    by_name.source_id = 1;

    target.accepted_drop_ids_ = {41};
    target.accepted_drop_names_ = {"media"};
    EXPECT_FALSE(target.accepts_drop(by_id, {0, 0}));
    target.accepts_drops_ = true;
    EXPECT_TRUE(target.accepts_drop(by_id, {0, 0}));
    EXPECT_TRUE(target.accepts_drop(by_name, {0, 0}));
    drag_data stranger = by_name;
    stranger.source_name = "medi";
    EXPECT_FALSE(target.accepts_drop(stranger, {0, 0}));

    target.on_drag_enter(by_id, {7, 8});
    EXPECT_TRUE(target.drag_over_);
    EXPECT_EQ(target.drop_position_, vector2i(7, 8));
    target.on_drop(by_id, {10, 11});
    target.on_drop(by_name, {12, 13});
    target.on_drop(stranger, {1, 1});
    EXPECT_FALSE(target.drag_over_);
    ASSERT_EQ(root()->event_queue_.size(), 2u);
    const event& first = root()->event_queue_[0];
    EXPECT_EQ(first.et, 10);
    EXPECT_EQ(first.type, 0) << "accepted by id";
    EXPECT_EQ(first.id, 9);
    EXPECT_EQ(first.s_id, "bin");
    EXPECT_EQ(first.i, 41);
    EXPECT_EQ(first.s, "media");
    EXPECT_EQ(first.c_id, 3);
    EXPECT_EQ(first.cs_id, "clip");
    EXPECT_EQ(first.ad, 10.0);
    EXPECT_EQ(first.bd, 11.0);
    EXPECT_EQ(first.lv, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(first.lvid, (std::vector<int32_t>{40, 50}));
    EXPECT_EQ(root()->event_queue_[1].type, item_type::button) << "accepted by name";
}

TEST_F(item_test, the_destructor_withdraws_the_item_from_the_root_and_its_parent)
{
    widget* window = add_window(1);
    auto* child = new plain_item("child", 2);
    window->add_item(child);
    auto* pop_up = new pop_up_widget(nullptr);
    root()->focus_item_ = child;
    root()->hover_item_ = child;
    root()->drop_target_ = child;
    delete child;
    EXPECT_EQ(root()->focus_item_, window);
    EXPECT_TRUE(window->focused_);
    EXPECT_EQ(root()->hover_item_, nullptr);
    EXPECT_EQ(root()->drop_target_, nullptr);
    EXPECT_TRUE(window->items_.empty());
    EXPECT_EQ(window->find_item(2, 0), nullptr);

    root()->set_active_pop_up(pop_up);
    delete pop_up;
    EXPECT_EQ(root()->pop_up_, nullptr);
    EXPECT_NE(root()->focus_item_, pop_up);
}

// ------------------------------------------------------------------ XML

plain_item sample()
{
    plain_item it("Gain", 12);
    it.skin_type_ = 15;
    it.string_id_ = "mixer";
    it.display_label_ = "Ga...";
    it.show_label_ = false;
    it.enabled_ = false;
    it.visible_ = false;
    it.position_ = {3, -4};
    it.display_offset_ = {0, -20};
    it.placement_ = 6;
    it.size_ = {90, 18};
    it.text_size_ = {30, 13};
    it.accepts_drops_ = true;
    it.confirm_action_ = true;
    it.confirmation_message_ = "Really?";
    it.tooltip_ = "line one\nline two";
    it.accepts_scroll_ = true;
    it.forward_mouse_ = true;
    it.auto_colors_ = false;
    it.color_ = {0.5, 0.25, 1, 1};
    it.second_color_ = {0, 0.125, 0.75, 0.5};
    it.pointer_sensitive_ = false;
    it.copy_paste_ = true;
    it.font_.name = "DejaVu Sans";
    it.font_.size = 13;
    it.label_as_tooltip_ = true;
    return it;
}

TEST_F(item_test, write_produces_exactly_the_item_block)
{
    std::ostringstream os;
    sample().write(os);
    EXPECT_EQ(os.str(),
              "<item>\n"
              "<id> 12 </id> <st> 15 </st> <str_id>\nmixer\n</str_id>\n"
              "<la>\nGain\n</la>\n<dl>\nGa...\n</dl>\n"
              "<sl> 0 </sl> <en> 0 </en> <vis> 0 </vis> <po> 3 -4 </po> <do> 0 -20 </do> <pp> 6 </pp> "
              "<si> 90 18 </si> <ls> 30 13 </ls> <ad> 1 </ad> <acb> 1 </acb> \n<acm>\nReally?\n</acm>\n"
              "<tm>\nline one\nline two\n</tm>\n"
              "<ase> 1 </ase> <fmep> 1 </fmep> <aco> 0 </aco> <fc> 0.5 0.25 1 1 </fc> "
              "<sc> 0 0.125 0.75 0.5 </sc> <af> 0 </af> <cpe> 1 </cpe> <fn> DejaVu Sans </fn> "
              "<fs> 13 </fs> <ulat> 1 </ulat> </item>\n");
}

TEST_F(item_test, read_restores_every_written_member)
{
    const plain_item original = sample();
    std::stringstream stream;
    original.write(stream);
    stream << "<next>";
    plain_item copy("other", 1);
    copy.read(stream);
    EXPECT_EQ(copy.id_, 12);
    EXPECT_EQ(copy.skin_type_, 15);
    EXPECT_EQ(copy.string_id_, "mixer");
    EXPECT_EQ(copy.label_, "Gain");
    EXPECT_EQ(copy.display_label_, "Ga...");
    EXPECT_FALSE(copy.show_label_);
    EXPECT_FALSE(copy.enabled_);
    EXPECT_FALSE(copy.visible_);
    EXPECT_EQ(copy.position_, original.position_);
    EXPECT_EQ(copy.display_offset_, original.display_offset_);
    EXPECT_EQ(copy.placement_, 6);
    EXPECT_EQ(copy.size_, original.size_);
    EXPECT_EQ(copy.text_size_, original.text_size_);
    EXPECT_TRUE(copy.accepts_drops_);
    EXPECT_TRUE(copy.confirm_action_);
    EXPECT_EQ(copy.confirmation_message_, "Really?");
    EXPECT_EQ(copy.tooltip_, "line one\nline two");
    EXPECT_TRUE(copy.accepts_scroll_);
    EXPECT_TRUE(copy.forward_mouse_);
    EXPECT_FALSE(copy.auto_colors_);
    EXPECT_EQ(copy.color_, original.color_);
    EXPECT_EQ(copy.second_color_, original.second_color_);
    EXPECT_FALSE(copy.pointer_sensitive_);
    EXPECT_TRUE(copy.copy_paste_);
    EXPECT_EQ(copy.font_.name, "DejaVu Sans") << "a font name with blanks is read whole";
    EXPECT_EQ(copy.font_.size, 13);
    EXPECT_TRUE(copy.label_as_tooltip_);
    EXPECT_TRUE(messages_at(log_level_error).empty());
    std::string rest;
    stream >> rest;
    EXPECT_EQ(rest, "<next>");
}

TEST_F(item_test, read_takes_older_and_irregular_blocks_as_far_as_they_go)
{
    struct
    {
        const char* text;
        std::function<void(const plain_item&)> check;
        const char* reported;
    } cases[] = {
        {"<item>\n<la>\nfirst\n\nthird\n</la>\n</item>\n",
         [](const plain_item& it) { EXPECT_EQ(it.label_, "firstthird"); }, nullptr},
        {"<item> <ap> 0 </ap> </item>", [](const plain_item& it) { EXPECT_EQ(it.placement_, 0); }, nullptr},
        {"<item> <pp> 0 </pp> <ap> 1 </ap> </item>",
         [](const plain_item& it) { EXPECT_EQ(it.placement_, 1); }, nullptr},
        {"<item> <pp> x </pp> </item>", [](const plain_item& it) { EXPECT_EQ(it.placement_, 1); },
         "token == \"</pp>\""},
        {"<item> \n<acm>\n\n</acm>\n <id> 4 </id> </item>",
         [](const plain_item& it)
         {
             EXPECT_EQ(it.confirmation_message_, "");
             EXPECT_EQ(it.id_, 4);
         },
         nullptr},
        {"<item> unknown tokens <zz> 3 </zz> <id> 8 </id> </item>",
         [](const plain_item& it) { EXPECT_EQ(it.id_, 8); }, nullptr},
        {"<item> <id> 5 </wrong> <st> 7 </st> </item>",
         [](const plain_item& it)
         {
             EXPECT_EQ(it.id_, 5);
             EXPECT_EQ(it.skin_type_, 7);
         },
         "token == \"</id>\""},
        {"<item> <fn> default_font </fn> <fs> 9 </fs> </item>",
         [](const plain_item& it)
         {
             EXPECT_EQ(it.font_.name, "default_font");
             EXPECT_EQ(it.font_.size, 9);
         },
         nullptr},
        {"<item>\r\n<str_id>\r\nwindows\r\n</str_id>\r\n</item>\r\n",
         [](const plain_item& it) { EXPECT_EQ(it.string_id_, "windows"); }, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        log_manager::destroy_instance();
        std::istringstream is(c.text);
        plain_item it("x", 1);
        it.read(is);
        c.check(it);
        if (c.reported != nullptr)
            EXPECT_TRUE(logged(c.reported));
        else
            EXPECT_TRUE(messages_at(log_level_error).empty());
    }
}

TEST_F(item_test, a_stream_without_an_item_block_is_left_where_it_was)
{
    std::istringstream is("<button> <item> <id> 4 </id> </item>");
    plain_item it("x", 1);
    it.read(is);
    EXPECT_EQ(it.id_, 1);
    std::string next;
    is >> next;
    EXPECT_EQ(next, "<button>");
}

} // namespace
} // namespace krel::kglui::test
