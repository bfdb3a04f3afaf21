// Texture data transfer: storage requests and uploads, recycled storage,
// flipped and rotated draws, copies through a framebuffer, texture matrices,
// read-backs, and the upload fence across threads.
#include "krel/config_singleton_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace krel::gl::test
{
namespace
{

class transfer_test : public gpu_fixture
{
  protected:
    void TearDown() override
    {
        config_singleton::instance()->set_toggle(31, true);
        gpu_fixture::TearDown();
    }
};

const rgba red{255, 0, 0, 255};
const rgba green{0, 255, 0, 255};
const rgba blue{0, 0, 255, 255};
const rgba white{255, 255, 255, 255};
const rgba black{0, 0, 0, 0};

// A 2 x 2 picture, bottom row first: (0,0) red, (1,0) green, (0,1) blue, (1,1) white.
std::vector<uint8_t> quadrants()
{
    return make_rgba(2, 2,
                     [](int x, int y) -> rgba
                     {
                         if (y == 0)
                             return x == 0 ? red : green;
                         return x == 0 ? blue : white;
                     });
}

// Reads a texture's level 0 as RGBA bytes.
std::vector<uint8_t> texels(const texture& tex)
{
    std::vector<uint8_t> pixels(size_t(tex.get_width()) * size_t(tex.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(pixels.size()), pixels.data());
    return pixels;
}

rgba texel(const std::vector<uint8_t>& pixels, int width, int x, int y)
{
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

void nearest(const texture& tex)
{
    tex.bind();
    tex.set_parameter(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    tex.set_parameter(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    tex.unbind();
}

GLint parameter(const texture& tex, GLenum name)
{
    GLint value = 0;
    glGetTextureParameteriv(tex.get_id(), name, &value);
    return value;
}

TEST_F(transfer_test, matching_storage_without_pixels_only_resets_the_sampling)
{
    texture_2d tex(false);
    const auto pixels = quadrants();
    tex.put_data(2, 2, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    const uint32_t name = tex.get_id();
    EXPECT_TRUE(tex.is_data_valid());
    nearest(tex);
    EXPECT_EQ(parameter(tex, GL_TEXTURE_MIN_FILTER), GL_NEAREST);

    tex.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, true);
    EXPECT_EQ(tex.get_id(), name);
    EXPECT_EQ(texel(texels(tex), 2, 1, 1), white);
    EXPECT_EQ(parameter(tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(tex, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // Another size re-specifies the storage of the same name.
    const std::vector<uint8_t> three(3 * 1 * 3, 200);
    tex.put_data(3, 1, three.data(), GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE, false);
    EXPECT_EQ(tex.get_id(), name);
    EXPECT_EQ(tex.get_width(), 3);
    EXPECT_EQ(tex.get_format(), unsigned(GL_RGB8));
    EXPECT_EQ(texel(texels(tex), 3, 2, 0), (rgba{200, 200, 200, 255}));

    // A request without a size is refused.
    tex.put_data(0, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    EXPECT_EQ(count_logged("Assertion: width_p > 0 && height_p > 0"), 1);
    EXPECT_EQ(tex.get_width(), 3);
}

TEST_F(transfer_test, a_forced_upload_reads_the_bound_unpack_buffer_for_rectangles_only)
{
    texture_rectangle rectangle(false);
    texture_2d plain(false);
    rectangle.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    plain.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    const auto before_plain = texels(plain);

    const auto pixels = quadrants();
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(pixels.size()), pixels.data(), GL_STREAM_DRAW);
    rectangle.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, true);
    plain.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, true);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);

    EXPECT_EQ(texel(texels(rectangle), 2, 1, 0), green);
    EXPECT_EQ(texels(plain), before_plain);
}

TEST_F(transfer_test, managed_storage_is_taken_back_from_the_pool_with_its_content)
{
    tex_manager::instance()->clear_pools();
    tex_manager::instance()->gc_release();
    const auto pixels = quadrants();
    uint32_t name = 0;
    {
        texture_2d first(true);
        first.put_data(2, 2, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        name = first.get_id();
    }
    {
        // Another target does not take it.
        texture_rectangle other(true);
        other.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        EXPECT_NE(other.get_id(), name);
    }
    texture_2d second(true);
    second.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    texture_2d sharer(second);
    // Storage of another shape: the pooled 2 x 2 record replaces second's
    // record; the other owner keeps the old one.
    second.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    EXPECT_EQ(second.get_id(), name);
    EXPECT_EQ(texel(texels(second), 2, 1, 1), white);
    EXPECT_EQ(sharer.get_width(), 4);
    EXPECT_NE(sharer.get_id(), name);
    EXPECT_TRUE(tex_manager::instance()->is_registered(&second));

    // With the recycler off, new storage is made instead.
    config_singleton::instance()->set_toggle(31, false);
    texture_2d third(true);
    third.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    EXPECT_NE(third.get_id(), sharer.get_id());
}

void draw_2d(const texture& tex, bool flipped, bool rotate)
{
    std::unique_ptr<texture> copy(tex.clone());
    copy->flipped_ = flipped;
    copy->draw(0.0f, 0.0f, 64.0f, 48.0f, false, false, rotate);
}

TEST_F(transfer_test, two_dimensional_draws_flipped_and_rotated)
{
    texture_2d tex(false);
    const auto pixels = quadrants();
    tex.put_data(2, 2, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    nearest(tex);
    // The corners (x, y), (x + w, y), (x, y + h), (x + w, y + h) per case.
    const struct
    {
        bool flipped;
        bool rotate;
        rgba corners[4];
    } cases[] = {
        {false, false, {red, green, blue, white}},
        {true, false, {blue, white, red, green}},
        {false, true, {red, blue, green, white}},
        {true, true, {white, blue, green, red}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "flipped " << c.flipped << " rotate " << c.rotate);
        clear_to(0.0f, 0.0f, 0.0f, 0.0f);
        draw_2d(tex, c.flipped, c.rotate);
        EXPECT_EQ(read_pixel(2, 2), c.corners[0]);
        EXPECT_EQ(read_pixel(61, 2), c.corners[1]);
        EXPECT_EQ(read_pixel(2, 45), c.corners[2]);
        EXPECT_EQ(read_pixel(61, 45), c.corners[3]);
    }
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    // Normalised: the draw brings its own unit projection and restores the caller's.
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
    tex.draw(0.5f, 0.0f, 0.5f, 1.0f, true, false, false);
    EXPECT_EQ(read_pixel(34, 2), red);
    EXPECT_EQ(read_pixel(30, 2), black);
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    EXPECT_NEAR(projection[0], 2.0 / target_width, 1e-9);
    EXPECT_TRUE(errors().empty());
}

TEST_F(transfer_test, rectangle_draws_strips_vertices_only_and_the_core_path)
{
    texture_rectangle tex(false);
    const auto pixels = quadrants();
    tex.put_data(2, 2, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    nearest(tex);
    const struct
    {
        bool flipped;
        bool rotate;
        rgba corners[4];
    } cases[] = {
        {false, false, {red, green, blue, white}},
        {true, false, {blue, white, red, green}},
        {false, true, {red, blue, green, white}},
        // Unlike the 2D kinds, both together turn the picture half round.
        {true, true, {white, green, blue, red}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "flipped " << c.flipped << " rotate " << c.rotate);
        texture_rectangle view(tex);
        view.flipped_ = c.flipped;
        clear_to(0.0f, 0.0f, 0.0f, 0.0f);
        view.draw(0.0f, 0.0f, 64.0f, 48.0f, false, false, c.rotate);
        EXPECT_EQ(read_pixel(2, 2), c.corners[0]);
        EXPECT_EQ(read_pixel(61, 2), c.corners[1]);
        EXPECT_EQ(read_pixel(2, 45), c.corners[2]);
        EXPECT_EQ(read_pixel(61, 45), c.corners[3]);
    }

    // Vertices only, inside the caller's quad: the corners run around it.
    const struct
    {
        bool flipped;
        bool rotate;
        rgba corners[4];
    } around[] = {
        {false, false, {red, green, blue, white}},
        {true, true, {blue, white, red, green}}, // flipped wins over rotate
        {false, true, {blue, red, white, green}},
    };
    for (const auto& c : around)
    {
        SCOPED_TRACE(::testing::Message()
                     << "vertices only, flipped " << c.flipped << " rotate " << c.rotate);
        texture_rectangle view(tex);
        view.flipped_ = c.flipped;
        clear_to(0.0f, 0.0f, 0.0f, 0.0f);
        glEnable(GL_TEXTURE_RECTANGLE);
        tex.bind();
        glBegin(GL_QUADS);
        view.draw(0.0f, 0.0f, 64.0f, 48.0f, false, true, c.rotate);
        glEnd();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        tex.unbind();
        EXPECT_EQ(read_pixel(2, 2), c.corners[0]);
        EXPECT_EQ(read_pixel(61, 2), c.corners[1]);
        EXPECT_EQ(read_pixel(2, 45), c.corners[2]);
        EXPECT_EQ(read_pixel(61, 45), c.corners[3]);
    }

    // The core path feeds attributes 0 and 1 to the caller's program.
    const char* vertex_source =
        "#version 450 core\n"
        "layout(location = 0) in vec2 position;\n"
        "layout(location = 1) in vec2 tex_coord;\n"
        "uniform vec2 size;\n"
        "out vec2 coord;\n"
        "void main() { coord = tex_coord; gl_Position = vec4(position / size * 2.0 - 1.0, 0.0, 1.0); }\n";
    const char* fragment_source = "#version 450 core\n"
                                  "uniform sampler2DRect image;\n"
                                  "in vec2 coord;\n"
                                  "out vec4 colour;\n"
                                  "void main() { colour = texture(image, coord); }\n";
    GLuint program = glCreateProgram();
    for (auto [type, source] :
         {std::pair{GL_VERTEX_SHADER, vertex_source}, std::pair{GL_FRAGMENT_SHADER, fragment_source}})
    {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "size"), float(target_width), float(target_height));
    texture_rectangle core(tex);
    core.use_core_path_ = true;
    for (int round = 0; round < 2; ++round)
    {
        clear_to(0.0f, 0.0f, 0.0f, 0.0f);
        core.draw(0.0f, 0.0f, 64.0f, 48.0f, false, false, round == 1);
        EXPECT_EQ(read_pixel(2, 2), red);
        EXPECT_EQ(read_pixel(61, 2), round == 0 ? green : blue);
        EXPECT_EQ(read_pixel(61, 45), white);
    }
    glUseProgram(0);
    glDeleteProgram(program);
    GLint vao = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    EXPECT_EQ(vao, 0);
    EXPECT_EQ(count_logged("glGetError() == 0"), 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(transfer_test, three_dimensional_volumes_upload_slices_and_draw_nothing)
{
    texture_3d volume(false);
    const std::vector<uint8_t> zeros(2 * 2 * 8 * 4, 0);
    volume.put_data(2, 2, 8, 0, 8, zeros.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE);
    const uint32_t name = volume.get_id();
    EXPECT_EQ(volume.get_depth(), 8);
    const std::vector<uint8_t> slice(2 * 2 * 4, 77);
    volume.put_data(2, 2, 8, 5, 1, slice.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE);
    EXPECT_EQ(volume.get_id(), name);
    std::vector<uint8_t> all(zeros.size());
    glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(all.size()), all.data());
    for (int z = 0; z < 8; ++z)
        EXPECT_EQ(all[size_t(z) * 16], z == 5 ? 77 : 0) << "slice " << z;
    EXPECT_EQ(parameter(volume, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);

    volume.put_data(2, 2, 0, 0, 1, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE);
    EXPECT_EQ(count_logged("Assertion: width_ > 0 && height_ > 0 && depth_ > 0"), 1);
    volume.ensure_size(4, 4, 2, GL_RGBA8);
    EXPECT_EQ(volume.get_depth(), 2);
    EXPECT_EQ(volume.get_width(), 4);

    volume.draw(0.0f, 0.0f, 64.0f, 48.0f, false, false, false);
    EXPECT_EQ(read_pixel(10, 10), black);
    texture_2d source(false);
    source.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    volume.cpy_from_tex(source);
    EXPECT_EQ(volume.get_width(), 4);
}

TEST_F(transfer_test, copies_take_the_size_format_and_picture_of_their_source)
{
    texture_rectangle source(false);
    const auto pixels =
        make_rgba(640, 360,
                  [](int x, int y) -> rgba {
                      return {uint8_t(x % 256), uint8_t(y % 256), uint8_t((x / 256) * 100), 255};
                  });
    source.put_data(640, 360, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    nearest(source);

    texture_rectangle target(false);
    target.cpy_from_tex(source);
    EXPECT_EQ(target.get_width(), 640);
    EXPECT_EQ(target.get_height(), 360);
    EXPECT_EQ(target.get_format(), unsigned(GL_RGBA8));
    const auto copied = texels(target);
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{639, 359}, std::pair{300, 100}, std::pair{511, 255}})
        EXPECT_EQ(texel(copied, 640, x, y), texel(pixels, 640, x, y)) << x << ", " << y;

    texture_2d plain(false);
    plain.cpy_from_tex(source);
    EXPECT_EQ(plain.get_width(), 640);
    EXPECT_EQ(texel(texels(plain), 640, 300, 100), texel(pixels, 640, 300, 100));

    // A flipped source is stored bottom row first.
    texture_rectangle flipped(source);
    flipped.flipped_ = true;
    texture_2d upright(false);
    upright.cpy_from_tex(flipped);
    EXPECT_EQ(texel(texels(upright), 640, 300, 100), texel(pixels, 640, 300, 259));
    EXPECT_FALSE(upright.flipped_);

    // A source without storage leaves the target as it was.
    texture_2d empty(false);
    plain.cpy_from_tex(empty);
    EXPECT_EQ(plain.get_width(), 640);

    // The caller's framebuffer and viewport are back.
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(GLuint(framebuffer), target_->fbo());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], target_width);
    EXPECT_TRUE(errors().empty());
}

TEST_F(transfer_test, texture_matrices_per_kind)
{
    texture_rectangle rectangle(false);
    rectangle.put_data(40, 20, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    GLfloat m[16];
    rectangle.set_texture_matrix(true);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 40.0f);
    EXPECT_FLOAT_EQ(m[5], 20.0f);
    EXPECT_FLOAT_EQ(m[13], 0.0f);

    rectangle.flipped_ = true;
    rectangle.set_texture_matrix(true);
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[5], -20.0f);
    EXPECT_FLOAT_EQ(m[13], 20.0f);

    texture_3d volume(false);
    volume.put_data(2, 4, 8, 0, 1, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE);
    volume.set_texture_matrix(true);
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[10], 8.0f);

    texture_2d plain(false);
    plain.set_texture_matrix(true);
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    glScalef(3.0f, 3.0f, 3.0f);
    rectangle.reset_texture_matrix();
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(transfer_test, read_backs_into_pictures_memory_and_textures)
{
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
    GFX::instance()->set_color(1.0f, 0.0f, 0.0f, 1.0f);
    GFX::instance()->draw_filled_rect(0.0f, 0.0f, 8.0f, 4.0f);

    picture_rgb8 picture(3, 3);
    texture::read_pixels_to_picture(0, 0, 10, 5, picture, GL_RGB);
    EXPECT_EQ(picture.get_width(), 10);
    EXPECT_EQ(picture.get_height(), 5);
    EXPECT_EQ(picture.get_red(7, 3), 255);
    EXPECT_EQ(picture.get_red(8, 3), 0);
    EXPECT_EQ(picture.get_red(7, 4), 0);

    texture::read_pixels_to_picture(0, 0, 0, 5, picture, GL_RGB);
    EXPECT_EQ(count_logged("Assertion: width_ > 0 && height_ > 0"), 1);
    EXPECT_EQ(picture.get_width(), 10);
    // Four bytes a pixel would write past the picture: refused.
    texture::read_pixels_to_picture(0, 0, 10, 5, picture, GL_RGBA);
    EXPECT_EQ(count_logged("Assertion: format has three components"), 1);

    std::vector<uint8_t> memory(10 * 4 * 4);
    texture::read_pixels_to_memory(0, 0, 10, 4, memory.data(), GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(texel(memory, 10, 7, 3), red);
    EXPECT_EQ(texel(memory, 10, 9, 0)[0], 0);

    texture_rectangle grabbed(false);
    grabbed.read_gl_buffer(4, 0, 8, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(grabbed.get_width(), 8);
    const auto grabbed_texels = texels(grabbed);
    EXPECT_EQ(texel(grabbed_texels, 8, 3, 0), red);
    EXPECT_EQ(texel(grabbed_texels, 8, 4, 0)[0], 0);
}

TEST_F(transfer_test, ensure_size_makes_storage_only_when_it_differs)
{
    texture_rectangle tex(false);
    tex.ensure_size(16, 8, GL_RGBA16F);
    EXPECT_EQ(tex.get_width(), 16);
    EXPECT_EQ(tex.get_format(), unsigned(GL_RGBA16F));
    const uint32_t name = tex.get_id();
    tex.ensure_size(16, 8, GL_RGBA16F);
    EXPECT_EQ(tex.get_id(), name);
    texture_2d plain(false);
    plain.ensure_size(4, 4, GL_RGBA8);
    EXPECT_EQ(plain.get_height(), 4);
}

TEST_F(transfer_test, the_upload_fence_is_waited_once_per_upload)
{
    texture_rectangle tex(false);
    EXPECT_FALSE(tex.sync_wait());
    tex.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);

    // Uploads on a worker thread in a context of its own, fenced there.
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    auto upload = [&](const std::vector<uint8_t>& pixels)
    {
        std::thread thread(
            [&]
            {
                worker->make_current();
                tex.put_data(2, 2, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, true);
                tex.sync_set();
                worker->release_current();
            });
        thread.join();
    };
    upload(quadrants());
    EXPECT_TRUE(tex.sync_wait());
    EXPECT_FALSE(tex.sync_wait());
    nearest(tex);
    tex.draw(0.0f, 0.0f, 64.0f, 48.0f, false, false, false);
    EXPECT_EQ(read_pixel(61, 45), white);

    // A second upload before the consumer waited: the fence slot is taken,
    // and the new upload is still fenced (no refused fence, one wait).
    const auto all_blue = make_rgba(2, 2, [](int, int) -> rgba { return {0, 0, 255, 255}; });
    const auto all_green = make_rgba(2, 2, [](int, int) -> rgba { return {0, 255, 0, 255}; });
    upload(all_blue);
    upload(all_green);
    EXPECT_EQ(count_logged("fence_id_ == 0"), 0);
    EXPECT_TRUE(tex.get_shared_data()->fence_.is_pending());
    EXPECT_TRUE(tex.sync_wait());
    EXPECT_FALSE(tex.sync_wait());
    tex.draw(0.0f, 0.0f, 64.0f, 48.0f, false, false, false);
    EXPECT_EQ(read_pixel(10, 10), green);

    worker.reset();
    window_->get_context()->make_current();
}

// The uploading thread fences while the drawing thread waits: each fence is
// set once, waited on once and deleted once, whatever the interleaving.
TEST_F(transfer_test, the_upload_fence_is_shared_safely_between_producer_and_consumer)
{
    texture_rectangle tex(false);
    tex.put_data(2, 2, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    // The producer fences until the consumer has taken 300 of its fences, so
    // the two overlap however the threads are scheduled.
    std::atomic<int> waited{0};
    std::atomic<bool> producing{true};
    GLenum worker_error = GL_NO_ERROR;
    std::thread producer(
        [&]
        {
            worker->make_current();
            while (waited < 300)
            {
                tex.sync_set();
                if (const GLenum error = glGetError(); error != GL_NO_ERROR)
                    worker_error = error;
            }
            worker->release_current();
            producing = false;
        });
    GLenum main_error = GL_NO_ERROR;
    while (producing)
    {
        if (tex.sync_wait())
            ++waited;
        if (const GLenum error = glGetError(); error != GL_NO_ERROR)
            main_error = error;
    }
    producer.join();
    tex.sync_wait();
    EXPECT_FALSE(tex.get_shared_data()->fence_.is_pending());
    EXPECT_EQ(worker_error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(main_error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(count_logged("fence_id_ == 0"), 0);
    worker.reset();
    window_->get_context()->make_current();
}

} // namespace
} // namespace krel::gl::test
