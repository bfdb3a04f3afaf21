#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/sg_xml.h"

#include <GL/glew.h>
#include <istream>
#include <ostream>
#include <string>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/null_primitive_impl";

} // namespace

null_primitive::null_primitive(const std::string& name) : primitive(name) {}

void null_primitive::render(const render_options& options)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper blend(gl::gs_blend);
    gfx->set_depth_test(false);
    gfx->set_point_size(4.0f);
    gfx->set_blend(true);

    double projection[16], modelview[16];
    int32_t viewport[4];
    gfx->get_projection_matrix(projection);
    gfx->get_integer(viewport);

    gfx->push_modelview(false);
    if (options.apply_world_matrix)
        gl_mult_matrix(true);
    gfx->get_modelview_matrix(modelview);
    gfx->set_color(float(options.color[0]), float(options.color[1]), float(options.color[2]),
                   float(options.alpha_factor));
    const std::vector<gl::gl_vertex_v3f> cross = {{0.0f, -0.05f, 0.0f}, {0.0f, 0.05f, 0.0f},
                                                  {-0.05f, 0.0f, 0.0f}, {0.05f, 0.0f, 0.0f},
                                                  {0.0f, 0.0f, -0.05f}, {0.0f, 0.0f, 0.05f}};
    gfx->draw_vertex_array(cross, GL_LINES);
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{{0.0f, 0.0f, 0.0f}}, GL_POINTS);
    gfx->pop_modelview();

    if (lt_id <= 0)
        return;
    gfx->set_color(0.4f, 0.4f, 1.0f, 1.0f);
    const double width = viewport[2], height = viewport[3];
    gfx->push_ortho(0.0, width, height, 0.0, -1.0, 1.0);
    // The origin through the matrices read before: eye = modelview (0, 0, 0,
    // 1) is the fourth column; clip = projection eye (both column-major).
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = modelview[12 + r];
    for (int r = 0; r < 4; ++r)
        clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                  projection[12 + r] * eye[3];
    {
        gl::state_keeper polygon_mode(gl::gs_polygon_mode);
        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
        // A centre on the eye plane (w = 0) has no window position.
        if (clip[3] != 0.0)
        {
            const double window_x = (clip[0] / clip[3] + 1.0) * width * 0.5;
            const double window_y = (clip[1] / clip[3] + 1.0) * height * 0.5;
            const double depth = (clip[2] / clip[3] + 1.0) * 0.5;
            if (depth >= 0.0 && depth <= 1.0)
            {
                font_description font;
                font.name = "tahoma";
                font.size = 12;
                font_manager::instance()->draw_text(std::to_string(lt_id), float(window_x + 5.0),
                                                    float(height - window_y + 20.0), font, 6);
            }
        }
    }
    gfx->pop_projection();
    gfx->pop_modelview();
}

void null_primitive::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<null_primitive>"))
        return;
    std::string token;
    while (is >> token && token != "</null_primitive>")
    {
        if (token == "<base>")
        {
            primitive::load(is);
            xml::check_close(is, "</base>", source_file);
        }
        else if (token == "<lt_id>")
        {
            is >> lt_id;
            xml::check_close(is, "</lt_id>", source_file);
        }
    }
    xml::check_token(token, "</null_primitive>", source_file);
}

std::ostream& null_primitive::save(std::ostream& os, bool with_children) const
{
    os << "<null_primitive>\n<base>\n";
    primitive::save(os, with_children);
    os << "</base>\n";
    xml::write_element(os, "lt_id", int(lt_id));
    os << "\n</null_primitive>\n";
    return os;
}

} // namespace krel::sg
