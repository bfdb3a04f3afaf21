#pragma once

// The effect tests' frame: a window whose context draws, the effects
// registered with their programs compiled, pictures made from float values,
// and one helper that draws into a small float framebuffer and returns the
// pixels read back.

#include "krel/gl/texture_impl.h"
#include "krel/media/fx/fx_factory.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/program_test_support.h"

#include <array>
#include <functional>
#include <vector>

namespace krel::media::fx::test
{

using gl::test::pixels;
using rgba = std::array<float, 4>;

// A picture of float texels, bottom row first, `colour(x, y)` each.
std::vector<float> make_floats(int width, int height, const std::function<rgba(int x, int y)>& colour);

// A rectangle texture of the values (RGBA, bottom row first) stored with the
// internal format (GL_RGBA32F by default, GL_RGBA8 for a low range picture).
gl::texture_rectangle make_texture(int width, int height, const std::vector<float>& values,
                                   unsigned internal_format = gl::test::format::rgba32f);

// The RGBA floats of a texture's storage, bottom row first.
pixels read_texture(const gl::texture& texture);

class fx_fixture : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Binds a width x height RGBA32F target cleared to `clear`, with the
    // viewport over it, a projection in pixels (0..width, 0..height), an
    // identity model-view matrix and an opaque white drawing colour; runs
    // `body` and reads the target back.
    pixels render(int width, int height, const std::function<void()>& body, rgba clear = {0, 0, 0, 0});
    // The effect's run with the inputs, through render.
    pixels run_effect(light_fx& effect, int width, int height,
                      const std::vector<gl::texture_rectangle>& inputs, rgba clear = {0, 0, 0, 0});
};

// Whether two colours differ by at most `tolerance` in every channel.
::testing::AssertionResult near_rgba(const rgba& actual, const rgba& expected, double tolerance);

} // namespace krel::media::fx::test
