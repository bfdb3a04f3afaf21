// LeakSanitizer's suppressions (tests/lsan.supp) cover what the system
// libraries keep for the life of the process, nothing more: a leak of ours
// whose stack passes through SDL or Xlib must still be reported.
#include "tests/support/show_network.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// clang-format off
// After gtest: Xlib's macros (None, Bool...) clash with its names.
#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace krel::test
{
namespace
{

// The child: leaks one block allocated inside a library, as a caller that
// forgets SDL_free or XFree does.
TEST(leak_report_peer, leaks_a_block_of_a_library)
{
    const char* kind = std::getenv("KREL_TEST_LEAK_PEER");
    if (kind == nullptr)
        GTEST_SKIP() << "runs as a child of leak_reports";
    if (std::strcmp(kind, "sdl") == 0)
    {
        char* copy = SDL_strdup("an SDL text nobody frees");
        ASSERT_NE(copy, nullptr);
    }
    else
    {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        char* name = XGetAtomName(display, XA_PRIMARY);
        ASSERT_NE(name, nullptr);
        XCloseDisplay(display);
    }
}

TEST(leak_reports, leaks_of_ours_through_sdl_and_xlib_are_reported)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "leaks are looked for by the --asan build";
#endif
    for (const std::string kind : {"sdl", "xlib"})
    {
        SCOPED_TRACE(kind);
        child_process child("leak_report_peer.leaks_a_block_of_a_library", {"KREL_TEST_LEAK_PEER=" + kind});
        ASSERT_TRUE(child.started());
        EXPECT_NE(child.wait(60000), 0) << child.output();
        EXPECT_NE(child.output().find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
            << child.output();
    }
}

} // namespace
} // namespace krel::test
