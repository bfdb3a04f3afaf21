#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace krel::input_device
{

// A resolution the test card offers.
struct test_card_resolution
{
    int32_t width = 0;
    int32_t height = 0;
    std::string label; // "<width>x<height>"
};

// The test card's "Custom" choice, which has no entry.
inline constexpr int32_t test_card_custom_resolution_id = 7;

// The presets by id, empty until the first test card fills them; in
// ascending id order they are the test card's resolution choices after
// "Custom".
const std::map<int32_t, test_card_resolution>& test_card_resolution_presets();

// Assigns the 21 presets (ids 8 to 28); every test card does it when made,
// and the content is the same however often. Any thread.
void fill_test_card_resolution_presets();

} // namespace krel::input_device
