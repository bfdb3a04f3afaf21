#include "krel/media/fx/velkran_fx_impl.h"

#include <GL/glew.h>

namespace krel::media::fx
{

velkran_fx::velkran_fx() : light_fx("Velkran", "velkran_fx", 1) {}

velkran_fx::~velkran_fx() = default;

void velkran_fx::process(int32_t width, int32_t height)
{
    static_cast<void>(width);
    static_cast<void>(height);
    if (input_textures_.empty() || !input_textures_[0].is_valid())
        return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    input_textures_[0].draw(0.0f, 0.0f, 1.0f, 1.0f, false, false, false);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace krel::media::fx
