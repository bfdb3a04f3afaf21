#include "krel/gl/stream_read_back.h"

#include "krel/gl/gl_pbo.h"
#include "krel/gl/texture_impl.h"

#include <GL/glew.h>

namespace krel::gl
{

std::unique_ptr<socket::frame_reader> stream_read_back::make()
{
    return std::make_unique<stream_read_back>();
}

bool stream_read_back::read_texture(const texture_rectangle& texture,
                                    const std::function<bool(int32_t width, int32_t height)>& read)
{
    if (!texture.is_valid())
        return false;
    GLuint read_framebuffer = 0;
    glGenFramebuffers(1, &read_framebuffer);
    GLint previous_read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous_read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture.get_id(),
                           0);
    const bool result = read(texture.get_width(), texture.get_height());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous_read));
    glDeleteFramebuffers(1, &read_framebuffer);
    return result;
}

// Scales the source (a rectangle of the bound read framebuffer) to the
// capture size, reads it into the pixel buffer pair, and hands the picture
// read by the previous call over.
bool stream_read_back::read(int32_t source_x, int32_t source_y, int32_t source_width, int32_t source_height,
                            int32_t width, int32_t height, const picture_sink& take)
{
    const int64_t bytes = int64_t(width) * height * 3;
    GLuint target_framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &target_framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, width, height);
    GLint previous_draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_draw);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    // Upside down, so the rows read back come top row first as the JPEG wants.
    glBlitFramebuffer(source_x, source_y, source_x + source_width, source_y + source_height, 0, height, width,
                      0, GL_COLOR_BUFFER_BIT, GL_LINEAR);

    if (!pbo_ || size_ != bytes)
    {
        pbo_ = gl_pbo::create(int32_t(bytes), GL_STREAM_READ, GL_PIXEL_PACK_BUFFER, nullptr);
        size_ = bytes;
        first_read_ = false;
        ready_ = false;
    }
    GLint previous_read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous_read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target_framebuffer);
    GLint previous_alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previous_alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    pbo_->bind();
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    pbo_->unbind();
    glPixelStorei(GL_PACK_ALIGNMENT, previous_alignment);
    pbo_->next_buffer();
    if (!first_read_)
        first_read_ = true;
    else
        ready_ = true;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous_read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous_draw));
    glDeleteFramebuffers(1, &target_framebuffer);
    glDeleteRenderbuffers(1, &colour);

    if (!ready_)
        return false;
    pbo_->bind();
    const auto* pixels = static_cast<const uint8_t*>(pbo_->map(GL_READ_ONLY));
    bool handed = false;
    if (pixels != nullptr)
    {
        take(pixels);
        handed = true;
    }
    pbo_->unmap();
    pbo_->unbind();
    return handed;
}

} // namespace krel::gl
