#pragma once

#include "krel/picture.h"

#include <array>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace krel::show
{

// Four tonal curves through control points (red, green, blue, master) and the
// 256-entry lookup the GPU samples: entry j, channel i holds curve i at j / 255.
class color_curves
{
  public:
    struct point
    {
        double x = 0.0;
        double y = 0.0;
        bool operator==(const point&) const = default;
    };
    using curve = std::vector<point>;

    // One control point with the controls of the Bezier segments around it.
    struct segment
    {
        point p;
        point in;  // incoming control
        point out; // outgoing control
    };

    // Four identity lines, normalised.
    color_curves();

    // Makes every curve valid (at least two points, in increasing x, finite),
    // recomputes the identity flag and rebuilds the lookup.
    void normalize();

    static std::vector<segment> build_segments(const curve& points);
    // A 256 x 1 picture of four floats.
    static picture_rgba32f build_lookup(const std::array<curve, 4>& curves);

    // The line (0, 0) - (1, 1).
    static curve identity_curve() { return {{0.0, 0.0}, {1.0, 1.0}}; }

    std::array<curve, 4> curves;
    picture_rgba32f lookup;
    bool identity = true;
};

// The curves as the element "<ccc>": "<ctrl_pts>" then one line holding, per
// curve, its point count and its x y pairs (a coordinate that is not finite
// is written as 0), "</ctrl_pts>", "</ccc>".
void write_curves_element(std::ostream& os, const color_curves& curves);

// Reads a curve element named by `open` and `close` ("<ccc>", or the older
// "<cccs>" of clip states) into the curves: the four curves are emptied, each
// "<ctrl_pts>" fills them again from the first (a count, then that many x y
// pairs, at most four curves), curves left with fewer than two points become
// the identity line, and the set is normalised. Counts reserve nothing: the
// points are appended as they are read. A stream whose next token is not
// `open` is left where it was and the curves are untouched (false).
bool read_curves_element(std::istream& is, color_curves& curves, std::string_view open,
                         std::string_view close, const char* source);

} // namespace krel::show
