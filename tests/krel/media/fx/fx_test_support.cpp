#include "tests/krel/media/fx/fx_test_support.h"

#include "krel/font/font_manager_impl.h"
#include "krel/gl/gl_settings.h"

#include <GL/glew.h>
#include <cmath>
#include <sstream>

namespace krel::media::fx::test
{

std::vector<float> make_floats(int width, int height, const std::function<rgba(int x, int y)>& colour)
{
    std::vector<float> values;
    values.reserve(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const rgba c = colour(x, y);
            values.insert(values.end(), c.begin(), c.end());
        }
    return values;
}

gl::texture_rectangle make_texture(int width, int height, const std::vector<float>& values,
                                   unsigned internal_format)
{
    gl::texture_rectangle texture(false);
    texture.put_data(width, height, values.data(), GL_RGBA, internal_format, GL_FLOAT, false);
    return texture;
}

pixels read_texture(const gl::texture& texture)
{
    pixels read;
    read.width = texture.get_width();
    read.height = texture.get_height();
    read.rgba.resize(size_t(read.width) * size_t(read.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glGetTextureImage(texture.get_id(), 0, GL_RGBA, GL_FLOAT, GLsizei(read.rgba.size() * sizeof(float)),
                      read.rgba.data());
    return read;
}

void fx_fixture::SetUp()
{
    gpu_fixture::SetUp();
    fx_factory::instance()->register_effects();
}

void fx_fixture::TearDown()
{
    // The programs and the font atlases belong to this test's context.
    fx_factory::release_programs();
    font_manager::destroy_instance();
    gpu_fixture::TearDown();
}

pixels fx_fixture::render(int width, int height, const std::function<void()>& body, rgba clear)
{
    GLuint texture = 0;
    GLuint fbo = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    pixel_projection(width, height);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    body();
    // The effect may have bound framebuffers of its own: read this one.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    pixels read;
    read.width = width;
    read.height = height;
    read.rgba.resize(size_t(width) * size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, read.rgba.data());
    target_->bind();
    pixel_projection(target_width, target_height);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    return read;
}

pixels fx_fixture::run_effect(light_fx& effect, int width, int height,
                              const std::vector<gl::texture_rectangle>& inputs, rgba clear)
{
    return render(
        width, height,
        [&]
        {
            for (size_t i = 0; i < inputs.size(); ++i)
                effect.set_input_texture(int32_t(i), inputs[i]);
            effect.run(width, height);
        },
        clear);
}

::testing::AssertionResult near_rgba(const rgba& actual, const rgba& expected, double tolerance)
{
    for (size_t k = 0; k < 4; ++k)
        if (!(std::fabs(double(actual[k]) - double(expected[k])) <= tolerance))
        {
            std::ostringstream text;
            text << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                 << ") vs (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                 << expected[3] << ")";
            return ::testing::AssertionFailure() << text.str();
        }
    return ::testing::AssertionSuccess();
}

} // namespace krel::media::fx::test
