#include "app/product.h"
#include "app/run_application.h"
#include "krel/product_version_info_impl.h"
#include "krel/socket/http_client.h"
#include "krel/socket/video_stream_server.h"
#include "krel/timing/date_time.h"

#include <string>
#include <vector>

// Last: the X headers define macros (None, Bool) that others use as names.
#include <X11/Xlib.h>

#ifdef __SANITIZE_ADDRESS__
#include <cstdlib>
#include <dlfcn.h>
#include <sstream>

namespace
{
// Under LeakSanitizer the software GL driver stays loaded to the end of the
// process: once unloaded, its one-time allocations have no module to be named
// by, and the suppressions that name the driver cannot match them.
void keep_gl_driver_loaded()
{
    std::vector<std::string> folders;
    if (const char* paths = std::getenv("LIBGL_DRIVERS_PATH"))
    {
        std::istringstream list(paths);
        for (std::string folder; std::getline(list, folder, ':');)
            folders.push_back(folder);
    }
    folders.push_back("/usr/lib/x86_64-linux-gnu/dri");
    for (const std::string& folder : folders)
        if (dlopen((folder + "/swrast_dri.so").c_str(), RTLD_LAZY | RTLD_NODELETE) != nullptr)
            return;
}
} // namespace
#endif

int main(int argc, char** argv)
{
    // Before any display connection is opened (SDL opens one at start-up):
    // the texture upload thread and the decoders' contexts use the shared
    // connection beside the main thread, and Xlib locks only connections
    // opened after this call. An unlocked one used from two threads
    // corrupts the heap.
    XInitThreads();
#ifdef __SANITIZE_ADDRESS__
    keep_gl_driver_loaded();
#endif
    krel::set_application_version(velkran::product_name, velkran::version_major, velkran::version_minor,
                                  velkran::build_number, 0, krel::timing::date_time(2025, 7, 10));
    std::vector<std::string> arguments(argv, argv + argc);
    krel::socket::http_client::global_init();
    const int result = velkran::run_application(arguments);
    if (krel::socket::video_stream_server::has_instance())
        krel::socket::video_stream_server::instance()->set_enabled(false);
    krel::socket::http_client::global_cleanup();
    return result;
}
