#include "krel/shadow/shadow_engine.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel
{
namespace
{

class shadow_engine_test : public test::log_capture
{
};

TEST_F(shadow_engine_test, address_filters_parse_into_ranges)
{
    using ranges = std::vector<shadow_engine::filter_range>;
    struct
    {
        const char* text;
        ranges expected;
    } cases[] = {
        {"1,3.22-5.12,8", {{1, 1}, {3.22, 5.12}, {8, 8}}},
        {"2-3", {{2, 3}}},
        {"", {}},
        {",,4,,", {{4, 4}}},
        {"1-2-3,5", {{5, 5}}}, // three numbers: no range
        {"7--9", {{7, 9}}},    // empty pieces dropped
        {"x,2-y,6", {{6, 6}}}, // pieces that are no number: no range
        {" 4 , 5 - 6", {{4, 4}, {5, 6}}},
    };
    for (const auto& c : cases)
    {
        shadow_engine engine;
        engine.set_address_filter(c.text);
        EXPECT_EQ(engine.get_address_filter(), c.text);
        EXPECT_EQ(engine.get_filter_ranges(), c.expected) << c.text;
    }
}

TEST_F(shadow_engine_test, type_sets_are_replaced_added_or_removed)
{
    shadow_engine engine;
    EXPECT_EQ(engine.get_play_types(), 6);
    EXPECT_EQ(engine.get_record_types(), 6);
    engine.set_play_types(88, true, true);
    EXPECT_EQ(engine.get_play_types(), 88);
    engine.set_play_types(2, true, false);
    EXPECT_EQ(engine.get_play_types(), 90);
    engine.set_play_types(64, false, false);
    EXPECT_EQ(engine.get_play_types(), 26);
    engine.set_record_types(64, false, true);
    EXPECT_EQ(engine.get_record_types(), 0);
}

TEST_F(shadow_engine_test, masks_by_element_name_and_the_reset_value)
{
    shadow_engine engine;
    EXPECT_EQ(engine.get_pio(), 0u);
    engine.update_pt(2, false, false);
    EXPECT_EQ(engine.get_play_types(), 4);
    engine.reset();
    EXPECT_EQ(engine.get_play_types(), 88);
    EXPECT_EQ(engine.get_record_types(), 6); // the reset leaves the record mask
    engine.update_pt(8, false, false);
    EXPECT_EQ(engine.get_play_types(), 80);
    engine.update_pt(1, true, true);
    EXPECT_EQ(engine.get_play_types(), 1);
    engine.update_rt(16, true, false);
    EXPECT_EQ(engine.get_record_types(), 22);
    engine.update_rt(0, false, true);
    EXPECT_EQ(engine.get_record_types(), 0);
    engine.set_pio(0xFFFFFFF0u);
    EXPECT_EQ(engine.get_pio(), 0xFFFFFFF0u);
}

TEST_F(shadow_engine_test, settings_round_trip_through_their_element)
{
    shadow_engine engine;
    engine.set_play_types(66, true, true);
    engine.set_record_types(64, true, true);
    engine.set_play_option(3);
    engine.set_address_filter("1,3.22-5.12");
    std::ostringstream os;
    write_shadow_engine(os, engine);
    EXPECT_EQ(os.str(),
              "<shadow_engine>\n<pt>\n66\n</pt>\n<rt>\n64\n</rt>\n<pio>\n3\n</pio>\n<daf>\n1,3.22-5.12\n"
              "</daf>\n\n</shadow_engine>\n");
    std::istringstream is(os.str());
    shadow_engine back;
    ASSERT_TRUE(read_shadow_engine(is, back));
    EXPECT_EQ(back.get_play_types(), 66);
    EXPECT_EQ(back.get_record_types(), 64);
    EXPECT_EQ(back.get_play_option(), 3);
    EXPECT_EQ(back.get_filter_ranges().size(), 2u);
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // A filter cannot break its line; a wrong closing tag is reported.
    engine.set_address_filter("1\n</daf>\n<pt>\n0");
    std::ostringstream forged;
    write_shadow_engine(forged, engine);
    std::istringstream forged_in(forged.str());
    shadow_engine other;
    read_shadow_engine(forged_in, other);
    EXPECT_EQ(other.get_play_types(), 66);
    std::istringstream wrong("<shadow_engine> <pio> 2 </pt> </shadow_engine>");
    read_shadow_engine(wrong, other);
    EXPECT_TRUE(logged("token == \"</pio>\""));
    EXPECT_TRUE(logged("krel/shadow/shadow"));
}

} // namespace
} // namespace krel
