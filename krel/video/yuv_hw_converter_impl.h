#pragma once

#include "krel/color/colorspaces_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/program_text.h"
#include "krel/gl/texture_impl.h"
#include "krel/noncopyable.h"
#include "krel/pixel_format.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace krel::gl
{
class pbo;
}

namespace krel::video
{

// The program of the BGR32 pass (entry `main`): the texture's colour with the
// given alpha. Parameters: 0 texture (rectangle), 1 alpha.
extern const std::string_view opaque_copy_source;

// Turns one decoded video frame into an RGB or RGBA texture on the GPU. The
// frame arrives as bytes in memory (convert) or already in the texture of a
// pixel-buffer uploader (pbo_init, pbo_upload, tex_convert). The planes go
// into the converter's own rectangle textures and one quad over the whole
// destination is drawn through the converter's framebuffer with the format's
// conversion program; formats GL takes as they are go straight into the
// destination.
//
// Frames larger than the framebuffer limit come out cropped to it (their rows
// are read with the frame's own row length). YUV passes use the matrix a
// decoder set from its stream (set_yuv_matrix); otherwise Rec. 709, or Rec.
// 601 for primaries 1 and 2. Option 47 "Convert Rec 601" forces Rec. 601
// (never for the always-709 UYVY, 15). Unhandled formats are reported
// through the assertion handler and leave the destination as it was; so does
// a pass whose program cannot be loaded (logged at most every 10 s).
//
// Every operation runs on the main thread with the drawing context current,
// except pbo_upload (and the pbo_init it calls), which may run on a reader
// thread against an uploader in asynchronous mode. The converter takes no
// lock.
// The matrix of a decoder's YUV pictures.
enum class yuv_matrix : int32_t
{
    from_primaries,
    bt601,
    bt709,
    bt2020,
};

class yuv_hw_converter : public noncopyable
{
  public:
    yuv_hw_converter();
    // reset, restores any enable state still saved, then lets go of the
    // framebuffer and the plane textures.
    ~yuv_hw_converter();

    // Gives the plane textures' storage back to the texture manager.
    void reset();
    // Formats 30 and 31 render to GL_RGBA16F and RGB30 to GL_RGB16F.
    void set_high_precision(bool on) { high_precision_ = on; }
    bool is_high_precision() const { return high_precision_; }
    // The matrix of the YUV pictures to come; from_primaries (the start)
    // lets each call's primaries decide.
    void set_yuv_matrix(yuv_matrix matrix) { matrix_ = matrix; }
    yuv_matrix get_yuv_matrix() const { return matrix_; }

    // Converts one frame laid out as `format` says into `destination`.
    // Width and height are the frame's in pixels (for V210 the width is its
    // row length in 32-bit words); `deinterlace` is the field mode of the
    // 4:2:2 pass; `transposed` says that a YA16 frame is stored with rows and
    // columns swapped.
    void convert(gl::texture_rectangle& destination, const void* data, int32_t width, int32_t height,
                 pixel_format format, int32_t deinterlace, color_correction::primaries primaries,
                 bool transposed);

    // Sizes the uploader for frames of this size and format (buffers of the
    // frame's bytes plus two clusters, one texture per buffer) unless it
    // already fits them; a frame whose buffer cannot be held is refused with a
    // logged error and leaves the uploader empty.
    void pbo_init(gl::pbo& pbo, int32_t width, int32_t height, pixel_format format, bool transposed);
    // pbo_init, then the upload of the uploader's current buffer into its
    // texture.
    void pbo_upload(gl::pbo& pbo, int32_t width, int32_t height, pixel_format format, bool transposed);
    // Converts a frame that pbo_upload brought into `source`.
    void tex_convert(gl::texture_rectangle& destination, gl::texture_rectangle& source, int32_t width,
                     int32_t height, pixel_format format, int32_t deinterlace,
                     color_correction::primaries primaries, bool transposed);

    // Brings a finished RGB(A) texture into `destination`: shares it when
    // gpu_persistent_mapped_pbo is on, else draws a copy of the same size and
    // internal format.
    void copy_tex(gl::texture_rectangle& destination, const gl::texture_rectangle& source);
    // Draws `source` unscaled into a width x height destination, at its lower
    // left corner.
    void crop_tex(gl::texture_rectangle& destination, const gl::texture_rectangle& source, int32_t width,
                  int32_t height);

    const gl::texture_rectangle& get_primary_texture() const { return primary_texture_; }
    const gl::texture_rectangle& get_secondary_texture() const { return secondary_texture_; }

    // The conversion programs are process-wide and load on first use; this
    // unloads them all (shutdown, with a context of the share group current).
    static void unload_programs();
    // Replaces the text an entry loads from (diagnostics: a program that
    // fails to build); the entry's loaded program is unloaded. An empty
    // source gives the built-in text back.
    static void set_program_text(const std::string& entry, const gl::program_text& text);

  private:
    struct enable_state
    {
        uint32_t capability = 0;
        bool was_enabled = false;
    };

    void render_begin(gl::texture_rectangle& destination, int32_t width, int32_t height,
                      unsigned internal_format);
    void render_end();

    void convert_bgra(gl::texture_rectangle& source, gl::texture_rectangle& destination, pixel_format format,
                      int32_t width, int32_t height);
    void convert_rgb30(gl::texture_rectangle& source, gl::texture_rectangle& destination, pixel_format format,
                       int32_t width, int32_t height);
    void convert_uyva(gl::texture_rectangle& source, gl::texture_rectangle& alpha,
                      gl::texture_rectangle& destination, int32_t width, int32_t height,
                      color_correction::primaries primaries);
    void convert_ya14(gl::texture_rectangle& source, gl::texture_rectangle& chroma,
                      gl::texture_rectangle& destination, int32_t width, int32_t height,
                      color_correction::primaries primaries);
    void convert_ya16_p016(gl::texture_rectangle& source, gl::texture_rectangle& destination,
                           pixel_format format, int32_t width, int32_t height,
                           color_correction::primaries primaries, bool transposed);
    void convert_yv12(gl::texture_rectangle& source, gl::texture_rectangle& chroma,
                      gl::texture_rectangle& destination, int32_t width, int32_t height,
                      color_correction::primaries primaries);
    void convert_422(gl::texture_rectangle& source, gl::texture_rectangle& destination, pixel_format format,
                     int32_t width, int32_t height, int32_t deinterlace,
                     color_correction::primaries primaries);
    void convert_yv12_single(gl::texture_rectangle& source, gl::texture_rectangle& destination, int32_t width,
                             int32_t height, color_correction::primaries primaries);
    void convert_opaque(gl::texture_rectangle& source, gl::texture_rectangle& destination);

    // The program's matrix parameter: 0 Rec. 709, 1 Rec. 601, 2 Rec. 2020.
    float matrix_code(pixel_format format, color_correction::primaries primaries) const;

    yuv_matrix matrix_ = yuv_matrix::from_primaries;
    gl::texture_rectangle primary_texture_{true};
    gl::texture_rectangle secondary_texture_{true};
    gl::framebuffer framebuffer_{0, true};
    bool high_precision_ = false;
    enable_state depth_test_state_;
    enable_state blend_state_;
};

} // namespace krel::video
