#include "krel/io/dmx/dmx_manager.h"
#include "krel/io/dmx/grandma_patch.h"
#include "krel/log_stream.h"
#include "krel/sg/blend_file.h"
#include "krel/sg/automation_primitive.h"
#include "krel/sg/curve_primitive.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/measurement_primitive.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/tessik_primitive.h"
#include "krel/sg/volumetric_model.h"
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
    std::string last(name, cut == std::string::npos ? 0 : cut + 1);
    if (last == "." || last == "..")
        last.clear();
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

// The universe and channel of a patch address (1 is universe 0, channel 0);
// false for an address outside the held universes.
bool universe_and_channel(int address, int32_t& universe, int32_t& channel)
{
    using io::dmx::dmx_manager;
    const int64_t last = int64_t(dmx_manager::universe_count) * dmx_manager::channels_per_universe;
    if (address < 1 || address > last)
        return false;
    universe = (address - 1) / dmx_manager::channels_per_universe;
    channel = (address - 1) % dmx_manager::channels_per_universe;
    return true;
}

bool is_tracker(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name.find("tessik") != std::string::npos;
}

void import_ma3_fixtures(const io::dmx::ma3_groups& groups, primitive& parent)
{
    auto& dmx = *io::dmx::dmx_manager::instance();
    for (const auto& [group_name, records] : groups)
    {
        auto group = std::make_shared<null_primitive>(std::string());
        for (const io::dmx::ma3_fixture& record : records)
        {
            const std::string profile = dmx.get_profile_name(record.type.number);
            if (is_tracker(record.name))
            {
                // A tracker rides on the moving light above it: its controls
                // become that fixture's second break.
                if (profile.empty() || record.addresses.empty())
                    continue;
                for (primitive* p = &parent; p; p = p->get_parent())
                {
                    if (!p->is_a(moving_light_type))
                        continue;
                    int32_t universe = 0, channel = 0;
                    if (const projector_animation_key* key = p->get_current_projector_key();
                        key && universe_and_channel(record.addresses.front(), universe, channel))
                        dmx.add_profile_break(key->fix_id, profile, universe, channel);
                    break;
                }
                continue;
            }
            std::shared_ptr<primitive> light = scene_graph::create_patched_moving_light(
                record.name, profile, record.type.number, record.fid, -1, record.addresses, record.pos,
                record.rot, record.scale);
            if (const projector_animation_key* key = light->get_current_projector_key())
                dmx.set_invert_pan_tilt(key->fix_id, record.invert_pan, record.invert_tilt);
            group->add_child(light);
            import_ma3_fixtures(record.children, *light);
        }
        if (group->count_descendants() > 0)
        {
            group->set_label(group_name);
            parent.add_child(group);
        }
    }
}

} // namespace

std::shared_ptr<primitive>
scene_graph::create_patched_moving_light(const std::string& fixture_name, const std::string& profile,
                                         int32_t type_number, int32_t fixture_id, int32_t sub_fixture_id,
                                         const std::vector<int>& addresses, const math::vector3d& position,
                                         const math::vector3d& rotation, const math::vector3d& scale)
{
    auto light = std::static_pointer_cast<projector>(create_primitive(moving_light_type, "Moving Light"));
    std::string label;
    if (fixture_id >= 0)
        label = std::to_string(fixture_id) + " - ";
    label += fixture_name;
    if (sub_fixture_id >= 0)
        label += " " + std::to_string(sub_fixture_id);
    light->set_label(label);
    // The console's rotation origin is a quarter turn off (89.9, not 90, so
    // the light never sits exactly on its axis), and its Z is the scene's Y.
    light->set_translation_abs({position[0], position[2], -position[1]}, true);
    light->set_rotation_abs({rotation[0] - 89.9, rotation[1], rotation[2]}, true);
    light->set_scale_abs(scale, true);
    light->enable_shadow_map_ = false;
    light->texture_projection_mix_ = 0.0;

    auto& dmx = *io::dmx::dmx_manager::instance();
    const int32_t id = dmx.add_fixture_from_profile(profile, label, false);
    const auto warn = [&](const std::string& what)
    {
        log_stream::warning("")
            << what << "for " << label
            << ". \nFor grandMA3 fixture profiles, please make sure you entered the Fixture "
               "Type No in the Fixture Profiles tab in I/O Manager - DMX.";
    };
    if (id < 0)
        warn("Fixtures Import: Cannot find the associated fixture profile #" + std::to_string(type_number) +
             " " + (profile.empty() ? std::string() : "- " + profile + " "));
    if (projector_animation_key* key = light->get_current_projector_key())
        key->set_fixture_id(id);
    int32_t n = 0;
    for (const int address : addresses)
    {
        ++n;
        int32_t universe = 0, channel = 0;
        if (!universe_and_channel(address, universe, channel))
        {
            // An address before the first channel would patch the fixture
            // in front of its own controls.
            log_stream::warning("") << "Fixtures Import: DMX address " << address << " of " << label
                                    << " is outside the universes; break " << n << " is left unpatched";
            continue;
        }
        dmx.set_break_universe(id, n, universe);
        dmx.set_break_channel(id, n, channel);
        dmx.set_fixture_f_id(id, fixture_id);
    }
    return light;
}

bool scene_graph::import_fixture_patch(const std::string& path)
{
    io::dmx::ma2_patch ma2;
    io::dmx::ma3_patch ma3;
    bool recognised = false;
    io::dmx::import_grandma_patch(path, ma2, ma3, &recognised);
    // A recognised file without fixtures still gives its (empty) group; the
    // reader has reported any other failure.
    if (!recognised)
        return false;
    auto root = std::make_shared<null_primitive>(std::string());
    if (!ma3.groups.empty())
    {
        std::string file = path.substr(path.find_last_of("/\\") + 1);
        root->set_label(file.substr(0, file.rfind('.')));
        import_ma3_fixtures(ma3.groups, *root);
    }
    else
    {
        root->set_label(ma2.showfile);
        for (const io::dmx::ma2_layer& layer : ma2.layers)
        {
            auto layer_group = std::make_shared<null_primitive>(std::string());
            layer_group->set_label(layer.name);
            for (const io::dmx::ma2_fixture& fixture : layer.fixtures)
            {
                primitive::pointer holder = layer_group;
                if (fixture.subfixtures.size() >= 2)
                {
                    holder = std::make_shared<null_primitive>(std::string());
                    holder->set_label(fixture.name);
                }
                for (const io::dmx::ma2_subfixture& sub : fixture.subfixtures)
                    holder->add_child(create_patched_moving_light(
                        fixture.name, fixture.type.name, fixture.type.number, fixture.fixture_id, sub.index,
                        sub.addresses, sub.location, sub.rotation, sub.scaling));
                if (holder != layer_group)
                    layer_group->add_child(holder);
            }
            root->add_child(layer_group);
        }
    }
    io::dmx::dmx_manager::instance()->save_current_preset();
    add_primitive(root, true);
    return true;
}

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
    case primitive_type_tracking:
        return std::make_shared<tessik_primitive>(name);
    case primitive_type_measurement:
        return std::make_shared<measurement_primitive>(name);
    case primitive_type_curve:
        return std::make_shared<curve_primitive>(name);
    case primitive_type_automation:
        return std::make_shared<automation_primitive>(name);
    case primitive_type_volumetric_model:
        return std::make_shared<volumetric_model>(name);
    case primitive_type_led_processor:
        return std::make_shared<led_processor>(name);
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
                                                         {"Measurement", 11},
                                                         {"Automation", primitive_type_automation}};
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
    made->id_ = take_primitive_id();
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
