#include "krel/gl/gfx.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"
#include "krel/sg/sg_xml.h"
#include "krel/sg/tessik_primitive.h"

#include <istream>
#include <ostream>
#include <sstream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/tessik_primitive_impl";

template <typename T> void read_value(std::istream& is, T& value, const char* close)
{
    is >> value;
    xml::check_close(is, close, source_file);
}

} // namespace

tessik_primitive::tessik_primitive(const std::string& model_name) : primitive(model_name) {}

void tessik_primitive::render(const render_options& options)
{
    if (!get_model())
        return;
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_color(float(options.color[0]), float(options.color[1]), float(options.color[2]),
                   float(options.alpha_factor));
    gfx->push_modelview(false);
    if (options.apply_world_matrix)
        gl_mult_matrix(true);
    gfx->pop_modelview();
}

std::vector<reference_point> tessik_primitive::get_reference_points(bool, bool)
{
    return {};
}

std::vector<reference_point> tessik_primitive::get_world_reference_points(bool with_descendants,
                                                                          bool skip_own)
{
    std::vector<reference_point> points = get_reference_points(with_descendants, skip_own);
    const math::affine_3x4 world = get_world_matrix(false);
    for (reference_point& r : points)
    {
        const math::vector3d p = math::transform_point(world, r.position());
        r.x = p.x(), r.y = p.y(), r.z = p.z();
    }
    return points;
}

void tessik_primitive::load(std::istream& is)
{
    if (is.fail())
        return;
    const std::streampos position = is.tellg();
    const std::string first = xml::read_token(is);
    if (first == "<kadu_object>")
    {
        // Older files: the base element alone, wrapped; the tracking settings
        // keep their defaults.
        // Gathered line by line rather than token by token, so that a text
        // value with blanks (a label) reaches the base reader whole.
        std::string text, line, closing;
        while (std::getline(is, line))
        {
            const size_t begin = line.find_first_not_of(" \t\r");
            const size_t end = line.find_last_not_of(" \t\r");
            if (begin != std::string::npos && line.compare(begin, end - begin + 1, "</kadu_object>") == 0)
            {
                closing = "</kadu_object>";
                break;
            }
            text += line + "\n";
        }
        xml::check_token(closing, "</kadu_object>", source_file);
        std::istringstream base(text);
        primitive::load(base);
    }
    else if (first == "<tessik_primitive>")
    {
        std::string token;
        while (is >> token && token != "</tessik_primitive>")
        {
            if (token == "<base>")
            {
                primitive::load(is);
                xml::check_close(is, "</base>", source_file);
            }
            else if (token == "<grid_opacity>")
                read_value(is, grid_opacity_, "</grid_opacity>");
            else if (token == "<grid_resolution>")
                read_value(is, grid_resolution_, "</grid_resolution>");
            else if (token == "<hide_rigid_points>")
                read_value(is, hide_rigid_points_, "</hide_rigid_points>");
            else if (token == "<show_trackers_ids>")
                read_value(is, show_trackers_ids_, "</show_trackers_ids>");
            else if (token == "<use_dynamic_rigid_points>")
                read_value(is, use_dynamic_rigid_points_, "</use_dynamic_rigid_points>");
            else if (token == "<lfi>")
                read_value(is, lfi_, "</lfi>");
        }
        xml::check_token(token, "</tessik_primitive>", source_file);
    }
    else
    {
        if (position != std::streampos(-1))
            xml::restore(is, position);
        return;
    }
    rebuild_model_from_reference_points();
}

std::ostream& tessik_primitive::save(std::ostream& os, bool with_children) const
{
    os << "<tessik_primitive>\n<base>\n";
    primitive::save(os, with_children);
    os << "</base>\n";
    xml::write_element(os, "grid_opacity", grid_opacity_);
    xml::write_element(os, "grid_resolution", int(grid_resolution_));
    xml::write_element(os, "hide_rigid_points", hide_rigid_points_);
    xml::write_element(os, "show_trackers_ids", show_trackers_ids_);
    xml::write_element(os, "use_dynamic_rigid_points", use_dynamic_rigid_points_);
    xml::write_element(os, "lfi", int(lfi_));
    os << "</tessik_primitive>\n";
    return os;
}

void tessik_primitive::rebuild_model_from_reference_points()
{
    model_3d* model = model_manager::instance()->get_model(model_name_);
    if (!model)
        return;
    model->clear();
    for (const reference_point& r : reference_points_)
        model->add_vertex(r.position());
    model->update_bounds();
}

} // namespace krel::sg
