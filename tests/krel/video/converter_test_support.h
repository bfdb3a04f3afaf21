#pragma once

// Shared pieces of the YUV converter tests: a GPU fixture that unloads the
// converter's process-wide programs and puts the options it reads back, and
// textures read back as floats.

#include "krel/config_singleton_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/video/yuv_hw_converter_impl.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <array>
#include <sstream>
#include <vector>

namespace krel::video::test
{

inline constexpr int convert_rec601 = 47;

// RGBA floats of a texture, bottom row first (GL's order: the first row of
// an upload is row 0).
struct picture
{
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    std::array<float, 4> at(int x, int y) const
    {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    bool operator==(const picture&) const = default;
};

inline picture read_texture(const gl::texture& tex)
{
    picture p;
    p.width = tex.get_width();
    p.height = tex.get_height();
    p.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
    if (p.rgba.empty())
        return p;
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_FLOAT, GLsizei(p.rgba.size() * sizeof(float)),
                      p.rgba.data());
    return p;
}

inline void read_config(const std::string& block)
{
    std::istringstream is("<config_singleton> " + block + " </config_singleton>");
    config_singleton::instance()->read(is);
}

inline void set_persistent(bool on)
{
    read_config(std::string("<gpu_persistent_mapped_pbo> ") + (on ? "1" : "0") +
                " </gpu_persistent_mapped_pbo>");
}

class converter_fixture : public gl::test::gpu_fixture
{
  protected:
    void TearDown() override
    {
        config_singleton::instance()->set_toggle(convert_rec601, false);
        set_persistent(true);
        // The programs belong to the share group of this test's window.
        yuv_hw_converter::unload_programs();
        gl::test::gpu_fixture::TearDown();
    }
};

} // namespace krel::video::test
