#pragma once

#include <cstdint>
#include <string>

namespace krel::kglui
{
class event;
}

namespace krel::mapping
{

// A user-interface item as a mapping names it: the item an external event
// will drive.
struct local_event_data
{
    std::string name_;
    int32_t id_ = -999999999; // the toolkit's invalid id: no item
    std::string string_id_;
    int32_t item_type_ = 0;
    int32_t event_type_ = 0;
};

// The I/O mapping manager: routes control inputs to parameters. Here: its
// base event id and the toolkit browsers that import and export mapping
// presets (".iop"); the chosen file comes back as a UI event with the path.
class mapping_manager
{
  public:
    // Offsets from the base id of the events the preset browsers send.
    static constexpr int32_t import_preset_offset = 46;
    static constexpr int32_t export_preset_offset = 47;
    static constexpr int32_t export_selected_preset_offset = 48;
    // The triggering value that asks for the second export event.
    static constexpr int32_t export_selected_trigger_offset = 10;

    // The first id of its panel's range (10500000 to 10599999).
    static constexpr int32_t default_base_id = 10500000;
    // The panel's "Control Learning" toggle.
    static constexpr int32_t control_learning_offset = 12;

    explicit mapping_manager(int32_t base_id) : base_id_(base_id) {}

    // The program's mapping manager, on the default base id.
    static mapping_manager& instance();

    int32_t get_base_id() const { return base_id_; }

    // Every event the action dispatcher runs is offered here: while control
    // learning is on, the item it came from becomes the one a new mapping
    // would drive. The panel's own ids, external triggers, events that must
    // not be recorded and every kind of event but a click (0), a combo (12)
    // or a list selection (13, not of a tab widget) are left out.
    void learn(const kglui::event& e);
    // The panel's events; true when the id was one of them.
    bool handle_event(const kglui::event& e);
    // Control learning off, nothing captured.
    void clear();
    bool is_control_learning() const { return control_learning_; }
    const local_event_data& get_learned_local_event() const { return learned_local_event_; }

    // Opens the browser on "<working directory>/config" for one or several
    // presets; confirming sends base + 46 with the paths.
    void show_import_preset_dialog() const;
    // The same for saving one preset; confirming sends `event_id` with the path.
    void show_export_preset_dialog(int32_t event_id) const;
    // The id an export answers with for a triggering event's integer value.
    int32_t get_export_event_id(int32_t trigger_value) const;

  private:
    int32_t base_id_;
    bool control_learning_ = false;
    local_event_data learned_local_event_;
};

} // namespace krel::mapping
