#pragma once

#include "krel/undo_manager_impl.h"

#include <memory>
#include <string>
#include <vector>

namespace krel::sg
{

class primitive;
class scene_graph;

// The scene editor's undo steps of the key panels and preset lists: snapshots
// of primitives ("primitive_undo_action"), of the scene presets
// ("scene_preset_undo") and of the whole scene ("sg_undo_action"), taken before an edit and restored by the undo
// manager. Registered with the undo manager for its lifetime.
//
// Main thread only.
class sg_ui_undo : public undoable_object
{
  public:
    static constexpr const char* primitive_undo_name = "primitive_undo_action";
    static constexpr const char* scene_preset_undo_name = "scene_preset_undo";
    static constexpr const char* scene_undo_name = "sg_undo_action";

    explicit sg_ui_undo(scene_graph& sg) : sg_(sg) {}

    std::string type_id() const override { return "Scene_Editor"; }
    std::unique_ptr<undo_action> create_opposite_action(const undo_action& action) override;
    void apply_undo(const undo_action& action) override;

    // Whether snapshots are taken: the undo manager and this editor both on.
    bool is_recording() const;
    // The <primitive_save> text of the primitives; empty while not recording.
    std::string write_primitive_snapshot(const std::vector<primitive*>& primitives) const;
    // The key interface's <spi> text; empty while not recording.
    std::string write_preset_snapshot() const;
    // The whole <sg> text; empty while not recording.
    std::string write_scene_snapshot() const;
    // An action of the kind holding the text; null while not recording.
    std::unique_ptr<undo_action> make_named_undo_action(const std::string& name, const std::string& text);
    std::unique_ptr<undo_action> make_primitive_undo_action(const std::string& text)
    {
        return make_named_undo_action(primitive_undo_name, text);
    }

  private:
    scene_graph& sg_;
};

} // namespace krel::sg
