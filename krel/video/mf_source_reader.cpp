#include "krel/video/mf_source_reader.h"

#include "krel/video/picture_scaler.h"

#include "krel/log_stream.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>

namespace krel::mf
{

namespace
{

std::atomic<bool> p010_output{true};

// Compressed samples waiting for a stream nobody reads are kept up to this
// many; older ones go.
constexpr size_t max_queued_packets = 4096;

constexpr AVRational hundred_ns = {1, 10'000'000};

void quiet_ffmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | (v >> 8 & 0xff00) | (v << 8 & 0xff0000) | (v << 24);
}

bool is_quicktime_family(const AVFormatContext* format)
{
    return format->iformat && std::strstr(format->iformat->name, "mov") != nullptr;
}

// The subtype of a video stream: the standard subtypes of the codecs Media
// Foundation knows, otherwise the container's four-character code as written
// in the file (read most significant byte first).
uint32_t video_subtype(const AVCodecParameters* par)
{
    switch (par->codec_id)
    {
    case AV_CODEC_ID_H264:
        return video_format_h264;
    case AV_CODEC_ID_HEVC:
        return video_format_hevc;
    default:
        break;
    }
    if (par->codec_tag != 0)
        return swap32(par->codec_tag);
    switch (par->codec_id)
    {
    case AV_CODEC_ID_PRORES:
    {
        static const char* const tags[] = {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"};
        const int profile = par->profile >= 0 && par->profile <= 5 ? par->profile : 3;
        const char* t = tags[profile];
        return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
               uint8_t(t[3]);
    }
    case AV_CODEC_ID_CFHD:
        return fourcc_be("CFHD");
    case AV_CODEC_ID_QTRLE:
        return fourcc_be("rle ");
    case AV_CODEC_ID_RAWVIDEO:
        return fourcc_be("raw ");
    default:
    {
        const char* name = avcodec_get_name(par->codec_id);
        char code[5] = {' ', ' ', ' ', ' ', 0};
        for (int i = 0; i < 4 && name[i]; ++i)
            code[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
        return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
               uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
    }
    }
}

uint32_t audio_subtype(const AVCodecParameters* par)
{
    switch (par->codec_id)
    {
    case AV_CODEC_ID_AAC:
        return 0x1610;
    case AV_CODEC_ID_MP3:
        return 0x55;
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE:
        return audio_format_float;
    default:
        return par->codec_tag != 0 ? par->codec_tag : audio_format_pcm;
    }
}

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    put16(out, at, v >> 16);
    put16(out, at + 2, v & 0xffff);
}

// The "stsd" box of a QuickTime/MP4 video stream, its one visual sample
// entry filled from the stream's parameters.
std::vector<uint8_t> visual_sample_description(const AVCodecParameters* par, uint32_t subtype)
{
    std::vector<uint8_t> box(102, 0);
    put32(box, 0, uint32_t(box.size()));
    std::memcpy(box.data() + 4, "stsd", 4);
    put32(box, 12, 1);
    put32(box, 16, uint32_t(box.size() - 16));
    put32(box, 20, par->codec_tag != 0 ? swap32(par->codec_tag) : subtype);
    put16(box, 30, 1);
    put16(box, 48, uint32_t(std::clamp(par->width, 0, 65535)));
    put16(box, 50, uint32_t(std::clamp(par->height, 0, 65535)));
    put32(box, 52, 0x00480000);
    put32(box, 56, 0x00480000);
    put16(box, 64, 1);
    put16(box, 98, uint32_t(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24));
    put16(box, 100, 0xffff);
    return box;
}

bool valid_rate(AVRational r)
{
    return r.num > 0 && r.den > 0;
}

uint32_t matrix_of(AVColorSpace space)
{
    switch (space)
    {
    case AVCOL_SPC_BT709:
        return yuv_matrix_bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return yuv_matrix_bt601;
    case AVCOL_SPC_SMPTE240M:
        return yuv_matrix_smpte240m;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return yuv_matrix_bt2020;
    default:
        return yuv_matrix_unknown;
    }
}

uint32_t range_of(AVColorRange range)
{
    return range == AVCOL_RANGE_JPEG   ? nominal_range_full
           : range == AVCOL_RANGE_MPEG ? nominal_range_studio
                                       : nominal_range_unknown;
}

// A file read for the time stamps of its packets only: while `skip` is set,
// reads hand back the bytes asked for without reading them (the QuickTime
// family keeps every time stamp in its header's tables).
struct stamp_reader
{
    std::FILE* file = nullptr;
    int64_t size = 0;
    int64_t position = 0;
    bool skip = false;

    static int read(void* opaque, uint8_t* buffer, int wanted)
    {
        auto* self = static_cast<stamp_reader*>(opaque);
        if (self->position >= self->size)
            return AVERROR_EOF;
        int n = int(std::min<int64_t>(wanted, self->size - self->position));
        if (!self->skip)
        {
            if (std::fseek(self->file, long(self->position), SEEK_SET) != 0)
                return AVERROR(EIO);
            n = int(std::fread(buffer, 1, size_t(n), self->file));
            if (n <= 0)
                return AVERROR_EOF;
        }
        self->position += n;
        return n;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<stamp_reader*>(opaque);
        switch (whence & ~AVSEEK_FORCE)
        {
        case AVSEEK_SIZE:
            return self->size;
        case SEEK_SET:
            self->position = offset;
            break;
        case SEEK_CUR:
            self->position += offset;
            break;
        case SEEK_END:
            self->position = self->size + offset;
            break;
        default:
            return -1;
        }
        return self->position;
    }
};

// The presentation time stamps (the stream's units, ascending, each once) of
// the packets of one stream, from a demuxer of its own. With `headers_only`
// the sample data is not read, and the scan counts only when it found every
// packet the header's tables list (a fragmented file lists fewer).
bool scan_packet_times(const std::string& url, int index, bool headers_only, std::vector<int64_t>& times,
                       int max_packets = -1)
{
    times.clear();
    stamp_reader source;
    source.file = std::fopen(url.c_str(), "rb");
    if (!source.file)
        return false;
    std::fseek(source.file, 0, SEEK_END);
    source.size = int64_t(std::ftell(source.file));
    constexpr int buffer_size = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(buffer_size));
    AVIOContext* io =
        buffer ? avio_alloc_context(buffer, buffer_size, 0, &source, stamp_reader::read, nullptr, stamp_reader::seek)
               : nullptr;
    AVFormatContext* format = io ? avformat_alloc_context() : nullptr;
    bool ok = false;
    if (format)
    {
        format->pb = io;
        if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) >= 0)
        {
            if (index >= 0 && unsigned(index) < format->nb_streams)
            {
                for (unsigned i = 0; i < format->nb_streams; ++i)
                    if (int(i) != index)
                        format->streams[i]->discard = AVDISCARD_ALL;
                const int listed = avformat_index_get_entries_count(format->streams[index]);
                source.skip = headers_only;
                AVPacket* packet = av_packet_alloc();
                int packets = 0;
                while (packet && (max_packets < 0 || packets < max_packets) && av_read_frame(format, packet) >= 0)
                {
                    if (packet->stream_index == index)
                    {
                        ++packets;
                        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                        if (ts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_DISCARD))
                            times.push_back(ts);
                    }
                    av_packet_unref(packet);
                }
                av_packet_free(&packet);
                ok = !times.empty() && (!headers_only || packets == listed);
            }
            avformat_close_input(&format);
        }
        else
            format = nullptr; // freed by the failed open
    }
    if (io)
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    else
        av_free(buffer);
    std::fclose(source.file);
    if (!ok)
    {
        times.clear();
        return false;
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return true;
}

// Whether the first few hundred frames of a stream keep one spacing (within
// a tick and a percent): a file whose header gives one rate may still vary.
bool starts_at_one_rate(const std::string& url, int index)
{
    std::vector<int64_t> times;
    if (!scan_packet_times(url, index, false, times, 300) || times.size() < 3)
        return true;
    int64_t low = INT64_MAX;
    int64_t high = 0;
    for (size_t i = 1; i < times.size(); ++i)
    {
        low = std::min(low, times[i] - times[i - 1]);
        high = std::max(high, times[i] - times[i - 1]);
    }
    return high - low <= std::max<int64_t>(1, low / 100);
}

media_type native_type(const AVFormatContext* format, const AVStream* stream)
{
    media_type type;
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
    {
        type.major = major_type::video;
        type.subtype = video_subtype(par);
        type.has_subtype = true;
        if (par->width > 0 && par->height > 0)
        {
            type.has_frame_size = true;
            type.frame_size = uint64_t(uint32_t(par->width)) << 32 | uint32_t(par->height);
        }
        AVRational rate = stream->avg_frame_rate;
        if (!valid_rate(rate))
            rate = stream->r_frame_rate;
        if (valid_rate(rate))
        {
            type.has_frame_rate = true;
            type.frame_rate = uint64_t(uint32_t(rate.num)) << 32 | uint32_t(rate.den);
        }
        type.yuv_matrix = matrix_of(par->color_space);
        type.nominal_range = range_of(par->color_range);
        if (is_quicktime_family(format))
            type.sample_description = visual_sample_description(par, type.subtype);
    }
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
    {
        type.major = major_type::audio;
        type.subtype = audio_subtype(par);
        type.has_subtype = true;
        type.samples_per_second = uint32_t(std::max(par->sample_rate, 0));
        type.channels = uint32_t(std::max(par->ch_layout.nb_channels, 0));
        type.bits_per_sample = uint32_t(std::max(par->bits_per_coded_sample, 0));
    }
    return type;
}

bool is_usable_stream(const AVStream* stream)
{
    const auto kind = stream->codecpar->codec_type;
    if (kind == AVMEDIA_TYPE_VIDEO)
        return !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    return kind == AVMEDIA_TYPE_AUDIO;
}

HRESULT open_format(const std::string& url, AVFormatContext*& format)
{
    quiet_ffmpeg();
    format = nullptr;
    const int opened = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
    if (opened < 0)
        return opened == AVERROR(ENOENT) || opened == AVERROR(EACCES) ? MF_E_FILE_NOT_FOUND
                                                                      : MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (avformat_find_stream_info(format, nullptr) < 0)
    {
        avformat_close_input(&format);
        return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    }
    return S_OK;
}

// The first usable stream of a kind; -1 when none.
int first_stream_of(const AVFormatContext* format, AVMediaType kind)
{
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == kind && is_usable_stream(format->streams[i]))
            return int(i);
    return -1;
}

} // namespace

yuv_encoding resolve_yuv_encoding(uint32_t matrix, uint32_t range, uint32_t height)
{
    yuv_encoding encoding;
    encoding.matrix = matrix != yuv_matrix_unknown ? matrix : height <= 576 ? yuv_matrix_bt601 : yuv_matrix_bt709;
    encoding.full_range = range == nominal_range_full;
    return encoding;
}

yuv_encoding resolve_ffmpeg_encoding(int color_space, int color_range, uint32_t height)
{
    return resolve_yuv_encoding(matrix_of(AVColorSpace(color_space)), range_of(AVColorRange(color_range)), height);
}

int scaler_color_space(uint32_t matrix)
{
    switch (matrix)
    {
    case yuv_matrix_bt601:
        return SWS_CS_ITU601;
    case yuv_matrix_smpte240m:
        return SWS_CS_SMPTE240M;
    case yuv_matrix_bt2020:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU709;
    }
}

HRESULT media_type::get_frame_size(uint32_t& width, uint32_t& height) const
{
    if (!has_frame_size)
        return MF_E_ATTRIBUTENOTFOUND;
    width = uint32_t(frame_size >> 32);
    height = uint32_t(frame_size);
    return S_OK;
}

HRESULT media_type::get_frame_rate(uint32_t& numerator, uint32_t& denominator) const
{
    if (!has_frame_rate)
        return MF_E_ATTRIBUTENOTFOUND;
    numerator = uint32_t(frame_rate >> 32);
    denominator = uint32_t(frame_rate);
    return S_OK;
}

std::vector<std::string> media_type::attribute_texts() const
{
    std::vector<std::string> texts;
    texts.push_back(major == major_type::video   ? "{73646976-0000-0010-8000-00AA00389B71}"
                    : major == major_type::audio ? "{73647561-0000-0010-8000-00AA00389B71}"
                                                 : "{00000000-0000-0000-0000-000000000000}");
    if (has_subtype)
    {
        char guid[64];
        std::snprintf(guid, sizeof guid, "{%08X-0000-0010-8000-00AA00389B71}", subtype);
        texts.push_back(guid);
    }
    if (has_frame_size)
        texts.push_back(std::to_string(frame_size));
    if (has_frame_rate)
        texts.push_back(std::to_string(frame_rate));
    if (samples_per_second != 0)
        texts.push_back(std::to_string(samples_per_second));
    if (channels != 0)
        texts.push_back(std::to_string(channels));
    if (!sample_description.empty())
    {
        std::string text;
        for (size_t i = 0; i < sample_description.size(); ++i)
            text += (i ? "; " : "") + std::to_string(sample_description[i]);
        texts.push_back(text);
    }
    return texts;
}

HRESULT create_wave_format(const media_type& type, wave_format& format)
{
    if (type.major != major_type::audio || type.channels == 0 || type.samples_per_second == 0)
        return MF_E_INVALIDMEDIATYPE;
    format.format_tag = uint16_t(type.subtype);
    format.channels = uint16_t(type.channels);
    format.samples_per_sec = type.samples_per_second;
    format.bits_per_sample = uint16_t(type.bits_per_sample);
    format.block_align = uint16_t(type.channels * type.bits_per_sample / 8);
    format.avg_bytes_per_sec = format.block_align * type.samples_per_second;
    format.cb_size = 0;
    return S_OK;
}

HRESULT media_buffer::lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length)
{
    if (locked_)
        return MF_E_INVALIDREQUEST;
    locked_ = true;
    if (data)
        *data = bytes_.data();
    if (max_length)
        *max_length = uint32_t(bytes_.size());
    if (current_length)
        *current_length = uint32_t(bytes_.size());
    return S_OK;
}

HRESULT media_buffer::unlock()
{
    if (!locked_)
        return MF_E_INVALIDREQUEST;
    locked_ = false;
    return S_OK;
}

media_buffer::~media_buffer()
{
    if (release_)
        release_(std::move(bytes_));
}

sample::sample(std::vector<uint8_t> bytes, int64_t time, int64_t duration, media_buffer::release_function release)
    : length_(uint32_t(bytes.size())), time_(time), duration_(duration)
{
    buffer_ = std::make_shared<media_buffer>(std::move(bytes), std::move(release));
}

HRESULT sample::get_total_length(uint32_t* length) const
{
    if (!length)
        return E_INVALIDARG;
    *length = length_;
    return S_OK;
}

HRESULT sample::convert_to_contiguous_buffer(std::shared_ptr<media_buffer>* buffer)
{
    if (!buffer)
        return E_INVALIDARG;
    *buffer = buffer_;
    return S_OK;
}

HRESULT create_media_source(const std::string& url, std::unique_ptr<media_source_object>& source)
{
    AVFormatContext* format = nullptr;
    const HRESULT hr = open_format(url, format);
    if (!succeeded(hr))
        return hr;
    source = std::make_unique<media_source_object>();
    const int video = first_stream_of(format, AVMEDIA_TYPE_VIDEO);
    const int audio = first_stream_of(format, AVMEDIA_TYPE_AUDIO);
    for (unsigned i = 0; i < format->nb_streams; ++i)
    {
        stream_descriptor d;
        d.selected = int(i) == video || int(i) == audio;
        d.media_types.push_back(native_type(format, format->streams[i]));
        source->streams.push_back(std::move(d));
    }
    avformat_close_input(&format);
    return S_OK;
}

struct source_reader::impl
{
    enum class mode
    {
        compressed,
        video,
        audio,
    };
    struct stream_state
    {
        AVStream* stream = nullptr;
        bool usable = false;
        bool selected = false;
        media_type native;
        media_type current;
        mode output = mode::compressed;
        AVCodecContext* codec = nullptr;
        video::picture_scaler scaler;
        SwrContext* resampler = nullptr;
        AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
        std::deque<AVPacket*> packets;
        std::deque<std::shared_ptr<sample>> ready;
        bool drained = false;
        // After a seek, decoded frames before this time stamp (the stream's
        // units) are dropped; the first frame kept must not lie after
        // `seek_latest`, or the frame asked for was a picture the decoder
        // could not make from where it started (`overshot`).
        int64_t discard_before = AV_NOPTS_VALUE;
        int64_t seek_latest = AV_NOPTS_VALUE;
        bool overshot = false;
        int64_t origin = 0;
        // Every frame's presentation time stamp (the stream's units) and
        // its time (100 ns), once looked up.
        bool frame_times_known = false;
        bool frame_times_listed = false;
        std::vector<int64_t> frame_pts;
        std::vector<int64_t> frame_times;
    };

    std::string url;
    AVFormatContext* format = nullptr;
    std::vector<stream_state> streams;
    // The key-frame seek of the last set_current_position: its stream, its
    // time stamp, and how often it was taken further back.
    int seek_stream = -1;
    int64_t seek_target = AV_NOPTS_VALUE;
    int seek_retries = 0;
    static constexpr int max_seek_retries = 6;
    uint64_t decoded_samples = 0;
    // Picture buffers of samples that went, kept for the next ones of the
    // same size (a frame's bytes are neither allocated nor cleared again).
    struct spare_bytes
    {
        std::mutex mutex;
        std::vector<std::vector<uint8_t>> buffers;
    };
    std::shared_ptr<spare_bytes> spare = std::make_shared<spare_bytes>();
    static constexpr size_t max_spare_buffers = 4;

    std::vector<uint8_t> take_bytes(size_t size)
    {
        {
            std::lock_guard lock(spare->mutex);
            for (auto it = spare->buffers.begin(); it != spare->buffers.end(); ++it)
                if (it->size() == size)
                {
                    std::vector<uint8_t> bytes = std::move(*it);
                    spare->buffers.erase(it);
                    return bytes;
                }
        }
        return std::vector<uint8_t>(size);
    }

    media_buffer::release_function give_back()
    {
        return [weak = std::weak_ptr<spare_bytes>(spare)](std::vector<uint8_t>&& bytes)
        {
            if (const auto pool = weak.lock())
            {
                std::lock_guard lock(pool->mutex);
                if (pool->buffers.size() < max_spare_buffers)
                    pool->buffers.push_back(std::move(bytes));
            }
        };
    }
    bool end_of_file = false;
    // Nothing was read since the file was opened (or sought back to its start).
    bool untouched = true;
    bool video_processing = false;
    float rate = 1.0f;
    AVFrame* frame = nullptr;

    ~impl()
    {
        for (auto& s : streams)
            reset_stream(s, true);
        av_frame_free(&frame);
        avformat_close_input(&format);
    }

    static void drop_queues(stream_state& s)
    {
        for (AVPacket* p : s.packets)
            av_packet_free(&p);
        s.packets.clear();
        s.ready.clear();
    }

    static void reset_stream(stream_state& s, bool free_codec)
    {
        drop_queues(s);
        s.drained = false;
        if (free_codec)
        {
            avcodec_free_context(&s.codec);
            s.scaler.reset();
            swr_free(&s.resampler);
        }
        else if (s.codec)
            avcodec_flush_buffers(s.codec);
    }

    int resolve(uint32_t stream) const
    {
        if (stream == first_video_stream)
            return first_stream_of(format, AVMEDIA_TYPE_VIDEO);
        if (stream == first_audio_stream)
            return first_stream_of(format, AVMEDIA_TYPE_AUDIO);
        if (stream < streams.size() && streams[stream].usable)
            return int(stream);
        return -1;
    }

    int64_t to_100ns(const stream_state& s, int64_t ts) const
    {
        if (ts == AV_NOPTS_VALUE)
            return 0;
        return av_rescale_q(ts - s.origin, s.stream->time_base, hundred_ns);
    }

    // Looks the frames of a video stream up once: the QuickTime family from
    // its tables, other files by reading them through when their rate
    // varies in their header or in their first frames (a steady rate needs
    // no list).
    void find_frame_times(stream_state& s)
    {
        if (s.frame_times_known)
            return;
        s.frame_times_known = true;
        if (s.native.major != major_type::video)
            return;
        const int index = s.stream->index;
        bool listed = false;
        if (is_quicktime_family(format))
            listed = scan_packet_times(url, index, true, s.frame_pts) ||
                     scan_packet_times(url, index, false, s.frame_pts);
        else
        {
            const AVRational average = s.stream->avg_frame_rate;
            const AVRational real = s.stream->r_frame_rate;
            const bool varies = (valid_rate(average) && valid_rate(real) &&
                                 std::abs(av_q2d(average) / av_q2d(real) - 1.0) > 0.001) ||
                                !starts_at_one_rate(url, index);
            listed = varies && scan_packet_times(url, index, false, s.frame_pts);
        }
        s.frame_times_listed = listed;
        s.frame_times.clear();
        if (!listed)
        {
            s.frame_pts.clear();
            return;
        }
        for (const int64_t pts : s.frame_pts)
            s.frame_times.push_back(to_100ns(s, pts));
    }

    // Moves the demuxer to the key frame at or before `target` (the units of
    // stream `reference`) and empties what was queued and decoded.
    bool seek_key_frame(int reference, int64_t target)
    {
        if (av_seek_frame(format, reference, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format, reference, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            return false;
        end_of_file = false;
        for (auto& s : streams)
        {
            reset_stream(s, false);
            s.overshot = false;
        }
        return true;
    }

    // The frame asked for did not come out: start one key frame further
    // back (a second, then two, four ... before it).
    bool seek_further_back()
    {
        if (seek_stream < 0 || seek_retries >= max_seek_retries)
            return false;
        const stream_state& r = streams[size_t(seek_stream)];
        const int64_t back = av_rescale_q(int64_t(1) << seek_retries, AVRational{1, 1}, r.stream->time_base);
        ++seek_retries;
        return seek_key_frame(seek_stream, std::max(seek_target - back, r.origin));
    }

    // One packet from the file into the queue of its stream; false at the end.
    bool demux()
    {
        if (end_of_file)
            return false;
        untouched = false;
        AVPacket* packet = av_packet_alloc();
        if (av_read_frame(format, packet) < 0)
        {
            av_packet_free(&packet);
            end_of_file = true;
            return false;
        }
        if (packet->stream_index < 0 || size_t(packet->stream_index) >= streams.size() ||
            !streams[size_t(packet->stream_index)].selected)
        {
            av_packet_free(&packet);
            return true;
        }
        auto& queue = streams[size_t(packet->stream_index)].packets;
        queue.push_back(packet);
        while (queue.size() > max_queued_packets)
        {
            av_packet_free(&queue.front());
            queue.pop_front();
        }
        return true;
    }

    bool open_decoder(stream_state& s)
    {
        if (s.codec)
            return true;
        const AVCodec* decoder = avcodec_find_decoder(s.stream->codecpar->codec_id);
        if (!decoder)
            return false;
        s.codec = avcodec_alloc_context3(decoder);
        if (!s.codec || avcodec_parameters_to_context(s.codec, s.stream->codecpar) < 0)
        {
            avcodec_free_context(&s.codec);
            return false;
        }
        s.codec->pkt_timebase = s.stream->time_base;
        s.codec->thread_count = 0;
        if (avcodec_open2(s.codec, decoder, nullptr) < 0)
        {
            avcodec_free_context(&s.codec);
            return false;
        }
        return true;
    }

    std::shared_ptr<sample> convert_video(stream_state& s, const AVFrame* f)
    {
        const int w = f->width;
        const int h = f->height;
        // The stream's matrix and range by the one rule every conversion
        // follows. P010 comes out in the studio range (the matrix is the
        // GPU's to apply); RGB32 is converted with the matrix here.
        const yuv_encoding encoding =
            resolve_yuv_encoding(s.native.yuv_matrix, s.native.nominal_range, uint32_t(h));
        const int size = av_image_get_buffer_size(s.pixel_format, w, h, 1);
        if (size <= 0)
            return nullptr;
        std::vector<uint8_t> bytes = take_bytes(static_cast<size_t>(size));
        if (!s.scaler.convert(f, s.pixel_format, encoding.matrix, encoding.full_range, bytes.data(), size))
            return nullptr;
        const int64_t duration = s.native.has_frame_rate
                                     ? int64_t(10'000'000.0 * double(uint32_t(s.native.frame_rate)) /
                                               double(s.native.frame_rate >> 32))
                                     : 0;
        return std::make_shared<sample>(std::move(bytes), to_100ns(s, f->best_effort_timestamp), duration,
                                        give_back());
    }

    std::shared_ptr<sample> convert_audio(stream_state& s, const AVFrame* f)
    {
        if (!s.resampler)
        {
            AVChannelLayout layout{};
            av_channel_layout_copy(&layout, &f->ch_layout);
            const bool made =
                swr_alloc_set_opts2(&s.resampler, &layout, AV_SAMPLE_FMT_FLT, f->sample_rate, &layout,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) >= 0 &&
                swr_init(s.resampler) >= 0;
            av_channel_layout_uninit(&layout);
            if (!made)
            {
                swr_free(&s.resampler);
                return nullptr;
            }
        }
        const int channels = f->ch_layout.nb_channels;
        std::vector<uint8_t> bytes(size_t(f->nb_samples) * size_t(channels) * sizeof(float));
        uint8_t* out[1] = {bytes.data()};
        const int done = swr_convert(s.resampler, out, f->nb_samples,
                                     const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (done < 0)
            return nullptr;
        bytes.resize(size_t(done) * size_t(channels) * sizeof(float));
        const int64_t duration = f->sample_rate > 0 ? int64_t(done) * 10'000'000 / f->sample_rate : 0;
        return std::make_shared<sample>(std::move(bytes), to_100ns(s, f->best_effort_timestamp), duration);
    }

    // Decoded frames waiting in the codec into the ready queue.
    void receive(stream_state& s)
    {
        while (avcodec_receive_frame(s.codec, frame) >= 0)
        {
            bool keep = true;
            if (s.discard_before != AV_NOPTS_VALUE && frame->best_effort_timestamp != AV_NOPTS_VALUE)
            {
                if (frame->best_effort_timestamp < s.discard_before)
                    keep = false;
                else if (s.seek_latest != AV_NOPTS_VALUE && frame->best_effort_timestamp > s.seek_latest &&
                         seek_retries < max_seek_retries)
                {
                    // The frame asked for was skipped: the decoder started
                    // after the pictures it refers to.
                    keep = false;
                    s.overshot = true;
                }
                else
                {
                    s.discard_before = AV_NOPTS_VALUE;
                    s.seek_latest = AV_NOPTS_VALUE;
                }
            }
            if (keep)
            {
                auto made = s.output == mode::video ? convert_video(s, frame) : convert_audio(s, frame);
                if (made)
                    s.ready.push_back(std::move(made));
            }
            av_frame_unref(frame);
        }
    }
};

source_reader::source_reader(std::unique_ptr<impl> state) : impl_(std::move(state)) {}

source_reader::~source_reader() = default;

HRESULT source_reader::create_from_url(const std::string& url, const reader_attributes* attributes,
                                       std::unique_ptr<source_reader>& reader)
{
    auto state = std::make_unique<impl>();
    state->url = url;
    const HRESULT hr = open_format(url, state->format);
    if (!succeeded(hr))
        return hr;
    state->frame = av_frame_alloc();
    state->video_processing = attributes && attributes->enable_video_processing;
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
    {
        impl::stream_state s;
        s.stream = state->format->streams[i];
        s.usable = is_usable_stream(s.stream);
        s.selected = s.usable;
        s.native = native_type(state->format, s.stream);
        s.current = s.native;
        s.origin = s.stream->start_time != AV_NOPTS_VALUE ? s.stream->start_time : 0;
        state->streams.push_back(std::move(s));
    }
    reader.reset(new source_reader(std::move(state)));
    return S_OK;
}

HRESULT source_reader::get_native_media_type(uint32_t stream, uint32_t index, media_type& type) const
{
    const int i = impl_->resolve(stream);
    if (i < 0)
        return MF_E_INVALIDSTREAMNUMBER;
    if (index > 0)
        return MF_E_NO_MORE_TYPES;
    type = impl_->streams[size_t(i)].native;
    return S_OK;
}

HRESULT source_reader::get_current_media_type(uint32_t stream, media_type& type) const
{
    const int i = impl_->resolve(stream);
    if (i < 0)
        return MF_E_INVALIDSTREAMNUMBER;
    type = impl_->streams[size_t(i)].current;
    return S_OK;
}

HRESULT source_reader::set_current_media_type(uint32_t stream, const media_type& type)
{
    const int i = impl_->resolve(stream);
    if (i < 0)
        return MF_E_INVALIDSTREAMNUMBER;
    auto& s = impl_->streams[size_t(i)];
    if (type.major != s.native.major)
        return MF_E_INVALIDMEDIATYPE;
    // Video in its own subtype: the compressed samples.
    if (s.native.major == major_type::video && type.has_subtype && type.subtype == s.native.subtype)
    {
        impl::reset_stream(s, true);
        s.output = impl::mode::compressed;
        s.current = s.native;
        return S_OK;
    }
    media_type current = s.native;
    impl::mode output = impl::mode::compressed;
    AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
    if (s.native.major == major_type::video)
    {
        if (type.subtype == video_format_p010 && p010_output)
            pixel_format = AV_PIX_FMT_P010LE;
        else if (type.subtype == video_format_rgb32 && impl_->video_processing)
            pixel_format = AV_PIX_FMT_BGRA;
        else
            return MF_E_INVALIDMEDIATYPE;
        output = impl::mode::video;
        current.subtype = type.subtype;
        current.sample_description.clear();
    }
    else if (s.native.major == major_type::audio)
    {
        if (type.subtype != audio_format_float)
            return MF_E_INVALIDMEDIATYPE;
        output = impl::mode::audio;
        current.subtype = audio_format_float;
        current.bits_per_sample = 32;
    }
    else
        return MF_E_INVALIDMEDIATYPE;
    impl::reset_stream(s, true);
    if (!impl_->open_decoder(s))
        return MF_E_TOPO_CODEC_NOT_FOUND;
    if (output == impl::mode::audio && s.codec->ch_layout.nb_channels > 0)
        current.channels = uint32_t(s.codec->ch_layout.nb_channels);
    s.output = output;
    s.pixel_format = pixel_format;
    s.current = current;
    return S_OK;
}

HRESULT source_reader::set_stream_selection(uint32_t stream, bool selected)
{
    if (stream == all_streams)
    {
        for (auto& s : impl_->streams)
            if (s.usable)
            {
                s.selected = selected;
                if (!selected)
                    impl::drop_queues(s);
            }
        return S_OK;
    }
    const int i = impl_->resolve(stream);
    if (i < 0)
        return MF_E_INVALIDSTREAMNUMBER;
    auto& s = impl_->streams[size_t(i)];
    s.selected = selected;
    if (!selected)
        impl::drop_queues(s);
    return S_OK;
}

HRESULT source_reader::read_sample(uint32_t stream, uint32_t, uint32_t* actual_index, uint32_t* flags,
                                   int64_t* timestamp, std::shared_ptr<sample>* out)
{
    const int i = impl_->resolve(stream);
    if (flags)
        *flags = 0;
    if (out)
        out->reset();
    if (i < 0)
    {
        if (flags)
            *flags = reader_flag_error;
        return MF_E_INVALIDSTREAMNUMBER;
    }
    if (actual_index)
        *actual_index = uint32_t(i);
    auto& s = impl_->streams[size_t(i)];
    if (!s.selected)
        return MF_E_INVALIDREQUEST;
    const auto deliver = [&](std::shared_ptr<sample> made)
    {
        if (timestamp)
            *timestamp = made->get_time();
        if (out)
            *out = std::move(made);
        return S_OK;
    };
    for (;;)
    {
        if (!s.ready.empty())
        {
            auto made = std::move(s.ready.front());
            s.ready.pop_front();
            return deliver(std::move(made));
        }
        if (s.output == impl::mode::compressed)
        {
            if (!s.packets.empty())
            {
                AVPacket* packet = s.packets.front();
                s.packets.pop_front();
                const bool dropped = packet->flags & AV_PKT_FLAG_DISCARD;
                std::vector<uint8_t> bytes(packet->data, packet->data + packet->size);
                const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                const int64_t duration = av_rescale_q(packet->duration, s.stream->time_base, hundred_ns);
                const int64_t time = impl_->to_100ns(s, ts);
                av_packet_free(&packet);
                if (dropped)
                    continue;
                return deliver(std::make_shared<sample>(std::move(bytes), time, duration));
            }
        }
        else if (!s.packets.empty())
        {
            AVPacket* packet = s.packets.front();
            const int sent = avcodec_send_packet(s.codec, packet);
            if (sent != AVERROR(EAGAIN))
            {
                s.packets.pop_front();
                av_packet_free(&packet);
                if (sent >= 0 && s.output == impl::mode::video)
                    ++impl_->decoded_samples;
            }
            impl_->receive(s);
            if (s.overshot && !impl_->seek_further_back())
                s.overshot = false;
            continue;
        }
        if (impl_->demux())
            continue;
        // The file ended: what the decoder still holds, then the end.
        if (s.output != impl::mode::compressed && !s.drained)
        {
            s.drained = true;
            avcodec_send_packet(s.codec, nullptr);
            impl_->receive(s);
            if (s.overshot && !impl_->seek_further_back())
                s.overshot = false;
            continue;
        }
        if (flags)
            *flags = reader_flag_end_of_stream;
        if (timestamp)
            *timestamp = 0;
        return S_OK;
    }
}

bool source_reader::get_frame_times(uint32_t stream, std::vector<int64_t>& times)
{
    times.clear();
    const int i = impl_->resolve(stream);
    if (i < 0)
        return false;
    auto& s = impl_->streams[size_t(i)];
    impl_->find_frame_times(s);
    times = s.frame_times;
    return s.frame_times_listed;
}

uint64_t source_reader::get_decoded_sample_count() const
{
    return impl_->decoded_samples;
}

HRESULT source_reader::get_duration(int64_t& duration) const
{
    if (impl_->format->duration == AV_NOPTS_VALUE || impl_->format->duration < 0)
        return MF_E_ATTRIBUTENOTFOUND;
    duration = impl_->format->duration * 10;
    return S_OK;
}

HRESULT source_reader::get_characteristics(uint32_t& characteristics) const
{
    characteristics = 0;
    const AVFormatContext* f = impl_->format;
    if (f->pb && (f->pb->seekable & AVIO_SEEKABLE_NORMAL))
        characteristics |= media_source_can_seek;
    return S_OK;
}

HRESULT source_reader::set_current_position(int64_t position)
{
    if (position < 0)
        return E_INVALIDARG;
    // The start of a file nothing was read from yet is where the reader is.
    if (position == 0 && impl_->untouched)
        return S_OK;
    uint32_t characteristics = 0;
    get_characteristics(characteristics);
    if (!(characteristics & media_source_can_seek))
        return MF_E_INVALIDREQUEST;
    const int video = first_stream_of(impl_->format, AVMEDIA_TYPE_VIDEO);
    const int reference = video >= 0 ? video : first_stream_of(impl_->format, AVMEDIA_TYPE_AUDIO);
    if (reference < 0)
        return MF_E_INVALIDREQUEST;
    auto& r = impl_->streams[size_t(reference)];
    // A listed frame is sought by its own time stamp: the frame whose time
    // the position names (a few microseconds of rounding allowed).
    int64_t exact = AV_NOPTS_VALUE;
    if (r.output == impl::mode::video)
    {
        impl_->find_frame_times(r);
        if (r.frame_times_listed)
        {
            const auto after = std::upper_bound(r.frame_times.begin(), r.frame_times.end(), position + 50);
            const size_t k = after == r.frame_times.begin() ? 0 : size_t(after - r.frame_times.begin()) - 1;
            exact = r.frame_pts[k];
        }
    }
    const int64_t target =
        exact != AV_NOPTS_VALUE ? exact : av_rescale_q(position, hundred_ns, r.stream->time_base) + r.origin;
    if (!impl_->seek_key_frame(reference, target))
        return E_FAIL;
    impl_->seek_stream = reference;
    impl_->seek_target = target;
    impl_->seek_retries = 0;
    for (auto& s : impl_->streams)
    {
        s.discard_before = AV_NOPTS_VALUE;
        s.seek_latest = AV_NOPTS_VALUE;
        if (s.output != impl::mode::video)
            continue;
        if (&s == &r && exact != AV_NOPTS_VALUE)
        {
            s.discard_before = exact;
            s.seek_latest = exact;
            continue;
        }
        // Frames whose time stamps lie more than half a frame before the
        // asked time go; the first one kept is the frame asked for, and one
        // more than half a frame after it says the frame was skipped.
        const int64_t stream_target = av_rescale_q(position, hundred_ns, s.stream->time_base) + s.origin;
        int64_t half = 0;
        if (s.native.has_frame_rate)
            half = av_rescale_q(
                1, AVRational{int(uint32_t(s.native.frame_rate)), int(s.native.frame_rate >> 32) * 2},
                s.stream->time_base);
        s.discard_before = stream_target - half;
        if (half > 0 && &s == &r)
            s.seek_latest = stream_target + half;
    }
    return S_OK;
}

HRESULT source_reader::set_rate(float rate)
{
    if (rate < 0.0f)
        return MF_E_REVERSE_UNSUPPORTED;
    impl_->rate = rate;
    return S_OK;
}

float source_reader::get_rate() const
{
    return impl_->rate;
}

void source_reader::set_p010_output(bool accepted)
{
    p010_output = accepted;
}

bool source_reader::get_p010_output()
{
    return p010_output;
}

int source_reader::get_scale_flags()
{
    return SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
}

HRESULT co_initialize()
{
    log_stream::debug() << "CoInitializeEx : nothing to initialise on this platform";
    return S_OK;
}

HRESULT startup()
{
    log_stream::debug() << "MFStartup : media decoding runs on FFmpeg";
    return S_OK;
}

HRESULT shutdown()
{
    log_stream::debug() << "MFShutdown";
    return S_OK;
}

void co_uninitialize()
{
    log_stream::debug() << "CoUninitialize";
}

} // namespace krel::mf
