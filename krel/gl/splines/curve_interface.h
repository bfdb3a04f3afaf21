#pragma once

#include "krel/math/vector.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::gl::splines
{

struct curve_control_point;

// One Bézier control point of the spline editors. Curve positions lie in the
// unit square (y up); the drawn handle positions are root pixels.
struct control_point
{
    math::vector2d position{0.0, 0.0};
    // Absolute curve positions of the incoming (left) and outgoing (right)
    // handles.
    math::vector2d ease_in{0.0, 0.0};
    math::vector2d ease_out{0.0, 0.0};
    // Where the handles are drawn and grabbed, in root pixels.
    math::vector2d draw_ease_in{0.0, 0.0};
    math::vector2d draw_ease_out{0.0, 0.0};
    double ease_angle = 3.141592653589793;
    bool selected = false;
    // 2: the segment starting here holds this point's y (a step).
    int32_t interpolation_type = 0;
    int32_t id = -1;
    bool show_ease_in = true;
    bool show_ease_out = true;
    bool active = true;

    // Any field differs; a NaN in any double makes the points differ.
    bool operator!=(const control_point& other) const;
    bool operator==(const control_point& other) const { return !(*this != other); }
};

// The point record the GL tools build through make_control_points, field by field.
control_point to_control_point(const curve_control_point& point);
std::vector<control_point> to_control_points(const std::vector<curve_control_point>& points);

// "<name>\n", the two coordinates (a value that is not finite as 0), "\n</name>\n".
std::ostream& write_vec2_element(std::ostream& os, const std::string& name, const math::vector2d& value);

// An ordered list of control points; segment i is the cubic Bézier through
// position i, ease_out i, ease_in i + 1 and position i + 1. The editors keep
// the points in ascending x; the list does not sort.
class curve_interface
{
  public:
    // Sample counts are kept within this range, whatever the points hold.
    static constexpr int32_t min_samples = 4;
    static constexpr int32_t max_samples = 4096;
    // Halvings of the parameter search before it gives up.
    static constexpr int32_t max_halvings = 64;

    // The segment's Bézier at t.
    static math::vector2d bezier(const control_point& a, const control_point& b, double t);
    // Samples of segment i for a scale: the distance between its points times
    // the scale, truncated (4 below 5), kept within [4, 4096].
    int32_t sample_count(size_t segment, double sample_scale) const;
    // The vertices one draw gives segment i: B(j / n), j < n (a step segment
    // holds the start's y), and the last point for the last segment.
    std::vector<math::vector2d> segment_vertices(size_t segment, double sample_scale) const;

    // Line strips of the segments (the curve colour between active points,
    // else cyan), the selected points' handle lines and the points, with the
    // line width and point size scaled by the UI zoom (the toolkit's zoom,
    // which the drawing widget passes). Needs a current context.
    void draw(double red, double green, double blue, double line_width_factor, bool draw_points,
              bool draw_handles, float alpha, double sample_scale, double zoom = 1.0) const;
    // The point of the curve at x, or (-1, -1) when no segment holds x or no
    // parameter is found.
    math::vector2d evaluate(double x) const;
    // The parameter of the segment a to b whose x is within the tolerance of
    // x, bisecting from t; -1 when x lies outside the segment or the search
    // does not settle (segments whose x is not monotone).
    static double find_parameter(const control_point& a, const control_point& b, double t, double previous,
                                 double x, double tolerance);
    // The point (part 0), incoming (1) or outgoing handle (2) nearest to p,
    // earlier candidates winning ties; index -1 when nothing lies within 0.01.
    void find_nearest(const math::vector2d& p, int32_t& index, int32_t& part) const;
    std::vector<control_point>::iterator erase(std::vector<control_point>::iterator where);
    void write(std::ostream& os) const;

    std::vector<control_point> control_points_;
};

} // namespace krel::gl::splines
