// Shader programs of GLSL and Cg stages on a real context: compiling, linking,
// parameters by name, binding for drawing and dispatch, and the failures,
// with pixels and storage buffers read back.
#include "krel/gl/gl_manager.h"
#include "krel/gl/program.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace krel::gl::test
{
namespace
{

const char* const vertex_source = R"(#version 450 compatibility
uniform mat4 transform;
void main() { gl_Position = transform * gl_Vertex; }
)";

const char* const geometry_source = R"(#version 450 compatibility
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
void main()
{
    for (int i = 0; i < 3; ++i)
    {
        gl_Position = gl_in[i].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
)";

const char* const fragment_source = R"(#version 450 compatibility
uniform float level;
void main() { gl_FragColor = vec4(level, 0.0, 0.0, 1.0); }
)";

// Writes factor * src_image_format + index into four counters.
std::string compute_source(int factor)
{
    return "#version 450\n"
           "layout(local_size_x = 4) in;\n"
           "layout(std430, binding = 0) buffer result_block { uint values[]; };\n"
           "uniform uint src_image_format;\n"
           "void main() { values[gl_GlobalInvocationID.x] = src_image_format * " +
           std::to_string(factor) + "u + gl_GlobalInvocationID.x; }\n";
}

// Row-major: a translation by (0.5, 0, 0).
constexpr std::array<float, 16> shift_right = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class program_test : public gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        saved_default_ = default_shader_lang.load();
        window_ = make_window("program", 16, 16);
        glViewport(0, 0, 16, 16);
        clear_to(0.0f, 0.0f, 0.0f);
    }
    void TearDown() override
    {
        // Programs go while their context is still current.
        manager::destroy_instance();
        default_shader_lang = saved_default_;
        window_.reset();
        gl_fixture::TearDown();
    }

    // A quad from -0.25 to 0.25, as a strip of two triangles.
    static void draw_small_quad()
    {
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2f(-0.25f, -0.25f);
        glVertex2f(0.25f, -0.25f);
        glVertex2f(-0.25f, 0.25f);
        glVertex2f(0.25f, 0.25f);
        glEnd();
    }
    static int red_at(int x, int y) { return read_pixel(x, y)[0]; }

    static bool build_glsl(program& target)
    {
        target.lang_ = shader_lang::glsl;
        return target.vertex_.compile(shader_lang::glsl, shader_type::vertex, vertex_source, "main") &&
               target.geometry_.compile(shader_lang::glsl, shader_type::geometry, geometry_source, "main") &&
               target.fragment_.compile(shader_lang::glsl, shader_type::fragment, fragment_source, "main") &&
               target.link();
    }

    // Runs the compute program over a fresh four-counter buffer.
    static std::array<uint32_t, 4> dispatch(program& target)
    {
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        const std::array<uint32_t, 4> zeros{};
        glNamedBufferData(buffer, sizeof(zeros), zeros.data(), GL_DYNAMIC_READ);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
        EXPECT_TRUE(target.enable());
        glDispatchCompute(1, 1, 1);
        EXPECT_TRUE(target.disable());
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::array<uint32_t, 4> values{};
        glGetNamedBufferSubData(buffer, 0, sizeof(values), values.data());
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        glDeleteBuffers(1, &buffer);
        return values;
    }

    static void clear_log() { log_manager::destroy_instance(); }

    // The error message that follows the first one containing `headline`.
    std::string error_after(const std::string& headline) const
    {
        const std::vector<std::string> texts = errors();
        for (size_t i = 0; i + 1 < texts.size(); ++i)
            if (texts[i] == headline)
                return texts[i + 1];
        return "<none>";
    }

    std::unique_ptr<gl_window> window_;
    shader_lang saved_default_ = shader_lang::cg;
};

TEST_F(program_test, glsl_stages_from_the_named_table_link_take_parameters_by_name_and_draw)
{
    program& silhouette = manager::instance()->get_program("soft_silhouette");
    ASSERT_FALSE(silhouette.is_loaded());
    ASSERT_TRUE(build_glsl(silhouette));
    EXPECT_TRUE(silhouette.is_loaded());
    EXPECT_FALSE(silhouette.is_cg_ready());
    EXPECT_TRUE(silhouette.get_glsl().is_linked());
    EXPECT_EQ(silhouette.get_glsl().get_uniform_indices().count("level"), 1u);
    EXPECT_EQ(silhouette.get_glsl().get_uniform_indices().count("transform"), 1u);

    EXPECT_TRUE(silhouette.set_1f("level", 1.0f));
    EXPECT_TRUE(silhouette.set_matrix4f("transform", 1, 0, shift_right.data()));
    EXPECT_TRUE(silhouette.enable());
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), silhouette.get_glsl().get_id());
    draw_small_quad();
    EXPECT_TRUE(silhouette.disable());
    // Moved right by a quarter of the window: x from 10 to 14.
    EXPECT_EQ(red_at(12, 8), 255);
    EXPECT_EQ(red_at(7, 8), 0);

    // Order 0 uploads transposed, order 1 as it is (GL reads columns).
    std::array<float, 16> stored{};
    const GLint location = glGetUniformLocation(silhouette.get_glsl().get_id(), "transform");
    glGetUniformfv(silhouette.get_glsl().get_id(), location, stored.data());
    EXPECT_EQ(stored[12], 0.5f);
    EXPECT_TRUE(silhouette.set_matrix4f("transform", 1, 1, shift_right.data()));
    glGetUniformfv(silhouette.get_glsl().get_id(), location, stored.data());
    EXPECT_EQ(stored[3], 0.5f);
    EXPECT_EQ(stored[12], 0.0f);

    // A name the program does not have: false, said only when verbose.
    EXPECT_FALSE(silhouette.set_1f("missing", 1.0f));
    EXPECT_FALSE(logged("Failed to find GLSL parameter"));
    get_gl_settings().verbose = true;
    EXPECT_FALSE(silhouette.set_1f("missing", 1.0f));
    EXPECT_TRUE(logged("Failed to find GLSL parameter 'missing'."));
    EXPECT_TRUE(errors().empty());
}

TEST_F(program_test, a_recompiled_stage_keeps_one_shader_object_and_a_failed_one_keeps_the_last_good_one)
{
    program target;
    ASSERT_TRUE(build_glsl(target));
    const GLuint first = target.vertex_.get_glsl().get_id();
    EXPECT_TRUE(target.vertex_.compile(shader_lang::glsl, shader_type::vertex, vertex_source, "main"));
    const GLuint second = target.vertex_.get_glsl().get_id();
    EXPECT_NE(second, 0u);
    EXPECT_TRUE(second == first || !glIsShader(first)) << "the replaced object is gone";

    // A broken text: two messages (headline and the driver's log), the stage
    // keeps its object and its flag, and the program links and draws as before.
    EXPECT_FALSE(target.vertex_.compile(shader_lang::glsl, shader_type::vertex,
                                        "#version 450\nvoid main() { oops }", "main"));
    EXPECT_NE(error_after("Failed to compile GLSL shader:"), "<none>");
    EXPECT_NE(error_after("Failed to compile GLSL shader:"), "");
    EXPECT_EQ(target.vertex_.get_glsl().get_id(), second);
    EXPECT_TRUE(target.vertex_.get_glsl().is_compiled());
    EXPECT_TRUE(target.is_loaded());
    EXPECT_TRUE(glIsShader(second));
    clear_log();
    ASSERT_TRUE(target.link());
    EXPECT_TRUE(target.get_glsl().is_linked());
    target.set_1f("level", 1.0f);
    target.set_matrix4f("transform", 1, 0, shift_right.data());
    target.enable();
    draw_small_quad();
    target.disable();
    EXPECT_EQ(red_at(12, 8), 255);
    EXPECT_TRUE(errors().empty());
}

TEST_F(program_test, a_compute_program_dispatches_with_an_unsigned_parameter_also_after_relinking)
{
    program converter;
    converter.lang_ = shader_lang::glsl;
    ASSERT_TRUE(
        converter.compute_.compile(shader_lang::glsl, shader_type::compute, compute_source(10), "main"));
    ASSERT_TRUE(converter.link());
    // Only the compute stage: not "loaded" by the front end's rule.
    EXPECT_FALSE(converter.is_loaded());
    EXPECT_TRUE(converter.get_glsl().is_linked());
    EXPECT_TRUE(converter.set_1ui("src_image_format", 3));
    EXPECT_EQ(dispatch(converter), (std::array<uint32_t, 4>{30, 31, 32, 33}));

    // Linking again: the compute stage was detached, so nothing is attached twice.
    ASSERT_TRUE(converter.link());
    EXPECT_TRUE(converter.get_glsl().is_linked());
    EXPECT_TRUE(converter.set_1ui("src_image_format", 4));
    EXPECT_EQ(dispatch(converter), (std::array<uint32_t, 4>{40, 41, 42, 43}));

    // A new text, compiled and linked.
    ASSERT_TRUE(
        converter.compute_.compile(shader_lang::glsl, shader_type::compute, compute_source(100), "main"));
    ASSERT_TRUE(converter.link());
    EXPECT_TRUE(converter.get_glsl().is_linked());
    EXPECT_TRUE(converter.set_1ui("src_image_format", 2));
    EXPECT_EQ(dispatch(converter), (std::array<uint32_t, 4>{200, 201, 202, 203}));
    GLint attached = -1;
    glGetProgramiv(converter.get_glsl().get_id(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(program_test, compile_refusals_change_nothing)
{
    struct refusal
    {
        shader_lang lang;
        shader_type first;
        shader_type second;
        const char* entry;
        const char* message;
    };
    const refusal cases[] = {
        {shader_lang::glsl, shader_type::vertex, shader_type::fragment, "main",
         "Attempting to switch shader type, from vertex to fragment."},
        {shader_lang::glsl, shader_type::geometry, shader_type::vertex, "main",
         "Attempting to switch shader type, from geometry to vertex."},
        {shader_lang::glsl, shader_type::vertex, shader_type::vertex, "Main",
         "GLSL shaders only accept 'main' as they entry_point."},
        {shader_lang::glsl, shader_type::vertex, shader_type::vertex, "main_vp",
         "GLSL shaders only accept 'main' as they entry_point."},
    };
    for (const refusal& c : cases)
    {
        clear_log();
        shader stage;
        const char* source = c.first == shader_type::geometry ? geometry_source : vertex_source;
        ASSERT_TRUE(stage.compile(c.lang, c.first, source, "main"));
        const GLuint id = stage.get_glsl().get_id();
        EXPECT_FALSE(stage.compile(c.lang, c.second, vertex_source, c.entry)) << c.message;
        EXPECT_EQ(stage.get_type(), c.first) << c.message;
        EXPECT_EQ(stage.get_glsl().get_id(), id) << c.message;
        EXPECT_EQ(errors().size(), 1u + (c.first != c.second ? 1u : 0u)) << c.message;
        EXPECT_TRUE(logged(c.message)) << c.message;
    }

    // No language: asserted, then nothing is compiled.
    clear_log();
    shader stage;
    EXPECT_FALSE(stage.compile(shader_lang::default_, shader_type::vertex, vertex_source, "main"));
    EXPECT_TRUE(logged("Msg: Invalid shader language."));
    EXPECT_EQ(stage.get_type(), shader_type::undefined);
}

TEST_F(program_test, links_without_glsl_objects_and_setters_without_anything_succeed_quietly)
{
    program empty;
    EXPECT_TRUE(empty.set_1f("level", 1.0f));
    EXPECT_TRUE(empty.set_1ui("level", 1));
    EXPECT_TRUE(empty.link());
    EXPECT_EQ(empty.get_glsl().get_id(), 0u);
    EXPECT_FALSE(empty.is_cg_ready());

    // A GLSL program without an object cannot be enabled.
    empty.lang_ = shader_lang::glsl;
    EXPECT_FALSE(empty.enable());
    EXPECT_TRUE(logged("Cannot enable an invalid GLSL program."));
    EXPECT_TRUE(empty.disable());
}

TEST_F(program_test, a_failed_link_reports_the_driver_log_and_keeps_the_linked_flag)
{
    program target;
    ASSERT_TRUE(build_glsl(target));
    // Reads a value the vertex stage never writes.
    ASSERT_TRUE(target.fragment_.compile(shader_lang::glsl, shader_type::fragment,
                                         "#version 450 compatibility\nin vec4 nowhere;\n"
                                         "void main() { gl_FragColor = nowhere; }\n",
                                         "main"));
    ASSERT_TRUE(target.geometry_.compile(shader_lang::glsl, shader_type::geometry, geometry_source, "main"));
    EXPECT_FALSE(target.link());
    EXPECT_NE(error_after("Failed to link GLSL program:"), "<none>");
    EXPECT_NE(error_after("Failed to link GLSL program:"), "");
    EXPECT_TRUE(target.get_glsl().is_linked());
}

const char* const cg_vertex_source = R"(
uniform float offset;
void shift_vp()
{
    gl_Position = gl_Vertex + vec4(offset, 0.0, 0.0, 0.0);
}
)";

const char* const cg_fragment_source = R"(
uniform float level;
uniform mat4 tint;
void level_fp()
{
    gl_FragColor = tint * vec4(0.0, level, 0.0, 1.0);
}
)";

// Row-major: adds a quarter of w to red.
constexpr std::array<float, 16> add_red = {1, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(program_test, a_cg_program_compiles_with_its_own_entries_sets_by_name_and_draws)
{
    program target;
    target.lang_ = shader_lang::cg;
    ASSERT_TRUE(target.vertex_.compile(shader_lang::cg, shader_type::vertex, cg_vertex_source, "shift_vp"));
    ASSERT_TRUE(
        target.fragment_.compile(shader_lang::cg, shader_type::fragment, cg_fragment_source, "level_fp"));
    EXPECT_FALSE(target.is_cg_ready()) << "readiness waits for link";
    ASSERT_TRUE(target.link());
    EXPECT_TRUE(target.is_cg_ready());
    EXPECT_EQ(target.get_glsl().get_id(), 0u);
    EXPECT_TRUE(target.is_loaded());
    ASSERT_EQ(target.find_cg_parameters("level").size(), 1u);

    EXPECT_TRUE(target.set_1f("offset", 0.5f));
    EXPECT_TRUE(target.set_1f("level", 1.0f));
    EXPECT_TRUE(target.set_matrix4f("tint", 1, 0, add_red.data()));
    EXPECT_TRUE(target.enable());
    draw_small_quad();
    EXPECT_TRUE(target.disable());
    EXPECT_EQ(read_pixel(12, 8)[1], 255);
    EXPECT_NEAR(read_pixel(12, 8)[0], 64, 1) << "order 0 reads rows";
    EXPECT_EQ(read_pixel(7, 8)[1], 0);
    const cg_shader::parameter_handle* tint = target.find_cg_parameters("tint").at(0);
    std::array<float, 16> stored{};
    EXPECT_TRUE(target.set_matrix4f("tint", 1, 1, add_red.data()));
    glGetUniformfv(tint->program, tint->location, stored.data());
    EXPECT_EQ(stored[3], 0.25f) << "order 1 reads columns";
    EXPECT_EQ(stored[12], 0.0f);
    EXPECT_TRUE(errors().empty());

    // Disabled: the fixed-function stages draw again.
    glColor3f(0.0f, 0.0f, 1.0f);
    draw_small_quad();
    EXPECT_EQ(read_pixel(8, 8)[2], 255);

    // Missing names are false (said when verbose); a value of the wrong type
    // is a failed set; set_1ui is never for Cg.
    EXPECT_FALSE(target.set_1f("missing", 1.0f));
    EXPECT_FALSE(logged("Failed to find Cg parameter"));
    get_gl_settings().verbose = true;
    EXPECT_FALSE(target.set_1f("missing", 1.0f));
    EXPECT_TRUE(logged("Failed to find Cg parameter 'missing'."));
    EXPECT_FALSE(target.set_1f("tint", 1.0f));
    EXPECT_TRUE(logged("Failed to set Cg parameter 'tint' (1282=GL_INVALID_OPERATION)."));
    EXPECT_FALSE(target.set_1ui("level", 1));
    EXPECT_TRUE(logged("Cg shaders do not support set_1ui()."));
}

TEST_F(program_test, set_1ui_on_a_program_with_a_cg_stage_is_false_even_when_glsl_takes_the_value)
{
    program mixed;
    ASSERT_TRUE(mixed.vertex_.compile(shader_lang::cg, shader_type::vertex, cg_vertex_source, "shift_vp"));
    ASSERT_TRUE(mixed.compute_.compile(shader_lang::glsl, shader_type::compute, compute_source(10), "main"));
    ASSERT_TRUE(mixed.link());
    EXPECT_TRUE(mixed.is_cg_ready());
    ASSERT_TRUE(mixed.get_glsl().is_linked());
    EXPECT_FALSE(mixed.set_1ui("src_image_format", 7));
    GLuint stored = 0;
    glGetUniformuiv(mixed.get_glsl().get_id(),
                    glGetUniformLocation(mixed.get_glsl().get_id(), "src_image_format"), &stored);
    EXPECT_EQ(stored, 7u);
}

TEST_F(program_test, one_separable_build_tells_a_failed_compile_from_a_failed_link_for_both_cg_families)
{
    // Declared but never defined: compiles, does not link.
    const char* unresolved = "void helper();\nvoid main() { helper(); gl_FragColor = vec4(1.0); }\n";
    const separable_program broken =
        make_separable_program(GL_FRAGMENT_SHADER, "#version 450 compatibility\nvoid main() { oops }\n");
    EXPECT_FALSE(broken.compiled);
    EXPECT_EQ(broken.program, 0u);
    EXPECT_FALSE(broken.listing.empty());
    const separable_program unlinked =
        make_separable_program(GL_FRAGMENT_SHADER, std::string("#version 450 compatibility\n") + unresolved);
    EXPECT_TRUE(unlinked.compiled);
    EXPECT_EQ(unlinked.program, 0u);
    EXPECT_NE(unlinked.listing.find("helper"), std::string::npos) << unlinked.listing;

    // The front end's Cg stage reports the two steps apart.
    cg_shader stage;
    EXPECT_FALSE(stage.compile(shader_type::fragment, unresolved, "main"));
    EXPECT_TRUE(logged("Failed to load Cg program: "));
    EXPECT_FALSE(logged("Failed to compile Cg shader:"));
    EXPECT_EQ(stage.get_program(), 0u);
    EXPECT_TRUE(errors().size() == 1u);
}

TEST_F(program_test, the_default_language_decides_how_a_program_of_no_language_binds)
{
    program target;
    ASSERT_TRUE(build_glsl(target));
    target.lang_ = shader_lang::default_;
    GLint current = -1;

    // Cg by default: nothing of this program binds.
    default_shader_lang = shader_lang::cg;
    EXPECT_TRUE(target.enable());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_TRUE(target.disable());

    set_default_shader_lang(2);
    EXPECT_EQ(default_shader_lang.load(), shader_lang::glsl);
    EXPECT_TRUE(target.enable());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), target.get_glsl().get_id());
    EXPECT_TRUE(target.disable());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    // 0 is no language: asserted, and Cg again.
    set_default_shader_lang(0);
    EXPECT_TRUE(logged("Msg: Invalid default shader lang ; must be Cg or GLSL."));
    EXPECT_EQ(default_shader_lang.load(), shader_lang::cg);
    set_default_shader_lang(1);
    EXPECT_EQ(default_shader_lang.load(), shader_lang::cg);
}

TEST_F(program_test, destroyed_with_its_context_current_the_program_deletes_its_objects)
{
    GLuint shader_id = 0;
    GLuint program_id = 0;
    GLuint cg_program_id = 0;
    {
        program target;
        ASSERT_TRUE(build_glsl(target));
        ASSERT_TRUE(
            target.compute_.compile(shader_lang::glsl, shader_type::compute, compute_source(1), "main"));
        ASSERT_TRUE(
            target.fragment_.compile(shader_lang::cg, shader_type::fragment, cg_fragment_source, "level_fp"));
        shader_id = target.compute_.get_glsl().get_id();
        program_id = target.get_glsl().get_id();
        cg_program_id = target.fragment_.get_cg().get_program();
    }
    EXPECT_FALSE(glIsShader(shader_id));
    EXPECT_FALSE(glIsProgram(program_id));
    EXPECT_FALSE(glIsProgram(cg_program_id));
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace krel::gl::test
