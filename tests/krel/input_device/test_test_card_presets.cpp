// The test card's resolution presets.
#include "krel/input_device/test_card_presets.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace krel::input_device
{
namespace
{

TEST(test_card_presets, every_fill_gives_the_same_21_presets_without_the_custom_id)
{
    // Several test cards made at once.
    std::vector<std::thread> cards;
    for (int i = 0; i < 4; ++i)
        cards.emplace_back(fill_test_card_resolution_presets);
    for (std::thread& t : cards)
        t.join();
    fill_test_card_resolution_presets();
    const auto& presets = test_card_resolution_presets();
    ASSERT_EQ(presets.size(), 21u);
    EXPECT_EQ(presets.count(test_card_custom_resolution_id), 0u);
    int32_t id = 8;
    for (const auto& [key, preset] : presets)
    {
        EXPECT_EQ(key, id++) << "ids 8 to 28 in order";
        EXPECT_EQ(preset.label, std::to_string(preset.width) + "x" + std::to_string(preset.height));
    }
    EXPECT_EQ(presets.at(16).label, "2560x1024");
    EXPECT_EQ(presets.at(28).width, 4096);
}

} // namespace
} // namespace krel::input_device
