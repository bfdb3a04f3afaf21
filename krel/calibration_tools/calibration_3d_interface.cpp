#include "krel/calibration_tools/calibration_3d_interface.h"

#include "krel/calibration_tools/calibration_math.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace krel::calibration_tools
{

namespace
{

using math::affine_3x4;
using math::vector3d;

constexpr const char* source_file = "krel/calibration_tools/calibration_3d_interface";

affine_3x4 negated(const affine_3x4& m)
{
    affine_3x4 out = m;
    for (double& v : out.data_)
        v = -v;
    return out;
}

double dot(const vector3d& a, const vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

vector3d cross(const vector3d& a, const vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

double length(const vector3d& v)
{
    return std::sqrt(dot(v, v));
}

} // namespace

calibration_3d_interface::calibration_3d_interface()
{
    affine_matrix.set_identity();
    affine_inverse_matrix.set_identity();
    gl_projection_matrix.set_identity();
    gl_modelview_matrix.set_identity();
    plan_projection.set_identity();
    transformation_freeze.set_identity();
    freeze_inverse_.set_identity();
    pose_transform.set_identity();
    pose_inv.set_identity();
    priors_orientation.set_identity();
    intrinsic_matrix_.set_identity();
    intrinsic_inverse_matrix_.set_identity();
}

int32_t calibration_3d_interface::count_active_points() const
{
    return static_cast<int32_t>(std::count(is_active.begin(), is_active.end(), true));
}

bool calibration_3d_interface::is_usable() const
{
    if (calibration_mode != mode_automatic)
        return false;
    int active = 0;
    for (const bool flag : is_active)
        if (flag && ++active >= 4)
            return true;
    return false;
}

bool calibration_3d_interface::is_valid() const
{
    if (calibration_mode == mode_automatic)
        return is_usable();
    if (calibration_mode == mode_manual)
        return has_lens_shift;
    return false;
}

std::vector<vector3d> calibration_3d_interface::get_points_3d(bool transformed) const
{
    if (!transformed)
        return points_3d;
    std::vector<vector3d> out;
    out.reserve(points_3d.size());
    for (const vector3d& p : points_3d)
        out.push_back(math::transform_point(transformation_freeze, p));
    return out;
}

const math::matrix_4x4& calibration_3d_interface::get_projection_matrix(double near_plane, double far_plane)
{
    static_cast<void>(far_plane);
    if (calibration_mode != mode_automatic || !is_3D)
        return gl_projection_matrix;
    const double far = glfp;
    // A far plane at or before the near plane (from a file) would give an
    // infinite or inverted depth range and a black output.
    if (!(far > near_plane) || !std::isfinite(far) || !std::isfinite(near_plane))
    {
        if (!depth_terms_reported_)
            log_stream::warning("calibration_tools")
                << "calibration_3d_interface : far plane " << far << " is not beyond the near plane "
                << near_plane << "; the stored depth range is kept.";
        depth_terms_reported_ = true;
        return gl_projection_matrix;
    }
    gl_projection_matrix(2, 2) = -(far + near_plane) / (far - near_plane);
    gl_projection_matrix(2, 3) = -(2.0 * far * near_plane) / (far - near_plane);
    return gl_projection_matrix;
}

bool calibration_3d_interface::decompose_camera(double& u, double& v, double& fovy, double& aspect) const
{
    if (!is_usable())
        return false;
    pinhole_camera camera;
    camera.set_from_projection(negated(affine_matrix));
    u = camera.principal_point_.x();
    v = camera.principal_point_.y();
    aspect = camera.aspect_;
    const double angle = 2.0 * (std::numbers::pi / 2.0 - std::atan(2.0 * camera.focal_ * camera.aspect_)) *
                         180.0 / std::numbers::pi;
    if (std::isfinite(angle))
        fovy = angle;
    return true;
}

void calibration_3d_interface::set_affine_matrix(const affine_3x4& projection)
{
    camera_.set_from_projection(negated(projection));
    affine_matrix = projection;
    affine_inverse_matrix = projection.inverse();
    projection_to_gl(projection, gl_projection_matrix, gl_modelview_matrix);
    update_intrinsics();
}

void calibration_3d_interface::update_intrinsics()
{
    if (count_active_points() >= 4 && calibration_mode == mode_automatic)
    {
        double cx = 0.0, cy = 0.0, fx = 1.0, fy = 1.0;
        projection_intrinsics(affine_matrix, 1, 1, cx, cy, fx, fy);
        intrinsic_matrix_ = math::matrix_3x3();
        intrinsic_matrix_(0, 0) = fx;
        intrinsic_matrix_(0, 2) = cx;
        intrinsic_matrix_(1, 1) = fy;
        intrinsic_matrix_(1, 2) = cy;
        intrinsic_matrix_(2, 2) = 1.0;
        intrinsic_inverse_matrix_ = intrinsic_matrix_.inverse();
        return;
    }
    intrinsic_matrix_.set_identity();
    intrinsic_inverse_matrix_.set_identity();
}

void calibration_3d_interface::set_camera_parameters(double x, double y)
{
    camera_.set_principal_point(x, y);
    set_affine_matrix(negated(camera_.get_projection()));
}

void calibration_3d_interface::set_field_of_view(double degrees)
{
    if (!(degrees > 0.0 && degrees < 180.0))
        return;
    const double t = std::tan((degrees / 180.0 - 1.0) * std::numbers::pi / 2.0);
    camera_.set_from_projection(negated(affine_matrix));
    if (!(camera_.aspect_ > 0.0))
        return;
    camera_.set_focal_length((-0.5 * t) / camera_.aspect_);
    set_affine_matrix(negated(camera_.get_projection()));
}

void calibration_3d_interface::update()
{
    if (calibration_mode == mode_automatic)
        compute_calibration();
}

bool calibration_3d_interface::lists_agree() const
{
    const bool pixels_agree =
        KREL_ASSERT(points_3d.size() == pixels.size(), "calibration_3d_interface : point lists disagree");
    const bool flags_agree =
        KREL_ASSERT(points_3d.size() == is_active.size(), "calibration_3d_interface : point lists disagree");
    return pixels_agree && flags_agree;
}

bool calibration_3d_interface::has_non_coplanar_points() const
{
    std::vector<vector3d> active;
    for (size_t i = 0; i < points_3d.size() && i < is_active.size(); ++i)
        if (is_active[i])
            active.push_back(points_3d[i]);
    const int j = static_cast<int>(active.size());
    if (j < 6)
        return false;
    const vector3d p0 = active[0];
    int k = 1;
    vector3d u1;
    for (; k < j; ++k)
    {
        const double d = length(active[size_t(k)] - p0);
        if (d > 0.001)
        {
            u1 = (active[size_t(k)] - p0) * (1.0 / d);
            break;
        }
    }
    if (k >= j || k + 1 >= j - 1)
        return false;
    int l = k + 1;
    vector3d n;
    bool found = false;
    for (; l < j; ++l)
    {
        const double d = length(active[size_t(l)] - p0);
        if (d <= 0.001)
            continue;
        const vector3d u2 = (active[size_t(l)] - p0) * (1.0 / d);
        if (std::abs(dot(u1, u2)) < 0.99)
        {
            n = math::normalize(cross(u1, u2));
            found = true;
            break;
        }
    }
    if (!found || l + 1 >= j - 1)
        return false;
    for (int m = l + 1; m < j; ++m)
    {
        const double d = length(active[size_t(m)] - p0);
        if (d > 0.001 && std::abs(dot(n, active[size_t(m)] - p0) / d) > 0.1)
            return true;
    }
    return false;
}

vector3d calibration_3d_interface::unproject_centre(double depth) const
{
    // The lens model is not applied: the image centre lies on the axis of a
    // radial lens anyway.
    const double u = 0.5, v = 0.5;
    const vector3d q = calibration_mode == mode_automatic && is_3D ? vector3d(u * depth, v * depth, depth)
                                                                   : vector3d(u, v, depth);
    vector3d p = math::transform_point(affine_inverse_matrix, q * -1.0);
    p = math::transform_point(pose_inv, p);
    return math::transform_point(freeze_inverse_, p);
}

void calibration_3d_interface::update_far_plane()
{
    if (length(bmax - bmin) == 0.0)
    {
        if (points_3d.empty())
        {
            glfp = 500.0;
            return;
        }
        bmin = bmax = points_3d.front();
        for (const vector3d& p : points_3d)
            for (int a = 0; a < 3; ++a)
            {
                bmin[a] = std::min(bmin[a], p[a]);
                bmax[a] = std::max(bmax[a], p[a]);
            }
    }
    const vector3d centre(affine_inverse_matrix(0, 3), affine_inverse_matrix(1, 3),
                          affine_inverse_matrix(2, 3));
    const vector3d direction = unproject_centre(1.0) - unproject_centre(0.0);
    double far = -1.0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const vector3d q((corner & 1) ? bmax.x() : bmin.x(), (corner & 2) ? bmax.y() : bmin.y(),
                         (corner & 4) ? bmax.z() : bmin.z());
        if (dot(q - centre, direction) >= 0.0)
            far = std::max(far, length(centre - q));
    }
    glfp = far > 0.0 ? far : 500.0;
}

void calibration_3d_interface::compute_calibration()
{
    if (!lists_agree())
    {
        log_stream::error()
            << "calibration_3d_interface::compute_calibration : could not compute calibration, "
               "inconsistency in points lists.";
        return;
    }
    const std::vector<vector3d> transformed = get_points_3d(true);
    camera_ = pinhole_camera();
    affine_matrix.set_identity();
    affine_inverse_matrix.set_identity();
    gl_modelview_matrix.set_identity();
    pose_transform.set_identity();
    pose_inv.set_identity();
    gl_projection_matrix.set_identity();
    p_err = 0.0;

    std::vector<vector3d> points, measured;
    for (size_t i = 0; i < transformed.size(); ++i)
        if (is_active[i])
        {
            points.push_back(transformed[i]);
            measured.push_back(pixels[i]);
        }
    is_3D = false;
    const int n = static_cast<int>(points.size());
    if (n >= 6 && has_non_coplanar_points())
    {
        dlt_solve(points, measured, affine_matrix);
        set_affine_matrix(affine_matrix);
        is_3D = true;
        c_err = projection_error(points, measured, affine_matrix, false);
    }
    else
    {
        // Four or five points, or points in one plane, need the plane
        // solve; until then they leave the identity like too few points.
        c_err = -1.0;
        if (n >= 4)
            log_stream::warning("calibration_tools")
                << "calibration_3d_interface::compute_calibration : " << n
                << " active points do not span a volume; at least 6 points off one plane are needed.";
    }
    active_count_ = n;
    const int count = static_cast<int>(pixels.size());
    if (current_point < 0 || current_point > count - 1)
        current_point = count - 1;
    update_far_plane();
}

void calibration_3d_interface::set_points(const std::vector<vector3d>& points,
                                          const std::vector<vector3d>& attributes, bool reset)
{
    points_3d.clear();
    point_attributes_.clear();
    pixels.clear();
    is_active.clear();
    current_point = 0;
    if (reset)
    {
        affine_matrix.set_identity();
        affine_inverse_matrix.set_identity();
        gl_modelview_matrix.set_identity();
        gl_projection_matrix.set_identity();
    }
    for (const vector3d& p : points)
    {
        points_3d.push_back(p);
        pixels.push_back({0.0, 0.0, 1.0});
        is_active.push_back(false);
    }
    if (attributes.size() == points.size())
        point_attributes_ = attributes;
    else
        point_attributes_.assign(points.size(), vector3d(-1.0, -1.0, -1.0));
    sort_points();
}

void calibration_3d_interface::sort_points()
{
    struct key
    {
        size_t index;
        double azimuth;
        double height;
    };
    const std::vector<vector3d> transformed = get_points_3d(true);
    std::vector<key> keys;
    keys.reserve(transformed.size());
    for (size_t i = 0; i < transformed.size(); ++i)
        keys.push_back({i, std::atan2(transformed[i].x(), transformed[i].z()), transformed[i].y()});
    // The order is not transitive across the 0.01 tolerance; a merge sort
    // stays within its range whatever the comparisons answer.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const key& p, const key& q)
                     {
                         if (std::abs(p.azimuth - q.azimuth) >= 0.01)
                             return p.azimuth < q.azimuth;
                         return p.height < q.height;
                     });
    const size_t n = transformed.size();
    std::vector<vector3d> sorted_points, sorted_attributes, sorted_pixels;
    std::vector<bool> sorted_flags;
    for (const key& k : keys)
    {
        // The points stay in their own frame: the solve applies the freeze.
        sorted_points.push_back(points_3d[k.index]);
        if (point_attributes_.size() == n)
            sorted_attributes.push_back(point_attributes_[k.index]);
        if (pixels.size() == n)
            sorted_pixels.push_back(pixels[k.index]);
        if (is_active.size() == n)
            sorted_flags.push_back(is_active[k.index]);
    }
    points_3d = std::move(sorted_points);
    if (point_attributes_.size() == n)
        point_attributes_ = std::move(sorted_attributes);
    if (pixels.size() == n)
        pixels = std::move(sorted_pixels);
    if (is_active.size() == n)
        is_active = std::move(sorted_flags);
}

void calibration_3d_interface::set_bounds(const vector3d& minimum, const vector3d& maximum)
{
    bmin = minimum;
    bmax = maximum;
}

void calibration_3d_interface::set_transformation_freeze(const affine_3x4& freeze, bool recompute)
{
    transformation_freeze = freeze;
    freeze_inverse_ = freeze.inverse();
    if (recompute && calibration_mode == mode_automatic)
        compute_calibration();
}

void calibration_3d_interface::set_pose_transform(const affine_3x4& pose)
{
    pose_transform = pose;
    pose_inv = pose.inverse();
}

void calibration_3d_interface::add_point()
{
    if (!lists_agree())
        return;
    points_3d.push_back({});
    pixels.push_back({});
    is_active.push_back(false);
    current_point = static_cast<int32_t>(points_3d.size()) - 1;
}

void calibration_3d_interface::select_point_wrapped(int32_t index)
{
    const int32_t count = static_cast<int32_t>(points_3d.size());
    if (!KREL_ASSERT(count > 0, "calibration_3d_interface : no point to select"))
        return;
    if (index >= count)
        index = 0;
    else if (index < 0)
        index = count - 1;
    current_point = index;
}

vector3d calibration_3d_interface::get_current_pixel() const
{
    if (!KREL_ASSERT(current_point >= 0 && current_point < (int)pixels.size()))
        return {};
    return pixels[size_t(current_point)];
}

void calibration_3d_interface::set_current_pixel_state(bool active, const math::vector2d& pixel)
{
    const bool a = KREL_ASSERT(points_3d.size() == pixels.size());
    const bool b = KREL_ASSERT(points_3d.size() == is_active.size());
    const bool c = KREL_ASSERT(current_point >= 0 && current_point < (int)points_3d.size());
    if (!a || !b || !c)
        return;
    const size_t i = size_t(current_point);
    if (is_active[i] == active)
        return;
    is_active[i] = active;
    pixels[i] = {pixel.x(), pixel.y(), 1.0};
    if (calibration_mode == mode_automatic)
        compute_calibration();
}

void calibration_3d_interface::set_current_point_3d(const vector3d& point)
{
    KREL_ASSERT(points_3d.size() == pixels.size());
    KREL_ASSERT(current_point >= 0 && current_point < static_cast<int>(points_3d.size()));
    if (current_point < 0 || current_point >= static_cast<int>(points_3d.size()))
        return;
    points_3d[size_t(current_point)] = point;
}

void calibration_3d_interface::set_current_pixel(const vector3d& pixel, bool recompute)
{
    KREL_ASSERT(points_3d.size() == pixels.size());
    KREL_ASSERT(pixels.size() == is_active.size());
    KREL_ASSERT(current_point >= 0);
    if (current_point < 0 || current_point >= static_cast<int>(pixels.size()) ||
        current_point >= static_cast<int>(is_active.size()))
        return;
    const size_t i = size_t(current_point);
    pixels[i] = pixel;
    if (recompute && is_active[i] && calibration_mode == mode_automatic)
        compute_calibration();
}

} // namespace krel::calibration_tools
