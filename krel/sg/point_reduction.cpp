#include "krel/sg/point_reduction.h"

#include "krel/calibration_tools/svd.h"
#include "krel/random.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace krel::sg
{

namespace
{

using math::vector3d;

constexpr double two_pi = 2.0 * std::numbers::pi;

double dot(const vector3d& a, const vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

vector3d cross(const vector3d& a, const vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

double squared_distance(const vector3d& a, const vector3d& b)
{
    const vector3d d = a - b;
    return dot(d, d);
}

double azimuth(const vector3d& v)
{
    double a = std::atan2(v.y(), v.x());
    if (a < 0.0)
        a += two_pi;
    return a;
}

double polar(const vector3d& v)
{
    return std::acos(std::clamp(v.z(), -1.0, 1.0));
}

size_t bin_of(double value, double bin_angle, size_t bins)
{
    const double index = std::floor(value / bin_angle);
    if (!(index > 0.0))
        return 0;
    return std::min(bins - 1, size_t(index));
}

constexpr size_t kd_leaf = 8;

} // namespace

point_kd_index::point_kd_index(const point_list& points) : points_(points), order_(points.size())
{
    for (size_t i = 0; i < order_.size(); ++i)
        order_[i] = i;
    build(0, order_.size(), 0);
}

void point_kd_index::build(size_t begin, size_t end, int axis)
{
    if (end - begin <= kd_leaf)
        return;
    const size_t middle = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + long(begin), order_.begin() + long(middle), order_.begin() + long(end),
                     [&](size_t a, size_t b) { return points_[a][axis] < points_[b][axis]; });
    build(begin, middle, (axis + 1) % 3);
    build(middle + 1, end, (axis + 1) % 3);
}

void point_kd_index::search(const vector3d& query, size_t k, size_t begin, size_t end, int axis,
                            std::vector<size_t>& indices, std::vector<double>& distances) const
{
    const auto test = [&](size_t entry)
    {
        const size_t index = order_[entry];
        const double d = squared_distance(points_[index], query);
        if (indices.size() >= k && !(d < distances.back()))
            return;
        const auto at = std::upper_bound(distances.begin(), distances.end(), d);
        const auto offset = at - distances.begin();
        distances.insert(at, d);
        indices.insert(indices.begin() + offset, index);
        if (indices.size() > k)
        {
            indices.pop_back();
            distances.pop_back();
        }
    };
    if (end - begin <= kd_leaf)
    {
        for (size_t entry = begin; entry < end; ++entry)
            test(entry);
        return;
    }
    const size_t middle = begin + (end - begin) / 2;
    test(middle);
    const double b = points_[order_[middle]][axis] - query[axis];
    const int next_axis = (axis + 1) % 3;
    const bool after_first = b < 0.0;
    if (after_first)
        search(query, k, middle + 1, end, next_axis, indices, distances);
    else
        search(query, k, begin, middle, next_axis, indices, distances);
    // The far half can still hold a nearer point while the list is short.
    if (indices.size() < k || distances.back() > b * b)
    {
        if (after_first)
            search(query, k, begin, middle, next_axis, indices, distances);
        else
            search(query, k, middle + 1, end, next_axis, indices, distances);
    }
}

std::vector<size_t> point_kd_index::nearest(const vector3d& query, size_t k) const
{
    std::vector<size_t> indices;
    std::vector<double> distances;
    if (k > 0 && !order_.empty())
        search(query, k, 0, order_.size(), 0, indices, distances);
    return indices;
}

point_list estimate_point_normals(const point_list& points, size_t k)
{
    point_list normals(points.size());
    if (points.empty())
        return normals;
    const point_kd_index index(points);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const std::vector<size_t> neighbours = index.nearest(points[i], k);
        vector3d centroid;
        for (const size_t n : neighbours)
            centroid = centroid + points[n];
        centroid = centroid * (1.0 / double(neighbours.size()));
        std::vector<double> covariance(9, 0.0);
        for (const size_t n : neighbours)
        {
            const vector3d d = points[n] - centroid;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    covariance[size_t(r * 3 + c)] += d[r] * d[c];
        }
        if (neighbours.size() > 1)
            for (double& v : covariance)
                v /= double(neighbours.size() - 1);
        calibration_tools::svd decomposition(covariance, 3, 3);
        decomposition.decompose();
        decomposition.reorder();
        normals[i] = {decomposition.v(0, 2), decomposition.v(1, 2), decomposition.v(2, 2)};
    }
    return normals;
}

bool prepare_point_normals(size_t count, double bin_angle, const point_list& points, point_list& normals,
                           point_list& out_points, point_list& out_normals)
{
    out_points.clear();
    out_normals.clear();
    if (points.empty() || count == 0 || !(bin_angle > 0.0))
        return false;
    if (normals.size() != points.size())
        normals = estimate_point_normals(points, 20);
    return true;
}

void sample_normal_space(double bin_angle, size_t count, const point_list& points,
                         const point_list& normals_in, point_list& out_points, point_list& out_normals)
{
    point_list normals = normals_in;
    if (!prepare_point_normals(count, bin_angle, points, normals, out_points, out_normals))
        return;
    const size_t columns = size_t(std::ceil(two_pi / bin_angle));
    const size_t rows = size_t(std::ceil(std::numbers::pi / bin_angle));
    std::vector<std::vector<size_t>> bins(columns * rows);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const vector3d& n = normals[i];
        bins[bin_of(azimuth(n), bin_angle, columns) + columns * bin_of(polar(n), bin_angle, rows)].push_back(
            i);
    }
    bins.erase(std::remove_if(bins.begin(), bins.end(), [](const auto& bin) { return bin.empty(); }),
               bins.end());
    const size_t wanted = std::min(points.size(), count);
    while (out_points.size() < wanted && !bins.empty())
    {
        bool any = false;
        for (auto& bin : bins)
        {
            if (bin.empty())
                continue;
            any = true;
            const size_t pick = size_t(random::uniform_int(0, bin.size() - 1));
            const size_t index = bin[pick];
            bin[pick] = bin.back();
            bin.pop_back();
            out_points.push_back(points[index]);
            out_normals.push_back(normals[index]);
        }
        if (!any)
            break;
    }
}

void point_sampler::sample(size_t count, const point_list& points, const point_list& normals_in,
                           point_list& out_points, point_list& out_normals)
{
    point_list normals = normals_in;
    const double g = options_.bin_angle;
    if (!prepare_point_normals(count, g, points, normals, out_points, out_normals))
        return;
    if (std::fabs(options_.rotation_angle) <= DBL_EPSILON)
        return;

    struct feature
    {
        double normal_azimuth = 0, normal_polar = 0, axis_azimuth = 0, axis_polar = 0, weight = 0;
        size_t normal_bin = 0, rotation_bin = 0;
        bool taken = false;
    };
    const size_t n = points.size();
    std::vector<feature> features(n);
    vector3d centroid;
    for (const vector3d& p : points)
        centroid = centroid + p;
    centroid = centroid * (1.0 / double(n));
    double scale = 1.0;
    if (options_.scale_mode == 1 || options_.scale_mode == 2)
    {
        double sum = 0.0, largest = 0.0;
        for (const vector3d& p : points)
        {
            const double d = std::sqrt(squared_distance(p, centroid));
            sum += d;
            largest = std::max(largest, d);
        }
        scale = options_.scale_mode == 1 ? sum / double(n) : largest;
    }
    const double a = options_.rotation_angle;
    for (size_t i = 0; i < n; ++i)
    {
        const vector3d h = scale > 0.0 ? (points[i] - centroid) * (1.0 / scale) : points[i] - centroid;
        const double r = std::sqrt(dot(h, h));
        const vector3d h_unit = r > 0.0 ? h * (1.0 / r) : vector3d();
        vector3d normal = normals[i];
        if (dot(h_unit, normal) < 0.0)
            normal = normal * -1.0;
        feature& f = features[i];
        f.normal_azimuth = azimuth(normal);
        f.normal_polar = polar(normal);
        vector3d c = cross(h, normal);
        const double c2 = dot(c, c);
        if (c2 > 0.0)
            c = c * (1.0 / std::sqrt(c2));
        double axis_azimuth = std::atan2(c.y(), c.x());
        if (axis_azimuth < 0.0)
            axis_azimuth += two_pi;
        if (axis_azimuth > std::numbers::pi)
            axis_azimuth = two_pi - axis_azimuth;
        f.axis_azimuth = axis_azimuth;
        f.axis_polar = std::acos(std::clamp(c.z(), -1.0, 1.0));
        const double u = dot(h_unit, normal);
        const double q = 2.0 * r * std::sin(a / 2.0);
        const auto w = [&](double t)
        {
            return (a - std::atan2(std::sin(t) * q * std::cos(t - a / 2.0),
                                   r - std::cos(t) * q * std::cos(t - a / 2.0))) *
                   r / a;
        };
        f.weight = std::max(w(-u), w(u));
    }

    const size_t normal_columns = size_t(std::ceil(two_pi / g));
    const size_t normal_rows = size_t(std::ceil(std::numbers::pi / g));
    const size_t rotation_side = size_t(std::ceil(std::numbers::pi / g));
    const size_t normal_bins = normal_columns * normal_rows;
    struct bin
    {
        std::vector<size_t> members;
        double score = 0.0;
        int kind = 0;
    };
    std::vector<bin> bins(normal_bins + rotation_side * rotation_side);
    for (size_t i = 0; i < n; ++i)
    {
        feature& f = features[i];
        f.normal_bin = normal_columns * bin_of(f.normal_polar, g, normal_rows) +
                       bin_of(f.normal_azimuth, g, normal_columns);
        f.rotation_bin =
            rotation_side * bin_of(f.axis_polar, g, rotation_side) + bin_of(f.axis_azimuth, g, rotation_side);
        bins[f.normal_bin].members.push_back(i);
        bins[normal_bins + f.rotation_bin].members.push_back(i);
    }
    for (size_t b = 0; b < bins.size(); ++b)
    {
        bins[b].kind = b < normal_bins ? 0 : 1;
        std::stable_sort(bins[b].members.begin(), bins[b].members.end(),
                         [&](size_t x, size_t y) { return features[x].weight < features[y].weight; });
    }
    std::vector<size_t> order(bins.size());
    for (size_t b = 0; b < order.size(); ++b)
        order[b] = b;
    while (out_points.size() < count && !order.empty())
    {
        const size_t b = order.back();
        if (bins[b].members.empty())
        {
            order.pop_back();
            continue;
        }
        const size_t c = bins[b].members.back();
        bins[b].members.pop_back();
        feature& f = features[c];
        if (f.taken)
            continue;
        if (bins[b].kind == 0)
        {
            bins[normal_bins + f.rotation_bin].score += f.weight;
            bins[b].score += 1.0;
        }
        else
        {
            bins[f.normal_bin].score += 1.0;
            bins[b].score += f.weight;
        }
        out_points.push_back(points[c]);
        out_normals.push_back(normals[c]);
        f.taken = true;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t x, size_t y) { return bins[x].score > bins[y].score; });
    }
}

void reduce_points_by_angle(double bin_angle, size_t count, const point_list& points,
                            const point_list& normals, point_list& out_points, point_list& out_normals)
{
    sample_normal_space(bin_angle, count, points, normals, out_points, out_normals);
}

void reduce_points_by_angles(int scale_mode, double rotation_angle, double bin_angle, size_t count,
                             const point_list& points, const point_list& normals, point_list& out_points,
                             point_list& out_normals)
{
    point_sampler sampler({scale_mode, rotation_angle, bin_angle});
    sampler.sample(count, points, normals, out_points, out_normals);
}

} // namespace krel::sg
