#include "krel/video/yuv_hw_converter_impl.h"

#include "krel/cluster_size.h"
#include "krel/config_singleton_impl.h"
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_impl.h"
#include "krel/gl/gl_profiler_scope.h"
#include "krel/gl/pbo.h"
#include "krel/gl/state_keeper.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/video/st2110_programs.h"
#include "krel/video/video_conversion_programs.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

namespace krel::video
{

const std::string_view opaque_copy_source = R"(
uniform sampler2DRect texture;
uniform float alpha;

void main()
{
    gl_FragColor = vec4(texture2DRect(texture, gl_TexCoord[0].xy).rgb, alpha);
}
)";

namespace
{

using color_correction::primaries;
using gl::texture_rectangle;
using gl::cg::fragment_program;

constexpr const char* converter_source = "krel/video/yuv_hw_converter_impl";
constexpr int toggle_convert_rec601 = 47;
constexpr int64_t failed_load_report_ms = 10000;

// --- the process-wide programs ---------------------------------------------------

enum class program_id
{
    bgra,
    rgb30,
    uyva,
    ya14,
    ya16,
    p016,
    yv12,
    uyvy,
    yv12_single,
    opaque_copy,
    count,
};

struct program_slot
{
    gl::program_text (*built_in)();
    gl::program_text replaced;
    fragment_program program;
    std::atomic<int64_t> last_failure_report{0};
};

gl::program_text opaque_copy_program()
{
    return {std::string(opaque_copy_source), "main"};
}

using program_table = std::array<program_slot, size_t(program_id::count)>;

struct program_holder
{
    program_table slots;

    program_holder()
    {
        slots[size_t(program_id::bgra)].built_in = bgra_2_rgba_fp_program;
        slots[size_t(program_id::rgb30)].built_in = conversion_30_to_32_fp_program;
        slots[size_t(program_id::uyva)].built_in = uyva_2_rgba_fp_program;
        slots[size_t(program_id::ya14)].built_in = ya14_2_rgb_fp_pack_program;
        slots[size_t(program_id::ya16)].built_in = ya16_2_rgb_fp_pack_program;
        slots[size_t(program_id::p016)].built_in = p016_2_rgb_fp_pack_program;
        slots[size_t(program_id::yv12)].built_in = yv12_2_rgb_fp_pack_program;
        slots[size_t(program_id::uyvy)].built_in = uyvy_2_rgb_fp_program;
        slots[size_t(program_id::yv12_single)].built_in = yv12_2_rgb_fp_pack_single_program;
        slots[size_t(program_id::opaque_copy)].built_in = opaque_copy_program;
    }
};

// Shared by every converter. They exist, not loaded, from the first use on
// (made under the thread-safe initialisation of a function's static); each
// loads on the first pass that needs it and stays loaded.
program_table& programs()
{
    static program_holder holder;
    return holder.slots;
}

gl::program_text text_of(const program_slot& slot)
{
    return slot.replaced.source.empty() ? slot.built_in() : slot.replaced;
}

// The loaded program, or null when it cannot be loaded: the pass is then
// skipped and the destination keeps its content (reported at most every 10 s
// per program, the next pass tries again).
fragment_program* load_program(program_id id)
{
    program_slot& slot = programs()[size_t(id)];
    if (slot.program.is_loaded())
        return &slot.program;
    const gl::program_text text = text_of(slot);
    slot.program.load(text.source, text.entry);
    if (slot.program.is_loaded())
        return &slot.program;
    if (krel::detail::throttle_due(slot.last_failure_report, failed_load_report_ms))
        log_stream::error() << "YUV HW converter - the program " << text.entry
                            << " could not be loaded: the conversion is skipped and the destination kept.";
    return nullptr;
}

// --- small helpers ------------------------------------------------------------------

bool use_rec601(pixel_format format, primaries p)
{
    if (format == pixel_format_UYVY_709)
        return false;
    return config_singleton::instance()->get_toggle(toggle_convert_rec601) || p == primaries::rec_601_625 ||
           p == primaries::rec_601_525;
}

float flag(bool on)
{
    return on ? 1.0f : 0.0f;
}

} // namespace

float yuv_hw_converter::matrix_code(pixel_format format, primaries p) const
{
    if (format == pixel_format_UYVY_709)
        return 0.0f;
    if (config_singleton::instance()->get_toggle(toggle_convert_rec601))
        return 1.0f;
    switch (matrix_)
    {
    case yuv_matrix::bt601:
        return 1.0f;
    case yuv_matrix::bt709:
        return 0.0f;
    case yuv_matrix::bt2020:
        return 2.0f;
    case yuv_matrix::from_primaries:
        break;
    }
    return flag(use_rec601(format, p));
}

namespace
{

int32_t limit_width(int32_t width)
{
    const int32_t limit = gl::get_max_framebuffer_width();
    return limit > 0 ? std::min(width, limit) : width;
}

int32_t limit_height(int32_t height)
{
    const int32_t limit = gl::get_max_framebuffer_height();
    return limit > 0 ? std::min(height, limit) : height;
}

// Words of one RGB30 row of `width` pixels.
int32_t rgb30_words(int32_t width)
{
    return int32_t((30 * int64_t(width) + 31) / 32);
}

void set_filters(const gl::texture& tex, GLint filter)
{
    if (!tex.is_valid())
        return;
    glTextureParameteri(tex.get_id(), GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(tex.get_id(), GL_TEXTURE_MAG_FILTER, filter);
}

// One upload through the texture's put_data, reading rows `row_length`
// texels apart (the frame's own rows when the upload is cropped).
void upload(gl::texture& tex, int32_t width, int32_t height, int32_t row_length, const void* pixels,
            unsigned format, unsigned internal_format, unsigned type)
{
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length != width ? row_length : 0);
    tex.put_data(width, height, pixels, format, internal_format, type, false);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

struct plane
{
    const uint8_t* pixels;
    int32_t rows;
    int32_t row_length;
};

// Planes stacked into one texture. A frame that is not cropped vertically
// holds them one after the other in memory: one upload. A cropped frame
// leaves a gap after each plane's kept rows: the planes go up one by one.
void upload_planes(gl::texture& tex, int32_t width, bool contiguous, std::initializer_list<plane> planes,
                   unsigned format, unsigned internal_format, unsigned type)
{
    int32_t rows = 0;
    for (const plane& p : planes)
        rows += p.rows;
    if (contiguous)
    {
        upload(tex, width, rows, planes.begin()->row_length, planes.begin()->pixels, format, internal_format,
               type);
        return;
    }
    tex.put_data(width, rows, nullptr, format, internal_format, type, false);
    if (!tex.is_valid())
        return;
    glBindTexture(GL_TEXTURE_RECTANGLE, tex.get_id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int32_t y = 0;
    for (const plane& p : planes)
    {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, p.row_length != width ? p.row_length : 0);
        if (p.rows > 0)
            glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, y, width, p.rows, format, type, p.pixels);
        y += p.rows;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}

void set_enabled(uint32_t capability, bool on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// Stored sizes changed for the draw and put back after it, so that the quad's
// texture coordinates count output pixels.
class stored_size
{
  public:
    explicit stored_size(gl::texture& tex) : tex_(tex), width_(tex.get_width()), height_(tex.get_height()) {}
    ~stored_size()
    {
        tex_.set_width(width_);
        tex_.set_height(height_);
    }
    stored_size(const stored_size&) = delete;
    stored_size& operator=(const stored_size&) = delete;

  private:
    gl::texture& tex_;
    int32_t width_;
    int32_t height_;
};

// The PBO path's layout of a format: the uploader's texture, the bytes of
// one buffer and the upload.
struct pbo_layout
{
    bool known = false;
    // A YV12 frame beyond the framebuffer limit: its single-texture layout
    // cannot be cropped.
    bool refused = false;
    int32_t texture_width = 0;
    int32_t texture_height = 0;
    uint64_t bytes = 0;
    unsigned internal_format = 0;
    unsigned format = 0;
    unsigned type = 0;
    int32_t row_length = 0;
};

// `width` and `height` are the frame's own, `kept_width` and `kept_height`
// those of the framebuffer limit. Buffers hold the whole frame; textures and
// uploads the kept part.
pbo_layout layout_of(pixel_format format, int32_t width, int32_t height, int32_t kept_width,
                     int32_t kept_height, bool transposed)
{
    const uint64_t w = uint64_t(width);
    const uint64_t h = uint64_t(height);
    const uint64_t margin = 2 * uint64_t(CLUSTER_SIZE);
    pbo_layout l;
    l.known = true;
    l.texture_width = kept_width;
    l.texture_height = kept_height;
    l.row_length = width;
    l.format = GL_RGBA;
    l.type = GL_UNSIGNED_BYTE;
    switch (format)
    {
    case pixel_format_BGR:
        l.bytes = 3 * w * h + margin;
        l.internal_format = GL_RGB;
        l.format = GL_BGR;
        break;
    case pixel_format_BGRA:
        l.bytes = 4 * w * h + margin;
        l.internal_format = GL_RGBA;
        l.format = GL_BGRA;
        break;
    case pixel_format_BGRA64:
    case pixel_format_ARGB64:
        l.bytes = 8 * w * h + margin;
        l.internal_format = GL_RGBA16;
        l.type = GL_UNSIGNED_SHORT;
        break;
    case pixel_format_RGBA64F:
        l.bytes = 8 * w * h + margin;
        l.internal_format = GL_RGBA16F;
        l.type = GL_HALF_FLOAT;
        break;
    // The textures take the three-component format their uploads give them,
    // so that a second frame of the same shape finds them as they are.
    case pixel_format_BGR48:
        l.bytes = 6 * w * h + margin;
        l.internal_format = GL_RGB16;
        l.format = GL_RGB;
        l.type = GL_UNSIGNED_SHORT;
        break;
    case pixel_format_RGB48F:
        l.bytes = 6 * w * h + margin;
        l.internal_format = GL_RGB16F;
        l.format = GL_RGB;
        l.type = GL_HALF_FLOAT;
        break;
    case pixel_format_RGB30:
        l.texture_width = rgb30_words(kept_width);
        l.row_length = rgb30_words(width);
        l.bytes = 8 * uint64_t(l.row_length) * h + margin;
        l.internal_format = GL_RGBA;
        break;
    case pixel_format_UYVY:
    case pixel_format_YUYV:
    case pixel_format_YVYU:
    case pixel_format_YUY2:
    case pixel_format_UYVYT:
    case pixel_format_UYVY_709:
        l.texture_width = kept_width / 2;
        l.row_length = width / 2;
        l.bytes = 4 * w * h + margin;
        l.internal_format = GL_RGBA;
        l.format = GL_BGRA;
        break;
    case pixel_format_YV12:
    {
        int32_t fw = width, fh = height, kw = kept_width, kh = kept_height;
        if (transposed)
        {
            std::swap(fw, fh);
            std::swap(kw, kh);
        }
        l.refused = kw != fw || kh != fh;
        l.texture_width = fw / 4;
        l.texture_height = 3 * fh / 2;
        l.row_length = fw / 4;
        l.bytes = 3 * uint64_t(fw) * uint64_t(fh) / 2 + margin;
        l.internal_format = GL_RGBA;
        l.format = GL_BGRA;
        break;
    }
    case pixel_format_YA16:
    {
        int32_t fw = width, fh = height, kw = kept_width, kh = kept_height;
        if (transposed)
        {
            std::swap(fw, fh);
            std::swap(kw, kh);
        }
        l.texture_width = kw;
        l.texture_height = kh / 2;
        l.row_length = fw;
        l.bytes = 4 * uint64_t(fw) * uint64_t(fh) + margin;
        l.internal_format = GL_RGBA;
        l.format = GL_BGRA;
        break;
    }
    default:
        l.known = false;
        break;
    }
    if (l.row_length == l.texture_width)
        l.row_length = 0;
    return l;
}

const char* upload_scope_name(pixel_format format)
{
    switch (format)
    {
    case pixel_format_BGR:
        return "YUV HW converter - BGR";
    case pixel_format_BGRA:
        return "YUV HW converter - BGRA";
    case pixel_format_BGRA64:
        return "YUV HW converter - BGRA64";
    case pixel_format_RGBA64F:
        return "YUV HW converter - BGRA64F";
    case pixel_format_BGR48:
        return "YUV HW converter - BGR48";
    case pixel_format_RGB48F:
        return "YUV HW converter - BGR48F";
    case pixel_format_ARGB64:
        return "YUV HW converter - ARGB64";
    case pixel_format_RGB30:
        return "YUV HW converter - RGB30";
    case pixel_format_YV12:
    case pixel_format_YA16:
        return "YUV HW converter - YV12/YA16";
    default:
        return "YUV HW converter - YUV 422";
    }
}

} // namespace

// --- life -------------------------------------------------------------------------------

yuv_hw_converter::yuv_hw_converter() = default;

yuv_hw_converter::~yuv_hw_converter()
{
    reset();
    for (enable_state* state : {&blend_state_, &depth_test_state_})
        if (state->capability != 0 && bool(glIsEnabled(state->capability)) != state->was_enabled)
            set_enabled(state->capability, state->was_enabled);
}

void yuv_hw_converter::reset()
{
    for (texture_rectangle* plane : {&primary_texture_, &secondary_texture_})
        if (plane->is_valid())
            plane->reset_shared_data();
}

void yuv_hw_converter::unload_programs()
{
    for (program_slot& slot : programs())
        slot.program.unload();
}

void yuv_hw_converter::set_program_text(const std::string& entry, const gl::program_text& text)
{
    for (program_slot& slot : programs())
        if (slot.built_in().entry == entry)
        {
            slot.replaced = text;
            slot.program.unload();
        }
}

// --- drawing frame ------------------------------------------------------------------------

void yuv_hw_converter::render_begin(texture_rectangle& destination, int32_t width, int32_t height,
                                    unsigned internal_format)
{
    gl::gl_profiler_scope scope("YUV HW converter - render_begin");
    if (gl::is_high_precision_context())
        internal_format =
            internal_format == GL_RGBA || internal_format == GL_RGBA32F || internal_format == GL_RGBA16F
                ? GL_RGBA16F
                : GL_RGB16F;
    destination.ensure_size(width, height, internal_format);
    framebuffer_.bind();
    framebuffer_.attach_texture(destination, 0, 0);
    framebuffer_.push_viewport(0, 0, width, height);
    for (auto [state, capability] :
         {std::pair{&depth_test_state_, GL_DEPTH_TEST}, std::pair{&blend_state_, GL_BLEND}})
    {
        if (state->capability != 0 && bool(glIsEnabled(state->capability)) != state->was_enabled)
        {
            set_enabled(state->capability, state->was_enabled);
            state->was_enabled = false;
        }
        state->capability = capability;
        state->was_enabled = glIsEnabled(capability) == GL_TRUE;
        glDisable(capability);
    }
}

void yuv_hw_converter::render_end()
{
    gl::gl_profiler_scope scope("YUV HW converter - render_end");
    for (enable_state* state : {&blend_state_, &depth_test_state_})
        if (state->capability != 0 && bool(glIsEnabled(state->capability)) != state->was_enabled)
        {
            set_enabled(state->capability, state->was_enabled);
            *state = {};
        }
    framebuffer_.pop_viewport();
    framebuffer_.unbind();
}

// --- the direct path ---------------------------------------------------------------------

void yuv_hw_converter::convert(texture_rectangle& destination, const void* data, int32_t width,
                               int32_t height, pixel_format format, int32_t deinterlace, primaries primaries,
                               bool transposed)
{
    gl::gl_profiler_scope scope("YUV HW converter - tex upload/convert");
    if (width <= 0 || height <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The frame's own size, which lays out its bytes, and the part of it
    // that is kept (at most the framebuffer limit).
    int32_t frame_width = width;
    int32_t frame_height = height;
    int32_t w = limit_width(width);
    int32_t h = limit_height(height);
    const bool whole_height = h == frame_height;
    const size_t luma = size_t(frame_width) * size_t(frame_height);

    switch (format)
    {
    case pixel_format_RGBA:
    case pixel_format_ARGB:
        upload(primary_texture_, w, h, frame_width, bytes, GL_BGRA, GL_RGBA, GL_UNSIGNED_BYTE);
        convert_bgra(primary_texture_, destination, format, w, h);
        break;
    case pixel_format_RGB:
        upload(primary_texture_, w, h, frame_width, bytes, GL_BGR, GL_RGB, GL_UNSIGNED_BYTE);
        convert_bgra(primary_texture_, destination, format, w, h);
        break;
    case pixel_format_BGR:
        upload(destination, w, h, frame_width, bytes, GL_BGR, GL_RGB, GL_UNSIGNED_BYTE);
        break;
    case pixel_format_BGRA:
        upload(destination, w, h, frame_width, bytes, GL_BGRA, GL_RGBA, GL_UNSIGNED_BYTE);
        break;
    case pixel_format_BGR32:
    {
        texture_rectangle temporary(true);
        upload(temporary, w, h, frame_width, bytes, GL_BGRA, GL_RGBA, GL_UNSIGNED_BYTE);
        convert_opaque(temporary, destination);
        break;
    }
    case pixel_format_BGRA64:
        upload(destination, w, h, frame_width, bytes, GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT);
        break;
    case pixel_format_BGR48:
        upload(destination, w, h, frame_width, bytes, GL_RGB, GL_RGB16, GL_UNSIGNED_SHORT);
        break;
    case pixel_format_ARGB64:
        upload(primary_texture_, w, h, frame_width, bytes, GL_RGBA, GL_RGBA16, GL_UNSIGNED_SHORT);
        convert_bgra(primary_texture_, destination, format, w, h);
        break;
    case pixel_format_RGBA64F:
        upload(destination, w, h, frame_width, bytes, GL_RGBA, GL_RGBA16F, GL_HALF_FLOAT);
        break;
    case pixel_format_RGB48F:
        upload(destination, w, h, frame_width, bytes, GL_RGB, GL_RGB16F, GL_HALF_FLOAT);
        break;
    case pixel_format_RGB30:
        upload(primary_texture_, rgb30_words(w), h, rgb30_words(frame_width), bytes, GL_RGBA, GL_RGBA,
               GL_UNSIGNED_BYTE);
        convert_rgb30(primary_texture_, destination, format, w, h);
        break;
    case pixel_format_UYVY:
    case pixel_format_YUYV:
    case pixel_format_YVYU:
    case pixel_format_YUY2:
    case pixel_format_UYVYT:
    case pixel_format_UYVY_709:
        upload(primary_texture_, w / 2, h, frame_width / 2, bytes, GL_BGRA, GL_RGBA, GL_UNSIGNED_BYTE);
        convert_422(primary_texture_, destination, format, w, h, deinterlace, primaries);
        break;
    case pixel_format_V210:
    {
        // The width counts words, four to six pixels: the kept words give at
        // most the framebuffer's width in pixels.
        const int32_t limit = gl::get_max_framebuffer_width();
        const int32_t words = limit > 0 ? std::min(frame_width, limit / 6 * 4) : frame_width;
        upload(primary_texture_, words, h, frame_width, bytes, GL_BGRA, GL_RGB10_A2,
               GL_UNSIGNED_INT_2_10_10_10_REV);
        convert_422(primary_texture_, destination, format, 3 * words / 2, h, deinterlace, primaries);
        break;
    }
    case pixel_format_UYVA:
        if (deinterlace != 0)
            break;
        upload(primary_texture_, w / 2, h, frame_width / 2, bytes, GL_BGRA, GL_RGBA, GL_UNSIGNED_BYTE);
        upload(secondary_texture_, w, h, frame_width, bytes + 2 * luma, GL_RED, GL_RED, GL_UNSIGNED_BYTE);
        convert_uyva(primary_texture_, secondary_texture_, destination, w, h, primaries);
        break;
    case pixel_format_P016:
    {
        const int32_t rows = int32_t(h * 1.5);
        upload_planes(primary_texture_, w, whole_height,
                      {plane{bytes, h, frame_width}, plane{bytes + 2 * luma, rows - h, frame_width}}, GL_RED,
                      GL_R16, GL_UNSIGNED_SHORT);
        primary_texture_.flipped_ = true;
        convert_ya16_p016(primary_texture_, destination, format, w, h, primaries, transposed);
        break;
    }
    case pixel_format_YV12:
    case pixel_format_YA14:
    {
        const size_t quarter = size_t(frame_width / 2) * size_t(frame_height / 2);
        upload(primary_texture_, w, h, frame_width, bytes, GL_RED, 1, GL_UNSIGNED_BYTE);
        const plane v{bytes + luma, h / 2, frame_width / 2};
        const plane u{bytes + luma + quarter, h / 2, frame_width / 2};
        if (format == pixel_format_YV12)
        {
            upload_planes(secondary_texture_, w / 2, whole_height, {v, u}, GL_RED, 1, GL_UNSIGNED_BYTE);
            convert_yv12(primary_texture_, secondary_texture_, destination, w, h, primaries);
        }
        else
        {
            const plane a{bytes + luma + 2 * quarter, h / 2, frame_width / 2};
            upload_planes(secondary_texture_, w / 2, whole_height, {v, u, a}, GL_RED, 1, GL_UNSIGNED_BYTE);
            convert_ya14(primary_texture_, secondary_texture_, destination, w, h, primaries);
        }
        break;
    }
    case pixel_format_YA16:
        if (transposed)
        {
            std::swap(w, h);
            std::swap(frame_width, frame_height);
        }
        upload(primary_texture_, w, h / 2, frame_width, bytes, GL_BGRA, GL_RGBA, GL_UNSIGNED_BYTE);
        convert_ya16_p016(primary_texture_, destination, format, w, h, primaries, transposed);
        break;
    default:
        report_assertion(false, "0", converter_source, __LINE__);
        break;
    }
}

// --- the passes ------------------------------------------------------------------------------

void yuv_hw_converter::convert_bgra(texture_rectangle& source, texture_rectangle& destination,
                                    pixel_format format, int32_t width, int32_t height)
{
    if (!source.is_valid() || source.get_width() == 0 || source.get_height() == 0)
        return;
    fragment_program* program = load_program(program_id::bgra);
    if (program == nullptr)
        return;
    const bool wide = format == pixel_format_BGRA64 || format == pixel_format_ARGB64;
    render_begin(destination, width, height, high_precision_ && wide ? GL_RGBA16F : GL_RGBA);
    program->enable();
    set_filters(source, GL_NEAREST);
    program->set_parameter_sampler(0, source.get_id());
    const bool argb = format == pixel_format_ARGB || format == pixel_format_ARGB64;
    const bool bgr = format == pixel_format_RGB || format == pixel_format_RGBA || format == pixel_format_ARGB;
    program->set_parameter_4d(1, float(source.get_width()), float(source.get_height()), flag(argb),
                              flag(bgr));
    if (format == pixel_format_ARGB64)
        source.flipped_ = true;
    source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    if (format == pixel_format_ARGB64)
        source.flipped_ = false;
    program->disable();
    set_filters(source, GL_LINEAR);
    render_end();
}

void yuv_hw_converter::convert_rgb30(texture_rectangle& source, texture_rectangle& destination,
                                     pixel_format format, int32_t width, int32_t height)
{
    if (!source.is_valid() || source.get_width() == 0 || source.get_height() == 0)
        return;
    const bool rgb30 = report_assertion(format == pixel_format_RGB30, "video_format == pixel_format_RGB30",
                                        converter_source, __LINE__);
    fragment_program* program = load_program(program_id::rgb30);
    if (program == nullptr)
        return;
    render_begin(destination, width, height, rgb30 && high_precision_ ? GL_RGB16F : GL_RGB);
    program->enable();
    set_filters(source, GL_NEAREST);
    program->set_parameter_sampler(0, source.get_id());
    program->set_parameter_2d(1, float(source.get_width()), float(source.get_height()));
    {
        stored_size keep(source);
        source.set_width(width);
        source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    }
    program->disable();
    set_filters(source, GL_LINEAR);
    render_end();
}

void yuv_hw_converter::convert_uyva(texture_rectangle& source, texture_rectangle& alpha,
                                    texture_rectangle& destination, int32_t width, int32_t height,
                                    primaries primaries)
{
    if (!source.is_valid() || !alpha.is_valid() || source.get_width() == 0 || source.get_height() == 0)
        return;
    fragment_program* program = load_program(program_id::uyva);
    if (program == nullptr)
        return;
    render_begin(destination, width, height, GL_RGBA);
    program->enable();
    set_filters(source, GL_NEAREST);
    set_filters(alpha, GL_NEAREST);
    program->set_parameter_sampler(0, source.get_id());
    program->set_parameter_sampler(1, alpha.get_id());
    program->set_parameter_3d(2, float(source.get_width()), float(source.get_height()),
                              matrix_code(pixel_format_UYVA, primaries));
    source.reset_texture_matrix();
    {
        stored_size keep(source);
        source.set_width(source.get_width() * 2);
        source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    }
    program->disable();
    set_filters(destination, GL_LINEAR);
    render_end();
}

void yuv_hw_converter::convert_ya14(texture_rectangle& source, texture_rectangle& chroma,
                                    texture_rectangle& destination, int32_t width, int32_t height,
                                    primaries primaries)
{
    fragment_program* program = load_program(program_id::ya14);
    if (program == nullptr)
        return;
    render_begin(destination, width, height, GL_RGBA);
    program->enable();
    set_filters(source, GL_LINEAR);
    program->set_parameter_sampler(0, source.get_id());
    program->set_parameter_sampler(1, chroma.get_id());
    program->set_parameter_4d(2, float(source.get_width()), float(source.get_height()), float(width),
                              float(height));
    program->set_parameter_1d(3, matrix_code(pixel_format_YA14, primaries));
    source.reset_texture_matrix();
    source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    program->disable();
    render_end();
    set_filters(destination, GL_LINEAR);
}

void yuv_hw_converter::convert_ya16_p016(texture_rectangle& source, texture_rectangle& destination,
                                         pixel_format format, int32_t width, int32_t height,
                                         primaries primaries, bool transposed)
{
    const bool p016 = format == pixel_format_P016;
    fragment_program* program = load_program(p016 ? program_id::p016 : program_id::ya16);
    if (program == nullptr)
    {
        source.flipped_ = false;
        return;
    }
    if (transposed)
        render_begin(destination, height, width, GL_RGBA);
    else
        render_begin(destination, width, height, GL_RGBA);
    program->enable();
    set_filters(source, GL_LINEAR);
    program->set_parameter_sampler(0, source.get_id());
    program->set_parameter_4d(1, float(source.get_width()), float(source.get_height()), float(width),
                              float(height));
    program->set_parameter_1d(2, matrix_code(format, primaries));
    source.reset_texture_matrix();
    {
        stored_size keep(source);
        if (!p016)
            source.set_height(source.get_height() * 2);
        source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, transposed);
    }
    program->disable();
    render_end();
    set_filters(destination, GL_LINEAR);
    // The P016 upload flips the plane texture for this pass only: a later
    // frame of another format must not be read upside down.
    if (p016)
        source.flipped_ = false;
}

void yuv_hw_converter::convert_yv12(texture_rectangle& source, texture_rectangle& chroma,
                                    texture_rectangle& destination, int32_t width, int32_t height,
                                    primaries primaries)
{
    fragment_program* program = load_program(program_id::yv12);
    if (program == nullptr)
        return;
    render_begin(destination, width, height, GL_RGB);
    program->enable();
    set_filters(source, GL_LINEAR);
    program->set_parameter_sampler(0, source.get_id());
    program->set_parameter_sampler(1, chroma.get_id());
    program->set_parameter_4d(2, float(source.get_width()), float(source.get_height()), float(width),
                              float(height));
    program->set_parameter_1d(3, matrix_code(pixel_format_YV12, primaries));
    source.reset_texture_matrix();
    source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    program->disable();
    render_end();
    set_filters(destination, GL_LINEAR);
}

void yuv_hw_converter::convert_422(texture_rectangle& source, texture_rectangle& destination,
                                   pixel_format format, int32_t width, int32_t height, int32_t deinterlace,
                                   primaries primaries)
{
    if (!source.is_valid() || source.get_width() == 0 || source.get_height() == 0)
        return;
    fragment_program* program = load_program(program_id::uyvy);
    if (program == nullptr)
        return;
    int32_t out_width = width;
    int32_t out_height = height;
    if (format == pixel_format_UYVYT)
        std::swap(out_width, out_height);
    if (deinterlace == 2 || deinterlace == 3)
        out_height /= 2;
    render_begin(destination, out_width, out_height, GL_RGB);
    program->enable();
    set_filters(source, GL_NEAREST);
    program->set_parameter_sampler(0, source.get_id());
    program->set_parameter_4d(1, float(source.get_width()), float(source.get_height()), float(format),
                              float(deinterlace));
    program->set_parameter_1d(2, matrix_code(format, primaries));
    source.reset_texture_matrix();
    {
        stored_size keep(source);
        source.set_width(format == pixel_format_V210 ? width : source.get_width() * 2);
        source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, format == pixel_format_UYVYT);
    }
    program->disable();
    set_filters(source, GL_LINEAR);
    render_end();
}

void yuv_hw_converter::convert_yv12_single(texture_rectangle& source, texture_rectangle& destination,
                                           int32_t width, int32_t height, primaries primaries)
{
    fragment_program* program = load_program(program_id::yv12_single);
    if (program == nullptr)
        return;
    render_begin(destination, width, height, GL_RGBA);
    program->enable();
    set_filters(source, GL_LINEAR);
    program->set_parameter_sampler(0, source.get_id());
    program->set_parameter_4d(1, float(source.get_width()), float(source.get_height()), float(width),
                              float(height));
    program->set_parameter_1d(2, matrix_code(pixel_format_YV12, primaries));
    source.reset_texture_matrix();
    {
        stored_size keep(source);
        source.set_width(source.get_width() * 4);
        source.set_height(source.get_height() * 2 / 3);
        source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    }
    program->disable();
    render_end();
    set_filters(destination, GL_LINEAR);
}

void yuv_hw_converter::convert_opaque(texture_rectangle& source, texture_rectangle& destination)
{
    fragment_program* program = load_program(program_id::opaque_copy);
    if (program == nullptr)
        return;
    render_begin(destination, source.get_width(), source.get_height(), source.get_format());
    program->set_parameter_sampler(0, source.get_id());
    program->set_parameter_1d(1, 1.0f);
    program->enable();
    source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    program->disable();
    render_end();
}

// --- copies -------------------------------------------------------------------------------------

void yuv_hw_converter::copy_tex(texture_rectangle& destination, const texture_rectangle& source)
{
    gl::gl_profiler_scope scope("YUV HW converter - copy_tex");
    if (config_singleton::instance()->get_gpu_persistent_mapped_pbo())
    {
        destination = static_cast<const gl::texture&>(source);
        return;
    }
    if (!source.is_valid())
        return;
    render_begin(destination, source.get_width(), source.get_height(), source.get_format());
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
    render_end();
}

void yuv_hw_converter::crop_tex(texture_rectangle& destination, const texture_rectangle& source,
                                int32_t width, int32_t height)
{
    if (!source.is_valid() || width <= 0 || height <= 0)
        return;
    render_begin(destination, width, height, source.get_format());
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl::GFX::instance()->push_ortho(0.0, width, 0.0, height, -1.0, 1.0);
    source.draw(0.0f, 0.0f, float(source.get_width()), float(source.get_height()), false, false, false);
    gl::pop_projection_and_modelview();
    render_end();
}

// --- the PBO path --------------------------------------------------------------------------------

void yuv_hw_converter::pbo_init(gl::pbo& pbo, int32_t width, int32_t height, pixel_format format,
                                bool transposed)
{
    if (!report_assertion(width > 0 && height > 0, "width > 0 && height > 0", converter_source, __LINE__))
        return;
    gl::gl_profiler_scope scope("YUV HW converter - pbo init");
    const pbo_layout l =
        layout_of(format, width, height, limit_width(width), limit_height(height), transposed);
    if (!l.known)
    {
        if (!pbo.is_valid())
            report_assertion(false, "0", converter_source, __LINE__);
        return;
    }
    if (pbo.is_valid())
    {
        // Byte size and format count too: a BGR frame followed by a BGRA one
        // of the same size needs bigger buffers.
        const gl::texture_rectangle& current = pbo.get_texture();
        if (current.get_width() == l.texture_width && current.get_height() == l.texture_height &&
            pbo.get_buffer_size() == l.bytes && current.get_format() == l.internal_format)
            return;
    }
    if (l.refused || l.bytes > gl::max_pbo_buffer_size)
    {
        if (l.refused)
            log_stream::error() << "YUV HW converter - a " << get_pixel_format_name(format) << " frame of "
                                << width << " x " << height
                                << " exceeds the framebuffer limit: it is not uploaded.";
        else
            log_stream::error() << "YUV HW converter - a " << get_pixel_format_name(format) << " frame of "
                                << width << " x " << height << " needs pixel buffers of " << l.bytes
                                << " bytes, more than can be held: it is not uploaded.";
        // An uploader left with smaller buffers would be written past.
        pbo.destroy();
        return;
    }
    pbo.init(l.texture_width, l.texture_height, l.bytes, l.internal_format);
}

void yuv_hw_converter::pbo_upload(gl::pbo& pbo, int32_t width, int32_t height, pixel_format format,
                                  bool transposed)
{
    if (!report_assertion(width > 0 && height > 0, "width > 0 && height > 0", converter_source, __LINE__))
        return;
    pbo_init(pbo, width, height, format, transposed);
    gl::gl_profiler_scope scope("YUV HW converter - pbo upload");
    const pbo_layout l =
        layout_of(format, width, height, limit_width(width), limit_height(height), transposed);
    if (!l.known)
    {
        report_assertion(false, "0", converter_source, __LINE__);
        return;
    }
    if (l.refused)
        return;
    gl::gl_profiler_scope format_scope(upload_scope_name(format));
    pbo.set_row_length(l.row_length);
    pbo.put_data(l.texture_width, l.texture_height, nullptr, l.format, l.internal_format, l.type);
}

void yuv_hw_converter::tex_convert(texture_rectangle& destination, texture_rectangle& source, int32_t width,
                                   int32_t height, pixel_format format, int32_t deinterlace,
                                   primaries primaries, bool transposed)
{
    if (!report_assertion(width > 0 && height > 0, "width > 0 && height > 0", converter_source, __LINE__))
        return;
    gl::gl_profiler_scope scope("YUV HW converter - tex convert");
    int32_t w = limit_width(width);
    int32_t h = limit_height(height);
    switch (format)
    {
    case pixel_format_BGR:
    case pixel_format_BGRA:
    case pixel_format_BGRA64:
    case pixel_format_BGR48:
    case pixel_format_RGBA64F:
    case pixel_format_RGB48F:
        copy_tex(destination, source);
        break;
    case pixel_format_ARGB64:
        convert_bgra(source, destination, format, w, h);
        break;
    case pixel_format_RGB30:
        convert_rgb30(source, destination, format, w, h);
        break;
    case pixel_format_UYVY:
    case pixel_format_YUYV:
    case pixel_format_YVYU:
    case pixel_format_YUY2:
    case pixel_format_UYVYT:
    case pixel_format_UYVY_709:
        convert_422(source, destination, format, w, h, deinterlace, primaries);
        break;
    case pixel_format_YA16:
        if (transposed)
            std::swap(w, h);
        convert_ya16_p016(source, destination, format, w, h, primaries, transposed);
        break;
    case pixel_format_YV12:
        convert_yv12_single(source, destination, w, h, primaries);
        break;
    default:
        report_assertion(false, "0", converter_source, __LINE__);
        break;
    }
}

} // namespace krel::video
