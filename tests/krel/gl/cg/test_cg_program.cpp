// Cg-class programs over GLSL on a real context: loading from source text and
// an entry name, parameters by id, samplers by unit, enabling with the
// fixed-function stages around them, and failed loads. Pixels are read back.
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/cg_shader.h"
#include "krel/system/text_scrambler.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace krel::gl::cg
{
namespace
{

using krel::gl::test::clear_to;
using krel::gl::test::read_pixel;

// A small window with identity matrices: a quad from -1 to 1 fills it.
class cg_program_test : public krel::gl::test::gl_fixture
{
protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        window_ = make_window("cg", 16, 16);
        glViewport(0, 0, 16, 16);
        clear_to(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        window_.reset();
        gl_fixture::TearDown();
    }

    static void draw_quad(float size = 1.0f)
    {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-size, -size);
        glTexCoord2f(1, 0);
        glVertex2f(size, -size);
        glTexCoord2f(1, 1);
        glVertex2f(size, size);
        glTexCoord2f(0, 1);
        glVertex2f(-size, size);
        glEnd();
    }
    // The pixel at (x, y) as 0..255 values.
    static std::array<int, 3> rgb(int x = 8, int y = 8)
    {
        const auto p = read_pixel(x, y);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<gl_window> window_;
};

const char* const tint_source = R"(
uniform vec4 colour;
uniform float gain;
uniform float unused_gain;
void tint_fp()
{
    gl_FragColor = vec4(colour.rgb * gain, 1.0);
}
)";

TEST_F(cg_program_test, a_fragment_program_draws_with_parameters_set_by_id)
{
    fragment_program program;
    EXPECT_FALSE(program.is_loaded());
    program.load(tint_source, "tint_fp");
    ASSERT_TRUE(program.is_loaded());
    EXPECT_TRUE(program.is_initialized());
    EXPECT_EQ(program.get_entry_point(), "tint_fp");
    EXPECT_EQ(program.get_file_name(), "[inlined program code]");
    EXPECT_EQ(program.get_profile(), 7017);
    ASSERT_EQ(program.get_parameter_count(), 3);
    EXPECT_EQ(program.find_parameter("gain"), 1);
    // Declared but dropped by the compiler: inactive, still id 2.
    EXPECT_EQ(program.get_parameter(2).location, -1);

    program.set_parameter_4d(0, 1.0f, 0.5f, 0.25f, 1.0f);
    program.set_parameter_1d(1, 0.8f);
    program.set_parameter_1d(2, 3.0f); // inactive: nothing, and no error
    program.enable();
    draw_quad();
    program.disable();
    const auto tinted = rgb();
    EXPECT_NEAR(tinted[0], 204, 1);
    EXPECT_NEAR(tinted[1], 102, 1);
    EXPECT_NEAR(tinted[2], 51, 1);

    // Disabled: the fixed-function stage draws the current colour again.
    glColor3f(0.0f, 0.0f, 1.0f);
    draw_quad();
    EXPECT_EQ(rgb(), (std::array<int, 3>{0, 0, 255}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(cg_program_test, samplers_take_texture_units_in_declaration_order)
{
    const char* source = R"(
uniform sampler2DRect base;
uniform float mix_amount;
uniform sampler2D overlay;
void blend_fp()
{
    vec4 a = texture2DRect(base, vec2(0.5, 0.5));
    vec4 b = texture2D(overlay, vec2(0.5, 0.5));
    gl_FragColor = mix(a, b, mix_amount);
}
)";
    fragment_program program;
    program.load(source, "blend_fp");
    ASSERT_TRUE(program.is_loaded());
    EXPECT_EQ(program.get_parameter(0).unit, 0);
    EXPECT_EQ(program.get_parameter(2).unit, 1);

    GLuint textures[2] = {};
    glGenTextures(2, textures);
    const uint32_t red = 0xFF0000FFu;
    const uint32_t green = 0xFF00FF00u;
    glBindTexture(GL_TEXTURE_RECTANGLE, textures[0]);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &red);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);

    program.set_parameter_sampler(0, textures[0]);
    program.set_parameter_sampler(2, textures[1]);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0) << "the active unit is left as it was";
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(GLuint(bound), textures[1]);

    program.set_parameter_1d(1, 0.0f);
    program.enable();
    draw_quad();
    EXPECT_EQ(rgb(), (std::array<int, 3>{255, 0, 0}));
    program.set_parameter_1d(1, 1.0f);
    draw_quad();
    program.disable();
    EXPECT_EQ(rgb(), (std::array<int, 3>{0, 255, 0}));
    glDeleteTextures(2, textures);
    EXPECT_TRUE(errors().empty());
}

TEST_F(cg_program_test, ids_stay_stable_past_a_parameter_the_setters_do_not_take)
{
    const char* source = R"(
uniform float first;
uniform samplerCube sky;
uniform vec4 after;
void main() { gl_FragColor = after * first + textureCube(sky, vec3(1.0)) * 0.0; }
)";
    testing::internal::CaptureStdout();
    fragment_program program;
    program.load(source, "main");
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(program.is_loaded());
    EXPECT_EQ(printed, "using unsupported parameter type: sky (type=1069)\n");
    ASSERT_EQ(program.get_parameter_count(), 3);
    EXPECT_FALSE(program.get_parameter(1).accepted);
    EXPECT_EQ(program.find_parameter("after"), 2);

    // id 2 is still "after", not the one past a missing parameter.
    program.set_parameter_1d(0, 1.0f);
    program.set_parameter_4d(2, 0.0f, 1.0f, 0.0f, 1.0f);
    program.set_parameter_sampler(1, 0);
    EXPECT_TRUE(logged("unable to set fragment_program parameter in : main\n"));
    program.enable();
    draw_quad();
    program.disable();
    EXPECT_EQ(rgb(), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(cg_program_test, a_setter_of_the_wrong_type_or_id_changes_nothing)
{
    const char* source = R"(
uniform vec2 offset;
void shift_fp() { gl_FragColor = vec4(offset, 0.0, 1.0); }
)";
    fragment_program program;
    program.load(source, "shift_fp");
    ASSERT_TRUE(program.is_loaded());
    program.set_parameter_2d(0, 0.25f, 0.5f);
    program.set_parameter_1d(0, 0.75f);
    EXPECT_TRUE(logged("unable to set fragment_program parameter in : shift_fp\n"));
    float values[2] = {};
    glGetUniformfv(program.get_program_name(), program.get_parameter(0).location, values);
    EXPECT_FLOAT_EQ(values[0], 0.25f);
    EXPECT_FLOAT_EQ(values[1], 0.5f);

    program.set_parameter_2d(1, 1.0f, 1.0f);
    EXPECT_TRUE(logged("Assertion: is_valid_parameter( parameter_id )"));
    program.set_parameter_2d(-1, 1.0f, 1.0f);
    EXPECT_EQ(count_logged("Assertion: is_valid_parameter( parameter_id )"), 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(cg_program_test, one_text_holds_several_entries)
{
    const char* source = R"(
uniform float level;
#ifdef red_fp
uniform float red_gain;
void red_fp() { gl_FragColor = vec4(level * red_gain, 0.0, 0.0, 1.0); }
#endif
#ifdef green_fp
uniform vec2 unused_pair;
uniform float green_gain;
void green_fp() { gl_FragColor = vec4(0.0, level * green_gain, 0.0, 1.0); }
#endif
)";
    fragment_program red;
    fragment_program green;
    red.load(source, "red_fp");
    green.load(source, "green_fp");
    ASSERT_TRUE(red.is_loaded());
    ASSERT_TRUE(green.is_loaded());
    EXPECT_EQ(red.find_parameter("red_gain"), 1);
    EXPECT_EQ(green.find_parameter("green_gain"), 2);
    EXPECT_EQ(red.find_parameter("green_gain"), -1);

    green.set_parameter_1d(0, 1.0f);
    green.set_parameter_1d(2, 0.5f);
    green.enable();
    draw_quad();
    green.disable();
    EXPECT_NEAR(rgb()[1], 128, 1);
    EXPECT_EQ(rgb()[0], 0);
}

TEST_F(cg_program_test, matrices_arrays_and_state_matrices)
{
    const char* source = R"(
uniform mat4 transform;
uniform vec4 colours[3];
uniform mat4 state;
uniform int choice;
void main()
{
    vec4 c = choice == 0 ? transform[3] : (choice == 1 ? colours[2] : state[3]);
    gl_FragColor = vec4(c.rgb, 1.0);
}
)";
    fragment_program program;
    program.load(source, "main");
    ASSERT_TRUE(program.is_loaded());
    const int choice_location = program.get_parameter(3).location;
    program.enable();

    // Row-major: the translation is the last column.
    const double translation[16] = {1, 0, 0, 0.25, 0, 1, 0, 0.5, 0, 0, 1, 0.75, 0, 0, 0, 1};
    program.set_matrix(0, translation);
    glProgramUniform1i(program.get_program_name(), choice_location, 0);
    draw_quad();
    EXPECT_NEAR(rgb()[0], 64, 1);
    EXPECT_NEAR(rgb()[1], 128, 1);
    EXPECT_NEAR(rgb()[2], 191, 1);

    const float colours[8] = {1, 0, 0, 1, 0, 0, 1, 1};
    program.set_parameter_array_4d(1, 1, 2, colours);
    glProgramUniform1i(program.get_program_name(), choice_location, 1);
    draw_quad();
    EXPECT_EQ(rgb(), (std::array<int, 3>{0, 0, 255}));

    // The GL modelview matrix: its translation, read into the uniform. The
    // quad is drawn with the matrices back to identity.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.5f, 0.25f, 1.0f);
    program.set_state_matrix(2, modelview_matrix, matrix_identity);
    glLoadIdentity();
    glProgramUniform1i(program.get_program_name(), choice_location, 2);
    draw_quad();
    EXPECT_NEAR(rgb()[0], 128, 1);
    EXPECT_NEAR(rgb()[1], 64, 1);
    EXPECT_EQ(rgb()[2], 255);

    // Its inverse moves the other way (clamped to 0 in the colour).
    glTranslatef(-0.5f, -0.25f, -1.0f);
    program.set_state_matrix(2, modelview_matrix, matrix_inverse);
    glLoadIdentity();
    draw_quad();
    EXPECT_NEAR(rgb()[0], 128, 1);
    EXPECT_NEAR(rgb()[1], 64, 1);
    program.disable();

    // int "choice" is not a parameter the setters take.
    program.set_parameter_1d(3, 1.0f);
    EXPECT_TRUE(logged("unable to set fragment_program parameter in : main\n"));
}

TEST_F(cg_program_test, a_vertex_and_a_fragment_program_draw_together)
{
    const char* vertex_source = R"(
uniform vec2 offset;
void move_vp()
{
    gl_Position = gl_Vertex + vec4(offset, 0.0, 0.0);
    gl_FrontColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";
    vertex_program mover;
    mover.load(vertex_source, "move_vp");
    ASSERT_TRUE(mover.is_loaded());
    EXPECT_EQ(mover.get_profile(), 7011);
    fragment_program tint;
    tint.load(tint_source, "tint_fp");
    ASSERT_TRUE(tint.is_loaded());

    // A half-size quad moved to the right half of the window.
    mover.set_parameter_2d(0, 0.5f, 0.0f);
    tint.set_parameter_4d(0, 1.0f, 1.0f, 0.0f, 1.0f);
    tint.set_parameter_1d(1, 1.0f);
    mover.enable();
    tint.enable();
    draw_quad(0.5f);
    tint.disable();
    EXPECT_EQ(rgb(12, 8), (std::array<int, 3>{255, 255, 0}));
    EXPECT_EQ(rgb(3, 8), (std::array<int, 3>{0, 0, 0}));

    // The vertex program alone: the fixed-function colour.
    glColor3f(1.0f, 0.0f, 1.0f);
    mover.set_parameter_2d(0, -0.5f, 0.0f);
    draw_quad(0.5f);
    mover.disable();
    EXPECT_EQ(rgb(3, 8), (std::array<int, 3>{255, 0, 255}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(cg_program_test, a_failed_compile_logs_the_compiler_and_leaves_nothing_loaded)
{
    fragment_program program;
    program.load("uniform float x;\nvoid main() { gl_FragColor = vec4(x) }\n", "main");
    EXPECT_FALSE(program.is_loaded());
    const auto logged_errors = errors();
    ASSERT_EQ(logged_errors.size(), 3u);
    EXPECT_EQ(logged_errors[0], "Fragment shader compilation error:");
    EXPECT_NE(logged_errors[1].find("0:2("), std::string::npos) << "source line numbers: " << logged_errors[1];
    EXPECT_EQ(logged_errors[2].rfind("unable to create fragment program:\nmain\nCg Error # :1 : ", 0), 0u)
        << logged_errors[2];
    EXPECT_NE(logged_errors[2].find("Compiler Error:" + logged_errors[1] + "\n"), std::string::npos);
    EXPECT_EQ(program.get_parameter_count(), 0);
}

TEST_F(cg_program_test, a_failed_reload_unloads_the_program_it_replaced)
{
    fragment_program program;
    program.load(tint_source, "tint_fp");
    ASSERT_TRUE(program.is_loaded());
    const GLuint old_name = program.get_program_name();
    program.load("void tint_fp() { broken }", "tint_fp");
    EXPECT_FALSE(program.is_loaded());
    EXPECT_FALSE(glIsProgram(old_name));
    EXPECT_EQ(program.get_parameter_count(), 0);
    // Loads again afterwards.
    program.load(tint_source, "tint_fp");
    EXPECT_TRUE(program.is_loaded());
    program.unload();
    EXPECT_FALSE(program.is_loaded());
    EXPECT_FALSE(program.is_initialized());
}

TEST_F(cg_program_test, a_scrambled_text_loads_after_the_plain_attempt_fails)
{
    const std::string scrambled = system::scramble_text(tint_source);
    fragment_program program;
    program.load(scrambled, "tint_fp");
    ASSERT_TRUE(program.is_loaded());
    EXPECT_TRUE(logged("Fragment shader compilation error:"));
    EXPECT_FALSE(logged("unable to create fragment program"));
    EXPECT_EQ(program.find_parameter("gain"), 1);
}

TEST_F(cg_program_test, a_vertex_program_that_fails_reports_and_leaves_nothing_loaded)
{
    vertex_program program;
    program.load("void main() { gl_Position = nonsense; }", "main");
    EXPECT_FALSE(program.is_loaded());
    EXPECT_TRUE(logged("Vertex shader compilation error:"));
    EXPECT_TRUE(logged("Assertion: false"));

    program.load("uniform samplerCube sky;\nuniform vec2 offset;\nvoid main() { gl_Position = gl_Vertex + "
                 "vec4(offset, 0.0, 0.0) + textureCube(sky, vec3(1.0)) * 0.0; }\n",
                 "main");
    ASSERT_TRUE(program.is_loaded());
    EXPECT_TRUE(logged("using unsupported parameter type: sky"));
    EXPECT_TRUE(logged("Assertion: 0"));
    EXPECT_EQ(program.find_parameter("offset"), 1);
}

TEST_F(cg_program_test, loading_without_a_context_is_refused)
{
    window_->get_context()->release_current();
    fragment_program program;
    program.load(tint_source, "tint_fp");
    EXPECT_FALSE(program.is_loaded());
    EXPECT_TRUE(logged("A fragment program loads with a GL context current."));
}

TEST_F(cg_program_test, a_front_end_stage_compiles_and_finds_its_parameters_by_name)
{
    cg_shader stage;
    EXPECT_TRUE(stage.compile(shader_type::fragment, R"(
uniform sampler2D image;
uniform float amount;
void main() { gl_FragColor = texture2D(image, vec2(0.5)) * amount; }
)",
                              "main"));
    EXPECT_TRUE(stage.is_loaded());
    EXPECT_EQ(stage.get_type(), shader_type::fragment);
    ASSERT_NE(stage.find_parameter("amount"), nullptr);
    EXPECT_GE(stage.find_parameter("amount")->location, 0);
    EXPECT_EQ(stage.find_parameter("missing"), nullptr);
    EXPECT_EQ(stage.get_uniforms(), (std::vector<int>{0, 1}));
    EXPECT_EQ(stage.get_samplers(), (std::vector<int>{0}));

    // A broken text keeps the program in use.
    const GLuint program = stage.get_program();
    EXPECT_FALSE(stage.compile(shader_type::fragment, "void main() { oops }", "main"));
    EXPECT_TRUE(logged("Failed to compile Cg shader:"));
    EXPECT_EQ(stage.get_program(), program);
    EXPECT_TRUE(stage.is_loaded());
    stage.reset();
    EXPECT_FALSE(stage.is_loaded());
    EXPECT_FALSE(glIsProgram(program));
}

} // namespace
} // namespace krel::gl::cg
