#include "krel/calibration_tools/calibration_3d_interface.h"
#include "krel/krel_assert.h"
#include "krel/sg/sg_xml.h"

#include <istream>
#include <ostream>
#include <string>

namespace krel::calibration_tools
{

namespace
{

using math::affine_3x4;
using math::vector2d;
using math::vector3d;

namespace xml = sg::xml;

constexpr const char* source_file = "krel/calibration_tools/calibration_3d_interface";

void write_matrix(std::ostream& os, const math::matrix_4x4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            xml::write_double(os, m(r, c));
            if (c < 3)
                os << ' ';
            else if (r < 3)
                os << '\n';
        }
}

void write_matrix(std::ostream& os, const math::matrix_3x3& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            xml::write_double(os, m(r, c));
            if (c < 2)
                os << ' ';
            else if (r < 2)
                os << '\n';
        }
}

// " <tag> " value " </tag>\n".
template <typename Writer>
void write_line(std::ostream& os, const char* tag, bool leading_blank, Writer&& value)
{
    if (leading_blank)
        os << ' ';
    os << '<' << tag << "> ";
    value();
    os << " </" << tag << ">\n";
}

void write_double_line(std::ostream& os, const char* tag, double value, bool leading_blank)
{
    write_line(os, tag, leading_blank, [&] { xml::write_double(os, value); });
}

void write_int_line(std::ostream& os, const char* tag, long long value, bool leading_blank)
{
    write_line(os, tag, leading_blank, [&] { os << value; });
}

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

void read_flag(std::istream& is, bool& value, const char* closing)
{
    int number = value ? 1 : 0;
    is >> number;
    value = number != 0;
    xml::check_close(is, closing, source_file);
}

void read_matrix_4x4(std::istream& is, math::matrix_4x4& m, const char* closing)
{
    math::matrix_4x4 read;
    read.set_identity();
    for (double& v : read.data_)
        is >> v;
    m = read;
    xml::check_close(is, closing, source_file);
}

void read_top_rows(std::istream& is, affine_3x4& m, const char* closing)
{
    xml::read_matrix(is, m);
    xml::check_close(is, closing, source_file);
}

void read_vector(std::istream& is, vector2d& v, const char* closing)
{
    math::read_vector2(is, v);
    xml::check_close(is, closing, source_file);
}

void read_vector(std::istream& is, vector3d& v, const char* closing)
{
    math::read_vector3(is, v);
    xml::check_close(is, closing, source_file);
}

// Up to `count` triples; stops at the first value that cannot be read, so a
// count from a file never sizes anything by itself.
void read_triples(std::istream& is, long long count, std::vector<vector3d>& out)
{
    for (long long i = 0; i < count; ++i)
    {
        vector3d v;
        if (!(is >> v[0] >> v[1] >> v[2]))
            return;
        out.push_back(v);
    }
}

} // namespace

std::ostream& calibration_3d_interface::write(std::ostream& os) const
{
    KREL_ASSERT(points_3d.size() == pixels.size());
    KREL_ASSERT(points_3d.size() == is_active.size());

    os << "<calibration_3d_interface>\n";
    write_int_line(os, "points_3d_size", static_cast<long long>(points_3d.size()), false);
    write_int_line(os, "current_point", current_point, false);
    os << "<pose_transform> ";
    xml::write_matrix(os, pose_transform);
    os << " </pose_transform>\n<pose_inv> ";
    xml::write_matrix(os, pose_inv);
    os << " </pose_inv>\n<affine_matrix>\n";
    xml::write_matrix(os, affine_matrix);
    os << "\n</affine_matrix>\n\n<affine_inverse_matrix>\n";
    xml::write_matrix(os, affine_inverse_matrix);
    os << "\n</affine_inverse_matrix>\n\n<gl_projection_matrix>\n";
    write_matrix(os, gl_projection_matrix);
    os << "\n</gl_projection_matrix>\n\n<gl_modelview_matrix>\n";
    xml::write_matrix(os, gl_modelview_matrix);
    os << "\n</gl_modelview_matrix>\n";
    write_int_line(os, "is_3D", is_3D ? 1 : 0, false);
    write_int_line(os, "calibration_mode", calibration_mode, false);
    write_int_line(os, "linked_fixture_id", linked_fixture_id, false);
    write_double_line(os, "c_err", c_err, false);
    write_double_line(os, "p_err", p_err, false);
    os << "<points_3d_list>\n";
    for (const vector3d& p : points_3d)
        for (int k = 0; k < 3; ++k)
        {
            xml::write_double(os, p[k]);
            os << ' ';
        }
    os << "\n</points_3d_list>\n<pixels_list>\n";
    for (const vector3d& p : pixels)
        for (int k = 0; k < 3; ++k)
        {
            xml::write_double(os, p[k]);
            os << ' ';
        }
    os << "\n</pixels_list>\n<is_active_list>\n";
    for (const bool flag : is_active)
        os << (flag ? 1 : 0) << ' ';
    os << "\n</is_active_list>\n<plan_projection>\n";
    write_matrix(os, plan_projection);
    os << "</plan_projection>\n<transformation_freeze>\n";
    xml::write_matrix(os, transformation_freeze);
    os << "</transformation_freeze>\n";

    write_double_line(os, "lens_K1", lens_K1, true);
    write_double_line(os, "lens_K2", lens_K2, true);
    write_int_line(os, "lens_type", lens_type, true);
    write_double_line(os, "glfp", glfp, true);
    write_line(os, "bmin", true, [&] { xml::write_vector(os, bmin); });
    write_line(os, "bmax", true, [&] { xml::write_vector(os, bmax); });
    write_int_line(os, "has_lens_shift", has_lens_shift ? 1 : 0, true);
    write_line(os, "lens_shift", true, [&] { xml::write_vector(os, lens_shift); });
    write_double_line(os, "pixel_width", pixel_width, true);
    write_int_line(os, "priors_transformation_visible", priors_transformation_visible ? 1 : 0, true);
    write_int_line(os, "priors_edit_transformation", priors_edit_transformation ? 1 : 0, true);
    write_int_line(os, "priors_use_transformation", priors_use_transformation ? 1 : 0, true);
    write_int_line(os, "priors_transformation_selection", priors_transformation_selection, true);
    write_line(os, "priors_position", true, [&] { xml::write_vector(os, priors_position); });
    write_line(os, "priors_orientation", true, [&] { write_matrix(os, priors_orientation); });
    write_double_line(os, "priors_position_deviation", priors_position_deviation, true);
    write_double_line(os, "priors_orientation_deviation", priors_orientation_deviation, true);
    write_int_line(os, "priors_position_rigid_point_id", priors_position_rigid_point_id, true);
    write_int_line(os, "priors_lens_type", priors_lens_type, true);
    write_int_line(os, "priors_focal_mode", priors_focal_mode, true);
    write_double_line(os, "priors_focal_length", priors_focal_length, true);
    write_double_line(os, "priors_focal_length_deviation", priors_focal_length_deviation, true);
    write_int_line(os, "priors_use_lens_shift", priors_use_lens_shift ? 1 : 0, true);
    write_line(os, "priors_lens_shift", true, [&] { xml::write_vector(os, priors_lens_shift); });
    write_line(os, "priors_lens_shift_deviation", true,
               [&] { xml::write_vector(os, priors_lens_shift_deviation); });
    write_int_line(os, "lens_distortion", lens_distortion ? 1 : 0, true);
    write_line(os, "priors_lens_distortion", true, [&] { xml::write_vector(os, priors_lens_distortion); });
    write_line(os, "priors_lens_distortion_deviation", true,
               [&] { xml::write_vector(os, priors_lens_distortion_deviation); });
    write_int_line(os, "priors_role", priors_role, true);

    os << "<priors_ids_to_exclude>\n";
    for (const auto& [first, last] : priors_ids_to_exclude)
        os << "<interval> " << first << ' ' << last << " </interval>\n";
    os << "</priors_ids_to_exclude>\n<passive_reference>" << std::endl
       << passive_reference.size() << std::endl;
    for (const vector2d& p : passive_reference)
    {
        xml::write_vector(os, p);
        os << std::endl;
    }
    os << "</passive_reference>" << std::endl;
    os << " <version> 2 </version>\n</calibration_3d_interface>\n";
    return os;
}

void calibration_3d_interface::read(std::istream& is)
{
    if (!xml::read_open_tag(is, "<calibration_3d_interface>"))
        return;
    points_3d.clear();
    pixels.clear();
    is_active.clear();
    priors_ids_to_exclude.clear();
    long long count = 0;
    affine_3x4 pose, pose_inverse;
    pose.set_identity();
    pose_inverse.set_identity();
    bool pose_read = false, pose_inverse_read = false;
    bool solve = true, reverse = false;
    int version = 1;

    std::string token;
    while (is >> token && token != "</calibration_3d_interface>")
    {
        if (token == "<points_3d_size>")
            read_value(is, count, "</points_3d_size>");
        else if (token == "<current_point>")
            read_value(is, current_point, "</current_point>");
        else if (token == "<pose_transform>")
        {
            read_top_rows(is, pose, "</pose_transform>");
            pose_read = true;
        }
        else if (token == "<pose_inv>")
        {
            read_top_rows(is, pose_inverse, "</pose_inv>");
            pose_inverse_read = true;
        }
        else if (token == "<points_3d_list>")
        {
            read_triples(is, count, points_3d);
            xml::check_close(is, "</points_3d_list>", source_file);
        }
        else if (token == "<pixels_list>")
        {
            read_triples(is, count, pixels);
            xml::check_close(is, "</pixels_list>", source_file);
        }
        else if (token == "<is_active_list>")
        {
            for (long long i = 0; i < count; ++i)
            {
                bool flag = false;
                if (!(is >> flag))
                    break;
                is_active.push_back(flag);
            }
            xml::check_close(is, "</is_active_list>", source_file);
        }
        else if (token == "<transformation_freeze>")
        {
            affine_3x4 m;
            read_top_rows(is, m, "</transformation_freeze>");
            set_transformation_freeze(m, false);
        }
        else if (token == "<affine_matrix>")
        {
            affine_3x4 m;
            read_top_rows(is, m, "</affine_matrix>");
            set_affine_matrix(m);
            solve = false;
        }
        else if (token == "<affine_inverse_matrix>")
        {
            read_top_rows(is, affine_inverse_matrix, "</affine_inverse_matrix>");
            solve = false;
        }
        else if (token == "<gl_modelview_matrix>")
        {
            read_top_rows(is, gl_modelview_matrix, "</gl_modelview_matrix>");
            solve = false;
        }
        else if (token == "<gl_projection_matrix>")
        {
            read_matrix_4x4(is, gl_projection_matrix, "</gl_projection_matrix>");
            solve = false;
        }
        else if (token == "<rev>")
            read_value(is, reverse, "</rev>");
        else if (token == "<is_3D>")
            read_value(is, is_3D, "</is_3D>");
        else if (token == "<priors_transformation_visible>")
            read_value(is, priors_transformation_visible, "</priors_transformation_visible>");
        else if (token == "<priors_edit_transformation>")
            read_value(is, priors_edit_transformation, "</priors_edit_transformation>");
        else if (token == "<priors_use_transformation>")
            read_value(is, priors_use_transformation, "</priors_use_transformation>");
        else if (token == "<has_lens_shift>")
            read_flag(is, has_lens_shift, "</has_lens_shift>");
        else if (token == "<lens_distortion>")
            read_flag(is, lens_distortion, "</lens_distortion>");
        else if (token == "<priors_use_lens_shift>")
            read_flag(is, priors_use_lens_shift, "</priors_use_lens_shift>");
        else if (token == "<c_err>")
            read_value(is, c_err, "</c_err>");
        else if (token == "<p_err>")
            read_value(is, p_err, "</p_err>");
        else if (token == "<lens_K1>")
            read_value(is, lens_K1, "</lens_K1>");
        else if (token == "<lens_K2>")
            read_value(is, lens_K2, "</lens_K2>");
        else if (token == "<glfp>")
            read_value(is, glfp, "</glfp>");
        else if (token == "<pixel_width>")
            read_value(is, pixel_width, "</pixel_width>");
        else if (token == "<priors_position_deviation>")
            read_value(is, priors_position_deviation, "</priors_position_deviation>");
        else if (token == "<priors_orientation_deviation>")
            read_value(is, priors_orientation_deviation, "</priors_orientation_deviation>");
        else if (token == "<priors_focal_length>")
            read_value(is, priors_focal_length, "</priors_focal_length>");
        else if (token == "<priors_focal_length_deviation>")
            read_value(is, priors_focal_length_deviation, "</priors_focal_length_deviation>");
        else if (token == "<calibration_mode>")
            read_value(is, calibration_mode, "</calibration_mode>");
        else if (token == "<linked_fixture_id>")
            read_value(is, linked_fixture_id, "</linked_fixture_id>");
        else if (token == "<lens_type>")
            read_value(is, lens_type, "</lens_type>");
        else if (token == "<priors_transformation_selection>")
            read_value(is, priors_transformation_selection, "</priors_transformation_selection>");
        else if (token == "<priors_position_rigid_point_id>")
            read_value(is, priors_position_rigid_point_id, "</priors_position_rigid_point_id>");
        else if (token == "<priors_lens_type>")
            read_value(is, priors_lens_type, "</priors_lens_type>");
        else if (token == "<priors_focal_mode>")
            read_value(is, priors_focal_mode, "</priors_focal_mode>");
        else if (token == "<priors_role>")
            read_value(is, priors_role, "</priors_role>");
        else if (token == "<bmin>")
            read_vector(is, bmin, "</bmin>");
        else if (token == "<bmax>")
            read_vector(is, bmax, "</bmax>");
        else if (token == "<priors_position>")
            read_vector(is, priors_position, "</priors_position>");
        else if (token == "<lens_shift>")
            read_vector(is, lens_shift, "</lens_shift>");
        else if (token == "<priors_lens_shift>")
            read_vector(is, priors_lens_shift, "</priors_lens_shift>");
        else if (token == "<priors_lens_shift_deviation>")
            read_vector(is, priors_lens_shift_deviation, "</priors_lens_shift_deviation>");
        else if (token == "<priors_lens_distortion>")
            read_vector(is, priors_lens_distortion, "</priors_lens_distortion>");
        else if (token == "<priors_lens_distortion_deviation>")
            read_vector(is, priors_lens_distortion_deviation, "</priors_lens_distortion_deviation>");
        else if (token == "<priors_orientation>")
        {
            math::read_matrix3(is, priors_orientation);
            xml::check_close(is, "</priors_orientation>", source_file);
        }
        else if (token == "<priors_ids_to_exclude>")
        {
            while (is >> token && token != "</priors_ids_to_exclude>")
            {
                if (token == "<interval>")
                {
                    int32_t first = 0, last = 0;
                    is >> first >> last;
                    priors_ids_to_exclude.insert({first, last});
                    xml::check_close(is, "</interval>", source_file);
                }
                else if (token == "<id>")
                {
                    int32_t id = 0;
                    is >> id;
                    priors_ids_to_exclude.insert({id, id});
                    xml::check_close(is, "</id>", source_file);
                }
            }
            xml::check_token(token, "</priors_ids_to_exclude>", source_file);
        }
        else if (token == "<passive_reference>")
        {
            unsigned long long positions = 0;
            is >> positions;
            passive_reference.clear();
            for (unsigned long long i = 0; i < positions; ++i)
            {
                vector2d p;
                if (!(is >> p[0] >> p[1]))
                    break;
                passive_reference.push_back(p);
            }
            xml::check_close(is, "</passive_reference>", source_file);
        }
        else if (token == "<version>")
            read_value(is, version, "</version>");
        else if (token == "<points_list>")
        {
            // The oldest form carried its points here; they are not taken over.
            points_3d.clear();
            pixels.clear();
            is_active.clear();
            while (is >> token && token != "</points_list>")
            {
            }
        }
    }
    xml::check_token(token, "</calibration_3d_interface>", source_file);

    if (current_point < 0 || current_point >= static_cast<int32_t>(points_3d.size()))
        current_point = 0;
    if (reverse)
    {
        for (double& v : affine_matrix.data_)
            v = -v;
        for (double& v : affine_inverse_matrix.data_)
            v = -v;
    }
    // The three lists describe the same points: when they disagree none of
    // them can be trusted, and flags without points would still count as a
    // usable calibration.
    if (points_3d.size() != pixels.size() || points_3d.size() != is_active.size())
    {
        points_3d.clear();
        pixels.clear();
        is_active.clear();
        current_point = 0;
    }
    else if (solve)
    {
        update();
        if (current_point < 0)
            current_point = 0;
    }
    if (pose_read)
        pose_transform = pose;
    if (pose_inverse_read)
        pose_inv = pose_inverse;
    if (version == 1)
        set_affine_matrix(affine_matrix);
    update_intrinsics();
}

} // namespace krel::calibration_tools
