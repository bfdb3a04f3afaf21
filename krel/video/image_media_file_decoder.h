#pragma once

#include "krel/gl/texture_impl.h"
#include "krel/media/media_file_decoder.h"
#include "krel/picture.h"

#include <string>

namespace krel::video
{

// A still picture file (JPEG, PNG, TGA, TIFF) played as a media of one
// frame: the picture is kept as 8-bit RGBA, bottom row first, and uploaded
// once into a texture that every texture handed to render_current then
// shares.
class image_media_file_decoder : public media::media_file_decoder
{
  public:
    image_media_file_decoder();
    ~image_media_file_decoder() override;

    int32_t get_type() const override { return media::decoder_kind_frames; }
    bool open(const std::string& path) override { return load(path, false, false); }
    bool is_open() const override { return picture_.has_data(); }
    bool is_playing() const override { return is_open(); }
    // The process-wide default rate in frames per second.
    double get_frame_rate() const override;
    uint32_t get_frame_count() const override { return is_open() ? 1 : 0; }
    double get_duration() const override;
    bool has_video() const override { return true; }
    uint32_t get_width() const override { return uint32_t(picture_.get_width()); }
    uint32_t get_height() const override { return uint32_t(picture_.get_height()); }
    int32_t get_codec() const override { return codec_; }
    int32_t get_pixel_format() const override
    {
        return has_alpha_ ? media::pixel_format_rgba : media::pixel_format_rgb;
    }
    bool render_current(gl::texture_rectangle& texture) override;
    using media_file_decoder::get_picture;
    using media_file_decoder::get_picture_rgb;
    bool get_picture(picture_rgba8& target) override;
    bool get_picture_rgb(picture_rgb8& target) override;

    // Empties the picture and forgets the upload.
    virtual void reset();

    // Reads a picture file by its extension. With reload only the upload is
    // forgotten first (the picture is replaced when the new one loads);
    // otherwise everything is reset. Unless keep_full_size, a side larger
    // than the GL maximum texture size is shrunk to it (each side on its
    // own). False when the file is missing, unreadable or of another type.
    bool load(const std::string& path, bool keep_full_size, bool reload);

    // The reading and decoding part of load, touching no decoder: the
    // picture of the file (shrunk as load says) and whether it has alpha.
    static bool read_picture(const std::string& path, bool keep_full_size, picture_rgba8& picture,
                             bool& has_alpha);

  protected:
    // Takes a picture read by read_picture in place of the one held.
    void take_picture(picture_rgba8&& picture, bool has_alpha);

    picture_rgba8 picture_;
    bool has_alpha_ = false;
    int32_t codec_ = -1;
    gl::texture_rectangle texture_{true};
    // The picture changed since the last upload. The upload and the release
    // of the old texture wait for the thread that owns the GL context.
    bool upload_stale_ = false;
};

} // namespace krel::video
