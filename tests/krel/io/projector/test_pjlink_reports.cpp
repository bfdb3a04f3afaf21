// PJLink authentication states are logged once per projector name.
#include "krel/io/projector/pjlink_reports.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::io::projector
{
namespace
{

class pjlink_reports_test : public krel::test::log_capture
{
  protected:
    int count(const std::string& text) const
    {
        int n = 0;
        for (const auto& m : messages())
            n += m.message == text;
        return n;
    }
};

TEST_F(pjlink_reports_test, each_projector_name_is_logged_once_whatever_it_answers_later)
{
    EXPECT_FALSE(is_pjlink_authentication_reported("Stage Left"));
    EXPECT_TRUE(report_pjlink_authentication("Stage Left", true));
    EXPECT_FALSE(report_pjlink_authentication("Stage Left", true));
    EXPECT_FALSE(report_pjlink_authentication("Stage Left", false));
    EXPECT_TRUE(report_pjlink_authentication("Stage Right", false));
    EXPECT_FALSE(report_pjlink_authentication("Stage Right", true));
    // Names compare bytewise.
    EXPECT_TRUE(report_pjlink_authentication("stage left", false));
    EXPECT_TRUE(is_pjlink_authentication_reported("Stage Left"));

    EXPECT_EQ(count("Projector Stage Left PJLink authentication is required for this device."), 1);
    EXPECT_EQ(count("Projector Stage Left PJLink authentication is not required for this device."), 0);
    EXPECT_EQ(count("Projector Stage Right PJLink authentication is not required for this device."), 1);
    EXPECT_EQ(count("Projector Stage Right PJLink authentication is required for this device."), 0);
    EXPECT_EQ(count("Projector stage left PJLink authentication is not required for this device."), 1);
}

} // namespace
} // namespace krel::io::projector
