#include "krel/media/media_info.h"

#include "krel/audio/wmf_audio_file_decoder.h"
#include "krel/file_utils.h"
#include "krel/media/media_file_type.h"
#include "krel/media/media_item.h"
#include "krel/system/sequence_info.h"
#include "krel/video/image_media_file_decoder.h"
#include "krel/video/image_sequence_media_file_decoder.h"
#include "krel/video/wmf_media_file_decoder.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace krel::media
{

namespace
{

uint8_t clamp_byte(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// The first picture of a video decoder as 8-bit RGB, top row first.
bool video_picture(video::wmf_media_file_decoder& decoder, picture_rgb8& rgb)
{
    const int32_t width = int32_t(decoder.get_width());
    const int32_t height = int32_t(decoder.get_height());
    if (decoder.get_pixel_format() == pixel_format_p016)
    {
        // The P010 planes sit in the decoder's byte picture as they came:
        // 16-bit luma, then the interleaved chroma at half height.
        const picture_rgb8& planes = decoder.get_picture_rgb_bytes();
        const int64_t needed = (int64_t(width) * height + int64_t(width) * ((height + 1) / 2)) * 2;
        if (width <= 0 || height <= 0 || !planes.has_data() || int64_t(planes.get_data_size()) < needed)
            return false;
        p010_to_rgb(reinterpret_cast<const uint16_t*>(planes.get_data()), width, height, rgb);
        return true;
    }
    if (decoder.get_picture_rgb(rgb))
        return true;
    const picture_rgba16& p = decoder.get_picture_rgba16();
    if (!p.has_data() || width <= 0 || height <= 0)
        return false;
    const auto* words = reinterpret_cast<const uint16_t*>(p.get_data());
    // "b64a": alpha first, big-endian 16-bit channels, rows of the picture's
    // own (padded) width; the high byte of each channel is its 8-bit value.
    if (!rgb.reset(width, height))
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    for (int32_t y = 0; y < height && y < p.get_height(); ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const uint8_t* px = bytes + (size_t(y) * size_t(p.get_width()) + size_t(x)) * 8;
            uint8_t* out = rgb.get_data() + size_t(y) * size_t(rgb.get_row_size()) + size_t(x) * 3;
            out[0] = px[2];
            out[1] = px[4];
            out[2] = px[6];
        }
    return true;
}

void make_thumbnail(const picture_rgb8& source, picture_rgb8& thumbnail)
{
    if (!source.has_data())
        return;
    thumbnail = source;
    thumbnail.resize(thumbnail_size, thumbnail_size);
}

void fill_video(media& item, media_file_info& info, const media_file_decoder& decoder)
{
    info.has_video = decoder.has_video() || decoder.get_width() > 0;
    info.width = int32_t(decoder.get_width());
    info.height = int32_t(decoder.get_height());
    info.frame_rate = decoder.get_frame_rate();
    info.frame_count = decoder.get_frame_count();
    info.duration = decoder.get_duration();
    info.codec = decoder.get_codec();
    info.pixel_format = decoder.get_pixel_format();
    item.set_property(media::resolution, math::vector<2, int>(info.width, info.height));
    item.set_property(media::fps, info.frame_rate);
    item.set_property(media::frames, info.frame_count);
    timing::time duration(info.duration * 1e6);
    item.set_property(media::duration, duration);
    item.set_property(media::codec, video_codec(info.codec < 0 ? 0 : info.codec));
    item.set_property(media::encoding, krel::pixel_format(info.pixel_format));
    item.set_property(media::video, uint32_t(1));
}

void fill_audio(media& item, media_file_info& info, uint32_t sample_rate, uint32_t channels)
{
    info.has_audio = channels > 0;
    info.sample_rate = sample_rate;
    info.channels = channels;
    item.set_property(media::audio, channels);
}

} // namespace

void p010_to_rgb(const uint16_t* planes, int32_t width, int32_t height, picture_rgb8& target)
{
    if (!target.reset(width, height))
        return;
    const uint16_t* luma = planes;
    const uint16_t* chroma = planes + size_t(width) * size_t(height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const double Y = (luma[size_t(y) * width + x] >> 8) - 16.0;
            const size_t c = size_t(y / 2) * size_t(width) + size_t(x / 2) * 2;
            const double U = (chroma[c] >> 8) - 128.0;
            const double V = (chroma[c + 1] >> 8) - 128.0;
            const double yy = 1.164383 * Y;
            uint8_t* out = target.get_data() + size_t(y) * size_t(target.get_row_size()) + size_t(x) * 3;
            out[0] = clamp_byte(yy + 1.792741 * V);
            out[1] = clamp_byte(yy - 0.213249 * U - 0.532909 * V);
            out[2] = clamp_byte(yy + 2.112402 * U);
        }
}

bool read_media_info(const std::string& directory, uint32_t directory_id, const std::string& name,
                     media& item, picture_rgb8& thumbnail, media_file_info* info_out)
{
    const std::string path = file_utils::make_path(directory, name);
    const bool is_folder = file_utils::directory_exists(path);
    if (!is_folder && !file_utils::file_exists(path))
        return false;
    item.set_property<std::string>(media::name, name);
    item.set_property(media::directory, directory_id);
    if (!is_folder)
    {
        item.set_property<std::string>(media::extension, file_utils::get_extension(name));
        item.set_property(media::size, file_utils::get_file_size(path));
    }
    item.set_property(media::creation_date, file_utils::get_creation_time(path));
    item.set_property(media::modification_date,
                      file_utils::file_time_to_date_time(file_utils::get_write_file_time(path)));

    media_file_info info;
    picture_rgb8 first;
    if (is_folder)
    {
        const std::vector<system::sequence_info> found = system::list_sequences(path);
        if (!found.empty())
        {
            item.set_property(media::file_sequence, found.front());
            video::image_sequence_media_file_decoder decoder;
            if (decoder.open(path))
            {
                fill_video(item, info, decoder);
                if (decoder.get_picture_rgb(first))
                    first.flip_vertical(); // kept bottom row first
            }
        }
    }
    else
    {
        const int32_t type = get_file_type(file_utils::get_extension(name));
        const int32_t kind = get_media_kind_of_file_type(type);
        if (kind == media_kind_image)
        {
            video::image_media_file_decoder decoder;
            if (decoder.open(path))
            {
                fill_video(item, info, decoder);
                if (decoder.get_picture_rgb(first))
                    first.flip_vertical(); // kept bottom row first
            }
        }
        else if (kind == media_kind_audio && type != file_type_aci)
        {
            audio::wmf_audio_file_decoder decoder;
            if (decoder.open(path))
            {
                // The reader's own length; the frame count of a decoder
                // counts the samples of every channel.
                info.duration = double(decoder.get_duration_100ns()) / 1e7;
                item.set_property(media::duration, timing::time(info.duration * 1e6));
                fill_audio(item, info, uint32_t(decoder.get_frame_rate()), decoder.get_channel_count());
            }
        }
        else if (kind == media_kind_video && type != file_type_vci)
        {
            bool with_sound = false;
            {
                video::wmf_media_file_decoder decoder;
                if (decoder.open(path))
                {
                    fill_video(item, info, decoder);
                    video_picture(decoder, first);
                    with_sound = decoder.has_audio();
                }
            }
            // The sound of a video is read by the audio reader.
            audio::wmf_audio_file_decoder sound;
            if (with_sound && sound.open(path) && sound.get_channel_count() > 0)
                fill_audio(item, info, uint32_t(sound.get_frame_rate()), sound.get_channel_count());
        }
    }
    make_thumbnail(first, thumbnail);
    if (info_out)
        *info_out = info;
    return true;
}

} // namespace krel::media
