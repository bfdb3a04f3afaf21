#pragma once

// Drawing one GPU program into a small float framebuffer and reading the
// pixels back: the shared helper of the program tests. The vertex stage is the
// fixed pipeline, so a quad over the whole target hands the program the
// interpolated texture coordinate, the drawing colour and the window position.

#include "krel/gl/cg/cg_program.h"
#include "krel/gl/program_text.h"
#include "tests/support/gl_test_support.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace krel::gl::test
{

// GL enumerations the tests name without including the GL headers.
namespace format
{
constexpr unsigned rgba32f = 0x8814;
constexpr unsigned rgba16f = 0x881A;
constexpr unsigned rgba8 = 0x8058;
constexpr unsigned rgb8 = 0x8051;
constexpr unsigned rgb10_a2 = 0x8059;
constexpr unsigned r8 = 0x8229;
constexpr unsigned r16 = 0x822A;
constexpr unsigned r32f = 0x822E;
constexpr unsigned rgba16 = 0x805B;
} // namespace format

// A texture made for one test from given values.
class test_texture
{
  public:
    enum kind
    {
        rectangle,
        texture_2d,
    };

    // Float texels, `channels` (1 to 4) per texel, bottom row first, stored
    // with the internal format (any format GL converts floats into).
    static test_texture from_floats(kind k, int width, int height, int channels,
                                    const std::vector<float>& values,
                                    unsigned internal_format = format::rgba32f);
    // Bytes as they lie in memory, uploaded with the given pixel format and
    // type (GL_BGRA, GL_RED, GL_UNSIGNED_INT_2_10_10_10_REV, ...).
    static test_texture from_bytes(kind k, int width, int height, unsigned internal_format,
                                   unsigned pixel_format, unsigned pixel_type, const void* data);

    test_texture() = default;
    test_texture(test_texture&& other) noexcept;
    test_texture& operator=(test_texture&& other) noexcept;
    ~test_texture();

    uint32_t id() const { return id_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Nearest (the default) or linear filtering; clamp to edge either way.
    void set_linear(bool linear);

  private:
    unsigned target_ = 0;
    uint32_t id_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// RGBA floats of a drawn target, bottom row first.
struct pixels
{
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    std::array<float, 4> at(int x, int y) const
    {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    // Channel values of an 8-bit target back as bytes.
    std::array<int, 4> bytes_at(int x, int y) const;
};

// What a program reads: textures and values by parameter id.
struct program_inputs
{
    std::vector<std::pair<int, uint32_t>> samplers;
    std::vector<std::pair<int, std::vector<float>>> values;

    program_inputs& sampler(int id, uint32_t texture)
    {
        samplers.emplace_back(id, texture);
        return *this;
    }
    program_inputs& value(int id, std::vector<float> v)
    {
        values.emplace_back(id, std::move(v));
        return *this;
    }
};

struct draw_options
{
    int width = 4;
    int height = 4;
    unsigned internal_format = format::rgba32f;
    // The drawing colour the fixed vertex stage hands on.
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    // Texture coordinates at the quad's bottom-left and top-right corners; the
    // default (all negative) spans the target in texels.
    std::array<float, 4> tex_coords{-1.0f, -1.0f, -1.0f, -1.0f};
    // What the target holds before the draw.
    std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 0.0f};
    // Runs with the target bound and cleared, before the program is enabled
    // (a background, blend state).
    std::function<void()> before;
    // Replaces the full-target quad (the projection is in pixels).
    std::function<void()> geometry;
};

// Sets each input, draws, disables the program and reads the target.
pixels draw_program(cg::fragment_program& program, const program_inputs& inputs, const draw_options& options);

// A fixture with a small window whose context is current.
class program_fixture : public gl_fixture
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the program and reports the compiler's listing when it fails.
    ::testing::AssertionResult load(cg::fragment_program& program, const program_text& text);

    std::unique_ptr<gl_window> window_;
};

// Parameter ids with their names and Cg type codes, as a program records them.
struct expected_parameter
{
    std::string name;
    int32_t type;
    int32_t array_size = 0;
};
::testing::AssertionResult has_parameters(const cg::program_base& program,
                                          const std::vector<expected_parameter>& expected);

} // namespace krel::gl::test
