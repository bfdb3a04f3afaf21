// State keepers and value keepers restore what they saved; the scissor; the
// blend modes read back as pixels; small state functions.
#include "krel/config_singleton_impl.h"
#include "krel/gl/state_keeper.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>

namespace krel::gl::test
{
namespace
{

class state_keeper_test : public gpu_fixture
{
protected:
    void TearDown() override
    {
        config_singleton::instance()->set_toggle(35, false);
        gpu_fixture::TearDown();
    }
};

GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

TEST_F(state_keeper_test, enable_flags_come_back_only_when_changed)
{
    glDisable(GL_BLEND);
    {
        state_keeper keeper(gs_blend);
        glEnable(GL_BLEND);
    }
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    glEnable(GL_DEPTH_TEST);
    {
        state_keeper keeper(gs_depth_test);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_DEPTH_TEST);
    }
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glDisable(GL_DEPTH_TEST);

    // Nested keepers: the outermost restores last.
    glDisable(GL_CULL_FACE);
    {
        state_keeper outer(gs_cull_face);
        glEnable(GL_CULL_FACE);
        {
            state_keeper inner(gs_cull_face);
            glDisable(GL_CULL_FACE);
        }
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    }
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(errors().empty());
}

TEST_F(state_keeper_test, blend_factors_come_back_one_at_a_time)
{
    glBlendFunc(GL_ONE, GL_ZERO);
    {
        state_keeper source(gs_blend_src);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Only the source factor is restored; the destination stays as set inside.
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);

    glBlendFunc(GL_ONE, GL_ZERO);
    {
        state_keeper source(gs_blend_src);
        state_keeper destination(gs_blend_dst);
        glBlendFunc(GL_DST_COLOR, GL_ONE);
    }
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ZERO);
}

TEST_F(state_keeper_test, values_of_every_kept_kind_come_back)
{
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    glLineWidth(3.0f);
    glPointSize(5.0f);
    glViewport(1, 2, 30, 40);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    {
        state_keeper colour(gs_current_color);
        state_keeper clear(gs_color_clear_value);
        state_keeper line(gs_line_width);
        state_keeper point(gs_point_size);
        state_keeper viewport(gs_viewport);
        state_keeper depth(gs_depth_func);
        state_keeper mask(gs_color_write_mask);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glLineWidth(1.0f);
        glPointSize(1.0f);
        glViewport(0, 0, 8, 8);
        glDepthFunc(GL_ALWAYS);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.5f);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_FLOAT_EQ(colour[3], 0.4f);
    GLfloat value = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &value);
    EXPECT_FLOAT_EQ(value, 3.0f);
    glGetFloatv(GL_POINT_SIZE, &value);
    EXPECT_FLOAT_EQ(value, 5.0f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 30);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[1]);
    EXPECT_TRUE(mask[2]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    EXPECT_TRUE(errors().empty());
}

TEST_F(state_keeper_test, texture_filters_of_the_bound_2d_texture)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    {
        state_keeper keeper(gs_texture_min_filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
}

TEST_F(state_keeper_test, a_matrix_keeper_leaves_its_matrix_mode)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(3.0f, 0.0f, 0.0f);
    value_keeper keeper(GL_MODELVIEW_MATRIX);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    keeper.release();
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 3.0f);
    EXPECT_FALSE(keeper.is_holding());
    // Capturing again on a holding keeper restores first.
    value_keeper colour(GL_CURRENT_COLOR);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glLoadIdentity();
    colour.capture(GL_LINE_WIDTH);
    GLfloat restored[4];
    glGetFloatv(GL_CURRENT_COLOR, restored);
    EXPECT_FLOAT_EQ(restored[0], 1.0f);
    EXPECT_EQ(colour.get_parameter(), unsigned(GL_LINE_WIDTH));
}

TEST_F(state_keeper_test, polygon_modes_equal_and_apart)
{
    for (const auto& modes : {std::array<GLenum, 2>{GL_LINE, GL_LINE}, std::array<GLenum, 2>{GL_FILL, GL_LINE}})
    {
        glPolygonMode(GL_FRONT, modes[0]);
        glPolygonMode(GL_BACK, modes[1]);
        {
            state_keeper keeper(gs_polygon_mode);
            glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        }
        GLint restored[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, restored);
        EXPECT_EQ(GLenum(restored[0]), modes[0]);
        EXPECT_EQ(GLenum(restored[1]), modes[1]);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

TEST_F(state_keeper_test, states_without_a_value_keeper_report_and_restore_nothing)
{
    {
        state_keeper keeper(gs_line_stipple_pattern);
    }
    EXPECT_EQ(count_logged("value_keeper : could not fetch values : parameter not implemented"), 1);
    {
        state_keeper keeper(15);
    }
    EXPECT_EQ(count_logged("value_keeper : could not fetch values : parameter not implemented"), 2);
    EXPECT_EQ(count_logged("engine::translate_graphic_state_to_gl() : graphic state not translated yet : 15"), 1);
    // Releasing a keeper without storage is reported instead of restoring.
    EXPECT_EQ(count_logged("value_keeper::release : invalid parameter values"), 2);
}

TEST_F(state_keeper_test, translations_and_their_warnings)
{
    EXPECT_EQ(translate_graphic_state_to_gl(gs_texture_rectangle), unsigned(GL_TEXTURE_RECTANGLE));
    EXPECT_EQ(translate_graphic_state_to_gl(gs_nearest), unsigned(GL_NEAREST));
    EXPECT_EQ(translate_graphic_cull_face_mode_to_gl(cull_back), unsigned(GL_BACK));
    EXPECT_EQ(translate_graphic_polygon_mode_to_gl(polygon_fill), unsigned(GL_FILL));
    EXPECT_EQ(translate_graphic_hint_target_to_gl(hint_fog), unsigned(GL_FOG_HINT));
    EXPECT_EQ(translate_graphic_hint_mode_to_gl(hint_nicest), unsigned(GL_NICEST));
    EXPECT_EQ(count_logged("engine::"), 0);

    const struct
    {
        unsigned value;
        const char* text;
    } refused[] = {
        {translate_graphic_state_to_gl(31), "engine::translate_graphic_state_to_gl() : graphic state not translated yet : 31"},
        {translate_graphic_cull_face_mode_to_gl(4), "engine::translate_graphic_cull_face_mode_to_gl() : mode not translated yet : 4"},
        {translate_graphic_polygon_mode_to_gl(0), "engine::translate_graphic_polygon_mode_to_gl() : mode not translated yet : 0"},
        {translate_graphic_hint_target_to_gl(9), "engine::translate_graphic_hint_target_to_gl() : target not translated yet : 9"},
        {translate_graphic_hint_mode_to_gl(-1), "engine::translate_graphic_hint_mode_to_gl() : mode not translated yet : -1"},
    };
    for (const auto& r : refused)
    {
        EXPECT_EQ(r.value, unsigned(GL_INVALID_ENUM));
        EXPECT_EQ(count_logged(r.text), 1) << r.text;
    }
    for (const auto& message : messages_at(log_level_warning))
    {
        if (message.message.find("engine::") != std::string::npos)
        {
            EXPECT_EQ(message.module, "global.graphics");
        }
    }
}

TEST_F(state_keeper_test, scissor_suspension_takes_effect_at_the_next_enable)
{
    scissor* s = scissor::instance();
    int32_t rectangle[4];
    bool enabled = true;
    s->get(rectangle, enabled);
    EXPECT_EQ(rectangle[2], 10);
    EXPECT_FALSE(enabled);

    s->set(4, 4, 8, 8);
    s->set_enabled(true);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    clear_to(1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(near(read_pixel(5, 5), {255, 0, 0, 255}));
    EXPECT_TRUE(near(read_pixel(20, 20), {0, 0, 0, 0}));

    s->set_suspended(true);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    s->set_enabled(true);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    s->get(rectangle, enabled);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(rectangle[0], 4);
    s->set_suspended(false);
    s->set_enabled(false);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// One blend mode as the table gives it: equation, factors, the colour it
// leaves current (from the opacity).
struct blend_row
{
    int mode;
    GLenum equation;
    GLenum source;
    GLenum destination;
    int colour; // 0: (1, 1, 1, o); 1: (o, o, o, 1); 2: (o, o, o, o)
};

float factor(GLenum f, const float s[4], const float d[4], int channel)
{
    switch (f)
    {
    case GL_ONE:
        return 1.0f;
    case GL_ZERO:
        return 0.0f;
    case GL_SRC_ALPHA:
        return s[3];
    case GL_ONE_MINUS_SRC_ALPHA:
        return 1.0f - s[3];
    case GL_DST_COLOR:
        return d[channel];
    case GL_ONE_MINUS_SRC_COLOR:
        return 1.0f - s[channel];
    default:
        return -1.0f;
    }
}

TEST_F(state_keeper_test, blend_modes_give_the_colours_of_their_table)
{
    const blend_row rows[] = {
        {0, GL_FUNC_ADD, GL_ONE, GL_ZERO, 0},
        {1, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0},
        {2, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE, 0},
        {3, GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_ONE, 0},
        {4, GL_FUNC_SUBTRACT, GL_SRC_ALPHA, GL_ONE, 0},
        {5, GL_MAX, GL_SRC_ALPHA, GL_ONE, 1},
        {6, GL_MIN, GL_SRC_ALPHA, GL_ONE, 1},
        {7, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 2},
        {8, GL_FUNC_ADD, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, 2},
        {9, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_COLOR, 2},
        {10, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0},
        {11, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0},
        {12, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0},
        {13, GL_FUNC_ADD, GL_ONE, GL_ONE, 2},
    };
    const float opacity = 0.5f;
    const float destination[4] = {0.2f, 0.4f, 0.8f, 1.0f};
    glEnable(GL_BLEND);
    for (const blend_row& row : rows)
    {
        SCOPED_TRACE(row.mode);
        glClearColor(destination[0], destination[1], destination[2], destination[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        apply_blend_mode(row.mode, opacity);
        EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GLint(row.equation));
        EXPECT_EQ(integer(GL_BLEND_SRC), GLint(row.source));
        EXPECT_EQ(integer(GL_BLEND_DST), GLint(row.destination));
        float s[4];
        glGetFloatv(GL_CURRENT_COLOR, s);
        const float o = opacity;
        const float expected_colour[3][4] = {{1, 1, 1, o}, {o, o, o, 1}, {o, o, o, o}};
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(s[c], expected_colour[row.colour][c]);

        glRectf(0.0f, 0.0f, 16.0f, 16.0f);
        const rgba pixel = read_pixel(8, 8);
        for (int c = 0; c < 3; ++c)
        {
            const float d = destination[c];
            const float sf = factor(row.source, s, destination, c);
            const float df = factor(row.destination, s, destination, c);
            float value = 0.0f;
            switch (row.equation)
            {
            case GL_FUNC_ADD:
                value = s[c] * sf + d * df;
                break;
            case GL_FUNC_SUBTRACT:
                value = s[c] * sf - d * df;
                break;
            case GL_FUNC_REVERSE_SUBTRACT:
                value = d * df - s[c] * sf;
                break;
            case GL_MAX:
                value = std::max(s[c], d);
                break;
            case GL_MIN:
                value = std::min(s[c], d);
                break;
            }
            value = std::clamp(value, 0.0f, 1.0f);
            EXPECT_NEAR(pixel[c], value * 255.0f, 2.5f) << "channel " << c;
        }
    }

    // Past the table only the colour changes.
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    apply_blend_mode(14, 0.25f);
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ZERO);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[3], 0.25f);
    glDisable(GL_BLEND);
}

TEST_F(state_keeper_test, bits_per_pixel_of_client_pixels)
{
    EXPECT_EQ(bits_per_pixel(GL_RGBA, GL_UNSIGNED_BYTE), 32);
    EXPECT_EQ(bits_per_pixel(GL_RGB, GL_HALF_FLOAT), 48);
    EXPECT_EQ(bits_per_pixel(GL_ALPHA, GL_UNSIGNED_BYTE), 32);
    EXPECT_EQ(bits_per_pixel(GL_BGR, GL_FLOAT), 96);
    EXPECT_EQ(bits_per_pixel(GL_RED, GL_UNSIGNED_SHORT), 16);
    EXPECT_EQ(bits_per_pixel(GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV), 32);
    EXPECT_EQ(bits_per_pixel(GL_RGB, GL_UNSIGNED_SHORT_5_6_5), 16);
    EXPECT_EQ(bits_per_pixel(GL_RGB, GL_UNSIGNED_BYTE_3_3_2), 8);
    EXPECT_EQ(bits_per_pixel(GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8), 32);
}

TEST_F(state_keeper_test, default_internal_format_follows_the_context_and_option_35)
{
    gl_context* context = gl_context::get_current_context();
    EXPECT_EQ(default_internal_format(), unsigned(GL_RGBA));
    context->set_high_precision(true);
    EXPECT_TRUE(is_high_precision_context());
    EXPECT_EQ(default_internal_format(), unsigned(GL_RGBA16F));
    config_singleton::instance()->set_toggle(35, true);
    EXPECT_FALSE(is_high_precision_context());
    EXPECT_EQ(default_internal_format(), unsigned(GL_RGBA));
    context->set_high_precision(false);
}

TEST_F(state_keeper_test, small_helpers)
{
    double v[3] = {0.0, 3.0, 4.0};
    normalize_vec3(v);
    EXPECT_DOUBLE_EQ(v[1], 0.6);
    double zero[3] = {0.0, 0.0, 0.0};
    normalize_vec3(zero);
    EXPECT_EQ(zero[2], 0.0);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(1.0f, 0.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    ortho(0.0, 2.0, 0.0, 2.0, -1.0, 1.0);
    pop_projection_and_modelview();
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0.0);
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[0], 2.0 / target_width, 1e-9);
}

TEST_F(state_keeper_test, dump_state_lists_units_arrays_and_buffers)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    ::testing::internal::CaptureStdout();
    dump_state();
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("Current OpenGL state:\n---------------------\n8 texture units:\n"), std::string::npos);
    EXPECT_NE(text.find("  unit#2: 1D=n=0 2D=y=" + std::to_string(texture) + " 3D=n=0 rect=n=0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  glVertexPointer(): n\n"), std::string::npos);
    EXPECT_NE(text.find("  GL_UNIFORM_BUFFER=0\n"), std::string::npos);
    EXPECT_NE(text.find("Bound vertex array: 0\n"), std::string::npos);
    EXPECT_NE(text.find("  idx#7 id=0 offset=0 stride=16 divisor=0\n"), std::string::npos) << text;
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &texture);
}

} // namespace
} // namespace krel::gl::test
