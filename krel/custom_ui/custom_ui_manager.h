#pragma once

#include "krel/gl/ui/kglui/event.h"
#include "krel/signal.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace krel::custom_ui
{

// One control of a custom panel and the UI event it stands for: a press of
// a button, the state of a toggle or the value of a slider.
struct custom_ui_item
{
    enum class kind
    {
        button,
        toggle,
        slider,
        other
    };

    int32_t id = 0;
    kind type = kind::button;
    // The event the control sends, identified by id and string id.
    int32_t event_id = -1;
    std::string string_id;
    bool state = false;
    double value = 0.0;

    // The control's own event, carrying its current state.
    kglui::event make_event() const;
    // "id", then "customUIItemType" with "value" for a toggle (boolean) or a
    // slider (number); a control of another kind gives "id" alone.
    void to_json(nlohmann::json& json) const;
};

struct custom_ui_panel
{
    int32_t id = 0;
    std::string name;
    std::vector<custom_ui_item> items;
};

// The custom control panels of the project: the controls operators placed
// on them, which companion modules list and drive. The panels' windows are
// drawn by the user interface; the manager keeps what the controls are and
// follows every event that reaches one of them.
class custom_ui_manager
{
  public:
    static constexpr int32_t default_base_id = 120540000;
    // The query answered with every panel as JSON.
    static constexpr int32_t panels_query_offset = 6;

    signal<> panels_changed_;
    // Every UI event that belongs to one of the controls, after the control
    // took it.
    signal<const kglui::event&> item_event_;

    int32_t get_kglui_base_id() const { return base_id_; }
    void set_kglui_base_id(int32_t base) { base_id_ = base; }

    // A new panel (ids count up from 1); the change is announced.
    custom_ui_panel& add_panel(const std::string& name);
    // Adds a control to a panel; its id is unique within the manager.
    custom_ui_item& add_item(custom_ui_panel& panel, custom_ui_item item);
    const std::vector<custom_ui_panel>& get_panels() const { return panels_; }
    void clear();

    custom_ui_item* find_item(int32_t id);
    // The control whose event id and string id are the event's.
    custom_ui_item* find_item(const kglui::event& e);

    // [{"id", "name", "items": [...]}, ...].
    void to_json(nlohmann::json& json) const;
    // Answers the panels query with the panels' JSON in the event's text.
    bool answer_query(kglui::event& e) const;
    // A control that sends this event takes its value and the change is
    // reported.
    void offer_event(const kglui::event& e);

  private:
    int32_t base_id_ = default_base_id;
    int32_t next_panel_id_ = 1;
    int32_t next_item_id_ = 1;
    std::vector<custom_ui_panel> panels_;
};

} // namespace krel::custom_ui
