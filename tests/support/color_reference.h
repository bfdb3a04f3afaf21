#pragma once

// CPU references of the layer colour arithmetic, written from the written
// rules of the colour correction and the blend functions (not from any
// program text): the HSL conversions, Cg's fmod, the layer colour correction.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace krel::test::color
{

using rgb = std::array<double, 3>;

// Cg's fmod: the remainder keeps the dividend's sign.
inline double cg_fmod(double a, double b)
{
    return a - b * std::trunc(a / b);
}

inline double saturate(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

inline rgb hue_2_rgb(double h)
{
    return {saturate(std::fabs(6 * h - 3) - 1), saturate(2 - std::fabs(6 * h - 2)),
            saturate(2 - std::fabs(6 * h - 4))};
}

inline double rgbcv_2_hue(const rgb& c, double chroma, double v)
{
    rgb d;
    for (int k = 0; k < 3; ++k)
        d[k] = (v - c[k]) / chroma;
    double dr = d[0] - d[2] + 2;
    double dg = d[1] - d[0] + 4;
    double db = d[2] - d[1] + 6;
    db = c[0] >= v ? db : 0;
    dr = c[1] >= v ? dr : 0;
    dg = c[2] >= v ? dg : 0;
    const double h = std::max({dr, dg, db}) / 6;
    return h - std::floor(h);
}

// (hue in degrees, saturation, lightness)
inline rgb rgb_2_hsl(const rgb& c)
{
    const double high = std::max({c[0], c[1], c[2]});
    const double low = std::min({c[0], c[1], c[2]});
    const double l = (high + low) / 2;
    const double chroma = high - low;
    double h = 0;
    double s = 0;
    if (chroma != 0)
    {
        h = rgbcv_2_hue(c, chroma, high);
        s = chroma / (1 - std::fabs(2 * l - 1));
    }
    return {h * 360, s, l};
}

inline rgb hsl_2_rgb(double h, double s, double l)
{
    const rgb base = hue_2_rgb(h / 360);
    const double chroma = (1 - std::fabs(2 * l - 1)) * s;
    return {(base[0] - 0.5) * chroma + l, (base[1] - 0.5) * chroma + l, (base[2] - 0.5) * chroma + l};
}

// The blend functions' variant: colours within 0.01 are grey, S = 2·Δ·L.
inline rgb rgb_2_hsl_x(const rgb& c)
{
    const double high = std::max({c[0], c[1], c[2]});
    const double low = std::min({c[0], c[1], c[2]});
    const double delta = high - low;
    const double l = (high + low) / 2;
    if (delta < 0.01)
        return {0, 0, l};
    const double s = 2 * delta * l;
    rgb d;
    for (int k = 0; k < 3; ++k)
        d[k] = ((high - c[k]) / 6 + delta / 2) / delta;
    double h = 0;
    if (c[0] == high)
        h = d[2] - d[1];
    else if (c[1] == high)
        h = 1.0 / 3 + d[0] - d[2];
    else if (c[2] == high)
        h = 2.0 / 3 + d[1] - d[0];
    if (h < 0)
        h += 1;
    else if (h > 1)
        h -= 1;
    return {h * 360, s, l};
}

inline rgb hsl_2_rgb_x(const rgb& hsl)
{
    return hsl_2_rgb(hsl[0], hsl[1], hsl[2]);
}

struct correction
{
    std::array<double, 2> bc{0, 0};
    std::array<double, 3> hsl{0, 1, 0};
    std::array<double, 3> gamma{1, 1, 1};
    std::array<double, 3> gain{1, 1, 1};
    std::array<double, 3> invert{0, 0, 0};
    std::array<double, 2> input_levels{0, 1};
    std::array<double, 2> output_levels{0, 1};
    std::array<double, 2> shadows{0, 0};
    std::array<double, 2> midtones{0, 0};
    std::array<double, 2> highlights{0, 0};
    // (curves on, master on above 3, clamp)
    std::array<double, 3> options{0, 4, 1};
};

// A 256-entry curve table: red, green, blue and master outputs per level.
using curve_table = std::vector<std::array<float, 4>>;

inline bool outside(double v, double low, double high)
{
    return v < low || v > high;
}

inline rgb color_correction(rgb c, const correction& p, const curve_table& curves)
{
    const bool clamp_on = p.options[2] > 0.5;
    auto clamp_all = [&](rgb& x)
    {
        if (clamp_on)
            for (double& v : x)
                v = saturate(v);
    };
    if (outside(p.hsl[2], -0.001, 0.001) || p.hsl[0] > 0.001 || outside(p.hsl[1], 0.99, 1.01))
    {
        rgb hsl = rgb_2_hsl(c);
        hsl[0] = cg_fmod(hsl[0] + p.hsl[0], 360);
        hsl[1] *= p.hsl[1];
        hsl[2] *= 1 + p.hsl[2];
        if (clamp_on)
        {
            hsl[1] = saturate(hsl[1]);
            hsl[2] = saturate(hsl[2]);
        }
        c = hsl_2_rgb(hsl[0], hsl[1], hsl[2]);
    }
    if (outside(p.bc[0], -0.001, 0.001) || outside(p.bc[1], -0.001, 0.001))
        for (double& v : c)
            v = (v + p.bc[0] - 0.5) * std::max(p.bc[1] + 1, 0.0) + 0.5;
    for (int k = 0; k < 3; ++k)
        c[k] *= p.gain[k];
    auto lookup = [&](double v, int component)
    {
        const double u = std::clamp(v * 255 + 0.5, 0.0, 255.0);
        return double(curves[size_t(std::min(255.0, std::floor(u)))][size_t(component)]);
    };
    if (p.options[0] > 0.5)
    {
        clamp_all(c);
        for (int k = 0; k < 3; ++k)
            c[k] = lookup(c[k], k);
        if (p.options[1] > 3)
            for (int k = 0; k < 3; ++k)
                c[k] = lookup(c[k], 3);
    }
    clamp_all(c);
    for (int k = 0; k < 3; ++k)
        if (p.invert[k] > 0.5)
            c[k] = 1 - c[k];
    const double gray = c[0] * 0.3 + c[1] * 0.59 + c[2] * 0.11;
    auto tint = [](double hue)
    {
        const rgb a = hue_2_rgb(hue / 360);
        const rgb b = hue_2_rgb(cg_fmod(hue + 180, 360) / 360);
        return rgb{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    auto shift = [&](const std::array<double, 2>& range, double factor)
    {
        if (!outside(range[1], -0.001, 0.001))
            return;
        const rgb t = tint(range[0]);
        for (int k = 0; k < 3; ++k)
            c[k] += t[k] * factor * range[1] / 4;
        clamp_all(c);
    };
    shift(p.shadows, std::cos(1.5708 * gray + 1.5708) + 1);
    shift(p.midtones, (std::cos(-3.14159 + gray * 6.2832) + 1) / 2);
    shift(p.highlights, std::cos(1.5708 * gray + 3.14159) + 1);
    if (p.input_levels[0] > 0 || p.input_levels[1] < 1)
    {
        // A span nearer 0 than 0.001 counts as 0.001 with its sign.
        double span = p.input_levels[1] - p.input_levels[0];
        if (std::fabs(span) < 0.001)
            span = span < 0 ? -0.001 : 0.001;
        for (double& v : c)
            v = (v - p.input_levels[0]) / span;
    }
    for (int k = 0; k < 3; ++k)
        if (p.gamma[k] > 1.001 || p.gamma[k] < 0.999)
            c[k] = std::pow(std::max(c[k], 0.0), p.gamma[k]);
    clamp_all(c);
    if (p.output_levels[0] > 0 || p.output_levels[1] < 1)
        for (double& v : c)
            v = v * (p.output_levels[1] - p.output_levels[0]) + p.output_levels[0];
    return c;
}

// The identity curve table: every component i/255.
inline curve_table identity_curves()
{
    curve_table table(256);
    for (size_t i = 0; i < 256; ++i)
        table[i].fill(float(i) / 255.0f);
    return table;
}

// Divisions as the blend functions make them: no denominator nearer 0 than
// the epsilon.
inline double blend_denominator(double d)
{
    const double epsilon = 1.0e-6;
    return std::fabs(d) < epsilon ? (d < 0 ? -epsilon : epsilon) : d;
}

// The blend function of a mode id from the blend table: a the background,
// b the layer; every other id gives the layer.
inline rgb blend(int id, const rgb& a, const rgb& b)
{
    rgb out;
    const rgb A = rgb_2_hsl_x(a);
    const rgb B = rgb_2_hsl_x(b);
    switch (id)
    {
    case 15:
        return hsl_2_rgb_x({B[0], B[1], A[2]});
    case 23:
        return hsl_2_rgb_x({B[0], A[1], A[2]});
    case 24:
        return hsl_2_rgb_x({A[0], B[1], A[2]});
    case 25:
        return hsl_2_rgb_x({A[0], A[1], B[2]});
    default:
        break;
    }
    for (size_t k = 0; k < 3; ++k)
    {
        const double x = a[k], y = b[k];
        switch (id)
        {
        case 10:
            out[k] = x < 0.5 ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y);
            break;
        case 11:
            out[k] = y < 0.5 ? 2 * x * y + x * x * (1 - 2 * y)
                             : 2 * x * (1 - y) + std::sqrt(std::max(x, 0.0)) * (2 * y - 1);
            break;
        case 12:
            out[k] = y < 0.5 ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y);
            break;
        case 13:
        case 14:
            out[k] = x * y;
            break;
        case 16:
            out[k] = x / blend_denominator(1 - y);
            break;
        case 17:
            out[k] = 1 - (1 - x) / blend_denominator(y);
            break;
        case 18:
            out[k] = x + y - 1;
            break;
        case 19:
            out[k] = x / blend_denominator(y);
            break;
        case 20:
            out[k] = std::fabs(x - y);
            break;
        case 21:
            out[k] = 1 - (1 - y) * (1 - x);
            break;
        case 22:
            out[k] = 0.5 - 2 * (y - 0.5) * (x - 0.5);
            break;
        default:
            out[k] = y;
            break;
        }
    }
    return out;
}

} // namespace krel::test::color
