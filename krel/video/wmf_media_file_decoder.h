#pragma once

#include "krel/audio/wmf_audio_reader_module.h"
#include "krel/gl/texture_impl.h"
#include "krel/media/media_file_decoder.h"
#include "krel/picture.h"
#include "krel/video/cineform_decoder.h"
#include "krel/video/mf_source_reader.h"
#include "krel/video/prores_decoder.h"
#include "krel/video/yuv_hw_converter_impl.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krel::video
{

// The common video files (.mov, .avi, .mp4, .mpg, .m2v, .mkv, .wmv, .ts)
// through a source reader. At open it sorts the stream's codec: the reader
// decodes most codecs into P010 or RGB32; ProRes, CineForm, QuickTime
// Animation and uncompressed QuickTime come as compressed samples that this
// decoder decodes itself. Frames are read one after the other while
// playing (or once after a seek) and uploaded into the caller's texture.
// Messages go to standard output. Render thread only; no lock.
class wmf_media_file_decoder : public media::media_file_decoder
{
  public:
    // What configure_decoder found the stream to be.
    enum codec_kind : int32_t
    {
        kind_none = 0,
        kind_uncompressed = 1,
        kind_animation = 2,
        kind_prores = 3,
        kind_decoded = 4,
        kind_cineform = 5,
    };

    wmf_media_file_decoder();
    ~wmf_media_file_decoder() override;

    int32_t get_type() const override { return media::decoder_kind_frames; }
    bool open(const std::string& path) override { return open_file(path); }
    bool is_open() const override;
    bool is_playing() const override;
    void step_forward(int32_t frames) override;
    void set_speed(double speed) override;
    double get_speed() const override { return speed_; }
    void set_frame(int64_t frame, bool raw) override;
    int64_t get_current_frame(bool raw) const override;
    // A show's frame n of the clip is the file's frame at n past the in
    // point, folded into the in to out range by the play mode.
    int64_t get_file_frame(int64_t frame, bool unfolded) const override;
    void set_in_frame(uint32_t frame) override { in_frame_ = frame; }
    void set_out_frame(uint32_t frame) override { out_frame_ = frame; }
    uint32_t get_in_frame() const override { return in_frame_; }
    uint32_t get_out_frame() const override { return out_frame_; }
    void set_loop_mode(int32_t mode) override { loop_mode_ = mode; }
    int32_t get_loop_mode() const override { return loop_mode_; }
    double get_frame_rate() const override;
    uint32_t get_frame_count() const override;
    double get_duration() const override { return duration_; }
    bool has_video() const override { return true; }
    bool has_alpha() const override;
    uint32_t get_width() const override;
    uint32_t get_height() const override;
    int32_t get_codec() const override;
    int32_t get_pixel_format() const override { return pixel_format_; }
    bool has_audio() const override { return audio_reader_ != nullptr; }
    double get_audio_gain() const override { return audio_gain_; }
    void set_audio_gain(double gain) override { audio_gain_ = gain; }
    bool read_audio(const std::string& info_path, const std::string& data_path,
                    media::audio_read_progress& progress) override;
    // The next frame while playing (one per call), the sought one after a
    // seek, else the picture held.
    bool render_current(gl::texture_rectangle& texture) override { return get_texture(texture); }
    // Stopped, as render_current. Playing, the given frame: the samples up
    // to it are read (a few frames at most, else it is sought, as it is
    // when it lies behind), and a frame already shown is uploaded again.
    bool render_frame(gl::texture_rectangle& texture, int32_t frame, bool force) override;
    bool get_picture(picture_rgba8& target, int32_t& format) override;
    bool get_picture(picture_rgba8& target) override;
    bool get_picture_rgb(picture_rgb8& target, int32_t& format) override;
    bool get_picture_rgb(picture_rgb8& target) override;
    // Closes the file; the decoder can open another.
    virtual void reset();

    // Opening, codec sorting and the frame path.
    bool open_file(const std::string& path);
    // The frame size and whether the depth is 32 bits, from the MP4 sample
    // description in the media types of a source (printed as it goes).
    bool parse_mp4_metadata(const mf::media_source_object* source);
    mf::HRESULT configure_decoder(uint32_t stream);
    bool process_next_frame();
    bool get_texture(gl::texture_rectangle& texture);

    // For checking: the pictures as decoded, before any upload.
    const picture_rgba8& get_picture_rgba() const { return picture_rgba_; }
    const picture_rgb8& get_picture_rgb_bytes() const { return picture_rgb_; }
    const picture_rgba16& get_picture_rgba16() const { return picture_rgba16_; }
    const std::string& get_fourcc() const { return fourcc_; }
    int32_t get_codec_kind() const { return codec_kind_; }
    uint32_t get_frame_width() const { return frame_width_; }
    uint32_t get_frame_height() const { return frame_height_; }
    double get_current_time() const { return current_time_; }
    // What the reader decoded since the file was opened (for checking that
    // a held picture costs no decoding).
    uint64_t get_decoded_sample_count() const { return reader_ ? reader_->get_decoded_sample_count() : 0; }

  private:
    double get_duration_sec();
    bool decode_cineform_sample(const uint8_t* data, uint32_t length, int32_t& error);
    void apply_size_limit();

    yuv_hw_converter converter_;
    picture_rgba8 picture_rgba_;
    picture_rgb8 picture_rgb_;
    picture_rgba16 picture_rgba16_;
    std::string fourcc_;
    std::unique_ptr<prores_decoder> prores_decoder_;
    prores_pixel_buffer prores_buffer_;
    // The ProRes picture's values are already in the machine's byte order
    // (swapped for an upload since the last decode).
    bool prores_swapped_ = false;
    struct cineform_state
    {
        int32_t resolution = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t pitch = 0;
        uint32_t pixel_size = 0;
        uint32_t image_size = 0;
        uint32_t capacity = 0;
        uint32_t format = 0;
        uint32_t actual_format = 0;
        cfhd::decoder* decoder = nullptr;
        cfhd::metadata* metadata = nullptr;
        std::unique_ptr<uint8_t, void (*)(void*)> buffer{nullptr, nullptr};
    } cineform_state_;
    std::string file_path_;
    mutable double frame_rate_ = 0.0;
    double duration_ = 0.0;
    double current_time_ = 0.0;
    double speed_ = 0.0;
    uint32_t in_frame_ = 0;
    uint32_t out_frame_ = 0;
    // Until a clip gives its play mode, the file holds its last frame.
    int32_t loop_mode_ = -1;
    int32_t pixel_format_ = media::pixel_format_rgb;
    int32_t bits_per_pixel_ = 32;
    int32_t codec_kind_ = kind_none;
    bool has_alpha_ = false;
    bool playing_ = false;
    bool seek_pending_ = false;
    // render_frame has read up to its frame: get_texture uploads it as it is.
    bool hold_picture_ = false;
    // Further than this ahead, a frame is sought rather than read up to.
    static constexpr int64_t max_frames_read_on = 8;
    // A sought time the compressed samples have not reached yet (100 ns).
    std::optional<int64_t> seek_target_;
    // Every frame's time (100 ns, ascending) when the file lists them: the
    // frame count, seeks and frame numbers follow them; otherwise the
    // frame rate does.
    std::vector<int64_t> frame_times_;
    // The frame shown for a time (the last frame starting at or before it).
    int64_t frame_at(double seconds) const;
    std::unique_ptr<mf::source_reader> reader_;
    uint32_t frame_width_ = 0;
    uint32_t frame_height_ = 0;
    gl::texture_rectangle texture_{true};
    double audio_gain_ = 1.0;
    std::unique_ptr<audio::wmf_audio_reader_module> audio_reader_;
};

// The media time scale and sample duration of the first track of an MP4 or
// QuickTime file whose handler and first sample-description format match
// ("vide", "CFHD"); nothing when the file cannot be read or has no such
// track. Box sizes that do not advance or pass the end of the file end the
// walk.
struct mp4_track_timing
{
    uint32_t time_scale = 0;
    uint32_t sample_duration = 0;
};
std::optional<mp4_track_timing>
probe_mp4_track_timing(const std::string& path, const std::string& handler_type, const std::string& codec);

// QuickTime Animation (run-length) data of one sample decoded into a
// picture of width x height pixels of 3 (24-bit) or 4 (32-bit, alpha) bytes,
// B, G, R (A) per pixel, rows top first; only the lines and runs the sample
// codes are written. A run that would leave the picture or the sample stops
// the decoding of that sample (reported).
void decode_animation_sample(const uint8_t* data, uint32_t length, uint8_t* picture, int32_t width,
                             int32_t height, int32_t bits_per_pixel);

} // namespace krel::video
