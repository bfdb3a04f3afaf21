// GL textures registered for CUDA-side writes: the staging array handed out by
// map, its rows written into the texture by unmap, and the statuses around
// both. Texture contents are read back.
#include "krel/gl/cuda/cuda_driver.h"
#include "krel/gl/cuda/cuda_utils_impl.h"
#include "krel/gl/texture_impl.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace krel::gl::test
{
namespace
{

class cuda_texture_resource_test : public gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        window_ = make_window("interop", 16, 16);
    }
    void TearDown() override
    {
        window_.reset();
        gl_fixture::TearDown();
    }

    static std::vector<uint8_t> texture_bytes(const texture& tex, GLenum format, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(tex.get_id(), 0, format, GL_UNSIGNED_BYTE, GLsizei(bytes.size()), bytes.data());
        return bytes;
    }

    std::unique_ptr<gl_window> window_;
};

TEST_F(cuda_texture_resource_test, bytes_written_to_the_mapped_array_are_in_the_texture_after_unmap)
{
    // A luma plane over an interleaved chroma plane, as the decoder's NV12
    // texture holds a picture: one byte per texel, rows narrower than the pitch.
    constexpr int width = 20;
    constexpr int height = 6;
    texture_2d nv12(false);
    nv12.put_data(width, height, nullptr, GL_RED, GL_R8, GL_UNSIGNED_BYTE, false);
    cuda_texture_resource resource(nv12);
    ASSERT_NE(resource.get_resource(), nullptr);
    EXPECT_EQ(resource.get_texture_name(), nv12.get_id());

    cuda_array array = nullptr;
    ASSERT_TRUE(resource.map(array));
    ASSERT_NE(array, nullptr);
    ASSERT_NE(array->data, nullptr);
    EXPECT_EQ(array->width, width);
    EXPECT_EQ(array->height, height);
    EXPECT_GE(array->pitch, size_t(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            array->data[size_t(y) * array->pitch + size_t(x)] = uint8_t(y * 40 + x);

    // Mapped twice: no failure, the same array again.
    cuda_array again = nullptr;
    EXPECT_TRUE(resource.map(again));
    EXPECT_EQ(again, array);
    resource.unmap();
    std::vector<uint8_t> expected;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            expected.push_back(uint8_t(y * 40 + x));
    EXPECT_EQ(texture_bytes(nv12, GL_RED, expected.size()), expected);

    // Unmapped twice: no message.
    resource.unmap();
    EXPECT_TRUE(errors().empty());
}

TEST_F(cuda_texture_resource_test, a_rectangle_texture_of_four_channels_takes_whole_rows)
{
    texture_rectangle picture(false);
    picture.put_data(3, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    cuda_texture_resource resource(picture);
    cuda_array array = nullptr;
    ASSERT_TRUE(resource.map(array));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->bytes_per_pixel, 4);
    const uint8_t rows[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                 {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}};
    std::memcpy(array->data, rows[0], 12);
    std::memcpy(array->data + array->pitch, rows[1], 12);
    resource.unmap();
    std::vector<uint8_t> expected(&rows[0][0], &rows[0][0] + 24);
    EXPECT_EQ(texture_bytes(picture, GL_RGBA, 24), expected);
    // The texture's own unpack state is left as it was.
    GLint row_length = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    EXPECT_EQ(row_length, 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(cuda_texture_resource_test, registering_replaces_another_texture_and_keeps_the_same_one)
{
    texture_2d first(false);
    first.put_data(4, 4, nullptr, GL_RED, GL_R8, GL_UNSIGNED_BYTE, false);
    texture_2d second(false);
    second.put_data(8, 2, nullptr, GL_RED, GL_R8, GL_UNSIGNED_BYTE, false);
    cuda_texture_resource resource(first);
    const cuda_graphics_resource registered = resource.get_resource();
    resource.register_texture(first);
    EXPECT_EQ(resource.get_resource(), registered);

    resource.register_texture(second);
    EXPECT_EQ(resource.get_texture_name(), second.get_id());
    cuda_array array = nullptr;
    ASSERT_TRUE(resource.map(array));
    EXPECT_EQ(array->width, 8);
    resource.unmap();
    EXPECT_TRUE(errors().empty());
}

TEST_F(cuda_texture_resource_test, refusals_are_asserted_or_logged_with_the_runtime_status)
{
    {
        // No texture: asserted, nothing registered, and the end unregisters
        // nothing, which the runtime calls an invalid handle.
        texture_2d never_made(false);
        cuda_texture_resource resource(never_made);
        EXPECT_TRUE(logged("Assertion: tex.is_valid()"));
        EXPECT_TRUE(logged("Line: 69"));
        EXPECT_TRUE(logged("krel/gl/cuda/cuda_utils_impl"));
        cuda_array array = reinterpret_cast<cuda_array>(1);
        EXPECT_TRUE(resource.map(array)) << "nothing to map";
        EXPECT_EQ(array, nullptr);
    }
    EXPECT_EQ(count_logged("cudaGraphicsUnregisterResource failed with error: invalid resource handle(400)"),
              1);

    // Three channels: no surface format; refused, the name kept for a retry.
    texture_2d rgb(false);
    rgb.put_data(4, 4, nullptr, GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE, false);
    cuda_texture_resource resource(rgb);
    EXPECT_TRUE(logged("cudaGraphicsGLRegisterImage failed with error: invalid argument(1)"));
    EXPECT_EQ(resource.get_resource(), nullptr);
    EXPECT_EQ(resource.get_texture_name(), rgb.get_id());
    EXPECT_EQ(cuda_get_last_error(), cuda_status::success) << "the status does not stick";
}

} // namespace
} // namespace krel::gl::test
