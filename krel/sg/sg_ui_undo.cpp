#include "krel/sg/sg_ui_undo.h"

#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"

#include <sstream>

namespace krel::sg
{

namespace
{

// The ids of a <primitive_save> text, in order: what its reverse snapshots.
std::vector<int32_t> snapshot_ids(const std::string& text)
{
    std::istringstream is(text);
    std::vector<int32_t> ids;
    std::string token;
    while (is >> token)
        if (token == "<key>")
        {
            int32_t id = -1;
            if (is >> id)
                ids.push_back(id);
            else
                is.clear();
        }
    return ids;
}

} // namespace

bool sg_ui_undo::is_recording() const
{
    return is_undo_enabled() && undo_manager::instance()->is_enable_;
}

std::string sg_ui_undo::write_primitive_snapshot(const std::vector<primitive*>& primitives) const
{
    if (!is_recording())
        return {};
    std::ostringstream os;
    sg_.write_primitive_save(os, primitives);
    return os.str();
}

std::string sg_ui_undo::write_preset_snapshot() const
{
    if (!is_recording())
        return {};
    std::ostringstream os;
    sg_.get_key_interface().write(os);
    return os.str();
}

std::string sg_ui_undo::write_scene_snapshot() const
{
    if (!is_recording())
        return {};
    std::ostringstream os;
    sg_.write(os);
    return os.str();
}

std::unique_ptr<undo_action> sg_ui_undo::make_named_undo_action(const std::string& name, const std::string& text)
{
    if (!is_recording())
        return nullptr;
    auto action = std::make_unique<undo_action>(this, name);
    action->set_undo_data(text);
    return action;
}

std::unique_ptr<undo_action> sg_ui_undo::create_opposite_action(const undo_action& action)
{
    const std::string& name = action.get_action_type();
    if (name == primitive_undo_name)
    {
        // Only the primitives that still exist can be snapshot again.
        std::vector<primitive*> primitives;
        for (const int32_t id : snapshot_ids(action.get_undo_data()))
            if (primitive* p = sg_.get_primitive(id))
                primitives.push_back(p);
        return make_primitive_undo_action(write_primitive_snapshot(primitives));
    }
    if (name == scene_preset_undo_name)
        return make_named_undo_action(name, write_preset_snapshot());
    if (name == scene_undo_name)
        return make_named_undo_action(name, write_scene_snapshot());
    return nullptr;
}

void sg_ui_undo::apply_undo(const undo_action& action)
{
    const std::string& name = action.get_action_type();
    std::istringstream is(action.get_undo_data());
    if (name == primitive_undo_name)
    {
        std::string token;
        if (is >> token && token == "<primitive_save>")
            sg_.read_primitive_save(is);
    }
    else if (name == scene_undo_name)
        sg_.read(is);
    else if (name == scene_preset_undo_name)
    {
        sg_animation_key_interface& keys = sg_.get_key_interface();
        const int32_t before = keys.get_current_id();
        keys.read(is);
        if (keys.get_current_id() != before)
            keys.apply_scene_preset(keys.get_current_id());
    }
}

} // namespace krel::sg
