#pragma once

#include <cstdint>

namespace krel::gl
{

// The GL limits, read once per process by the first context made on a window
// (0 until then).
void query_limits();
int32_t get_max_texture_width();
int32_t get_max_texture_height();
int32_t get_max_texture_depth();
int32_t get_max_framebuffer_width();
int32_t get_max_framebuffer_height();

// Starts GLEW on the current context. Only the first call does anything: true
// when GLEW started; every later call returns false without a word.
bool init_glew();
// True once GLEW has started successfully.
bool is_glew_ready();

// Whether the window-system extension list (GLX here) holds the name as a whole
// token; without a display connection, the context's GL extension list.
bool has_extension(const char* name);

// Video memory of the current context's renderer in kilobytes, 0 when the
// driver does not say. NVIDIA's memory-info query is used only where the
// driver lists it; Mesa reports its renderer's memory instead.
double get_available_video_memory_kb();
double get_total_video_memory_kb();

} // namespace krel::gl
