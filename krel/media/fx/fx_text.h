#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace krel
{
struct font_description;
}

namespace krel::media::fx
{

// How the text effects put a text on the target: at (x, y) in the current
// projection, in the font, with one of the font manager's alignments. The
// effects draw through the font manager unless given another drawer (a test
// records the layout this way).
using fx_text_drawer = std::function<void(const std::string& text, float x, float y,
                                          const font_description& font, int32_t alignment)>;

// The font manager's draw_text.
fx_text_drawer font_manager_text_drawer();

} // namespace krel::media::fx
