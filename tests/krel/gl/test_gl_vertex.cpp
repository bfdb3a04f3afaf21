// Vertex layouts drawn from client arrays and from buffers, the range and
// index checks, mapping, copies, and the buffers' deferred deletion.
#include "krel/gl/gl_vbo.h"
#include "krel/gl/gl_vertex.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace krel::gl::test
{
namespace
{

class vertex_test : public gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        gl_vbo::delete_pending();
        // Texel (0, 0) black, the others white: texture coordinate 0.25 reads
        // black, 0.75 white.
        const uint8_t texels[16] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override
    {
        glDeleteTextures(1, &texture_);
        gpu_fixture::TearDown();
    }

    GLuint texture_ = 0;
};

// Writes a float at a byte offset of a vertex.
template <typename T> void put(T& vertex, int offset, std::initializer_list<float> values)
{
    if (offset < 0)
        return;
    std::memcpy(reinterpret_cast<char*>(&vertex) + offset, values.begin(), values.size() * sizeof(float));
}

// A quad as a four-vertex strip over x0..x1 and the whole height. Bright:
// red, texture coordinate 0.75 (white texel), normal towards the viewer;
// dark: blue, 0.25 (black texel), normal away.
template <typename T> std::vector<T> quad(float x0, float x1, bool bright)
{
    const float y0 = 0.0f;
    const float y1 = float(gpu_fixture::target_height);
    const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    std::vector<T> vertices(4);
    for (int i = 0; i < 4; ++i)
    {
        T& v = vertices[size_t(i)];
        put(v, T::color_offset,
            bright ? std::initializer_list<float>{1, 0, 0, 1} : std::initializer_list<float>{0, 0, 1, 1});
        const float st = bright ? 0.75f : 0.25f;
        put(v, T::tex_coord_offset, {st, st});
        put(v, T::normal_offset, {0.0f, 0.0f, bright ? 1.0f : -1.0f});
        if (T::position_size == 2)
            put(v, T::position_offset, {corners[i][0], corners[i][1]});
        else
            put(v, T::position_offset, {corners[i][0], corners[i][1], 0.0f});
    }
    return vertices;
}

template <typename T> rgba expected_left()
{
    return T::color_offset >= 0 ? rgba{255, 0, 0, 0} : rgba{255, 255, 255, 0};
}

template <typename T> rgba expected_right()
{
    rgba colour = T::color_offset >= 0 ? rgba{0, 0, 255, 0} : rgba{255, 255, 255, 0};
    for (int c = 0; c < 3; ++c)
    {
        float value = colour[size_t(c)];
        if (T::normal_offset >= 0)
            value *= 0.2f; // the global ambient only
        if (T::tex_coord_offset >= 0)
            value = 0.0f; // the black texel
        colour[size_t(c)] = uint8_t(value + 0.5f);
    }
    return colour;
}

bool rgb_near(const rgba& actual, const rgba& expected)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(actual[size_t(c)]) - int(expected[size_t(c)])) > 3)
            return false;
    return true;
}

void set_up_layout_state(bool texture, bool lighting, GLuint name)
{
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (texture)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, name);
    }
    if (lighting)
    {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
    }
}

void reset_layout_state()
{
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_COLOR_MATERIAL);
}

template <typename T> void check_layout(GLuint texture, bool use_vbo, bool through_map)
{
    SCOPED_TRACE(::testing::Message()
                 << "layout of " << sizeof(T) << " bytes, " << (use_vbo ? "buffer" : "client") << " store"
                 << (through_map ? ", mapped writes" : ""));
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
    set_up_layout_state(T::tex_coord_offset >= 0, T::normal_offset >= 0, texture);
    std::vector<T> vertices = quad<T>(0.0f, 32.0f, true);
    const std::vector<T> right = quad<T>(32.0f, 64.0f, false);
    vertices.insert(vertices.end(), right.begin(), right.end());

    gl_vertex_array<T> array(use_vbo);
    if (through_map)
    {
        ASSERT_TRUE(array.init(8, GL_STREAM_DRAW));
        T* target = array.map_buffer();
        ASSERT_NE(target, nullptr);
        std::memcpy(static_cast<void*>(target), vertices.data(), vertices.size() * sizeof(T));
        array.unmap_buffer();
    }
    else
    {
        array.update(vertices, GL_STREAM_DRAW);
    }
    ASSERT_EQ(array.size(), 8);
    EXPECT_EQ(bool(array.get_vbo()), use_vbo);
    array.draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
    array.draw_arrays(GL_TRIANGLE_STRIP, 4, 4);
    reset_layout_state();

    EXPECT_TRUE(rgb_near(read_pixel(10, 20), expected_left<T>()))
        << int(read_pixel(10, 20)[0]) << " " << int(read_pixel(10, 20)[1]) << " "
        << int(read_pixel(10, 20)[2]);
    EXPECT_TRUE(rgb_near(read_pixel(50, 20), expected_right<T>()))
        << int(read_pixel(50, 20)[0]) << " " << int(read_pixel(50, 20)[1]) << " "
        << int(read_pixel(50, 20)[2]);

    // Nothing of the draw stays enabled or bound.
    for (GLenum client_array : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY})
        EXPECT_FALSE(glIsEnabled(client_array));
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

template <typename T> void check_layout_all_stores(GLuint texture)
{
    check_layout<T>(texture, false, false);
    check_layout<T>(texture, true, false);
    check_layout<T>(texture, true, true);
}

TEST_F(vertex_test, the_nine_layouts_draw_from_client_arrays_and_from_buffers)
{
    check_layout_all_stores<gl_vertex_v2f>(texture_);
    check_layout_all_stores<gl_vertex_v3f>(texture_);
    check_layout_all_stores<gl_vertex_t2f_v2f>(texture_);
    check_layout_all_stores<gl_vertex_t2f_v3f>(texture_);
    check_layout_all_stores<gl_vertex_c4f_v2f>(texture_);
    check_layout_all_stores<gl_vertex_c4f_v3f>(texture_);
    check_layout_all_stores<gl_vertex_t2f_n3f_v3f>(texture_);
    check_layout_all_stores<gl_vertex_c4f_t2f_v3f>(texture_);
    check_layout_all_stores<gl_vertex_c4f_n3f_v3f>(texture_);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(vertex_test, buffer_sub_data_and_buffer_data_modes)
{
    for (int mode : {1, 0})
    {
        gl_vertex_array<gl_vertex_c4f_v2f>::update_mode = mode;
        clear_to(0.0f, 0.0f, 0.0f, 0.0f);
        gl_vertex_array<gl_vertex_c4f_v2f> array(true);
        array.update(quad<gl_vertex_c4f_v2f>(0.0f, 32.0f, true), GL_STREAM_DRAW);
        array.draw(GL_TRIANGLE_STRIP);
        EXPECT_TRUE(rgb_near(read_pixel(10, 10), {255, 0, 0, 0})) << "mode " << mode;
    }
    gl_vertex_array<gl_vertex_c4f_v2f>::update_mode = 2;
}

TEST_F(vertex_test, ranges_outside_the_array_draw_nothing)
{
    gl_vertex_array<gl_vertex_v2f> array(false);
    array.draw(GL_TRIANGLE_STRIP); // never filled: count 0
    std::vector<gl_vertex_v2f> fan = {{0, 0}, {64, 0}, {64, 48}, {0, 48}};
    array.update(fan, GL_STREAM_DRAW);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    array.draw_arrays(GL_TRIANGLE_FAN, 2, 3);
    array.draw_arrays(GL_TRIANGLE_FAN, 0, 0);
    // A first index near the top of the 32-bit range must not wrap into the array.
    array.draw_arrays(GL_TRIANGLE_FAN, 0xFFFFFFFFu, 3);
    array.draw_arrays(GL_TRIANGLE_FAN, 2, 0xFFFFFFFFu);
    EXPECT_TRUE(near(read_pixel(40, 10), {0, 0, 0, 0}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(errors().empty());

    // Vertices 1 to 3: the triangle (64, 0), (64, 48), (0, 48).
    array.draw_arrays(GL_TRIANGLE_FAN, 1, 3);
    EXPECT_TRUE(near(read_pixel(50, 40), {255, 255, 255, 255}));
    EXPECT_TRUE(near(read_pixel(10, 5), {0, 0, 0, 0}));
}

TEST_F(vertex_test, indices_are_checked_against_the_array)
{
    gl_vertex_array<gl_vertex_t2f_v2f> array(false);
    std::vector<gl_vertex_t2f_v2f> corners = {{0, 0, 0, 0}, {0, 0, 64, 0}, {0, 0, 64, 48}, {0, 0, 0, 48}};
    array.update(corners, GL_STREAM_DRAW);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    array.draw_elements(GL_TRIANGLES, {0, 1, 4});
    array.draw_elements(GL_TRIANGLES, {0, 1, 0xFFFFFFFFu});
    EXPECT_TRUE(near(read_pixel(40, 10), {0, 0, 0, 0}));
    EXPECT_EQ(count_logged("gl_vertex_array::draw_elements : index out of range"), 2);
    array.draw_elements(GL_TRIANGLES, {});

    array.draw_elements(GL_TRIANGLES, {0, 1, 2});
    EXPECT_TRUE(near(read_pixel(50, 10), {255, 255, 255, 255}));
    EXPECT_TRUE(near(read_pixel(10, 40), {0, 0, 0, 0}));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));

    gl_vertex_array<gl_vertex_t2f_v2f> buffered(true);
    buffered.update(corners, GL_STREAM_DRAW);
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
    buffered.draw_elements(GL_TRIANGLES, {0, 2, 3});
    EXPECT_TRUE(near(read_pixel(10, 40), {255, 255, 255, 255}));
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(vertex_test, an_empty_update_keeps_the_previous_vertices)
{
    gl_vertex_array<gl_vertex_v2f> array(false);
    array.update({{0, 0}, {32, 0}, {0, 48}, {32, 48}}, GL_STREAM_DRAW);
    const gl_vertex_v2f* storage = array.data();
    array.update({}, GL_STREAM_DRAW);
    EXPECT_EQ(array.size(), 4);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    array.draw(GL_TRIANGLE_STRIP);
    EXPECT_TRUE(near(read_pixel(10, 10), {255, 255, 255, 255}));
    // The same count again goes through init but keeps the storage.
    array.update({{1, 1}, {2, 2}, {3, 3}, {4, 4}}, GL_STREAM_DRAW);
    EXPECT_EQ(array.data(), storage);
    EXPECT_EQ(array.data()[3].x, 4.0f);
}

TEST_F(vertex_test, mapping_twice_and_unmapping_unmapped_are_reported_and_carried_out)
{
    gl_vertex_array<gl_vertex_v2f> array(false);
    array.init(2, GL_STREAM_DRAW);
    EXPECT_EQ(array.data()[1].y, 0.0f);
    gl_vertex_v2f* first = array.map_buffer();
    gl_vertex_v2f* second = array.map_buffer();
    EXPECT_EQ(first, second);
    EXPECT_EQ(count_logged("gl_vertex_array::map_buffer : a buffer is already mapped"), 1);
    array.draw(GL_POINTS);
    EXPECT_EQ(count_logged("gl_vertex_array::draw_arrays : buffer is still mapped"), 1);
    array.unmap_buffer();
    array.unmap_buffer();
    EXPECT_EQ(count_logged("gl_vertex_array::unmap_buffer : no buffer was mapped"), 1);
    EXPECT_FALSE(array.is_mapped());
}

TEST_F(vertex_test, copies_have_their_own_store)
{
    gl_vertex_array<gl_vertex_v2f> source(false);
    source.update({{1, 2}, {3, 4}}, GL_STREAM_DRAW);
    gl_vertex_array<gl_vertex_v2f> copy(source);
    ASSERT_EQ(copy.size(), 2);
    EXPECT_NE(copy.data(), source.data());
    EXPECT_EQ(copy.data()[1].y, 4.0f);
    copy.update({{9, 9}, {9, 9}}, GL_STREAM_DRAW);
    EXPECT_EQ(source.data()[1].y, 4.0f);

    gl_vertex_array<gl_vertex_v2f> buffered(true);
    buffered.update({{1, 2}, {3, 4}, {5, 6}}, GL_STREAM_DRAW);
    gl_vertex_array<gl_vertex_v2f> buffered_copy(buffered);
    ASSERT_TRUE(buffered_copy.get_vbo());
    EXPECT_TRUE(buffered_copy.uses_vbo());
    EXPECT_NE(buffered_copy.get_vbo()->get_name(), buffered.get_vbo()->get_name());
    EXPECT_EQ(buffered_copy.get_vbo()->get_size(), buffered.get_vbo()->get_size());
    EXPECT_EQ(buffered_copy.size(), 3);
}

TEST_F(vertex_test, a_buffer_that_cannot_be_made_leaves_an_empty_array)
{
    gl_vertex_array<gl_vertex_t2f_v2f> array(true);
    // 2^27 + 1 vertices of 16 bytes: past the 32-bit byte range.
    EXPECT_FALSE(array.init((1u << 27) + 1u, GL_STREAM_DRAW));
    EXPECT_EQ(array.size(), 0);
    EXPECT_EQ(array.map_buffer(), nullptr);
    array.unmap_buffer();
    array.draw(GL_TRIANGLES);

    // The next update with vertices tries again.
    array.update({{0, 0, 0, 0}, {0, 0, 1, 1}}, GL_STREAM_DRAW);
    EXPECT_EQ(array.size(), 2);
    EXPECT_TRUE(array.get_vbo());
}

TEST_F(vertex_test, gl_vbo_creation_failure_is_logged_once_and_leaves_no_name)
{
    auto failed = gl_vbo::create(-16, GL_STREAM_DRAW, nullptr);
    EXPECT_FALSE(failed);
    EXPECT_EQ(count_logged("gl_vbo::create() failed."), 1);
    for (const auto& message : messages_at(log_level_error))
    {
        if (message.message == "gl_vbo::create() failed.")
        {
            EXPECT_EQ(message.module, "global.gl");
        }
    }
    EXPECT_TRUE(gl_vbo::pending_deletions().empty());

    const float data[4] = {1, 2, 3, 4};
    auto buffer = gl_vbo::create(sizeof(data), GL_STATIC_DRAW, data);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->get_size(), 16);
    float read[4] = {};
    glGetNamedBufferSubData(buffer->get_name(), 0, sizeof(read), read);
    EXPECT_EQ(read[3], 4.0f);

    // map binds the buffer and leaves it bound; unmap binds 0.
    buffer->bind();
    auto* mapped = static_cast<float*>(buffer->map(GL_READ_WRITE));
    ASSERT_NE(mapped, nullptr);
    mapped[0] = 7.0f;
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), buffer->get_name());
    buffer->unmap();
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glGetNamedBufferSubData(buffer->get_name(), 0, sizeof(read), read);
    EXPECT_EQ(read[0], 7.0f);
}

TEST_F(vertex_test, buffers_are_deleted_at_the_next_frame_in_the_order_they_went)
{
    auto first = gl_vbo::create(64, GL_STREAM_DRAW, nullptr);
    auto second = gl_vbo::create(64, GL_STREAM_DRAW, nullptr);
    auto shared = first;
    const GLuint first_name = first->get_name();
    const GLuint second_name = second->get_name();

    // The last handle may go without a current context: no GL call is made.
    window_->get_context()->release_current();
    first.reset();
    EXPECT_TRUE(gl_vbo::pending_deletions().empty());
    second.reset();
    shared.reset();
    window_->get_context()->make_current();
    ASSERT_EQ(gl_vbo::pending_deletions().size(), 2u);
    EXPECT_EQ(gl_vbo::pending_deletions()[0], second_name);
    EXPECT_EQ(gl_vbo::pending_deletions()[1], first_name);
    EXPECT_TRUE(glIsBuffer(first_name));

    gl_vbo::delete_pending();
    EXPECT_TRUE(gl_vbo::pending_deletions().empty());
    EXPECT_FALSE(glIsBuffer(first_name));
    EXPECT_FALSE(glIsBuffer(second_name));
    gl_vbo::delete_pending();

    auto late = gl_vbo::create(8, GL_STREAM_DRAW, nullptr);
    const GLuint late_name = late->get_name();
    late.reset();
    gl_vbo::destroy_pending();
    EXPECT_FALSE(glIsBuffer(late_name));
    EXPECT_TRUE(gl_vbo::pending_deletions().empty());
}

// Pictures decoded on workers drop their buffers there while the drawing
// thread empties the list: no name may be lost or deleted twice.
TEST_F(vertex_test, buffers_let_go_on_many_threads_are_all_deleted)
{
    constexpr int thread_count = 4, per_thread = 500;
    std::vector<std::vector<std::shared_ptr<gl_vbo>>> handed(thread_count);
    std::vector<GLuint> names;
    for (auto& buffers : handed)
        for (int i = 0; i < per_thread; ++i)
        {
            buffers.push_back(gl_vbo::create(16, GL_STREAM_DRAW, nullptr));
            ASSERT_TRUE(buffers.back());
            names.push_back(buffers.back()->get_name());
        }
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (auto& buffers : handed)
        threads.emplace_back(
            [&buffers, &finished]
            {
                while (!buffers.empty())
                    buffers.pop_back();
                ++finished;
            });
    while (finished < thread_count)
        gl_vbo::delete_pending(); // the drawing thread's frames meanwhile
    for (auto& thread : threads)
        thread.join();
    gl_vbo::delete_pending();
    EXPECT_TRUE(gl_vbo::pending_deletions().empty());
    int alive = 0;
    for (GLuint name : names)
        alive += glIsBuffer(name) ? 1 : 0;
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace krel::gl::test
