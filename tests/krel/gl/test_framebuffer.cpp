// Framebuffers with texture attachments: render-to-texture in two contexts,
// the multisample resolve, nested binds and viewports, renderbuffers, refused
// attachments, deleting a bound framebuffer, and the checker copy.
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::gl::test
{
namespace
{

class framebuffer_test : public gpu_fixture
{
protected:
    static GLint binding(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    static GLint attached_object(GLenum target, GLenum attachment)
    {
        GLint name = -1;
        glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        return name;
    }
    gl_context* context() { return window_->get_context(); }
};

// Reads one texel of a texture's level 0.
rgba texel_of(const texture& tex, int x, int y)
{
    std::vector<uint8_t> pixels(size_t(tex.get_width()) * size_t(tex.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(pixels.size()), pixels.data());
    const size_t at = (size_t(y) * size_t(tex.get_width()) + size_t(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

TEST_F(framebuffer_test, render_to_texture_in_two_contexts)
{
    texture_2d colour(true);
    colour.put_data(16, 16, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    framebuffer target(0, true);

    target.bind();
    target.attach_texture(colour, 0, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    target.push_viewport(0, 0, 16, 16);
    clear_to(1.0f, 0.0f, 0.0f);
    target.pop_viewport();
    target.unbind();
    EXPECT_EQ(texel_of(colour, 5, 5), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(GLuint(binding(GL_DRAW_FRAMEBUFFER_BINDING)), target_->fbo());
    EXPECT_TRUE(target.matches(16, 16, GL_RGBA8));
    EXPECT_FALSE(target.matches(16, 16, GL_RGBA16F));

    auto second = make_window("second", 16, 16);
    gl_context* other = second->get_context();
    other->make_current();
    const GLint before = binding(GL_DRAW_FRAMEBUFFER_BINDING);
    target.bind();
    target.attach_texture(colour, 0, 0);
    target.push_viewport(0, 0, 16, 16);
    GFX::instance()->push_ortho(0.0, 16.0, 0.0, 16.0, -1.0, 1.0);
    GFX::instance()->set_color(0.0f, 1.0f, 0.0f, 1.0f);
    GFX::instance()->draw_filled_rect(0.0f, 0.0f, 8.0f, 16.0f);
    GFX::instance()->pop_projection();
    GFX::instance()->pop_modelview();
    target.pop_viewport();
    target.unbind();
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), before);
    glFinish();

    auto* in_first =
        static_cast<framebuffer::context_data*>(context()->find_context_data(context_object_kind::framebuffer, &target));
    auto* in_second =
        static_cast<framebuffer::context_data*>(other->find_context_data(context_object_kind::framebuffer, &target));
    ASSERT_NE(in_first, nullptr);
    ASSERT_NE(in_second, nullptr);
    EXPECT_NE(in_first, in_second);
    EXPECT_NE(in_second->read_fbo, 0u);

    context()->make_current();
    // Both contexts drew into the one shared texture.
    EXPECT_EQ(texel_of(colour, 2, 5), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(texel_of(colour, 12, 5), (rgba{255, 0, 0, 255}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(framebuffer_test, a_four_sample_framebuffer_resolves_into_its_texture)
{
    texture_rectangle colour(true);
    colour.put_data(32, 32, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    framebuffer target(4, true);
    target.bind();
    target.attach_texture(colour, 0, 0);
    target.attach_current();
    auto* data = target.current_context_data();
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->read_fbo, data->draw_fbo);
    EXPECT_EQ(data->get_samples(), 4);
    EXPECT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint samples = 0;
    glGetNamedRenderbufferParameteriv(data->renderbuffers[0], GL_RENDERBUFFER_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);

    target.push_viewport(0, 0, 32, 32);
    clear_to(0.0f, 0.0f, 0.0f, 1.0f);
    GFX* gfx = GFX::instance();
    // This window's context has multisampling off: switch it on for the draw.
    state_keeper multisample(gs_multisample);
    gfx->set_multisample(true);
    gfx->push_ortho(0.0, 32.0, 0.0, 32.0, -1.0, 1.0);
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->draw_triangle(0.0f, 0.0f, 32.0f, 0.0f, 0.0f, 19.7f);
    gfx->pop_projection();
    gfx->pop_modelview();
    // Nothing in the texture until the resolve.
    glFinish();
    EXPECT_EQ(texel_of(colour, 4, 4)[0], 0);
    target.bind_read();
    EXPECT_EQ(GLuint(binding(GL_READ_FRAMEBUFFER_BINDING)), data->read_fbo);
    EXPECT_EQ(GLuint(binding(GL_DRAW_FRAMEBUFFER_BINDING)), data->draw_fbo);
    target.pop_viewport();
    target.unbind();

    EXPECT_EQ(texel_of(colour, 4, 4)[0], 255);
    EXPECT_EQ(texel_of(colour, 28, 28)[0], 0);
    // The slanted edge is partly covered: averaged samples.
    bool partial = false;
    for (int x = 0; x < 32; ++x)
    {
        const int value = texel_of(colour, x, 10)[0];
        partial = partial || (value > 0 && value < 255);
    }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(errors().empty());
}

TEST_F(framebuffer_test, another_size_remakes_the_renderbuffers)
{
    texture_rectangle small(true);
    texture_rectangle large(true);
    small.put_data(8, 8, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    large.put_data(24, 12, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    framebuffer target(4, true);
    target.bind();
    target.attach_texture(small, 0, 0);
    target.attach_current();
    auto* data = target.current_context_data();
    const uint32_t colour_name = data->renderbuffers[0];
    EXPECT_TRUE(data->renderbuffer_made[0]);
    EXPECT_TRUE(data->renderbuffer_made[depth_renderbuffer_slot]);

    target.attach_texture(large, 0, 0);
    EXPECT_EQ(data->width, 24u);
    EXPECT_TRUE(data->renderbuffer_made[0]);
    EXPECT_FALSE(data->renderbuffer_made[depth_renderbuffer_slot]);
    EXPECT_EQ(data->renderbuffers[0], colour_name);
    GLint width = 0;
    glGetNamedRenderbufferParameteriv(colour_name, GL_RENDERBUFFER_WIDTH, &width);
    EXPECT_EQ(width, 24);
    target.attach_current();
    glGetNamedRenderbufferParameteriv(data->renderbuffers[depth_renderbuffer_slot], GL_RENDERBUFFER_HEIGHT, &width);
    EXPECT_EQ(width, 12);

    target.create_renderbuffer(max_renderbuffers, GL_RGBA8);
    EXPECT_EQ(count_logged("Assertion: index < max_renderbuffers"), 1);
    target.unbind();
}

TEST_F(framebuffer_test, a_refused_attachment_keeps_the_previous_texture)
{
    texture_rectangle first(true);
    texture_rectangle second(true);
    first.put_data(8, 8, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    second.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    framebuffer target(0, true);
    target.bind();
    target.attach_texture(first, 0, 0);
    EXPECT_EQ(target.get_texture().get_shared_data(), first.get_shared_data());

    target.attach_texture(second, max_color_attachments, 0);
    EXPECT_EQ(count_logged("Assertion: is_bound_ && tex.is_valid() && attachment < max_color_attachments"), 1);
    EXPECT_EQ(target.get_texture().get_shared_data(), first.get_shared_data());
    EXPECT_EQ(GLuint(attached_object(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0)), first.get_id());

    texture_rectangle empty(true);
    target.attach_texture(empty, 0, 0);
    EXPECT_EQ(target.get_texture().get_shared_data(), first.get_shared_data());
    target.unbind();

    // Not bound: refused as well.
    target.attach_texture(second, 0, 0);
    EXPECT_EQ(target.get_texture().get_width(), 8);
    EXPECT_EQ(count_logged("Assertion: is_bound_ && tex.is_valid() && attachment < max_color_attachments"), 3);
}

TEST_F(framebuffer_test, detaching_empties_the_attachment_and_the_stored_texture)
{
    texture_2d colour(true);
    colour.put_data(8, 8, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    framebuffer target(0, true);
    target.bind();
    target.attach_texture(colour, 1, 0);
    EXPECT_EQ(GLuint(attached_object(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1)), colour.get_id());
    target.detach(max_color_attachments);
    EXPECT_EQ(count_logged("Assertion: is_bound_ && attachment < max_color_attachments"), 1);
    EXPECT_TRUE(target.get_texture().is_valid());
    target.detach(1);
    EXPECT_EQ(attached_object(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1), 0);
    EXPECT_FALSE(target.get_texture().is_valid());
    EXPECT_TRUE(target.get_texture().get_shared_data()->managed_);
    EXPECT_FALSE(target.matches(8, 8, GL_RGBA8));
    target.unbind();
}

TEST_F(framebuffer_test, layers_of_a_volume)
{
    texture_3d volume(false);
    volume.put_data(4, 4, 3, 0, 1, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE);
    framebuffer target(0, true);
    target.bind();
    target.attach_texture(volume, 0, 2);
    target.push_viewport(0, 0, 4, 4);
    clear_to(0.0f, 0.0f, 1.0f);
    target.pop_viewport();
    target.unbind();
    std::vector<uint8_t> all(4 * 4 * 3 * 4);
    glGetTextureImage(volume.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(all.size()), all.data());
    EXPECT_EQ(all[2 * 64 + 2], 255);
    EXPECT_EQ(all[1 * 64 + 2], 0);
}

TEST_F(framebuffer_test, binds_and_viewports_nest)
{
    const GLint outer = binding(GL_DRAW_FRAMEBUFFER_BINDING);
    framebuffer a(0, true);
    framebuffer b(0, true);
    a.bind();
    auto* in_a = a.current_context_data();
    b.bind();
    auto* in_b = b.current_context_data();
    EXPECT_EQ(context()->get_bound_framebuffer(), in_b);
    EXPECT_EQ(in_b->next_bound, in_a);
    b.unbind();
    EXPECT_EQ(context()->get_bound_framebuffer(), in_a);
    EXPECT_EQ(GLuint(binding(GL_DRAW_FRAMEBUFFER_BINDING)), in_a->draw_fbo);
    a.unbind();
    EXPECT_EQ(context()->get_bound_framebuffer(), nullptr);
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), outer);
    EXPECT_EQ(binding(GL_READ_FRAMEBUFFER_BINDING), outer);

    a.bind();
    a.bind();
    EXPECT_EQ(count_logged("Assertion: !is_bound_"), 1);
    a.unbind();
    a.unbind();
    EXPECT_EQ(count_logged("Assertion: is_bound_"), 1);

    // An unmanaged framebuffer binds without joining the chain.
    framebuffer loose(0, false);
    loose.bind();
    EXPECT_EQ(context()->get_bound_framebuffer(), nullptr);
    loose.unbind();

    GLint viewport[4];
    a.push_viewport(0, 0, 8, 8);
    a.push_viewport(1, 2, 3, 4);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[3], 4);
    a.pop_viewport();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 8);
    a.pop_viewport();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], target_width);
    EXPECT_EQ(viewport[3], target_height);

    // bind_read on a plain framebuffer changes nothing.
    a.bind();
    a.bind_read();
    EXPECT_EQ(GLuint(binding(GL_READ_FRAMEBUFFER_BINDING)), in_a->read_fbo);
    a.unbind();
}

TEST_F(framebuffer_test, deleting_the_bound_framebuffer_hands_the_chain_to_the_one_before)
{
    const GLint outer = binding(GL_DRAW_FRAMEBUFFER_BINDING);
    texture_2d colour(true);
    colour.put_data(8, 8, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    framebuffer a(0, true);
    a.bind();
    a.attach_texture(colour, 0, 0);
    auto* in_a = a.current_context_data();
    {
        framebuffer b(0, true);
        b.bind();
        EXPECT_EQ(context()->get_bound_framebuffer(), b.current_context_data());
    }
    // The head is a again, drawing goes to a, and a's unbind still works.
    EXPECT_EQ(context()->get_bound_framebuffer(), in_a);
    EXPECT_EQ(GLuint(binding(GL_DRAW_FRAMEBUFFER_BINDING)), in_a->draw_fbo);
    clear_to(0.0f, 1.0f, 0.0f);
    a.unbind();
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), outer);
    EXPECT_EQ(context()->get_bound_framebuffer(), nullptr);
    EXPECT_EQ(texel_of(colour, 3, 3), (rgba{0, 255, 0, 255}));

    // Releasing the names of a framebuffer deeper in the chain: the one bound
    // after it will restore what it had found.
    framebuffer b(0, true);
    a.bind();
    b.bind();
    auto* in_b = b.current_context_data();
    a.release_context_data();
    EXPECT_EQ(context()->get_bound_framebuffer(), in_b);
    EXPECT_EQ(in_b->next_bound, nullptr);
    EXPECT_EQ(in_a->read_fbo, 0u);
    b.unbind();
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), outer);
    EXPECT_EQ(context()->get_bound_framebuffer(), nullptr);
    // The record stays; the next bind makes new names.
    a.bind();
    EXPECT_NE(in_a->read_fbo, 0u);
    a.unbind();
    EXPECT_TRUE(errors().empty());
}

TEST_F(framebuffer_test, the_checker_copy_draws_greys_with_a_period_of_thirty)
{
    checker_framebuffer checker;
    texture_rectangle source(true);
    const auto clear_pixels = make_rgba(64, 64, [](int, int) -> rgba { return {0, 0, 0, 0}; });
    source.put_data(64, 64, clear_pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    texture_rectangle destination(true);
    destination.put_data(64, 64, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);

    checker.copy_texture(source, destination);
    ASSERT_TRUE(checker.get_checker().is_valid());
    const uint32_t checker_name = checker.get_checker().get_id();
    const struct
    {
        int x;
        int y;
        int grey;
    } cells[] = {
        {0, 0, 208},   {14, 14, 208}, {15, 0, 255}, {29, 0, 255}, {30, 0, 208},  {0, 15, 255},
        {15, 15, 208}, {45, 0, 255},  {59, 0, 255}, {60, 0, 208}, {60, 60, 208}, {30, 45, 255},
    };
    for (const auto& cell : cells)
    {
        const rgba value = texel_of(destination, cell.x, cell.y);
        EXPECT_EQ(value[0], cell.grey) << cell.x << ", " << cell.y;
        EXPECT_EQ(value[1], cell.grey);
    }

    // The checker is made once; the caller's state comes back.
    glEnable(GL_DEPTH_TEST);
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    checker.copy_texture(source, destination);
    EXPECT_EQ(checker.get_checker().get_id(), checker_name);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.5f);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(GLuint(binding(GL_DRAW_FRAMEBUFFER_BINDING)), target_->fbo());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], target_width);
    EXPECT_TRUE(errors().empty());
}

TEST_F(framebuffer_test, an_opaque_source_gets_no_checker_and_half_transparency_blends_over_it)
{
    checker_framebuffer checker;
    texture_rectangle opaque(true);
    const auto red_pixels = make_rgba(8, 8, [](int, int) -> rgba { return {255, 0, 0, 255}; });
    opaque.put_data(8, 8, red_pixels.data(), GL_RGBA, GL_RGB8, GL_UNSIGNED_BYTE, false);
    texture_rectangle destination(true);
    destination.put_data(32, 32, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    checker.copy_texture(opaque, destination);
    EXPECT_FALSE(checker.get_checker().is_valid());
    EXPECT_EQ(texel_of(destination, 3, 3), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(texel_of(destination, 20, 20), (rgba{255, 0, 0, 255}));

    texture_rectangle half(true);
    const auto half_pixels = make_rgba(8, 8, [](int, int) -> rgba { return {0, 0, 255, 128}; });
    half.put_data(8, 8, half_pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    checker.copy_texture(half, destination);
    const rgba over_dark = texel_of(destination, 3, 3);
    EXPECT_NEAR(over_dark[0], 208 / 2, 3);
    EXPECT_NEAR(over_dark[2], 128 + 208 / 2, 3);
}

TEST_F(framebuffer_test, a_destination_without_storage_gets_a_zero_viewport)
{
    checker_framebuffer checker;
    texture_rectangle source(true);
    source.put_data(4, 4, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    texture_rectangle nothing(true);
    checker.copy_texture(source, nothing);
    auto* data = checker.current_context_data();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->viewport_stack.empty());
    // The viewport last set inside was 0 x 0; the caller's came back.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], target_width);
    EXPECT_EQ(count_logged("Assertion: is_bound_ && tex.is_valid() && attachment < max_color_attachments"), 1);
    EXPECT_FALSE(nothing.is_valid());
}

TEST_F(framebuffer_test, the_checker_alone_keeps_the_aspect)
{
    checker_framebuffer checker;
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
    // Aspect 0.5 over 64 x 48: a band 32 pixels wide in the middle.
    checker.draw_checker(64, 48, true, 0.5f);
    EXPECT_EQ(read_pixel(8, 8)[0], 0);
    EXPECT_EQ(read_pixel(17, 2)[0], 208);
    EXPECT_EQ(read_pixel(56, 8)[0], 0);
    GLfloat m[16];
    glMatrixMode(GL_TEXTURE);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    glMatrixMode(GL_MODELVIEW);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
}

} // namespace
} // namespace krel::gl::test
