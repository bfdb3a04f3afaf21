#include "krel/video/vci_media_file_decoder.h"

#include "krel/config_singleton_impl.h"
#include "krel/file_utils.h"
#include "krel/gl/cuvid_decoder_manager.h"
#include "krel/gl/texture_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/string_utils.h"
#include "krel/timing/clock.h"
#include "krel/timing/scoped_duration_log.h"
#include "krel/timing/time.h"
#include "krel/video/h264_hw_decoder_nvidia.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace krel::video
{

namespace
{

constexpr int32_t toggle_vci_dual_pbo = 29;

double default_rate()
{
    return double(timing::time::get_default_frame_rate()) / 1000.0;
}

} // namespace

vci_media_file_decoder::vci_media_file_decoder() : frame_rate_(default_rate()) {}

vci_media_file_decoder::~vci_media_file_decoder()
{
    close();
}

void vci_media_file_decoder::execute()
{
    // The worker has nothing to read for the media this decoder opens: it
    // only says it stopped.
    std::lock_guard lock(worker_mutex_);
    worker_stopped_ = true;
}

bool vci_media_file_decoder::double_pbo_mode() const
{
    return pixel_format_ != media::pixel_format_ya14 &&
           (config_singleton::instance()->get_toggle(toggle_vci_dual_pbo) || threaded_upload_);
}

bool vci_media_file_decoder::open_read_file(const std::string& path_in, bool threaded_read,
                                            bool threaded_upload)
{
    monitoring::profiler_scope scope("open_read_file");
    close();
    threaded_upload_ = threaded_upload;
    std::string path = path_in;
    if (path.find(".vci") == std::string::npos)
        path += ".vci";
    if (file_utils::get_file_size(path) == 0)
        return false;

    bool valid = false;
    {
        std::lock_guard lock(mutex_);
        threaded_read_ = threaded_read;
        const std::string base = path.substr(0, path.find(".vci"));
        info_path_ = base + ".vci";
        directory_ = system::get_parent_path(base);
        name_ = string_utils::get_file_name(base, true);
        valid_ = true;
        read_info();
        if ((width_ < 1 || height_ < 1 || video_length_ < 1 || data_file_count_ < 1) &&
            kind_ != vci_type_sound)
        {
            valid_ = false;
            log_stream::warning() << "vci_media_file_decoder - Invalid media file : " << name_;
        }
        if (valid_ && (kind_ == vci_type_uncompressed || kind_ == vci_type_h264 ||
                       kind_ == vci_type_h264_alpha || kind_ == vci_type_sound))
        {
            has_sound_file_ = false;
            sound_open_ = false;
            const std::string sound_base = file_utils::make_path(directory_, name_);
            if (file_utils::file_exists(sound_base + ".aci"))
            {
                has_sound_file_ = true;
                if (sound_wanted_)
                    sound_open_ = sound_.open_container(sound_base, true);
            }
        }
        else
            valid_ = false;
        valid = valid_;
    }
    if (valid)
    {
        std::lock_guard lock(worker_mutex_);
        if (worker_stopped_ && threaded_read_ && !double_pbo_mode())
        {
            worker_stopped_ = false;
            worker_stop_requested_ = false;
            worker_.start();
        }
    }
    else
    {
        std::cout << "UNABLE TO READ VCI FILE" << std::endl;
        close();
    }
    return valid;
}

void vci_media_file_decoder::read_info()
{
    monitoring::profiler_scope scope("read_info");
    std::lock_guard lock(mutex_);
    // Library paths join with backslashes; the stream needs this system's form.
    std::ifstream info_stream(file_utils::to_native_path(info_path_), std::ios::binary);
    if (!KREL_ASSERT(info_stream.is_open()))
        return;
    vci_info info;
    read_vci_info(info, info_stream);
    kind_ = info.get_type();
    primaries_ = info.primaries;
    start_number_ = int32_t(info.sequence_start);
    if (kind_ == vci_type_h264 || kind_ == vci_type_h264_alpha)
    {
        pixel_format_ = kind_ == vci_type_h264 ? media::pixel_format_bgr : media::pixel_format_bgra;
        width_ = info.get_width();
        height_ = info.get_height();
        video_length_ = info.get_frame_count();
        data_file_count_ = info.get_vcd_count();
        source_width_ = info.get_original_width();
        source_height_ = info.get_original_height();
        if (const auto h264 = info.get_h264_info())
        {
            video_format_ = h264->format;
            frame_offsets_ = h264->frame_positions;
        }
        frame_rate_ = info.get_frame_rate();
        auto* pool = gl::cuvid_decoder_manager::instance();
        if (decoder_)
            pool->release_decoder(std::move(decoder_));
        decoder_ = pool->get_decoder(int32_t(video_format_.coded_width), int32_t(video_format_.coded_height),
                                     width_, height_, video_format_.codec, kind_ == vci_type_h264_alpha);
        const std::string data_path = info_path_.substr(0, info_path_.find_last_of('.')) + "0.vcd";
        if (!data_stream_.open(data_path, system::open_mode_read))
            valid_ = false;
    }
    else if (kind_ == vci_type_sound)
    {
        video_length_ = info.get_frame_count();
        frame_rate_ = info.get_frame_rate();
    }
    if (out_frame_ < 1)
        out_frame_ = info.get_frame_count();
}

void vci_media_file_decoder::close()
{
    {
        std::lock_guard lock(worker_mutex_);
        if (!worker_stopped_)
            worker_stop_requested_ = true;
    }
    worker_.stop();
    {
        std::lock_guard lock(worker_mutex_);
        worker_stopped_ = true;
        worker_stop_requested_ = false;
    }
    std::lock_guard lock(mutex_);
    close_locked();
}

void vci_media_file_decoder::close_locked()
{
    if (sound_open_)
        sound_.close();
    info_path_.clear();
    directory_.clear();
    name_.clear();
    sync_average_.clear();
    current_frame_ = 0;
    last_decoded_frame_ = -1;
    last_rendered_frame_ = -1;
    in_frame_ = 0;
    out_frame_ = 0;
    start_number_ = 0;
    frame_rate_ = default_rate();
    speed_ = 1.0;
    kind_ = vci_type_uncompressed;
    pixel_format_ = media::pixel_format_none;
    width_ = 0;
    height_ = 0;
    source_width_ = 0;
    source_height_ = 0;
    video_length_ = 0;
    data_file_count_ = 0;
    loop_mode_ = media::loop_mode_loop;
    valid_ = false;
    has_sound_file_ = false;
    sound_open_ = false;
    video_format_ = cuvideo_format();
    frame_offsets_.clear();
    data_stream_.close();
    if (decoder_)
        gl::cuvid_decoder_manager::instance()->release_decoder(std::move(decoder_));
}

bool vci_media_file_decoder::is_open() const
{
    std::lock_guard lock(mutex_);
    return valid_;
}

bool vci_media_file_decoder::is_playing() const
{
    std::lock_guard lock(mutex_);
    return speed_ != 0.0;
}

int64_t vci_media_file_decoder::clock_frames(int64_t now_ms) const
{
    const int64_t rate = int64_t(frame_rate_ * 1000.0 * speed_);
    return (now_ms - clock_start_) * rate / 1'000'000;
}

void vci_media_file_decoder::anchor_clock(int64_t frame)
{
    clock_start_ = timing::get_precise_time_ms();
    clock_start_frame_ = frame;
}

void vci_media_file_decoder::stop()
{
    std::lock_guard lock(mutex_);
    speed_ = 0.0;
    current_frame_ = 0;
    // Back to frame 0: the stopped clock shows its anchor.
    anchor_clock(0);
    if (sound_open_)
        sound_.stop();
}

void vci_media_file_decoder::step_backward(int32_t frames)
{
    std::lock_guard lock(mutex_);
    current_frame_ -= frames;
    anchor_clock(current_frame_);
}

void vci_media_file_decoder::step_forward(int32_t frames)
{
    std::lock_guard lock(mutex_);
    current_frame_ += frames;
    anchor_clock(current_frame_);
}

void vci_media_file_decoder::set_speed(double speed)
{
    std::lock_guard lock(mutex_);
    const bool changed = speed != speed_;
    speed_ = speed;
    // Backward play from the first frame goes on from the last one.
    if (speed < 0 && changed && current_frame_ == 0)
        current_frame_ = -1;
    if (sound_open_)
        sound_.set_speed(speed);
    if (valid_)
        set_frame(current_frame_, true);
}

double vci_media_file_decoder::get_speed() const
{
    std::lock_guard lock(mutex_);
    return speed_;
}

void vci_media_file_decoder::seek(double position)
{
    std::lock_guard lock(mutex_);
    KREL_ASSERT(position >= 0, "seek >= 0");
    KREL_ASSERT(position <= 1., "seek <= 1.");
    current_frame_ = int32_t(double(video_length_ - 1) * position);
    if (sound_open_)
        sound_.seek(position);
    anchor_clock(current_frame_);
}

double vci_media_file_decoder::get_position() const
{
    std::lock_guard lock(mutex_);
    return video_length_ < 2 ? 0.0 : double(current_frame_) / double(video_length_ - 1);
}

void vci_media_file_decoder::seek_time(double seconds)
{
    std::lock_guard lock(mutex_);
    const double duration = get_duration();
    seek(duration == 0.0 ? 0.0 : seconds / duration);
}

double vci_media_file_decoder::get_time() const
{
    std::lock_guard lock(mutex_);
    return get_duration() * get_position();
}

void vci_media_file_decoder::resync_sound(double seconds)
{
    if (!sound_open_ || video_length_ <= 0 || frame_rate_ <= 0.0)
        return;
    if (std::abs(sound_.get_time() - seconds) > resync_tolerance_)
        sound_.seek_time(seconds);
}

void vci_media_file_decoder::set_frame(int64_t frame, bool raw)
{
    std::lock_guard lock(mutex_);
    if (!valid_)
        return;
    if (video_length_ > 0 && !raw)
        frame = get_file_frame(frame, false);
    const int64_t shown = get_file_frame(frame, true);
    resync_sound(double(shown) / frame_rate_);
    const int64_t drift = std::llabs(get_current_frame(raw) - frame);
    sync_average_.add_sample(drift);
    if (!is_playing() || drift > 2 || std::abs(sync_average_.get_mean_double()) >= 1.0)
    {
        for (int i = 0; i < 30; ++i)
            sync_average_.add_sample(0, true);
        anchor_clock(frame);
    }
}

int64_t vci_media_file_decoder::get_current_frame(bool raw) const
{
    std::lock_guard lock(mutex_);
    const int64_t frame = clock_start_frame_ + clock_frames(timing::get_precise_time_ms());
    return raw ? frame : get_file_frame(frame, false);
}

double vci_media_file_decoder::get_frame_fraction() const
{
    std::lock_guard lock(mutex_);
    if (!is_playing())
        return 0.0;
    const double rate = std::trunc(frame_rate_ * 1000.0 * speed_);
    const double x = double(timing::get_precise_time_ms() - clock_start_) * rate / 1'000'000.0;
    return std::abs(x - std::trunc(x));
}

int64_t vci_media_file_decoder::get_file_frame(int64_t a, bool no_fold) const
{
    std::lock_guard lock(mutex_);
    const int64_t n = video_length_;
    if (n <= 0)
        return std::min<int64_t>(std::max<int64_t>(a, 0), n - 1);
    const int64_t first = in_frame_;
    int64_t len = n - in_frame_;
    if (out_frame_ > 0 && out_frame_ < n && in_frame_ < out_frame_)
        len = int64_t(out_frame_) - in_frame_ + 1;
    len = std::max<int64_t>(len, 1);
    const int64_t last = first + len - 1;
    int64_t result = a;
    switch (loop_mode_)
    {
    case media::loop_mode_loop:
        result = a >= 0 ? first + a % len : last - (-a - 1) % len;
        break;
    case media::loop_mode_once:
        result = std::clamp(a >= 0 ? a + first : a + last + 1, first, last);
        break;
    case media::loop_mode_ping_pong:
    case media::loop_mode_ping_pong_alt:
    {
        int64_t b = a >= 0 ? a : -a - 1;
        if (!no_fold)
            b = (b / len) % 2 == 0 ? b % len : len - b % len - 1;
        result = a >= 0 ? first + b : last - b;
        break;
    }
    default:
        break;
    }
    return std::clamp<int64_t>(result, 0, n - 1);
}

bool vci_media_file_decoder::is_looping() const
{
    std::lock_guard lock(mutex_);
    return loop_mode_ != media::loop_mode_once;
}

void vci_media_file_decoder::set_looping(bool looping)
{
    std::lock_guard lock(mutex_);
    loop_mode_ = looping ? media::loop_mode_loop : media::loop_mode_once;
}

void vci_media_file_decoder::set_in_frame(uint32_t frame)
{
    std::lock_guard lock(mutex_);
    if (frame_rate_ > 0.0)
        sound_.set_in_frame_and_position(uint32_t(double(frame) / frame_rate_ * sound_.get_frame_rate()),
                                         !has_video());
    in_frame_ = int32_t(frame);
}

void vci_media_file_decoder::set_out_frame(uint32_t frame)
{
    std::lock_guard lock(mutex_);
    if (frame_rate_ > 0.0)
        sound_.set_out_frame_and_position(uint32_t(double(frame) / frame_rate_ * sound_.get_frame_rate()),
                                          !has_video());
    out_frame_ = int32_t(frame);
}

uint32_t vci_media_file_decoder::get_in_frame() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(in_frame_);
}

uint32_t vci_media_file_decoder::get_out_frame() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(out_frame_);
}

uint32_t vci_media_file_decoder::get_start_frame() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(start_number_);
}

bool vci_media_file_decoder::refresh()
{
    std::lock_guard lock(mutex_);
    if (!valid_)
        return false;
    timing::scoped_duration_log log("Touching files during refresh");
    bool all = data_file_count_ > 0;
    for (int32_t i = 0; i < data_file_count_; ++i)
    {
        const std::string path = file_utils::make_path(directory_, name_ + std::to_string(i), ".vcd");
        std::cout << path << std::endl;
        system::ifile_stream probe;
        if (probe.open(path, system::open_mode_read,
                       system::file_flag_overlapped | system::file_flag_no_buffering))
            probe.close();
        else
            all = false;
    }
    return all;
}

double vci_media_file_decoder::get_frame_rate() const
{
    std::lock_guard lock(mutex_);
    return frame_rate_;
}

void vci_media_file_decoder::set_frame_rate(double rate)
{
    std::lock_guard lock(mutex_);
    frame_rate_ = rate;
}

uint32_t vci_media_file_decoder::get_frame_count() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(video_length_);
}

double vci_media_file_decoder::get_duration() const
{
    std::lock_guard lock(mutex_);
    return frame_rate_ == 0.0 ? 0.0 : double(video_length_) / frame_rate_;
}

bool vci_media_file_decoder::has_video() const
{
    std::lock_guard lock(mutex_);
    return kind_ == vci_type_uncompressed || kind_ == vci_type_h264 || kind_ == vci_type_h264_alpha;
}

uint32_t vci_media_file_decoder::get_width() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(width_);
}

uint32_t vci_media_file_decoder::get_height() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(height_);
}

uint32_t vci_media_file_decoder::get_source_width() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(source_width_);
}

uint32_t vci_media_file_decoder::get_source_height() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(source_height_);
}

int32_t vci_media_file_decoder::get_codec() const
{
    std::lock_guard lock(mutex_);
    return kind_;
}

void vci_media_file_decoder::set_pixel_format(int32_t format)
{
    std::lock_guard lock(mutex_);
    pixel_format_ = format;
}

int32_t vci_media_file_decoder::get_pixel_format() const
{
    std::lock_guard lock(mutex_);
    return pixel_format_;
}

void vci_media_file_decoder::set_loop_mode(int32_t mode)
{
    std::lock_guard lock(mutex_);
    loop_mode_ = mode;
    sound_.set_loop_mode(mode);
}

int32_t vci_media_file_decoder::get_loop_mode() const
{
    std::lock_guard lock(mutex_);
    return loop_mode_;
}

bool vci_media_file_decoder::is_threaded_read() const
{
    std::lock_guard lock(mutex_);
    return threaded_read_;
}

void vci_media_file_decoder::set_threaded_read(bool threaded)
{
    std::unique_lock lock(mutex_);
    if (threaded == threaded_read_)
        return;
    const std::string path = info_path_;
    const bool upload = threaded_upload_;
    threaded_read_ = threaded;
    lock.unlock();
    if (!path.empty())
        open_read_file(path, threaded, upload);
}

bool vci_media_file_decoder::has_audio() const
{
    std::lock_guard lock(mutex_);
    return has_sound_file_ || kind_ == vci_type_sound;
}

uint32_t vci_media_file_decoder::get_channel_count() const
{
    std::lock_guard lock(mutex_);
    return sound_.get_channel_count();
}

double vci_media_file_decoder::get_audio_gain() const
{
    std::lock_guard lock(mutex_);
    return sound_open_ ? sound_.get_audio_gain() : 0.0;
}

void vci_media_file_decoder::set_audio_gain(double gain)
{
    std::unique_lock lock(mutex_);
    // Re-opening starts or drops the sound. Without a sound file there is
    // nothing to start: re-opening then would only reset the clip.
    if ((gain > 0.0 && !sound_open_ && has_sound_file_) || (gain <= 0.0 && sound_open_))
    {
        sound_wanted_ = gain > 0.0;
        if (valid_)
        {
            const std::string path = info_path_;
            const bool read = threaded_read_;
            const bool upload = threaded_upload_;
            lock.unlock();
            open_read_file(path, read, upload);
            lock.lock();
        }
    }
    else if (gain > 0.0)
        sound_wanted_ = true;
    if (sound_open_)
        sound_.set_audio_gain(gain);
}

audio::channel_map vci_media_file_decoder::get_input_channel_map() const
{
    std::lock_guard lock(mutex_);
    return sound_.get_input_channel_map();
}

void vci_media_file_decoder::set_input_channel_map(const audio::channel_map& map)
{
    std::lock_guard lock(mutex_);
    sound_.set_input_channel_map(map);
}

audio::channel_map vci_media_file_decoder::get_output_channel_map() const
{
    std::lock_guard lock(mutex_);
    return sound_.get_output_channel_map();
}

void vci_media_file_decoder::set_output_channel_map(const audio::channel_map& map)
{
    std::lock_guard lock(mutex_);
    sound_.set_output_channel_map(map);
}

double vci_media_file_decoder::get_audio_latency() const
{
    std::lock_guard lock(mutex_);
    return resync_tolerance_;
}

void vci_media_file_decoder::set_audio_latency(double seconds)
{
    std::lock_guard lock(mutex_);
    resync_tolerance_ = seconds;
}

bool vci_media_file_decoder::render_frame(gl::texture_rectangle& texture, int32_t frame, bool force)
{
    std::lock_guard lock(mutex_);
    if (!valid_)
        return false;
    const int32_t d = int32_t(get_file_frame(frame, false));
    if (d == last_rendered_frame_ && texture.is_valid() && !force && !double_pbo_mode())
        return false;
    current_frame_ = d;
    resync_sound(get_time());
    bool ok = false;
    if (kind_ == vci_type_h264 || kind_ == vci_type_h264_alpha)
    {
        ok = get_texture_h264(texture, d);
        if (ok)
            last_rendered_frame_ = d;
    }
    return ok;
}

bool vci_media_file_decoder::render_position(gl::texture_rectangle& texture, double position)
{
    std::lock_guard lock(mutex_);
    return render_frame(texture, int32_t(double(video_length_ - 1) * position), false);
}

bool vci_media_file_decoder::render_current(gl::texture_rectangle& texture)
{
    std::lock_guard lock(mutex_);
    return render_frame(texture, int32_t(get_current_frame(true)), false);
}

bool vci_media_file_decoder::get_texture_h264(gl::texture_rectangle& texture, int32_t index)
{
    monitoring::profiler_scope scope("get_texture_h264");
    if (index == last_decoded_frame_ || !decoder_)
        return false;
    std::lock_guard worker(worker_mutex_);
    const int32_t step = index - last_decoded_frame_ < 1 ? -1 : 1;
    const int64_t next = get_file_frame(int64_t(index) + step - in_frame_, false);
    // Frames outside the offset list have no record.
    const auto offset_of = [&](int64_t frame)
    { return frame >= 0 && uint64_t(frame) < frame_offsets_.size() ? frame_offsets_[size_t(frame)] : 0; };
    if (!decoder_->get_texture(texture, data_stream_, offset_of(index), offset_of(next)))
    {
        log_stream::info() << "H264 VCI get_texture not ready";
        return false;
    }
    last_decoded_frame_ = index;
    return texture.is_valid();
}

int32_t vci_media_file_decoder::get_last_decoded_frame() const
{
    std::lock_guard lock(mutex_);
    return last_decoded_frame_;
}

bool vci_media_file_decoder::is_sound_open() const
{
    std::lock_guard lock(mutex_);
    return sound_open_;
}

} // namespace krel::video
