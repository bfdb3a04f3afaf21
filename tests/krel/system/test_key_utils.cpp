#include "krel/system/key_utils.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace krel::system
{
namespace
{

using key_utils_test = test::log_capture;

TEST_F(key_utils_test, key_events_travel_as_xml)
{
    std::stringstream text;
    write_key_event(text, {27, 1});
    EXPECT_EQ(text.str(), "<key_event>\n<key>\n27\n</key>\n<state>\n1\n</state>\n </key_event>\n");
    key_event read;
    read_key_event(text, read);
    EXPECT_EQ(read.key, 27);
    EXPECT_EQ(read.state, 1);
    EXPECT_TRUE(messages().empty());
}

TEST_F(key_utils_test, modifier_states_travel_as_xml)
{
    std::stringstream text;
    write_key_modifiers_state(text, {true, false, true});
    EXPECT_EQ(text.str(), "<kms>\n</cd> 1</ad> 0</sd> 1\n</kms>\n");
    key_modifiers_state read;
    read.alt_down = true;
    read_key_modifiers_state(text, read);
    EXPECT_TRUE(read.ctrl_down);
    EXPECT_FALSE(read.alt_down);
    EXPECT_TRUE(read.shift_down);
    EXPECT_TRUE(messages().empty());
}

TEST_F(key_utils_test, another_element_is_left_where_it_was)
{
    std::stringstream text("<other>\n1\n</other>\n");
    key_event event{5, 0};
    read_key_event(text, event);
    EXPECT_EQ(event.key, 5);
    std::string token;
    text >> token;
    EXPECT_EQ(token, "<other>");

    std::stringstream kms_text("<key_event>");
    key_modifiers_state state;
    read_key_modifiers_state(kms_text, state);
    kms_text >> token;
    EXPECT_EQ(token, "<key_event>");
}

TEST_F(key_utils_test, a_missing_closing_tag_is_reported_and_the_values_read_stay)
{
    std::stringstream text("<key_event>\n<key>\n65\n<state>\n1\n</state>\n");
    key_event event;
    read_key_event(text, event);
    EXPECT_EQ(event.key, 65);
    EXPECT_TRUE(logged("File: krel/system/key_utils\nLine: 795\nAssertion: token == \"</key>\""));
    EXPECT_TRUE(logged("Assertion: token == \"</key_event>\""));
}

} // namespace
} // namespace krel::system
