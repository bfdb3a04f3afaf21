#include "krel/log_manager_impl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    // No one answers message boxes during tests.
    setenv("KREL_NONINTERACTIVE", "1", 0);
    // Log managers keep their messages in memory only; the tests of the log
    // files switch the files on. Those go to a folder of the test process's
    // own, removed at the end, instead of the working folder.
    krel::log_manager::set_file_output(false);
    char folder[] = "/tmp/krel_test_logs_XXXXXX";
    const bool made = mkdtemp(folder) != nullptr;
    if (made)
        krel::log_manager::set_log_directory(folder);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (made)
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return result;
}
