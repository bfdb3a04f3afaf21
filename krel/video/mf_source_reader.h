#pragma once

// The Media Foundation source reader as the decoders use it, served by
// FFmpeg (libavformat demuxes, libavcodec decodes, libswscale and
// libswresample convert). It keeps the reader's shape: streams addressed by
// index or as "first video"/"first audio", native media types with their
// frame size and rate, current types negotiated by subtype (P010 or RGB32
// video, float PCM sound; without a current type a stream hands out its
// compressed samples), samples with 100-nanosecond time stamps and the
// reader's flags, the presentation duration, seek capability and position,
// and rate control. Results are HRESULT codes as Media Foundation gives them.
//
// A video stream's frames are known by their own time stamps where the file
// lists them (MP4 and QuickTime always; other files when their rate varies):
// their count is the file's and a seek lands on the frame whose time it
// names, whatever the spacing of the frames.
//
// Seeking decodes from the key frame before the asked frame in decode
// order: a stream the reader decodes drops the frames before the asked one,
// so the next sample is the frame asked for, also when that frame is a
// leading picture of an open group of pictures (it needs the group before
// its key frame; the reader goes back until the frame comes out). A stream
// that hands out compressed samples starts again at the key frame at or
// before the asked time (its user decodes forward).
//
// COM and Media Foundation start-up and shut-down are logged no-ops.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krel::mf
{

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = int32_t(0x80004005);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000E);
inline constexpr HRESULT MF_E_INVALIDREQUEST = int32_t(0xC00D36B2);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = int32_t(0xC00D36B3);
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = int32_t(0xC00D36B4);
inline constexpr HRESULT MF_E_NO_MORE_TYPES = int32_t(0xC00D36B9);
inline constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = int32_t(0xC00D36C4);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = int32_t(0xC00D36E6);
inline constexpr HRESULT MF_E_UNSUPPORTED_RATE = int32_t(0xC00D3E90);
inline constexpr HRESULT MF_E_REVERSE_UNSUPPORTED = int32_t(0xC00D3E91);
inline constexpr HRESULT MF_E_TOPO_CODEC_NOT_FOUND = int32_t(0xC00D5212);
// The path cannot be read (the Win32 "file not found" code as an HRESULT).
inline constexpr HRESULT MF_E_FILE_NOT_FOUND = int32_t(0x80070002);

inline bool succeeded(HRESULT hr)
{
    return hr >= 0;
}

// Stream selectors.
inline constexpr uint32_t first_video_stream = 0xFFFFFFFC;
inline constexpr uint32_t first_audio_stream = 0xFFFFFFFD;
inline constexpr uint32_t all_streams = 0xFFFFFFFE;
inline constexpr uint32_t media_source = 0xFFFFFFFF;

// Flags of a read.
inline constexpr uint32_t reader_flag_error = 0x1;
inline constexpr uint32_t reader_flag_end_of_stream = 0x2;
inline constexpr uint32_t reader_flag_new_stream = 0x4;
inline constexpr uint32_t reader_flag_native_media_type_changed = 0x10;
inline constexpr uint32_t reader_flag_current_media_type_changed = 0x20;
inline constexpr uint32_t reader_flag_stream_tick = 0x100;

// MF_MT_YUV_MATRIX (MFVideoTransferMatrix) and MF_MT_VIDEO_NOMINAL_RANGE
// (MFNominalRange) of a video type; 0 where the stream does not say.
inline constexpr uint32_t yuv_matrix_unknown = 0;
inline constexpr uint32_t yuv_matrix_bt709 = 1;
inline constexpr uint32_t yuv_matrix_bt601 = 2;
inline constexpr uint32_t yuv_matrix_smpte240m = 3;
inline constexpr uint32_t yuv_matrix_bt2020 = 4;
inline constexpr uint32_t nominal_range_unknown = 0;
inline constexpr uint32_t nominal_range_full = 1;   // 0 to 255
inline constexpr uint32_t nominal_range_studio = 2; // 16 to 235

// The matrix and range a picture is converted with, tagged or not: an
// untagged matrix is BT.601 for standard definition (at most 576 lines) and
// BT.709 above; an untagged range is the studio range. Every conversion of
// a decoded picture to RGB, on the CPU or on the GPU, follows this rule.
struct yuv_encoding
{
    uint32_t matrix = yuv_matrix_bt709;
    bool full_range = false;
};
yuv_encoding resolve_yuv_encoding(uint32_t matrix, uint32_t range, uint32_t height);
// The same from FFmpeg's colour tags (AVColorSpace and AVColorRange values).
yuv_encoding resolve_ffmpeg_encoding(int color_space, int color_range, uint32_t height);
// libswscale's coefficient table (SWS_CS_...) of a matrix.
int scaler_color_space(uint32_t matrix);

// Media-source characteristics.
inline constexpr uint32_t media_source_can_seek = 0x2;

// A subtype is named here by the first 32-bit field of its GUID.
constexpr uint32_t fourcc_le(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}
constexpr uint32_t fourcc_be(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}
inline constexpr uint32_t video_format_p010 = fourcc_le("P010");
inline constexpr uint32_t video_format_rgb32 = 22; // D3DFMT_X8R8G8B8
inline constexpr uint32_t video_format_h264 = fourcc_le("H264");
inline constexpr uint32_t video_format_hevc = fourcc_le("HEVC");
inline constexpr uint32_t audio_format_pcm = 1;
inline constexpr uint32_t audio_format_float = 3;

enum class major_type
{
    unknown,
    video,
    audio,
    protected_media,
};

// A media type: the attributes the decoders read.
struct media_type
{
    major_type major = major_type::unknown;
    uint32_t subtype = 0;
    bool has_subtype = false;
    // MF_MT_FRAME_SIZE (width in the high 32 bits) and MF_MT_FRAME_RATE
    // (numerator in the high 32 bits), when known.
    bool has_frame_size = false;
    uint64_t frame_size = 0;
    bool has_frame_rate = false;
    uint64_t frame_rate = 0;
    // Audio.
    uint32_t samples_per_second = 0;
    uint32_t channels = 0;
    uint32_t bits_per_sample = 0;
    // Video: as the stream is tagged (see above).
    uint32_t yuv_matrix = yuv_matrix_unknown;
    uint32_t nominal_range = nominal_range_unknown;
    // MF_MT_MPEG4_SAMPLE_DESCRIPTION of MP4 and QuickTime streams: the
    // sample description box of the stream (for video, a visual sample
    // entry whose size and depth come from the stream's parameters).
    std::vector<uint8_t> sample_description;

    HRESULT get_frame_size(uint32_t& width, uint32_t& height) const;
    HRESULT get_frame_rate(uint32_t& numerator, uint32_t& denominator) const;
    // The attributes in index order as text, the way PropVariantToString
    // writes them (a byte array as its bytes in decimal, "; " apart).
    std::vector<std::string> attribute_texts() const;
};

// WAVEFORMATEX, 18 bytes.
#pragma pack(push, 1)
struct wave_format
{
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint32_t avg_bytes_per_sec = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint16_t cb_size = 0;
};
#pragma pack(pop)
static_assert(sizeof(wave_format) == 18);

// MFCreateWaveFormatExFromMFMediaType.
HRESULT create_wave_format(const media_type& type, wave_format& format);

// A sample's one contiguous buffer. Its bytes go to `release` when it goes
// (the reader uses them again for a later sample of the same size).
class media_buffer
{
  public:
    using release_function = std::function<void(std::vector<uint8_t>&&)>;
    explicit media_buffer(std::vector<uint8_t> bytes, release_function release = {})
        : bytes_(std::move(bytes)), release_(std::move(release))
    {
    }
    ~media_buffer();
    media_buffer(const media_buffer&) = delete;
    media_buffer& operator=(const media_buffer&) = delete;
    HRESULT lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length);
    HRESULT unlock();

  private:
    std::vector<uint8_t> bytes_;
    release_function release_;
    bool locked_ = false;
};

class sample
{
  public:
    sample(std::vector<uint8_t> bytes, int64_t time, int64_t duration,
           media_buffer::release_function release = {});
    HRESULT get_total_length(uint32_t* length) const;
    HRESULT convert_to_contiguous_buffer(std::shared_ptr<media_buffer>* buffer);
    int64_t get_time() const { return time_; }
    int64_t get_duration() const { return duration_; }

  private:
    std::shared_ptr<media_buffer> buffer_;
    uint32_t length_ = 0;
    int64_t time_ = 0;
    int64_t duration_ = 0;
};

// The presentation descriptor of an opened file: its streams in order, each
// with its selection and its media types.
struct stream_descriptor
{
    bool selected = false;
    std::vector<media_type> media_types;
};

// A media source made by the source resolver (create_media_source).
class media_source_object
{
  public:
    std::vector<stream_descriptor> streams;
};

// MFCreateSourceResolver + CreateObjectFromURL.
HRESULT create_media_source(const std::string& url, std::unique_ptr<media_source_object>& source);

// Attributes given to the reader at creation.
struct reader_attributes
{
    // MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING: decoded video can be
    // converted to RGB32.
    bool enable_video_processing = false;
};

class source_reader
{
  public:
    // MFCreateSourceReaderFromURL. Every stream starts selected, with its
    // native type current.
    static HRESULT create_from_url(const std::string& url, const reader_attributes* attributes,
                                   std::unique_ptr<source_reader>& reader);
    ~source_reader();
    source_reader(const source_reader&) = delete;
    source_reader& operator=(const source_reader&) = delete;

    HRESULT get_native_media_type(uint32_t stream, uint32_t index, media_type& type) const;
    HRESULT get_current_media_type(uint32_t stream, media_type& type) const;
    // A partial type naming a subtype: P010 and RGB32 for decoded video (P010
    // while P010 output is accepted, RGB32 only with video processing),
    // float PCM for sound; the native type itself hands out compressed
    // samples again.
    HRESULT set_current_media_type(uint32_t stream, const media_type& type);
    HRESULT set_stream_selection(uint32_t stream, bool selected);
    // The next sample of the stream: its actual index, the flags, the time
    // stamp (100 ns from the stream's start) and the sample, none at the end.
    HRESULT read_sample(uint32_t stream, uint32_t control_flags, uint32_t* actual_index, uint32_t* flags,
                        int64_t* timestamp, std::shared_ptr<sample>* out);
    // The presentation times (100 ns from the stream's start, ascending) of
    // every frame of a video stream, when the file lists them; false (and
    // the vector emptied) when it does not.
    bool get_frame_times(uint32_t stream, std::vector<int64_t>& times);
    // How many frames the video decoders were given since the reader was
    // made (each compressed sample sent to a decoder counts once).
    uint64_t get_decoded_sample_count() const;
    // MF_PD_DURATION, in 100 ns.
    HRESULT get_duration(int64_t& duration) const;
    // MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS.
    HRESULT get_characteristics(uint32_t& characteristics) const;
    // SetCurrentPosition with a VT_I8 of 100 ns.
    HRESULT set_current_position(int64_t position);
    // IMFRateControl::SetRate(FALSE, rate) of the media source.
    HRESULT set_rate(float rate);
    float get_rate() const;

    // Whether the reader negotiates P010 (on by default: the GPU converter
    // takes it; off, the decoders fall back to RGB32). Process-wide.
    static void set_p010_output(bool accepted);
    static bool get_p010_output();
    // The swscale flags of every conversion the reader makes.
    static int get_scale_flags();

    struct impl;

  private:
    explicit source_reader(std::unique_ptr<impl> state);
    std::unique_ptr<impl> impl_;
};

// CoInitializeEx / MFStartup / MFShutdown / CoUninitialize: logged, S_OK.
HRESULT co_initialize();
HRESULT startup();
HRESULT shutdown();
void co_uninitialize();

} // namespace krel::mf
