#pragma once

// H.264 fixtures of the decoder tests: libx264 streams made at test time,
// turned into ".vcd" frame records by the test-side writer, with ffmpeg's own
// NV12 decode of the same stream as the outside truth.

#include "krel/gl/texture_impl.h"
#include "krel/system/win32/file_stream_win32_impl.h"
#include "krel/timing/clock.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/vcd_writer.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace krel::video::test
{

struct h264_clip
{
    std::string name;
    std::string stream_path; // the elementary stream
    std::string data_path;   // its frame records
    krel::test::vcd_result written;
    std::vector<uint8_t> nv12; // ffmpeg's decode, display size, frame after frame

    int width() const { return written.width; }
    int height() const { return written.height; }
    int coded_width() const { return written.coded_width; }
    int coded_height() const { return written.coded_height; }
    size_t frame_count() const { return written.frames.size(); }
    uint64_t offset(size_t frame) const { return written.frames.at(frame).offset; }
    size_t frame_bytes() const { return size_t(width()) * size_t(height()) * 3 / 2; }
    const uint8_t* reference(size_t frame) const { return nv12.data() + frame * frame_bytes(); }
};

// Encodes `frames` frames of ffmpeg's testsrc2 at `size` with libx264 (no
// B-frames, an IDR every 25 frames, `options` added), writes the records and
// decodes the stream with ffmpeg to NV12. An empty error when all went well.
inline std::string make_h264_clip(const std::string& folder, const std::string& name, const std::string& size,
                                  int frames, const std::string& options, h264_clip& clip)
{
    clip.name = name;
    clip.stream_path = folder + "/" + name + ".h264";
    const std::string base = folder + "/" + name;
    if (!krel::test::ffmpeg("-f lavfi -i testsrc2=s=" + size + ":r=25 -frames:v " + std::to_string(frames) +
                            " -pix_fmt yuv420p -c:v libx264 -preset faster -bf 0 -g 25 " + options +
                            " -f h264 '" + clip.stream_path + "'"))
        return "libx264 could not encode " + name;
    clip.written = krel::test::write_vci_from_h264(clip.stream_path, base, 25, 1);
    if (!clip.written.ok)
        return clip.written.error;
    clip.data_path = base + "0.vcd";
    const std::string raw = folder + "/" + name + ".nv12";
    if (!krel::test::ffmpeg("-i '" + clip.stream_path +
                            "' -fps_mode passthrough -f rawvideo -pix_fmt nv12 '" + raw + "'"))
        return "ffmpeg could not decode " + name;
    const std::string bytes = krel::test::read_file(raw);
    clip.nv12.assign(bytes.begin(), bytes.end());
    if (clip.nv12.size() != clip.frame_count() * clip.frame_bytes())
        return "ffmpeg decoded " + std::to_string(clip.nv12.size()) + " bytes of " + name;
    return {};
}

// A data file that remembers which record positions were read (every record
// read starts with a seek to it), from whichever thread.
class watched_stream : public system::ifile_stream
{
  public:
    using system::ifile_stream::seekg;
    void seekg(uint64_t position) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seeks_.push_back(position);
        }
        system::ifile_stream::seekg(position);
    }
    size_t reads_of(uint64_t position) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return size_t(std::count(seeks_.begin(), seeks_.end(), position));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<uint64_t> seeks_;
};

// A texture's bytes as GL keeps them: rows bottom first, no padding.
inline std::vector<uint8_t> texture_bytes(const gl::texture& texture, GLenum format, int channels)
{
    std::vector<uint8_t> bytes(size_t(texture.get_width()) * size_t(texture.get_height()) * size_t(channels));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture.get_id(), 0, format, GL_UNSIGNED_BYTE, GLsizei(bytes.size()), bytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return bytes;
}

// Bytes of an NV12 texture (coded size, chroma rows below the luma rows) that
// differ from ffmpeg's NV12 frame in the displayed area.
inline size_t nv12_differences(const std::vector<uint8_t>& texture, const h264_clip& clip, size_t frame)
{
    const size_t cw = size_t(clip.coded_width());
    const size_t ch = size_t(clip.coded_height());
    const size_t w = size_t(clip.width());
    const size_t h = size_t(clip.height());
    if (texture.size() != cw * (ch + ch / 2))
        return SIZE_MAX;
    const uint8_t* reference = clip.reference(frame);
    size_t differences = 0;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            differences += texture[y * cw + x] != reference[y * w + x];
    for (size_t y = 0; y < h / 2; ++y)
        for (size_t x = 0; x < w; ++x)
            differences += texture[(ch + y) * cw + x] != reference[(h + y) * w + x];
    return differences;
}

// A manual clock ahead of every time used before, so that messages logged at
// most once a minute are due again in each test.
class fresh_log_clock
{
  public:
    fresh_log_clock()
    {
        static int64_t last_ms = 0;
        last_ms = std::max(last_ms, timing::get_time_ms()) + 3'600'000;
        clock_.set_ms(last_ms);
        timing::set_clock_source(&clock_);
    }
    ~fresh_log_clock() { timing::set_clock_source(nullptr); }
    fresh_log_clock(const fresh_log_clock&) = delete;
    fresh_log_clock& operator=(const fresh_log_clock&) = delete;
    void advance_ms(int64_t ms) { clock_.advance_ms(ms); }

  private:
    timing::manual_clock clock_;
};

} // namespace krel::video::test
