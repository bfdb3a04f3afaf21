#include "krel/log_manager_impl.h"

#include <cstdlib>
#include <dlfcn.h>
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
    const char* folder = std::getenv("LIBGL_DRIVERS_PATH");
    for (const std::string path :
         {std::string(folder ? folder : ""), std::string("/usr/lib/x86_64-linux-gnu/dri"),
          std::string("/usr/lib/aarch64-linux-gnu/dri"), std::string("/usr/lib64/dri")})
    {
        if (!path.empty() && dlopen((path + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr)
            return;
    }
#endif
}

} // namespace

int main(int argc, char** argv)
{
    keep_the_software_gl_driver_loaded();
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
