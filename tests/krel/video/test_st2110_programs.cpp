// Packing and unpacking 10-bit RGB rows on a real context: the network-order
// packer and the RGB30 unpacker against CPU bit-stream packers, with the hand
// vectors of both bit orders.
#include "krel/gl/program.h"
#include "krel/video/st2110_programs.h"
#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <random>

namespace krel::video
{
namespace
{

using gl::cg::fragment_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::program_inputs;
using gl::test::test_texture;

struct pixel10
{
    uint32_t r, g, b;
};
using row10 = std::vector<pixel10>;

// ST 2110-20 network order: R, G, B of 10 bits each, most significant bit
// first, pixels back to back; the row padded with zero bits to whole words.
std::vector<uint8_t> pack_network_order(const row10& row)
{
    std::vector<uint8_t> bytes(size_t(packed_row_words(int64_t(row.size()))) * 4, 0);
    size_t bit = 0;
    auto put = [&](uint32_t value)
    {
        for (int i = 9; i >= 0; --i, ++bit)
            if ((value >> i) & 1u)
                bytes[bit / 8] |= uint8_t(0x80u >> (bit % 8));
    };
    for (const pixel10& p : row)
    {
        put(p.r);
        put(p.g);
        put(p.b);
    }
    return bytes;
}

// RGB30: each pixel R | G << 10 | B << 20, least significant bit first, in
// little-endian words; the row starts on a new word.
std::vector<uint32_t> pack_rgb30(const row10& row)
{
    std::vector<uint32_t> words(size_t(packed_row_words(int64_t(row.size()))), 0);
    size_t bit = 0;
    for (const pixel10& p : row)
    {
        const uint32_t v = p.r | (p.g << 10) | (p.b << 20);
        for (int i = 0; i < 30; ++i, ++bit)
            if ((v >> i) & 1u)
                words[bit / 32] |= 1u << (bit % 32);
    }
    return words;
}

std::vector<row10> random_rows(int width, int height, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<uint32_t> ten(0, 1023);
    std::vector<row10> rows{size_t(height)};
    for (auto& row : rows)
        for (int x = 0; x < width; ++x)
            row.push_back({ten(engine), ten(engine), ten(engine)});
    return rows;
}

// The rows as a float image of 10-bit values (v / 1023), bottom row first.
test_texture image_of(const std::vector<row10>& rows)
{
    std::vector<float> values;
    for (const auto& row : rows)
        for (const pixel10& p : row)
            values.insert(values.end(), {p.r / 1023.0f, p.g / 1023.0f, p.b / 1023.0f, 1.0f});
    return test_texture::from_floats(test_texture::rectangle, int(rows[0].size()), int(rows.size()), 4,
                                     values);
}

class st2110_program_test : public gl::test::program_fixture
{
  protected:
    // The network-order words of each row as bytes, row by row.
    std::vector<std::vector<uint8_t>> pack_on_gpu(fragment_program& program, const std::vector<row10>& rows)
    {
        return pack_texture(program, image_of(rows), int(rows[0].size()), int(rows.size()));
    }
    std::vector<std::vector<uint8_t>> pack_texture(fragment_program& program, const test_texture& image,
                                                   int width, int height)
    {
        const int words = int(packed_row_words(width));
        draw_options options;
        options.width = words;
        options.height = height;
        options.internal_format = gl::test::format::rgba8;
        options.tex_coords = {0.0f, 0.0f, float(words), float(height)};
        const auto out = gl::test::draw_program(
            program, program_inputs().sampler(0, image.id()).value(1, {float(words), float(height)}),
            options);
        std::vector<std::vector<uint8_t>> result{size_t(height)};
        for (int y = 0; y < height; ++y)
            for (int k = 0; k < words; ++k)
                for (int c : out.bytes_at(k, y))
                    result[size_t(y)].push_back(uint8_t(c));
        return result;
    }
};

TEST_F(st2110_program_test, the_three_entries_compile_with_their_parameters)
{
    for (const auto& text :
         {no_conversion_fp_program(), conversion_32_to_30_be_fp_program(), conversion_30_to_32_fp_program()})
    {
        fragment_program program;
        ASSERT_TRUE(load(program, text));
        EXPECT_TRUE(gl::test::has_parameters(program,
                                             {{"texture", type::sampler_rect}, {"tex_ratio", type::float2}}));
    }
}

TEST_F(st2110_program_test, network_order_rows_equal_a_bit_stream_packer)
{
    fragment_program program;
    ASSERT_TRUE(load(program, conversion_32_to_30_be_fp_program()));

    // Hand vectors: a first pixel (1023, 0, 0) starts the row with 0xFF 0xC0.
    {
        const auto bytes = pack_on_gpu(program, {{{1023, 0, 0}, {0, 0, 0}}});
        ASSERT_GE(bytes[0].size(), 2u);
        EXPECT_EQ(bytes[0][0], 0xFF);
        EXPECT_EQ(bytes[0][1], 0xC0);
    }
    // Four pixels fill 15 bytes: 4 words, whose last 8 bits mean nothing.
    {
        const row10 four = {{1, 2, 3}, {1023, 512, 7}, {100, 200, 300}, {0, 1023, 5}};
        const auto bytes = pack_on_gpu(program, {four});
        ASSERT_EQ(bytes[0].size(), 16u);
        const auto expected = pack_network_order(four);
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(bytes[0][i], expected[i]) << "byte " << i;
    }
    // Word 15 starts exactly at pixel 16 (480 bits in).
    {
        row10 row(17, {0, 0, 0});
        row[16] = {0x3A5, 0x15A, 0x2F0};
        const auto bytes = pack_on_gpu(program, {row});
        EXPECT_EQ(bytes[0][60], 0x3A5 >> 2);
        EXPECT_EQ(bytes[0][61], ((0x3A5 & 3) << 6) | (0x15A >> 4));
    }
    // Random images of several widths: every meaningful bit of every row.
    for (const int width : {1, 2, 3, 5, 15, 16, 17, 33, 64})
    {
        const auto rows = random_rows(width, 3, unsigned(width));
        const auto bytes = pack_on_gpu(program, rows);
        for (size_t y = 0; y < rows.size(); ++y)
        {
            const auto expected = pack_network_order(rows[y]);
            ASSERT_EQ(bytes[y].size(), expected.size());
            const size_t bits = size_t(width) * 30;
            for (size_t bit = 0; bit < bits; ++bit)
            {
                const bool got = (bytes[y][bit / 8] >> (7 - bit % 8)) & 1;
                const bool want = (expected[bit / 8] >> (7 - bit % 8)) & 1;
                ASSERT_EQ(got, want) << "width " << width << " row " << y << " bit " << bit;
            }
        }
    }
}

TEST_F(st2110_program_test, the_fragment_packer_rounds_to_the_nearest_step)
{
    fragment_program program;
    ASSERT_TRUE(load(program, conversion_32_to_30_be_fp_program()));
    // 1022.9 rounds to 1023; 0.4 to 0; values beyond 0..1 are limited.
    const std::vector<float> values = {1022.9f / 1023.0f, 0.4f / 1023.0f, 1.5f, 1.0f, -0.25f,
                                       511.5f / 1023.0f,  0.0f,           0.0f, 1.0f, 1.0f};
    std::vector<float> texels;
    for (int i = 0; i < 2; ++i)
        texels.insert(texels.end(),
                      {values[size_t(i * 4)], values[size_t(i * 4 + 1)], values[size_t(i * 4 + 2)], 1.0f});
    const auto image = test_texture::from_floats(test_texture::rectangle, 2, 1, 4, texels);
    const auto bytes = pack_texture(program, image, 2, 1);
    const auto expected = pack_network_order({{1023, 0, 1023}, {0, 512, 0}});
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(bytes[0][i], expected[i]) << "byte " << i;
}

TEST_F(st2110_program_test, rgb30_rows_unpack_to_their_10_bit_values)
{
    fragment_program program;
    ASSERT_TRUE(load(program, conversion_30_to_32_fp_program()));
    // The little-endian word of a first pixel (1023, 0, 0) is 0x000003FF.
    EXPECT_EQ(pack_rgb30({{1023, 0, 0}})[0], 0x000003FFu);
    for (const int width : {1, 3, 16, 17, 32, 45})
    {
        const int height = 3;
        const auto rows = random_rows(width, height, 100u + unsigned(width));
        const int words = int(packed_row_words(width));
        std::vector<uint32_t> memory;
        for (const auto& row : rows)
        {
            const auto packed = pack_rgb30(row);
            memory.insert(memory.end(), packed.begin(), packed.end());
        }
        // Bytes in memory order: red, green, blue, alpha of each texel.
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, words, height, gl::test::format::rgba8,
                                     0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, memory.data());
        draw_options options;
        options.width = width;
        options.height = height;
        options.tex_coords = {0.0f, 0.0f, float(width), float(height)};
        const auto out = gl::test::draw_program(
            program, program_inputs().sampler(0, texture.id()).value(1, {float(words), float(height)}),
            options);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const pixel10& p = rows[size_t(y)][size_t(x)];
                const auto c = out.at(x, y);
                ASSERT_NEAR(c[0] * 1023.0f, float(p.r), 1e-3f)
                    << "width " << width << " pixel " << x << ", " << y;
                ASSERT_NEAR(c[1] * 1023.0f, float(p.g), 1e-3f)
                    << "width " << width << " pixel " << x << ", " << y;
                ASSERT_NEAR(c[2] * 1023.0f, float(p.b), 1e-3f)
                    << "width " << width << " pixel " << x << ", " << y;
            }
    }
}

TEST_F(st2110_program_test, no_conversion_limits_to_the_unit_range)
{
    fragment_program program;
    ASSERT_TRUE(load(program, no_conversion_fp_program()));
    const auto image = test_texture::from_floats(test_texture::rectangle, 2, 1, 4,
                                                 {1.5f, -0.5f, 0.25f, 2.0f, 0.5f, 0.75f, 1.0f, 0.0f});
    draw_options options;
    options.width = 2;
    options.height = 1;
    const auto out = gl::test::draw_program(program, program_inputs().sampler(0, image.id()), options);
    EXPECT_EQ(out.at(0, 0), (std::array<float, 4>{1.0f, 0.0f, 0.25f, 1.0f}));
    EXPECT_EQ(out.at(1, 0), (std::array<float, 4>{0.5f, 0.75f, 1.0f, 0.0f}));
}

// Packs a whole image with the compute program: the storage buffer holds the
// image's words and `guard` words past them, all preset to a marker.
std::vector<uint32_t> pack_with_compute(gl::program& program, const test_texture& image,
                                        unsigned image_format, unsigned src_image_format, size_t guard = 40)
{
    const int64_t words = packed_image_words(image.width(), image.height());
    std::vector<uint32_t> contents(size_t(words) + guard, 0xDEADBEEFu);
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, GLsizeiptr(contents.size() * 4), contents.data(), GL_DYNAMIC_READ);
    EXPECT_TRUE(program.set_1ui("src_image_format", src_image_format));
    EXPECT_TRUE(program.enable());
    glBindImageTexture(0, image.id(), 0, GL_FALSE, 0, GL_READ_ONLY, image_format);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffer);
    glDispatchCompute(GLuint(packed_image_groups(image.width(), image.height())), 1, 1);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
    EXPECT_TRUE(program.disable());
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    glGetNamedBufferSubData(buffer, 0, GLsizeiptr(contents.size() * 4), contents.data());
    glDeleteBuffers(1, &buffer);
    return contents;
}

// The whole image as one RGB30 stream across row ends, components truncated
// to 10 bits.
std::vector<uint32_t> pack_image_rgb30(const std::vector<row10>& rows)
{
    row10 stream;
    for (const auto& row : rows)
        stream.insert(stream.end(), row.begin(), row.end());
    return pack_rgb30(stream);
}

class compute_packing_test : public st2110_program_test
{
  protected:
    void SetUp() override
    {
        st2110_program_test::SetUp();
        program_ = std::make_unique<gl::program>();
        program_->lang_ = gl::shader_lang::glsl;
        const auto text = pgroup_pack_compute_program();
        ASSERT_TRUE(program_->compute_.compile(gl::shader_lang::glsl, gl::shader_type::compute, text.source,
                                               text.entry));
        ASSERT_TRUE(program_->link());
    }
    void TearDown() override
    {
        program_.reset(); // while the context is current
        st2110_program_test::TearDown();
    }
    gl::program& program() { return *program_; }

    std::unique_ptr<gl::program> program_;
};

TEST(packed_sizes, words_and_groups_cover_the_last_partial_word)
{
    EXPECT_EQ(packed_row_words(4), 4);
    EXPECT_EQ(packed_image_words(1, 1), 1);
    EXPECT_EQ(packed_image_groups(1, 1), 1);
    EXPECT_EQ(packed_image_words(16, 1), 15);
    EXPECT_EQ(packed_image_words(17, 1), 16);
    EXPECT_EQ(packed_image_groups(17, 2), 1);
    EXPECT_EQ(packed_image_groups(35, 1), 2) << "33 words";
    // Sizes whose products leave 32 bits.
    EXPECT_EQ(packed_image_words(65536, 65536), int64_t(65536) * 65536 * 15 / 16);
}

TEST_F(compute_packing_test, random_images_pack_like_a_cpu_packer_for_every_size)
{
    std::mt19937 engine(42);
    // Byte values whose 10-bit value sits exactly on an integer (85, 170)
    // depend on the last bit of the float product; the rest truncate clearly.
    std::uniform_int_distribution<int> byte(0, 255);
    auto pick = [&]
    {
        int b = byte(engine);
        return b % 85 == 0 && b != 0 && b != 255 ? b + 1 : b;
    };
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {1, 1}, {2, 1}, {3, 1}, {5, 3}, {16, 4}, {17, 3}, {33, 5}, {64, 2}, {48, 7}})
    {
        std::vector<uint8_t> bytes;
        std::vector<row10> rows{size_t(h)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint32_t c[3];
                for (int k = 0; k < 4; ++k)
                {
                    const int b = pick();
                    bytes.push_back(uint8_t(b));
                    if (k < 3)
                        c[k] = uint32_t(float(b) / 255.0f * 1023.0f);
                }
                rows[size_t(y)].push_back({c[0], c[1], c[2]});
            }
        const auto image = test_texture::from_bytes(test_texture::rectangle, w, h, gl::test::format::rgba8,
                                                    GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        const auto words = pack_with_compute(program(), image, GL_RGBA8, 8);
        const auto expected = pack_image_rgb30(rows);
        const size_t count = size_t(packed_image_words(w, h));
        ASSERT_EQ(expected.size(), count);
        // Every word, the last partial one too (its bits past the image are
        // zero); nothing past it.
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(words[i], expected[i]) << w << " x " << h << " word " << i;
        for (size_t i = count; i < words.size(); ++i)
            ASSERT_EQ(words[i], 0xDEADBEEFu) << w << " x " << h << ": written past the last word, at " << i;
    }
}

TEST_F(compute_packing_test, rows_of_widths_in_sixteens_unpack_back_to_their_values)
{
    fragment_program unpack;
    ASSERT_TRUE(load(unpack, conversion_30_to_32_fp_program()));
    const int w = 32;
    const int h = 3;
    // Bytes whose 10-bit value (truncated) lies clear of an integer.
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes;
    std::vector<row10> rows{size_t(h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint32_t c[3];
            for (int k = 0; k < 4; ++k)
            {
                int b = byte(engine);
                b = b == 85 || b == 170 ? b + 1 : b;
                bytes.push_back(uint8_t(b));
                if (k < 3)
                    c[k] = uint32_t(float(b) / 255.0f * 1023.0f);
            }
            rows[size_t(y)].push_back({c[0], c[1], c[2]});
        }
    const auto image = test_texture::from_bytes(test_texture::rectangle, w, h, gl::test::format::rgba8,
                                                GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    const auto words = pack_with_compute(program(), image, GL_RGBA8, 8);
    // Cut into rows of 15 w / 16 words: each row starts on a word.
    const int row_words = int(packed_row_words(w));
    ASSERT_EQ(row_words * h, packed_image_words(w, h));
    const auto packed =
        test_texture::from_bytes(test_texture::rectangle, row_words, h, gl::test::format::rgba8, GL_RGBA,
                                 GL_UNSIGNED_BYTE, words.data());
    draw_options options;
    options.width = w;
    options.height = h;
    options.tex_coords = {0.0f, 0.0f, float(w), float(h)};
    const auto out = gl::test::draw_program(
        unpack, program_inputs().sampler(0, packed.id()).value(1, {float(row_words), float(h)}), options);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const pixel10& p = rows[size_t(y)][size_t(x)];
            const auto c = out.at(x, y);
            ASSERT_NEAR(c[0] * 1023.0f, float(p.r), 1e-3f) << x << ", " << y;
            ASSERT_NEAR(c[1] * 1023.0f, float(p.g), 1e-3f) << x << ", " << y;
            ASSERT_NEAR(c[2] * 1023.0f, float(p.b), 1e-3f) << x << ", " << y;
        }
}

TEST_F(compute_packing_test, formats_and_truncation)
{
    // 1022.9 truncates to 1022 (the fragment packer rounds it to 1023);
    // values beyond 0..1 are limited.
    const std::vector<float> values = {1022.9f / 1023.0f, 0.5f, 2.0f, 1.0f, -1.0f, 1.0f / 1023.0f,
                                       511.7f / 1023.0f,  1.0f};
    const auto floats =
        test_texture::from_floats(test_texture::rectangle, 2, 1, 4, values, gl::test::format::rgba32f);
    const auto words = pack_with_compute(program(), floats, GL_RGBA32F, 0x32F);
    const auto expected = pack_image_rgb30({{{1022, 511, 1023}, {0, 1, 511}}});
    EXPECT_EQ(words[0], expected[0]);
    EXPECT_EQ(words[1], expected[1]);
    EXPECT_EQ(words[0] & 1023u, 1022u);

    // Half floats: any other format value, 0 by default.
    const auto half = test_texture::from_floats(test_texture::rectangle, 2, 1, 4,
                                                {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.0f, 0.125f, 1.0f},
                                                gl::test::format::rgba16f);
    const auto half_words = pack_with_compute(program(), half, GL_RGBA16F, 0);
    const auto half_expected = pack_image_rgb30({{{255, 511, 767}, {1023, 0, 127}}});
    EXPECT_EQ(half_words[0], half_expected[0]);
    EXPECT_EQ(half_words[1], half_expected[1]);

    // 10:10:10:2 holds 10-bit values as they are.
    const uint32_t packed[2] = {1023u | (512u << 10) | (3u << 20), 7u | (1000u << 10) | (64u << 20)};
    const auto ten = test_texture::from_bytes(test_texture::rectangle, 2, 1, gl::test::format::rgb10_a2,
                                              GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, packed);
    const auto ten_words = pack_with_compute(program(), ten, GL_RGB10_A2, 10);
    const auto ten_expected = pack_image_rgb30({{{1023, 512, 3}, {7, 1000, 64}}});
    EXPECT_EQ(ten_words[0], ten_expected[0]);
    EXPECT_EQ(ten_words[1], ten_expected[1]);
}

} // namespace
} // namespace krel::video
