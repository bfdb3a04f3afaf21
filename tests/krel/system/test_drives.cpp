#include "krel/system/drives.h"
#include "krel/system/system_info.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <chrono>
#include <gtest/gtest.h>

namespace krel::system
{
namespace
{

class drives_test : public test::log_capture
{
  protected:
    void TearDown() override
    {
        set_system_files_root("");
        log_capture::TearDown();
    }

    test::temp_folder folder_;
};

TEST_F(drives_test, drives_are_the_root_and_removable_mounts_sorted_without_system_mounts)
{
    test::write_file(folder_ / "proc/self/mountinfo",
                     "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                     "44 27 8:32 / /run/media/show/B rw - vfat /dev/sdc1 rw\n"
                     "40 27 8:0 / /media/usb\\040stick rw,relatime - ext4 /dev/sda rw\n"
                     "43 27 8:17 / /mnt/archive/ rw - ext4 /dev/sdb2 rw\n"
                     "45 27 8:33 / /media rw - ext4 /dev/sdd rw\n"
                     "42 27 8:16 / /project rw,relatime - ext4 /dev/sdb rw\n"
                     "41 27 0:20 / /proc rw,relatime - proc proc rw\n");
    set_system_files_root(folder_.path());
    EXPECT_EQ(get_drive_strings(),
              (std::vector<std::string>{"/", "/media/usb stick", "/mnt/archive", "/run/media/show/B"}));
}

TEST_F(drives_test, the_file_time_now_is_utc_and_no_path_is_a_network_server)
{
    const auto unix_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const double now_seconds = double(get_file_time_now() - 116444736000000000ull) / 1e7;
    EXPECT_NEAR(now_seconds, double(unix_seconds), 5.0);
    for (const char* path : {"\\\\server", "\\\\server\\share", "/", "Computer", ""})
        EXPECT_FALSE(is_network_server(path)) << path;
}

} // namespace
} // namespace krel::system
