#pragma once

#include "krel/gl/gl_settings.h"

#include <string>

namespace krel::gl
{

// The driver's debug-message callback installed on debug contexts. The last
// argument (the context) is not used. Errors are logged at ERROR with the
// prefix "GL> "; performance, low-severity and notification messages at VERBOSE.
void debug_callback(unsigned source, unsigned type, unsigned id, unsigned severity, int length,
                    const char* message, const void* user_parameter);

// Shows a modal box with one OK button. When no one can answer (the
// environment has CI or KREL_NONINTERACTIVE=1) the text is logged instead and
// the call returns at once, as if OK had been pressed.
void show_blocking_message(const std::string& caption, const std::string& text);
// True when the environment says no one can answer a message box.
bool is_non_interactive();

} // namespace krel::gl
