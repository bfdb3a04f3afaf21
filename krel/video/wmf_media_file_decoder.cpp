#include "krel/video/wmf_media_file_decoder.h"

#include "krel/gl/gl_impl.h"
#include "krel/krel_assert.h"
#include "krel/monitoring/profiler_repository.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace krel::video
{

namespace
{

constexpr uint32_t fourcc_value(const char (&code)[5])
{
    return mf::fourcc_be(code);
}

uint16_t be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t codec_tag_of(const std::string& fourcc)
{
    uint32_t tag = 0;
    for (size_t i = 0; i < 4; ++i)
        tag = tag << 8 | (i < fourcc.size() ? uint8_t(fourcc[i]) : uint8_t(' '));
    return tag;
}

// Every picture goes through the converter with the Rec. 709 primaries (the
// matrix is the stream's, given to the converter at open), no field mode,
// untransposed.
void upload(yuv_hw_converter& converter, gl::texture_rectangle& texture, const void* data, int32_t width,
            int32_t height, int32_t format)
{
    converter.convert(texture, data, width, height, pixel_format(format), 0,
                      color_correction::primaries::rec_709, false);
}

void print(const std::string& text)
{
    std::cout << text << std::endl;
}

template <typename T> void print(const std::string& text, const T& value)
{
    std::cout << text << value << std::endl;
}

} // namespace

wmf_media_file_decoder::wmf_media_file_decoder()
{
    const mf::HRESULT com = mf::co_initialize();
    if (!KREL_ASSERT(mf::succeeded(com), "(((HRESULT)(res)) >= 0)"))
        print("CoInitializeEx error : ", com);
    const mf::HRESULT started = mf::startup();
    if (!KREL_ASSERT(mf::succeeded(started), "(((HRESULT)(res)) >= 0)"))
        print("MFStartup error : ", started);
}

wmf_media_file_decoder::~wmf_media_file_decoder()
{
    reset();
    if (mf::succeeded(mf::shutdown()))
        mf::co_uninitialize();
}

void wmf_media_file_decoder::reset()
{
    if (is_playing())
        set_speed(0.0);
    if (picture_rgba_.get_width() != 0 || picture_rgba_.get_height() != 0)
        picture_rgba_ = picture_rgba8();
    if (picture_rgb_.get_width() != 0 || picture_rgb_.get_height() != 0)
        picture_rgb_ = picture_rgb8();
    picture_rgba16_ = picture_rgba16();
    fourcc_.clear();
    file_path_.clear();
    frame_rate_ = 0.0;
    duration_ = 0.0;
    current_time_ = 0.0;
    speed_ = 0.0;
    pixel_format_ = media::pixel_format_rgb;
    bits_per_pixel_ = 32;
    codec_kind_ = kind_none;
    has_alpha_ = false;
    playing_ = false;
    seek_pending_ = false;
    seek_target_.reset();
    frame_times_.clear();
    in_frame_ = 0;
    out_frame_ = 0;
    loop_mode_ = -1;
    prores_swapped_ = false;
    texture_.reset_shared_data();
    frame_width_ = 0;
    frame_height_ = 0;
    prores_decoder_.reset();
    cineform_state_.buffer.reset();
    if (cineform_state_.decoder)
        cfhd::CFHD_CloseDecoder(cineform_state_.decoder);
    if (cineform_state_.metadata)
        cfhd::CFHD_CloseMetadata(cineform_state_.metadata);
    cineform_state_ = cineform_state{};
    audio_reader_.reset();
    reader_.reset();
    converter_.reset();
    converter_.set_yuv_matrix(yuv_matrix::from_primaries);
}

bool wmf_media_file_decoder::open_file(const std::string& path)
{
    print("wmf_media_file_decoder::open_file() - trying to open : " + path);
    reset();
    std::unique_ptr<mf::media_source_object> source;
    const mf::HRESULT made = mf::create_media_source(path, source);
    if (!mf::succeeded(made))
        print("wmf_media_file_decoder - Failed to create_media_source - error : ", made);
    else
        has_alpha_ = parse_mp4_metadata(source.get());
    source.reset();

    const mf::reader_attributes attributes{true};
    mf::HRESULT hr = mf::source_reader::create_from_url(path, &attributes, reader_);
    if (!mf::succeeded(hr))
        print("wmf_media_file_decoder - Failed to MFCreateSourceReaderFromURL - error : ", hr);
    file_path_ = path;
    if (!mf::succeeded(hr))
    {
        print("wmf_media_file_decoder::open_file() - failed with code  - error : ", hr);
        reset();
        return false;
    }

    mf::media_type audio;
    if (mf::succeeded(reader_->get_native_media_type(mf::first_audio_stream, 0, audio)))
    {
        audio_reader_ = std::make_unique<audio::wmf_audio_reader_module>(reader_.get());
        if (!audio_reader_->open_file())
            audio_reader_.reset();
    }

    hr = configure_decoder(mf::first_video_stream);
    prores_decoder_ = std::make_unique<prores_decoder>(0);
    prores_decoder_->set_codec_tag(codec_tag_of(fourcc_));
    if (!mf::succeeded(hr))
    {
        print("wmf_media_file_decoder - Failed to configure_decoder() - error : ", hr);
        print("wmf_media_file_decoder::open_file() - failed with code  - error : ", hr);
        // A failed open answers like a closed decoder.
        reset();
        return false;
    }
    reader_->get_frame_times(mf::first_video_stream, frame_times_);
    // The GPU converts the decoded YUV pictures with the stream's matrix;
    // the reader hands them over in the studio range.
    mf::media_type native;
    if (codec_kind_ == kind_decoded && pixel_format_ == media::pixel_format_p016 &&
        mf::succeeded(reader_->get_native_media_type(mf::first_video_stream, 0, native)))
    {
        const mf::yuv_encoding encoding =
            mf::resolve_yuv_encoding(native.yuv_matrix, native.nominal_range, frame_height_);
        converter_.set_yuv_matrix(encoding.matrix == mf::yuv_matrix_bt601    ? yuv_matrix::bt601
                                  : encoding.matrix == mf::yuv_matrix_bt2020 ? yuv_matrix::bt2020
                                                                             : yuv_matrix::bt709);
    }
    const bool first = process_next_frame();
    print("WMF - successfully opened  : " + file_path_ + (first ? "- processed successfully" : "- FAILED"));
    return true;
}

bool wmf_media_file_decoder::parse_mp4_metadata(const mf::media_source_object* source)
{
    if (!KREL_ASSERT(source != nullptr, "wmf_media_source != 0"))
        return false;
    print("Parsing Mp4-metadata");
    int32_t depth = 0;
    for (const mf::stream_descriptor& stream : source->streams)
    {
        for (const mf::media_type& type : stream.media_types)
        {
            for (const std::string& text : type.attribute_texts())
            {
                // Fields between ";" separators, counted from 0.
                std::vector<std::string> fields;
                size_t start = 0;
                for (int separators = 0; separators <= 99; ++separators)
                {
                    const size_t end = text.find(';', start);
                    fields.push_back(
                        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                    if (end == std::string::npos)
                        break;
                    start = end + 1;
                }
                if (fields.size() > 51)
                {
                    const int b0 = std::atoi(fields[48].c_str());
                    const int b1 = std::atoi(fields[49].c_str());
                    const int b2 = std::atoi(fields[50].c_str());
                    const int b3 = std::atoi(fields[51].c_str());
                    const int width = b0 * 256 + b1;
                    const int height = b2 * 256 + b3;
                    if (b0 >= 0 && b1 >= 0 && b2 >= 0 && b3 >= 0 && width >= 9 && width <= 65536 &&
                        height >= 9 && height <= 65536)
                    {
                        frame_width_ = uint32_t(width);
                        frame_height_ = uint32_t(height);
                        std::cout << "Parsed MP4 resolution :  " << width << " x " << height << std::endl;
                    }
                }
                if (fields.size() > 99)
                {
                    // The rest of the text after separator 98.
                    size_t at = 0;
                    for (int k = 0; k < 99; ++k)
                        at = text.find(';', at) + 1;
                    depth = std::atoi(text.c_str() + at);
                    print("bit depth : ", depth);
                    if (depth != 0)
                        break;
                }
            }
            if (depth != 0)
                break;
        }
        if (depth != 0)
            break;
    }
    print("Parsing Mp4-metadata - done");
    return depth == 32;
}

double wmf_media_file_decoder::get_duration_sec()
{
    if (!KREL_ASSERT(reader_ != nullptr, "reader_ != 0"))
        return -1.0;
    int64_t duration = 0;
    const mf::HRESULT hr = reader_->get_duration(duration);
    if (!mf::succeeded(hr))
    {
        print("get_duration_sec() - GetPresentationAttribute() failed : ", hr);
        return -1.0;
    }
    return double(duration) / 10'000'000.0;
}

mf::HRESULT wmf_media_file_decoder::configure_decoder(uint32_t stream)
{
    if (!KREL_ASSERT(reader_ != nullptr, "reader_ != 0"))
        return mf::E_FAIL;
    // The frame size of the native types, the last one winning.
    for (uint32_t index = 0;; ++index)
    {
        mf::media_type native;
        const mf::HRESULT hr = reader_->get_native_media_type(mf::first_video_stream, index, native);
        if (hr == mf::MF_E_NO_MORE_TYPES)
        {
            std::cout << "resolution : " << frame_width_ << "x" << frame_height_ << std::endl;
            break;
        }
        uint32_t width = 0;
        uint32_t height = 0;
        if (!mf::succeeded(hr) || !mf::succeeded(native.get_frame_size(width, height)))
            break;
        frame_width_ = width;
        frame_height_ = height;
    }
    const double duration = get_duration_sec();
    if (KREL_ASSERT(duration >= 0, "duration >= 0."))
        duration_ = duration;
    print("duration : ", duration_);

    mf::media_type native;
    mf::HRESULT hr = reader_->get_native_media_type(stream, 0, native);
    if (!mf::succeeded(hr))
        return hr;
    if (!native.has_subtype)
        return mf::MF_E_ATTRIBUTENOTFOUND;
    const uint32_t code = native.subtype;
    fourcc_.clear();
    for (int shift = 24; shift >= 0; shift -= 8)
        fourcc_ += char(code >> shift & 0xff);
    print("FOURCC : " + fourcc_);

    if (code == fourcc_value("apch") || code == fourcc_value("apcn") || code == fourcc_value("apco") ||
        code == fourcc_value("apcs") || code == fourcc_value("ap4h") || code == fourcc_value("ap4x"))
    {
        print("Apple ProRes detected");
        codec_kind_ = kind_prores;
        pixel_format_ = media::pixel_format_argb64;
    }
    else if (code == 0x43464844 || code == 0x44484643)
    {
        print("Cineform detected");
        codec_kind_ = kind_cineform;
        const cfhd::CFHD_Error opened = cfhd::CFHD_OpenDecoder(&cineform_state_.decoder);
        if (KREL_ASSERT(opened == cfhd::CFHD_ERROR_OKAY, "error == CFHD_ERROR_OKAY"))
            KREL_ASSERT(cfhd::CFHD_OpenMetadata(&cineform_state_.metadata) == cfhd::CFHD_ERROR_OKAY,
                        "error == CFHD_ERROR_OKAY");
        pixel_format_ = flag_a_ ? media::pixel_format_argb64 : media::pixel_format_bgr;
    }
    else
    {
        mf::media_type output;
        output.major = mf::major_type::video;
        bits_per_pixel_ = has_alpha_ ? 32 : 24;
        if (fourcc_.find("raw") != std::string::npos)
        {
            codec_kind_ = kind_uncompressed;
            pixel_format_ = has_alpha_ ? media::pixel_format_argb : media::pixel_format_rgb;
        }
        else if (fourcc_.find("rle") != std::string::npos)
        {
            codec_kind_ = kind_animation;
            pixel_format_ = has_alpha_ ? media::pixel_format_bgra : media::pixel_format_bgr;
        }
        else
        {
            codec_kind_ = kind_none;
            pixel_format_ = media::pixel_format_none;
            print("WMF - trying to set HDR format");
            output.subtype = mf::video_format_p010;
            output.has_subtype = true;
            hr = reader_->set_current_media_type(stream, output);
            if (mf::succeeded(hr))
            {
                pixel_format_ = media::pixel_format_p016;
                codec_kind_ = kind_decoded;
            }
            else
            {
                print("wmf_media_file_decoder - failed to set WMF internal HDR P010 conversion : ", hr);
                print("WMF - trying to set RGB32 format");
                output.subtype = mf::video_format_rgb32;
                hr = reader_->set_current_media_type(stream, output);
                if (!mf::succeeded(hr))
                {
                    print("wmf_media_file_decoder - failed to set WMF internal RGB32 conversion : ", hr);
                    return hr;
                }
                pixel_format_ = media::pixel_format_bgr32;
                codec_kind_ = kind_decoded;
            }
        }
        const mf::HRESULT selected = reader_->set_stream_selection(stream, true);
        if (!mf::succeeded(selected))
            print("wmf_media_file_decoder - SetStreamSelection() failed : ", selected);
        hr = mf::S_OK;
    }
    print("Pixel Format : " + media::get_pixel_format_name(pixel_format_));
    print("Has Alpha : ", has_alpha_ ? 1 : 0);
    return hr;
}

double wmf_media_file_decoder::get_frame_rate() const
{
    if (!reader_)
    {
        KREL_ASSERT(reader_ != nullptr, "reader_ != 0");
        return 0.0;
    }
    if (frame_rate_ > 0)
        return frame_rate_;
    mf::media_type native;
    const mf::HRESULT hr = reader_->get_native_media_type(mf::first_video_stream, 0, native);
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    bool have = false;
    if (hr == mf::MF_E_NO_MORE_TYPES)
    {
        print("get_frame_rate() - failed to getNativeMediaType(), no more types");
        have = true;
    }
    else if (!mf::succeeded(hr))
        print("get_frame_rate() - invalid stream number");
    else
        have = mf::succeeded(native.get_frame_rate(numerator, denominator));
    if (have && KREL_ASSERT(denominator > 0, "rate_denominator > 0"))
    {
        frame_rate_ = double(numerator) / double(denominator);
        print("Frame-rate : ", frame_rate_);
    }
    if (frame_rate_ <= 0)
    {
        const auto timing = probe_mp4_track_timing(file_path_, "vide", "CFHD");
        frame_rate_ = timing && timing->sample_duration > 0
                          ? double(float(double(timing->time_scale) / double(timing->sample_duration)))
                          : 0.0;
        print("Frame-rate : ", frame_rate_);
    }
    if (frame_rate_ <= 0)
    {
        frame_rate_ = 29.97;
        print("forcing frame_rate : ", 29.97);
    }
    return frame_rate_;
}

bool wmf_media_file_decoder::is_open() const
{
    return picture_rgba_.has_data() || picture_rgb_.has_data() || picture_rgba16_.has_data();
}

bool wmf_media_file_decoder::is_playing() const
{
    return is_open() && playing_;
}

void wmf_media_file_decoder::step_forward(int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i)
        process_next_frame();
}

void wmf_media_file_decoder::set_speed(double speed)
{
    if (!reader_)
        return;
    if (mf::succeeded(reader_->set_rate(float(speed))))
    {
        speed_ = speed;
        playing_ = speed != 0.0;
    }
}

void wmf_media_file_decoder::set_frame(int64_t frame, bool)
{
    if (!KREL_ASSERT(reader_ != nullptr, "reader_ != 0"))
        return;
    uint32_t characteristics = 0;
    reader_->get_characteristics(characteristics);
    if (!(characteristics & mf::media_source_can_seek))
        return;
    // The show's frame becomes the file's by the play mode (a looping clip
    // starts again past its out point, one played once holds its last
    // frame); the frame already shown is not decoded again (a held or
    // paused clip is sought to it every frame), and a running file a few
    // frames behind reads on to it at its next render instead of seeking.
    frame = get_file_frame(frame, false);
    const int64_t count = int64_t(get_frame_count());
    if (count > 0)
        frame = std::clamp<int64_t>(frame, 0, count - 1);
    if (!seek_pending_ && !seek_target_ && is_open())
    {
        const int64_t ahead = frame - get_current_frame(false);
        if (ahead == 0 || (is_playing() && ahead > 0 && ahead <= max_frames_read_on))
            return;
    }
    const int64_t position = frame_times_.empty() ? int64_t(double(frame) / get_frame_rate() * 10'000'000.0)
                                                  : frame_times_[size_t(std::max<int64_t>(frame, 0))];
    if (mf::succeeded(reader_->set_current_position(position)))
    {
        seek_pending_ = true;
        seek_target_ = position;
    }
}

int64_t wmf_media_file_decoder::frame_at(double seconds) const
{
    if (frame_times_.empty())
        // The nearest frame: a time stamp of 2.9999 frames is frame 3.
        return int64_t(std::llround(seconds * get_frame_rate()));
    // A few microseconds of rounding allowed, as the reader's seek does.
    const int64_t time = int64_t(std::llround(seconds * 10'000'000.0)) + 50;
    const auto after = std::upper_bound(frame_times_.begin(), frame_times_.end(), time);
    return after == frame_times_.begin() ? 0 : int64_t(after - frame_times_.begin()) - 1;
}

int64_t wmf_media_file_decoder::get_file_frame(int64_t frame, bool unfolded) const
{
    const int64_t count = int64_t(get_frame_count());
    if (count <= 0)
        return std::max<int64_t>(frame, 0);
    const int64_t first = std::min<int64_t>(in_frame_, count - 1);
    int64_t length = count - first;
    if (out_frame_ > 0 && out_frame_ < count && first < out_frame_)
        length = int64_t(out_frame_) - first + 1;
    const int64_t last = first + length - 1;
    switch (loop_mode_)
    {
    case media::loop_mode_loop:
        return frame >= 0 ? first + frame % length : last - (-frame - 1) % length;
    case media::loop_mode_ping_pong:
    case media::loop_mode_ping_pong_alt:
    {
        int64_t b = frame >= 0 ? frame : -frame - 1;
        if (!unfolded)
            b = (b / length) % 2 == 0 ? b % length : length - b % length - 1;
        return frame >= 0 ? first + b : last - b;
    }
    case media::loop_mode_once:
        return std::clamp(frame >= 0 ? frame + first : frame + last + 1, first, last);
    default:
        return std::clamp<int64_t>(frame, 0, count - 1);
    }
}

int64_t wmf_media_file_decoder::get_current_frame(bool) const
{
    return reader_ ? frame_at(current_time_) : 0;
}

uint32_t wmf_media_file_decoder::get_frame_count() const
{
    if (!reader_)
        return 0;
    return frame_times_.empty() ? uint32_t(duration_ * get_frame_rate() + 0.5) : uint32_t(frame_times_.size());
}

bool wmf_media_file_decoder::has_alpha() const
{
    return media_file_decoder::has_alpha() && has_alpha_;
}

uint32_t wmf_media_file_decoder::get_width() const
{
    if (codec_kind_ == kind_prores && frame_width_ != 0)
        return frame_width_;
    if (picture_rgba16_.has_data())
        return uint32_t(picture_rgba16_.get_width());
    if (picture_rgba_.has_data())
        return uint32_t(picture_rgba_.get_width());
    return uint32_t(picture_rgb_.get_width());
}

uint32_t wmf_media_file_decoder::get_height() const
{
    if (codec_kind_ == kind_prores && frame_height_ != 0)
        return frame_height_;
    if (picture_rgba16_.has_data())
        return uint32_t(picture_rgba16_.get_height());
    if (picture_rgba_.has_data())
        return uint32_t(picture_rgba_.get_height());
    return uint32_t(picture_rgb_.get_height());
}

int32_t wmf_media_file_decoder::get_codec() const
{
    switch (codec_kind_)
    {
    case kind_uncompressed:
        return 1;
    case kind_animation:
        return 7;
    case kind_prores:
        return 9;
    case kind_decoded:
        return 2;
    case kind_cineform:
        return 11;
    default:
        return -1;
    }
}

bool wmf_media_file_decoder::read_audio(const std::string& info_path, const std::string& data_path,
                                        media::audio_read_progress& progress)
{
    return audio_reader_ && audio_reader_->extract_audio_tracks_uncompressed(info_path, data_path, progress);
}

bool wmf_media_file_decoder::decode_cineform_sample(const uint8_t* data, uint32_t length, int32_t& error)
{
    auto& cf = cineform_state_;
    const uint32_t format = pixel_format_ == media::pixel_format_argb64 ? cfhd::CFHD_PIXEL_FORMAT_B64A
                            : has_alpha_                                ? cfhd::CFHD_PIXEL_FORMAT_BGRA
                                                                        : cfhd::CFHD_PIXEL_FORMAT_RG24;
    const int32_t resolution = 1; // full
    if (!cf.buffer || cf.resolution != resolution || cf.format != format)
    {
        cf.resolution = resolution;
        cf.format = format;
        int32_t width = 0;
        int32_t height = 0;
        error =
            cfhd::CFHD_PrepareToDecode(cf.decoder, 0, 0, format, resolution, 0, data,
                                       std::min<uint32_t>(length, 512), &width, &height, &cf.actual_format);
        if (error != cfhd::CFHD_ERROR_OKAY)
            return false;
        print("CFHD format : ", cf.actual_format);
        error = cfhd::CFHD_GetPixelSize(cf.actual_format, &cf.pixel_size);
        if (error == cfhd::CFHD_ERROR_OKAY)
            error = cfhd::CFHD_GetImagePitch(width, cf.actual_format, &cf.pitch);
        if (error != cfhd::CFHD_ERROR_OKAY)
            return false;
        uint32_t channels = 0;
        const bool stereo =
            cfhd::CFHD_GetSampleInfo(cf.decoder, data, length, cfhd::CFHD_SAMPLE_INFO_CHANNELS, &channels) !=
                cfhd::CFHD_ERROR_OKAY ||
            channels > 1;
        error = cfhd::CFHD_GetImageSize(width, height, cf.actual_format, stereo, &cf.image_size);
        if (error != cfhd::CFHD_ERROR_OKAY)
            return false;
        if (width > 0 && height > 0)
        {
            cf.width = width;
            cf.height = height;
            frame_width_ = uint32_t(width);
            frame_height_ = uint32_t(height);
        }
        std::cout << "Cineform resolution : " << width << "x" << height << std::endl;
        if (!cf.buffer || cf.capacity < cf.image_size)
        {
            cf.buffer.reset();
            void* block = std::aligned_alloc(16, (size_t(cf.image_size) + 15) / 16 * 16);
            if (!block)
            {
                error = cfhd::CFHD_ERROR_OUTOFMEMORY;
                return false;
            }
            cf.buffer = std::unique_ptr<uint8_t, void (*)(void*)>(static_cast<uint8_t*>(block), std::free);
            cf.capacity = cf.image_size;
        }
        uint32_t channel_count = 1;
        cfhd::CFHD_GetSampleInfo(cf.decoder, data, length, cfhd::CFHD_SAMPLE_INFO_CHANNELS, &channel_count);
        error = cfhd::CFHD_InitSampleMetadata(cf.metadata, data, length);
        const uint32_t prcs = 0x53435250, cpum = 0x4D555043, cact = 0x54434143, cmix = 0x58494D43,
                       cmvl = 0x4C564D43;
        if (error == cfhd::CFHD_ERROR_OKAY)
            error = cfhd::CFHD_SetActiveMetadata(cf.decoder, cf.metadata, prcs, 0xFFFF);
        if (error == cfhd::CFHD_ERROR_OKAY)
            error = cfhd::CFHD_SetActiveMetadata(cf.decoder, cf.metadata, cpum, 16);
        if (error == cfhd::CFHD_ERROR_OKAY && channel_count > 1)
        {
            error = cfhd::CFHD_SetActiveMetadata(cf.decoder, cf.metadata, cact, 3);
            if (error == cfhd::CFHD_ERROR_OKAY)
                error = cfhd::CFHD_SetActiveMetadata(cf.decoder, cf.metadata, cmix, 0);
            if (error == cfhd::CFHD_ERROR_OKAY)
                error = cfhd::CFHD_SetActiveMetadata(cf.decoder, cf.metadata, cmvl, 0);
        }
        if (error != cfhd::CFHD_ERROR_OKAY)
            return false;
    }
    error = cfhd::CFHD_DecodeSample(cf.decoder, data, length, cf.buffer.get(), cf.pitch);
    return error == cfhd::CFHD_ERROR_OKAY;
}

void wmf_media_file_decoder::apply_size_limit()
{
    // Limits are known once a GL context was made; none before.
    const int32_t max_width = std::max(gl::get_max_framebuffer_width(), 0);
    const int32_t max_height = std::max(gl::get_max_framebuffer_height(), 0);
    if (max_width == 0 || max_height == 0)
        return;
    const int32_t width = int32_t(get_width());
    const int32_t height = int32_t(get_height());
    if (width <= max_width && height <= max_height)
        return;
    const int32_t w = std::min(width, max_width);
    const int32_t h = std::min(height, max_height);
    if (picture_rgb_.has_data())
    {
        // Only RGB bytes can be scaled as pixels; P010 planes are left to
        // the converter's own limit.
        if (pixel_format_ != media::pixel_format_p016)
        {
            picture_rgb8 scaled;
            picture_rgb_.resize_to(scaled, w, h, 2);
            picture_rgb_ = std::move(scaled);
        }
    }
    else if (picture_rgba_.has_data())
    {
        picture_rgba8 scaled;
        picture_rgba_.resize_to(scaled, w, h, 2);
        picture_rgba_ = std::move(scaled);
    }
    else if (picture_rgba16_.has_data())
    {
        picture_rgba16 scaled;
        picture_rgba16_.resize_to(scaled, w, h, 2);
        picture_rgba16_ = std::move(scaled);
    }
}

bool wmf_media_file_decoder::process_next_frame()
{
    if (!KREL_ASSERT(reader_ != nullptr, "reader_ != 0"))
        return false;
    if (codec_kind_ == kind_prores && frame_width_ != 0 && frame_height_ != 0)
    {
        const uint32_t bytes_per_row =
            prores_decoder::get_bytes_per_row(int32_t(frame_width_), prores_format_b64a);
        if (picture_rgba16_.get_width() != int32_t(bytes_per_row / 8) ||
            picture_rgba16_.get_height() != int32_t(frame_height_) || !picture_rgba16_.has_data())
            picture_rgba16_.reset(int32_t(bytes_per_row / 8), int32_t(frame_height_));
        prores_buffer_ = {reinterpret_cast<uint8_t*>(picture_rgba16_.get_data()), bytes_per_row,
                          prores_format_b64a, int32_t(frame_width_), int32_t(frame_height_)};
    }

    for (;;)
    {
        reader_->set_stream_selection(mf::first_video_stream, true);
        uint32_t index = 0;
        uint32_t flags = 0;
        int64_t time = 0;
        std::shared_ptr<mf::sample> sample;
        mf::HRESULT hr = reader_->read_sample(mf::first_video_stream, 0, &index, &flags, &time, &sample);
        // At the end of the stream the reader gives no time: the last frame
        // and its time stay.
        if (sample || !(flags & mf::reader_flag_end_of_stream))
            current_time_ = double(time) / 10'000'000.0;
        if (!mf::succeeded(hr))
        {
            print("wmf_media_file_decoder::process_next_frame() - failed to read frame sample : ", hr);
            return false;
        }
        seek_pending_ = false;
        if (flags & mf::reader_flag_end_of_stream)
            set_speed(0.0);
        if (flags & mf::reader_flag_native_media_type_changed)
            hr = configure_decoder(index);
        if (!sample)
            return true;

        uint32_t total = 0;
        std::shared_ptr<mf::media_buffer> buffer;
        if (!mf::succeeded(hr) || !mf::succeeded(hr = sample->get_total_length(&total)))
        {
            print("wmf_media_file_decoder::process_next_frame() - GetTotalLength() failed : ", hr);
            return false;
        }
        if (!mf::succeeded(hr = sample->convert_to_contiguous_buffer(&buffer)))
        {
            print("wmf_media_file_decoder::process_next_frame() - ConvertToContiguousBuffer() failed : ", hr);
            return false;
        }
        uint8_t* data = nullptr;
        uint32_t length = 0;
        buffer->lock(&data, nullptr, &length);
        bool result = true;
        bool limited = true;
        if (codec_kind_ == kind_cineform)
        {
            limited = false;
            if (pixel_format_ != media::pixel_format_argb64)
                pixel_format_ = has_alpha_ ? media::pixel_format_bgra : media::pixel_format_bgr;
            int32_t error = 0;
            if (decode_cineform_sample(data, length, error) && cineform_state_.width > 0 &&
                cineform_state_.height > 0)
            {
                const auto& cf = cineform_state_;
                const auto copy_rows = [&](uint8_t* target, size_t row)
                {
                    for (int32_t y = 0; y < cf.height; ++y)
                        std::memcpy(target + size_t(y) * row, cf.buffer.get() + size_t(y) * size_t(cf.pitch),
                                    row);
                };
                if (cf.format == cfhd::CFHD_PIXEL_FORMAT_B64A)
                {
                    if (picture_rgba16_.get_width() != cf.width ||
                        picture_rgba16_.get_height() != cf.height || !picture_rgba16_.has_data())
                        picture_rgba16_.reset(cf.width, cf.height);
                    copy_rows(reinterpret_cast<uint8_t*>(picture_rgba16_.get_data()), size_t(cf.width) * 8);
                }
                else if (cf.format == cfhd::CFHD_PIXEL_FORMAT_BGRA)
                {
                    if (picture_rgba_.get_width() != cf.width || picture_rgba_.get_height() != cf.height ||
                        !picture_rgba_.has_data())
                        picture_rgba_.reset(cf.width, cf.height);
                    copy_rows(picture_rgba_.get_data(), size_t(cf.width) * 4);
                }
                else
                {
                    if (picture_rgb_.get_width() != cf.width || picture_rgb_.get_height() != cf.height ||
                        !picture_rgb_.has_data())
                        picture_rgb_.reset(cf.width, cf.height);
                    copy_rows(picture_rgb_.get_data(), size_t(cf.width) * 3);
                }
            }
        }
        else if (frame_width_ == 0 || frame_height_ == 0)
            limited = false;
        else if (codec_kind_ == kind_prores)
        {
            if (prores_decoder_ && prores_buffer_.base_address &&
                prores_decoder_->decode_frame(data, length, prores_buffer_) == 0)
                prores_swapped_ = false;
        }
        else if (codec_kind_ == kind_animation)
        {
            const int32_t w = int32_t(frame_width_);
            const int32_t h = int32_t(frame_height_);
            if (bits_per_pixel_ == 32)
            {
                if (picture_rgba_.get_width() != w || picture_rgba_.get_height() != h ||
                    !picture_rgba_.has_data())
                    picture_rgba_.reset(w, h);
                decode_animation_sample(data, length, picture_rgba_.get_data(), w, h, bits_per_pixel_);
            }
            else
            {
                if (picture_rgb_.get_width() != w || picture_rgb_.get_height() != h ||
                    !picture_rgb_.has_data())
                    picture_rgb_.reset(w, h);
                decode_animation_sample(data, length, picture_rgb_.get_data(), w, h, bits_per_pixel_);
            }
        }
        else
        {
            const int32_t w = int32_t(frame_width_);
            const int32_t h = int32_t(frame_height_);
            picture_rgba_.set_from_buffer(data, length, w, h, 16);
            if (!picture_rgba_.has_data())
                picture_rgb_.set_from_buffer(data, length, w, h, 16);
            if (!picture_rgba_.has_data() && !picture_rgb_.has_data())
            {
                print("ERROR : Could not validate that buffer size correlates with frame dimensions");
                std::cout << "total_length = " << length << " frame_width_ = " << frame_width_
                          << " frame_height_ = " << frame_height_ << std::endl;
                result = false;
                limited = false;
            }
        }
        if (limited)
            apply_size_limit();
        buffer->unlock();

        // A seek of compressed samples starts at the key frame before the
        // frame asked for: decode on up to it.
        if (result && seek_target_)
        {
            // Listed frames are sought by their own time; otherwise half a
            // frame of the rate is allowed.
            const double rate = get_frame_rate();
            const int64_t slack = !frame_times_.empty() ? 50 : rate > 0 ? int64_t(5'000'000.0 / rate) : 0;
            if (sample->get_time() + slack < *seek_target_)
                continue;
            seek_target_.reset();
        }
        return result;
    }
}

bool wmf_media_file_decoder::render_frame(gl::texture_rectangle& texture, int32_t frame, bool force)
{
    if (!reader_)
        return false;
    if (!is_playing() || seek_pending_)
        return get_texture(texture);
    // A running file follows the frame asked for: reading one sample per
    // call would run ahead of a show that draws more often than the file's
    // rate (and one frame ahead from the start: opening reads the first).
    const int64_t current = get_current_frame(false);
    const int64_t wanted = std::max<int64_t>(get_file_frame(frame, false), 0);
    if (wanted < current || wanted - current > max_frames_read_on)
    {
        set_frame(wanted, true);
        return get_texture(texture);
    }
    for (int64_t read = get_current_frame(false); read < wanted && is_playing(); read = get_current_frame(false))
        if (!process_next_frame() || get_current_frame(false) <= read)
            break;
    hold_picture_ = true;
    const bool uploaded = get_texture(texture);
    hold_picture_ = false;
    return uploaded;
}

bool wmf_media_file_decoder::get_texture(gl::texture_rectangle& texture)
{
    monitoring::profiler_scope scope("wmf::get_texture");
    if ((is_playing() && !hold_picture_) || seek_pending_)
        process_next_frame();
    converter_.set_high_precision(flag_a_);
    if (codec_kind_ == kind_prores)
    {
        if (!picture_rgba16_.has_data() || pixel_format_ != media::pixel_format_argb64)
            return false;
        // Swapped once per decoded picture: a second upload of the same
        // picture (paused) must not turn it back.
        if (!prores_swapped_)
        {
            monitoring::profiler_scope swap_scope("ProRes Endian swap");
            uint16_t* values = picture_rgba16_.get_data();
            const int64_t count = int64_t(picture_rgba16_.get_width()) * picture_rgba16_.get_height() * 4;
#pragma omp parallel for schedule(static)
            for (int64_t i = 0; i < count; ++i)
                values[i] = uint16_t(values[i] << 8 | values[i] >> 8);
            prores_swapped_ = true;
        }
        upload(converter_, texture, picture_rgba16_.get_data(), picture_rgba16_.get_width(),
               picture_rgba16_.get_height(), media::pixel_format_argb64);
        if (texture.get_width() != int32_t(frame_width_) || texture.get_height() != int32_t(frame_height_))
        {
            gl::texture_rectangle sized(true);
            converter_.crop_tex(sized, texture, int32_t(frame_width_), int32_t(frame_height_));
            texture = sized;
        }
        return true;
    }
    if (codec_kind_ == kind_cineform)
    {
        if (pixel_format_ == media::pixel_format_argb64 && picture_rgba16_.has_data())
            upload(converter_, texture, picture_rgba16_.get_data(), picture_rgba16_.get_width(),
                   picture_rgba16_.get_height(), media::pixel_format_argb64);
        else if (has_alpha_)
            upload(converter_, texture, picture_rgba_.get_data(), picture_rgba_.get_width(),
                   picture_rgba_.get_height(), media::pixel_format_bgra);
        else
            upload(converter_, texture, picture_rgb_.get_data(), picture_rgb_.get_width(),
                   picture_rgb_.get_height(), media::pixel_format_bgr);
        return true;
    }
    if (picture_rgba_.has_data())
        upload(converter_, texture, picture_rgba_.get_data(), picture_rgba_.get_width(),
               picture_rgba_.get_height(), pixel_format_);
    else if (picture_rgb_.has_data())
        upload(converter_, texture, picture_rgb_.get_data(), picture_rgb_.get_width(),
               picture_rgb_.get_height(), pixel_format_);
    else
        return false;
    texture.flipped_ = true;
    return true;
}

bool wmf_media_file_decoder::get_picture(picture_rgba8& target, int32_t& format)
{
    format = pixel_format_;
    return get_picture(target);
}

bool wmf_media_file_decoder::get_picture(picture_rgba8& target)
{
    if (!picture_rgba_.has_data())
        return false;
    target = picture_rgba_;
    if (codec_kind_ != kind_cineform)
        target.flip_vertical();
    return true;
}

bool wmf_media_file_decoder::get_picture_rgb(picture_rgb8& target, int32_t& format)
{
    format = pixel_format_ == media::pixel_format_bgr32   ? media::pixel_format_bgr
             : pixel_format_ == media::pixel_format_rgb32 ? media::pixel_format_rgb
                                                          : pixel_format_;
    return get_picture_rgb(target);
}

bool wmf_media_file_decoder::get_picture_rgb(picture_rgb8& target)
{
    if (picture_rgba_.has_data())
        rgba_to_rgb(picture_rgba_, target);
    else if (picture_rgb_.has_data())
        target = picture_rgb_;
    else
        return false;
    if (codec_kind_ != kind_cineform)
        target.flip_vertical();
    return true;
}

std::optional<mp4_track_timing>
probe_mp4_track_timing(const std::string& path, const std::string& handler_type, const std::string& codec)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
    {
        // The walk has nothing to read: no timing (the caller falls back).
        std::printf("Could not open %s for input\n", path.c_str());
        return std::nullopt;
    }
    std::fseek(file, 0, SEEK_END);
    const long end_of_file = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    const auto read32 = [&](uint32_t& value)
    {
        uint8_t b[4];
        if (std::fread(b, 1, 4, file) != 4)
            return false;
        value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    };
    const auto read_type = [&](std::string& type)
    {
        char b[4];
        if (std::fread(b, 1, 4, file) != 4)
            return false;
        type.assign(b, 4);
        return true;
    };
    const auto valid_type = [](const std::string& type)
    {
        for (const char c : type)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ')
                return false;
        return true;
    };

    std::optional<mp4_track_timing> result;
    std::string current_handler;
    uint32_t media_time_scale = 0;
    int64_t last_valid_size = 0;
    for (;;)
    {
        const long start = std::ftell(file);
        uint32_t size32 = 0;
        std::string type;
        if (!read32(size32) || !read_type(type))
            break;
        int64_t size = size32;
        int64_t header = 8;
        if (size32 == 1)
        {
            uint32_t high = 0;
            uint32_t low = 0;
            if (!read32(high) || !read32(low))
                break;
            size = int64_t(uint64_t(high) << 32 | low);
            header = 16;
        }
        if (!valid_type(type))
        {
            // Move on by the size of the last valid box less 16, when that
            // moves forward inside the file.
            const int64_t step = last_valid_size - 16;
            if (step <= 0 || std::ftell(file) + step >= end_of_file)
                break;
            std::fseek(file, long(step), SEEK_CUR);
            continue;
        }
        // A size that does not cover its own header, or runs past the end,
        // would never advance the walk or would read outside the file.
        if (size < header || size > int64_t(end_of_file) - start)
            break;
        last_valid_size = size;
        const long box_end = long(start + size);
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "dinf" ||
            type == "stbl" || type == "gmin" || type == "alis")
            continue; // the next header is the first child
        if (type == "mdhd")
        {
            uint32_t fields[6] = {};
            bool ok = true;
            for (uint32_t& f : fields)
                ok = ok && read32(f);
            if (ok)
                media_time_scale = fields[3];
        }
        else if (type == "hdlr")
        {
            // The media handler names the track; a data handler ("dhlr",
            // whose subtype is "alis" or "url ") says where its data lies.
            uint32_t skip = 0;
            std::string component;
            std::string subtype;
            if (read32(skip) && read_type(component) && read_type(subtype) && subtype != "alis" &&
                component != "dhlr")
                current_handler = subtype;
        }
        else if (current_handler == handler_type && type == "stsd")
        {
            uint32_t skip = 0;
            std::string format;
            if (read32(skip) && read32(skip) && read32(skip) && read_type(format) && format != codec)
                current_handler.clear();
        }
        else if (current_handler == handler_type && type == "stts")
        {
            uint32_t skip = 0;
            uint32_t entries = 0;
            mp4_track_timing timing;
            timing.time_scale = media_time_scale;
            if (read32(skip) && read32(entries))
                for (uint32_t i = 0; i < entries && std::ftell(file) + 8 <= box_end; ++i)
                {
                    uint32_t count = 0;
                    uint32_t duration = 0;
                    if (!read32(count) || !read32(duration))
                        break;
                    if (count > 1)
                        timing.sample_duration = duration;
                }
            if (timing.sample_duration > 0)
            {
                result = timing;
                break;
            }
        }
        std::fseek(file, box_end, SEEK_SET);
    }
    std::fclose(file);
    return result;
}

void decode_animation_sample(const uint8_t* data, uint32_t length, uint8_t* picture, int32_t width,
                             int32_t height, int32_t bits_per_pixel)
{
    if (!KREL_ASSERT(bits_per_pixel == 24 || bits_per_pixel == 32, "bpp == 24 || bpp == 32") || length < 14 ||
        !data || !picture || width <= 0 || height <= 0)
        return;
    const int64_t bytes = bits_per_pixel / 8;
    const int64_t stride = int64_t(width) * bytes;
    const int64_t total = stride * height;
    const int64_t size = length;
    int64_t pos = 4;
    const uint16_t header = be16(data + pos);
    pos += 2;
    int64_t start_line = 0;
    int64_t line_count = height;
    if (header & 0x0008)
    {
        start_line = be16(data + pos);
        pos += 4;
        line_count = be16(data + pos);
        pos += 4;
    }
    // Reading n bytes needs n bytes left.
    const auto have = [&](int64_t n, const char* expression)
    { return report_assertion(pos + n <= size, expression, __FILE__, __LINE__); };
    const auto inside = [&](int64_t end) { return end >= 0 && end <= total; };
    int64_t line = stride * start_line;
    for (int64_t l = 0; l < line_count; ++l, line += stride)
    {
        if (!have(1, "buffer_pos + 1 < buffer_size"))
            return;
        int64_t out = line + (int64_t(data[pos++]) - 1) * bytes;
        for (;;)
        {
            if (!have(1, "buffer_pos + 1 < buffer_size"))
                return;
            const int code = int8_t(data[pos++]);
            if (code == -1)
                break;
            if (code == 0)
            {
                if (!have(1, "buffer_pos + 1 < buffer_size"))
                    return;
                out += (int64_t(data[pos++]) - 1) * bytes;
                if (!inside(out))
                    return;
                continue;
            }
            const int64_t count = code > 0 ? code : -code;
            if (!inside(out) || !inside(out + count * bytes))
                return;
            const auto read_pixel = [&](uint8_t* target)
            {
                // Stored alpha first, then red, green, blue; written blue,
                // green, red, then alpha.
                uint8_t alpha = 0;
                if (bytes == 4)
                    alpha = data[pos++];
                target[2] = data[pos++];
                target[1] = data[pos++];
                target[0] = data[pos++];
                if (bytes == 4)
                    target[3] = alpha;
            };
            if (code > 0)
                for (int64_t k = 0; k < count; ++k)
                {
                    if (!have(bytes, "buffer_pos + depth < buffer_size"))
                        return;
                    read_pixel(picture + out);
                    out += bytes;
                }
            else
            {
                if (!have(bytes, "buffer_pos + depth < buffer_size"))
                    return;
                uint8_t pixel[4];
                read_pixel(pixel);
                for (int64_t k = 0; k < count; ++k, out += bytes)
                    std::memcpy(picture + out, pixel, size_t(bytes));
            }
        }
    }
}

} // namespace krel::video
