#include "krel/system/event_log.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::win32
{
namespace
{

class event_log_test : public test::log_capture
{
protected:
    void SetUp() override
    {
        log_capture::SetUp();
        set_event_log_sink([this](const event_log_entry& entry) {
            entries.push_back(entry);
            return accept;
        });
    }
    void TearDown() override
    {
        set_event_log_sink(nullptr);
        log_capture::TearDown();
    }

    std::vector<event_log_entry> entries;
    bool accept = true;
};

TEST_F(event_log_test, starts_and_ends_reach_the_sink_as_information)
{
    EXPECT_TRUE(write_to_event_log("Velkran", "Velkran 1.0 is starting", -1));
    EXPECT_TRUE(write_to_event_log("Velkran", "Velkran 1.0 is shutting down"));
    EXPECT_TRUE(write_to_event_log("Orvane", "fatal", event_log_error));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].source, "Velkran");
    EXPECT_EQ(entries[0].message, "Velkran 1.0 is starting");
    EXPECT_EQ(entries[0].type, event_log_information);
    EXPECT_EQ(entries[1].message, "Velkran 1.0 is shutting down");
    EXPECT_EQ(entries[2].source, "Orvane");
    EXPECT_EQ(entries[2].type, event_log_error);
    EXPECT_TRUE(messages().empty());
}

TEST_F(event_log_test, a_failed_write_is_logged_and_reported)
{
    accept = false;
    EXPECT_FALSE(write_to_event_log("Velkran", "lost"));
    EXPECT_TRUE(logged("::krel::win32::write_to_event_log error : cannot write to event log "));
    EXPECT_FALSE(write_to_event_log("", "no source"));
    EXPECT_TRUE(logged("Assertion: h != 0"));
}

TEST(event_log, writes_to_syslog_without_a_sink)
{
    // There may be no syslog daemon here: the write must still return.
    EXPECT_TRUE(write_to_event_log("Velkran", "test entry"));
}

} // namespace
} // namespace krel::win32
