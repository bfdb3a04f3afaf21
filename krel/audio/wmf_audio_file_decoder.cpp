#include "krel/audio/wmf_audio_file_decoder.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <cmath>
#include <iostream>

namespace krel::audio
{

wmf_audio_file_decoder::wmf_audio_file_decoder()
{
    const mf::HRESULT com = mf::co_initialize();
    if (!KREL_ASSERT(mf::succeeded(com), "(((HRESULT)(res)) >= 0)"))
        std::cout << "CoInitializeEx error : " << com << std::endl;
    const mf::HRESULT started = mf::startup();
    if (!KREL_ASSERT(mf::succeeded(started), "(((HRESULT)(res)) >= 0)"))
        std::cout << "MFStartup error : " << started << std::endl;
}

wmf_audio_file_decoder::~wmf_audio_file_decoder()
{
    close();
    if (mf::succeeded(mf::shutdown()))
        mf::co_uninitialize();
}

void wmf_audio_file_decoder::close()
{
    std::lock_guard lock(mutex_);
    close_locked();
}

void wmf_audio_file_decoder::close_locked()
{
    audio_reader_.reset();
    reader_.reset();
}

bool wmf_audio_file_decoder::open(const std::string& path)
{
    close();
    std::lock_guard lock(mutex_);
    // The path is widened byte by byte, without a code page: only ASCII
    // names reach the file.
    bool ascii = true;
    for (const char c : path)
        ascii = ascii && static_cast<signed char>(c) >= 0;
    if (!ascii || !mf::succeeded(mf::source_reader::create_from_url(path, nullptr, reader_)))
    {
        reader_.reset();
        log_stream::error() << "Error opening input file: " << path;
        return false;
    }
    audio_reader_ = std::make_unique<wmf_audio_reader_module>(reader_.get());
    if (!audio_reader_->open_file())
    {
        log_stream::error() << "wmf_audio_file_decoder::open_file : Failed to extract audio data";
        close_locked();
        return false;
    }
    return true;
}

bool wmf_audio_file_decoder::is_open() const
{
    std::lock_guard lock(mutex_);
    return audio_reader_ != nullptr;
}

bool wmf_audio_file_decoder::is_playing() const
{
    std::lock_guard lock(mutex_);
    return audio_reader_ != nullptr && playing_;
}

void wmf_audio_file_decoder::play()
{
    std::lock_guard lock(mutex_);
    if (audio_reader_)
        playing_ = true;
}

void wmf_audio_file_decoder::pause()
{
    std::lock_guard lock(mutex_);
    if (!audio_reader_)
        return;
    buffer_queue_.clear();
    playing_ = false;
}

void wmf_audio_file_decoder::stop()
{
    std::lock_guard lock(mutex_);
    if (audio_reader_)
        playing_ = false;
}

void wmf_audio_file_decoder::set_speed(double speed)
{
    std::lock_guard lock(mutex_);
    speed_ = speed;
    if (!audio_reader_)
        return;
    if (std::abs(speed) > 0.001)
        play();
    else
        pause();
}

double wmf_audio_file_decoder::get_speed() const
{
    std::lock_guard lock(mutex_);
    return speed_;
}

double wmf_audio_file_decoder::get_frame_rate() const
{
    std::lock_guard lock(mutex_);
    return audio_reader_ ? audio_reader_->get_sample_rate() : 0.0;
}

uint32_t wmf_audio_file_decoder::get_frame_count() const
{
    std::lock_guard lock(mutex_);
    return audio_reader_ ? audio_reader_->get_frame_count() : 0;
}

double wmf_audio_file_decoder::get_duration() const
{
    std::lock_guard lock(mutex_);
    const double rate = get_frame_rate();
    return rate == 0.0 ? 0.0 : double(get_frame_count()) / rate;
}

uint32_t wmf_audio_file_decoder::get_channel_count() const
{
    std::lock_guard lock(mutex_);
    return audio_reader_ ? audio_reader_->get_channels() : 0;
}

double wmf_audio_file_decoder::get_audio_gain() const
{
    std::lock_guard lock(mutex_);
    return gain_;
}

void wmf_audio_file_decoder::set_audio_gain(double gain)
{
    std::lock_guard lock(mutex_);
    gain_ = gain;
}

bool wmf_audio_file_decoder::read_audio(const std::string& info_path, const std::string& data_path,
                                        media::audio_read_progress& progress)
{
    std::lock_guard lock(mutex_);
    return audio_reader_ && audio_reader_->extract_audio_tracks_uncompressed(info_path, data_path, progress);
}

int64_t wmf_audio_file_decoder::get_duration_100ns() const
{
    std::lock_guard lock(mutex_);
    return audio_reader_ ? audio_reader_->get_duration() : 0;
}

} // namespace krel::audio
