#include "krel/audio/wmf_audio_reader_module.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/system/atomic_file.h"

#include <cstdio>
#include <sstream>
#include <thread>

namespace krel::audio
{

namespace
{

const char* const extract_prefix = "wmf_audio_reader_module::extract_audio_tracks_uncompressed : ";

void log_at(int32_t level, const std::string& text)
{
    log_stream(level, {}) << text;
}

int32_t read_state(media::audio_read_progress& progress)
{
    std::lock_guard lock(progress.mutex);
    return progress.state;
}

} // namespace

wmf_audio_reader_module::~wmf_audio_reader_module()
{
    clear();
}

void wmf_audio_reader_module::clear()
{
    sample_rate_ = 0;
    channels_ = 0;
    frame_count_ = 0;
    duration_ = 0;
    bytes_per_sample_ = 0;
    reader_ = nullptr;
}

mf::HRESULT wmf_audio_reader_module::configure_audio_stream(mf::media_type& type)
{
    // Each step must give exactly S_OK.
    const auto step = [](mf::HRESULT hr, const char* message)
    {
        if (hr != mf::S_OK)
            log_at(log_level_warning,
                   std::string("wmf_audio_reader_module::configure_audio_stream : ") + message);
        return hr;
    };
    if (!reader_)
        return mf::E_FAIL;
    mf::HRESULT hr = step(reader_->set_stream_selection(mf::all_streams, false),
                          "Unable to unset all other audio stream to only enable first");
    if (hr != mf::S_OK)
        return hr;
    hr =
        step(reader_->set_stream_selection(mf::first_audio_stream, true), "Unable to set first audio stream");
    if (hr != mf::S_OK)
        return hr;
    mf::media_type partial;
    partial.major = mf::major_type::audio;
    partial.subtype = mf::audio_format_float;
    partial.has_subtype = true;
    hr = step(reader_->set_current_media_type(mf::first_audio_stream, partial),
              "Unable to set partial media type");
    if (hr != mf::S_OK)
        return hr;
    hr = step(reader_->get_current_media_type(mf::first_audio_stream, type),
              "Unable to get current media type");
    if (hr != mf::S_OK)
        return hr;
    return step(reader_->set_stream_selection(mf::first_audio_stream, true),
                "Unable to set stream selection");
}

mf::HRESULT wmf_audio_reader_module::configure_audio_format(const mf::media_type& type)
{
    mf::wave_format format;
    const mf::HRESULT hr = mf::create_wave_format(type, format);
    if (KREL_ASSERT(hr == mf::S_OK,
                    "wmf_audio_reader_module::configure_audio_format : Unable to convert audio "
                    "format to float sample format."))
        wave_format_ = format;
    return hr;
}

void wmf_audio_reader_module::extract_audio_data()
{
    int64_t duration = 0;
    const mf::HRESULT hr = reader_->get_duration(duration);
    KREL_ASSERT(mf::succeeded(hr), "wmf_audio_reader_module::extract_audio_data : no duration");
    duration_ = duration;
    frame_count_ = uint32_t((duration_ / 10'000'000 + 1) * int64_t(wave_format_.samples_per_sec));
    sample_rate_ = wave_format_.samples_per_sec;
    channels_ = wave_format_.channels;
    bytes_per_sample_ = wave_format_.bits_per_sample / 8u;
}

bool wmf_audio_reader_module::open_file()
{
    mf::media_type type;
    if (configure_audio_stream(type) != mf::S_OK)
    {
        log_at(log_level_warning, "wmf_audio_reader_module::open_file : Failed to configure audio stream");
        clear();
        return false;
    }
    if (configure_audio_format(type) != mf::S_OK)
    {
        log_at(log_level_warning, "wmf_audio_reader_module::open_file : Failed to configure audio format");
        clear();
        return false;
    }
    extract_audio_data();
    return true;
}

bool wmf_audio_reader_module::extract_audio_tracks_uncompressed(const std::string& info_path,
                                                                const std::string& data_path,
                                                                media::audio_read_progress& progress)
{
    // Both files are written beside their targets and put in place together
    // at the end, so a failed conversion leaves none behind.
    system::atomic_file info(info_path);
    system::atomic_file data(data_path);
    if (!info.is_open() || !data.is_open() || !reader_)
    {
        log_at(log_level_warning, std::string(extract_prefix) + "Unable to open output files: " +
                                      (info.is_open() ? data_path : info_path));
        return false;
    }
    const auto fail = [&]
    {
        info.discard();
        data.discard();
        log_at(log_level_warning, std::string(extract_prefix) + "Unable to convert audio file: " + info_path);
        return false;
    };
    reader_->set_stream_selection(mf::all_streams, false);
    reader_->set_stream_selection(mf::first_audio_stream, true);
    // From the start: an earlier conversion left the reader at the end.
    reader_->set_current_position(0);
    uint64_t frames_written = 0;
    for (;;)
    {
        uint32_t index = 0;
        uint32_t flags = 0;
        int64_t time = 0;
        std::shared_ptr<mf::sample> sample;
        if (!mf::succeeded(reader_->read_sample(mf::first_audio_stream, 0, &index, &flags, &time, &sample)))
        {
            log_at(log_level_warning, std::string(extract_prefix) + "Error reading sample\n");
            return fail();
        }
        if (flags & mf::reader_flag_current_media_type_changed)
        {
            log_at(log_level_warning,
                   std::string(extract_prefix) + "Type change - not supported by WAVE file format.\n");
            return fail();
        }
        if (!sample || (flags & mf::reader_flag_end_of_stream))
        {
            log_at(log_level_info, std::string(extract_prefix) + "Finished reading\n");
            break;
        }
        std::shared_ptr<mf::media_buffer> buffer;
        if (!mf::succeeded(sample->convert_to_contiguous_buffer(&buffer)))
        {
            log_at(log_level_warning,
                   std::string(extract_prefix) + "Unable to convert sample to contiguous buffer.");
            return fail();
        }
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (!mf::succeeded(buffer->lock(&bytes, nullptr, &length)))
        {
            log_at(log_level_warning, std::string(extract_prefix) + "Unable to extract sample data.");
            return fail();
        }
        const bool written = data.write(bytes, length);
        if (!mf::succeeded(buffer->unlock()))
        {
            log_at(log_level_warning, std::string(extract_prefix) + "Unable to close reading sample data.");
            return fail();
        }
        if (!written)
            return fail();
        const uint64_t frame_bytes = uint64_t(bytes_per_sample_) * channels_;
        frames_written += frame_bytes ? length / frame_bytes : 0;
        {
            std::lock_guard lock(progress.mutex);
            if (frame_count_ != 0)
                progress.progress = double(frames_written) / double(frame_count_);
        }
        while (read_state(progress) == 2)
        {
            if (sleep_)
                sleep_(std::chrono::milliseconds(100));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (read_state(progress) == 1)
            return fail();
    }
    std::ostringstream text;
    text << "<type>\n"
         << "uncompressed"
         << "\n</type>\n"
         << "<sample_rate>\n"
         << sample_rate_ << "\n</sample_rate>\n"
         << "<channels>\n"
         << channels_ << "\n</channels>\n"
         << "<frame_count>\n"
         << frames_written << "\n</frame_count>\n"
         << "<bytes_per_frame>\n"
         << bytes_per_sample_ << "\n</bytes_per_frame>\n"
         << "<is_float>\n"
         << 1 << "\n</is_float>\n";
    const std::string info_text = text.str();
    if (!info.write(info_text.data(), info_text.size()) || !data.commit())
        return fail();
    if (!info.commit())
    {
        std::remove(data_path.c_str());
        return fail();
    }
    return true;
}

} // namespace krel::audio
