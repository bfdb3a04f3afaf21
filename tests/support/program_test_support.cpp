#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <sstream>

namespace krel::gl::test
{

namespace
{

GLenum gl_target(test_texture::kind k)
{
    return k == test_texture::rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
}

GLenum float_format(int channels)
{
    switch (channels)
    {
    case 1:
        return GL_RED;
    case 2:
        return GL_RG;
    case 3:
        return GL_RGB;
    default:
        return GL_RGBA;
    }
}

} // namespace

test_texture test_texture::from_floats(kind k, int width, int height, int channels,
                                       const std::vector<float>& values, unsigned internal_format)
{
    return from_bytes(k, width, height, internal_format, float_format(channels), GL_FLOAT, values.data());
}

test_texture test_texture::from_bytes(kind k, int width, int height, unsigned internal_format,
                                      unsigned pixel_format, unsigned pixel_type, const void* data)
{
    test_texture t;
    t.target_ = gl_target(k);
    t.width_ = width;
    t.height_ = height;
    glGenTextures(1, &t.id_);
    glBindTexture(t.target_, t.id_);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(t.target_, 0, GLint(internal_format), width, height, 0, pixel_format, pixel_type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexParameteri(t.target_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(t.target_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(t.target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(t.target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(t.target_, 0);
    return t;
}

test_texture::test_texture(test_texture&& other) noexcept
    : target_(other.target_), id_(std::exchange(other.id_, 0)), width_(other.width_), height_(other.height_)
{
}

test_texture& test_texture::operator=(test_texture&& other) noexcept
{
    if (this != &other)
    {
        if (id_ != 0)
            glDeleteTextures(1, &id_);
        target_ = other.target_;
        id_ = std::exchange(other.id_, 0);
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}

test_texture::~test_texture()
{
    if (id_ != 0)
        glDeleteTextures(1, &id_);
}

void test_texture::set_linear(bool linear)
{
    glBindTexture(target_, id_);
    glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glBindTexture(target_, 0);
}

std::array<int, 4> pixels::bytes_at(int x, int y) const
{
    const auto p = at(x, y);
    return {int(std::lround(p[0] * 255.0f)), int(std::lround(p[1] * 255.0f)), int(std::lround(p[2] * 255.0f)),
            int(std::lround(p[3] * 255.0f))};
}

pixels draw_program(cg::fragment_program& program, const program_inputs& inputs, const draw_options& options)
{
    pixels out;
    out.width = options.width;
    out.height = options.height;
    out.rgba.assign(size_t(options.width) * size_t(options.height) * 4, 0.0f);

    GLuint colour = 0;
    GLuint fbo = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(options.internal_format), options.width, options.height, 0, GL_RGBA,
                 GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);

    glViewport(0, 0, options.width, options.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, options.width, 0.0, options.height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
    glClearColor(options.clear[0], options.clear[1], options.clear[2], options.clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    if (options.before)
        options.before();

    program.enable();
    for (const auto& [id, texture] : inputs.samplers)
        program.set_parameter_sampler(id, texture);
    for (const auto& [id, v] : inputs.values)
    {
        switch (v.size())
        {
        case 1:
            program.set_parameter_1d(id, v[0]);
            break;
        case 2:
            program.set_parameter_2d(id, v[0], v[1]);
            break;
        case 3:
            program.set_parameter_3d(id, v[0], v[1], v[2]);
            break;
        case 4:
            program.set_parameter_4d(id, v[0], v[1], v[2], v[3]);
            break;
        default:
            program.set_parameter_array_4d(id, 0, int(v.size() / 4), v.data());
            break;
        }
    }

    glColor4f(options.color[0], options.color[1], options.color[2], options.color[3]);
    if (options.geometry)
    {
        options.geometry();
    }
    else
    {
        const bool spans_target = options.tex_coords[0] < 0 && options.tex_coords[1] < 0 &&
                                  options.tex_coords[2] < 0 && options.tex_coords[3] < 0;
        const float s0 = spans_target ? 0.0f : options.tex_coords[0];
        const float t0 = spans_target ? 0.0f : options.tex_coords[1];
        const float s1 = spans_target ? float(options.width) : options.tex_coords[2];
        const float t1 = spans_target ? float(options.height) : options.tex_coords[3];
        const float w = float(options.width);
        const float h = float(options.height);
        glBegin(GL_QUADS);
        glTexCoord2f(s0, t0);
        glVertex2f(0.0f, 0.0f);
        glTexCoord2f(s1, t0);
        glVertex2f(w, 0.0f);
        glTexCoord2f(s1, t1);
        glVertex2f(w, h);
        glTexCoord2f(s0, t1);
        glVertex2f(0.0f, h);
        glEnd();
    }
    program.disable();
    glDisable(GL_BLEND);

    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, options.width, options.height, GL_RGBA, GL_FLOAT, out.rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &colour);
    return out;
}

void program_fixture::SetUp()
{
    gl_fixture::SetUp();
    window_ = make_window("programs", 16, 16);
    ASSERT_TRUE(window_->has_window());
}

void program_fixture::TearDown()
{
    window_.reset();
    gl_fixture::TearDown();
}

::testing::AssertionResult program_fixture::load(cg::fragment_program& program, const program_text& text)
{
    program.load(text.source, text.entry);
    if (program.is_loaded())
        return ::testing::AssertionSuccess();
    std::ostringstream listing;
    for (const auto& message : errors())
        listing << message << "\n";
    return ::testing::AssertionFailure() << text.entry << " does not compile:\n" << listing.str();
}

::testing::AssertionResult has_parameters(const cg::program_base& program,
                                          const std::vector<expected_parameter>& expected)
{
    std::ostringstream problems;
    if (program.get_parameter_count() != int(expected.size()))
        problems << "count " << program.get_parameter_count() << ", expected " << expected.size() << "\n";
    for (size_t id = 0; id < expected.size() && int(id) < program.get_parameter_count(); ++id)
    {
        const auto& p = program.get_parameter(int(id));
        const auto& e = expected[id];
        if (p.name != e.name || (e.array_size == 0 ? p.type != e.type : p.element_type != e.type) ||
            p.array_size != e.array_size || !p.accepted)
            problems << "id " << id << ": " << p.name << " (type " << p.type << "/" << p.element_type << "["
                     << p.array_size << "]" << (p.accepted ? "" : ", refused") << "), expected " << e.name
                     << " (type " << e.type << "[" << e.array_size << "])\n";
    }
    if (problems.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << program.get_entry_point() << ":\n" << problems.str();
}

} // namespace krel::gl::test
