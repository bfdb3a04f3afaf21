// The immediate drawing helper: state setters and getters, matrix stacks, and
// its 2D and 3D shapes read back as pixels.
#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>

namespace krel::gl::test
{
namespace
{

class gfx_test : public gpu_fixture
{
protected:
    GFX* gfx = GFX::instance();

    bool lit(int x, int y) { return read_pixel(x, y)[0] > 128; }
    // A pixel projection deep enough for the 3D shapes.
    static void deep_projection()
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, target_width, 0.0, target_height, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
    }
};

TEST_F(gfx_test, setters_and_getters)
{
    gfx->set_color(0.25f, 0.5f, 0.75f, 1.0f);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    gfx->set_color_rgba({1.0, 0.0, 0.5, 0.5});
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[3], 0.5f);

    gfx->set_blend(true);
    gfx->set_cull_face(true);
    gfx->set_line_stipple_enabled(true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_LINE_STIPPLE));
    gfx->set_blend(false);
    gfx->set_cull_face(false);
    gfx->set_line_stipple_enabled(false);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // The stipple factor is taken as one byte.
    gfx->set_line_stipple(256 + 3, 0xF0F0);
    uint16_t pattern = 0;
    gfx->get_line_stipple_pattern(pattern);
    EXPECT_EQ(pattern, 0xF0F0);
    GLint repeat = 0;
    glGetIntegerv(GL_LINE_STIPPLE_REPEAT, &repeat);
    EXPECT_EQ(repeat, 3);

    gfx->set_point_size(4.0f);
    EXPECT_FLOAT_EQ(gfx->get_point_size(), 4.0f);
    gfx->set_point_size(1.0f);

    int32_t viewport[4];
    gfx->get_integer(viewport);
    EXPECT_EQ(viewport[2], target_width);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    gfx->set_mag_filter(gs_nearest);
    gfx->set_min_filter(gs_linear);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);

    gfx->set_hint(hint_line_smooth, hint_nicest);
    GLint hint = 0;
    glGetIntegerv(GL_LINE_SMOOTH_HINT, &hint);
    EXPECT_EQ(hint, GL_NICEST);
    EXPECT_TRUE(errors().empty());
}

TEST_F(gfx_test, untranslatable_polygon_modes_and_hints_change_nothing)
{
    gfx->set_polygon_mode(cull_front_and_back, polygon_line);
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_LINE);
    gfx->set_polygon_mode(4, polygon_point);
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_LINE);
    EXPECT_EQ(count_logged("engine::translate_graphic_cull_face_mode_to_gl() : mode not translated yet : 4"), 1);
    gfx->set_polygon_mode(cull_front_and_back, polygon_fill);

    gfx->set_hint(hint_fog, 7);
    EXPECT_EQ(count_logged("engine::translate_graphic_hint_mode_to_gl() : mode not translated yet : 7"), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(gfx_test, matrix_stacks)
{
    gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    double projection[16];
    gfx->get_projection_matrix(projection);
    EXPECT_DOUBLE_EQ(projection[0], 2.0);
    double modelview[16];
    gfx->get_modelview_matrix(modelview);
    EXPECT_DOUBLE_EQ(modelview[0], 1.0);
    gfx->set_color(1.0f, 0.0f, 0.0f, 1.0f);
    gfx->draw_filled_rect(0.0f, 0.0f, 0.5f, 1.0f);
    gfx->pop_projection();
    gfx->pop_modelview();
    gfx->get_projection_matrix(projection);
    EXPECT_DOUBLE_EQ(projection[0], 2.0 / target_width);
    EXPECT_TRUE(lit(30, 40));
    EXPECT_FALSE(lit(34, 40));

    gfx->push_modelview(false);
    glTranslatef(5.0f, 0.0f, 0.0f);
    gfx->push_modelview(true);
    gfx->get_modelview_matrix(modelview);
    EXPECT_DOUBLE_EQ(modelview[12], 0.0);
    gfx->pop_modelview();
    gfx->get_modelview_matrix(modelview);
    EXPECT_DOUBLE_EQ(modelview[12], 5.0);
    gfx->pop_modelview();
    gfx->push_projection(true);
    gfx->get_projection_matrix(projection);
    EXPECT_DOUBLE_EQ(projection[0], 1.0);
    gfx->pop_projection();
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(gfx_test, rectangles_lines_triangles_points)
{
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->draw_filled_rect(4.0f, 4.0f, 10.0f, 10.0f);
    EXPECT_TRUE(lit(8, 8));
    EXPECT_FALSE(lit(16, 8));

    gfx->draw_filled_rect_corners(20.0f, 4.0f, 30.0f, 14.0f);
    EXPECT_TRUE(lit(25, 8));

    gfx->clear_color_buffer();
    gfx->draw_rect(10.5f, 10.5f, 20.0f, 20.0f);
    EXPECT_TRUE(lit(10, 20));
    EXPECT_TRUE(lit(20, 10));
    EXPECT_TRUE(lit(30, 20));
    EXPECT_TRUE(lit(20, 30));
    EXPECT_FALSE(lit(20, 20));

    gfx->clear_color_buffer();
    gfx->draw_triangle(0.0f, 0.0f, 40.0f, 0.0f, 0.0f, 40.0f);
    EXPECT_TRUE(lit(5, 5));
    EXPECT_FALSE(lit(30, 30));

    gfx->clear_color_buffer();
    gfx->draw_line(0.0f, 20.5f, 64.0f, 20.5f);
    gfx->draw_point(50.5f, 40.5f);
    EXPECT_TRUE(lit(33, 20));
    EXPECT_TRUE(lit(50, 40));
    EXPECT_FALSE(lit(33, 22));

    gfx->set_clear_color(0.0f, 0.0f, 1.0f, 1.0f);
    gfx->clear();
    EXPECT_TRUE(near(read_pixel(1, 1), {0, 0, 255, 255}));
    gfx->set_clear_color(0.0f, 0.0f, 0.0f, 0.0f);
    gfx->clear_color_buffer();
    gfx->clear_depth();
}

TEST_F(gfx_test, a_disc_of_four_segments_is_a_square_on_its_circle)
{
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->draw_disc(16.0f, 4, {32.0f, 24.0f});
    EXPECT_TRUE(lit(32, 24));
    EXPECT_TRUE(lit(32 + 12, 24));
    EXPECT_TRUE(lit(32, 24 + 12));
    // Outside the diamond but inside the circle.
    EXPECT_FALSE(lit(32 + 10, 24 + 10));

    gfx->clear_color_buffer();
    gfx->draw_disc(16.0f, 64, {32.0f, 24.0f});
    EXPECT_TRUE(lit(32 + 10, 24 + 10));
    EXPECT_FALSE(lit(32 + 13, 24 + 13));
}

TEST_F(gfx_test, a_pie_swaps_its_bounds_and_draws_with_y_down)
{
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->draw_pie({32, 24}, 16, 8, 90.0f, 0.0f);
    // 0 to 90 degrees with the sine subtracted: the quarter below and right.
    EXPECT_TRUE(lit(32 + 6, 24 - 6));
    EXPECT_FALSE(lit(32 + 6, 24 + 6));
    EXPECT_FALSE(lit(32 - 6, 24 - 6));
}

TEST_F(gfx_test, a_pie_with_equal_bounds_ends_and_draws_nothing)
{
    const auto start = std::chrono::steady_clock::now();
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->draw_pie({32, 24}, 16, 8, 45.0f, 45.0f);
    gfx->draw_pie({32, 24}, 16, 0, 0.0f, 90.0f);
    gfx->draw_pie({32, 24}, 16, -4, 0.0f, 90.0f);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const auto pixels = read_region(0, 0, target_width, target_height);
    for (uint8_t value : pixels)
        ASSERT_EQ(value, 0);
}

TEST_F(gfx_test, a_ring_closes_with_an_even_count_and_stays_open_by_one_step_with_an_odd_one)
{
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->draw_ring(20.0f, 6.0f, 64, {32.0f, 24.0f});
    EXPECT_TRUE(lit(50, 23));
    EXPECT_TRUE(lit(32, 24 + 17));
    EXPECT_FALSE(lit(32, 24));

    gfx->clear_color_buffer();
    gfx->draw_ring(20.0f, 6.0f, 63, {32.0f, 24.0f});
    EXPECT_FALSE(lit(50, 23));
    EXPECT_TRUE(lit(32, 24 + 17));

    gfx->clear_color_buffer();
    gfx->draw_ellipse_ring(30.0f, 20.0f, 4.0f, 64, {32.0f, 24.0f});
    EXPECT_TRUE(lit(32 + 28, 24));
    EXPECT_TRUE(lit(32, 24 + 18));
    EXPECT_FALSE(lit(32 + 20, 24));
}

TEST_F(gfx_test, a_dashed_line_of_five_hundredths_is_two_dashes)
{
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    glScalef(64.0f / 0.05f, 1.0f, 1.0f);
    gfx->draw_dashed_line_3d({0.0, 10.5, 0.0}, {0.05, 10.5, 0.0});
    glLoadIdentity();
    // Vertices at 1/6 .. 4/6 of the line: dashes over [1/6, 2/6] and [3/6, 4/6].
    EXPECT_FALSE(lit(5, 10));
    EXPECT_TRUE(lit(15, 10));
    EXPECT_FALSE(lit(26, 10));
    EXPECT_TRUE(lit(37, 10));
    EXPECT_FALSE(lit(50, 10));

    gfx->clear_color_buffer();
    gfx->draw_line_3d({0.0, 30.5, 0.0}, {64.0, 30.5, 0.0});
    EXPECT_TRUE(lit(5, 30));
    EXPECT_TRUE(lit(60, 30));
}

TEST_F(gfx_test, boxes_cubes_and_hexahedra)
{
    deep_projection();
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    math::matrix_4x4 identity;
    identity.set_identity();
    gfx->draw_box_wire({10.5, 10.5, -0.5, 40.5, 30.5, 0.5}, identity);
    EXPECT_TRUE(lit(10, 20));
    EXPECT_TRUE(lit(40, 20));
    EXPECT_TRUE(lit(25, 10));
    EXPECT_TRUE(lit(25, 30));
    EXPECT_FALSE(lit(25, 20));

    // The matrix moves the box (rows of four, translation in the last column).
    gfx->clear_color_buffer();
    math::matrix_4x4 moved = identity;
    moved(0, 3) = 20.0;
    gfx->draw_box_wire({0.5, 10.5, -0.5, 10.5, 30.5, 0.5}, moved);
    EXPECT_TRUE(lit(20, 20));
    EXPECT_TRUE(lit(30, 20));
    EXPECT_FALSE(lit(10, 20));

    gfx->clear_color_buffer();
    gfx->draw_cube(20.0, {32.0, 24.0, 0.0});
    EXPECT_TRUE(lit(24, 16));
    EXPECT_TRUE(lit(40, 32));
    EXPECT_FALSE(lit(44, 24));

    gfx->clear_color_buffer();
    gfx->draw_hexahedron({0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}, {0, 0, 1}, {20, 0, 1}, {20, 20, 1},
                         {0, 20, 1});
    EXPECT_TRUE(lit(10, 10));
    EXPECT_FALSE(lit(25, 10));
}

TEST_F(gfx_test, cylinders_and_spheres)
{
    deep_projection();
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    glTranslatef(32.0f, 24.0f, 0.0f);
    gfx->draw_sphere(12.0f, 16, 8);
    glLoadIdentity();
    EXPECT_TRUE(lit(32, 24));
    EXPECT_TRUE(lit(32 + 9, 24));
    EXPECT_FALSE(lit(32 + 10, 24 + 10));

    gfx->clear_color_buffer();
    glTranslatef(32.0f, 24.0f, 0.0f);
    // Around the y axis: seen from the front, a rectangle of 2r x height.
    gfx->draw_cylinder(10.0f, 30.0f, 32);
    glLoadIdentity();
    EXPECT_TRUE(lit(32 + 8, 24 + 12));
    EXPECT_FALSE(lit(32 + 12, 24));
    EXPECT_FALSE(lit(32, 24 + 17));
}

TEST_F(gfx_test, the_vertex_array_draws_nothing_for_an_empty_vector)
{
    gfx->draw_vertex_array(std::vector<gl_vertex_c4f_v2f>{{1, 0, 0, 1, 0, 0},
                                                          {1, 0, 0, 1, 64, 0},
                                                          {1, 0, 0, 1, 0, 48},
                                                          {1, 0, 0, 1, 64, 48}},
                           GL_TRIANGLE_STRIP);
    EXPECT_TRUE(near(read_pixel(10, 10), {255, 0, 0, 255}));
    gfx->clear_color_buffer();
    gfx->draw_vertex_array(std::vector<gl_vertex_c4f_v2f>{}, GL_TRIANGLE_STRIP);
    EXPECT_TRUE(near(read_pixel(10, 10), {0, 0, 0, 0}));
    GLboolean colour_array = GL_TRUE;
    glGetBooleanv(GL_COLOR_ARRAY, &colour_array);
    EXPECT_FALSE(colour_array);
}

} // namespace
} // namespace krel::gl::test
