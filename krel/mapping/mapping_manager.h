#pragma once

#include <cstdint>

namespace krel::mapping
{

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

    explicit mapping_manager(int32_t base_id) : base_id_(base_id) {}

    int32_t get_base_id() const { return base_id_; }

    // Opens the browser on "<working directory>/config" for one or several
    // presets; confirming sends base + 46 with the paths.
    void show_import_preset_dialog() const;
    // The same for saving one preset; confirming sends `event_id` with the path.
    void show_export_preset_dialog(int32_t event_id) const;
    // The id an export answers with for a triggering event's integer value.
    int32_t get_export_event_id(int32_t trigger_value) const;

  private:
    int32_t base_id_;
};

} // namespace krel::mapping
