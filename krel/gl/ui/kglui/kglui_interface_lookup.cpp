// Finding items by id (through the cache of the top container each id was
// last found in) and the item under the mouse.
#include "krel/config_singleton_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/log_manager_impl.h"
#include "krel/timing/clock.h"

#include <algorithm>

namespace krel::kglui
{

namespace
{

constexpr int32_t dev_mode_debug_toggle = 44;
constexpr int64_t long_way_report_period_ms = 1000;

// One time stamp per reporting operation, for the run.
struct report_stamp
{
    int64_t last_ms = 0;
    bool reported = false;

    bool due(int64_t now, int64_t period)
    {
        if (reported && now >= last_ms && now - last_ms < period)
            return false;
        reported = true;
        last_ms = now;
        return true;
    }
};

void report_long_way(report_stamp& stamp, int32_t id, int32_t type, const item* found)
{
    if (!config_singleton::instance()->get_toggle(dev_mode_debug_toggle))
        return;
    if (!stamp.due(timing::get_time_ms(), long_way_report_period_ms))
        return;
    std::string text = "KGLUI - looking for an item the long way, ID : " + std::to_string(id) +
                       " | type : " + std::to_string(type);
    if (found != nullptr)
        text += " | name : " + found->label_;
    text += "\n(Note: This issue may have been triggered several times.)";
    log_manager::instance()->add_message(text, log_level_warning, "",
                                         timing::date_time(timing::date_time::now), "");
}

item* typed(item* it, int32_t type)
{
    if (it == nullptr || type == 0)
        return it;
    return check_item_type(it, type) ? it : nullptr;
}

} // namespace

item* kglui_interface::find_item_by_id(int32_t id, int32_t type)
{
    if (id == invalid_id)
        return nullptr;
    auto cached = item_cache_.find(id);
    if (cached != item_cache_.end())
        if (item* hit = find_item_in_top_container(cached->second, id, type))
            return hit;
    for (auto it = top_containers_.rbegin(); it != top_containers_.rend(); ++it)
        if ((*it)->id_ == id)
            return typed(*it, type);
    if (menu_ != nullptr)
        if (item* hit = menu_->find_item_by_id(id, type))
            return typed(hit, type);
    if (status_bar_ != nullptr)
        if (item* hit = status_bar_->find_item(id, type))
            return typed(hit, type);
    for (message_box* box : modal_boxes_)
        if (item* hit = box->find_item(id, type))
            return typed(hit, type);
    if (pop_up_ != nullptr)
        if (item* hit = pop_up_->find_item(id, type))
            return typed(hit, type);

    static report_stamp stamp;
    item* found = nullptr;
    for (auto it = top_containers_.rbegin(); it != top_containers_.rend(); ++it)
    {
        found = (*it)->find_item(id, type);
        if (found == nullptr)
            continue;
        if ((*it)->id_ != invalid_id)
            item_cache_[id] = (*it)->id_;
        break;
    }
    report_long_way(stamp, id, type, found);
    return typed(found, type);
}

item* kglui_interface::find_item_by_id_uncached(int32_t id, int32_t type)
{
    if (id == invalid_id)
        return nullptr;
    for (auto it = top_containers_.rbegin(); it != top_containers_.rend(); ++it)
        if ((*it)->id_ == id)
            return typed(*it, type);
    if (menu_ != nullptr)
        if (item* hit = menu_->find_item_by_id(id, type))
            return typed(hit, type);
    if (status_bar_ != nullptr)
        if (item* hit = status_bar_->find_item(id, type))
            return typed(hit, type);
    for (message_box* box : modal_boxes_)
        if (item* hit = box->find_item(id, type))
            return typed(hit, type);
    if (pop_up_ != nullptr)
        if (item* hit = pop_up_->find_item(id, type))
            return typed(hit, type);

    static report_stamp stamp;
    item* found = nullptr;
    for (auto it = top_containers_.rbegin(); it != top_containers_.rend() && found == nullptr; ++it)
        found = (*it)->find_item(id, type);
    report_long_way(stamp, id, type, found);
    return typed(found, type);
}

item* kglui_interface::find_item_by_id_and_name(int32_t id, const std::string& name, int32_t type)
{
    if (id != invalid_id)
    {
        auto cached = item_cache_.find(id);
        if (cached != item_cache_.end())
        {
            for (container* top_container : top_containers_)
            {
                if (top_container->id_ != cached->second)
                    continue;
                if (item* candidate = top_container->find_item(id, name, type))
                {
                    // A candidate of the wrong type sends the search on.
                    if (type == 0 || check_item_type(candidate, type))
                        return candidate;
                    break;
                }
            }
        }
    }
    for (auto it = top_containers_.rbegin(); it != top_containers_.rend(); ++it)
        if ((*it)->id_ == id && (*it)->string_id_ == name)
            return typed(*it, type);
    if (menu_ != nullptr)
        if (item* hit = menu_->find_item_by_id_and_string_id(id, name, type))
            return typed(hit, type);
    if (status_bar_ != nullptr)
        if (item* hit = status_bar_->find_item(id, name, type))
            return typed(hit, type);
    for (message_box* box : modal_boxes_)
        if (item* hit = box->find_item(id, name, type))
            return typed(hit, type);
    if (pop_up_ != nullptr)
        if (item* hit = pop_up_->find_item(id, name, type))
            return typed(hit, type);

    static report_stamp stamp;
    item* found = nullptr;
    for (auto it = top_containers_.rbegin(); it != top_containers_.rend(); ++it)
    {
        found = (*it)->find_item(id, name, type);
        if (found == nullptr)
            continue;
        item_cache_[id] = (*it)->id_;
        break;
    }
    report_long_way(stamp, id, type, found);
    return typed(found, type);
}

item* kglui_interface::find_item_in_top_container(int32_t top_container_id, int32_t id, int32_t type)
{
    if (id == invalid_id || top_containers_.empty())
        return nullptr;
    for (container* top_container : top_containers_)
    {
        if (top_container->id_ != top_container_id)
            continue;
        if (item* hit = top_container->find_item(id, type))
            return typed(hit, type);
    }
    return nullptr;
}

vector2i kglui_interface::relative_mouse_position(const item* it) const
{
    return (it->zoomable_ ? mouse_state_.position : fixed_position_) - it->position_;
}

item* kglui_interface::find_item_at(const hit_test_options& options, bool bring_to_front)
{
    if (pop_up_ != nullptr)
        if (item* hit = pop_up_->get_item_at_point(relative_mouse_position(pop_up_), options))
            return hit;

    for (size_t n = modal_boxes_.size(); n > 0; --n)
    {
        if (modal_ && n != modal_boxes_.size())
            break;
        message_box* box = modal_boxes_[n - 1];
        const vector2i p = mouse_state_.position - box->position_;
        if (item* hit = box->get_item_at_point(p, options))
        {
            if (bring_to_front)
            {
                modal_boxes_.erase(modal_boxes_.begin() + std::ptrdiff_t(n - 1));
                modal_boxes_.push_back(box);
            }
            return hit;
        }
        if (box->visible_ && box->item::contains(p))
            return nullptr;
    }

    if (modal_)
        return nullptr;
    for (container* fixed : {static_cast<container*>(menu_), static_cast<container*>(status_bar_)})
        if (fixed != nullptr)
            if (item* hit = fixed->get_item_at_point(fixed_position_ - fixed->position_, options))
                return hit;

    for (int32_t layer = 2; layer >= 0; --layer)
    {
        for (size_t n = top_containers_.size(); n > 0; --n)
        {
            container* top_container = top_containers_[n - 1];
            if (top_container->layer_ != layer)
                continue;
            const vector2i p = mouse_state_.position - top_container->position_;
            if (item* hit = top_container->get_item_at_point(p, options))
            {
                if (bring_to_front)
                    set_foreground_container(top_container);
                return hit;
            }
            if (top_container->visible_ && top_container->item::contains(p))
                return nullptr;
        }
    }
    return nullptr;
}

} // namespace krel::kglui
