#include "krel/layer_services.h"
#include "krel/log_manager_impl.h"
#include "tests/support/gl_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{

// Under LeakSanitizer the software GL driver stays loaded for the whole test
// process. Closing the last X display unloads it, and the frames of an
// unloaded library are "unknown module" in a leak report, so the
// suppressions of the driver's own one-time allocations (tests/lsan.supp)
// could not name them.
void keep_the_software_gl_driver_loaded()
{
#ifdef __SANITIZE_ADDRESS__
    krel::gl::test::keep_gl_driver_loaded();
#endif
}

} // namespace

int main(int argc, char** argv)
{
    keep_the_software_gl_driver_loaded();
    // As the program's start-up does.
    krel::install_layer_services();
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
