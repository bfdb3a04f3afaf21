#pragma once

#include <string>

namespace krel::gl
{

// Drains the GL error queue of the current context into `text`, appending
// "code=NAME" entries separated by single spaces (for example
// "1280=GL_INVALID_ENUM 1282=GL_INVALID_OPERATION"). Stops at GL_NO_ERROR or
// when the same code comes twice in a row (a missing context repeats its error
// forever). Returns whether any error was read; the text is never cleared.
bool get_errors(std::string& text);

// The name of a GL error code, or "UNKNOWN_GL_ERROR".
const char* get_error_name(unsigned code);

} // namespace krel::gl
