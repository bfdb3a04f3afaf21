#include "tests/support/gl_test_support.h"

#include "krel/gl/win32/glx_platform.h"

#include <GL/glew.h>
#include <cstdlib>
#include <dlfcn.h>
#include <sstream>

namespace krel::gl::test
{

void keep_gl_driver_loaded()
{
    static const bool loaded = []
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
                return true;
        return false;
    }();
    (void)loaded;
}

void gl_fixture::SetUp()
{
    krel::test::log_capture::SetUp();
    keep_gl_driver_loaded();
    get_gl_settings() = gl_settings{};
    glx::set_make_current_function(nullptr);
    gl_window::set_input_locked(false);
}

void gl_fixture::TearDown()
{
    glx::set_make_current_function(nullptr);
    get_gl_settings() = gl_settings{};
    krel::test::log_capture::TearDown();
}

std::unique_ptr<gl_window> gl_fixture::make_window(const std::string& name, int width, int height,
                                                   int context_type, bool show)
{
    auto window = std::make_unique<gl_window>(name, 0, 0, width, height, 0u, show);
    if (window->has_window())
        window->init_context(false, context_type, true);
    return window;
}

std::vector<std::string> gl_fixture::texts_at(int level) const
{
    std::vector<std::string> texts;
    for (const auto& message : messages_at(level))
        texts.push_back(message.message);
    return texts;
}

std::vector<std::string> gl_fixture::errors() const
{
    std::vector<std::string> texts;
    for (const auto& message : messages_at(log_level_error))
        if (message.module.find("cuda") == std::string::npos)
            texts.push_back(message.message);
    return texts;
}

int gl_fixture::count_logged(const std::string& text) const
{
    int count = 0;
    for (const auto& message : messages())
        if (message.message.find(text) != std::string::npos)
            ++count;
    return count;
}

std::array<unsigned char, 4> read_pixel(int x, int y)
{
    std::array<unsigned char, 4> pixel{};
    glFinish();
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

void clear_to(float red, float green, float blue, float alpha)
{
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace krel::gl::test
