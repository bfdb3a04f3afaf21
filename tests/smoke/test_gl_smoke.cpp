// Proves the test frame: a real SDL2 window with a GL context under Xvfb, a
// clear to a colour, and the pixels read back.
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{

TEST(gl_smoke, window_clears_to_a_colour_that_reads_back)
{
    krel::gl::test::keep_gl_driver_loaded(); // for the leak check at exit
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 6);
    SDL_Window* window = SDL_CreateWindow("smoke", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
    {
        // No 4.6 here: ask for 4.5, as the GL layer does.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        context = SDL_GL_CreateContext(window);
    }
    ASSERT_NE(context, nullptr) << SDL_GetError();
    ASSERT_EQ(glewInit(), GLEW_OK);
    std::printf("GL %s / %s\n", glGetString(GL_VERSION), glGetString(GL_RENDERER));
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 4);

    glViewport(0, 0, 64, 48);
    glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    std::array<unsigned char, 4> pixel{};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_EQ(pixel[0], 255);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 64, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    // SDL stays up for the rest of the process: quitting closes the X
    // display, which unloads the software GL driver, and LeakSanitizer can then
    // no longer name (so no longer suppress) what the driver keeps till exit.
}

} // namespace
