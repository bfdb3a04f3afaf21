// The format conversion effect: the grey level of each code path, the FS
// stream's packed rows and the CS storage buffer against a python3 bit
// packer, and the sender thread's order, latency and clean stop.
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/media/fx/convert_format_fx.h"
#include "tests/krel/media/fx/fx_test_support.h"
#include "tests/krel/system/temp_folder.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <mutex>

namespace krel::media::fx
{
namespace
{

using krel::test::pattern_bytes;
using krel::test::read_file;
using krel::test::write_bytes;
using krel::test::write_file;

// Bytes (top row first) as the packer expects them from an RGBA8 picture.
const char* const packer = R"(
import sys
mode, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(sys.argv[4], 'rb').read()  # RGBA bytes, rows in the order given
out = bytearray()
if mode == 'fs10':
    # ST 2110-20 10-bit RGB: per row a big-endian bit stream of R, G, B of 10
    # bits, most significant first, padded with zeros to whole 32-bit words.
    for y in range(h):
        bits, n = 0, 0
        for x in range(w):
            i = (y * w + x) * 4
            for c in data[i:i + 3]:
                bits = (bits << 10) | ((c * 1023 * 2 + 255) // 510)
                n += 10
        words = (30 * w + 31) // 32
        bits <<= words * 32 - n
        out += bits.to_bytes(words * 4, 'big')
elif mode == 'fs8':
    for y in range(h):
        for x in range(w):
            i = (y * w + x) * 4
            out += data[i:i + 3]
else:
    # The compute packing: one little-endian stream of 30-bit pixels,
    # R in bits 0-9, G 10-19, B 20-29, components truncated to 10 bits.
    total = 0
    for p in range(w * h):
        r, g, b = (c * 1023 // 255 for c in data[p * 4:p * 4 + 3])
        total |= (r | g << 10 | b << 20) << (30 * p)
    words = (30 * w * h + 31) // 32
    out += total.to_bytes(words * 4, 'little')
sys.stdout.write(out.hex())
)";

std::vector<uint8_t> from_hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

class convert_format_test : public test::fx_fixture
{
  protected:
    void TearDown() override
    {
        convert_format_fx::make_sender_context = nullptr;
        fx_fixture::TearDown();
    }

    // The python packer's bytes for an RGBA8 picture whose rows are given
    // in `rows` order.
    std::vector<uint8_t> packed(const std::string& mode, int w, int h, const std::vector<uint8_t>& rgba)
    {
        write_bytes(folder_ / "in.bin", rgba);
        write_file(folder_ / "packer.py", packer);
        const std::string out = folder_ / "out.hex";
        const int status = krel::test::run("/usr/bin/python3 " + (folder_ / "packer.py") + " " + mode + " " +
                                           std::to_string(w) + " " + std::to_string(h) + " " +
                                           (folder_ / "in.bin") + " > " + out + " 2>&1");
        const std::string text = read_file(out);
        EXPECT_EQ(status, 0) << text;
        return from_hex(text);
    }

    static gl::texture_rectangle picture(int w, int h, const std::vector<uint8_t>& rgba_bottom_first)
    {
        gl::texture_rectangle texture(false);
        texture.put_data(w, h, rgba_bottom_first.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        return texture;
    }

    // Bytes of a w x h RGBA picture, never 85 or 170 (whose 10-bit value
    // lies exactly on a whole number, where truncation is fragile).
    static std::vector<uint8_t> picture_bytes(int w, int h, uint32_t seed)
    {
        std::vector<uint8_t> bytes = pattern_bytes(size_t(w) * size_t(h) * 4, seed);
        for (uint8_t& b : bytes)
            if (b == 85 || b == 170)
                ++b;
        return bytes;
    }

    static std::vector<uint8_t> rows_flipped(const std::vector<uint8_t>& rgba, int w, int h)
    {
        std::vector<uint8_t> flipped;
        for (int y = h - 1; y >= 0; --y)
            flipped.insert(flipped.end(), rgba.begin() + ptrdiff_t(y) * w * 4,
                           rgba.begin() + ptrdiff_t(y + 1) * w * 4);
        return flipped;
    }

    krel::test::temp_folder folder_;
};

TEST_F(convert_format_test, each_code_path_leaves_its_grey_level)
{
    const gl::texture_rectangle input = test::make_texture(4, 2, std::vector<float>(32, 0.2f));
    struct row
    {
        int32_t path;
        float grey;
    };
    for (const row& r :
         {row{convert_format_fx::codepath_nop, 0.2f}, row{convert_format_fx::codepath_fs, 0.3f},
          row{convert_format_fx::codepath_cs, 0.6f}, row{convert_format_fx::codepath_cpu, 0.9f}})
    {
        convert_format_fx effect;
        effect.set_value(convert_format_fx::id_codepath, r.path, false);
        const test::pixels out = run_effect(effect, 4, 2, {input});
        EXPECT_TRUE(test::near_rgba(out.at(3, 1), {r.grey, r.grey, r.grey, r.path == 0 ? 0.2f : 1.0f}, 1e-6))
            << "path " << r.path;
        EXPECT_EQ(effect.is_sender_running(), r.path == convert_format_fx::codepath_fs);
        effect.deactivate();
        EXPECT_FALSE(effect.is_sender_running());
    }
}

TEST_F(convert_format_test, the_fs_stream_packs_rows_in_network_order)
{
    struct row
    {
        int32_t channel;
        const char* mode;
        int row_bytes;
    };
    const int w = 1366, h = 3;
    for (const row& r : {row{1, "fs10", 1281 * 4}, row{2, "fs8", 1366 * 3}})
    {
        // The top row is red 1023, green 0, blue 1023 throughout.
        std::vector<uint8_t> bytes = picture_bytes(w, h, uint32_t(r.channel) + 7);
        for (int x = 0; x < w; ++x)
        {
            uint8_t* top = &bytes[(size_t(h - 1) * w + size_t(x)) * 4];
            top[0] = 255, top[1] = 0, top[2] = 255;
        }
        const std::vector<uint8_t> expected = packed(r.mode, w, h, rows_flipped(bytes, w, h));
        ASSERT_EQ(expected.size(), size_t(r.row_bytes) * h);

        convert_format_fx effect;
        effect.set_value(convert_format_fx::id_channel, r.channel, false);
        std::vector<std::vector<uint8_t>> pictures;
        std::mutex mutex;
        effect.on_picture = [&](const uint8_t* data, int32_t size)
        {
            std::lock_guard lock(mutex);
            pictures.emplace_back(data, data + size);
        };
        const gl::texture_rectangle input = picture(w, h, bytes);
        for (int frame = 0; frame < 4; ++frame)
            run_effect(effect, 8, 8, {input});
        effect.deactivate();
        // The first frame maps nothing, the second the first frame's picture;
        // by the fourth frame the second frame's picture has been mapped.
        ASSERT_GE(pictures.size(), 2u);
        ASSERT_LE(pictures.size(), 4u);
        const std::vector<uint8_t>& got = pictures.front();
        ASSERT_EQ(got.size(), expected.size());
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < r.row_bytes; ++i)
            {
                const size_t at = size_t(y) * size_t(r.row_bytes) + size_t(i);
                // The last 12 bits of a 10-bit row are padding.
                const int padding_from = (30 * w) / 8;
                const uint8_t mask =
                    r.channel == 1 && i >= padding_from ? (i == padding_from ? 0xF0 : 0x00) : 0xFF;
                ASSERT_EQ(got[at] & mask, expected[at] & mask) << r.mode << " row " << y << " byte " << i;
            }
        if (r.channel == 1)
        {
            const std::vector<uint8_t> start(got.begin(), got.begin() + 7);
            EXPECT_EQ(start, (std::vector<uint8_t>{0xFF, 0xC0, 0x0F, 0xFF, 0xFF, 0x00, 0x3F}));
            EXPECT_EQ(effect.get_fs_debug_bytes(), std::vector<uint8_t>(got.begin(), got.begin() + 32));
        }
    }
}

TEST_F(convert_format_test, the_cs_path_packs_the_picture_into_the_storage_buffer)
{
    const int w = 1366, h = 3;
    const std::vector<uint8_t> bytes = picture_bytes(w, h, 3);
    const std::vector<uint8_t> expected = packed("cs", w, h, bytes);
    convert_format_fx effect;
    effect.set_value(convert_format_fx::id_codepath, convert_format_fx::codepath_cs, false);
    run_effect(effect, 8, 8, {picture(w, h, bytes)});
    ASSERT_NE(effect.get_ssbo_data(), nullptr);
    const auto* data = static_cast<const uint8_t*>(effect.get_ssbo_data());
    const std::vector<uint8_t> got(data, data + expected.size());
    // The last word's bits past the picture are not the picture's.
    const size_t whole = size_t(30 * w * h) / 8;
    for (size_t i = 0; i < whole; ++i)
        ASSERT_EQ(got[i], expected[i]) << "byte " << i;
    EXPECT_EQ(effect.get_cs_debug_bytes(), std::vector<uint8_t>(got.begin(), got.begin() + 32));
    effect.deactivate();
}

TEST_F(convert_format_test, the_sender_alternates_with_the_main_thread_and_stops_cleanly)
{
    // Frame k is a flat grey of level 20 k: each mapped picture tells which
    // frame it holds.
    const int w = 64, h = 2;
    convert_format_fx effect;
    effect.set_value(convert_format_fx::id_channel, 0, false);
    std::vector<int> mapped;
    std::mutex mutex;
    effect.on_picture = [&](const uint8_t* data, int32_t size)
    {
        ASSERT_EQ(size, w * h * 3);
        std::lock_guard lock(mutex);
        mapped.push_back(data[0] / 20);
    };
    const auto frames_mapped = [&]
    {
        std::lock_guard lock(mutex);
        return mapped;
    };
    for (int frame = 1; frame <= 5; ++frame)
    {
        const gl::texture_rectangle input =
            picture(w, h, std::vector<uint8_t>(size_t(w) * h * 4, uint8_t(20 * frame)));
        run_effect(effect, 4, 4, {input});
        EXPECT_TRUE(effect.is_sender_running());
        // Frame k waited for the sender to finish frame k - 1, which mapped
        // frame k - 2; the sender may have mapped frame k - 1 since. Frames
        // are mapped in order, each once.
        const std::vector<int> now = frames_mapped();
        ASSERT_GE(int(now.size()), std::max(frame - 2, 0)) << "after frame " << frame;
        ASSERT_LE(int(now.size()), std::max(frame - 1, 0)) << "after frame " << frame;
        for (size_t i = 0; i < now.size(); ++i)
            ASSERT_EQ(now[i], int(i) + 1) << "after frame " << frame;
    }
    effect.deactivate();
    EXPECT_FALSE(effect.is_sender_running());
    // Whether the sender still packs the last frames before it sees the
    // request to stop depends on where it stood; what it mapped stays in
    // order.
    const std::vector<int> all = frames_mapped();
    ASSERT_GE(all.size(), 3u);
    ASSERT_LE(all.size(), 5u);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], int(i) + 1);

    // Started again, then destroyed while running: the destructor joins it.
    {
        convert_format_fx running;
        run_effect(running, 4, 4, {picture(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 9))});
        EXPECT_TRUE(running.is_sender_running());
    }

    // A sender without a context: reported once, frames are skipped without
    // waiting, and release still joins.
    convert_format_fx::make_sender_context = [] { return static_cast<gl::gl_context*>(nullptr); };
    convert_format_fx orphan;
    const gl::texture_rectangle input = picture(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 40));
    for (int frame = 0; frame < 3; ++frame)
    {
        const test::pixels out = run_effect(orphan, 4, 4, {input});
        EXPECT_TRUE(test::near_rgba(out.at(0, 0), {0.3f, 0.3f, 0.3f, 1}, 1e-6));
    }
    EXPECT_TRUE(logged("(bool)async_pbo_context_"));
    size_t reports = 0;
    for (const auto& m : messages())
        reports +=
            m.message.find("the sender thread has stopped; frames are not streamed.") != std::string::npos;
    EXPECT_EQ(reports, 1u);
    orphan.deactivate();
    EXPECT_FALSE(orphan.is_sender_running());
}

} // namespace
} // namespace krel::media::fx
