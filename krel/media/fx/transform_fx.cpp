#include "krel/media/fx/transform_fx.h"

#include "krel/gl/cg/cg_program.h"
#include "krel/log_stream.h"
#include "krel/media/fx/blend_modes.h"
#include "krel/media/fx/transform_programs.h"

#include <GL/glew.h>
#include <array>
#include <cmath>

namespace krel::media::fx
{

namespace
{

namespace uniform = transform_parameter;

struct program_set
{
    gl::cg::fragment_program straight;
    std::array<gl::cg::fragment_program, blend_function_sources.size()> transform;
};

// Process-wide and shared by every instance; the GL objects go with
// release_programs while a context of their share group is current.
program_set& programs()
{
    static program_set* set = new program_set();
    return *set;
}

// The parameters in panel order: id, name, minimum, maximum; the three
// inverts are the flags.
struct parameter_row
{
    int32_t id;
    const char* name;
    double min;
    double max;
};

constexpr parameter_row parameter_rows[] = {
    {transform_fx::id_brightness, "brightness", -1, 1},
    {transform_fx::id_contrast, "contrast", -1, 1},
    {transform_fx::id_gamma_r, "gamma_r", 0, 2},
    {transform_fx::id_gamma_g, "gamma_g", 0, 2},
    {transform_fx::id_gamma_b, "gamma_b", 0, 2},
    {transform_fx::id_hue, "hue", 0, 360},
    {transform_fx::id_saturation, "saturation", 0, 2},
    {transform_fx::id_lightness, "lightness", -1, 1},
    {transform_fx::id_color_r, "color_r", 0, 2},
    {transform_fx::id_color_g, "color_g", 0, 2},
    {transform_fx::id_color_b, "color_b", 0, 2},
    {transform_fx::id_shadows_hue, "shadows_hue", 0, 360},
    {transform_fx::id_shadows_gain, "shadows_gain", -1, 1},
    {transform_fx::id_midtones_hue, "midtones_hue", 0, 360},
    {transform_fx::id_midtones_gain, "midtones_gain", -1, 1},
    {transform_fx::id_highlights_hue, "highlights_hue", 0, 360},
    {transform_fx::id_highlights_gain, "highlights_gain", -1, 1},
    {transform_fx::id_output_black_level, "output_black_level", 0, 1},
    {transform_fx::id_output_white_level, "output_white_level", 0, 1},
    {transform_fx::id_input_black_level, "input_black_level", 0, 1},
    {transform_fx::id_input_white_level, "input_white_level", 0, 1},
    {transform_fx::id_invert_r, "invert r", 0, 1},
    {transform_fx::id_invert_g, "invert g", 0, 1},
    {transform_fx::id_invert_b, "invert b", 0, 1},
    {transform_fx::id_crop_left, "crop_left", 0, 1},
    {transform_fx::id_crop_right, "crop_right", 0, 1},
    {transform_fx::id_crop_top, "crop_top", 0, 1},
    {transform_fx::id_crop_bottom, "crop_bottom", 0, 1},
    {transform_fx::id_crop_pan_x, "crop_pan_x", 0, 1},
    {transform_fx::id_crop_pan_y, "crop_pan_y", 0, 1},
    {transform_fx::id_crop_soft_edge, "crop_soft_edge", 0, 1},
    {transform_fx::id_crop_resize, "crop_resize", 0, 1},
    {transform_fx::id_rotate_x, "rotate_x", -5, 5},
    {transform_fx::id_rotate_y, "rotate_y", -5, 5},
    {transform_fx::id_rotate_z, "rotate_z", -5, 5},
    {transform_fx::id_perspective, "perspective", 0, 100},
};

bool is_flag(int32_t id)
{
    return id == transform_fx::id_invert_r || id == transform_fx::id_invert_g ||
           id == transform_fx::id_invert_b || id == transform_fx::id_crop_resize;
}

// The parameters that must sit at their defaults for the straight program,
// in the order they are compared (crop_resize is not among them).
constexpr int32_t neutral_ids[] = {3,  4,  5,  24, 25, 6,  7,  23, 8,  9,  10, 36, 37, 38, 26, 27, 28, 29,
                                   30, 31, 32, 33, 34, 35, 11, 12, 13, 14, 19, 20, 21, 15, 16, 17, 18};

constexpr double tolerance = 0.001;

bool near(double a, double b)
{
    return std::fabs(a - b) <= tolerance;
}

// A downscale factor that is not a number, infinite or zero (a zero scale, an
// empty source) averages nothing.
float usable_factor(double factor)
{
    if (!std::isfinite(factor) || factor == 0.0)
        return 1.0f;
    return float(std::clamp(std::fabs(factor), 1.0, 16.0));
}

bool is_float_format(unsigned format)
{
    switch (format)
    {
    case GL_R16F:
    case GL_R32F:
    case GL_RG16F:
    case GL_RG32F:
    case GL_RGB16F:
    case GL_RGB32F:
    case GL_RGBA16F:
    case GL_RGBA32F:
        return true;
    default:
        return false;
    }
}

void load(gl::cg::fragment_program& program, const gl::program_text& text)
{
    program.load(text.source, text.entry);
}

} // namespace

transform_fx::transform_fx() : light_fx("Transform 3D", "transform_fx", 1)
{
    for (const parameter_row& row : parameter_rows)
    {
        const double value = member_value(row.id);
        if (is_flag(row.id))
            parameters_.emplace_back(row.name, row.id, fx_parameter_kind::flag, value > 0.5, row.min, row.max,
                                     value > 0.5, std::string());
        else
            parameters_.emplace_back(row.name, row.id, fx_parameter_kind::number, value, row.min, row.max,
                                     value, std::string());
    }
}

transform_fx::~transform_fx()
{
    curves_ = picture_rgba32f();
}

double transform_fx::member_value(int32_t id) const
{
    switch (id)
    {
    case id_brightness:
        return brightness_;
    case id_contrast:
        return contrast_;
    case id_gamma_r:
        return gamma_r_;
    case id_gamma_g:
        return gamma_g_;
    case id_gamma_b:
        return gamma_b_;
    case id_hue:
        return hue_;
    case id_saturation:
        return saturation_;
    case id_lightness:
        return lightness_;
    case id_color_r:
        return color_r_;
    case id_color_g:
        return color_g_;
    case id_color_b:
        return color_b_;
    case id_shadows_hue:
        return shadows_hue_;
    case id_shadows_gain:
        return shadows_gain_;
    case id_midtones_hue:
        return midtones_hue_;
    case id_midtones_gain:
        return midtones_gain_;
    case id_highlights_hue:
        return highlights_hue_;
    case id_highlights_gain:
        return highlights_gain_;
    case id_invert_r:
        return invert_r_ ? 1.0 : 0.0;
    case id_invert_g:
        return invert_g_ ? 1.0 : 0.0;
    case id_invert_b:
        return invert_b_ ? 1.0 : 0.0;
    case id_output_black_level:
        return output_black_level_;
    case id_output_white_level:
        return output_white_level_;
    case id_input_black_level:
        return input_black_level_;
    case id_input_white_level:
        return input_white_level_;
    case id_crop_left:
        return crop_left_;
    case id_crop_right:
        return crop_right_;
    case id_crop_top:
        return crop_top_;
    case id_crop_bottom:
        return crop_bottom_;
    case id_crop_pan_x:
        return crop_pan_x_;
    case id_crop_pan_y:
        return crop_pan_y_;
    case id_crop_soft_edge:
        return crop_soft_edge_;
    case id_crop_resize:
        return crop_resize_;
    case id_rotate_x:
        return rotate_x_;
    case id_rotate_y:
        return rotate_y_;
    case id_rotate_z:
        return rotate_z_;
    case id_perspective:
        return perspective_;
    default:
        return 0.0;
    }
}

void transform_fx::set_member(int32_t id, double value)
{
    switch (id)
    {
    case id_brightness:
        brightness_ = value;
        break;
    case id_contrast:
        contrast_ = value;
        break;
    case id_gamma_r:
        gamma_r_ = value;
        break;
    case id_gamma_g:
        gamma_g_ = value;
        break;
    case id_gamma_b:
        gamma_b_ = value;
        break;
    case id_hue:
        hue_ = value;
        break;
    case id_saturation:
        saturation_ = value;
        break;
    case id_lightness:
        lightness_ = value;
        break;
    case id_color_r:
        color_r_ = value;
        break;
    case id_color_g:
        color_g_ = value;
        break;
    case id_color_b:
        color_b_ = value;
        break;
    case id_shadows_hue:
        shadows_hue_ = value;
        break;
    case id_shadows_gain:
        shadows_gain_ = value;
        break;
    case id_midtones_hue:
        midtones_hue_ = value;
        break;
    case id_midtones_gain:
        midtones_gain_ = value;
        break;
    case id_highlights_hue:
        highlights_hue_ = value;
        break;
    case id_highlights_gain:
        highlights_gain_ = value;
        break;
    case id_invert_r:
        invert_r_ = value > 0.5;
        break;
    case id_invert_g:
        invert_g_ = value > 0.5;
        break;
    case id_invert_b:
        invert_b_ = value > 0.5;
        break;
    case id_output_black_level:
        output_black_level_ = value;
        break;
    case id_output_white_level:
        output_white_level_ = value;
        break;
    case id_input_black_level:
        input_black_level_ = value;
        break;
    case id_input_white_level:
        input_white_level_ = value;
        break;
    case id_crop_left:
        crop_left_ = value;
        break;
    case id_crop_right:
        crop_right_ = value;
        break;
    case id_crop_top:
        crop_top_ = value;
        break;
    case id_crop_bottom:
        crop_bottom_ = value;
        break;
    case id_crop_pan_x:
        crop_pan_x_ = value;
        break;
    case id_crop_pan_y:
        crop_pan_y_ = value;
        break;
    case id_crop_soft_edge:
        crop_soft_edge_ = value;
        break;
    // Kept as 0.0 or 1.0, as the flag it is.
    case id_crop_resize:
        crop_resize_ = value > 0.5 ? 1.0 : 0.0;
        break;
    case id_rotate_x:
        rotate_x_ = value;
        break;
    case id_rotate_y:
        rotate_y_ = value;
        break;
    case id_rotate_z:
        rotate_z_ = value;
        break;
    case id_perspective:
        perspective_ = value;
        break;
    default:
        break;
    }
}

void transform_fx::apply_parameters()
{
    for (const fx_parameter& parameter : parameters_)
        set_member(parameter.id, parameter.value);
}

void transform_fx::publish_members()
{
    for (const parameter_row& row : parameter_rows)
        set_value(row.id, member_value(row.id), false);
}

void transform_fx::process(int32_t width, int32_t height)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, double(width), 0.0, double(height), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    draw(width, height, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

bool transform_fx::uses_straight_program(int32_t width, int32_t height, float sx, float sy, float& fx,
                                         float& fy) const
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    fx = -1.0f;
    fy = -1.0f;
    if (smooth_downscale_)
    {
        const int32_t source_width = input_textures_.empty() ? 0 : input_textures_[0].get_width();
        const int32_t source_height = input_textures_.empty() ? 0 : input_textures_[0].get_height();
        double x = double(source_width) / (double(width) * double(sx));
        double y = double(source_height) / (double(height) * double(sy));
        if (crop_resize_ > 0.5)
        {
            const double crop_width = crop_right_ - crop_left_;
            const double crop_height = crop_top_ - crop_bottom_;
            if (crop_width > 0.0 && crop_width < 1.0)
                x *= crop_width;
            if (crop_height > 0.0 && crop_height < 1.0)
                y *= crop_height;
        }
        fx = usable_factor(x);
        fy = usable_factor(y);
    }
    for (const int32_t id : neutral_ids)
    {
        const fx_parameter* parameter = find_parameter(id);
        if (parameter != nullptr && !near(member_value(id), parameter->default_value))
            return false;
    }
    const bool has_mask = input_textures_.size() > 2 && input_textures_[2].is_valid();
    return blend_mode_ < 10 && fx <= 1.0f && fy <= 1.0f && !curves_enabled_ && alpha_offset_ == 0.0 &&
           near(alpha_gain_, 1.0) && near(alpha_gamma_, 1.0) && !alpha_invert_ && !alpha_keep_source_ &&
           !alpha_from_luma_ && !alpha_show_ && !has_mask;
}

void transform_fx::draw(int32_t width, int32_t height, float cx, float cy, float cz, float ox, float oy,
                        float sx, float sy)
{
    if (input_textures_.empty() || !input_textures_[0].is_valid())
        return;
    const gl::texture_rectangle source = input_textures_[0];
    const gl::texture_rectangle* background =
        input_textures_.size() > 1 && input_textures_[1].is_valid() ? &input_textures_[1] : nullptr;
    const bool has_mask = input_textures_.size() > 2 && input_textures_[2].is_valid();
    const gl::texture_rectangle& mask = has_mask ? input_textures_[2] : source;
    const bool low_range = !is_float_format(source.get_format());

    width = std::max(width, 1);
    height = std::max(height, 1);
    float fx = -1.0f;
    float fy = -1.0f;
    const bool straight = uses_straight_program(width, height, sx, sy, fx, fy);
    // Modes outside the table draw the layer as it is.
    const int32_t mode = blend_mode_ >= 0 && blend_mode_ <= last_blend_mode ? blend_mode_ : 0;
    gl::cg::fragment_program& program = straight ? straight_program() : transform_program(mode);
    if (!program.is_loaded())
    {
        static bool reported = false;
        if (!reported)
            log_stream::error("fx") << "transform_fx : the layer programs are not loaded; nothing is drawn.";
        reported = true;
        return;
    }

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glClear(GL_DEPTH_BUFFER_BIT);
    const double pivot_x = double(width) * double(cx + ox);
    const double pivot_y = double(height) * double(cy + oy);
    glTranslated(pivot_x, pivot_y, double(cz));
    glRotated(rotate_x_, 1.0, 0.0, 0.0);
    glRotated(rotate_y_, 0.0, 1.0, 0.0);
    glRotated(rotate_z_, 0.0, 0.0, 1.0);
    glTranslated(-pivot_x, -pivot_y, -double(cz));
    glScaled(double(width), double(height), 1.0);

    const auto flag = [](bool on) { return on ? 1.0f : 0.0f; };
    program.set_parameter_sampler(uniform::texture, source.get_id());
    program.set_parameter_sampler(uniform::alpha_texture, mask.get_id());
    program.set_parameter_4d(uniform::texture_size, float(source.get_width()), float(source.get_height()), fx,
                             fy);
    program.set_parameter_2d(uniform::alpha_texture_size, float(mask.get_width()), float(mask.get_height()));
    program.set_parameter_4d(uniform::crop_params, float(crop_left_), float(crop_right_), float(crop_top_),
                             float(crop_bottom_));
    program.set_parameter_4d(uniform::crop_params_2, float(crop_pan_x_), float(crop_pan_y_),
                             float(crop_resize_), float(crop_soft_edge_));
    program.set_parameter_sampler(uniform::texture_back,
                                  background != nullptr ? background->get_id() : source.get_id());
    if (background != nullptr)
        program.set_parameter_3d(uniform::texture_back_params, float(background->get_width()),
                                 float(background->get_height()), float(mode));
    else
        program.set_parameter_3d(uniform::texture_back_params, 0.0f, 0.0f, float(mode));
    program.set_parameter_4d(uniform::alpha_bcg_params, float(alpha_offset_), float(alpha_gain_),
                             float(alpha_gamma_), flag(alpha_invert_));
    program.set_parameter_4d(uniform::alpha_options, flag(alpha_keep_source_), flag(alpha_from_luma_),
                             flag(alpha_show_), flag(has_mask));
    program.set_parameter_2d(uniform::bc, float(brightness_), float(contrast_));
    program.set_parameter_3d(uniform::hsl, float(hue_), float(saturation_), float(lightness_));
    program.set_parameter_3d(uniform::gamma, float(gamma_r_), float(gamma_g_), float(gamma_b_));
    program.set_parameter_3d(uniform::gain, float(color_r_), float(color_g_), float(color_b_));
    program.set_parameter_3d(uniform::invert, flag(invert_r_), flag(invert_g_), flag(invert_b_));
    program.set_parameter_2d(uniform::input_levels, float(input_black_level_), float(input_white_level_));
    program.set_parameter_2d(uniform::output_levels, float(output_black_level_), float(output_white_level_));
    program.set_parameter_2d(uniform::shadows, float(shadows_hue_), float(shadows_gain_));
    program.set_parameter_2d(uniform::midtones, float(midtones_hue_), float(midtones_gain_));
    program.set_parameter_2d(uniform::highlights, float(highlights_hue_), float(highlights_gain_));
    if (curves_enabled_)
    {
        if (curves_.get_width() != 256 || curves_.get_height() != 1 || curves_.get_data() == nullptr)
        {
            curves_.reset(256, 1);
            float* texel = curves_.get_data();
            for (int32_t i = 0; i < 256; ++i, texel += 4)
                texel[0] = texel[1] = texel[2] = texel[3] = float(i) / 255.0f;
        }
        curves_texture_.put_data(256, 1, curves_.get_data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);
        program.set_parameter_sampler(uniform::curves_color_map, curves_texture_.get_id());
        program.set_parameter_3d(uniform::curves_color_map_options, 1.0f, 4.0f, flag(low_range));
    }
    else
        program.set_parameter_3d(uniform::curves_color_map_options, 0.0f, 4.0f, flag(low_range));

    program.enable();
    source.draw(cx - sx / 2.0f, cy - sy / 2.0f, sx, sy, false, false, false);
    program.disable();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void transform_fx::prepare_programs()
{
    program_set& set = programs();
    if (set.transform[size_t(neutral_blend_function)].is_loaded())
        return;
    load(set.straight, straight_fp_program());
    for (size_t i = 0; i < set.transform.size(); ++i)
        load(set.transform[i], transform_fp_program(int(i)));
}

void transform_fx::release_programs()
{
    program_set& set = programs();
    set.straight.unload();
    for (gl::cg::fragment_program& program : set.transform)
        program.unload();
}

gl::cg::fragment_program& transform_fx::straight_program()
{
    return programs().straight;
}

gl::cg::fragment_program& transform_fx::transform_program(int32_t blend_mode)
{
    const int32_t mode = blend_mode >= 0 && blend_mode <= last_blend_mode ? blend_mode : 0;
    return programs().transform[size_t(get_blend_mode(mode).blend_function)];
}

} // namespace krel::media::fx
