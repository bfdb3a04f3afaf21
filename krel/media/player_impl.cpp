#include "krel/media/player_impl.h"

#include "krel/audio/wmf_audio_file_decoder.h"
#include "krel/file_utils.h"
#include "krel/gl/gfx.h"
#include "krel/krel_assert.h"
#include "krel/media/media_file_type.h"
#include "krel/video/image_media_file_decoder.h"
#include "krel/video/image_sequence_media_file_decoder.h"
#include "krel/video/vc4_media_file_decoder.h"
#include "krel/video/vci_media_file_decoder.h"
#include "krel/video/wmf_media_file_decoder.h"

#include <GL/glew.h>
#include <cmath>
#include <map>
#include <mutex>

namespace krel::media
{

namespace
{

struct opener_table
{
    std::mutex mutex;
    std::map<int32_t, player::decoder_opener> openers;
};

opener_table& openers()
{
    static opener_table table;
    return table;
}

// Each family's own decoder, opened the way the family opens.
player::decoder_opener built_in_opener(player::decoder_family family)
{
    switch (family)
    {
    case player::family_vci:
        return [](const open_request& request, bool& opened)
        {
            auto decoder = std::make_shared<video::vci_media_file_decoder>();
            opened = decoder->open_read_file(request.path, request.threaded_read, request.threaded_upload);
            return std::shared_ptr<media_file_decoder>(std::move(decoder));
        };
    case player::family_vc4:
        return [](const open_request& request, bool& opened)
        {
            auto decoder = std::make_shared<video::vc4_media_file_decoder>();
            opened = decoder->open(request.path);
            return std::shared_ptr<media_file_decoder>(std::move(decoder));
        };
    case player::family_wmf_video:
        return [](const open_request& request, bool& opened)
        {
            auto decoder = std::make_shared<video::wmf_media_file_decoder>();
            opened = decoder->open(request.path);
            return std::shared_ptr<media_file_decoder>(std::move(decoder));
        };
    case player::family_wmf_audio:
        return [](const open_request& request, bool& opened)
        {
            auto decoder = std::make_shared<audio::wmf_audio_file_decoder>();
            opened = decoder->open(request.path);
            return std::shared_ptr<media_file_decoder>(std::move(decoder));
        };
    }
    return {};
}

player::decoder_opener find_opener(player::decoder_family family)
{
    auto& table = openers();
    std::lock_guard lock(table.mutex);
    const auto it = table.openers.find(family);
    return it == table.openers.end() ? built_in_opener(family) : it->second;
}

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

void player::register_decoder(decoder_family family, decoder_opener opener)
{
    auto& table = openers();
    std::lock_guard lock(table.mutex);
    if (opener)
        table.openers[family] = std::move(opener);
    else
        table.openers.erase(family);
}

player::player(bool owns_textures) : owns_textures_(owns_textures) {}

player::~player()
{
    close();
}

bool player::open(const std::string& path, bool keep_full_size, bool threaded_read, bool threaded_upload)
{
    close();
    path_ = path;
    const bool directory = file_utils::directory_exists(path);
    if (!directory && file_utils::get_file_size(path) == 0)
        return false;

    const open_request request{path, keep_full_size, threaded_read, threaded_upload};
    std::shared_ptr<media_file_decoder> decoder;
    bool opened = false;
    const auto open_family = [&](decoder_family family)
    {
        if (const decoder_opener opener = find_opener(family))
            decoder = opener(request, opened);
    };
    if (directory)
    {
        auto sequence = std::make_shared<video::image_sequence_media_file_decoder>();
        opened = sequence->open(path);
        decoder = std::move(sequence);
    }
    else
    {
        const int32_t type = get_file_type(file_utils::get_extension(path));
        switch (type)
        {
        case file_type_vci:
            open_family(family_vci);
            break;
        case file_type_vc4:
            open_family(family_vc4);
            break;
        case file_type_mov:
        case file_type_avi:
        case file_type_mp4:
        case file_type_mpg:
        case file_type_m2v:
        case file_type_mkv:
        case file_type_wmv:
        case file_type_ts:
            open_family(family_wmf_video);
            break;
        case file_type_image:
        case file_type_jpg:
        case file_type_png:
        case file_type_tga:
        case file_type_tif:
        {
            auto image = std::make_shared<video::image_media_file_decoder>();
            opened = image->load(path, keep_full_size, false);
            decoder = std::move(image);
            break;
        }
        case file_type_mp3:
        case file_type_m4a:
        case file_type_wav:
            open_family(family_wmf_audio);
            break;
        default:
            break;
        }
    }
    media_file_decoder_ = std::move(decoder);
    if (!media_file_decoder_ || !opened)
    {
        close();
        return false;
    }
    return true;
}

void player::close()
{
    media_file_decoder_.reset();
    blend_reset_ = true;
    path_.clear();
    if (owns_textures_)
        drop_blend_textures();
}

bool player::is_open() const
{
    return media_file_decoder_ && media_file_decoder_->is_open();
}

std::string player::get_file_path(bool absolute) const
{
    if (absolute)
        return path_;
    std::string directory = file_utils::get_current_directory();
    while (directory.size() > 1 && is_separator(directory.back()))
        directory.pop_back();
    if (directory.empty() || directory.size() >= path_.size())
        return path_;
    // Inside the working directory only when the directory is a prefix that
    // ends at a separator; separators of either kind match each other.
    for (size_t i = 0; i < directory.size(); ++i)
    {
        const char a = directory[i];
        const char b = path_[i];
        if (a != b && !(is_separator(a) && is_separator(b)))
            return path_;
    }
    if (is_separator(directory.back()))
        return path_.substr(directory.size());
    if (!is_separator(path_[directory.size()]))
        return path_;
    return path_.substr(directory.size() + 1);
}

int32_t player::get_type() const
{
    return media_file_decoder_ ? media_file_decoder_->get_type() : -1;
}

void player::play()
{
    if (media_file_decoder_)
        media_file_decoder_->play();
}

void player::pause()
{
    if (media_file_decoder_)
        media_file_decoder_->pause();
}

void player::set_frame(int64_t frame, bool raw)
{
    if (media_file_decoder_)
        media_file_decoder_->set_frame(frame, raw);
}

void player::set_speed(double speed)
{
    if (media_file_decoder_)
        media_file_decoder_->set_speed(speed);
}

void player::set_in_frame(uint32_t frame)
{
    if (media_file_decoder_)
        media_file_decoder_->set_in_frame(frame);
}

void player::set_out_frame(uint32_t frame)
{
    if (media_file_decoder_)
        media_file_decoder_->set_out_frame(frame);
}

void player::set_pixel_format(int32_t format)
{
    if (media_file_decoder_)
        media_file_decoder_->set_pixel_format(format);
}

void player::set_loop_mode(int32_t mode)
{
    if (media_file_decoder_)
        media_file_decoder_->set_loop_mode(mode);
}

void player::set_audio_gain(double gain)
{
    if (media_file_decoder_)
        media_file_decoder_->set_audio_gain(gain);
}

void player::set_input_channel_map(const audio::channel_map& map)
{
    if (media_file_decoder_)
        media_file_decoder_->set_input_channel_map(map);
}

void player::set_audio_latency(double seconds)
{
    if (media_file_decoder_)
        media_file_decoder_->set_audio_latency(seconds);
}

void player::set_threaded_read(bool threaded)
{
    if (media_file_decoder_)
        media_file_decoder_->set_threaded_read(threaded);
}

void player::set_visible_region(double left, double top, double right, double bottom)
{
    if (media_file_decoder_)
        media_file_decoder_->set_visible_region(left, top, right, bottom);
}

bool player::is_playing() const
{
    return media_file_decoder_ && media_file_decoder_->is_playing();
}
double player::get_speed() const
{
    return media_file_decoder_ ? media_file_decoder_->get_speed() : 0.0;
}
double player::get_audio_gain() const
{
    return media_file_decoder_ ? media_file_decoder_->get_audio_gain() : 0.0;
}
bool player::has_video() const
{
    return media_file_decoder_ && media_file_decoder_->has_video();
}
bool player::has_region() const
{
    return media_file_decoder_ && media_file_decoder_->has_region();
}
uint32_t player::get_width() const
{
    return media_file_decoder_ ? media_file_decoder_->get_width() : 0;
}
uint32_t player::get_height() const
{
    return media_file_decoder_ ? media_file_decoder_->get_height() : 0;
}
uint32_t player::get_start_frame() const
{
    return media_file_decoder_ ? media_file_decoder_->get_start_frame() : 0;
}

int64_t player::get_current_frame(bool raw) const
{
    return media_file_decoder_ ? media_file_decoder_->get_current_frame(raw) : 0;
}

double player::get_frame_rate() const
{
    return media_file_decoder_ ? media_file_decoder_->get_frame_rate() : 0.0;
}
media_region player::get_region() const
{
    return media_file_decoder_ ? media_file_decoder_->get_region() : media_region{};
}

void player::drop_blend_textures()
{
    // Most frames of a player that does not blend have nothing to drop.
    if (texture_a_.is_valid())
        texture_a_.reset_shared_data();
    if (texture_b_.is_valid())
        texture_b_.reset_shared_data();
}

bool player::render_current(gl::texture_rectangle& out)
{
    if (!media_file_decoder_)
        return render(out, 0, 0.0);
    if (media_file_decoder_->get_type() != decoder_kind_vci)
    {
        // Decoders that play on their own (video files, sequences) are asked
        // for their current frame as such: asked for the frame number they
        // report, a running one would hold it instead of moving on.
        if (!owns_textures_)
            return false;
        drop_blend_textures();
        previous_frame_ = newest_frame_ = -1;
        last_step_ = 0.0;
        return is_open() && media_file_decoder_->render_current(out);
    }
    return render(out, int32_t(media_file_decoder_->get_current_frame(true)),
                  media_file_decoder_->get_frame_fraction());
}

bool player::render_frame(gl::texture_rectangle& out, int32_t frame, bool current)
{
    if (!owns_textures_ || !is_open())
        return false;
    return current ? media_file_decoder_->render_current(out)
                   : media_file_decoder_->render_frame(out, frame, false);
}

void player::set_frame_blending(bool enabled)
{
    if (enabled == blending_enabled_)
        return;
    blending_enabled_ = enabled;
    blend_reset_ = true;
}

bool player::request_async_upload(int32_t frame)
{
    if (!media_file_decoder_ || media_file_decoder_->get_type() != decoder_kind_vci ||
        !media_file_decoder_->has_video())
        return false;
    return media_file_decoder_->request_async_upload(frame);
}

bool player::request_async_upload_current()
{
    if (!media_file_decoder_)
        return false;
    return request_async_upload(int32_t(media_file_decoder_->get_current_frame(true)));
}

bool player::take_async_texture(gl::texture_rectangle& out)
{
    if (!media_file_decoder_ || media_file_decoder_->get_type() != decoder_kind_vci)
        return false;
    return media_file_decoder_->take_async_texture(out);
}

bool player::render(gl::texture_rectangle& out, int32_t frame, double fraction)
{
    if (!owns_textures_)
        return false;
    double last_position = last_position_;
    if (blend_reset_)
    {
        blend_reset_ = false;
        drop_blend_textures();
        previous_frame_ = newest_frame_ = -1;
        last_step_ = 0.0;
        last_position = 0.0;
    }
    const double position = std::abs(double(frame)) + fraction;
    last_position_ = position;
    if (!is_open())
        return false;

    media_file_decoder& decoder = *media_file_decoder_;
    if (decoder.get_type() != decoder_kind_vci || !blending_enabled_ || decoder.get_frame_count() <= 1)
    {
        drop_blend_textures();
        previous_frame_ = newest_frame_ = -1;
        last_step_ = 0.0;
        return decoder.render_frame(out, frame, false);
    }
    KREL_ASSERT((bool)media_file_decoder_);

    double step = position - last_position;
    if (step != 0.0)
    {
        if (step * last_step_ < 0.0)
            previous_frame_ = -1; // the direction reversed
        last_step_ = step;
    }
    else
        step = last_step_;

    double weight = fraction;
    int32_t load = frame;
    if (std::abs(step) > 1.0)
    {
        // Jumps of more than a frame are not blended.
        newest_frame_ = -1;
        weight = 1.0;
    }
    else
    {
        const int32_t next = frame >= 0 ? frame + 1 : frame - 1;
        // At the loop's end the next frame of the file is this one again.
        const auto loops_here = [&]
        { return decoder.get_file_frame(frame, false) == decoder.get_file_frame(next, false); };
        if (step > 0.0)
        {
            if (frame == newest_frame_)
            {
                if (loops_here())
                    return decoder.render_frame(out, frame, false);
                load = next;
            }
            else if (frame != previous_frame_)
                weight = 1.0;
        }
        else if (step < 0.0)
        {
            if (next == newest_frame_ || (next == previous_frame_ && frame == newest_frame_))
                weight = 1.0 - weight;
            else
            {
                weight = 1.0;
                if (loops_here())
                    return decoder.render_frame(out, frame, false);
                load = next;
            }
        }
    }

    if (load != previous_frame_ && load != newest_frame_ && decoder.is_open() &&
        decoder.render_frame(texture_b_, load, false))
    {
        previous_frame_ = newest_frame_;
        newest_frame_ = load;
        texture_a_.swap(texture_b_);
    }
    return draw_blend(out, weight);
}

bool player::draw_blend(gl::texture_rectangle& out, double weight)
{
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_blend(false);
    framebuffer_.bind();
    framebuffer_.push_viewport(0, 0, texture_a_.get_width(), texture_a_.get_height());
    const unsigned target_format = media_file_decoder_->has_alpha() ? GL_RGBA : GL_RGB8;
    if (texture_b_.is_valid() && weight > 0.0 && weight < 1.0)
    {
        gfx->set_color(1, 1, 1, 1);
        out.ensure_size(texture_b_.get_width(), texture_b_.get_height(), target_format);
        framebuffer_.attach_texture(out, 0, 0);
        texture_b_.draw(0, 0, 1, 1, true, false, false);
        gfx->set_blend(true);
        const bool alpha = target_format == GL_RGBA;
        if (alpha)
        {
            glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
            glBlendColor(1, 1, 1, float(weight));
        }
        else
        {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            gfx->set_color(1, 1, 1, float(weight));
        }
        texture_a_.draw(0, 0, 1, 1, true, false, false);
        if (alpha)
        {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glBlendColor(1, 1, 1, 1);
        }
        gfx->set_blend(false);
        gfx->set_color(1, 1, 1, 1);
    }
    else
    {
        gl::texture_rectangle& source = texture_b_.is_valid() && weight == 0.0 ? texture_b_ : texture_a_;
        if (!source.is_valid())
        {
            framebuffer_.pop_viewport();
            framebuffer_.unbind();
            return true;
        }
        framebuffer_.attach_texture(source, 0, 0);
        out.read_gl_buffer(0, 0, source.get_width(), source.get_height(), target_format, GL_RGBA,
                           GL_UNSIGNED_BYTE);
    }
    framebuffer_.pop_viewport();
    framebuffer_.unbind();
    return true;
}

} // namespace krel::media
