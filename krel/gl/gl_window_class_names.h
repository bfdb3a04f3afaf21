#pragma once

#include <string_view>

namespace krel::gl
{

// The names under which GL windows register their window classes: the first
// (with the arrow cursor) for every window, the second without a cursor.
// This platform has no window classes; the names stay for the messages.
inline constexpr std::string_view gl_window_class_name = "krel_gl_window_class";
inline constexpr std::string_view gl_window_class_name_no_cursor = "krel_gl_window_class_no_cursor";

// The NVIDIA driver profile the server asks for at start-up (a no-op without
// an NVIDIA driver).
inline constexpr std::string_view nvidia_driver_profile_name = "Workstation App - Dynamic Streaming";

} // namespace krel::gl
