#include "krel/sg/scene_graph_screens.h"

#include "krel/sg/object.h"
#include "krel/sg/scene_graph.h"

#include <algorithm>
#include <memory>

namespace krel::sg
{

namespace
{
object* as_object(primitive* p)
{
    return p != nullptr && p->is_a(primitive_type_object) ? dynamic_cast<object*>(p) : nullptr;
}
} // namespace

std::vector<int32_t> scene_graph_screens::get_primitive_ids()
{
    return sg_.get_primitive_ids();
}

std::vector<std::string> scene_graph_screens::get_primitive_names()
{
    return sg_.get_primitive_labels();
}

bool scene_graph_screens::has_primitive(int32_t id)
{
    return sg_.get_primitive(id) != nullptr;
}

bool scene_graph_screens::is_a(int32_t id, int32_t type)
{
    const primitive* p = sg_.get_primitive(id);
    return p != nullptr && p->is_a(type);
}

double scene_graph_screens::get_opacity(int32_t id)
{
    const primitive* p = sg_.get_primitive(id);
    return p != nullptr ? p->get_opacity() : 0.0;
}

bool scene_graph_screens::is_screen_shown(int32_t id)
{
    const object* o = as_object(sg_.get_primitive(id));
    return o != nullptr && unmatched_.count(id) == 0 && o->hierarchy_mode != hierarchy_mode_child &&
           o->display_mode != display_mode_decorative && o->blend_mode != blend_mode_blender &&
           o->blend_mode != blend_mode_blocker;
}

int32_t scene_graph_screens::get_blend_mode(int32_t id)
{
    const object* o = as_object(sg_.get_primitive(id));
    return o != nullptr ? o->blend_mode : 0;
}

int32_t scene_graph_screens::get_display_mode(int32_t id)
{
    const object* o = as_object(sg_.get_primitive(id));
    return o != nullptr ? o->display_mode : 0;
}

std::pair<int32_t, int32_t> scene_graph_screens::get_pixel_resolution(int32_t id)
{
    std::pair<int32_t, int32_t> size{0, 0};
    if (const primitive* p = sg_.get_primitive(id))
        p->get_pixel_resolution(size.first, size.second);
    return size;
}

std::string scene_graph_screens::get_name(int32_t id)
{
    const primitive* p = sg_.get_primitive(id);
    return p != nullptr ? p->get_label() : std::string();
}

std::array<std::string, 3> scene_graph_screens::get_search_texts(int32_t id)
{
    const primitive* p = sg_.get_primitive(id);
    if (p == nullptr)
        return {};
    return {p->get_label(), p->get_model_name(), std::string()};
}

void scene_graph_screens::set_filter_match(int32_t id, bool match)
{
    if (match)
        unmatched_.erase(id);
    else if (sg_.get_primitive(id) != nullptr)
        unmatched_.insert(id);
}

int32_t scene_graph_screens::get_comp_blend_mode(int32_t id)
{
    const object* o = as_object(sg_.get_primitive(id));
    return o != nullptr ? o->comp_blend_mode : 0;
}

void scene_graph_screens::set_canvas(int32_t id, const gl::texture_rectangle& canvas)
{
    // The object shares the canvas's image: what the sequence drew this
    // frame is what the projectors throw onto it.
    if (primitive* p = sg_.get_primitive(id))
        p->set_texture(canvas);
}

void scene_graph_screens::set_output_canvases(int32_t id, const std::map<int32_t, gl::texture_rectangle>& canvases)
{
    primitive* p = sg_.get_primitive(id);
    if (p == nullptr)
        return;
    region_texture_map textures;
    for (const auto& [output, canvas] : canvases)
        textures[output] = std::make_shared<gl::texture_rectangle>(canvas);
    p->set_region_textures(textures);
}

std::vector<int32_t> scene_graph_screens::get_output_indices()
{
    const std::set<int32_t>& ids = sg_.get_output_ids();
    return {ids.begin(), ids.end()};
}

void scene_graph_screens::set_post_fx_renderer(int32_t id, std::function<void(int32_t)> render)
{
    post_fx_[id] = std::move(render);
}

std::function<void(int32_t)> scene_graph_screens::get_post_fx_renderer(int32_t id) const
{
    const auto found = post_fx_.find(id);
    return found != post_fx_.end() ? found->second : std::function<void(int32_t)>();
}

} // namespace krel::sg
