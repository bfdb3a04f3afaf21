#pragma once

// The layer programs' parameters as one record, how a test hands them to a
// transform or straight program, and a CPU reference of `transform_fp`
// written from its rules: crop, pan, stretch, soft edge, box downscale,
// colour correction, custom blend, alpha shaping, drawing colour.

#include "krel/gl/cg/cg_program.h"
#include "tests/support/color_reference.h"
#include "tests/support/program_test_support.h"

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace krel::test::layer
{

using rgba = std::array<double, 4>;

// An image with nearest, clamp-to-edge reads at texel coordinates.
struct image
{
    int width = 0;
    int height = 0;
    std::vector<rgba> texels; // bottom row first

    const rgba& at(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return texels[size_t(y) * size_t(width) + size_t(x)];
    }
    const rgba& sample(double tx, double ty) const { return at(int(std::floor(tx)), int(std::floor(ty))); }
    std::vector<float> floats() const
    {
        std::vector<float> values;
        for (const rgba& t : texels)
            values.insert(values.end(), {float(t[0]), float(t[1]), float(t[2]), float(t[3])});
        return values;
    }
};

struct params
{
    std::array<double, 4> texture_size{0, 0, -1, -1};
    std::array<double, 2> alpha_texture_size{0, 0};
    std::array<double, 4> crop{0, 1, 1, 0};   // left, right, top, bottom
    std::array<double, 4> crop_2{0, 0, 0, 0}; // pan x, pan y, stretch, soft edge
    std::array<double, 3> back{0, 0, 0};      // size, blend mode id
    std::array<double, 4> alpha_bcg{0, 1, 1, 0};
    std::array<double, 4> alpha_options{0, 0, 0, 0};
    color::correction cc;
};

// Binds the record to the parameter ids of `straight_fp` / `transform_fp`.
inline gl::test::program_inputs inputs_of(const params& p, uint32_t texture, uint32_t alpha_texture,
                                          uint32_t back_texture, uint32_t curves)
{
    auto f = [](auto values) { return std::vector<float>(values.begin(), values.end()); };
    gl::test::program_inputs in;
    in.sampler(0, texture)
        .sampler(1, alpha_texture)
        .value(2, f(p.texture_size))
        .value(3, f(p.alpha_texture_size))
        .value(4, f(p.crop))
        .value(5, f(p.crop_2))
        .sampler(6, back_texture)
        .value(7, f(p.back))
        .value(8, f(p.alpha_bcg))
        .value(9, f(p.alpha_options))
        .value(10, f(p.cc.bc))
        .value(11, f(p.cc.hsl))
        .value(12, f(p.cc.gamma))
        .value(13, f(p.cc.gain))
        .value(14, f(p.cc.invert))
        .value(15, f(p.cc.input_levels))
        .value(16, f(p.cc.output_levels))
        .value(17, f(p.cc.shadows))
        .value(18, f(p.cc.midtones))
        .value(19, f(p.cc.highlights))
        .sampler(20, curves)
        .value(21, f(p.cc.options));
    return in;
}

using blend_function = std::function<color::rgb(const color::rgb& a, const color::rgb& b)>;

// One fragment of `transform_fp` at texture coordinate (tx, ty) and window
// position (sx, sy).
inline rgba transform(const image& img, double tx, double ty, double sx, double sy, const params& p,
                      const rgba& vertex_color, const image* back = nullptr, const blend_function& blend = {},
                      const image* alpha_image = nullptr,
                      const color::curve_table& curves = color::identity_curves())
{
    const double sw = p.texture_size[0];
    const double sh = p.texture_size[1];
    const double dx = p.texture_size[2];
    const double dy = p.texture_size[3];
    const double L = p.crop[0], R = p.crop[1], T = p.crop[2], B = p.crop[3];
    const double e = p.crop_2[3];
    auto sample = [&](double x, double y)
    {
        if (dx <= 1 && dy <= 1)
            return img.sample(x, y);
        rgba sum{0, 0, 0, 0};
        for (int j = 0; j < dy; ++j)
            for (int i = 0; i < dx; ++i)
            {
                const double w = std::clamp(dx - i, 0.0, 1.0) * std::clamp(dy - j, 0.0, 1.0);
                const rgba& t = img.sample(x + i, y + j);
                for (int k = 0; k < 4; ++k)
                    sum[size_t(k)] += t[size_t(k)] * w;
            }
        for (double& v : sum)
            v /= dx * dy;
        return sum;
    };
    rgba tex{0, 0, 0, 0};
    double ex = 0, ey = 0;
    if (p.crop_2[2] > 0.5)
    {
        double ux = tx / sw * (R - L) + L;
        double uy = ty / sh * (T - B) + B;
        ex = std::min(std::fabs(R - ux), std::fabs(L - ux));
        ey = std::min(std::fabs(B - uy), std::fabs(T - uy));
        ux -= p.crop_2[0];
        uy -= p.crop_2[1];
        const double x = ux * sw, y = uy * sh;
        if (x >= 0 && x < sw && y >= 0 && y < sh)
        {
            tex = sample(x, y);
            ex /= R - L;
            ey /= T - B;
        }
    }
    else
    {
        const double x = tx + p.crop_2[0] * sw, y = ty + p.crop_2[1] * sh;
        const double ux = x / sw, uy = y / sh;
        if (L < ux && ux < R && B < uy && uy < T)
        {
            tex = sample(x, y);
            ex = std::min(std::fabs(R - ux), std::fabs(L - ux));
            ey = std::min(std::fabs(B - uy), std::fabs(T - uy));
        }
    }
    const color::rgb corrected = color::color_correction({tex[0], tex[1], tex[2]}, p.cc, curves);
    rgba out{corrected[0], corrected[1], corrected[2], tex[3]};
    if (p.back[0] > 0 && back != nullptr && blend)
    {
        const rgba& b = back->sample(sx, sy);
        const color::rgb mixed = blend({b[0], b[1], b[2]}, {out[0], out[1], out[2]});
        out = {mixed[0], mixed[1], mixed[2], out[3]};
    }
    if (p.alpha_options[0] < 0.5)
    {
        const rgba source =
            p.alpha_options[3] > 0.5 && alpha_image != nullptr
                ? alpha_image->sample(tx / sw * p.alpha_texture_size[0], ty / sh * p.alpha_texture_size[1])
                : tex;
        double alpha = p.alpha_options[1] > 0.5 ? (source[0] + source[1] + source[2]) * 0.333 : source[3];
        // Below 0 the power has no value: such an alpha takes 0 first.
        const double base = alpha * p.alpha_bcg[1];
        alpha = (p.alpha_bcg[2] == 1 ? base : std::pow(std::max(base, 0.0), p.alpha_bcg[2])) + p.alpha_bcg[0];
        if (p.alpha_bcg[3] >= 0.5)
            alpha = 1 - alpha;
        out[3] = alpha;
        if (p.alpha_options[2] > 0.5)
            out = {alpha, alpha, alpha, 1};
    }
    if (e > 0)
    {
        if (ex < e)
            out[3] *= ex / e;
        if (ey < e)
            out[3] *= ey / e;
    }
    for (int k = 0; k < 4; ++k)
        out[size_t(k)] *= vertex_color[size_t(k)];
    return out;
}

} // namespace krel::test::layer
