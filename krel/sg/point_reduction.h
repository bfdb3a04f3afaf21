#pragma once

#include "krel/math/vector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Reduction of surface samples (positions with normals) to a given number of
// points spread well over the directions of their normals, for the pose
// fitting of the calibration and tracking tools. Missing normals are
// estimated from the 20 nearest neighbours of each point.
namespace krel::sg
{

using point_list = std::vector<math::vector3d>;

struct point_sampling_options
{
    int scale_mode = 2;                         // 1 mean distance, 2 maximum distance, other 1.0
    double rotation_angle = 0.7853981633974483; // radians
    double bin_angle = 0.5235987755982988;      // radians
};

// An implicit kd-tree over a copy of the points (leaves of at most 8).
class point_kd_index
{
public:
    explicit point_kd_index(const point_list& points);
    // Up to k indices, nearest first.
    std::vector<size_t> nearest(const math::vector3d& query, size_t k) const;

private:
    void build(size_t begin, size_t end, int axis);
    void search(const math::vector3d& query, size_t k, size_t begin, size_t end, int axis,
                std::vector<size_t>& indices, std::vector<double>& distances) const;

    point_list points_;
    std::vector<size_t> order_;
};

// One normal per point: the direction of least variance of its k nearest
// points (itself included).
point_list estimate_point_normals(const point_list& points, size_t k);

// Empties the outputs; false (nothing to select) without points, with a count
// of 0 or a bin angle not above 0. Normals of another count than the points
// are replaced by estimated ones.
bool prepare_point_normals(size_t count, double bin_angle, const point_list& points, point_list& normals,
                           point_list& out_points, point_list& out_normals);

// Groups the points by the direction of their normal (bins of `bin_angle`)
// and takes a random point from each group in turn until `count` are taken
// (a pass over the groups is always completed).
void sample_normal_space(double bin_angle, size_t count, const point_list& points, const point_list& normals,
                         point_list& out_points, point_list& out_normals);

// Groups the points by normal direction and by the axis about which a
// rotation moves them fastest along their normal, and takes each next point
// from the least covered group, the heaviest point of a group first.
class point_sampler
{
public:
    explicit point_sampler(const point_sampling_options& options) : options_(options) {}
    void sample(size_t count, const point_list& points, const point_list& normals, point_list& out_points,
                point_list& out_normals);

private:
    point_sampling_options options_;
};

// The reductions as the scene primitives call them: by one bin angle, and by
// the sampler's options (scale mode, rotation angle, bin angle).
void reduce_points_by_angle(double bin_angle, size_t count, const point_list& points,
                            const point_list& normals, point_list& out_points, point_list& out_normals);
void reduce_points_by_angles(int scale_mode, double rotation_angle, double bin_angle, size_t count,
                             const point_list& points, const point_list& normals, point_list& out_points,
                             point_list& out_normals);

} // namespace krel::sg
