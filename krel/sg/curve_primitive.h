#pragma once

#include "krel/math/matrix.h"
#include "krel/sg/primitive.h"

#include <array>
#include <vector>

namespace krel::sg
{

// One point of a drawn 3D curve: its position, the Bezier controls on both
// sides and where their handles are shown.
struct curve_point
{
    math::vector3d position;
    math::vector3d in_control;
    math::vector3d out_control;
    math::vector3d in_handle;
    math::vector3d out_handle;
    double reserved = 0.0;
    bool selected = false;
    // 2 keeps every sample of the segment at the start point's height.
    int32_t interpolation = 0;
    int32_t id = -1;
    bool in_handle_enabled = true;
    bool out_handle_enabled = true;
    bool enabled = true;
};

// (1-t)^3 p0 + 3 (1-t)^2 t p1 + 3 (1-t) t^2 p2 + t^3 p3.
math::vector3d bezier(const math::vector3d& p0, const math::vector3d& p1, const math::vector3d& p2,
                      const math::vector3d& p3, double t);

// Draws a list of curve points as Bezier segments (line strips sampled by
// length), their selected handles and their points.
void draw_curve(const std::vector<curve_point>& points, const std::array<float, 3>& colour,
                float width_factor, bool show_points, bool show_handles, float alpha,
                double samples_per_unit);

// A cubic Bezier path through its children (the control points; a control
// point's first two children are its tangent handles) with one marked point
// at a fraction `ct` of the path's length, shown with an oriented frame.
class curve_primitive : public primitive
{
  public:
    struct evaluation
    {
        math::vector3d point;
        math::matrix_3x3 frame; // columns: direction, up, side
        int32_t segment = -1;
    };

    explicit curve_primitive(const std::string& model_name);
    curve_primitive(const curve_primitive& other) = default;
    ~curve_primitive() override = default;

    int32_t get_type() const override { return primitive_type_curve; }
    bool is_a(int32_t type) const override { return type == primitive_type_curve; }
    void render(const render_options& options) override;
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;

    // The marked point at a fraction of the path's length (clamped to
    // [0, 1]), its frame turned by `da`, and the segment that holds it. A
    // path of length 0 gives its first point with the identity frame.
    evaluation evaluate(double x) const;
    // One record per control point, as drawn.
    std::vector<curve_point> get_curve_points() const;

    double ct = 0.0;
    // Extra turn of the frame: 1 -90 about Z, 2 +90 about Y, 3 180 about Z,
    // 4 +90 about Z, 5 -90 about Y, others none.
    int32_t da = 0;
};

} // namespace krel::sg
