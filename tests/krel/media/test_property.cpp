// Typed property values: the stored text forms of the twelve value types,
// reading broken text, the sort order, copies and typed access of the wrong
// type.
#include "krel/media/property.h"
#include "krel/string_utils.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel
{
namespace
{

class property_test : public test::log_capture
{
};

using size2 = math::vector<2, int>;

template <typename T> std::string text_of(const T& value)
{
    return property<T>(value).to_string();
}
template <typename T> T read(const std::string& text)
{
    property<T> p;
    p.from_string(text);
    return p.value();
}

TEST_F(property_test, text_forms_write_and_read_back)
{
    const timing::date_time friday(2024, 5, 17, 5, 13, 45, 2, 123);
    EXPECT_EQ(text_of(friday), "2024 5 5 17 13 45 2 123");
    EXPECT_EQ(read<timing::date_time>("2024 5 5 17 13 45 2 123"), friday);
    const timing::date_time partial = read<timing::date_time>("2024 5 x");
    EXPECT_EQ(partial.year_, 2024);
    EXPECT_EQ(partial.month_, 5);
    EXPECT_EQ(partial.day_of_week_, 0);
    EXPECT_EQ(partial.day_, 1) << "fields after the unreadable one keep their defaults";

    EXPECT_EQ(text_of(size2(1920, 1080)), "1920 1080");
    EXPECT_EQ(read<size2>("1920"), (size2(1920, 0)));
    EXPECT_EQ(read<size2>("-3 7"), (size2(-3, 7)));

    EXPECT_EQ(text_of(29.97002997), "29.97");
    EXPECT_EQ(read<double>(text_of(29.97002997)), 29.97);
    EXPECT_EQ(text_of(1234567.0), "1.23457e+06");
    EXPECT_EQ(read<double>("abc"), 0.0);

    timing::time second(1'000'000.0);
    second.set_frame_rate(25000);
    EXPECT_EQ(text_of(second), "<time>\n<usec> 1000000 </usec>\n</time>\n");
    const timing::time back = read<timing::time>(text_of(second));
    EXPECT_EQ(back.get_usec(), 1'000'000.0);
    EXPECT_EQ(back.get_frame_rate(), 0);
    EXPECT_EQ(read<timing::time>("<usec> 5 </usec>").get_usec(), 0.0);

    for (auto [text, value] : {std::pair{"1", true}, {"0", false}, {"true", false}, {"", false}})
        EXPECT_EQ(read<bool>(text), value) << text;
    EXPECT_EQ(text_of(true), "1");

    EXPECT_EQ(read<pixel_format>(""), pixel_format(0));
    EXPECT_EQ(read<color_correction::primaries>(""), color_correction::primaries(0));
    EXPECT_EQ(read<video_codec>(""), video_codec(0));
    EXPECT_EQ(text_of(pixel_format(7)), "7");
    EXPECT_EQ(read<uint32_t>("4294967295"), 4294967295u);
    EXPECT_EQ(read<uint64_t>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(read<uint32_t>("x"), 0u);
    EXPECT_EQ(read<std::string>("two\nlines"), "two\nlines");

    system::sequence_info info;
    const std::string info_text = text_of(info);
    EXPECT_EQ(info_text.rfind("<sequence_info>", 0), 0u);
    EXPECT_EQ(text_of(read<system::sequence_info>(info_text)), info_text);
}

TEST_F(property_test, order_clone_and_mismatched_types)
{
    EXPECT_FALSE(property<uint32_t>(4294967295u).less(property<uint32_t>(0)));
    EXPECT_TRUE(property<bool>(false).less(property<bool>(true)));
    EXPECT_TRUE((property<size2>({1, 9}).less(property<size2>({2, 0}))));
    EXPECT_TRUE(property<video_codec>(video_codec(-1)).less(property<video_codec>(video_codec(0))));
    const bool natural = get_natural_sort_order();
    set_natural_sort_order(true);
    EXPECT_TRUE(property<std::string>("clip2").less(property<std::string>("clip10")));
    EXPECT_TRUE(property<std::string>("apple").less(property<std::string>("Banana"))) << "case-insensitive";
    set_natural_sort_order(false);
    EXPECT_TRUE(property<std::string>("clip10").less(property<std::string>("clip2")));
    set_natural_sort_order(natural);

    // Different value types: reported, false.
    EXPECT_FALSE(property<double>(1).less(property<uint32_t>(2)));
    EXPECT_TRUE(logged("type_id_ == other.get_type_id()"));

    std::shared_ptr<property_base> original = std::make_shared<property<double>>(2.5);
    std::shared_ptr<property_base> copy = original->clone();
    EXPECT_EQ(copy->get_type_id(), original->get_type_id());
    EXPECT_FALSE(copy->less(*original));
    EXPECT_FALSE(original->less(*copy));
    copy->set_value(3.5);
    EXPECT_EQ(original->get_value<double>(), 2.5);
    EXPECT_EQ(copy->get_value<double>(), 3.5);

    // Wrong type: the shared default, one report per type for getters and
    // one for setters in the whole process (no other case mismatches on
    // 64-bit values).
    std::shared_ptr<property_base> text = std::make_shared<property<std::string>>("name");
    EXPECT_EQ(text->get_value<uint64_t>(), 0u);
    EXPECT_EQ(text->get_value<uint64_t>(), 0u);
    text->set_value(uint64_t(1));
    text->set_value(uint64_t(2));
    EXPECT_EQ(text->get_value<std::string>(), "name");
    size_t reports = 0;
    for (const auto& m : messages())
        reports += m.message.find("Media Property: Invalid type") != std::string::npos;
    EXPECT_EQ(reports, 2u);
}

} // namespace
} // namespace krel
