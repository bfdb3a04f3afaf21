#include "krel/video/image_media_file_decoder.h"

#include "krel/file_utils.h"
#include "krel/gl/gl_impl.h"
#include "krel/media/media_file_type.h"
#include "krel/string_utils.h"
#include "krel/timing/time.h"

#include <GL/glew.h>
#include <algorithm>

namespace krel::video
{

image_media_file_decoder::image_media_file_decoder() = default;

image_media_file_decoder::~image_media_file_decoder()
{
    reset();
}

double image_media_file_decoder::get_frame_rate() const
{
    return double(timing::time::get_default_frame_rate()) / 1000.0;
}

double image_media_file_decoder::get_duration() const
{
    const double rate = get_frame_rate();
    return rate > 0.0 ? double(get_frame_count()) / rate : 0.0;
}

bool image_media_file_decoder::render_current(gl::texture_rectangle& texture)
{
    if (!is_open())
        return false;
    if (upload_stale_)
    {
        texture_.reset_shared_data();
        upload_stale_ = false;
    }
    if (!texture_.is_valid())
        texture_.put_data(picture_.get_width(), picture_.get_height(), picture_.get_data(), GL_RGBA, GL_RGBA,
                          GL_UNSIGNED_BYTE, false);
    texture = texture_;
    return true;
}

bool image_media_file_decoder::get_picture(picture_rgba8& target)
{
    if (!picture_.has_data())
        return false;
    target = picture_;
    return true;
}

bool image_media_file_decoder::get_picture_rgb(picture_rgb8& target)
{
    if (!picture_.has_data())
        return false;
    rgba_to_rgb(picture_, target);
    return true;
}

void image_media_file_decoder::reset()
{
    picture_ = picture_rgba8();
    has_alpha_ = false;
    codec_ = -1;
    // The texture record goes with its last owner; a decoder reset off the
    // GL thread leaves the release to the next upload there.
    upload_stale_ = true;
}

bool image_media_file_decoder::load(const std::string& path, bool keep_full_size, bool reload)
{
    if (reload)
        upload_stale_ = true;
    else
        reset();
    picture_rgba8 loaded;
    bool has_alpha = false;
    if (!read_picture(path, keep_full_size, loaded, has_alpha))
        return false;
    take_picture(std::move(loaded), has_alpha);
    return true;
}

void image_media_file_decoder::take_picture(picture_rgba8&& picture, bool has_alpha)
{
    picture_ = std::move(picture);
    has_alpha_ = has_alpha;
    codec_ = 12;
    upload_stale_ = true;
}

bool image_media_file_decoder::read_picture(const std::string& path, bool keep_full_size, picture_rgba8& loaded,
                                            bool& has_alpha)
{
    has_alpha = false;
    bool loader_ok = true;
    switch (media::get_file_type(string_utils::to_lower(file_utils::get_extension(path))))
    {
    case media::file_type_jpg:
    {
        picture_rgb8 rgb;
        picture_io::load_jpeg(path, rgb);
        if (rgb.has_data())
            rgb_to_rgba(rgb, loaded);
        break;
    }
    case media::file_type_png:
    {
        picture_info header;
        has_alpha = picture_io::read_png_info(path, header) && header.depth_ == 4;
        picture_io::load_png(path, loaded, true);
        break;
    }
    case media::file_type_tga:
    {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bytes_per_pixel = 0;
        has_alpha = picture_io::read_tga_info(path, width, height, bytes_per_pixel) && bytes_per_pixel == 4;
        loader_ok = picture_io::load_tga(path, loaded);
        break;
    }
    case media::file_type_tif:
        picture_io::load_tiff(path, loaded);
        has_alpha = true;
        break;
    default:
        return false;
    }
    if (!loader_ok || !loaded.has_data())
        return false;

    const int32_t max_size = gl::get_max_texture_width();
    if (!keep_full_size && max_size > 0 && (loaded.get_width() > max_size || loaded.get_height() > max_size))
        loaded.resize(std::min(loaded.get_width(), max_size), std::min(loaded.get_height(), max_size));
    return true;
}

} // namespace krel::video
