#include "krel/log_stream.h"
#include "krel/sg/blend_file.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/virtual_camera.h"

#include <algorithm>
#include <map>
#include <set>

namespace krel::sg
{

namespace
{

constexpr int32_t virtual_projector_type = 15;

// The final component of a name given for a file of the model folder: a
// name with separators would otherwise reach any file of the machine.
// Empty for "." and "..".
std::string final_component(const std::string& name)
{
    const size_t cut = name.find_last_of("/\\");
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    if (last == "." || last == "..")
        return {};
    return last;
}

bool has_blend_extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".blend";
}

} // namespace

bool blend_file::open(const std::string& path)
{
    objects.clear();
    collections.clear();
    log_stream::error("scene_graph") << "blend_file : cannot read " << path
                                     << " (Blender files are not readable yet)";
    return false;
}

primitive::pointer scene_graph::create_primitive(int32_t type, const std::string& name)
{
    switch (type)
    {
    case primitive_type_object:
        return std::make_shared<object>(name);
    case primitive_type_virtual_camera:
        return std::make_shared<virtual_camera>(name);
    case virtual_projector_type:
    {
        auto made = std::make_shared<virtual_camera>(name);
        made->projection_color_ = {1.0, 1.0, 0.2, 1.0};
        return made;
    }
    case projector_type:
        return std::make_shared<projector>(name);
    case camera_type:
    case moving_light_type:
    {
        // The kind brings its colour, field of view, output size, device
        // model and model name.
        auto made = std::make_shared<projector>(name);
        made->set_type(type);
        if (type == camera_type)
        {
            made->texture_projection_mix_ = 0.0;
            made->set_silhouette_opacity(0.3);
        }
        return made;
    }
    case primitive_type_null:
        return std::make_shared<null_primitive>(name);
    default:
        log_stream::error("scene_graph") << "scene_graph::create_primitive : could not create primitive";
        return nullptr;
    }
}

primitive::pointer scene_graph::create_primitive_from_name(const std::string& name)
{
    static const std::map<std::string, int32_t> kinds = {{"LED Processor", primitive_type_led_processor},
                                                         {"Virtual Camera", primitive_type_virtual_camera},
                                                         {"Virtual Projector", virtual_projector_type},
                                                         {"Projector", projector_type},
                                                         {"Camera", camera_type},
                                                         {"Moving Light", moving_light_type},
                                                         {"Null", primitive_type_null},
                                                         {"Curve", 12},
                                                         {"Measurement", 11}};
    const auto it = kinds.find(name);
    primitive::pointer made = create_primitive(it == kinds.end() ? primitive_type_object : it->second, name);
    // Kinds that have no class here yet still give the operator something to
    // place: an object of that name.
    return made ? made : std::make_shared<object>(name);
}

std::vector<primitive::pointer>
scene_graph::build_blend_primitives(const std::vector<blend_object>& objects,
                                    const std::vector<blend_collection>& collections,
                                    const std::string& prefix)
{
    std::vector<primitive::pointer> result;
    std::map<std::string, primitive::pointer> by_label;
    for (const blend_object& o : objects)
    {
        primitive::pointer p;
        if (o.kind == 1)
            p = std::make_shared<object>(prefix + o.mesh);
        else if (o.kind == 2)
            p = std::make_shared<virtual_camera>(std::string());
        else
            p = std::make_shared<null_primitive>(std::string());
        p->set_translation_abs(o.translation, false);
        p->set_scale_abs(o.scale, false);
        p->set_rotation_abs(o.rotation, false);
        p->set_label(o.name);
        if (!o.visible)
            p->set_opacity(0.0, false);
        result.push_back(p);
        by_label[o.name] = p;
    }
    for (const blend_object& o : objects)
    {
        if (o.parent.empty())
            continue;
        const auto parent = by_label.find(o.parent);
        const auto child = by_label.find(o.name);
        if (parent != by_label.end() && child != by_label.end())
            parent->second->add_child(child->second);
    }
    std::map<std::string, primitive::pointer> groups;
    const auto group_of = [&groups](const std::string& name)
    {
        primitive::pointer& g = groups[name];
        if (!g)
            g = std::make_shared<null_primitive>(name);
        return g;
    };
    for (const blend_collection& c : collections)
    {
        primitive::pointer group = group_of(c.name);
        for (const std::string& child : c.children)
            group->add_child(group_of(child));
        for (const std::string& name : c.objects)
        {
            const auto it = by_label.find(name);
            if (it != by_label.end() && !it->second->get_parent())
                group->add_child(it->second);
        }
        result.push_back(group);
    }
    return result;
}

primitive* scene_graph::import_blend_file(const std::string& name, primitive* parent)
{
    if (has_blend_extension(name))
    {
        const std::string file = final_component(name);
        if (file.empty() || file != name)
        {
            log_stream::error("scene_graph")
                << "scene_graph : the Blender file name " << name << " is not a file of the model folder";
            if (file.empty())
                return nullptr;
        }
        std::string directory = model_directory_;
        if (!directory.empty() && directory.back() != '/')
            directory += '/';
        blend_file reader;
        reader.open(directory + file);
        const std::vector<primitive::pointer> made =
            build_blend_primitives(reader.objects, reader.collections, file + "|");
        auto group = std::make_shared<null_primitive>(file);
        // Blender's Z is up; the scene's up is Y.
        group->set_rotation_abs({-90.0, 0.0, 0.0}, false);
        for (const primitive::pointer& p : made)
            if (!p->get_parent())
                group->add_child(p);
        add_primitive(group, true);
        return group.get();
    }

    primitive::pointer made = create_primitive_from_name(name);
    made->id_ = next_primitive_id_++;
    made->invalidate_caches();
    for (scene_state_key& key : key_interface_->get_state_keys())
        key.add_key_data(sg_animation_key_data(made->id_, made->get_keys().get_current_id(), -1));
    if (parent)
    {
        made->sel_ = true;
        parent->add_child(made);
    }
    else
    {
        for (primitive* p : get_all_primitives())
            p->sel_ = false;
        made->sel_ = true;
        root_.add_child(made);
    }
    // Sub-models of a multi-model file come with the model import; each will
    // be added here under the new primitive.
    scene_changed_ = true;
    return made.get();
}

void scene_graph::group_selected_primitives()
{
    const std::vector<primitive*> selected = get_selected_primitives();
    std::set<const primitive*> parents;
    for (const primitive* p : selected)
        parents.insert(p->get_parent());
    if (parents.size() > 1)
    {
        log_stream::warning("") << "3D Scene : Unable to create Group from current selection";
        return;
    }
    if (selected.empty())
        return;
    primitive* parent = selected.front()->get_parent();
    const std::vector<int32_t> ids = get_selected_ids();
    primitive* group = import_blend_file("Null", parent);
    // Just before the first selected primitive.
    root_.move_primitives({group->id_}, selected.front()->id_, false, false);
    group->sel_ = false;
    root_.move_primitives(ids, group->id_, false, true);
}

} // namespace krel::sg
