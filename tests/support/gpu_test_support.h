#pragma once

// A window-backed fixture for the drawing tests: a small off-screen colour
// target (a raw GL framebuffer with an RGBA8 texture) bound for drawing and
// reading, a pixel projection, and the clean-up of the process-wide GPU
// leftovers (pooled and queued textures, pending buffers, shared quads) before
// the context goes.

#include "tests/support/gl_test_support.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace krel::gl::test
{

// A raw GL framebuffer with one RGBA8 colour texture, independent of the
// classes under test.
class raw_target
{
  public:
    raw_target(int width, int height);
    ~raw_target();
    raw_target(const raw_target&) = delete;
    raw_target& operator=(const raw_target&) = delete;

    void bind();
    int width() const { return width_; }
    int height() const { return height_; }
    unsigned fbo() const { return fbo_; }

  private:
    int width_;
    int height_;
    unsigned fbo_ = 0;
    unsigned texture_ = 0;
};

class gpu_fixture : public gl_fixture
{
  public:
    static constexpr int target_width = 64;
    static constexpr int target_height = 48;

  protected:
    void SetUp() override;
    void TearDown() override;

    // Viewport over the target and a projection in pixels, identity model-view.
    static void pixel_projection(int width, int height);
    // Releases what the process keeps between draws (the texture manager's
    // pools, queued names, upload thread and context, pending buffers, the
    // core quad) while the context still lives.
    static void release_gpu_leftovers();

    std::unique_ptr<gl_window> window_;
    std::unique_ptr<raw_target> target_;
};

using rgba = std::array<unsigned char, 4>;

// Whether two colours differ by at most `tolerance` in every channel.
bool near(const rgba& actual, const rgba& expected, int tolerance = 2);
// A width x height picture of RGBA bytes where pixel (x, y) is colour(x, y).
std::vector<uint8_t> make_rgba(int width, int height, rgba (*colour)(int x, int y));
// Reads a region of the current read framebuffer as RGBA bytes, bottom row first.
std::vector<uint8_t> read_region(int x, int y, int width, int height);

} // namespace krel::gl::test
