#include "krel/io/dmx/dmx_manager.h"
#include "krel/krel_assert.h"
#include "krel/sg/primitive.h"
#include "krel/sg/sg_xml.h"
#include "krel/sg/view_control.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <string>

namespace krel::sg
{

namespace
{

using math::affine_3x4;
using math::vector2d;
using math::vector3d;

constexpr const char* source_file = "krel/sg/view_control";

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

void read_vector(std::istream& is, vector2d& value, const char* closing)
{
    math::read_vector2(is, value);
    xml::check_close(is, closing, source_file);
}

void read_vector(std::istream& is, vector3d& value, const char* closing)
{
    math::read_vector3(is, value);
    xml::check_close(is, closing, source_file);
}

void write_scalar(std::ostream& os, const char* tag, double value, bool leading_blank)
{
    if (leading_blank)
        os << ' ';
    os << '<' << tag << "> ";
    xml::write_double(os, value);
    os << " </" << tag << ">\n";
}

void write_vector_line(std::ostream& os, const char* tag, const vector3d& value)
{
    os << '<' << tag << "> ";
    xml::write_vector(os, value);
    os << " </" << tag << ">\n";
}

// The text of a one-line value: a line break would end it early.
void write_line_text(std::ostream& os, const std::string& text)
{
    for (const char c : text)
        os << (c == '\n' || c == '\r' ? ' ' : c);
}

} // namespace

void write_fix_data(std::ostream& os, const fix_data& record)
{
    os << "<fix_data>\n\n<name>\n";
    write_line_text(os, record.name);
    os << "\n</name>\n\n<id>\n" << record.id << "\n</id>\n\n<pan>\n";
    xml::write_double(os, record.pan);
    os << "\n</pan>\n\n<tilt_v2>\n";
    xml::write_double(os, record.tilt_v2);
    os << "\n</tilt_v2>\n<pee>\n";
    xml::write_double(os, record.pee);
    os << "</pee>\n<pe>\n";
    xml::write_matrix(os, record.pe);
    os << "</pe>\n<bpd>\n";
    record.bpd.write(os);
    os << "\n</bpd>\n";
    for (const linked_item& item : record.linked_ids)
        os << "<vis_iter_v2>\n<vs>\n\n<id>\n"
           << item.id << "\n</id>\n\n<blocker>\n"
           << (item.blocker ? 1 : 0) << "\n</blocker>\n</vs>\n\n</vis_iter_v2>\n";
    os << "</fix_data>\n";
}

void read_linked_item(std::istream& is, linked_item& item)
{
    if (!xml::read_open_tag(is, "<vs>"))
        return;
    std::string token;
    while (is >> token && token != "</vs>")
    {
        if (token == "<id>")
            read_value(is, item.id, "</id>");
        else if (token == "<blocker>")
            read_value(is, item.blocker, "</blocker>");
    }
    xml::check_token(token, "</vs>", source_file);
}

void read_fix_data(std::istream& is, fix_data& record)
{
    if (!xml::read_open_tag(is, "<fix_data>"))
        return;
    record.linked_ids.clear();
    std::string token;
    while (is >> token && token != "</fix_data>")
    {
        if (token == "<name>")
            record.name = xml::read_text(is, "</name>", source_file, "no name");
        else if (token == "<id>")
            read_value(is, record.id, "</id>");
        else if (token == "<pan>")
            read_value(is, record.pan, "</pan>");
        else if (token == "<tilt_v2>")
            read_value(is, record.tilt_v2, "</tilt_v2>");
        else if (token == "<pee>")
            read_value(is, record.pee, "</pee>");
        else if (token == "<tilt>")
        {
            // Older files stored the tilt from the bottom of the fixture's range.
            double tilt = 0.0;
            read_value(is, tilt, "</tilt>");
            record.tilt_v2 =
                tilt + io::dmx::dmx_manager::instance()->get_fixture_pan_tilt_range(record.id)[0];
        }
        else if (token == "<pe>")
        {
            xml::read_matrix(is, record.pe);
            xml::check_close(is, "</pe>", source_file);
        }
        else if (token == "<bpd>")
        {
            record.bpd.read(is);
            xml::check_close(is, "</bpd>", source_file);
        }
        else if (token == "<vis_iter>")
        {
            linked_item item;
            read_value(is, item.id, "</vis_iter>");
            record.linked_ids.push_back(item);
        }
        else if (token == "<vis_iter_v2>")
        {
            linked_item item;
            read_linked_item(is, item);
            record.linked_ids.push_back(item);
            xml::check_close(is, "</vis_iter_v2>", source_file);
        }
    }
    xml::check_token(token, "</fix_data>", source_file);
}

void write_view_control(std::ostream& os, const view_control& view)
{
    os << "<view_control>\n<frame> ";
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            xml::write_double(os, view.frame_(r, c));
            if (c < 3)
                os << ' ';
        }
        if (r < 2)
            os << '\n';
    }
    os << " </frame>\n";
    write_scalar(os, "pan", view.pan_, false);
    write_scalar(os, "tilt", view.tilt_, false);
    write_scalar(os, "distance", view.distance_, false);
    write_vector_line(os, "view_eye", view.get_eye());
    write_vector_line(os, "view_look_at", view.get_target_position());
    const vector3d up(view.frame_(0, 1), view.frame_(1, 1), view.frame_(2, 1));
    write_vector_line(os, "view_up_vector", up);
    os << "<up_vector_locked> " << (up == vector3d(0.0, 1.0, 0.0) ? 1 : 0) << " </up_vector_locked>\n";
    os << "<c_offset> ";
    xml::write_vector(os, view.c_offset_);
    os << " </c_offset>\n";
    write_scalar(os, "overscan", view.overscan_, false);
    write_scalar(os, "view_fovy", view.view_fovy_, false);
    write_scalar(os, "ortho_width", view.ortho_width_, false);
    write_scalar(os, "ortho_height", view.ortho_height_, false);
    write_scalar(os, "view_aspect_ratio", view.view_aspect_ratio_, false);
    write_scalar(os, "pyramid_length", view.pyramid_length_, true);
    write_scalar(os, "max_plength", view.max_plength_, true);
    os << " <portrait_mode> " << (view.portrait_mode_ ? 1 : 0) << " </portrait_mode>\n";
    os << " <projection_mode> " << view.projection_mode_ << " </projection_mode>\n";
    write_scalar(os, "fmin", view.fmin_, true);
    write_scalar(os, "fmax", view.fmax_, true);
    write_scalar(os, "gl_near", view.gl_near_, true);
    write_scalar(os, "gl_far", view.gl_far_, true);
    os << " <prim_ref_id> " << view.prim_ref_id_ << " </prim_ref_id>\n";
    os << " <calib_interface> ";
    view.calib_interface_.write(os);
    os << " </calib_interface>\n<vis_iter_v2>\n";
    write_fix_data(os, view.fix_data_);
    os << "\n</vis_iter_v2>\n</view_control>\n";
}

void read_view_control(std::istream& is, view_control& view)
{
    if (!xml::read_open_tag(is, "<view_control>"))
        return;
    view.fix_data_.linked_ids.clear();
    vector3d eye, target, up;
    bool frame_read = false;

    std::string token;
    while (is >> token && token != "</view_control>")
    {
        if (token == "<frame>")
        {
            for (double& v : view.frame_.data_)
                is >> v;
            xml::check_close(is, "</frame>", source_file);
            frame_read = true;
        }
        else if (token == "<pan>")
            read_value(is, view.pan_, "</pan>");
        else if (token == "<tilt>")
            read_value(is, view.tilt_, "</tilt>");
        else if (token == "<distance>")
            read_value(is, view.distance_, "</distance>");
        else if (token == "<c_offset>")
            read_vector(is, view.c_offset_, "</c_offset>");
        else if (token == "<overscan>")
            read_value(is, view.overscan_, "</overscan>");
        else if (token == "<view_fovy>")
            read_value(is, view.view_fovy_, "</view_fovy>");
        else if (token == "<ortho_width>")
            read_value(is, view.ortho_width_, "</ortho_width>");
        else if (token == "<ortho_height>")
            read_value(is, view.ortho_height_, "</ortho_height>");
        else if (token == "<view_aspect_ratio>")
            read_value(is, view.view_aspect_ratio_, "</view_aspect_ratio>");
        else if (token == "<pyramid_length>")
            read_value(is, view.pyramid_length_, "</pyramid_length>");
        else if (token == "<max_plength>")
            read_value(is, view.max_plength_, "</max_plength>");
        else if (token == "<fmin>")
            read_value(is, view.fmin_, "</fmin>");
        else if (token == "<fmax>")
            read_value(is, view.fmax_, "</fmax>");
        else if (token == "<gl_near>")
            read_value(is, view.gl_near_, "</gl_near>");
        else if (token == "<gl_far>")
            read_value(is, view.gl_far_, "</gl_far>");
        else if (token == "<portrait_mode>")
            read_value(is, view.portrait_mode_, "</portrait_mode>");
        else if (token == "<use_custom_matrix>")
            read_value(is, view.use_custom_matrix_, "</use_custom_matrix>");
        else if (token == "<projection_mode>")
            read_value(is, view.projection_mode_, "</projection_mode>");
        else if (token == "<prim_ref_id>")
            read_value(is, view.prim_ref_id_, "</prim_ref_id>");
        else if (token == "<view_eye>")
            read_vector(is, eye, "</view_eye>");
        else if (token == "<view_look_at>")
            read_vector(is, target, "</view_look_at>");
        else if (token == "<view_up_vector>")
            read_vector(is, up, "</view_up_vector>");
        else if (token == "<view_dolly>")
            read_value(is, eye.z(), "</view_dolly>");
        else if (token == "<view_origin_x>")
            read_value(is, eye.x(), "</view_origin_x>");
        else if (token == "<view_origin_y>")
            read_value(is, eye.y(), "</view_origin_y>");
        else if (token == "<view_center_x>")
            read_value(is, target.x(), "</view_center_x>");
        else if (token == "<view_center_y>")
            read_value(is, target.y(), "</view_center_y>");
        else if (token == "<view_center_z>")
            read_value(is, target.z(), "</view_center_z>");
        else if (token == "<vis_iter>")
        {
            linked_item item;
            read_value(is, item.id, "</vis_iter>");
            view.fix_data_.linked_ids.push_back(item);
        }
        else if (token == "<vis_iter_v2>")
        {
            read_fix_data(is, view.fix_data_);
            xml::check_close(is, "</vis_iter_v2>", source_file);
        }
        else if (token == "<calib_interface>")
        {
            view.calib_interface_.read(is);
            xml::check_close(is, "</calib_interface>", source_file);
        }
    }
    xml::check_token(token, "</view_control>", source_file);

    if (frame_read)
        return;
    // Older files: the frame turns +Y onto the up vector and stands at the eye.
    const double angle = std::acos(std::clamp(up.y(), -1.0, 1.0));
    const vector3d axis(up.z(), 0.0, -up.x());
    math::matrix_3x3 rotation;
    rotation.set_identity();
    if (axis != vector3d(0.0, 0.0, 0.0))
        rotation = math::rotation_matrix(angle, math::normalize(axis));
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            view.frame_(r, c) = rotation(r, c);
        view.frame_(r, 3) = eye[r];
    }
    view.look_at(target);
}

} // namespace krel::sg
