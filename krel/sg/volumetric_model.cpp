#include "krel/sg/volumetric_model.h"

#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/sg/sg_xml.h"

#include <GL/glew.h>
#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/volumetric_model";

} // namespace

volumetric_effect_registry& volumetric_effect_registry::instance()
{
    static volumetric_effect_registry registry;
    return registry;
}

std::vector<std::shared_ptr<volumetric_effect>> volumetric_effect_registry::live()
{
    std::vector<std::shared_ptr<volumetric_effect>> out;
    std::erase_if(effects_, [](const std::weak_ptr<volumetric_effect>& e) { return e.expired(); });
    for (const auto& e : effects_)
        if (auto effect = e.lock())
            out.push_back(effect);
    return out;
}

volumetric_model::volumetric_model(const std::string& model_name) : primitive(model_name)
{
    reset_transform();
}

// The copy keeps its own background.
volumetric_model::volumetric_model(const volumetric_model& other) : primitive(other) {}

volumetric_model::~volumetric_model() = default;

void volumetric_model::render(const render_options&)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper polygon_mode(gl::gs_polygon_mode);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper cull_face(gl::gs_cull_face);
    gl::state_keeper colour(gl::gs_current_color);
    gfx->set_blend(false);
    gfx->set_depth_test(false);
    gfx->set_cull_face(false);
    glDepthMask(GL_FALSE);
    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
    const bool fragment_program = glIsEnabled(GL_FRAGMENT_PROGRAM_ARB) == GL_TRUE;
    const bool vertex_program = glIsEnabled(GL_VERTEX_PROGRAM_ARB) == GL_TRUE;
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_VERTEX_PROGRAM_ARB);

    int32_t viewport[4];
    gfx->get_integer(viewport);
    for (const auto& effect : volumetric_effect_registry::instance().live())
    {
        if (effect->type_name() != "stack_fx" || !effect->is_volumetric())
            continue;
        gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
        background_.read_gl_buffer(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGB8, GL_RGB,
                                   GL_UNSIGNED_BYTE);
        gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        gfx->set_color(0.0f, 0.0f, 0.0f, 1.0f);
        gfx->draw_filled_rect(0.0f, 0.0f, 1.0f, 1.0f);
        gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
        effect->process(viewport[2], viewport[3]);
        if (background_.is_valid())
        {
            gfx->set_depth_test(false);
            gfx->set_blend(false);
            gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
            background_.draw(0.0f, 0.0f, 1.0f, 1.0f, false, false, false);
            gfx->set_blend(true);
            gl::apply_blend_mode(effect->blend_mode(), effect->opacity());
            effect->result().draw(0.0f, 0.0f, 1.0f, 1.0f, false, false, false);
            gl::apply_blend_mode(1, 1.0f);
        }
        gfx->pop_projection();
        gfx->pop_modelview();
    }

    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    if (fragment_program)
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    if (vertex_program)
        glEnable(GL_VERTEX_PROGRAM_ARB);
}

void volumetric_model::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<volumetric_model>"))
        return;
    std::string token;
    while (is >> token && token != "</volumetric_model>")
        if (token == "<vol_object>")
        {
            primitive::load(is);
            xml::check_close(is, "</vol_object>", source_file);
        }
    xml::check_token(token, "</volumetric_model>", source_file);
}

std::ostream& volumetric_model::save(std::ostream& os, bool with_children) const
{
    os << "<volumetric_model>\n<vol_object>\n";
    primitive::save(os, with_children);
    os << "</vol_object>\n\n</volumetric_model>\n";
    return os;
}

} // namespace krel::sg
