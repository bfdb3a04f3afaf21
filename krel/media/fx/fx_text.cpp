#include "krel/media/fx/fx_text.h"

#include "krel/font/font_manager_impl.h"

namespace krel::media::fx
{

fx_text_drawer font_manager_text_drawer()
{
    return [](const std::string& text, float x, float y, const font_description& font, int32_t alignment)
    { font_manager::instance()->draw_text(text, x, y, font, alignment); };
}

} // namespace krel::media::fx
