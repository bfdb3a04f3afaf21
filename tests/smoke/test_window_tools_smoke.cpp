// Proves the tools that drive and capture real windows under the virtual X
// server run here: xdotool finds a GL window by its title, xwininfo (x11-utils)
// reports its geometry, and ImageMagick's import captures what GL drew in it.
#include "krel/picture.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's None and Bool macros break its headers.
#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <array>
#include <string>

namespace
{

using krel::test::command_output;

TEST(window_tools_smoke, xdotool_finds_a_gl_window_that_import_captures)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // A title of this process alone: other tests' windows share the X server.
    const std::string title = "velkran window tools " + std::to_string(getpid());
    constexpr int width = 64;
    constexpr int height = 48;
    // Far from the corner where other tests open theirs, so none covers it.
    SDL_Window* window = SDL_CreateWindow(title.c_str(), 1600, 900, width, height, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();

    // Left half orange, right half blue: the capture must keep the sides.
    const auto draw = [&]
    {
        glViewport(0, 0, width, height);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, width / 2, height);
        glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(width / 2, 0, width / 2, height);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        SDL_GL_SwapWindow(window);
        glFinish();
    };
    draw();
    // The software driver puts the image through our X connection; the round
    // trip makes sure the server holds it before another client reads it.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    XSync(info.info.x11.display, False);

    int status = 0;
    // --sync waits until the window is there; timeout bounds that wait. The
    // other suites share this X server: a window of theirs that goes away
    // while xdotool walks the tree ends the search with BadWindow, so a
    // failed search is tried again.
    std::string found;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        found = command_output("timeout 20 xdotool search --sync --name '^" + title + "$' 2>&1", &status);
        if (status == 0)
            break;
    }
    ASSERT_EQ(status, 0) << found;
    const unsigned long id = std::stoul(found);
    EXPECT_EQ(id, static_cast<unsigned long>(info.info.x11.window));

    const std::string geometry = command_output("xwininfo -id " + std::to_string(id) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << geometry;
    EXPECT_NE(geometry.find("Width: " + std::to_string(width) + "\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: " + std::to_string(height) + "\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Map State: IsViewable"), std::string::npos) << geometry;

    krel::test::temp_directory folder;
    const std::string shot = folder.file("shot.png");
    using rgb = std::array<uint8_t, 3>;
    krel::picture_rgb8 picture;
    // Without a compositor the capture reads the screen: a full-screen window
    // of a suite running beside this one may cover ours for a moment, so the
    // window is raised, drawn and captured again a few times.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        if (attempt > 0)
        {
            SDL_RaiseWindow(window);
            draw();
            XSync(info.info.x11.display, False);
        }
        const std::string log =
            command_output("import -window " + std::to_string(id) + " png24:" + shot + " 2>&1", &status);
        ASSERT_EQ(status, 0) << log;
        ASSERT_TRUE(krel::picture_io::load_png_rgb(shot, picture, false));
        ASSERT_EQ(picture.get_width(), width);
        ASSERT_EQ(picture.get_height(), height);
        if (picture.get_pixel(4, 4) == rgb{255, 128, 0})
            break;
    }
    EXPECT_EQ(picture.get_pixel(4, 4), (rgb{255, 128, 0}));
    EXPECT_EQ(picture.get_pixel(width - 4, height - 4), (rgb{0, 0, 255}));

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    // SDL stays up for the rest of the process: quitting closes the X
    // display, which unloads the software GL driver, and LeakSanitizer can then
    // no longer name (so no longer suppress) what the driver keeps till exit.
}

} // namespace
