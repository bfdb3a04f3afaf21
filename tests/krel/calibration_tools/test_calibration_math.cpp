#include "krel/calibration_tools/calibration_math.h"
#include "krel/calibration_tools/pinhole_camera.h"
#include "krel/calibration_tools/svd.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace krel::calibration_tools
{
namespace
{

using math::affine_3x4;
using math::matrix_3x3;
using math::matrix_4x4;
using math::vector3d;

using calibration_math_test = test::log_capture;

double homogeneous_w(const affine_3x4& p, const vector3d& x)
{
    return p(2, 0) * x.x() + p(2, 1) * x.y() + p(2, 2) * x.z() + p(2, 3);
}

double q2_length(const affine_3x4& p)
{
    return std::sqrt(p(2, 0) * p(2, 0) + p(2, 1) * p(2, 1) + p(2, 2) * p(2, 2));
}

TEST_F(calibration_math_test, svd_matches_numpy_and_keeps_its_conventions)
{
    const struct
    {
        int m, n;
        int rank; // 0: full
    } shapes[] = {{1, 1, 0}, {3, 3, 0}, {5, 3, 0}, {12, 12, 0}, {24, 12, 0},
                  {4, 9, 0}, {8, 9, 0}, {6, 4, 2}, {3, 3, 1}};
    std::mt19937 rng(44);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    test::number_writer input;
    std::vector<std::vector<double>> matrices;
    for (const auto& s : shapes)
    {
        std::vector<double> a(size_t(s.m * s.n));
        if (s.rank == 0)
            for (double& v : a)
                v = value(rng);
        else
        {
            // A sum of `rank` outer products.
            for (int k = 0; k < s.rank; ++k)
            {
                std::vector<double> x(size_t(s.m)), y(size_t(s.n));
                for (double& v : x)
                    v = value(rng);
                for (double& v : y)
                    v = value(rng);
                for (int r = 0; r < s.m; ++r)
                    for (int c = 0; c < s.n; ++c)
                        a[size_t(r * s.n + c)] += x[size_t(r)] * y[size_t(c)];
            }
        }
        input << s.m << s.n;
        for (const double v : a)
            input << v;
        input.line();
        matrices.push_back(a);
    }
    const std::vector<double> numpy = test::parse_numbers(test::run_python(R"(
import sys, numpy as np
out = []
for line in sys.stdin.read().strip().split('\n'):
    v = [float(x) for x in line.split()]
    m, n = int(v[0]), int(v[1])
    w = np.linalg.svd(np.array(v[2:]).reshape(m, n), compute_uv=False)
    out += list(w) + [0.0] * (n - len(w))
print(' '.join(repr(float(x)) for x in out))
)",
                                                                           input.str()));
    size_t at = 0;
    for (size_t i = 0; i < std::size(shapes); ++i)
    {
        const int m = shapes[i].m, n = shapes[i].n;
        const std::string what = std::to_string(m) + " x " + std::to_string(n);
        svd d(matrices[i], m, n);
        EXPECT_FALSE(d.is_decomposed());
        d.decompose();
        d.reorder();
        EXPECT_TRUE(d.is_decomposed());
        double scale = 1.0;
        for (int k = 0; k < n; ++k)
        {
            EXPECT_NEAR(d.w(k), numpy[at + size_t(k)], 1e-10) << what << " value " << k;
            if (k > 0)
            {
                EXPECT_GE(d.w(k - 1), d.w(k)) << what << ": decreasing";
            }
            scale = std::max(scale, d.w(k));
        }
        at += size_t(n);
        // U diag(W) V^T gives the matrix back; V is orthonormal.
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < n; ++c)
            {
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                    sum += d.u(r, k) * d.w(k) * d.v(c, k);
                EXPECT_NEAR(sum, matrices[i][size_t(r * n + c)], 1e-10 * scale) << what;
            }
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
            {
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                    sum += d.v(k, a) * d.v(k, b);
                EXPECT_NEAR(sum, a == b ? 1.0 : 0.0, 1e-10) << what;
            }
        // At most half of the entries of each column pair are negative.
        for (int k = 0; k < n; ++k)
        {
            int negative = 0;
            for (int r = 0; r < m; ++r)
                negative += d.u(r, k) < 0.0;
            for (int r = 0; r < n; ++r)
                negative += d.v(r, k) < 0.0;
            EXPECT_LE(negative, (m + n) / 2) << what << " column " << k;
        }
    }
}

// OpenCV projects random points through a known camera of a 1920 x 1080
// image; everything is handed over in normalised image units (x / 1920,
// y / 1080), with the camera's own decomposition of the normalised
// projection (intrinsics with a positive diagonal, rotation, translation).
const char* camera_oracle = R"(
import sys, numpy as np, cv2
rng = np.random.default_rng(7)
W, H = 1920.0, 1080.0
N = np.diag([1 / W, 1 / H, 1.0])
out = []
for count in [int(x) for x in sys.stdin.read().split()]:
    f = rng.uniform(900, 2400)
    # projectPoints has no skew.
    K = np.array([[f, 0, W / 2 + rng.uniform(-150, 150)],
                  [0, f * rng.uniform(0.8, 1.2), H / 2 + rng.uniform(-100, 100)], [0, 0, 1]])
    rvec = rng.uniform(-0.6, 0.6, 3)
    tvec = rng.uniform(-1, 1, 3) + np.array([0, 0, 2.0])
    R, _ = cv2.Rodrigues(rvec)
    # Points in front of the camera whose pixels lie inside the image.
    pixel = np.column_stack([rng.uniform(0.02, 0.98, count) * W, rng.uniform(0.02, 0.98, count) * H,
                             np.ones(count)])
    camera = (np.linalg.inv(K) @ pixel.T).T * rng.uniform(2, 12, (count, 1))
    points = (R.T @ (camera - tvec).T).T
    pixels, _ = cv2.projectPoints(points, rvec, tvec, K, None)
    pixels = pixels.reshape(-1, 2) / np.array([W, H])
    P = N @ K @ np.hstack([R, tvec.reshape(3, 1)])
    Kd, Rd, C = cv2.decomposeProjectionMatrix(P)[:3]
    Kd = Kd / Kd[2, 2]
    D = np.diag(np.sign(np.diag(Kd)))
    Kd, Rd = Kd @ D, D @ Rd
    if np.linalg.det(Rd) < 0:
        Rd = -Rd
    C = C[:3, 0] / C[3, 0]
    out += [count] + list(points.ravel()) + list(pixels.ravel()) + list(P.ravel())
    out += list(Kd.ravel()) + list(Rd.ravel()) + list(-Rd @ C)
print(' '.join(repr(float(x)) for x in out))
)";

struct camera_case
{
    std::vector<vector3d> points;
    std::vector<vector3d> pixels;
    affine_3x4 projection; // positive depth in front
    matrix_3x3 intrinsics;
    matrix_3x3 rotation;
    vector3d translation;
};

std::vector<camera_case> camera_cases(const std::vector<int>& counts)
{
    test::number_writer input;
    for (const int c : counts)
        input << c;
    const std::vector<double> v = test::parse_numbers(test::run_python(camera_oracle, input.str()));
    std::vector<camera_case> cases;
    size_t at = 0;
    while (at < v.size())
    {
        camera_case c;
        const int count = int(v[at++]);
        for (int i = 0; i < count; ++i, at += 3)
            c.points.push_back({v[at], v[at + 1], v[at + 2]});
        for (int i = 0; i < count; ++i, at += 2)
            c.pixels.push_back({v[at], v[at + 1], 1.0});
        for (double& x : c.projection.data_)
            x = v[at++];
        for (double& x : c.intrinsics.data_)
            x = v[at++];
        for (double& x : c.rotation.data_)
            x = v[at++];
        c.translation = {v[at], v[at + 1], v[at + 2]};
        at += 3;
        cases.push_back(c);
    }
    EXPECT_EQ(cases.size(), counts.size());
    return cases;
}

TEST_F(calibration_math_test, dlt_pinhole_and_gl_matrices_against_opencv)
{
    const std::vector<int> counts = {6, 7, 12, 25, 40};
    for (const camera_case& c : camera_cases(counts))
    {
        const std::string what = std::to_string(c.points.size()) + " points";
        affine_3x4 p;
        dlt_solve(c.points, c.pixels, p);
        EXPECT_NEAR(q2_length(p), 1.0, 1e-12) << what;
        for (const vector3d& x : c.points)
            EXPECT_LT(homogeneous_w(p, x), 0.0) << what << ": every point in front has w < 0";
        // The known projection, scaled to |q2| = 1 and turned to w < 0.
        const double scale = -1.0 / q2_length(c.projection);
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(p.data_[k], c.projection.data_[k] * scale, 1e-7) << what << " element " << k;
        EXPECT_NEAR(projection_error(c.points, c.pixels, p, false), 0.0, 1e-9) << what;
        EXPECT_NEAR(projection_error(c.points, c.pixels, p, true), 0.0, 1e-9) << what;

        // The camera of -P is OpenCV's decomposition (principal point stored
        // minus one half).
        pinhole_camera camera;
        affine_3x4 positive = p;
        for (double& x : positive.data_)
            x = -x;
        ASSERT_TRUE(camera.set_from_projection(positive));
        EXPECT_NEAR(camera.focal_, c.intrinsics(0, 0), 1e-7) << what;
        EXPECT_NEAR(camera.aspect_ * camera.focal_, c.intrinsics(1, 1), 1e-7) << what;
        EXPECT_NEAR(camera.skew_, c.intrinsics(0, 1), 1e-7) << what;
        EXPECT_NEAR(camera.principal_point_.x() + 0.5, c.intrinsics(0, 2), 1e-7) << what;
        EXPECT_NEAR(camera.principal_point_.y() + 0.5, c.intrinsics(1, 2), 1e-7) << what;
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(camera.rotation_.data_[k], c.rotation.data_[k], 1e-7) << what;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(camera.translation_[k], c.translation[k], 1e-6) << what;
        // get_projection composes the record back, and a skewed camera
        // survives the way back.
        const affine_3x4 again = camera.get_projection();
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(again.data_[k], positive.data_[k], 1e-9) << what;
        pinhole_camera skewed = camera;
        skewed.skew_ = 0.04;
        skewed.principal_point_ = {0.1, -0.2};
        pinhole_camera back;
        ASSERT_TRUE(back.set_from_projection(skewed.get_projection()));
        EXPECT_NEAR(back.skew_, 0.04, 1e-12);
        EXPECT_NEAR(back.focal_, skewed.focal_, 1e-12);
        EXPECT_NEAR(back.aspect_, skewed.aspect_, 1e-12);
        EXPECT_NEAR(back.principal_point_.x(), 0.1, 1e-12);
        EXPECT_NEAR(back.principal_point_.y(), -0.2, 1e-12);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(back.rotation_.data_[k], skewed.rotation_.data_[k], 1e-12);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back.translation_[k], skewed.translation_[k], 1e-12);

        // Through the GL matrices each point lands on its pixel: device x =
        // 2u - 1, device y = 1 - 2v, in front of the near plane.
        matrix_4x4 gl_projection;
        affine_3x4 modelview;
        projection_to_gl(p, gl_projection, modelview);
        for (size_t i = 0; i < c.points.size(); ++i)
        {
            const vector3d eye = math::transform_point(modelview, c.points[i]);
            double clip[4];
            for (int r = 0; r < 4; ++r)
                clip[r] = gl_projection(r, 0) * eye.x() + gl_projection(r, 1) * eye.y() +
                          gl_projection(r, 2) * eye.z() + gl_projection(r, 3);
            EXPECT_GT(clip[3], 0.0) << what;
            EXPECT_NEAR(clip[0] / clip[3], 2.0 * c.pixels[i].x() - 1.0, 1e-9) << what;
            EXPECT_NEAR(clip[1] / clip[3], 1.0 - 2.0 * c.pixels[i].y(), 1e-9) << what;
            EXPECT_LT(eye.z(), -0.1) << what;
        }
        EXPECT_NEAR(gl_projection(2, 2), -1.002002002002002, 1e-15);
        EXPECT_NEAR(gl_projection(2, 3), -0.20020020020020018, 1e-15);
        EXPECT_EQ(gl_projection(3, 2), -1.0);

        // Intrinsics read straight off the projection.
        double cx, cy, fx, fy;
        projection_intrinsics(p, 1, 1, cx, cy, fx, fy);
        EXPECT_NEAR(cx, c.intrinsics(0, 2), 1e-7);
        EXPECT_NEAR(cy, c.intrinsics(1, 2), 1e-7);
        EXPECT_NEAR(fx, c.intrinsics(0, 0), 1e-7);
        EXPECT_NEAR(fy, c.intrinsics(1, 1), 1e-7);
    }
}

TEST_F(calibration_math_test, projection_error_edge_cases)
{
    // P maps (x, y, z) to (-x, -y, z): points at z = -1 are in front (w < 0)
    // and land on (x, y).
    affine_3x4 p;
    p(0, 0) = -1.0;
    p(1, 1) = -1.0;
    p(2, 2) = 1.0;
    const std::vector<vector3d> inside = {{0.1, 0.1, -1}, {0.5, 0.2, -1}, {0.9, 0.9, -1}, {0.3, 0.7, -1}};
    std::vector<vector3d> pixels;
    for (const vector3d& x : inside)
        pixels.push_back({x.x() + 0.03, x.y() - 0.04, 1});
    // Four points, all in the image, four pixels: their mean distance.
    EXPECT_NEAR(projection_error(inside, pixels, p, false), 0.05, 1e-12);
    // One of them out of the image: fewer than 6 and fewer than the pixels.
    std::vector<vector3d> one_out = inside;
    one_out[2] = {1.5, 0.5, -1};
    EXPECT_EQ(projection_error(one_out, pixels, p, false), 1000.0);
    // w = 0 never counts, in either mode.
    std::vector<vector3d> on_eye_plane = inside;
    on_eye_plane[0] = {0.0, 0.0, 0.0};
    EXPECT_EQ(projection_error(on_eye_plane, pixels, p, false), 1000.0);
    EXPECT_EQ(projection_error(on_eye_plane, pixels, p, true), 1000.0);
    // Nearest-pixel mode: the order of the pixels does not matter, points
    // behind (w > 0) are left out.
    std::vector<vector3d> shuffled = {pixels[2], pixels[0], pixels[3], pixels[1]};
    EXPECT_NEAR(projection_error(inside, shuffled, p, true), 0.05, 1e-12);
    EXPECT_GT(projection_error(inside, shuffled, p, false), 0.1) << "pairs by index without the flag";
    std::vector<vector3d> with_behind = inside;
    with_behind.push_back({-0.5, -0.5, 1.0}); // projects to (0.5, 0.5) but w > 0
    EXPECT_NEAR(projection_error(with_behind, pixels, p, true), 0.05, 1e-12);
    // Counts that differ switch to nearest-pixel mode on their own.
    EXPECT_NEAR(projection_error(with_behind, pixels, p, false), 0.05, 1e-12);
    // No 3D points.
    EXPECT_EQ(projection_error({}, pixels, p, false), 1000.0);
    EXPECT_EQ(projection_error({}, {}, p, false), 0.0);
    // Nothing counted and no pixels to fall short of.
    EXPECT_EQ(projection_error({{5, 5, -1}}, {}, p, true), 0.0);
}

TEST_F(calibration_math_test, degenerate_projections_leave_the_camera_and_give_neutral_matrices)
{
    const pinhole_camera start(1.25, 2.0, 0.1, {0.05, -0.02}, {0, 0},
                               []
                               {
                                   matrix_3x3 r;
                                   r.set_identity();
                                   return r;
                               }(),
                               {1, 2, 3});
    affine_3x4 zero_third_row;
    zero_third_row(0, 0) = 1.0;
    zero_third_row(1, 1) = 1.0;
    affine_3x4 parallel_rows;
    parallel_rows(0, 0) = 1.0;
    parallel_rows(1, 2) = 2.0;
    parallel_rows(2, 2) = 1.0;
    affine_3x4 zero_first_row;
    zero_first_row(1, 1) = 1.0;
    zero_first_row(2, 2) = 1.0;
    for (const affine_3x4& degenerate : {zero_third_row, parallel_rows, zero_first_row})
    {
        pinhole_camera camera = start;
        EXPECT_FALSE(camera.set_from_projection(degenerate));
        EXPECT_EQ(camera.focal_, 2.0);
        EXPECT_EQ(camera.aspect_, 1.25);
        EXPECT_EQ(camera.skew_, 0.1);
        EXPECT_EQ(camera.translation_, vector3d(1, 2, 3));

        matrix_4x4 projection;
        affine_3x4 modelview;
        projection_to_gl(degenerate, projection, modelview);
        const double expected_modelview[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0};
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(modelview.data_[k], expected_modelview[k]) << k;
        EXPECT_EQ(projection(0, 0), 2.0);
        EXPECT_EQ(projection(1, 1), 2.0);
        EXPECT_EQ(projection(0, 2), 0.0);
        EXPECT_EQ(projection(1, 2), 0.0);
        EXPECT_EQ(projection(3, 2), -1.0);
    }

    // A zero third row has no scale: the intrinsics stay neutral instead of
    // dividing by zero.
    double cx = -1, cy = -1, fx = -1, fy = -1;
    projection_intrinsics(zero_third_row, 1, 1, cx, cy, fx, fy);
    EXPECT_EQ(cx, 0.0);
    EXPECT_EQ(cy, 0.0);
    EXPECT_EQ(fx, 1.0);
    EXPECT_EQ(fy, 1.0);
}

TEST_F(calibration_math_test, boxes_and_nearest_rotations)
{
    bounding_box box;
    extend_bounding_box(box, {});
    EXPECT_FALSE(box.valid) << "an empty list leaves the box";
    extend_bounding_box(box, {{1, -2, 3}, {-1, 5, 0}, {0.5, 0, 7}});
    EXPECT_TRUE(box.valid);
    EXPECT_EQ(box.min, vector3d(-1, -2, 0));
    EXPECT_EQ(box.max, vector3d(1, 5, 7));

    // numpy's U V^T with the determinant fixed, for disturbed rotations and
    // for a reflection.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-0.2, 0.2);
    std::vector<matrix_3x3> inputs;
    for (int i = 0; i < 6; ++i)
    {
        matrix_3x3 m = math::rotation_matrix(i * 0.7 + 0.1, math::normalize({1.0 + i, -0.5, 0.25 * i}));
        for (double& v : m.data_)
            v += noise(rng);
        inputs.push_back(m);
    }
    matrix_3x3 reflection;
    reflection.set_identity();
    reflection(2, 2) = -1.0;
    reflection(0, 1) = 0.1;
    inputs.push_back(reflection);
    test::number_writer input;
    for (const matrix_3x3& m : inputs)
        for (const double v : m.data_)
            input << v;
    const std::vector<double> truth = test::parse_numbers(test::run_python(R"(
import sys, numpy as np
v = np.array([float(x) for x in sys.stdin.read().split()]).reshape(-1, 3, 3)
out = []
for m in v:
    u, s, vt = np.linalg.svd(m)
    if np.linalg.det(u @ vt) < 0:
        u[:, 2] = -u[:, 2]
    out += list((u @ vt).ravel())
print(' '.join(repr(float(x)) for x in out))
)",
                                                                           input.str()));
    ASSERT_EQ(truth.size(), inputs.size() * 9);
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const matrix_3x3 r = orthonormalize_rotation(inputs[i]);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(r.data_[k], truth[i * 9 + size_t(k)], 1e-10) << "input " << i;
        const double det = r(0, 0) * (r(1, 1) * r(2, 2) - r(1, 2) * r(2, 1)) -
                           r(0, 1) * (r(1, 0) * r(2, 2) - r(1, 2) * r(2, 0)) +
                           r(0, 2) * (r(1, 0) * r(2, 1) - r(1, 1) * r(2, 0));
        EXPECT_NEAR(det, 1.0, 1e-12);
    }
}

} // namespace
} // namespace krel::calibration_tools
