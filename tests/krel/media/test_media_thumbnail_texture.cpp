// Thumbnail textures on a real GL context: uploaded as RGB rows of any
// width, made once per name and made again after the thumbnail changes.
#include "krel/gl/texture_impl.h"
#include "krel/media/media_library.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <vector>

namespace krel::media
{
namespace
{

using thumbnail_texture_test = gl::test::gl_fixture;

std::vector<uint8_t> texture_bytes(const gl::texture_rectangle& texture, int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 3);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture.get_id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return bytes;
}

picture_rgb8 numbered(int32_t w, int32_t h, uint8_t seed)
{
    picture_rgb8 p(w, h);
    for (int32_t i = 0; i < p.get_data_size(); ++i)
        p.get_data()[i] = uint8_t(seed + i * 11);
    return p;
}

TEST_F(thumbnail_texture_test, textures_hold_the_thumbnail_rows_and_follow_its_changes)
{
    const auto window = make_window();
    ASSERT_TRUE(window);
    media_library library;
    media item;
    item.set_property<std::string>(media::name, "Odd.png");
    library.add_media(item);
    // Three pixels a row: nine bytes, not a multiple of four.
    const picture_rgb8 first = numbered(3, 2, 1);
    library.set_thumbnail("odd.png", first);
    const auto texture = library.get_thumbnail_texture("ODD.PNG");
    ASSERT_TRUE(texture && texture->is_valid());
    EXPECT_EQ(texture_bytes(*texture, 3, 2), std::vector<uint8_t>(first.get_data(), first.get_data() + 18));
    EXPECT_EQ(library.get_thumbnail_texture("odd.png"), texture) << "made once per name";

    const picture_rgb8 second = numbered(5, 1, 40);
    library.set_thumbnail("odd.png", second);
    const auto again = library.get_thumbnail_texture("odd.png");
    ASSERT_TRUE(again && again->is_valid());
    EXPECT_NE(again, texture);
    EXPECT_EQ(texture_bytes(*again, 5, 1), std::vector<uint8_t>(second.get_data(), second.get_data() + 15));

    // A name the library lacks shows the one black pixel.
    const auto unknown = library.get_thumbnail_texture("nothing.png");
    ASSERT_TRUE(unknown && unknown->is_valid());
    EXPECT_EQ(texture_bytes(*unknown, 1, 1), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace krel::media
