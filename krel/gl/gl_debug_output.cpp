#include "krel/gl/gl_debug_output.h"

#include "krel/log_stream.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace krel::gl
{

bool is_non_interactive()
{
    const char* ci = std::getenv("CI");
    if (ci != nullptr && ci[0] != '\0')
        return true;
    const char* flag = std::getenv("KREL_NONINTERACTIVE");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

void show_blocking_message(const std::string& caption, const std::string& text)
{
    if (is_non_interactive())
    {
        log_stream::warning() << caption << " : " << text << " (no one can answer ; going on)";
        return;
    }
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr) != 0)
        log_stream::warning() << caption << " : " << text << " (" << SDL_GetError() << ")";
}

void debug_callback(unsigned source, unsigned type, unsigned id, unsigned severity, int length,
                    const char* message, const void* user_parameter)
{
    std::string text = "GL> ";
    if (message != nullptr)
    {
        if (length >= 0)
            text.append(message, size_t(length));
        else
            text.append(message);
    }
    if (type == GL_DEBUG_TYPE_PERFORMANCE || severity == GL_DEBUG_SEVERITY_LOW ||
        severity == GL_DEBUG_SEVERITY_NOTIFICATION)
    {
        log_stream::verbose() << text;
        return;
    }
    log_stream::error() << text;
    // The break switch is only read: stopping in a debugger is left to the one
    // who attaches it while the prompt waits.
    (void)get_break_on_error();
    if (get_prompt_on_error())
        show_blocking_message("OpenGL Error", "Waiting for debugger to attach");
}

} // namespace krel::gl
