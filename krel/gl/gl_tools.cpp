#include "krel/gl/gl_tools.h"

#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace krel::gl
{

const char* get_error_name(unsigned code)
{
    switch (code)
    {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_CONTEXT_LOST:
        return "GL_CONTEXT_LOST";
    default:
        return "UNKNOWN_GL_ERROR";
    }
}

bool get_errors(std::string& text)
{
    bool any = false;
    GLenum previous = GL_NO_ERROR;
    for (;;)
    {
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR || code == previous)
            break;
        previous = code;
        any = true;
        if (!text.empty())
            text += ' ';
        const char* name = get_error_name(code);
        if (name[0] == 'U')
            report_assertion(false, "false", "krel/gl/gl_tools", __LINE__);
        text += std::to_string(code) + "=" + name;
    }
    return any;
}

} // namespace krel::gl

namespace krel::gl
{

namespace
{

constexpr const char* tools_source = "krel/gl/gl_tools_impl";

// The process-wide quad and line vertices (main thread only).
struct static_quad
{
    float vertices[8] = {};
    float tex_coords[8] = {};
};

static_quad& quad()
{
    static static_quad instance;
    return instance;
}

const GLubyte quad_indices[4] = {0, 1, 2, 3};

void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

constexpr double degrees_per_radian = 57.29577951308232;

} // namespace

void normalize(float vector[3])
{
    const float length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
    if (length == 0.0f)
    {
        vector[0] = vector[1] = vector[2] = 0.0f;
        return;
    }
    vector[0] /= length;
    vector[1] /= length;
    vector[2] /= length;
}

void look_at(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y, float centre_z, float up_x,
             float up_y, float up_z)
{
    float forward[3] = {centre_x - eye_x, centre_y - eye_y, centre_z - eye_z};
    normalize(forward);
    const float up[3] = {up_x, up_y, up_z};
    float side[3];
    cross(forward, up, side);
    normalize(side);
    float true_up[3];
    cross(side, forward, true_up);
    // Rows s, u, -f, written column-major.
    const GLfloat m[16] = {side[0], true_up[0], -forward[0], 0.0f, side[1], true_up[1], -forward[1], 0.0f,
                           side[2], true_up[2], -forward[2], 0.0f, 0.0f,    0.0f,       0.0f,        1.0f};
    glMultMatrixf(m);
    glTranslatef(-eye_x, -eye_y, -eye_z);
}

void setup_camera(float fov, float aspect, float scale_x, float scale_y, const math::vector3d& eye,
                  const math::vector3d& centre, const math::vector3d& up, const math::vector2d& offset,
                  bool swap_axes, float far_plane)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    if (fov != 0.0f)
    {
        if (swap_axes)
        {
            const double half = double(fov) / 2.0 / degrees_per_radian;
            fov = float(2.0 * std::atan(double(aspect) * std::tan(half)) * degrees_per_radian);
            aspect = 1.0f / aspect;
        }
        glTranslatef(float(-offset.x()), float(-offset.y()), 0.0f);
        const float near_plane = 0.001f;
        gluPerspective(double(fov), double(aspect), double(near_plane), double(far_plane));
    }
    else
    {
        glOrtho(-1.0, 1.0, -1.0, 1.0, 0.0, double(far_plane));
        if (scale_x == 0.0f)
            scale_x = 0.1f;
        if (scale_y == 0.0f)
            scale_y = 0.1f;
        glScalef(1.0f / scale_x, 1.0f / scale_y, 1.0f);
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(eye.x(), eye.y(), eye.z(), centre.x(), centre.y(), centre.z(), up.x(), up.y(), up.z());
}

void perspective(float fov, float aspect, float near_plane, float far_plane)
{
    gluPerspective(double(fov), double(aspect), double(near_plane), double(far_plane));
}

void draw_textured_quad(float x, float y, float width, float height, unsigned mode, bool own_projection,
                        bool mirror_tex_coords)
{
    if (own_projection)
    {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    static_quad& q = quad();
    const float v[8] = {x, y, x + width, y, x + width, y + height, x, y + height};
    static constexpr float plain[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static constexpr float mirrored[8] = {1, 1, 1, 0, 0, 0, 0, 1};
    std::copy(v, v + 8, q.vertices);
    const float* t = mirror_tex_coords ? mirrored : plain;
    std::copy(t, t + 8, q.tex_coords);
    glVertexPointer(2, GL_FLOAT, 0, q.vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, q.tex_coords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(mode, 4, GL_UNSIGNED_BYTE, quad_indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (own_projection)
    {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}

void draw_line(float x0, float y0, float x1, float y1)
{
    static_quad& q = quad();
    q.vertices[0] = x0;
    q.vertices[1] = y0;
    q.vertices[2] = x1;
    q.vertices[3] = y1;
    glVertexPointer(2, GL_FLOAT, 0, q.vertices);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(GL_LINES, 2, GL_UNSIGNED_BYTE, quad_indices);
    glDisableClientState(GL_VERTEX_ARRAY);
}

int bits_per_pixel(unsigned format)
{
    switch (format)
    {
    case 1:
    case GL_RED:
    case GL_R3_G3_B2:
    case GL_RGBA2:
    case GL_R8:
    case GL_R8I:
    case GL_R8UI:
    case GL_R8_SNORM:
        return 8;
    case GL_RGB4:
        return 12;
    case GL_RGB5:
        return 15;
    case 2:
    case GL_RG:
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_RGB565:
    case GL_R16:
    case GL_RG8:
    case GL_R16F:
    case GL_R16I:
    case GL_R16UI:
    case GL_RG8I:
    case GL_RG8UI:
    case GL_RG8_SNORM:
    case GL_R16_SNORM:
    case GL_DEPTH_COMPONENT16:
        return 16;
    case 3:
    case GL_RGB:
    case GL_LUMINANCE:
    case GL_RGB8:
    case GL_SRGB8:
    case GL_RGB8I:
    case GL_RGB8UI:
    case GL_RGB8_SNORM:
    case GL_DEPTH_COMPONENT24:
        return 24;
    case GL_RGB10:
        return 30;
    case 4:
    case GL_DEPTH_COMPONENT:
    case GL_LUMINANCE_ALPHA:
    case GL_RGBA:
    case GL_RGBA8:
    case GL_RGB10_A2:
    case GL_RGB10_A2UI:
    case GL_RG16:
    case GL_RG16F:
    case GL_RG16I:
    case GL_RG16UI:
    case GL_RG16_SNORM:
    case GL_R32F:
    case GL_R32I:
    case GL_R32UI:
    case GL_R11F_G11F_B10F:
    case GL_RGB9_E5:
    case GL_SRGB8_ALPHA8:
    case GL_RGBA8I:
    case GL_RGBA8UI:
    case GL_RGBA8_SNORM:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F:
    case GL_DEPTH24_STENCIL8:
        return 32;
    case GL_RGB12:
        return 36;
    case GL_RGB16:
    case GL_RGBA12:
    case GL_RGB16F:
    case GL_RGB16I:
    case GL_RGB16UI:
    case GL_RGB16_SNORM:
        return 48;
    case GL_RGBA16:
    case GL_RGBA16F:
    case GL_RGBA16I:
    case GL_RGBA16UI:
    case GL_RG32F:
    case GL_RG32I:
    case GL_RG32UI:
    case GL_DEPTH_STENCIL:
    case GL_DEPTH32F_STENCIL8:
        return 64;
    case GL_RGB32F:
    case GL_RGB32I:
    case GL_RGB32UI:
        return 96;
    case GL_RGBA32F:
    case GL_RGBA32I:
    case GL_RGBA32UI:
        return 128;
    default:
        report_assertion(false, "0", tools_source, __LINE__);
        return 128;
    }
}

bool is_rgba_format(unsigned format)
{
    return format == GL_RGBA || format == GL_RGBA32F || format == GL_RGBA16F;
}

bool has_alpha(unsigned format)
{
    switch (format)
    {
    case GL_RGBA:
    case GL_RGBA2:
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_RGBA8:
    case GL_RGBA12:
    case GL_RGBA16:
    case GL_BGRA:
    case GL_COMPRESSED_RGBA:
    case GL_RGBA32F:
    case GL_RGBA16F:
    case GL_SRGB8_ALPHA8:
    case GL_COMPRESSED_SRGB_ALPHA:
    case GL_RGBA32UI:
    case GL_RGBA16UI:
    case GL_RGBA32I:
    case GL_RGBA16I:
    case GL_RGBA8I:
    case GL_RGBA8_SNORM:
        return true;
    default:
        return false;
    }
}

namespace splines
{

std::vector<curve_control_point> make_control_points(const std::vector<math::vector2d>& points)
{
    constexpr double third = 0.33333;
    const size_t n = points.size();
    std::vector<curve_control_point> result(n);
    for (size_t i = 0; i < n; ++i)
    {
        curve_control_point& point = result[i];
        point.x = point.in_x = point.out_x = points[i].x();
        point.y = point.in_y = point.out_y = points[i].y();
    }
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const double dp = points[i].x() - points[i - 1].x();
        const double dn = points[i + 1].x() - points[i].x();
        const double slope = ((points[i + 1].y() - points[i].y()) / dn) * (dp / (dn + dp)) +
                             ((points[i].y() - points[i - 1].y()) / dp) * (dn / (dn + dp));
        curve_control_point& point = result[i];
        point.in_x = points[i].x() - third * dp;
        point.in_y = points[i].y() - third * dp * slope;
        point.out_x = points[i].x() + third * dn;
        point.out_y = points[i].y() + third * dn * slope;
    }
    if (n >= 3)
    {
        curve_control_point& first = result[0];
        const double a = result[1].in_x - first.x;
        first.out_x = first.x + third * a;
        first.out_y = first.y + third * a * (result[1].in_y - first.y) / a;
        curve_control_point& last = result[n - 1];
        const double b = last.x - result[n - 2].out_x;
        last.in_x = last.x - third * b;
        last.in_y = last.y - third * b * (last.y - result[n - 2].out_y) / b;
    }
    else if (n == 2)
    {
        result[0].out_x = result[0].x + third;
        result[0].out_y = result[0].y + third;
        result[1].in_x = result[1].x - third;
        result[1].in_y = result[1].y - third;
    }
    return result;
}

} // namespace splines

} // namespace krel::gl
