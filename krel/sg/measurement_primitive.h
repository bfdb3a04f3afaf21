#pragma once

#include "krel/sg/primitive.h"

#include <string>

namespace krel::sg
{

// One end or the corner of a measurement: a position in the measurement's
// local frame, optionally tied to a vertex of another primitive.
struct measurement_point
{
    int32_t linked_id = -1;
    math::vector3d position;
    // The vertex of the linked primitive's model; -1 for none.
    int32_t vertex_index = -1;

    bool operator==(const measurement_point&) const = default;
};

// A distance (start to final) or, with `line_broken`, two distances meeting
// at the angle point and the angle between them, shown as labels in the 3D
// views while option 40 is on and `render` is set. Every measurement shares
// one unit system.
class measurement_primitive : public primitive
{
  public:
    enum units : int32_t
    {
        units_metres = 0,
        units_feet = 1,
    };
    static constexpr double feet_per_metre = 3.2808;

    explicit measurement_primitive(const std::string& model_name);
    measurement_primitive(const measurement_primitive& other) = default;
    ~measurement_primitive() override = default;

    int32_t get_type() const override { return primitive_type_measurement; }
    bool is_a(int32_t type) const override { return type == primitive_type_measurement; }
    void render(const render_options& options) override;
    // Start and final, then the angle point when the line is broken; with
    // `posed` each through the post pose.
    std::vector<math::vector3d> get_geometry_points(bool posed) const override;
    std::vector<math::vector3d> get_world_geometry_points() const override;
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;

    // Whether the ray passes within reach of the measurement's line: a plain
    // measurement anywhere along its segment; an angle measurement only near
    // its points (0.4 scene units). `hit` takes the segment point.
    bool hit_by_ray(const math::vector3d& origin, const math::vector3d& direction, math::vector3d& hit) const;

    // The angle at the angle point, in radians or degrees.
    double get_angle(bool degrees) const;
    // |a - b| in the shared unit system, with its suffix (" m", " ft").
    static std::string distance_text(const math::vector3d& a, const math::vector3d& b);
    // The angle label: two decimals and the degree sign (byte 0xB0).
    static std::string angle_text(double degrees);
    // The value labels at the corner and the segments' midpoints, drawn with
    // the current matrices and viewport.
    void draw_text_value();

    // The process-wide unit system: 0 metres, 1 feet, other values raw numbers.
    static int32_t get_unit_system() { return unit_system_; }
    static void set_unit_system(int32_t units) { unit_system_ = units; }

    bool line_broken = false;
    // Set while the measure tool drags the angle point; not saved.
    bool angle_dragged = false;
    bool render_ = false;
    measurement_point start;
    measurement_point final_point;
    measurement_point angle;

  private:
    static inline int32_t unit_system_ = units_metres;
};

// The point of the segment a-b nearest to the ray p + t d when it lies
// strictly inside the segment and less than one scene unit from the ray;
// false for degenerate input (the ray starting at a, a zero direction or
// segment) and for a ray parallel to the segment.
bool closest_point_on_segment(const math::vector3d& p, const math::vector3d& d, const math::vector3d& a,
                              const math::vector3d& b, math::vector3d& out);

} // namespace krel::sg
