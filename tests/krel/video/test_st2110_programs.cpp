// Packing and unpacking 10-bit RGB rows on a real context: the network-order
// packer and the RGB30 unpacker against CPU bit-stream packers, with the hand
// vectors of both bit orders.
#include "krel/video/st2110_programs.h"
#include "tests/support/program_test_support.h"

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

} // namespace
} // namespace krel::video
