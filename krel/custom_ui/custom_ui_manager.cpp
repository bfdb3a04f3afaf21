#include "krel/custom_ui/custom_ui_manager.h"

#include <nlohmann/json.hpp>

namespace krel::custom_ui
{

kglui::event custom_ui_item::make_event() const
{
    kglui::event e;
    e.id = event_id;
    e.s_id = string_id;
    switch (type)
    {
    case kind::toggle:
        e.type = 3;
        e.b = state;
        break;
    case kind::slider:
        e.type = 4;
        e.d = value;
        break;
    case kind::button:
        e.type = 2;
        break;
    case kind::other:
        break;
    }
    return e;
}

void custom_ui_item::to_json(nlohmann::json& json) const
{
    json = nlohmann::json::object();
    json["id"] = id;
    switch (type)
    {
    case kind::button:
        json["customUIItemType"] = "button";
        break;
    case kind::toggle:
        json["customUIItemType"] = "toggle";
        json["value"] = state;
        break;
    case kind::slider:
        json["customUIItemType"] = "slider";
        json["value"] = value;
        break;
    case kind::other:
        break;
    }
}

custom_ui_panel& custom_ui_manager::add_panel(const std::string& name)
{
    custom_ui_panel panel;
    panel.id = next_panel_id_++;
    panel.name = name;
    panels_.push_back(std::move(panel));
    panels_changed_.emit();
    return panels_.back();
}

custom_ui_item& custom_ui_manager::add_item(custom_ui_panel& panel, custom_ui_item item)
{
    item.id = next_item_id_++;
    panel.items.push_back(std::move(item));
    custom_ui_item& added = panel.items.back();
    panels_changed_.emit();
    return added;
}

void custom_ui_manager::clear()
{
    panels_.clear();
    panels_changed_.emit();
}

custom_ui_item* custom_ui_manager::find_item(int32_t id)
{
    for (custom_ui_panel& panel : panels_)
        for (custom_ui_item& item : panel.items)
            if (item.id == id)
                return &item;
    return nullptr;
}

custom_ui_item* custom_ui_manager::find_item(const kglui::event& e)
{
    for (custom_ui_panel& panel : panels_)
        for (custom_ui_item& item : panel.items)
            if (item.event_id == e.id && item.string_id == e.s_id)
                return &item;
    return nullptr;
}

void custom_ui_manager::to_json(nlohmann::json& json) const
{
    json = nlohmann::json::array();
    for (const custom_ui_panel& panel : panels_)
    {
        nlohmann::json items = nlohmann::json::array();
        for (const custom_ui_item& item : panel.items)
        {
            nlohmann::json one;
            item.to_json(one);
            items.push_back(std::move(one));
        }
        json.push_back({{"id", panel.id}, {"name", panel.name}, {"items", std::move(items)}});
    }
}

bool custom_ui_manager::answer_query(kglui::event& e) const
{
    if (e.id != base_id_ + panels_query_offset)
        return false;
    nlohmann::json json;
    to_json(json);
    e.s = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
}

void custom_ui_manager::offer_event(const kglui::event& e)
{
    custom_ui_item* item = find_item(e);
    if (item == nullptr)
        return;
    if (item->type == custom_ui_item::kind::toggle)
        item->state = e.b;
    else if (item->type == custom_ui_item::kind::slider)
        item->value = e.d;
    item_event_.emit(e);
}

} // namespace krel::custom_ui
