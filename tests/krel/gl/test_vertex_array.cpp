// Vertex arrays drawn in two contexts: one GL name each, rebuilt in each after
// a change to the description, and never touched from a context that is not
// the record's. Pixels are read back.
#include "krel/gl/program.h"
#include "krel/gl/vertex_array_impl.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <array>
#include <gtest/gtest.h>

namespace krel::gl::test
{
namespace
{

// Two quads side by side: the left one (x from -1 to 0), then the right one
// (x from 0 to 1), as strips of four two-component positions.
constexpr std::array<float, 16> two_quads = {-1, -1, 0, -1, -1, 1, 0, 1, 0, -1, 1, -1, 0, 1, 1, 1};

class vertex_array_test : public gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        first_ = make_window("first", 16, 16);
        second_ = make_window("second", 16, 16);
        a_ = first_->get_context();
        b_ = second_->get_context();
        a_->make_current();
        glCreateBuffers(1, &buffer_);
        glNamedBufferData(buffer_, sizeof(two_quads), two_quads.data(), GL_STATIC_DRAW);
        const std::array<uint8_t, 4> strip = {0, 1, 2, 3};
        glCreateBuffers(1, &indices_);
        glNamedBufferData(indices_, sizeof(strip), strip.data(), GL_STATIC_DRAW);
        solid_->lang_ = shader_lang::glsl;
        ASSERT_TRUE(solid_->vertex_.compile(shader_lang::glsl, shader_type::vertex,
                                            "#version 450\nlayout(location = 0) in vec2 position;\n"
                                            "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
                                            "main"));
        ASSERT_TRUE(solid_->fragment_.compile(shader_lang::glsl, shader_type::fragment,
                                              "#version 450\nout vec4 colour;\n"
                                              "void main() { colour = vec4(1.0, 1.0, 1.0, 1.0); }\n",
                                              "main"));
        ASSERT_TRUE(solid_->link());
    }
    void TearDown() override
    {
        a_->make_current();
        glDeleteBuffers(1, &buffer_);
        glDeleteBuffers(1, &indices_);
        solid_.reset();
        second_.reset();
        first_.reset();
        gl_fixture::TearDown();
    }

    // Clears the current context's window, draws the array and says which
    // halves are lit.
    std::pair<bool, bool> draw(vertex_array& arrays, bool indexed)
    {
        glViewport(0, 0, 16, 16);
        clear_to(0.0f, 0.0f, 0.0f);
        solid_->enable();
        arrays.bind();
        if (indexed)
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, nullptr);
        else
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        arrays.unbind();
        solid_->disable();
        return {read_pixel(4, 8)[0] == 255, read_pixel(12, 8)[0] == 255};
    }

    std::unique_ptr<gl_window> first_;
    std::unique_ptr<gl_window> second_;
    gl_context* a_ = nullptr;
    gl_context* b_ = nullptr;
    GLuint buffer_ = 0;
    GLuint indices_ = 0;
    std::unique_ptr<program> solid_ = std::make_unique<program>();
};

TEST_F(vertex_array_test, draws_in_two_contexts_and_follows_every_change_in_each)
{
    vertex_array arrays;
    arrays.binding(0) = {buffer_, 0, 8};
    arrays.attribute(0) = {0, 2, GL_FLOAT, false, 0};
    EXPECT_EQ(draw(arrays, false), std::make_pair(true, false));
    const GLuint name_in_a = arrays.current_context_data()->name;
    b_->make_current();
    EXPECT_EQ(draw(arrays, false), std::make_pair(true, false));
    auto* in_b = arrays.current_context_data();
    EXPECT_NE(in_b->context, a_);
    EXPECT_EQ(arrays.context_count(), 2u);

    // The right quad, drawn through an element buffer: both contexts rebuild.
    arrays.binding(0).offset = 8 * sizeof(float);
    arrays.element_buffer() = indices_;
    EXPECT_EQ(draw(arrays, true), std::make_pair(false, true));
    a_->make_current();
    EXPECT_EQ(draw(arrays, true), std::make_pair(false, true));
    EXPECT_EQ(arrays.current_context_data()->name, name_in_a) << "rebuilt in place";

    // Cleared: nothing enabled, nothing bound, no element buffer any more.
    arrays.clear();
    arrays.bind();
    const GLuint name = arrays.current_context_data()->name;
    GLint value = -1;
    glGetVertexArrayIndexediv(name, 0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 0);
    glGetVertexArrayIndexediv(name, 0, GL_VERTEX_BINDING_BUFFER, &value);
    EXPECT_EQ(value, 0);
    glGetVertexArrayiv(name, GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    arrays.unbind();
    EXPECT_TRUE(errors().empty());
}

TEST_F(vertex_array_test, a_record_is_never_released_or_rebuilt_from_another_context)
{
    vertex_array first_arrays;
    first_arrays.binding(0) = {buffer_, 0, 8};
    first_arrays.attribute(0) = {0, 2, GL_FLOAT, false, 0};
    first_arrays.bind();
    first_arrays.unbind();
    const GLuint name_in_a = first_arrays.current_context_data()->name;

    // Another array in B: names count per context, so it is likely to have
    // the same number as the first array has in A.
    b_->make_current();
    vertex_array other;
    other.bind();
    other.unbind();
    auto* record_in_b = other.current_context_data();
    const GLuint name_in_b = record_in_b->name;

    // Released while A is current: reported, and A's arrays stay whole.
    a_->make_current();
    record_in_b->release();
    EXPECT_TRUE(logged("Assertion: context_ == gl_context::get_current_context()"));
    EXPECT_TRUE(glIsVertexArray(name_in_a));
    EXPECT_EQ(record_in_b->name, name_in_b);
    EXPECT_EQ(draw(first_arrays, false), std::make_pair(true, false));

    // In its own context it goes.
    b_->make_current();
    record_in_b->release();
    EXPECT_EQ(record_in_b->name, 0u);
    EXPECT_FALSE(glIsVertexArray(name_in_b));
}

} // namespace
} // namespace krel::gl::test
