#include "krel/video/image_sequence_media_file_decoder.h"

#include "krel/file_utils.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/log_stream.h"
#include "krel/threading/semaphore.h"
#include "krel/threading/win32/thread_win32_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/time.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <sstream>

namespace krel::video
{

namespace
{

// Below this magnitude the clock stands still.
constexpr double min_speed = 1.0 / 240.0;

struct bar
{
    float x0, y0, x1, y1;
    float r, g, b;
};

// SMPTE colour bars at full level over the unit square, y upward.
std::vector<bar> colour_bars()
{
    constexpr float black = 0.04f;
    constexpr float blackish = 0.08f;
    constexpr float m = 1.0f; // full-level bars: 1 x (1 - 0.04) + 0.04
    const float seventh = 1.0f / 7.0f;
    std::vector<bar> bars;
    const float top[7][3] = {{m, m, m}, {m, m, 0}, {0, m, m}, {0, m, 0}, {m, 0, m}, {m, 0, 0}, {0, 0, m}};
    for (int i = 0; i < 7; ++i)
        bars.push_back({i * seventh, 0.25f, (i + 1) * seventh, 1.0f, top[i][0], top[i][1], top[i][2]});
    const float middle[7][3] = {{0, 0, m}, {black, black, black}, {m, 0, m}, {black, black, black},
                                {0, m, m}, {black, black, black}, {m, m, m}};
    for (int i = 0; i < 7; ++i)
        bars.push_back(
            {i * seventh, 0.1875f, (i + 1) * seventh, 0.25f, middle[i][0], middle[i][1], middle[i][2]});
    const float third = 0.535f / 3.0f;
    bars.push_back({0, 0, third, 0.1875f, 0.0f, 0.13f, 0.3f});
    bars.push_back({third, 0, 2 * third, 0.1875f, 1, 1, 1});
    bars.push_back({2 * third, 0, 0.535f, 0.1875f, 0.2f, 0.0f, 0.4f});
    bars.push_back({0.535f, 0, 5 * seventh, 0.1875f, black, black, black});
    const float field = 1.0f / 21.0f;
    bars.push_back({5 * seventh, 0, 5 * seventh + field, 0.1875f, 0, 0, 0});
    bars.push_back({5 * seventh + field, 0, 5 * seventh + 2 * field, 0.1875f, black, black, black});
    bars.push_back({5 * seventh + 2 * field, 0, 6 * seventh, 0.1875f, blackish, blackish, blackish});
    bars.push_back({6 * seventh, 0, 1.0f, 0.1875f, black, black, black});
    return bars;
}

} // namespace

image_sequence_media_file_decoder::image_sequence_media_file_decoder()
    : fps_(double(timing::time::get_default_frame_rate()) / 1000.0),
      wake_(std::make_unique<threading::semaphore>(0, 1)),
      loader_(std::make_unique<async>("image_sequence_loader", [this] { loader_loop(); })),
      framebuffer_(std::make_unique<gl::framebuffer>(0, true))
{
    loader_->set_busy(true);
    if (!loader_->start())
        log_stream::error() << "image_sequence_media_file_decoder : the frame loader thread could not start";
}

image_sequence_media_file_decoder::~image_sequence_media_file_decoder()
{
    exit_.store(true);
    wake_->post();
    loader_->stop();
}

void image_sequence_media_file_decoder::loader_loop()
{
    for (;;)
    {
        wake_->wait();
        if (exit_.load())
            break;
        load_frame(requested_frame_.load());
    }
}

int32_t image_sequence_media_file_decoder::wrap(int64_t frame) const
{
    const int64_t count = int64_t(info_.sequence_length_);
    if (count <= 0)
        return 0;
    const int64_t wrapped = ((frame % count) + count) % count;
    return int32_t(wrapped);
}

bool image_sequence_media_file_decoder::frame_file_exists(int32_t frame) const
{
    return frame >= 0 && file_utils::file_exists(info_.get_frame_path(uint64_t(frame)));
}

bool image_sequence_media_file_decoder::load_frame(int32_t frame)
{
    std::string path;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!info_.is_valid() || !frame_file_exists(frame))
        {
            loaded_frame_.store(-1);
            return false;
        }
        if (frame == loaded_frame_.load())
            return true;
        path = info_.get_frame_path(uint64_t(frame));
        generation = generation_;
    }
    // Read and decoded without the lock: the render thread keeps drawing
    // the picture held meanwhile.
    picture_rgba8 picture;
    bool has_alpha = false;
    const bool read = read_picture(path, false, picture, has_alpha);
    std::lock_guard lock(mutex_);
    if (generation != generation_)
        return false; // another sequence was opened meanwhile
    if (!read)
    {
        loaded_frame_.store(-1);
        return false;
    }
    take_picture(std::move(picture), has_alpha);
    loaded_frame_.store(frame);
    width_ = picture_.get_width();
    height_ = picture_.get_height();
    pixel_format_ = has_alpha_ ? media::pixel_format_rgba : media::pixel_format_rgb;
    return true;
}

bool image_sequence_media_file_decoder::open(const std::string& path)
{
    if (path.empty() || !file_utils::directory_exists(path))
    {
        log_stream::warning() << "The sequence directory "
                              << (path.empty() ? std::string("name is empty.")
                                               : "'" + path + "' " + "is not a directory.");
        return false;
    }
    const std::vector<system::sequence_info> found = system::list_sequences(path);
    if (found.empty())
    {
        log_stream::warning() << "The sequence directory '" << path
                              << "' does not contain files that can be used to form a sequence.";
        return false;
    }
    if (found.size() > 1)
    {
        std::ostringstream text;
        text << "The directory " << path << " contains several unrelated image sequences.\n";
        for (const auto& s : found)
            text << s.get_seq_file_name() << " file format : " << s.extension_
                 << ": num digits : " << s.num_digits_ << ", start : " << s.sequence_start_
                 << ", length : " << s.sequence_length_ << "\n";
        text << "Only the first one will be used by this decoder instance.";
        log_stream::warning() << text.str();
    }
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        info_ = found.front();
        loaded_frame_.store(-1);
        set_frame(0, false);
    }
    return load_frame(requested_frame_.load());
}

bool image_sequence_media_file_decoder::is_playing() const
{
    return is_open() && std::abs(speed_.load()) > min_speed;
}

void image_sequence_media_file_decoder::pause()
{
    const int64_t frame = get_current_frame(false);
    set_speed(0.0);
    set_frame(frame, false);
}

void image_sequence_media_file_decoder::step_forward(int32_t frames)
{
    if (!is_open())
        return;
    stop();
    const int64_t last = int64_t(get_frame_count()) - 1;
    set_frame(std::min(last, get_current_frame(false) + frames), false);
}

void image_sequence_media_file_decoder::step_backward(int32_t frames)
{
    if (!is_open())
        return;
    stop();
    set_frame(std::max<int64_t>(0, get_current_frame(false) - frames), false);
}

void image_sequence_media_file_decoder::set_speed(double speed)
{
    start_us_.store(std::abs(speed) > min_speed ? timing::get_precise_time_us() : 0.0);
    speed_.store(speed);
}

void image_sequence_media_file_decoder::set_frame(int64_t frame, bool raw)
{
    if (is_playing())
    {
        if (raw)
        {
            // The clock is moved so that it reads the frame now and plays on
            // from there (restarting it at frame 0 would leave a layer that
            // seeks its running player stuck at the first frame). Half a
            // microsecond more keeps the frame's own start inside it.
            const double speed = speed_.load();
            const double rate = double(timing::time().get_nominal_fps());
            if (rate > 0.0)
                start_us_.store(timing::get_precise_time_us() - (double(frame) * 1e6 / rate + 0.5) / speed);
        }
        frame = get_current_frame(false);
    }
    if (!is_open())
        return;
    std::lock_guard lock(mutex_);
    requested_frame_.store(wrap(frame));
    wake_->post();
}

int64_t image_sequence_media_file_decoder::get_current_frame(bool) const
{
    if (is_playing())
    {
        timing::time elapsed(speed_.load() * (timing::get_precise_time_us() - start_us_.load()));
        const double frame =
            std::floor(elapsed.get_usec() * double(elapsed.get_nominal_fps()) / 1'000'000.0 + 1e-9);
        return wrap(int64_t(frame));
    }
    std::lock_guard lock(mutex_);
    return requested_frame_.load();
}

bool image_sequence_media_file_decoder::render_current(gl::texture_rectangle& texture)
{
    if (!is_open())
        return false;
    return render_frame(texture, int32_t(get_current_frame(false)), false);
}

bool image_sequence_media_file_decoder::render_frame(gl::texture_rectangle& texture, int32_t asked, bool)
{
    if (!is_open())
        return false;
    const int32_t frame = wrap(asked);
    if (frame == loaded_frame_.load())
    {
        std::lock_guard lock(mutex_);
        return image_media_file_decoder::render_current(texture);
    }
    if (frame_file_exists(frame))
    {
        if (!is_playing())
        {
            // Stopped, nothing would replace the picture held before the
            // seek: the frame asked for is read now, and is the current one.
            requested_frame_.store(frame);
            if (load_frame(frame))
            {
                std::lock_guard lock(mutex_);
                return image_media_file_decoder::render_current(texture);
            }
        }
        else
        {
            // The loader fetches the frame asked for (the show's, which may
            // differ from the sequence's own clock by a fraction of a frame).
            requested_frame_.store(frame);
            wake_->post();
        }
        std::lock_guard lock(mutex_);
        image_media_file_decoder::render_current(texture);
        return texture.is_valid();
    }
    draw_colour_bars(texture);
    return texture.is_valid();
}

bool image_sequence_media_file_decoder::get_picture(picture_rgba8& target)
{
    const int32_t frame = int32_t(get_current_frame(false));
    if (frame != loaded_frame_.load())
    {
        if (!frame_file_exists(frame))
            return false;
        if (!is_playing())
            load_frame(frame);
        else
            set_frame(frame, false);
    }
    std::lock_guard lock(mutex_);
    return image_media_file_decoder::get_picture(target);
}

bool image_sequence_media_file_decoder::get_picture_rgb(picture_rgb8& target)
{
    const int32_t frame = int32_t(get_current_frame(false));
    if (frame != loaded_frame_.load())
    {
        if (!frame_file_exists(frame))
            return false;
        if (!is_playing())
            load_frame(frame);
        else
            set_frame(frame, false);
    }
    std::lock_guard lock(mutex_);
    return image_media_file_decoder::get_picture_rgb(target);
}

void image_sequence_media_file_decoder::draw_colour_bars(gl::texture_rectangle& texture)
{
    if (!texture.is_valid())
    {
        const int32_t format = pixel_format_;
        unsigned internal_format = GL_RGB8;
        if (media::is_alpha_pixel_format(format))
            internal_format = gl::default_internal_format();
        else if (format >= media::pixel_format_rgba64f && format <= media::pixel_format_ya16f)
            internal_format = GL_RGB16F;
        texture.ensure_size(std::max(width_, 1), std::max(height_, 1), internal_format);
    }
    if (!texture.is_valid())
        return;
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper depth(gl::gs_depth_test);
    gl::state_keeper rectangle(gl::gs_texture_rectangle);
    gl::state_keeper colour(gl::gs_current_color);
    gl::GFX* gfx = gl::GFX::instance();
    framebuffer_->bind();
    framebuffer_->attach_texture(texture, 0, 0);
    framebuffer_->push_viewport(0, 0, texture.get_width(), texture.get_height());
    gfx->push_ortho(0, 1, 0, 1, -1, 1);
    gfx->set_blend(false);
    gfx->set_depth_test(false);
    gfx->set_texture_rectangle(false);
    for (const bar& b : colour_bars())
    {
        gfx->set_color(b.r, b.g, b.b, 1.0f);
        gfx->draw_filled_rect_corners(b.x0, b.y0, b.x1, b.y1);
    }
    gfx->pop_projection();
    gfx->pop_modelview();
    framebuffer_->pop_viewport();
    framebuffer_->unbind();
}

} // namespace krel::video
