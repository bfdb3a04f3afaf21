#pragma once

#include "krel/media/fx/light_fx.h"
#include "krel/picture.h"

#include <cstdint>

namespace krel::gl::cg
{
class fragment_program;
}

namespace krel::media::fx
{

// "Transform 3D": draws input 0 as a rotated, cropped, colour-corrected
// quad, optionally combined with a background (input 1) by a blend mode and
// with its alpha taken from a mask (input 2). Its `draw` is also the layer
// drawer of the show compositing, which keeps a private instance and writes
// the working members (and the members after them) straight before each
// draw; as an entry of a stack the user edits its parameters through the
// generic panel.
class transform_fx : public light_fx
{
  public:
    // The ids of the parameters.
    enum parameter_id : int32_t
    {
        id_brightness = 3,
        id_contrast = 4,
        id_gamma_r = 5,
        id_hue = 6,
        id_saturation = 7,
        id_color_r = 8,
        id_color_g = 9,
        id_color_b = 10,
        id_crop_left = 11,
        id_crop_right = 12,
        id_crop_top = 13,
        id_crop_bottom = 14,
        id_rotate_x = 15,
        id_rotate_y = 16,
        id_rotate_z = 17,
        id_perspective = 18,
        id_crop_pan_x = 19,
        id_crop_pan_y = 20,
        id_crop_soft_edge = 21,
        id_crop_resize = 22,
        id_lightness = 23,
        id_gamma_g = 24,
        id_gamma_b = 25,
        id_shadows_hue = 26,
        id_shadows_gain = 27,
        id_midtones_hue = 28,
        id_midtones_gain = 29,
        id_highlights_hue = 30,
        id_highlights_gain = 31,
        id_output_black_level = 32,
        id_output_white_level = 33,
        id_input_black_level = 34,
        id_input_white_level = 35,
        id_invert_r = 36,
        id_invert_g = 37,
        id_invert_b = 38,
    };
    // Blend modes run from 0 to this; any other mode draws the layer as it is.
    static constexpr int32_t last_blend_mode = 25;

    transform_fx();
    ~transform_fx() override;

    void init() override {}
    void release() override {}
    // An orthographic projection over (0, 0)-(width, height), then draw at the
    // centre with scale 1.
    void process(int32_t width, int32_t height) override;
    void apply_parameters() override;
    void publish_members() override;

    // Draws input 0 into the bound target with the current projection: the
    // quad of size (sx, sy) (units of the target size) centred on (cx, cy),
    // rotated about the centre moved by the offset (ox, oy).
    void draw(int32_t width, int32_t height, float cx, float cy, float cz, float ox, float oy, float sx,
              float sy);

    // Whether the next draw, with the members as they are, takes the straight
    // program (everything neutral); the downscale factors of a draw at that
    // size and scale are returned in fx and fy (-1 without averaging).
    bool uses_straight_program(int32_t width, int32_t height, float sx, float sy, float& fx, float& fy) const;

    // Compiles the straight program and the sixteen transform programs unless
    // the ordinary blend modes' program is loaded (a GL context current).
    static void prepare_programs();
    static void release_programs();
    // The straight program, and the transform program of a blend mode.
    static gl::cg::fragment_program& straight_program();
    static gl::cg::fragment_program& transform_program(int32_t blend_mode);

    // Working members of the parameters.
    double brightness_ = 0.0;
    double contrast_ = 0.0;
    double gamma_r_ = 1.0;
    double gamma_g_ = 1.0;
    double gamma_b_ = 1.0;
    double hue_ = 0.0;
    double saturation_ = 1.0;
    double lightness_ = 0.0;
    double color_r_ = 1.0;
    double color_g_ = 1.0;
    double color_b_ = 1.0;
    double shadows_hue_ = 0.0;
    double shadows_gain_ = 0.0;
    double midtones_hue_ = 0.0;
    double midtones_gain_ = 0.0;
    double highlights_hue_ = 0.0;
    double highlights_gain_ = 0.0;
    bool invert_r_ = false;
    bool invert_g_ = false;
    bool invert_b_ = false;
    double output_black_level_ = 0.0;
    double output_white_level_ = 1.0;
    double input_black_level_ = 0.0;
    double input_white_level_ = 1.0;
    double crop_left_ = 0.0;
    double crop_right_ = 1.0;
    double crop_top_ = 1.0;
    double crop_bottom_ = 0.0;
    double crop_pan_x_ = 0.0;
    double crop_pan_y_ = 0.0;
    double crop_soft_edge_ = 0.0;
    double crop_resize_ = 0.0;
    double rotate_x_ = 0.0;
    double rotate_y_ = 0.0;
    double rotate_z_ = 0.0;
    double perspective_ = 0.0;

    // Written by the compositing; neither parameters nor saved.
    int32_t blend_mode_ = 0;
    double alpha_offset_ = 0.0;
    double alpha_gain_ = 1.0;
    double alpha_gamma_ = 1.0;
    bool alpha_invert_ = false;
    bool alpha_keep_source_ = false;
    bool alpha_from_luma_ = false;
    bool alpha_show_ = false;
    bool smooth_downscale_ = false;
    bool curves_enabled_ = false;
    // 256 x 1 texels of (red, green, blue, overall).
    picture_rgba32f curves_;

  private:
    // The working member of a parameter id (the inverts are bools).
    double member_value(int32_t id) const;
    void set_member(int32_t id, double value);

    gl::texture_rectangle curves_texture_{true};
};

} // namespace krel::media::fx
