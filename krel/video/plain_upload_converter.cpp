#include "krel/video/plain_upload_converter.h"

#include "krel/gl/texture_impl.h"
#include "krel/krel_assert.h"
#include "krel/media/media_file_decoder.h"

#include <GL/glew.h>
#include <algorithm>

namespace krel::video
{

void plain_upload_converter::convert(gl::texture_rectangle& destination, const void* data, int32_t width,
                                     int32_t height, int32_t format, int32_t, int32_t, bool)
{
    if (width <= 0 || height <= 0 || !data)
        return;
    switch (format)
    {
    case media::pixel_format_bgr:
        destination.put_data(width, height, data, GL_BGR, GL_RGB8, GL_UNSIGNED_BYTE, false);
        return;
    case media::pixel_format_rgb:
        destination.put_data(width, height, data, GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE, false);
        return;
    case media::pixel_format_bgra:
        destination.put_data(width, height, data, GL_BGRA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        return;
    case media::pixel_format_rgba:
        destination.put_data(width, height, data, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        return;
    case media::pixel_format_argb:
        // Bytes A, R, G, B: one 32-bit value read as B, G, R, A from its
        // highest byte down.
        destination.put_data(width, height, data, GL_BGRA, GL_RGBA8, GL_UNSIGNED_INT_8_8_8_8, false);
        return;
    case media::pixel_format_bgr32:
        // The fourth byte is not alpha: an opaque picture.
        destination.put_data(width, height, data, GL_BGRA, GL_RGB8, GL_UNSIGNED_BYTE, false);
        return;
    case media::pixel_format_bgra64:
        destination.put_data(width, height, data, GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT, false);
        return;
    case media::pixel_format_bgr48:
        destination.put_data(width, height, data, GL_RGB, GL_RGB16, GL_UNSIGNED_SHORT, false);
        return;
    case media::pixel_format_argb64:
    {
        // Alpha first in, alpha last out; rows turned over as the
        // converter's pass draws them.
        const auto* in = static_cast<const uint16_t*>(data);
        scratch_.resize(size_t(width) * size_t(height) * 4);
        for (int32_t y = 0; y < height; ++y)
        {
            const uint16_t* row = in + size_t(height - 1 - y) * size_t(width) * 4;
            uint16_t* out = scratch_.data() + size_t(y) * size_t(width) * 4;
            for (int32_t x = 0; x < width; ++x, row += 4, out += 4)
            {
                out[0] = row[1];
                out[1] = row[2];
                out[2] = row[3];
                out[3] = row[0];
            }
        }
        destination.put_data(width, height, scratch_.data(), GL_RGBA,
                             high_precision_ ? GL_RGBA16F : GL_RGBA16, GL_UNSIGNED_SHORT, false);
        return;
    }
    default:
        KREL_ASSERT(0);
        return;
    }
}

void plain_upload_converter::crop_tex(gl::texture_rectangle& destination, const gl::texture_rectangle& source,
                                      int32_t width, int32_t height)
{
    if (!source.is_valid() || width <= 0 || height <= 0)
        return;
    GLint internal_format = GL_RGBA8;
    glGetTextureLevelParameteriv(source.get_id(), 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
    destination.ensure_size(width, height, unsigned(internal_format));
    glCopyImageSubData(source.get_id(), GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, destination.get_id(),
                       GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, std::min(width, source.get_width()),
                       std::min(height, source.get_height()), 1);
}

} // namespace krel::video
