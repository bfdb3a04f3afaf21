#include "krel/gl/state_keeper.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <mutex>

namespace krel::gl
{

namespace
{

constexpr const char* keeper_source = "krel/gl/state_keeper";
constexpr int toggle_force_ldr_timeline = 35;

GLenum not_translated(const char* text, int32_t value)
{
    log_stream::warning("graphics") << text << value;
    return GL_INVALID_ENUM;
}

// The number of bytes a value keeper stores for a parameter; 0 when it does
// not know the parameter.
size_t storage_bytes(GLenum parameter)
{
    switch (parameter)
    {
    case GL_POINT_SIZE:
    case GL_LINE_WIDTH:
        return sizeof(GLfloat);
    case GL_CURRENT_COLOR:
    case GL_COLOR_CLEAR_VALUE:
        return 4 * sizeof(GLfloat);
    case GL_POLYGON_MODE:
        return 2 * sizeof(GLint);
    case GL_DEPTH_WRITEMASK:
        return sizeof(GLboolean);
    case GL_DEPTH_FUNC:
    case GL_BLEND_DST:
    case GL_BLEND_SRC:
    case GL_BLEND_EQUATION:
    case GL_BLEND_EQUATION_ALPHA:
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
        return sizeof(GLint);
    case GL_VIEWPORT:
        return 4 * sizeof(GLint);
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_TEXTURE_MATRIX:
        return 16 * sizeof(GLfloat);
    case GL_COLOR_WRITEMASK:
        return 4 * sizeof(GLboolean);
    default:
        return 0;
    }
}

GLint get_integer(GLenum parameter)
{
    GLint value = 0;
    glGetIntegerv(parameter, &value);
    return value;
}

} // namespace

unsigned translate_graphic_state_to_gl(int32_t state)
{
    switch (state)
    {
    case gs_blend:
        return GL_BLEND;
    case gs_depth_test:
        return GL_DEPTH_TEST;
    case gs_scissor_test:
        return GL_SCISSOR_TEST;
    case gs_line_smooth:
        return GL_LINE_SMOOTH;
    case gs_polygon_smooth:
        return GL_POLYGON_SMOOTH;
    case gs_point_smooth:
        return GL_POINT_SMOOTH;
    case gs_texture_2d:
        return GL_TEXTURE_2D;
    case gs_texture_rectangle:
        return GL_TEXTURE_RECTANGLE;
    case gs_polygon_offset_line:
        return GL_POLYGON_OFFSET_LINE;
    case gs_multisample:
        return GL_MULTISAMPLE;
    case gs_cull_face:
        return GL_CULL_FACE;
    case gs_lighting:
        return GL_LIGHTING;
    case gs_line_stipple:
        return GL_LINE_STIPPLE;
    case gs_current_color:
        return GL_CURRENT_COLOR;
    case gs_color_clear_value:
        return GL_COLOR_CLEAR_VALUE;
    case gs_line_width:
        return GL_LINE_WIDTH;
    case gs_point_size:
        return GL_POINT_SIZE;
    case gs_polygon_mode:
        return GL_POLYGON_MODE;
    case gs_line_stipple_pattern:
        return GL_LINE_STIPPLE_PATTERN;
    case gs_blend_src:
        return GL_BLEND_SRC;
    case gs_blend_dst:
        return GL_BLEND_DST;
    case gs_viewport:
        return GL_VIEWPORT;
    case gs_texture_min_filter:
        return GL_TEXTURE_MIN_FILTER;
    case gs_texture_mag_filter:
        return GL_TEXTURE_MAG_FILTER;
    case gs_nearest:
        return GL_NEAREST;
    case gs_linear:
        return GL_LINEAR;
    case gs_depth_func:
        return GL_DEPTH_FUNC;
    case gs_color_write_mask:
        return GL_COLOR_WRITEMASK;
    default:
        return not_translated("engine::translate_graphic_state_to_gl() : graphic state not translated yet : ", state);
    }
}

unsigned translate_graphic_cull_face_mode_to_gl(int32_t mode)
{
    switch (mode)
    {
    case cull_front_and_back:
        return GL_FRONT_AND_BACK;
    case cull_front:
        return GL_FRONT;
    case cull_back:
        return GL_BACK;
    default:
        return not_translated("engine::translate_graphic_cull_face_mode_to_gl() : mode not translated yet : ", mode);
    }
}

unsigned translate_graphic_polygon_mode_to_gl(int32_t mode)
{
    switch (mode)
    {
    case polygon_point:
        return GL_POINT;
    case polygon_line:
        return GL_LINE;
    case polygon_fill:
        return GL_FILL;
    default:
        return not_translated("engine::translate_graphic_polygon_mode_to_gl() : mode not translated yet : ", mode);
    }
}

unsigned translate_graphic_hint_target_to_gl(int32_t target)
{
    switch (target)
    {
    case hint_fragment_shader_derivative:
        return GL_FRAGMENT_SHADER_DERIVATIVE_HINT;
    case hint_texture_compression:
        return GL_TEXTURE_COMPRESSION_HINT;
    case hint_generate_mipmap:
        return GL_GENERATE_MIPMAP_HINT;
    case hint_perspective_correction:
        return GL_PERSPECTIVE_CORRECTION_HINT;
    case hint_point_smooth:
        return GL_POINT_SMOOTH_HINT;
    case hint_line_smooth:
        return GL_LINE_SMOOTH_HINT;
    case hint_polygon_smooth:
        return GL_POLYGON_SMOOTH_HINT;
    case hint_fog:
        return GL_FOG_HINT;
    default:
        return not_translated("engine::translate_graphic_hint_target_to_gl() : target not translated yet : ", target);
    }
}

unsigned translate_graphic_hint_mode_to_gl(int32_t mode)
{
    switch (mode)
    {
    case hint_dont_care:
        return GL_DONT_CARE;
    case hint_fastest:
        return GL_FASTEST;
    case hint_nicest:
        return GL_NICEST;
    default:
        return not_translated("engine::translate_graphic_hint_mode_to_gl() : mode not translated yet : ", mode);
    }
}

void enable_record::capture(unsigned capability)
{
    cap = capability;
    was_enabled = glIsEnabled(capability) == GL_TRUE;
}

void enable_record::restore()
{
    if (cap == 0)
        return;
    const bool enabled = glIsEnabled(cap) == GL_TRUE;
    if (enabled != was_enabled)
    {
        if (was_enabled)
            glEnable(cap);
        else
            glDisable(cap);
        cap = 0;
        was_enabled = false;
    }
}

void value_keeper::capture(unsigned parameter)
{
    if (parameter != 0)
        release();
    parameter_ = parameter;
    const size_t bytes = storage_bytes(parameter);
    if (bytes == 0)
    {
        log_stream::error("gl.value_keeper") << "value_keeper : could not fetch values : parameter not implemented";
        return;
    }
    parameter_values_.reset(new unsigned char[bytes]);
    void* storage = parameter_values_.get();
    switch (parameter)
    {
    case GL_POINT_SIZE:
    case GL_LINE_WIDTH:
    case GL_CURRENT_COLOR:
    case GL_COLOR_CLEAR_VALUE:
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_TEXTURE_MATRIX:
        glGetFloatv(parameter, static_cast<GLfloat*>(storage));
        break;
    case GL_DEPTH_WRITEMASK:
    case GL_COLOR_WRITEMASK:
        glGetBooleanv(parameter, static_cast<GLboolean*>(storage));
        break;
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
        glGetTexParameteriv(GL_TEXTURE_2D, parameter, static_cast<GLint*>(storage));
        break;
    default:
        glGetIntegerv(parameter, static_cast<GLint*>(storage));
        break;
    }
}

void value_keeper::release()
{
    if (parameter_ == 0)
        return;
    if (!report_assertion(parameter_values_ != nullptr, "parameter_values_ != 0", keeper_source, __LINE__,
                          "value_keeper::release : invalid parameter values"))
    {
        // Nothing to write back; reported once, the keeper is empty now.
        parameter_ = 0;
        return;
    }
    const void* storage = parameter_values_.get();
    const auto* f = static_cast<const GLfloat*>(storage);
    const auto* i = static_cast<const GLint*>(storage);
    const auto* b = static_cast<const GLboolean*>(storage);
    switch (parameter_)
    {
    case GL_CURRENT_COLOR:
        glColor4f(f[0], f[1], f[2], f[3]);
        break;
    case GL_POINT_SIZE:
        glPointSize(f[0]);
        break;
    case GL_LINE_WIDTH:
        glLineWidth(f[0]);
        break;
    case GL_POLYGON_MODE:
        if (i[0] == i[1])
        {
            glPolygonMode(GL_FRONT_AND_BACK, GLenum(i[0]));
        }
        else
        {
            glPolygonMode(GL_FRONT, GLenum(i[0]));
            glPolygonMode(GL_BACK, GLenum(i[1]));
        }
        break;
    case GL_DEPTH_WRITEMASK:
        glDepthMask(b[0]);
        break;
    case GL_DEPTH_FUNC:
        glDepthFunc(GLenum(i[0]));
        break;
    case GL_VIEWPORT:
        glViewport(i[0], i[1], i[2], i[3]);
        break;
    case GL_MODELVIEW_MATRIX:
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(f);
        break;
    case GL_PROJECTION_MATRIX:
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(f);
        break;
    case GL_TEXTURE_MATRIX:
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(f);
        break;
    case GL_BLEND_DST:
        glBlendFunc(GLenum(get_integer(GL_BLEND_SRC)), GLenum(i[0]));
        break;
    case GL_BLEND_SRC:
        glBlendFunc(GLenum(i[0]), GLenum(get_integer(GL_BLEND_DST)));
        break;
    case GL_COLOR_CLEAR_VALUE:
        glClearColor(f[0], f[1], f[2], f[3]);
        break;
    case GL_COLOR_WRITEMASK:
        glColorMask(b[0], b[1], b[2], b[3]);
        break;
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
        glTexParameteriv(GL_TEXTURE_2D, parameter_, i);
        break;
    case GL_BLEND_EQUATION:
        glBlendEquationSeparate(GLenum(i[0]), GLenum(get_integer(GL_BLEND_EQUATION_ALPHA)));
        break;
    case GL_BLEND_EQUATION_ALPHA:
        glBlendEquationSeparate(GLenum(get_integer(GL_BLEND_EQUATION)), GLenum(i[0]));
        break;
    default:
        log_stream::error("gl.value_keeper") << "value_keeper : could not reset values : parameter not implemented";
        break;
    }
    parameter_values_.reset();
    parameter_ = 0;
}

void value_keeper::release_noexcept() noexcept
{
    try
    {
        release();
    }
    catch (...)
    {
        // Restoring must never throw out of a destructor or an unwinding path.
    }
}

state_keeper::state_keeper(int32_t state) : state_(state)
{
    if (state >= gs_blend && state <= gs_line_stipple)
    {
        enable_ = std::make_unique<enable_record>();
        enable_->capture(translate_graphic_state_to_gl(state));
    }
    else
    {
        value_ = std::make_unique<value_keeper>();
        value_->capture(translate_graphic_state_to_gl(state));
    }
}

state_keeper::~state_keeper()
{
    if (enable_)
        enable_->restore();
    else if (value_)
        value_->release_noexcept();
}

scissor* scissor::instance()
{
    static std::once_flag once;
    static scissor* made = nullptr;
    std::call_once(once, [] { made = new scissor(); });
    return made;
}

void scissor::set(int32_t x, int32_t y, int32_t width, int32_t height)
{
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    glScissor(x, y, width, height);
}

void scissor::set_enabled(bool on)
{
    enabled_ = on;
    if (on && !suspended_)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

void scissor::set_suspended(bool on)
{
    suspended_ = on;
}

void scissor::get(int32_t rectangle[4], bool& enabled) const
{
    rectangle[0] = x_;
    rectangle[1] = y_;
    rectangle[2] = width_;
    rectangle[3] = height_;
    enabled = enabled_;
}

void apply_blend_mode(int32_t mode, float opacity)
{
    glColor4f(1.0f, 1.0f, 1.0f, opacity);
    auto set = [](GLenum equation, GLenum source, GLenum destination) {
        // The extension's entry point where the driver has it, the core one otherwise.
        if (glBlendEquationEXT != nullptr)
            glBlendEquationEXT(equation);
        else
            glBlendEquation(equation);
        glBlendFunc(source, destination);
    };
    switch (mode)
    {
    case 0:
        set(GL_FUNC_ADD, GL_ONE, GL_ZERO);
        break;
    case 1:
    case 10:
    case 11:
    case 12:
        set(GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 2:
        set(GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE);
        break;
    case 3:
        set(GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_ONE);
        break;
    case 4:
        set(GL_FUNC_SUBTRACT, GL_SRC_ALPHA, GL_ONE);
        break;
    case 5:
        set(GL_MAX, GL_SRC_ALPHA, GL_ONE);
        glColor4f(opacity, opacity, opacity, 1.0f);
        break;
    case 6:
        set(GL_MIN, GL_SRC_ALPHA, GL_ONE);
        glColor4f(opacity, opacity, opacity, 1.0f);
        break;
    case 7:
        set(GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(opacity, opacity, opacity, opacity);
        break;
    case 8:
        set(GL_FUNC_ADD, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(opacity, opacity, opacity, opacity);
        break;
    case 9:
        set(GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        glColor4f(opacity, opacity, opacity, opacity);
        break;
    case 13:
        set(GL_FUNC_ADD, GL_ONE, GL_ONE);
        glColor4f(opacity, opacity, opacity, opacity);
        break;
    default:
        break;
    }
}

int bits_per_pixel(unsigned format, unsigned type)
{
    int components = 4;
    switch (format)
    {
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_DEPTH_STENCIL:
        components = 1;
        break;
    case GL_RGB:
    case GL_BGR:
        components = 3;
        break;
    default:
        break;
    }
    switch (type)
    {
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
        return 16 * components;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
        return 32 * components;
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
        return 8;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
        return 16;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_24_8:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
        return 32;
    default:
        return 8 * components;
    }
}

bool is_high_precision_context()
{
    if (config_singleton::instance()->get_toggle(toggle_force_ldr_timeline))
        return false;
    gl_context* context = gl_context::get_current_context();
    return context != nullptr && context->is_high_precision();
}

unsigned default_internal_format()
{
    return is_high_precision_context() ? GL_RGBA16F : GL_RGBA;
}

void normalize_vec3(double vector[3])
{
    const double length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
    if (length == 0.0)
    {
        vector[0] = vector[1] = vector[2] = 0.0;
        return;
    }
    const double inverse = 1.0 / length;
    vector[0] *= inverse;
    vector[1] *= inverse;
    vector[2] *= inverse;
}

void ortho(double left, double right, double bottom, double top, double near_plane, double far_plane)
{
    glOrtho(left, right, bottom, top, near_plane, far_plane);
}

void pop_projection_and_modelview()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void dump_state()
{
    auto yes_no = [](bool value) { return value ? "y" : "n"; };
    auto bound = [](GLenum binding) { return get_integer(binding); };
    std::ostream& out = std::cout;
    out << "Current OpenGL state:\n";
    out << "---------------------\n";
    constexpr int units = 8;
    out << units << " texture units:\n";
    for (int unit = 0; unit < units; ++unit)
    {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        out << "  unit#" << unit << ":"
            << " 1D=" << yes_no(glIsEnabled(GL_TEXTURE_1D)) << "=" << bound(GL_TEXTURE_BINDING_1D)
            << " 2D=" << yes_no(glIsEnabled(GL_TEXTURE_2D)) << "=" << bound(GL_TEXTURE_BINDING_2D)
            << " 3D=" << yes_no(glIsEnabled(GL_TEXTURE_3D)) << "=" << bound(GL_TEXTURE_BINDING_3D)
            << " rect=" << yes_no(glIsEnabled(GL_TEXTURE_RECTANGLE)) << "=" << bound(GL_TEXTURE_BINDING_RECTANGLE)
            << "\n";
    }
    glActiveTexture(GL_TEXTURE0);
    out << "Fixed-function arrays:\n";
    out << "  glVertexPointer(): " << yes_no(glIsEnabled(GL_VERTEX_ARRAY)) << "\n";
    out << "  glColorPointer(): " << yes_no(glIsEnabled(GL_COLOR_ARRAY)) << "\n";
    out << "  glSecondaryColorPointer(): " << yes_no(glIsEnabled(GL_SECONDARY_COLOR_ARRAY)) << "\n";
    out << "  glTexCoordPointer(): " << yes_no(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "\n";
    out << "  glNormalPointer(): " << yes_no(glIsEnabled(GL_NORMAL_ARRAY)) << "\n";
    out << "  glIndexPointer(): " << yes_no(glIsEnabled(GL_INDEX_ARRAY)) << "\n";
    out << "Bound buffers:\n";
    out << "  GL_ARRAY_BUFFER=" << bound(GL_ARRAY_BUFFER_BINDING) << "\n";
    out << "  GL_ELEMENT_ARRAY_BUFFER=" << bound(GL_ELEMENT_ARRAY_BUFFER_BINDING) << "\n";
    out << "  GL_DISPATCH_INDIRECT_BUFFER=" << bound(GL_DISPATCH_INDIRECT_BUFFER_BINDING) << "\n";
    out << "  GL_PIXEL_PACK_BUFFER=" << bound(GL_PIXEL_PACK_BUFFER_BINDING) << "\n";
    out << "  GL_PIXEL_UNPACK_BUFFER=" << bound(GL_PIXEL_UNPACK_BUFFER_BINDING) << "\n";
    out << "  GL_RENDERBUFFER=" << bound(GL_RENDERBUFFER_BINDING) << "\n";
    out << "  GL_UNIFORM_BUFFER=" << bound(GL_UNIFORM_BUFFER_BINDING) << "\n";
    out << "Bound vertex array: " << bound(GL_VERTEX_ARRAY_BINDING) << "\n";
    out << "Bound vertex buffers:\n";
    for (GLuint index = 0; index < 8; ++index)
    {
        GLint buffer = 0;
        GLint offset = 0;
        GLint stride = 0;
        GLint divisor = 0;
        glGetIntegeri_v(GL_VERTEX_BINDING_BUFFER, index, &buffer);
        glGetIntegeri_v(GL_VERTEX_BINDING_OFFSET, index, &offset);
        glGetIntegeri_v(GL_VERTEX_BINDING_STRIDE, index, &stride);
        glGetIntegeri_v(GL_VERTEX_BINDING_DIVISOR, index, &divisor);
        out << "  idx#" << index << " id=" << buffer << " offset=" << offset << " stride=" << stride
            << " divisor=" << divisor << "\n";
    }
    out << "---------------------" << std::endl;
}

} // namespace krel::gl
