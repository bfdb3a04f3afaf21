// Format facts, camera helpers, the immediate quad and line, and the curve
// editors' control points.
#include "krel/gl/gl_tools.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>

namespace krel::gl::test
{
namespace
{

class gl_tools_test : public gpu_fixture
{
};

TEST_F(gl_tools_test, bits_per_pixel_of_sized_unsized_and_legacy_formats)
{
    const struct
    {
        unsigned format;
        int bits;
    } cases[] = {
        {1, 8},
        {2, 16},
        {3, 24},
        {4, 32},
        {GL_RED, 8},
        {GL_RGB4, 12},
        {GL_RGB5, 15},
        {GL_RG, 16},
        {GL_LUMINANCE, 24},
        {GL_RGB10, 30},
        {GL_RGBA8UI, 32},
        {GL_RGBA8I, 32},
        {GL_R11F_G11F_B10F, 32},
        {GL_RGB12, 36},
        {GL_RGBA12, 48},
        {GL_RGBA16F, 64},
        {GL_DEPTH_STENCIL, 64},
        {GL_RGB32F, 96},
        {GL_RGBA32F, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits_per_pixel(c.format), c.bits) << std::hex << c.format;
    EXPECT_EQ(count_logged("Assertion: 0"), 0);

    EXPECT_EQ(bits_per_pixel(GL_SRGB_ALPHA), 128);
    EXPECT_EQ(count_logged("Assertion: 0"), 1);
    EXPECT_EQ(count_logged("krel/gl/gl_tools_impl"), 1);
}

TEST_F(gl_tools_test, rgba_and_alpha_formats)
{
    EXPECT_TRUE(is_rgba_format(GL_RGBA));
    EXPECT_TRUE(is_rgba_format(GL_RGBA16F));
    EXPECT_TRUE(is_rgba_format(GL_RGBA32F));
    EXPECT_FALSE(is_rgba_format(GL_RGBA8));
    EXPECT_FALSE(is_rgba_format(GL_BGRA));

    for (unsigned format : {GL_RGBA, GL_RGB5_A1, GL_BGRA, GL_RGBA8_SNORM, GL_COMPRESSED_SRGB_ALPHA, GL_RGBA16I})
        EXPECT_TRUE(has_alpha(format)) << std::hex << format;
    for (unsigned format : {GL_RGB, GL_RGB10_A2, GL_RGBA8UI, GL_LUMINANCE_ALPHA, GL_R8})
        EXPECT_FALSE(has_alpha(format)) << std::hex << format;
}

std::array<double, 16> matrix(GLenum which)
{
    std::array<double, 16> m{};
    glGetDoublev(which, m.data());
    return m;
}

void expect_matrix_near(const std::array<double, 16>& actual, const std::array<double, 16>& expected,
                        double tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

TEST_F(gl_tools_test, setup_camera_with_swapped_axes_widens_the_field_of_view)
{
    const math::vector3d eye{0.0, 0.0, 5.0};
    const math::vector3d centre{0.0, 0.0, 0.0};
    const math::vector3d up{0.0, 1.0, 0.0};
    const auto before = matrix(GL_PROJECTION_MATRIX);
    setup_camera(60.0f, 2.0f, 1.0f, 1.0f, eye, centre, up, math::vector2d{0.0, 0.0}, true, 100.0f);
    const auto projection = matrix(GL_PROJECTION_MATRIX);
    const auto modelview = matrix(GL_MODELVIEW_MATRIX);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    const double fov = 2.0 * std::atan(2.0 * std::tan(30.0 * M_PI / 180.0)) * 180.0 / M_PI;
    EXPECT_NEAR(fov, 98.2, 0.1);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(fov, 0.5, double(0.001f), 100.0);
    const auto expected = matrix(GL_PROJECTION_MATRIX);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    expect_matrix_near(projection, expected, 1e-4);
    // Looking down -z from z = 5: a translation by -5.
    EXPECT_NEAR(modelview[14], -5.0, 1e-9);
    EXPECT_NEAR(modelview[0], 1.0, 1e-9);
    // The caller's pops bring the projection back.
    expect_matrix_near(matrix(GL_PROJECTION_MATRIX), before, 0.0);
}

TEST_F(gl_tools_test, setup_camera_orthographic_replaces_a_zero_scale)
{
    glMatrixMode(GL_PROJECTION);
    const auto before = matrix(GL_PROJECTION_MATRIX);
    setup_camera(0.0f, 1.0f, 0.0f, 2.0f, math::vector3d{0.0, 0.0, 1.0}, math::vector3d{0.0, 0.0, 0.0},
                 math::vector3d{0.0, 1.0, 0.0}, math::vector2d{0.0, 0.0}, false, 10.0f);
    const auto projection = matrix(GL_PROJECTION_MATRIX);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // glOrtho(-1, 1, -1, 1, 0, 10) scaled by (1 / 0.1, 1 / 2, 1).
    EXPECT_NEAR(projection[0], 10.0, 1e-5);
    EXPECT_NEAR(projection[5], 0.5, 1e-6);
    EXPECT_NEAR(projection[10], -2.0 / 10.0, 1e-6);
    expect_matrix_near(matrix(GL_PROJECTION_MATRIX), before, 0.0);
}

TEST_F(gl_tools_test, look_at_matches_glu_and_collapses_with_a_parallel_up)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    look_at(1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    const auto ours = matrix(GL_MODELVIEW_MATRIX);
    glLoadIdentity();
    gluLookAt(1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    expect_matrix_near(ours, matrix(GL_MODELVIEW_MATRIX), 1e-5);

    glLoadIdentity();
    look_at(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    const auto collapsed = matrix(GL_MODELVIEW_MATRIX);
    // Side and true-up rows are zero; the third row is -forward.
    for (int column = 0; column < 3; ++column)
    {
        EXPECT_EQ(collapsed[column * 4 + 0], 0.0);
        EXPECT_EQ(collapsed[column * 4 + 1], 0.0);
    }
    EXPECT_FLOAT_EQ(float(collapsed[1 * 4 + 2]), -1.0f);
    glLoadIdentity();

    float zero[3] = {0.0f, 0.0f, 0.0f};
    normalize(zero);
    EXPECT_EQ(zero[0], 0.0f);
    float v[3] = {3.0f, 0.0f, 4.0f};
    normalize(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
}

GLuint quadrant_texture()
{
    // Texels (0,0) red, (1,0) green, (0,1) blue, (1,1) white.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

TEST_F(gl_tools_test, textured_quad_plain_and_mirrored)
{
    const GLuint texture = quadrant_texture();
    glEnable(GL_TEXTURE_2D);
    draw_textured_quad(0.0f, 0.0f, 32.0f, 48.0f, GL_QUADS, false, false);
    // Plain on the left half: (x, y) shows texel (0, 0).
    EXPECT_TRUE(near(read_pixel(2, 2), {255, 0, 0, 255}));
    EXPECT_TRUE(near(read_pixel(30, 45), {255, 255, 255, 255}));
    EXPECT_TRUE(near(read_pixel(40, 2), {0, 0, 0, 0}));
    draw_textured_quad(0.0f, 0.0f, 1.0f, 1.0f, GL_QUADS, true, true);
    glDisable(GL_TEXTURE_2D);
    // The mirrored quad drawn over the whole target with its own projection:
    // (x, y) shows texel (1, 1), (x + w, y) texel (1, 0).
    EXPECT_TRUE(near(read_pixel(2, 2), {255, 255, 255, 255})) << int(read_pixel(2, 2)[0]);
    EXPECT_TRUE(near(read_pixel(61, 2), {0, 255, 0, 255}));
    EXPECT_TRUE(near(read_pixel(2, 45), {0, 0, 255, 255}));
    // Its own projection was popped again.
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    EXPECT_NEAR(projection[0], 2.0 / target_width, 1e-9);
    glDeleteTextures(1, &texture);
}

TEST_F(gl_tools_test, line_from_the_static_array)
{
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    draw_line(0.0f, 10.5f, 64.0f, 10.5f);
    EXPECT_TRUE(near(read_pixel(20, 10), {255, 255, 0, 255}));
    EXPECT_TRUE(near(read_pixel(20, 12), {0, 0, 0, 0}));
    GLboolean texture_array = GL_TRUE;
    glGetBooleanv(GL_TEXTURE_COORD_ARRAY, &texture_array);
    EXPECT_FALSE(texture_array);
}

TEST(control_points, one_two_and_three_points)
{
    const auto one = splines::make_control_points({{0.5, 0.25}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].in_x, 0.5);
    EXPECT_EQ(one[0].out_y, 0.25);
    EXPECT_EQ(one[0].angle, 3.141592653589793);
    EXPECT_EQ(one[0].link, -1);
    EXPECT_EQ(one[0].enabled[2], 1);

    const auto two = splines::make_control_points({{0.0, 0.0}, {1.0, 1.0}});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0].out_x, 0.33333);
    EXPECT_DOUBLE_EQ(two[0].out_y, 0.33333);
    EXPECT_DOUBLE_EQ(two[1].in_x, 1.0 - 0.33333);
    EXPECT_DOUBLE_EQ(two[1].in_y, 1.0 - 0.33333);
    EXPECT_EQ(two[0].in_x, 0.0);
    EXPECT_EQ(two[1].out_x, 1.0);

    // Middle point of (0, 0), (1, 1), (3, 1): slopes 1 and 0 weighted by the
    // other segment's width: 0 * (1 / 3) + 1 * (2 / 3).
    const auto three = splines::make_control_points({{0.0, 0.0}, {1.0, 1.0}, {3.0, 1.0}});
    ASSERT_EQ(three.size(), 3u);
    const double m = 2.0 / 3.0;
    EXPECT_DOUBLE_EQ(three[1].in_x, 1.0 - 0.33333);
    EXPECT_DOUBLE_EQ(three[1].in_y, 1.0 - 0.33333 * m);
    EXPECT_DOUBLE_EQ(three[1].out_x, 1.0 + 0.33333 * 2.0);
    EXPECT_DOUBLE_EQ(three[1].out_y, 1.0 + 0.33333 * 2.0 * m);
    // The ends aim at their neighbour's near handle.
    const double a = three[1].in_x;
    EXPECT_DOUBLE_EQ(three[0].out_x, 0.33333 * a);
    EXPECT_DOUBLE_EQ(three[0].out_y, 0.33333 * a * three[1].in_y / a);
    const double b = 3.0 - three[1].out_x;
    EXPECT_DOUBLE_EQ(three[2].in_x, 3.0 - 0.33333 * b);
    EXPECT_DOUBLE_EQ(three[2].in_y, 1.0 - 0.33333 * b * (1.0 - three[1].out_y) / b);
}

} // namespace
} // namespace krel::gl::test
