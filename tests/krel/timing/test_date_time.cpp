#include "krel/timing/date_time.h"
#include "tests/support/log_capture.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace krel::timing
{
namespace
{

class date_time_test : public test::log_capture
{
};

TEST_F(date_time_test, day_numbers_and_days)
{
    EXPECT_DOUBLE_EQ(date_time(2000, 1, 1).get_day_number(), 2451545.0);
    EXPECT_DOUBLE_EQ(date_time().get_day_number(), 1721426.0);
    EXPECT_EQ(date_time(2024, 2, 28).next_day(), date_time(2024, 2, 29));
    EXPECT_EQ(date_time(2024, 12, 31).next_day(), date_time(2025, 1, 1));
    EXPECT_EQ(date_time(2024, 3, 1).previous_day(), date_time(2024, 2, 29));
    EXPECT_EQ(date_time(2023, 3, 1).previous_day(), date_time(2023, 2, 28));

    const date_time t(2024, 3, 9, 6, 12, 30, 15, 250);
    const date_time back(t.get_day_number());
    EXPECT_EQ(back, date_time(2024, 3, 9, 0, 12, 30, 15, 250));
    const date_time late(2024, 3, 9, 2, 23, 59, 59, 999);
    EXPECT_EQ(date_time(late.get_day_number()), date_time(2024, 3, 9, 0, 23, 59, 59, 999));
    EXPECT_EQ(late.next_day(), date_time(2024, 3, 10, 0, 23, 59, 59, 999));
}

TEST_F(date_time_test, ordering_ignores_the_day_of_week)
{
    const date_time a(2024, 3, 9, 6, 12, 0, 0, 0);
    const date_time b(2024, 3, 9, 0, 12, 0, 0, 0);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_FALSE(b > a);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a > a);
    const date_time later(2024, 3, 9, 0, 12, 0, 0, 1);
    EXPECT_TRUE(later > a);
    EXPECT_TRUE(a < later);
    EXPECT_FALSE(a > later);
}

TEST_F(date_time_test, texts)
{
    EXPECT_EQ(date_time(5, 3, 7).get_date_string(), "5/03/07");
    date_time compact(2024, 3, 9, 0, 9, 5, 3, 0);
    compact.date_separator_ = compact.time_separator_ = "";
    EXPECT_EQ(compact.get_date_string(), "20240309");
    EXPECT_EQ(compact.get_time_string(), "090503");

    struct
    {
        int hour;
        int minute;
        const char* text;
    } clock_cases[] = {{0, 30, "2024/03/09 00:30 AM"}, {11, 59, "2024/03/09 11:59 AM"},
                       {12, 15, "2024/03/09 12:15 PM"}, {13, 5, "2024/03/09 01:05 PM"},
                       {23, 0, "2024/03/09 11:00 PM"}};
    for (const auto& c : clock_cases)
        EXPECT_EQ(date_time(2024, 3, 9, 0, c.hour, c.minute, 0, 0).to_string(), c.text);
}

TEST_F(date_time_test, text_and_json_forms_round_trip)
{
    const date_time t(2024, 3, 9, 6, 14, 3, 9, 250);
    std::stringstream ss;
    ss << t;
    EXPECT_EQ(ss.str(), "2024 3 6 9 14 3 9 250");
    date_time read;
    ss >> read;
    EXPECT_EQ(read, t);

    nlohmann::json j;
    t.to_json(j);
    date_time from;
    from.from_json(j);
    EXPECT_EQ(from, t);
    EXPECT_TRUE(messages().empty());
}

TEST_F(date_time_test, json_reading_takes_numbers_and_reports_other_types)
{
    date_time d;
    d.from_json(nlohmann::json::parse(R"({"year": 2024.9, "month": true, "day": 9, "hour": "x"})"));
    EXPECT_EQ(d, date_time(2024, 1, 9, 0, 0, 0, 0, 0));
    const auto errors = messages_at(log_level_error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("Exception caught while getting value for key 'hour' "), std::string::npos);
    EXPECT_NE(errors[0].message.find("krel/jsonable"), std::string::npos);

    date_time e(2024, 3, 9);
    e.from_json(nlohmann::json::array());
    EXPECT_EQ(e, date_time(0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(messages_at(log_level_error).size(), 9u);
}

} // namespace
} // namespace krel::timing
