#include "krel/gl/ui/kglui/item.h"
#include "krel/system/shortcut.h"

#include <gtest/gtest.h>

namespace krel::system
{
namespace
{

TEST(shortcut_test, construction_and_copy_keep_every_field)
{
    const shortcut original("Copy", "Global", 67, true, false, false, 1234, 6, false);
    shortcut copy;
    copy = original;
    for (const shortcut* s : {&original, static_cast<const shortcut*>(&copy)})
    {
        EXPECT_EQ(s->name_, "Copy");
        EXPECT_EQ(s->category_, "Global");
        EXPECT_EQ(s->key_code_, 67);
        EXPECT_TRUE(s->ctrl_);
        EXPECT_FALSE(s->alt_);
        EXPECT_FALSE(s->shift_);
        EXPECT_EQ(s->event_id_, 1234);
        EXPECT_EQ(s->modes_, 6);
        EXPECT_TRUE(s->text_.empty());
        EXPECT_FALSE(s->flag_);
    }
}

TEST(shortcut_test, text_lists_ctrl_shift_alt_then_the_key)
{
    const struct
    {
        int32_t key;
        bool ctrl, alt, shift;
        const char* text;
    } cases[] = {
        {86, true, false, true, "Ctrl+Shift+V"},   {86, false, false, false, "V"},
        {37, true, true, true, "Ctrl+Shift+Alt+Left arrow"}, {116, false, true, false, "Alt+F5"},
        {13, false, true, true, "Shift+Alt+Enter"}, {49, true, false, false, "Ctrl+1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcut("n", "c", c.key, c.ctrl, c.alt, c.shift, 1, 2, false).to_string(), c.text);
}

TEST(shortcut_test, same_key_with_other_modifiers_is_another_shortcut_and_modes_gate_firing)
{
    // The scene editor's arrow keys: one event per modifier combination.
    const std::vector<shortcut> arrows = {
        {"Left", "Scene", 37, false, false, false, 1, 2, false}, {"Left", "Scene", 37, false, false, true, 2, 2, false},
        {"Left", "Scene", 37, false, true, false, 3, 2, false},  {"Left", "Scene", 37, false, true, true, 4, 2, false},
        {"Left", "Scene", 37, true, false, true, 5, 2, false},
    };
    for (size_t i = 0; i < arrows.size(); ++i)
    {
        const shortcut& s = arrows[i];
        int fired = 0;
        for (const shortcut& other : arrows)
            if (other.matches(37, s.ctrl_, s.alt_, s.shift_, 1))
            {
                ++fired;
                EXPECT_EQ(other.event_id_, s.event_id_);
            }
        EXPECT_EQ(fired, 1) << i;
        for (size_t j = 0; j < arrows.size(); ++j)
            EXPECT_EQ(s.to_key_entry().is_same_shortcut(arrows[j].to_key_entry()), i == j) << i << " " << j;
    }
    // Ctrl+Shift+Left does not fire for Ctrl+Left or Ctrl+Alt+Shift+Left.
    EXPECT_FALSE(arrows[4].matches(37, true, false, false, 1));
    EXPECT_FALSE(arrows[4].matches(37, true, true, true, 1));
    EXPECT_FALSE(arrows[4].matches(39, true, false, true, 1));

    const shortcut mode_one("Copy", "Global", 67, true, false, false, 9, 2, false);
    const shortcut modes_one_two("Paste", "Global", 86, true, false, false, 10, 6, false);
    EXPECT_TRUE(mode_one.matches(67, true, false, false, 1));
    EXPECT_FALSE(mode_one.matches(67, true, false, false, 2));
    EXPECT_FALSE(mode_one.matches(67, true, false, false, 0));
    EXPECT_FALSE(mode_one.matches(67, true, false, false, 40));
    EXPECT_TRUE(modes_one_two.matches(86, true, false, false, 2));
    EXPECT_FALSE(modes_one_two.matches(86, true, false, false, 3));

    // The toolkit replaces an entry with the same keys sharing a mode bit.
    const kglui::key_entry entry = modes_one_two.to_key_entry();
    EXPECT_EQ(entry.action_mask, 6u);
    EXPECT_EQ(entry.event_id, 10);
    EXPECT_EQ(entry.name, "Paste");
    EXPECT_TRUE(entry.is_same_shortcut(shortcut("x", "y", 86, true, false, false, 11, 4, false).to_key_entry()));
    EXPECT_FALSE(entry.is_same_shortcut(shortcut("x", "y", 86, true, false, false, 11, 8, false).to_key_entry()));
}

} // namespace
} // namespace krel::system
