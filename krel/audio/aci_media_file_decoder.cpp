#include "krel/audio/aci_media_file_decoder.h"

#include "krel/audio/audio_device_manager.h"
#include "krel/file_utils.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

namespace krel::audio
{

namespace
{

const char* const log_module = "audio.player";

// The output takes 4-byte samples only.
constexpr uint32_t sample_bytes = 4;
// Blocks kept queued ahead of the output.
constexpr size_t queued_blocks = 10;
// Frames read at a time while thinning a file for its overview.
constexpr uint64_t overview_piece_frames = 65536;

template <typename T> void read_tag_value(std::istream& in, T& value, const char* closing)
{
    in >> value;
    std::string token;
    in >> token;
    report_assertion(token == closing, (std::string("token == \"") + closing + "\"").c_str(), __FILE__,
                     __LINE__);
}

// Puts `value` into 0 .. count - 1, wrapping from either end.
int64_t wrap_frame(int64_t value, uint64_t count)
{
    if (count < 2)
        return 0;
    const int64_t n = int64_t(std::min<uint64_t>(count, uint64_t(std::numeric_limits<int64_t>::max())));
    const int64_t r = value % n;
    return r < 0 ? r + n : r;
}

} // namespace

aci_media_file_decoder::aci_media_file_decoder() = default;

aci_media_file_decoder::~aci_media_file_decoder()
{
    close();
}

void aci_media_file_decoder::stop_playback_loop()
{
    {
        std::lock_guard lock(mutex_);
        if (!thread_running_ && !loop_thread_.is_running())
            return;
        stop_requested_ = true;
    }
    // The loop sees the request at its next pass; wait for it without the
    // lock it needs to get there.
    loop_thread_.stop();
    std::lock_guard lock(mutex_);
    thread_running_ = false;
    stop_requested_ = false;
}

void aci_media_file_decoder::close()
{
    stop_playback_loop();
    std::lock_guard lock(mutex_);
    close_locked();
}

void aci_media_file_decoder::close_locked()
{
    data_stream_.close();
    buffer_queue_.clear();
    sample_rate_ = 0;
    channels_ = 0;
    frame_count_ = 0;
    bytes_per_frame_ = 0;
    is_float_ = true;
    gain_ = 1.0;
    speed_ = 1.0;
    current_speed_ = 1.0;
    play_position_ = 0;
    read_frame_ = 0;
    output_active_ = false;
    loop_mode_ = 0;
    in_frame_ = 0;
    out_frame_ = 0;
    playing_ = false;
    turn_pending_ = false;
}

bool aci_media_file_decoder::open_container(const std::string& base_path, bool start)
{
    close();
    std::lock_guard lock(mutex_);
    const std::string info_path = base_path + ".aci";
    const std::string data_path = base_path + ".acd";
    std::ifstream info_stream(info_path, std::ios::binary);
    if (!info_stream.is_open() || !data_stream_.open(data_path, system::open_mode_read))
    {
        close_locked();
        return false;
    }

    sample_rate_ = 0;
    channels_ = 0;
    frame_count_ = 0;
    bytes_per_frame_ = 0;
    is_float_ = true;
    bool read_any = false;
    std::string token;
    while (info_stream >> token)
    {
        read_any = true;
        if (token == "<sample_rate>")
            read_tag_value(info_stream, sample_rate_, "</sample_rate>");
        else if (token == "<channels>")
            read_tag_value(info_stream, channels_, "</channels>");
        else if (token == "<frame_count>")
            read_tag_value(info_stream, frame_count_, "</frame_count>");
        else if (token == "<bytes_per_frame>")
            read_tag_value(info_stream, bytes_per_frame_, "</bytes_per_frame>");
        else if (token == "<is_float>")
        {
            uint32_t flag = 1;
            read_tag_value(info_stream, flag, "</is_float>");
            is_float_ = flag != 0;
        }
        if (info_stream.fail())
            break;
    }
    if (read_any)
        out_frame_ = uint32_t(frame_count_);

    // The output plays 4-byte samples; any other size would be fed to it as
    // if it were floats.
    if (sample_rate_ != 0 && channels_ != 0 && frame_count_ != 0 && bytes_per_frame_ == sample_bytes)
    {
        if (start && data_stream_.is_open() && !thread_running_)
        {
            thread_running_ = true;
            loop_thread_.start();
        }
        return true;
    }
    log_stream::error(log_module) << "Cannot open audio file : " << info_path << " is not valid.";
    close_locked();
    return false;
}

bool aci_media_file_decoder::is_open() const
{
    std::lock_guard lock(mutex_);
    return data_stream_.is_open();
}

bool aci_media_file_decoder::is_playing() const
{
    std::lock_guard lock(mutex_);
    return data_stream_.is_open() && playing_;
}

void aci_media_file_decoder::play()
{
    std::lock_guard lock(mutex_);
    if (data_stream_.is_open())
        playing_ = true;
}

void aci_media_file_decoder::pause()
{
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open())
        return;
    buffer_queue_.clear();
    playing_ = false;
}

void aci_media_file_decoder::stop()
{
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open())
        return;
    seek(0.0);
    playing_ = false;
}

void aci_media_file_decoder::set_speed(double speed)
{
    std::lock_guard lock(mutex_);
    speed_ = speed;
    if (data_stream_.is_open())
    {
        if (std::abs(speed) > 0.001)
            play();
        else
            pause();
    }
    current_speed_ = speed;
    turn_pending_ = false;
    data_stream_.clear();
}

double aci_media_file_decoder::get_speed() const
{
    std::lock_guard lock(mutex_);
    return speed_;
}

void aci_media_file_decoder::seek(double position)
{
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open() || !output_active_)
        return;
    std::ostringstream message;
    message << "Re-Sync audio play head : " << position;
    KREL_LOG_THROTTLED(3000, log_level_info, log_module, message.str());
    const double x = std::clamp(position, 0.0, 1.0);
    play_position_ = frame_count_ < 2 ? 0 : int64_t(uint64_t(double(frame_count_ - 1) * x) % frame_count_);
    const uint64_t bytes = frame_bytes();
    if (!KREL_ASSERT(bytes > 0, "bytes_per_frame_channels > 0"))
        play_position_ = 0;
    buffer_queue_.clear();
    data_stream_.clear();
    read_frame_ = uint64_t(play_position_);
    data_stream_.seekg(read_frame_ * bytes);
    current_speed_ = speed_;
    turn_pending_ = false;
}

double aci_media_file_decoder::get_position() const
{
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open() || frame_count_ < 2)
        return 0.0;
    return double(play_position_) / double(frame_count_ - 1);
}

void aci_media_file_decoder::seek_time(double seconds)
{
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open())
        return;
    const double duration = get_duration();
    seek(duration == 0.0 ? 0.0 : seconds / duration);
}

double aci_media_file_decoder::get_time() const
{
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open() || sample_rate_ == 0)
        return 0.0;
    return double(play_position_) / double(sample_rate_);
}

void aci_media_file_decoder::set_frame(int64_t frame, bool raw)
{
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open())
        return;
    seek(frame_count_ < 2 ? 0.0 : double(frame) / double(frame_count_ - 1));
}

int64_t aci_media_file_decoder::get_current_frame(bool raw) const
{
    std::lock_guard lock(mutex_);
    return data_stream_.is_open() ? play_position_ : 0;
}

uint32_t aci_media_file_decoder::get_in_frame() const
{
    std::lock_guard lock(mutex_);
    return in_frame_;
}

uint32_t aci_media_file_decoder::get_out_frame() const
{
    std::lock_guard lock(mutex_);
    return out_frame_;
}

double aci_media_file_decoder::get_frame_rate() const
{
    std::lock_guard lock(mutex_);
    return sample_rate_;
}

uint32_t aci_media_file_decoder::get_frame_count() const
{
    std::lock_guard lock(mutex_);
    return uint32_t(frame_count_);
}

double aci_media_file_decoder::get_duration() const
{
    std::lock_guard lock(mutex_);
    return sample_rate_ == 0 ? 0.0 : double(frame_count_) / double(sample_rate_);
}

void aci_media_file_decoder::set_loop_mode(int32_t mode)
{
    std::lock_guard lock(mutex_);
    if (uint32_t(mode) == loop_mode_)
        return;
    loop_mode_ = uint32_t(mode);
    current_speed_ = speed_;
    turn_pending_ = false;
}

int32_t aci_media_file_decoder::get_loop_mode() const
{
    std::lock_guard lock(mutex_);
    return int32_t(loop_mode_);
}

uint32_t aci_media_file_decoder::get_channel_count() const
{
    std::lock_guard lock(mutex_);
    return channels_;
}

double aci_media_file_decoder::get_audio_gain() const
{
    std::lock_guard lock(mutex_);
    return gain_;
}

void aci_media_file_decoder::set_audio_gain(double gain)
{
    std::lock_guard lock(mutex_);
    gain_ = gain;
}

channel_map aci_media_file_decoder::get_input_channel_map() const
{
    return buffer_queue_.get_input_channel_map();
}

void aci_media_file_decoder::set_input_channel_map(const channel_map& map)
{
    buffer_queue_.set_input_channel_map(map);
}

channel_map aci_media_file_decoder::get_output_channel_map() const
{
    return buffer_queue_.get_output_channel_map();
}

void aci_media_file_decoder::set_output_channel_map(const channel_map& map)
{
    buffer_queue_.set_output_channel_map(map);
}

void aci_media_file_decoder::set_in_frame_and_position(uint32_t frame, bool move)
{
    std::lock_guard lock(mutex_);
    if (frame == in_frame_ || in_frame_ >= frame_count_)
        return;
    in_frame_ = frame;
    if (move && play_position_ < int64_t(frame))
    {
        play_position_ = frame;
        seek(get_position());
    }
    current_speed_ = speed_;
    turn_pending_ = false;
}

void aci_media_file_decoder::set_out_frame_and_position(uint32_t frame, bool move)
{
    std::lock_guard lock(mutex_);
    if (frame == out_frame_ || frame_count_ < out_frame_)
        return;
    out_frame_ = frame;
    if (move && int64_t(frame) < play_position_)
    {
        play_position_ = frame;
        seek(get_position());
    }
    current_speed_ = speed_;
    turn_pending_ = false;
}

int64_t aci_media_file_decoder::get_play_position() const
{
    std::lock_guard lock(mutex_);
    return play_position_;
}

uint64_t aci_media_file_decoder::get_read_position() const
{
    std::lock_guard lock(mutex_);
    return read_frame_ * frame_bytes();
}

double aci_media_file_decoder::get_current_speed() const
{
    std::lock_guard lock(mutex_);
    return current_speed_;
}

bool aci_media_file_decoder::is_output_active() const
{
    std::lock_guard lock(mutex_);
    return output_active_;
}

bool aci_media_file_decoder::is_loop_running() const
{
    std::lock_guard lock(mutex_);
    return thread_running_;
}

void aci_media_file_decoder::execute()
{
    {
        std::lock_guard lock(mutex_);
        thread_running_ = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (;;)
    {
        const int32_t rest = run_playback_pass();
        if (rest <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(rest));
    }
}

int32_t aci_media_file_decoder::run_playback_pass()
{
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open() || stop_requested_)
    {
        thread_running_ = false;
        return 0;
    }
    const audio_device_manager* devices = audio_device_manager::instance();
    if (!devices->has_playback_device())
    {
        output_active_ = false;
        buffer_queue_.clear();
        return 16;
    }
    output_active_ = true;

    // Read and reset together, so that no frame the output takes in between
    // is lost. The head moves by the file frames the output played, not by
    // the device's frames (a 44.1 kHz file on a 48 kHz device plays 441 file
    // frames in 480 device frames).
    buffer_queue_.take_consumed_frames();
    const uint64_t consumed = buffer_queue_.take_consumed_source_frames();
    const int64_t moved =
        current_speed_ > 0 ? play_position_ + int64_t(consumed) : play_position_ - int64_t(consumed);
    play_position_ = wrap_frame(moved, frame_count_);

    if (loop_mode_ == media::loop_mode_once &&
        ((current_speed_ > 0 && play_position_ >= int64_t(out_frame_)) ||
         (current_speed_ < 0 && play_position_ <= int64_t(in_frame_))))
        return 1;
    if (buffer_queue_.size() < queued_blocks)
        feed_block();
    return 1;
}

uint64_t aci_media_file_decoder::read_data_from_stream_file(uint8_t* buffer, uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    data_stream_.read(buffer, bytes);
    const uint64_t count = data_stream_.gcount();
    if (data_stream_.fail())
        log_stream::warning(log_module)
            << "aci_media_file_decoder::read_data_from_stream_file : could not read data from file.";
    else if (count < bytes && !data_stream_.eof())
        log_stream::warning(log_module)
            << "aci_media_file_decoder::read_data_from_stream_file : not all bytes could be read";
    return count;
}

uint32_t aci_media_file_decoder::read_frames(uint64_t frame, uint32_t frames, uint8_t* target)
{
    const uint64_t bytes = frame_bytes();
    data_stream_.clear();
    data_stream_.seekg(frame * bytes);
    const uint64_t got = read_data_from_stream_file(target, uint64_t(frames) * bytes);
    data_stream_.clear();
    return uint32_t(got / bytes);
}

void aci_media_file_decoder::feed_block()
{
    const audio_device_manager* devices = audio_device_manager::instance();
    const uint32_t output_rate = devices->get_playback_sample_rate();
    const uint32_t output_frames = devices->get_playback_sampling_size();
    const double ratio = output_rate < 1 ? 0.0 : double(sample_rate_) / double(output_rate);
    if (turn_pending_)
    {
        turn_pending_ = false;
        current_speed_ = -current_speed_;
    }
    const double wanted = std::abs(current_speed_) * ratio * double(output_frames);
    if (!(wanted >= 1.0) || output_frames == 0 || bytes_per_frame_ == 0 || channels_ == 0)
        return;
    // A block of more bytes than a buffer can hold (an absurd speed) is
    // dropped with its message.
    if (wanted > double(std::numeric_limits<int32_t>::max() / frame_bytes()))
    {
        log_stream::error(log_module) << "aci_media_file_decoder::execute : invalid buffer to read size.";
        return;
    }
    const uint32_t e = uint32_t(wanted);
    const uint64_t bytes = frame_bytes();
    std::vector<uint8_t> block(size_t(e) * bytes, 0);

    // The range in frames, inside what the data file holds. An empty range
    // sounds nothing.
    const uint64_t file_frames = std::min<uint64_t>(frame_count_, data_stream_.size() / bytes);
    const uint64_t first = std::min<uint64_t>(in_frame_, file_frames);
    const uint64_t end = std::min<uint64_t>(out_frame_, file_frames);
    const bool forward_at_start = current_speed_ >= 0;
    bool forward = forward_at_start;
    uint32_t filled = 0;
    bool read_any = false;
    if (end > first)
    {
        // A position outside the range is brought into it first.
        uint64_t cursor = std::clamp<uint64_t>(read_frame_, first, end);
        int idle_turns = 0;
        std::vector<uint8_t> scratch;
        while (filled < e && idle_turns < 2)
        {
            const uint32_t room = e - filled;
            uint32_t got = 0;
            if (forward)
            {
                const uint32_t n = uint32_t(std::min<uint64_t>(room, end - cursor));
                if (n > 0)
                    got = read_frames(cursor, n, block.data() + size_t(filled) * bytes);
                cursor += got;
                filled += got;
                if (got < n)
                    break; // the file itself ended: the rest stays silent
            }
            else
            {
                const uint32_t n = uint32_t(std::min<uint64_t>(room, cursor - first));
                if (n > 0)
                {
                    scratch.resize(size_t(n) * bytes);
                    got = read_frames(cursor - n, n, scratch.data());
                    // Sounding order: the frame just before the cursor first.
                    for (uint32_t k = 0; k < got; ++k)
                        std::memcpy(block.data() + size_t(filled + k) * bytes,
                                    scratch.data() + size_t(got - 1 - k) * bytes, bytes);
                }
                cursor -= got;
                filled += got;
                if (got < n)
                    break;
            }
            read_any = read_any || got > 0;
            idle_turns = got == 0 ? idle_turns + 1 : 0;
            if (filled >= e)
                break;
            // An end of the range was reached with room left in the block.
            if (loop_mode_ == media::loop_mode_loop)
                cursor = forward ? first : end;
            else if (loop_mode_ == media::loop_mode_ping_pong)
            {
                // The frame at the turn sounds once: back from the one
                // before the end, forward from the one after the start.
                if (forward)
                    cursor = end - 1;
                else
                    cursor = first + 1;
                forward = !forward;
            }
            else
                break; // play once: the rest of the block stays silent
        }
        read_frame_ = cursor;
    }
    if (!read_any)
        return;
    if (forward != forward_at_start)
    {
        if (forward_at_start)
            turn_pending_ = true;
        else
            current_speed_ = -current_speed_;
    }

    // Resampled to the output buffer's length by picking frames, split into
    // one plane per channel, scaled by the gain. Integer samples become
    // floats first: the output plays floats only.
    auto out = std::make_shared<audio_buffer>(output_frames, channels_, sizeof(float));
    out->frames_ = output_frames;
    out->source_frames_ = e;
    float* planes = out->float_data();
    const double gain = gain_ * double(0.01f);
    for (uint32_t i = 0; i < output_frames; ++i)
    {
        const uint64_t source = uint64_t(i) * e / output_frames;
        const uint8_t* frame = block.data() + size_t(source) * bytes;
        for (uint32_t c = 0; c < channels_; ++c)
        {
            double value;
            if (is_float_)
            {
                float f;
                std::memcpy(&f, frame + size_t(c) * sample_bytes, sizeof f);
                value = f;
            }
            else
            {
                int32_t s;
                std::memcpy(&s, frame + size_t(c) * sample_bytes, sizeof s);
                value = double(s) / 2147483648.0;
            }
            planes[size_t(c) * output_frames + i] = float(gain * value);
        }
    }
    buffer_queue_.push(std::move(out));
}

bool aci_media_file_decoder::read_audio_overview(const std::string& base_path, double resolution,
                                                 std::shared_ptr<audio_buffer>& overview, bool& float_samples)
{
    if (!open_container(base_path, false))
        return false;
    stop_playback_loop();
    std::lock_guard lock(mutex_);
    if (!data_stream_.is_open())
        return false;
    if (!(resolution > 0.0 && resolution <= 441.0))
    {
        log_stream::error(log_module) << "aci_media_file_decoder::read_audio_overview : invalid resolution "
                                      << resolution << " for " << base_path;
        return false;
    }
    const uint64_t step = uint64_t(441.0 / resolution);
    const uint64_t bytes = frame_bytes();
    // The overview is sized by the frames the data file really holds.
    const uint64_t frames = std::min<uint64_t>(frame_count_, data_stream_.size() / bytes);
    const uint64_t points = frames / step;
    if (points > std::numeric_limits<uint32_t>::max() ||
        points * bytes > uint64_t(std::numeric_limits<int32_t>::max()))
    {
        log_stream::error(log_module) << "aci_media_file_decoder::read_audio_overview : " << base_path
                                      << " is too long for an overview.";
        return false;
    }
    overview = std::make_shared<audio_buffer>(uint32_t(points), channels_, bytes_per_frame_);
    overview->frames_ = uint32_t(points);
    uint8_t* target = overview->data();

    data_stream_.clear();
    data_stream_.seekg(uint64_t(0));
    std::vector<uint8_t> piece(
        size_t(std::min<uint64_t>(overview_piece_frames, std::max<uint64_t>(frames, 1)) * bytes));
    uint64_t frame = 0;
    while (frame < frames && data_stream_.good())
    {
        const uint64_t wanted = std::min<uint64_t>(overview_piece_frames, frames - frame);
        const uint64_t got = read_data_from_stream_file(piece.data(), wanted * bytes) / bytes;
        for (uint64_t k = 0; k < got; ++k)
        {
            const uint64_t index = frame + k;
            if (index % step != 0 || index / step >= points)
                continue;
            for (uint32_t c = 0; c < channels_; ++c)
                std::memcpy(target + (size_t(c) * points + index / step) * bytes_per_frame_,
                            piece.data() + size_t(k) * bytes + size_t(c) * bytes_per_frame_,
                            bytes_per_frame_);
        }
        frame += got;
        if (got < wanted)
            break;
    }
    float_samples = is_float_;
    return true;
}

bool load_audio_overview(const std::string& media_path, double resolution,
                         std::shared_ptr<audio_buffer>& overview, bool& float_samples, double& duration,
                         uint32_t& sample_rate)
{
    const size_t dot = media_path.find_last_of('.');
    const std::string base = dot == std::string::npos ? media_path : media_path.substr(0, dot);
    const std::string name = base + ".aci";
    if (!file_utils::directory_exists(name) && file_utils::get_file_size(name) == 0)
        return false;
    aci_media_file_decoder decoder;
    const bool ok = decoder.read_audio_overview(base, resolution, overview, float_samples);
    duration = decoder.get_duration();
    sample_rate = uint32_t(decoder.get_frame_rate());
    return ok;
}

} // namespace krel::audio
