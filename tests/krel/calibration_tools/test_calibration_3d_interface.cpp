#include "krel/calibration_tools/calibration_3d_interface.h"
#include "krel/calibration_tools/calibration_math.h"
#include "tests/krel/calibration_tools/calibration_cases.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::calibration_tools
{
namespace
{

using math::affine_3x4;
using math::vector2d;
using math::vector3d;

using record_test = krel::test::log_capture;

std::string text_of(const calibration_3d_interface& record)
{
    std::ostringstream os;
    record.write(os);
    return os.str();
}

calibration_3d_interface read_text(const std::string& text)
{
    calibration_3d_interface record;
    std::istringstream in(text);
    record.read(in);
    return record;
}

// A text with one element replaced (or removed with an empty replacement).
std::string replace_element(const std::string& text, const std::string& tag, const std::string& replacement)
{
    const size_t start = text.find("<" + tag + ">");
    const std::string closing = "</" + tag + ">";
    const size_t end = text.find(closing, start);
    EXPECT_NE(start, std::string::npos) << tag;
    return text.substr(0, start) + replacement + text.substr(end + closing.size());
}

affine_3x4 sample_matrix(double seed)
{
    affine_3x4 m;
    for (int k = 0; k < 12; ++k)
        m.data_[k] = seed + 0.25 * k;
    return m;
}

// Every member away from its default, and a solved projection.
calibration_3d_interface filled_record()
{
    const test::known_camera k = test::make_known_camera({0.5, 0.75, 3.0}, {0, 0, 0}, 40.0, 16.0 / 9.0);
    calibration_3d_interface record = test::make_solved_record(k);
    record.is_active[2] = false;
    record.current_point = 3;
    record.set_pose_transform(sample_matrix(0.5));
    record.set_transformation_freeze(sample_matrix(1.0), false);
    record.c_err = 0.125;
    record.p_err = 0.25;
    record.linked_fixture_id = 12;
    record.lens_type = 1;
    record.lens_K1 = -0.0625;
    record.lens_K2 = 0.03125;
    record.glfp = 42.5;
    record.bmin = {-1, -2, -3};
    record.bmax = {1, 2, 3};
    record.has_lens_shift = false;
    record.lens_shift = {0.125, -0.25};
    record.pixel_width = 2.5;
    record.priors_transformation_visible = true;
    record.priors_edit_transformation = true;
    record.priors_use_transformation = true;
    record.priors_transformation_selection = 3;
    record.priors_position = {1.5, 2.5, -3.5};
    record.priors_orientation = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    record.priors_position_deviation = 0.75;
    record.priors_orientation_deviation = 0.5;
    record.priors_position_rigid_point_id = 4;
    record.priors_lens_type = 2;
    record.priors_focal_mode = 3;
    record.priors_focal_length = 1.75;
    record.priors_focal_length_deviation = 0.375;
    record.priors_use_lens_shift = true;
    record.priors_lens_shift = {0.5, 0.25};
    record.priors_lens_shift_deviation = {0.125, 0.0625};
    record.lens_distortion = true;
    record.priors_lens_distortion = {-0.5, 0.5};
    record.priors_lens_distortion_deviation = {0.25, 0.75};
    record.priors_role = 2;
    record.priors_ids_to_exclude = {{3, 9}, {12, 12}};
    record.passive_reference = {{0.5, 0.25}, {0.75, 0.125}};
    return record;
}

TEST_F(record_test, a_record_round_trips_byte_for_byte)
{
    const calibration_3d_interface record = filled_record();
    const std::string text = text_of(record);
    EXPECT_EQ(
        text.rfind("<calibration_3d_interface>\n<points_3d_size> 10 </points_3d_size>\n<current_point> 3 "
                   "</current_point>\n<pose_transform> 0.5 0.75 1 1.25\n",
                   0),
        0u);
    EXPECT_NE(text.find("\n<is_3D> 1 </is_3D>\n<calibration_mode> 0 </calibration_mode>\n"),
              std::string::npos);
    EXPECT_NE(text.find("<priors_ids_to_exclude>\n<interval> 3 9 </interval>\n<interval> 12 12 </interval>\n"
                        "</priors_ids_to_exclude>\n<passive_reference>\n2\n0.5 0.25\n0.75 0.125\n"
                        "</passive_reference>\n <version> 2 </version>\n</calibration_3d_interface>\n"),
              std::string::npos);
    EXPECT_NE(text.find(" <lens_K1> -0.0625 </lens_K1>\n <lens_K2> 0.03125 </lens_K2>\n"), std::string::npos);
    EXPECT_NE(text.find("0 0 0 1</plan_projection>\n<transformation_freeze>\n"), std::string::npos);

    const calibration_3d_interface read = read_text(text + "next");
    EXPECT_EQ(text_of(read), text);
    EXPECT_EQ(read.is_active, record.is_active);
    EXPECT_EQ(read.current_point, 3);
    EXPECT_TRUE(read.is_usable());
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // A copy is deep: changing it leaves the original.
    calibration_3d_interface copy = read;
    copy.points_3d[0] = {9, 9, 9};
    copy.priors_ids_to_exclude.clear();
    EXPECT_EQ(text_of(read), text);
}

TEST_F(record_test, values_that_are_not_numbers_are_written_as_zero)
{
    calibration_3d_interface record;
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    record.points_3d = {{nan, 1, inf}};
    record.pixels = {{0.5, -inf, 1}};
    record.is_active = {true};
    record.c_err = nan;
    record.glfp = inf;
    record.lens_shift = {nan, 0.5};
    record.affine_matrix(1, 2) = inf;
    const std::string text = text_of(record);
    EXPECT_NE(text.find("<points_3d_list>\n0 1 0 \n"), std::string::npos);
    EXPECT_NE(text.find("<pixels_list>\n0.5 0 1 \n"), std::string::npos);
    EXPECT_NE(text.find("<c_err> 0 </c_err>"), std::string::npos);
    EXPECT_NE(text.find("<glfp> 0 </glfp>"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    // The rest of the element still reads.
    const calibration_3d_interface read = read_text(text);
    EXPECT_EQ(read.points_3d.size(), 1u);
    EXPECT_EQ(read.lens_shift, vector2d(0.0, 0.5));
}

TEST_F(record_test, version_one_recomputes_the_derived_matrices)
{
    const calibration_3d_interface record = filled_record();
    affine_3x4 stale;
    stale.set_identity();
    stale(0, 3) = 7;
    calibration_3d_interface stored = record;
    stored.affine_inverse_matrix = stale;
    stored.gl_modelview_matrix = stale;
    stored.gl_projection_matrix(0, 1) = 5;
    const std::string version2 = text_of(stored);

    const calibration_3d_interface kept = read_text(version2);
    EXPECT_EQ(kept.affine_inverse_matrix, stale);
    EXPECT_EQ(kept.gl_modelview_matrix, stale);
    EXPECT_EQ(kept.gl_projection_matrix(0, 1), 5);

    const calibration_3d_interface recomputed = read_text(replace_element(version2, "version", ""));
    const affine_3x4 inverse = recomputed.affine_matrix.inverse();
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(recomputed.affine_inverse_matrix.data_[k], inverse.data_[k], 1e-9);
    math::matrix_4x4 gl_projection;
    affine_3x4 gl_modelview;
    projection_to_gl(recomputed.affine_matrix, gl_projection, gl_modelview);
    EXPECT_EQ(recomputed.gl_modelview_matrix, gl_modelview);
    EXPECT_EQ(recomputed.gl_projection_matrix, gl_projection);
}

TEST_F(record_test, points_without_matrices_solve_again_in_automatic_mode_only)
{
    const test::known_camera k = test::make_known_camera({0.2, 0.5, 2.5}, {0, 0.1, 0}, 35.0, 1.5);
    const calibration_3d_interface solved = test::make_solved_record(k);
    ASSERT_TRUE(solved.is_3D);
    std::string text = text_of(solved);
    for (const char* tag :
         {"affine_matrix", "affine_inverse_matrix", "gl_projection_matrix", "gl_modelview_matrix"})
        text = replace_element(text, tag, "");
    text = replace_element(text, "is_3D", "");

    const calibration_3d_interface automatic = read_text(text);
    EXPECT_TRUE(automatic.is_3D);
    EXPECT_LT(automatic.c_err, 1e-5);
    for (size_t i = 0; i < k.points.size(); ++i)
    {
        const vector3d q = math::transform_point(automatic.affine_matrix, k.points[i]);
        EXPECT_NEAR(q.x() / q.z(), k.pixels[i].x(), 1e-5);
        EXPECT_NEAR(q.y() / q.z(), k.pixels[i].y(), 1e-5);
    }

    const calibration_3d_interface manual =
        read_text(replace_element(text, "calibration_mode", "<calibration_mode> 1 </calibration_mode>"));
    EXPECT_FALSE(manual.is_3D);
    affine_3x4 identity;
    identity.set_identity();
    EXPECT_EQ(manual.affine_matrix, identity);
}

TEST_F(record_test, reading_rules_for_the_older_and_odd_entries)
{
    const calibration_3d_interface record = filled_record();
    const std::string text = text_of(record);

    // <rev> negates both affine matrices after everything else.
    const calibration_3d_interface reversed =
        read_text(replace_element(text, "version", "<rev> 1 </rev> <version> 2 </version>"));
    for (int k = 0; k < 12; ++k)
    {
        EXPECT_EQ(reversed.affine_matrix.data_[k], -read_text(text).affine_matrix.data_[k]);
        EXPECT_EQ(reversed.affine_inverse_matrix.data_[k], -read_text(text).affine_inverse_matrix.data_[k]);
    }

    // <id> inside the exclusions is the interval (id, id), written back as one.
    const calibration_3d_interface ids =
        read_text(replace_element(text, "priors_ids_to_exclude",
                                  "<priors_ids_to_exclude> <id> 7 </id> <skipped> </priors_ids_to_exclude>"));
    EXPECT_EQ(ids.priors_ids_to_exclude, (std::map<int32_t, int32_t>{{7, 7}}));
    EXPECT_NE(text_of(ids).find("<interval> 7 7 </interval>"), std::string::npos);

    // <plan_projection> is written but never restored.
    calibration_3d_interface other;
    other.plan_projection(1, 1) = 3;
    std::istringstream in(text);
    other.read(in);
    EXPECT_EQ(other.plan_projection(1, 1), 3);
    EXPECT_EQ(other.plan_projection(0, 3), 0);

    // The oldest point list is consumed without adding points.
    const calibration_3d_interface old = read_text(
        "<calibration_3d_interface> <points_list> <point_list_iter> 0 1 2 3 0.5 0.5 1 </point_list_iter> "
        "</points_list> </calibration_3d_interface>");
    EXPECT_TRUE(old.points_3d.empty());
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // A foreign first token leaves the stream and the record.
    calibration_3d_interface untouched = record;
    std::istringstream foreign("<view_control> 1 2");
    untouched.read(foreign);
    EXPECT_EQ(foreign.tellg(), 0);
    EXPECT_EQ(text_of(untouched), text);
}

TEST_F(record_test, lists_from_a_file_stay_the_same_length_and_bounded)
{
    const calibration_3d_interface record = filled_record();
    const std::string text = text_of(record);

    // One pixel short: all three lists are emptied, so flags without points
    // can no longer make the calibration usable.
    std::string short_pixels = text;
    const size_t list = short_pixels.find("<pixels_list>\n") + 14;
    const size_t first_end =
        short_pixels.find(' ', short_pixels.find(' ', short_pixels.find(' ', list) + 1) + 1);
    short_pixels.erase(list, first_end + 1 - list);
    const calibration_3d_interface mismatched = read_text(short_pixels);
    EXPECT_TRUE(mismatched.points_3d.empty());
    EXPECT_TRUE(mismatched.pixels.empty());
    EXPECT_TRUE(mismatched.is_active.empty());
    EXPECT_FALSE(mismatched.is_usable());
    EXPECT_EQ(mismatched.current_point, 0);

    // A huge count sizes nothing: reading stops at the first missing value.
    const calibration_3d_interface huge = read_text("<calibration_3d_interface>\n<points_3d_size> 2000000000 "
                                                    "</points_3d_size>\n<points_3d_list>\n1 2 3 4 5 6 "
                                                    "\n</points_3d_list>\n</calibration_3d_interface>\n");
    EXPECT_TRUE(huge.points_3d.empty()) << "the lists disagree, so none is kept";
    EXPECT_TRUE(logged("token == \"</calibration_3d_interface>\""));

    const calibration_3d_interface passive =
        read_text("<calibration_3d_interface> <passive_reference>\n4000000000\n0.5 0.5\n</passive_reference> "
                  "</calibration_3d_interface>");
    EXPECT_EQ(passive.passive_reference.size(), 1u);

    // The current point: past the end and negative both read as 0.
    for (const int value : {10, 11, -1, -5, 9})
    {
        const calibration_3d_interface read = read_text(replace_element(
            text, "current_point", "<current_point> " + std::to_string(value) + " </current_point>"));
        EXPECT_EQ(read.current_point, value == 9 ? 9 : 0) << value;
    }
}

TEST_F(record_test, usability_counts_active_points_in_automatic_mode)
{
    const struct
    {
        int active;
        int mode;
        bool has_lens_shift;
        bool usable;
        bool valid;
    } cases[] = {{3, 0, true, false, false}, {4, 0, true, true, true},    {7, 0, false, true, true},
                 {4, 1, true, false, true},  {4, 1, false, false, false}, {9, 2, true, false, false}};
    for (const auto& c : cases)
    {
        calibration_3d_interface record;
        record.points_3d.assign(9, {});
        record.pixels.assign(9, {});
        record.is_active.assign(9, false);
        for (int i = 0; i < c.active; ++i)
            record.is_active[size_t(i)] = true;
        record.calibration_mode = c.mode;
        record.has_lens_shift = c.has_lens_shift;
        EXPECT_EQ(record.count_active_points(), c.active);
        EXPECT_EQ(record.is_usable(), c.usable) << c.active << " " << c.mode;
        EXPECT_EQ(record.is_valid(), c.valid) << c.active << " " << c.mode;
    }
    calibration_3d_interface lens;
    EXPECT_FALSE(lens.has_lens_distortion());
    lens.lens_type = 1;
    EXPECT_TRUE(lens.has_lens_distortion());
    lens.lens_type = 0;
    lens.lens_K2 = 0.1;
    EXPECT_TRUE(lens.has_lens_distortion());
}

TEST_F(record_test, the_projection_takes_its_depth_terms_from_the_far_plane)
{
    const test::known_camera k = test::make_known_camera({0, 0, 4}, {0, 0, 0}, 30.0, 1.0);
    calibration_3d_interface record = test::make_solved_record(k);
    ASSERT_TRUE(record.is_3d());
    // The far plane reaches the farthest box corner in front of the projector.
    double farthest = 0.0;
    for (const vector3d& p : k.points)
        farthest = std::max(farthest,
                            std::sqrt((p.x() - 0) * (p.x() - 0) + p.y() * p.y() + (p.z() - 4) * (p.z() - 4)));
    EXPECT_NEAR(record.glfp, farthest, 1e-6);

    record.glfp = 50.0;
    const math::matrix_4x4 p = record.get_projection_matrix(0.5, 1234.0);
    EXPECT_DOUBLE_EQ(p(2, 2), -(50.0 + 0.5) / (50.0 - 0.5));
    EXPECT_DOUBLE_EQ(p(2, 3), -(2.0 * 50.0 * 0.5) / (50.0 - 0.5));

    // A far plane not beyond the near plane keeps the terms, reported once.
    for (const double far : {0.5, 0.25, -3.0})
    {
        record.glfp = far;
        const math::matrix_4x4 kept = record.get_projection_matrix(0.5, 10.0);
        EXPECT_EQ(kept(2, 2), p(2, 2));
        EXPECT_TRUE(std::isfinite(kept(2, 3)));
    }
    int reports = 0;
    for (const auto& m : messages())
        reports += m.message.find("is not beyond the near plane") != std::string::npos;
    EXPECT_EQ(reports, 1);

    // Manual mode and records without a 3D solution hand the matrix as it is.
    calibration_3d_interface manual = record;
    manual.calibration_mode = 1;
    manual.glfp = 80;
    EXPECT_EQ(manual.get_projection_matrix(0.1, 1.0)(2, 2), p(2, 2));
}

TEST_F(record_test, solving_needs_six_points_off_one_plane)
{
    const test::known_camera k = test::make_known_camera({1, 1, 3}, {0, 0, 0}, 45.0, 4.0 / 3.0);
    calibration_3d_interface record;
    record.set_pose_transform(sample_matrix(2));
    record.points_3d = k.points;
    record.pixels = k.pixels;
    record.is_active.assign(k.points.size(), false);
    for (int i = 0; i < 3; ++i)
        record.is_active[size_t(i)] = true;
    record.current_point = 42;
    record.update();
    EXPECT_FALSE(record.is_3D);
    EXPECT_EQ(record.c_err, -1.0);
    EXPECT_EQ(record.current_point, int(k.points.size()) - 1);
    affine_3x4 identity;
    identity.set_identity();
    EXPECT_EQ(record.pose_transform, identity) << "every solve starts from the identity pose";

    // Eight points of one plane: no 3D solve here (the plane solve comes with
    // the calibration tools).
    calibration_3d_interface plane;
    for (int i = 0; i < 8; ++i)
    {
        const vector3d p(0.1 * i - 0.3, 0.05 * (i % 3), 0.0);
        const vector3d q = math::transform_point(k.projection, p);
        plane.points_3d.push_back(p);
        plane.pixels.push_back({q.x() / q.z(), q.y() / q.z(), 1.0});
        plane.is_active.push_back(true);
    }
    EXPECT_FALSE(plane.has_non_coplanar_points());
    plane.update();
    EXPECT_FALSE(plane.is_3D);

    // Lists of different lengths are refused with the record unchanged.
    calibration_3d_interface broken = test::make_solved_record(k);
    const affine_3x4 before = broken.affine_matrix;
    broken.pixels.pop_back();
    broken.update();
    EXPECT_EQ(broken.affine_matrix, before);
    EXPECT_TRUE(logged("could not compute calibration, inconsistency in points lists."));
}

TEST_F(record_test, current_point_edits_check_their_index)
{
    calibration_3d_interface record;
    record.set_points({{0, 0, -1}, {1, 0, 0}, {0, 1, 1}}, {{1, 1, 1}}, true);
    ASSERT_EQ(record.points_3d.size(), 3u);
    EXPECT_EQ(record.pixels[1], vector3d(0, 0, 1));
    EXPECT_EQ(record.count_active_points(), 0);

    record.select_point_wrapped(3);
    EXPECT_EQ(record.get_current_point(), 0);
    record.select_point_wrapped(-1);
    EXPECT_EQ(record.get_current_point(), 2);

    record.set_current_pixel_state(true, {0.25, 0.75});
    EXPECT_EQ(record.pixels[2], vector3d(0.25, 0.75, 1));
    record.set_current_pixel_state(true, {0.5, 0.5});
    EXPECT_EQ(record.pixels[2], vector3d(0.25, 0.75, 1)) << "already active: nothing changes";
    record.set_current_point_3d({4, 5, 6});
    EXPECT_EQ(record.points_3d[2], vector3d(4, 5, 6));
    record.set_current_pixel({0.1, 0.2, 0.3}, false);
    EXPECT_EQ(record.get_current_pixel(), vector3d(0.1, 0.2, 0.3));

    const size_t before = messages_at(log_level_error).size();
    record.select_point(7);
    record.set_current_point_3d({9, 9, 9});
    record.set_current_pixel({9, 9, 9}, true);
    record.set_current_pixel_state(false, {9, 9});
    EXPECT_EQ(record.get_current_pixel(), vector3d(0, 0, 0));
    EXPECT_GT(messages_at(log_level_error).size(), before);
    for (const vector3d& p : record.points_3d)
        EXPECT_NE(p, vector3d(9, 9, 9));

    calibration_3d_interface empty;
    empty.select_point_wrapped(2);
    EXPECT_EQ(empty.get_current_point(), 0);
}

TEST_F(record_test, set_points_sorts_by_azimuth_then_height)
{
    calibration_3d_interface record;
    // Azimuths atan2(x, z): a and b within 0.01 of each other, c further.
    const vector3d a(0.0, 2.0, 1.0), b(0.005, 1.0, 1.0), c(-1.0, 5.0, 1.0);
    record.set_points({a, b, c}, {}, false);
    EXPECT_EQ(record.points_3d, (std::vector<vector3d>{c, b, a}));
}

TEST_F(record_test, the_lens_and_the_projection_of_single_points)
{
    calibration_3d_interface c; // unsolved: K is the identity
    // A switched-off lens returns the pixel as it is.
    EXPECT_EQ(c.distort_pixel({0.3, 0.4}), (vector2d{0.3, 0.4}));
    c.lens_K1 = 0.1; // r = 0.5: 1 + 0.1 r^2 = 1.025
    const vector2d d = c.distort_pixel({0.3, 0.4});
    EXPECT_NEAR(d[0], 0.3075, 1e-15);
    EXPECT_NEAR(d[1], 0.41, 1e-15);
    c.lens_K1 = 0.0;
    c.lens_type = 1; // fisheye even without coefficients: q atan(r) / r
    const vector2d f = c.distort_pixel({0.3, 0.4});
    EXPECT_NEAR(f[0], 0.3 * std::atan(0.5) / 0.5, 1e-15);
    EXPECT_NEAR(f[1], 0.4 * std::atan(0.5) / 0.5, 1e-15);
    c.lens_type = 0;

    // Division by w, which a zero w skips; the freeze applies on request.
    c.affine_matrix.set_identity();
    c.transformation_freeze.set_identity();
    c.transformation_freeze(0, 3) = 1.0;
    EXPECT_EQ(c.project_point({2, 4, 2}, false, false), (vector3d{1, 2, 2}));
    EXPECT_EQ(c.project_point({2, 4, 2}, true, false), (vector3d{1.5, 2, 2}));
    EXPECT_EQ(c.project_point({2, 4, 0}, false, false), (vector3d{2, 4, 0}));
    // What is not finite gives zeros; the first one is not reported.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(c.project_point({nan, 1, 1}, false, false), (vector3d{0, 0, 0}));
    EXPECT_EQ(c.project_point({1, 1, nan}, false, false), (vector3d{0, 0, 0}));
    EXPECT_FALSE(logged("Point projection infinite or nan detected"));
}

} // namespace
} // namespace krel::calibration_tools
