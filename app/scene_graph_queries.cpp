#include "app/scene_graph_queries.h"

#include "krel/sg/scene_graph_screens.h"
#include "krel/sg/object.h"
#include "krel/sg/scene_graph.h"

namespace krel
{
namespace
{

const sg::object* as_object(const sg::primitive* p)
{
    return p != nullptr && p->get_type() == sg::primitive_type_object ? dynamic_cast<const sg::object*>(p)
                                                                      : nullptr;
}

} // namespace

sg::primitive* scene_graph_queries::find(int32_t id)
{
    return scene_.get_primitive(id);
}

std::vector<int32_t> scene_graph_queries::get_primitive_ids()
{
    std::vector<int32_t> ids;
    for (const sg::primitive* p : scene_.get_all_primitives())
        ids.push_back(p->id_);
    return ids;
}

std::vector<std::string> scene_graph_queries::get_primitive_names()
{
    std::vector<std::string> names;
    for (const sg::primitive* p : scene_.get_all_primitives())
        names.push_back(p->get_label());
    return names;
}

bool scene_graph_queries::has_primitive(int32_t id)
{
    return find(id) != nullptr;
}

bool scene_graph_queries::is_a(int32_t id, int32_t type)
{
    const sg::primitive* p = find(id);
    return p != nullptr && (p->get_type() == type || p->is_a(type));
}

double scene_graph_queries::get_opacity(int32_t id)
{
    const sg::primitive* p = find(id);
    return p != nullptr ? p->get_opacity() : 0.0;
}

bool scene_graph_queries::is_screen_shown(int32_t id)
{
    const sg::object* o = as_object(find(id));
    return o != nullptr && filtered_out_.count(id) == 0 && o->hierarchy_mode != sg::hierarchy_mode_child &&
           o->display_mode != sg::display_mode_decorative && o->blend_mode != sg::blend_mode_blender &&
           o->blend_mode != sg::blend_mode_blocker;
}

int32_t scene_graph_queries::get_blend_mode(int32_t id)
{
    const sg::object* o = as_object(find(id));
    return o != nullptr ? o->blend_mode : 0;
}

int32_t scene_graph_queries::get_display_mode(int32_t id)
{
    const sg::object* o = as_object(find(id));
    return o != nullptr ? o->display_mode : 0;
}

std::pair<int32_t, int32_t> scene_graph_queries::get_pixel_resolution(int32_t id)
{
    std::pair<int32_t, int32_t> size{0, 0};
    if (const sg::primitive* p = find(id))
        p->get_pixel_resolution(size.first, size.second);
    return size;
}

std::string scene_graph_queries::get_name(int32_t id)
{
    const sg::primitive* p = find(id);
    return p != nullptr ? p->get_label() : std::string();
}

std::array<std::string, 3> scene_graph_queries::get_search_texts(int32_t id)
{
    const sg::primitive* p = find(id);
    if (p == nullptr)
        return {};
    return {p->get_label(), p->get_model_name(), std::string()};
}

void scene_graph_queries::set_filter_match(int32_t id, bool match)
{
    if (find(id) == nullptr)
        return;
    if (match)
        filtered_out_.erase(id);
    else
        filtered_out_.insert(id);
}

int32_t scene_graph_queries::get_comp_blend_mode(int32_t id)
{
    const sg::object* o = as_object(find(id));
    return o != nullptr ? o->comp_blend_mode : 0;
}

void scene_graph_queries::set_canvas(int32_t id, const gl::texture_rectangle& canvas)
{
    sg::scene_graph_screens(scene_).set_canvas(id, canvas);
}

void scene_graph_queries::set_output_canvases(int32_t id, const std::map<int32_t, gl::texture_rectangle>& canvases)
{
    sg::scene_graph_screens(scene_).set_output_canvases(id, canvases);
}

std::vector<int32_t> scene_graph_queries::get_output_indices()
{
    return sg::scene_graph_screens(scene_).get_output_indices();
}

} // namespace krel
