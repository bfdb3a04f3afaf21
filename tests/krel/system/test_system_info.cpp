#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/system/system_info.h"
#include "krel/timing/clock.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace krel::system
{
namespace
{

using test::write_file;

// Figures of a machine of the test's own making.
class system_info_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        write_file(folder_ / "proc/self/mountinfo",
                   "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                   "40 27 8:0 / /media\\040store rw,relatime - ext4 /dev/sda rw\n"
                   "42 27 8:16 / /project\\040store rw,relatime - ext4 /dev/sdb rw\n"
                   "41 27 0:20 / /proc rw,relatime - proc proc rw\n");
        set_system_files_root(folder_.path());
        timing::set_clock_source(&clock_);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        set_system_files_root("");
        log_capture::TearDown();
    }
    // The counters of a disk (8:0 is "/media store", 8:16 "/project store").
    void set_disk_sectors(uint64_t read, uint64_t written, const std::string& device = "8:0")
    {
        write_file(folder_ / ("sys/dev/block/" + device + "/stat"), "10 0 " + std::to_string(read) +
                                                                        " 5 20 0 " + std::to_string(written) +
                                                                        " 7 0 12 19 0 0 0 0\n");
    }

    test::temp_folder folder_;
    timing::manual_clock clock_;
};

TEST_F(system_info_test, volume_names)
{
    EXPECT_EQ(get_volume_name("C:\\media\\clip.mov"), "C:");
    EXPECT_EQ(get_volume_name("media\\clip.mov"), "");
    EXPECT_EQ(get_volume_name("/media store/clip.mov"), "/media store");
    EXPECT_EQ(get_volume_name("/media storehouse/x"), "/");
    EXPECT_EQ(get_volume_name("/home/u"), "/");
}

TEST_F(system_info_test, processor_usage_between_two_readings)
{
    write_file(folder_ / "proc/stat", "cpu  100 0 50 1000 0 0 0 0 0 0\ncpu0 1 1 1 1\n");
    get_cpu_usage();
    // 150 user and kernel ticks of 200 were busy.
    write_file(folder_ / "proc/stat", "cpu  200 0 100 1050 0 0 0 0 0 0\n");
    EXPECT_DOUBLE_EQ(get_cpu_usage(), 75.0);
    EXPECT_DOUBLE_EQ(get_cpu_usage(), 0.0); // nothing passed
    // The low 32 bits wrap without harm.
    write_file(folder_ / "proc/stat", "cpu  4294967396 0 100 1050 0 0 0 0 0 0\n");
    get_cpu_usage();
    write_file(folder_ / "proc/stat", "cpu  4294967496 0 100 1150 0 0 0 0 0 0\n");
    EXPECT_DOUBLE_EQ(get_cpu_usage(), 50.0);
    std::filesystem::remove(folder_ / "proc/stat");
    EXPECT_EQ(get_cpu_usage(), -1);
}

TEST_F(system_info_test, memory_load)
{
    write_file(folder_ / "proc/meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\n");
    EXPECT_DOUBLE_EQ(get_memory_load(), 75.0);
}

TEST_F(system_info_test, disk_transfer_rate_since_the_previous_call)
{
    set_disk_sectors(1000, 1000);
    EXPECT_EQ(get_disk_transfer_rate_mbps("/media store"), 0.0);
    clock_.advance_ms(1000);
    set_disk_sectors(1000 + 2'000'000, 1000 + 1'000'000);
    EXPECT_DOUBLE_EQ(get_disk_transfer_rate_mbps("/media store"), 1024.0 + 512.0);
    // No time passed: 0, and the stored sample stays.
    EXPECT_EQ(get_disk_transfer_rate_mbps("/media store"), 0.0);
    clock_.advance_ms(500);
    set_disk_sectors(1000 + 2'000'000 + 1000, 1000 + 1'000'000);
    EXPECT_DOUBLE_EQ(get_disk_transfer_rate_mbps("/media store"), 1.024);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    write_file(folder_ / "sys/dev/block/8:0/stat", "garbage\n");
    clock_.advance_ms(100);
    EXPECT_EQ(get_disk_transfer_rate_mbps("/media store"), 0.0);
    EXPECT_TRUE(
        logged("get_disk_transfer_rate_mbps '\\\\.\\/media store' DeviceIoControl failed. Error : err="));
}

// The transfer rate keeps its last sample per disk for the process: this
// test reads a disk of its own, so it sees the same whether it runs alone or
// after the other tests of its program.
TEST_F(system_info_test, figures_of_the_project_disk)
{
    directory_manager::instance()->set_directory(dir_project, "/project store/shows/default/");
    set_disk_sectors(0, 0, "8:16");
    EXPECT_EQ(get_project_disk_transfer_rate_mbps(), 0.0);
    clock_.advance_ms(2000);
    set_disk_sectors(0, 4'000'000, "8:16");
    EXPECT_DOUBLE_EQ(get_project_disk_transfer_rate_mbps(), 1024.0);

    set_system_files_root("");
    directory_manager::instance()->set_directory(dir_project, folder_.path() + "/");
    const double usage = get_project_disk_usage();
    EXPECT_GE(usage, 0.0);
    EXPECT_LE(usage, 1.0);
    directory_manager::instance()->set_directory(dir_project, "");
    EXPECT_EQ(get_project_disk_usage(), -1.0);
    directory_manager::destroy_instance();
}

TEST_F(system_info_test, a_disk_that_cannot_be_opened_logs_at_most_once_a_second)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get_disk_transfer_rate_mbps("/proc"), 0.0);
    EXPECT_EQ(messages_at(log_level_error).size(), 1u);
    EXPECT_TRUE(
        logged("get_disk_transfer_rate_mbps (init) '\\\\.\\/proc' CreateFile failed. Error : err=2 (0x2)"));
    EXPECT_TRUE(logged("(Note: This issue may have been triggered several times.)"));
    clock_.advance_ms(1000);
    get_disk_transfer_rate_mbps("/proc");
    EXPECT_EQ(messages_at(log_level_error).size(), 2u);
}

TEST_F(system_info_test, relative_paths_only_inside_the_current_directory)
{
    const std::string previous = file_utils::get_current_directory();
    write_file(folder_ / "u/media/clip.mov", "");
    std::filesystem::create_directories(folder_ / "u2");
    ASSERT_TRUE(file_utils::change_directory(folder_ / "u"));
    const std::string u = file_utils::get_current_directory();
    EXPECT_EQ(make_relative_to_current_directory(u + "/media/clip.mov"), "media/clip.mov");
    EXPECT_EQ(make_relative_to_current_directory(u + "2/x"), u + "2/x");
    EXPECT_EQ(make_relative_to_current_directory("/elsewhere" + u + "/x"), "/elsewhere" + u + "/x");
    EXPECT_EQ(make_relative_to_current_directory(u), u);
    ASSERT_TRUE(file_utils::change_directory("/"));
    EXPECT_EQ(make_relative_to_current_directory("/etc/hosts"), "etc/hosts");
    file_utils::change_directory(previous);
}

TEST_F(system_info_test, user_folders_from_the_xdg_file)
{
    const std::string old_home = get_environment_variable("HOME");
    setenv("HOME", "/home/tester", 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    write_file(folder_ / "config/user-dirs.dirs",
               "# made by a test\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(get_desktop_folder(), "/home/tester/Schreibtisch");
    EXPECT_EQ(get_downloads_folder(), "/home/tester/Downloads");
    unsetenv("HOME");
    EXPECT_EQ(get_desktop_folder(), "");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", old_home.c_str(), 1);
    EXPECT_EQ(get_environment_variable("KREL_SURELY_NOT_SET_123"), "");
}

TEST(system_info, figures_of_this_machine)
{
    EXPECT_FALSE(get_computer_name().empty());
    EXPECT_EQ(get_network_path_prefix(), "\\\\");
    EXPECT_EQ(get_executable_path().substr(get_executable_path().rfind('/') + 1), "krel_system_tests");
    EXPECT_EQ(get_executable_directory() + "/krel_system_tests", get_executable_path());
    EXPECT_GE(get_os_version(), 30);
    EXPECT_FLOAT_EQ(get_dpi_scale(), 1.0f); // no display opened
    EXPECT_GT(get_working_set_size(), 1024u * 1024u);
    const double load = get_memory_load();
    EXPECT_GT(load, 0.0);
    EXPECT_LE(load, 100.0);
    const auto drives = get_logical_drives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0], "/");
    EXPECT_GT(get_disk_total_space("/tmp"), 0.0);
    EXPECT_LE(get_disk_free_space("/tmp"), get_disk_total_space("/tmp"));
    const double usage = get_disk_usage("/tmp");
    EXPECT_GE(usage, 0.0);
    EXPECT_LE(usage, 1.0);
    EXPECT_EQ(get_disk_usage("/no/such/folder"), -1.0);
    EXPECT_EQ(get_disk_free_space("/no/such/folder"), 0.0);

    get_cpu_usage();
    const double cpu = get_cpu_usage();
    EXPECT_GE(cpu, 0.0);
    EXPECT_LE(cpu, 100.0);

    // Local time as a file-time count: compare with the C library's local time.
    const time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int64_t expected = (int64_t(timegm(&local)) + 11'644'473'600) * 10'000'000;
    EXPECT_LT(std::llabs(get_local_file_time() - expected), 5 * 10'000'000ll);
}

} // namespace
} // namespace krel::system
