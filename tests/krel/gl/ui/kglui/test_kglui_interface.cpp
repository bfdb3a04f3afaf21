// The toolkit root before its containers exist, and item visibility.
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

#include <gtest/gtest.h>

namespace krel::kglui
{
namespace
{

TEST(kglui_interface, finds_no_item_before_the_toolkit_exists)
{
    EXPECT_EQ(kglui_interface::instance()->find_item_by_id(10, item::kind_container), nullptr);
    EXPECT_EQ(kglui_interface::instance()->find_item_by_id(invalid_id), nullptr);
}

TEST(kglui_interface, an_item_is_visible_in_the_tree_only_with_its_parents_and_the_whole_ui)
{
    item window(1, item::kind_container);
    item child(2, item::kind_label);
    child.set_parent(&window);
    EXPECT_TRUE(child.is_visible_in_tree());
    window.set_visible(false);
    EXPECT_FALSE(child.is_visible_in_tree());
    window.set_visible(true);
    kglui_interface::instance()->set_global_show(false);
    EXPECT_FALSE(child.is_visible_in_tree());
    kglui_interface::instance()->set_global_show(true);
    EXPECT_TRUE(child.is_visible_in_tree());
}

} // namespace
} // namespace krel::kglui
