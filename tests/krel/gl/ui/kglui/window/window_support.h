#pragma once
// What the toolkit's real-window cases share: the input bridge from the
// window to the toolkit's root, running the machine's tools (xdotool,
// ImageMagick) and comparing pictures with the committed references.

#include "krel/font/font_manager_impl.h"
#include "krel/gl/gl_vbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui_input_target.h"
#include "krel/picture.h"

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace krel::kglui::test
{

// Hands the window's input to the root, as the controller does.
class root_input : public gl::ui_input_target
{
  public:
    void handle_key(int32_t virtual_key, int32_t* state) override
    {
        kglui_interface::instance()->handle_key(virtual_key, *state);
    }
    bool handle_char(int32_t character) override
    {
        return kglui_interface::instance()->handle_char(uint32_t(character));
    }
    void handle_mouse_button(int32_t x, int32_t y, int32_t button, int32_t state) override
    {
        kglui_interface::instance()->handle_mouse_button(x, y, button, state);
    }
    void handle_mouse_move(int32_t x, int32_t y) override
    {
        kglui_interface::instance()->handle_mouse_move(x, y);
    }
};

// Runs a program of the machine to its end; its exit status.
inline int run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string data_directory()
{
    return std::string(KREL_SOURCE_DIR) + "/tests/krel/gl/ui/kglui/window/data";
}

// Pixels (top row first, RGB) that differ from the reference by more than
// the tolerance in a channel.
inline int differing_pixels(const picture_rgb8& actual, const picture_rgb8& reference, int tolerance)
{
    if (actual.get_width() != reference.get_width() || actual.get_height() != reference.get_height())
        return -1;
    int count = 0;
    const size_t n = size_t(actual.get_width()) * size_t(actual.get_height());
    for (size_t k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(actual.get_data()[k * 3 + c]) - int(reference.get_data()[k * 3 + c])) >
                tolerance)
            {
                ++count;
                break;
            }
    return count;
}

// The fonts, pooled textures, pending buffers and shared quads a window's
// context made: released while that context is still current.
inline void release_gl_ui_resources()
{
    font_manager::destroy_instance();
    gl::tex_manager* textures = gl::tex_manager::instance();
    textures->clear_pools();
    textures->gc_release();
    gl::tex_manager::destroy_instance();
    gl::gl_vbo::delete_pending();
    gl::texture::release_shared_quads();
}

} // namespace krel::kglui::test
