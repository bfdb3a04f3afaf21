// The H.264 decoder on real contexts and threads: libx264 streams made at
// test time, turned into frame records by the test-side writer, decoded
// through the decoding thread's shared context, compared with ffmpeg's own
// decode (NV12, bit for bit) and with a numpy evaluation of the RGB pass.
#include "krel/config_singleton_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/log_manager_impl.h"
#include "krel/video/cuvid_interface.h"
#include "krel/video/h264_hw_decoder_nvidia.h"
#include "krel/video/vci_frame_record.h"
#include "tests/krel/video/h264_test_support.h"
#include "tests/support/ffmpeg_fixture.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/python_oracle.h"

#include <GL/glew.h>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

namespace krel::video
{
namespace
{

using test::h264_clip;
using test::nv12_differences;
using test::texture_bytes;
using test::watched_stream;

constexpr int32_t codec_h264 = cuda_video_codec_h264;

// The clips, made once for the whole suite.
struct clip_store
{
    krel::test::temp_folder folder;
    std::map<std::string, h264_clip> clips;
    std::string error;
};
clip_store* store = nullptr;

class h264_decoder_test : public gl::test::gpu_fixture
{
  public:
    static void SetUpTestSuite()
    {
        store = new clip_store();
        // High profile, CABAC, 8 x 8 transforms, weighted prediction.
        std::string error =
            test::make_h264_clip(store->folder.path(), "high", "1280x720", 50, "", store->clips["high"]);
        // Baseline: CAVLC, no 8 x 8 transform.
        if (error.empty())
            error = test::make_h264_clip(store->folder.path(), "baseline", "1280x720", 6,
                                         "-profile:v baseline", store->clips["baseline"]);
        // 1088 coded rows cropped to 1080; interlaced macroblock pairs (MBAFF,
        // picture order count type 0) and the JVT scaling matrices.
        if (error.empty())
            error =
                test::make_h264_clip(store->folder.path(), "interlaced", "1920x1080", 4,
                                     "-flags +ildct+ilme -x264-params cqm=jvt", store->clips["interlaced"]);
        store->error = error;
    }
    static void TearDownTestSuite()
    {
        delete store;
        store = nullptr;
    }

  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        ASSERT_TRUE(store->error.empty()) << store->error;
    }
    void TearDown() override
    {
        config_singleton::instance()->set_toggle(49, false);
        gpu_fixture::TearDown();
    }

    static const h264_clip& clip(const std::string& name) { return store->clips.at(name); }

    static std::unique_ptr<h264_hw_decoder_nvidia> make_decoder(const h264_clip& c, bool alpha = false)
    {
        return std::make_unique<h264_hw_decoder_nvidia>(c.coded_width(), c.coded_height(), c.width(),
                                                        c.height(), codec_h264, alpha);
    }

    // The NV12 texture of the picture the last get_texture delivered.
    static std::vector<uint8_t> delivered_nv12(const h264_hw_decoder_nvidia& decoder)
    {
        return texture_bytes(decoder.get_nv12_texture(1 - decoder.get_write_slot()), GL_RED, 1);
    }

    // The largest difference (in 8-bit steps) between an RGBA picture (rows
    // bottom first) and numpy's evaluation of the RGB pass over the NV12
    // texture: BT.601 studio range, chroma of the even column below, odd rows
    // averaged with the next chroma row (the last one repeated at the edge).
    static int rgb_pass_difference(const std::vector<uint8_t>& nv12, int cw, int ch,
                                   const std::vector<uint8_t>& rgba, int w, int h)
    {
        krel::test::temp_folder scratch;
        krel::test::write_bytes(scratch / "nv12", nv12);
        krel::test::write_bytes(scratch / "rgba", rgba);
        const std::string program = R"(
import sys
import numpy as np
cw, ch, w, h = map(int, sys.stdin.readline().split())
nv12_path, rgba_path = sys.stdin.readline().split()
tex = np.fromfile(nv12_path, np.uint8).reshape(ch * 3 // 2, cw).astype(np.float64) / 255.0
out = np.fromfile(rgba_path, np.uint8).reshape(h, w, 4)[::-1].astype(np.float64)
ys = np.arange(h)
cx = (np.arange(w) // 2) * 2
last = ch * 3 // 2 - 1
row = np.minimum(ys // 2 + ch, last)
below = np.minimum(ys // 2 + ch + 1, last)
Y = tex[:h, :w] - 16.0 / 256.0
cb = tex[row][:, cx]
cr = tex[row][:, cx + 1]
odd = (ys % 2 == 1)[:, None]
cb = np.where(odd, (cb + tex[below][:, cx]) / 2, cb) - 0.5
cr = np.where(odd, (cr + tex[below][:, cx + 1]) / 2, cr) - 0.5
rgb = np.stack([1.1644 * Y + 1.5960 * cr, 1.1644 * Y - 0.3918 * cb - 0.8130 * cr, 1.1644 * Y + 2.0172 * cb], -1)
expected = np.round(np.clip(rgb, 0.0, 1.0) * 255.0)
print(int(np.abs(expected - out[:, :, :3]).max()))
)";
        const std::string input = std::to_string(cw) + " " + std::to_string(ch) + " " + std::to_string(w) +
                                  " " + std::to_string(h) + "\n" + (scratch / "nv12") + " " +
                                  (scratch / "rgba") + "\n";
        const auto numbers = krel::test::parse_numbers(krel::test::run_python(program, input));
        return numbers.size() == 1 ? int(numbers[0]) : 1000;
    }

    // A copy of a clip's data file with `edit` applied to its bytes.
    static std::string edited_copy(const h264_clip& c, const std::string& name,
                                   const std::function<void(std::vector<uint8_t>&)>& edit)
    {
        std::vector<uint8_t> bytes = krel::test::read_bytes(c.data_path);
        edit(bytes);
        const std::string path = store->folder / (name + ".vcd");
        krel::test::write_bytes(path, bytes);
        return path;
    }

    bool open(watched_stream& stream, const std::string& path)
    {
        return stream.open(path, system::open_mode_read);
    }
};

// --- the records and the parameter sets ----------------------------------------------------

// The picture parameters of a clip's record, as the decoder hands them over.
cuvid_pic_params picture_of(const vci_frame_record& record)
{
    cuvid_pic_params p;
    const vci_frame_record_header& h = record.header;
    p.pic_width_in_mbs = h.pic_width_in_mbs;
    p.frame_height_in_mbs = h.frame_height_in_mbs;
    p.curr_pic_idx = h.curr_pic_idx;
    p.field_pic_flag = h.field_pic_flag;
    p.bitstream_data_length = h.bitstream_data_length;
    p.bitstream_data = record.bitstream.data();
    p.num_slices = h.num_slices;
    p.slice_data_offsets = record.slice_offsets.data();
    p.ref_pic_flag = h.ref_pic_flag;
    p.intra_pic_flag = h.intra_pic_flag;
    std::memcpy(&p.codec, &h.codec, sizeof(p.codec));
    return p;
}

// ffmpeg's trace of a stream's headers: "section: name = value" lines.
std::vector<std::string> trace_headers(const std::string& stream, const std::string& scratch)
{
    const std::string trace = scratch + ".trace";
    EXPECT_EQ(krel::test::run("ffmpeg -nostdin -hide_banner -i '" + stream +
                              "' -c copy -bsf:v trace_headers -f null - 2> '" + trace + "'"),
              0);
    std::istringstream text(krel::test::read_file(trace));
    static const std::regex field(R"(\] \d+\s+(\S+)\s+[01]+ = (-?\d+))");
    static const std::regex section(R"(\] ([A-Z][A-Za-z ]+)$)");
    std::vector<std::string> lines;
    std::string current;
    std::string line;
    std::smatch match;
    while (std::getline(text, line))
        if (std::regex_search(line, match, field))
            lines.push_back(current + ": " + match[1].str() + " = " + match[2].str());
        else if (std::regex_search(line, match, section))
            current = match[1].str();
    return lines;
}

std::vector<std::string> lines_of(const std::vector<std::string>& trace, const std::string& section)
{
    std::vector<std::string> out;
    for (const std::string& line : trace)
        if (line.rfind(section + ":", 0) == 0)
            out.push_back(line);
    return out;
}

std::string value_of(const std::vector<std::string>& trace, const std::string& section,
                     const std::string& name)
{
    for (const std::string& line : trace)
        if (line.rfind(section + ": " + name + " = ", 0) == 0)
            return line.substr(line.rfind(' ') + 1);
    return "absent";
}

TEST_F(h264_decoder_test, records_and_the_parameter_sets_made_from_them_read_as_ffmpeg_reads_the_stream)
{
    for (const char* name : {"high", "baseline", "interlaced"})
    {
        SCOPED_TRACE(name);
        const h264_clip& c = clip(name);
        // The writer's records, read back with the parameter sets the decoder
        // writes from the first record in front of all the slices.
        system::ifile_stream data;
        ASSERT_TRUE(data.open(c.data_path, system::open_mode_read));
        std::vector<uint8_t> rebuilt;
        for (size_t i = 0; i < c.frame_count(); ++i)
        {
            vci_frame_record record;
            ASSERT_TRUE(read_vci_frame_record(data, c.offset(i), record));
            if (i == 0)
            {
                rebuilt = cuvid_parameter_sets(picture_of(record), c.width(), c.height());
                ASSERT_FALSE(rebuilt.empty());
            }
            rebuilt.insert(rebuilt.end(), record.bitstream.begin(), record.bitstream.end());
        }
        const std::string rebuilt_path = store->folder / (std::string(name) + "_rebuilt.h264");
        krel::test::write_bytes(rebuilt_path, rebuilt);

        const auto original = trace_headers(c.stream_path, store->folder / (std::string(name) + "_original"));
        const auto made = trace_headers(rebuilt_path, store->folder / (std::string(name) + "_rebuilt"));
        // Every slice header reads the same through the made parameter sets.
        const auto original_slices = lines_of(original, "Slice Header");
        ASSERT_GT(original_slices.size(), c.frame_count() * 5);
        EXPECT_EQ(lines_of(made, "Slice Header"), original_slices);
        // The sequence as the encoder wrote it, cropping included.
        for (const char* field :
             {"chroma_format_idc", "bit_depth_luma_minus8", "log2_max_frame_num_minus4", "pic_order_cnt_type",
              "log2_max_pic_order_cnt_lsb_minus4", "max_num_ref_frames", "pic_width_in_mbs_minus1",
              "pic_height_in_map_units_minus1", "frame_mbs_only_flag", "mb_adaptive_frame_field_flag",
              "direct_8x8_inference_flag", "frame_crop_right_offset", "frame_crop_bottom_offset"})
        {
            // A baseline set leaves the High profile's fields out: 4:2:0, 8 bits.
            std::string expected = value_of(original, "Sequence Parameter Set", field);
            if (expected == "absent" && std::string(field) == "chroma_format_idc")
                expected = "1";
            else if (expected == "absent" && std::string(field) == "bit_depth_luma_minus8")
                expected = "0";
            EXPECT_EQ(value_of(made, "Sequence Parameter Set", field), expected) << field;
        }
        // The (first) picture parameter set field for field, the scaling
        // lists aside: the encoder may leave them to the fall-back rule, the
        // made set writes them out.
        auto picture_fields = [](const std::vector<std::string>& trace)
        {
            std::vector<std::string> out;
            for (const std::string& line : lines_of(trace, "Picture Parameter Set"))
            {
                if (!out.empty() && line == out.front().substr(0, line.size()) &&
                    line.find("forbidden_zero_bit") != std::string::npos)
                    break;
                if (line.find("scal") == std::string::npos && line.find("rbsp") == std::string::npos)
                    out.push_back(line);
            }
            return out;
        };
        const auto made_pps = picture_fields(made);
        ASSERT_FALSE(made_pps.empty());
        EXPECT_EQ(made_pps, picture_fields(original));
    }
    // The clips use what they were made for.
    const auto high = trace_headers(clip("high").stream_path, store->folder / "high_check");
    EXPECT_EQ(value_of(high, "Picture Parameter Set", "entropy_coding_mode_flag"), "1");
    EXPECT_EQ(value_of(high, "Picture Parameter Set", "transform_8x8_mode_flag"), "1");
    const auto baseline = trace_headers(clip("baseline").stream_path, store->folder / "baseline_check");
    EXPECT_EQ(value_of(baseline, "Picture Parameter Set", "entropy_coding_mode_flag"), "0");
    const auto interlaced = trace_headers(clip("interlaced").stream_path, store->folder / "interlaced_check");
    EXPECT_EQ(value_of(interlaced, "Sequence Parameter Set", "mb_adaptive_frame_field_flag"), "1");
    EXPECT_EQ(value_of(interlaced, "Picture Parameter Set", "pic_scaling_matrix_present_flag"), "1");
    EXPECT_EQ(clip("interlaced").coded_height(), 1088);
    EXPECT_EQ(clip("interlaced").height(), 1080);
}

// --- pictures --------------------------------------------------------------------------------

TEST_F(h264_decoder_test, pictures_come_out_as_ffmpeg_decodes_them_and_the_rgb_pass_as_its_formula)
{
    struct row
    {
        const char* name;
        size_t frames;              // decoded in order from the first
        std::vector<size_t> rgb_at; // frames whose RGB pass is checked
    };
    const row rows[] = {{"high", 50, {0, 26, 49}}, {"baseline", 6, {5}}, {"interlaced", 4, {0, 3}}};
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const h264_clip& c = clip(r.name);
        watched_stream stream;
        ASSERT_TRUE(open(stream, c.data_path));
        auto decoder = make_decoder(c);
        gl::texture_rectangle destination(true);
        for (size_t i = 0; i < r.frames; ++i)
        {
            const uint64_t next = i + 1 < c.frame_count() ? c.offset(i + 1) : c.offset(0);
            ASSERT_TRUE(decoder->get_texture(destination, stream, c.offset(i), next)) << "frame " << i;
            EXPECT_EQ(nv12_differences(delivered_nv12(*decoder), c, i), 0u) << "frame " << i;
            if (std::find(r.rgb_at.begin(), r.rgb_at.end(), i) == r.rgb_at.end())
                continue;
            ASSERT_EQ(destination.get_width(), c.width());
            ASSERT_EQ(destination.get_height(), c.height());
            EXPECT_EQ(destination.get_format(), unsigned(GL_RGB));
            EXPECT_LE(rgb_pass_difference(delivered_nv12(*decoder), c.coded_width(), c.coded_height(),
                                          texture_bytes(destination, GL_RGBA, 4), c.width(), c.height()),
                      2)
                << "frame " << i;
        }
        EXPECT_TRUE(decoder->is_initialised());
        // Two slots of three textures and the surfaces: 30 bytes a coded pixel.
        EXPECT_GE(decoder->get_memory_size(), uint64_t(c.coded_width()) * uint64_t(c.coded_height()) * 30 +
                                                  2 * uint64_t(c.width()) * uint64_t(c.height()) * 3);
        decoder.reset();
        EXPECT_TRUE(errors().empty()) << errors().front();
    }
}

TEST_F(h264_decoder_test,
       the_next_position_is_only_waited_for_a_seek_waits_then_decodes_and_a_repeat_decodes_again)
{
    const h264_clip& c = clip("high");
    watched_stream stream;
    ASSERT_TRUE(open(stream, c.data_path));
    auto decoder = make_decoder(c);
    gl::texture_rectangle destination(true);
    auto show = [&](size_t frame, size_t next)
    {
        EXPECT_TRUE(decoder->get_texture(destination, stream, c.offset(frame), c.offset(next)));
        return nv12_differences(delivered_nv12(*decoder), c, frame);
    };

    EXPECT_EQ(show(0, 1), 0u);
    EXPECT_EQ(stream.reads_of(c.offset(0)), 1u);
    // The prefetched record: read once, by the cycle started before.
    EXPECT_EQ(show(1, 2), 0u);
    EXPECT_EQ(stream.reads_of(c.offset(1)), 1u);
    EXPECT_EQ(stream.reads_of(c.offset(0)), 1u);
    // The same position again: the prefetch of 2 ends, then 1 is read and
    // decoded again, into the same picture.
    EXPECT_EQ(show(1, 2), 0u);
    EXPECT_EQ(stream.reads_of(c.offset(1)), 2u);
    // (2 is asked for again by this call: a second read may have begun.)
    EXPECT_GE(stream.reads_of(c.offset(2)), 1u);
    // A seek forward to the next key frame, and one back to the first.
    EXPECT_EQ(show(25, 26), 0u);
    EXPECT_EQ(stream.reads_of(c.offset(25)), 1u);
    EXPECT_EQ(show(26, 27), 0u);
    EXPECT_EQ(stream.reads_of(c.offset(26)), 1u);
    EXPECT_EQ(show(0, 1), 0u);
    EXPECT_EQ(stream.reads_of(c.offset(0)), 2u);
    // A decoder back in the pool forgets its prefetch: the next file's first
    // request waits for it and asks for its own.
    // Whether the prefetch of 1 was read before depends on the thread; once
    // reset_position returns, the file is not read until the next request.
    decoder->reset_position();
    const size_t before = stream.reads_of(c.offset(1));
    EXPECT_EQ(show(1, 2), 0u);
    EXPECT_EQ(stream.reads_of(c.offset(1)), before + 1);
    decoder.reset();
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(h264_decoder_test, option_49_shows_the_picture_decoded_before)
{
    config_singleton::instance()->set_toggle(49, true);
    const h264_clip& c = clip("baseline");
    watched_stream stream;
    ASSERT_TRUE(open(stream, c.data_path));
    auto decoder = make_decoder(c);
    gl::texture_rectangle destination(true);
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(decoder->get_texture(destination, stream, c.offset(i), c.offset(i + 1)));
        // The first request has no picture before it and shows its own.
        EXPECT_EQ(nv12_differences(delivered_nv12(*decoder), c, i == 0 ? 0 : i - 1), 0u) << "frame " << i;
    }
}

// --- alpha ------------------------------------------------------------------------------------

// The clip's records with an alpha plane after each: `sizes` gives each
// frame's plane size; pixel (x, y) of frame i holds (7x + 3y + 40i) mod 256.
// Returns the new record offsets.
std::vector<uint64_t> append_alpha_planes(const h264_clip& c, const std::string& path,
                                          const std::vector<std::pair<int, int>>& sizes)
{
    krel::test::number_writer input;
    input << c.data_path << path << c.frame_count();
    for (size_t i = 0; i < c.frame_count(); ++i)
        input << c.offset(i) << sizes.at(i).first << sizes.at(i).second;
    const std::string program = R"(
import struct, sys
import numpy as np
words = sys.stdin.read().split()
source, target, count = words[0], words[1], int(words[2])
data = open(source, 'rb').read()
out = bytearray()
for i in range(count):
    offset, w, h = (int(v) for v in words[3 + 3 * i: 6 + 3 * i])
    length, slices = struct.unpack_from('<II', data, offset + 24)
    print(len(out))
    out += data[offset: offset + 4256 + length + 4 * slices]
    out += struct.pack('<ii', w, h)
    if w > 0 and h > 0:
        y, x = np.mgrid[0:h, 0:w]
        out += ((7 * x + 3 * y + 40 * i) % 256).astype(np.uint8).tobytes()
open(target, 'wb').write(bytes(out))
)";
    std::vector<uint64_t> offsets;
    for (const double offset : krel::test::parse_numbers(krel::test::run_python(program, input.str())))
        offsets.push_back(uint64_t(offset));
    return offsets;
}

TEST_F(h264_decoder_test, alpha_streams_give_rgba_with_the_stored_alpha_and_an_empty_plane_uploads_nothing)
{
    const h264_clip& c = clip("baseline");
    const int w = c.width();
    const int h = c.height();
    const std::string with_alpha = store->folder / "alpha.vcd";
    const std::string without = store->folder / "empty_alpha.vcd";
    const auto offsets = append_alpha_planes(c, with_alpha, std::vector<std::pair<int, int>>(6, {w, h}));
    const auto empty_offsets = append_alpha_planes(c, without, std::vector<std::pair<int, int>>(6, {0, 0}));
    ASSERT_EQ(offsets.size(), c.frame_count());
    ASSERT_EQ(empty_offsets.size(), c.frame_count());

    watched_stream stream;
    ASSERT_TRUE(open(stream, with_alpha));
    auto decoder = make_decoder(c, true);
    gl::texture_rectangle destination(true);
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(decoder->get_texture(destination, stream, offsets[i], offsets[i + 1]));
        EXPECT_EQ(nv12_differences(delivered_nv12(*decoder), c, i), 0u);
        EXPECT_EQ(destination.get_format(), unsigned(GL_RGBA));
        const auto rgba = texture_bytes(destination, GL_RGBA, 4);
        // The plane's rows run bottom first, as the texture's do.
        size_t wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] !=
                         uint8_t((7 * x + 3 * y + 40 * int(i)) % 256);
        EXPECT_EQ(wrong, 0u) << "frame " << i;
        EXPECT_LE(
            rgb_pass_difference(delivered_nv12(*decoder), c.coded_width(), c.coded_height(), rgba, w, h), 2);
    }

    watched_stream empty_stream;
    ASSERT_TRUE(open(empty_stream, without));
    auto plain = make_decoder(c, true);
    for (size_t i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(plain->get_texture(destination, empty_stream, empty_offsets[i], empty_offsets[i + 1]));
        EXPECT_EQ(nv12_differences(delivered_nv12(*plain), c, i), 0u);
        const auto rgba = texture_bytes(destination, GL_RGBA, 4);
        size_t transparent = 0;
        for (size_t p = 3; p < rgba.size(); p += 4)
            transparent += rgba[p] != 255;
        EXPECT_EQ(transparent, 0u) << "frame " << i;
        EXPECT_FALSE(plain->get_alpha_texture(0).is_valid());
        EXPECT_FALSE(plain->get_alpha_texture(1).is_valid());
    }
    decoder.reset();
    plain.reset();
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// --- broken records ------------------------------------------------------------------------

void put_u32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

TEST_F(h264_decoder_test, a_broken_record_fails_its_cycle_keeps_the_picture_and_the_next_key_frame_decodes)
{
    test::fresh_log_clock clock;
    const h264_clip& c = clip("high");
    const uint64_t broken = c.offset(24);
    const uint32_t length = c.written.frames[24].header.bitstream_data_length;
    const uint32_t macroblocks = uint32_t(c.coded_width() / 16 * c.coded_height() / 16);
    struct row
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        size_t after; // the key frame that decodes next
    };
    const row rows[] = {
        {"a bitstream length beyond the file", [&](auto& b) { put_u32(b, broken + 24, 0xfffffff0u); }, 25},
        // Offsets of 0 for every slice claimed, written over the next record.
        {"more slices than macroblocks",
         [&](auto& b)
         {
             put_u32(b, broken + 28, macroblocks + 1);
             std::fill_n(b.begin() + std::ptrdiff_t(broken + 4256 + length), 4 * (macroblocks + 1),
                         uint8_t(0));
         },
         0},
        {"picture index 12", [&](auto& b) { put_u32(b, broken + 8, 12); }, 25},
        {"picture index -1", [&](auto& b) { put_u32(b, broken + 8, 0xffffffffu); }, 25},
        {"a slice offset past the slice data", [&](auto& b) { put_u32(b, broken + 4256 + length, length); },
         25},
        {"a file cut inside the record", [&](auto& b) { b.resize(size_t(broken) + 4256 + length / 2); }, 0},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        clock.advance_ms(61'000);
        const size_t errors_before = messages_at(log_level_error).size();
        watched_stream stream;
        ASSERT_TRUE(open(stream, edited_copy(c, "broken", r.edit)));
        auto decoder = make_decoder(c);
        gl::texture_rectangle destination(true);
        // Frame 23 decodes without its references: whatever it shows, it
        // must stay on screen while 24 fails.
        ASSERT_TRUE(decoder->get_texture(destination, stream, c.offset(23), c.offset(24)));
        const auto shown = texture_bytes(destination, GL_RGBA, 4);
        EXPECT_FALSE(decoder->get_texture(destination, stream, c.offset(24), c.offset(r.after)));
        EXPECT_EQ(texture_bytes(destination, GL_RGBA, 4), shown);
        bool reported = false;
        for (const log_message& m : messages_at(log_level_error))
            reported =
                reported || m.message.find("H264_decoder::decode_h264_tex::decode_stream error : invalid "
                                           "argument\n(Note: This issue may have been triggered several "
                                           "times.)") == 0;
        EXPECT_TRUE(reported);
        EXPECT_GT(messages_at(log_level_error).size(), errors_before);
        // The next good record decodes as it should.
        EXPECT_TRUE(decoder->get_texture(destination, stream, c.offset(r.after), c.offset(r.after + 1)));
        EXPECT_EQ(nv12_differences(delivered_nv12(*decoder), c, r.after), 0u);
    }
}

TEST_F(h264_decoder_test, alpha_planes_beyond_the_picture_or_the_file_fail_their_cycle)
{
    test::fresh_log_clock clock;
    const h264_clip& c = clip("baseline");
    const int w = c.width();
    const int h = c.height();
    const std::string path = store->folder / "big_alpha.vcd";
    // Frame 1's plane claims one column more than the coded width; frame 3's
    // plane is cut off by the end of the file.
    std::vector<std::pair<int, int>> sizes(6, {w, h});
    sizes[1] = {c.coded_width() + 1, 4};
    auto offsets = append_alpha_planes(c, path, sizes);
    ASSERT_EQ(offsets.size(), 6u);
    auto bytes = krel::test::read_bytes(path);
    const uint64_t cut = offsets[3] + 4256 + c.written.frames[3].header.bitstream_data_length +
                         4 * c.written.frames[3].header.num_slices + 8 + uint64_t(w) * 2;
    bytes.resize(size_t(cut));
    krel::test::write_bytes(path, bytes);

    watched_stream stream;
    ASSERT_TRUE(open(stream, path));
    auto decoder = make_decoder(c, true);
    gl::texture_rectangle destination(true);
    ASSERT_TRUE(decoder->get_texture(destination, stream, offsets[0], offsets[1]));
    const auto shown = texture_bytes(destination, GL_RGBA, 4);
    EXPECT_FALSE(decoder->get_texture(destination, stream, offsets[1], offsets[2]));
    EXPECT_EQ(texture_bytes(destination, GL_RGBA, 4), shown);
    EXPECT_TRUE(decoder->get_texture(destination, stream, offsets[2], offsets[3]));
    EXPECT_FALSE(decoder->get_texture(destination, stream, offsets[3], offsets[0]));
    EXPECT_TRUE(logged("H264_decoder::decode_h264_tex : the alpha plane at"));
}

TEST_F(h264_decoder_test, a_decoder_that_cannot_be_made_delivers_nothing_and_tries_again)
{
    test::fresh_log_clock clock;
    const h264_clip& c = clip("baseline");
    watched_stream stream;
    ASSERT_TRUE(open(stream, c.data_path));
    // Codec 7 (H.264 MVC) has no decoder here.
    h264_hw_decoder_nvidia decoder(c.coded_width(), c.coded_height(), c.width(), c.height(), 7, false);
    gl::texture_rectangle destination(true);
    EXPECT_FALSE(decoder.get_texture(destination, stream, c.offset(0), c.offset(1)));
    EXPECT_FALSE(decoder.get_texture(destination, stream, c.offset(0), c.offset(1)));
    EXPECT_FALSE(decoder.is_initialised());
    EXPECT_EQ(stream.reads_of(c.offset(0)), 0u);
    cuvid_pic_params picture;
    EXPECT_EQ(decoder.decode_stream(stream, int64_t(c.offset(0)), picture), gl::cuda_status::invalid_device);
    EXPECT_EQ(count_logged("h264_hw_decoder_nvidia::init_hw_decoder : no decoder for"), 1);
    EXPECT_FALSE(destination.is_valid());
}

} // namespace
} // namespace krel::video
