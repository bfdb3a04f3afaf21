#pragma once

#include <cstdint>

namespace krel::monitoring
{

// Hands every profiler holder made from now on its two generations
// (profiler_repository::install_versions); the program's start-up calls it.
void install_profiler_versions();

// The window of a repository generation, found among the toolkit's items by
// its id base.
bool is_repository_window_visible(uint32_t ui_id);
void show_repository_window(uint32_t ui_id, bool show);

} // namespace krel::monitoring
