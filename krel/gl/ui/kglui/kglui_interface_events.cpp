// The root's event queue and dispatch, its undo records of UI actions, and
// maximising top containers into screen areas.
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/slider_ltc.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/kglui_interface";
constexpr const char* ui_action_type = "kglui_action";
constexpr int32_t resized_event = 9;
constexpr int32_t maximise_event = 37;
constexpr int32_t restore_event = 46;

std::string compact_text(const event& e)
{
    std::ostringstream os;
    os << e;
    return os.str();
}

// Every container below the top container, at any depth.
void for_each_nested_container(container* top, const std::function<void(container*)>& visit)
{
    for (item* child : top->items_)
    {
        if (child == nullptr || child->get_kind() != kind_container)
            continue;
        auto* nested = static_cast<container*>(child);
        visit(nested);
        for_each_nested_container(nested, visit);
    }
}

} // namespace

// ------------------------------------------------------------------- queue

void kglui_interface::queue_event(const event& e)
{
    event_queue_.push_back(e);
    event_queue_.back().ms = mouse_state_.type;
}

void kglui_interface::drain_internal_events()
{
    // Callbacks may queue more while they run: the list grows under the loop.
    for (size_t i = 0; i < internal_events_.size(); ++i)
    {
        std::pair<event, event_callback> pending = internal_events_[i];
        pending.second(pending.first);
    }
    internal_events_.clear();
}

// ---------------------------------------------------------------- dispatch

void kglui_interface::handle_event(event e)
{
    if (e.id == invalid_id)
        return;
    if (e.et == maximise_event || e.et == restore_event)
    {
        for (container* top_container : top_containers_)
        {
            if (top_container->id_ != e.id)
                continue;
            if (e.et == maximise_event)
                maximize_top_container(top_container, 0);
            else
                restore_top_container(top_container, 0);
            break;
        }
    }
    if (event_handler_function_ != nullptr)
        event_handler_function_(e);
    else if (event_handler_)
        event_handler_(e);
    record_ui_action(e);
}

void kglui_interface::record_ui_action(const event& e)
{
    if (e.ct || !e.undo_event || !e.redo_event || !is_undo_enabled() || !undo_manager::instance()->is_enable_)
        return;
    auto action = std::make_unique<undo_action>(this, ui_action_type, e.en);
    action->set_undo_data(compact_text(*e.undo_event));
    action->set_redo_data(compact_text(*e.redo_event));
    undo_manager::instance()->push_action(std::move(action));
}

void kglui_interface::apply_event_to_items(const event& e)
{
    if (!report_assertion(e.id != invalid_id, "e.id != ::krel::kglui::invalid_id", source_file, __LINE__))
        return;
    for (item* it : get_items_by_id(e.id, 0))
        if (it->string_id_ == e.s_id)
            it->apply_event(e);
    record_ui_action(e);
}

// ------------------------------------------------------------- undo, redo

std::string kglui_interface::type_id() const
{
    return "UI";
}

std::unique_ptr<undo_action> kglui_interface::create_opposite_action(const undo_action& action)
{
    auto opposite = std::make_unique<undo_action>(this, ui_action_type, action.get_action_description());
    opposite->set_undo_data(action.get_redo_data());
    opposite->set_redo_data(action.get_undo_data());
    return opposite;
}

void kglui_interface::apply_undo(const undo_action& action)
{
    event e;
    std::istringstream is(action.get_undo_data());
    is >> e;
    if (item* it = find_item_by_id(e.id, 0))
    {
        container* holder = nullptr;
        if (it->parent_ != nullptr)
        {
            item* top = it;
            while (top->parent_ != nullptr)
                top = top->parent_;
            holder = static_cast<container*>(top);
        }
        else if (it->get_kind() == kind_container)
        {
            holder = static_cast<container*>(it);
        }
        if (holder != nullptr)
            set_foreground_container(holder);
    }
    apply_event_to_items(e);
    handle_event(e);
}

// ----------------------------------------------------------- items by id

std::vector<item*> kglui_interface::get_items_by_id(int32_t id, int32_t type)
{
    std::vector<item*> found;
    if (id == invalid_id)
        return found;
    auto append = [&found](const std::vector<item*>& more)
    { found.insert(found.end(), more.begin(), more.end()); };
    if (menu_ != nullptr)
        append(menu_->find_items_by_id(id, 0));
    if (status_bar_ != nullptr)
        append(status_bar_->find_items(id, 0));
    for (message_box* box : modal_boxes_)
        append(box->find_items(id, 0));
    if (pop_up_ != nullptr)
        append(pop_up_->find_items(id, 0));
    for (container* top_container : top_containers_)
        append(top_container->find_items(id, 0));
    if (type != 0)
        std::erase_if(found, [type](item* it) { return !check_item_type(it, type); });
    return found;
}

container* kglui_interface::get_top_container_by_id(int32_t id, int32_t type)
{
    if (id == invalid_id)
        return nullptr;
    for (auto it = top_containers_.rbegin(); it != top_containers_.rend(); ++it)
    {
        if ((*it)->id_ != id)
            continue;
        if (type != 0 && !check_item_type(*it, type))
            return nullptr;
        return *it;
    }
    return nullptr;
}

// ------------------------------------------------------------ widget values

namespace
{

item* first_named(const std::vector<item*>& items, const std::string& name)
{
    for (item* it : items)
        if (name.empty() || it->string_id_ == name)
            return it;
    return nullptr;
}

} // namespace

bool kglui_interface::get_combo_selection(int32_t& value, int32_t id, std::string name)
{
    if (item* it = first_named(get_items_by_id(id, item_type::combo), name))
    {
        value = static_cast<combo*>(it)->get_selected_index();
        return true;
    }
    if (!value_handler_)
        return false;
    event question;
    question.id = id;
    question.s_id = name;
    const bool answered = value_handler_(question);
    if (answered)
        value = question.i;
    return answered;
}

bool kglui_interface::get_slider_2d_value(double& x, double& y, int32_t id, std::string name)
{
    if (item* it = first_named(get_items_by_id(id, item_type::slider_2d), name))
    {
        x = static_cast<slider_2d*>(it)->value_.x();
        y = static_cast<slider_2d*>(it)->value_.y();
        return true;
    }
    if (!value_handler_)
        return false;
    event question;
    question.id = id;
    question.s_id = name;
    const bool answered = value_handler_(question);
    if (answered)
    {
        x = question.ad;
        y = question.bd;
    }
    return answered;
}

bool kglui_interface::get_timecode_slider_value(double& value, int32_t id, std::string name)
{
    if (item* it = first_named(get_items_by_id(id, item_type::slider_ltc), name))
    {
        value = static_cast<slider_ltc*>(it)->value_;
        return true;
    }
    if (!value_handler_)
        return false;
    event question;
    question.id = id;
    question.s_id = name;
    const bool answered = value_handler_(question);
    if (answered)
        value = question.d;
    return answered;
}

bool kglui_interface::get_slider_value(double& value, int32_t id, std::string name)
{
    if (value_handler_)
    {
        event question;
        question.id = id;
        question.s_id = name;
        if (value_handler_(question))
        {
            value = question.d;
            return true;
        }
    }
    if (item* it = first_named(get_items_by_id(id, item_type::slider), name))
    {
        value = static_cast<slider*>(it)->value_;
        return true;
    }
    return false;
}

bool kglui_interface::get_toggle_state(bool& value, int32_t id, std::string name)
{
    if (value_handler_)
    {
        event question;
        question.id = id;
        question.s_id = name;
        if (value_handler_(question))
        {
            value = question.b;
            return true;
        }
    }
    if (item* it = first_named(get_items_by_id(id, item_type::toggle), name))
    {
        value = static_cast<toggle*>(it)->value_;
        return true;
    }
    return false;
}

// ----------------------------------------------------- maximise, restore

bool kglui_interface::get_display_rect(container* top_container, screen_rect& rect,
                                       int32_t display_offset) const
{
    if (top_container == nullptr || screen_areas_.empty())
        return false;
    const double zoom = std::max(0.1, double(zui_zoom) * double(system_zoom));
    const double pan_x = double(zui_pan.x()) + system_offset_.x();
    const double pan_y = double(zui_pan.y()) + system_offset_.y();
    const double half_w = screen_width_ / 2.0;
    const double half_h = screen_height_ / 2.0;

    size_t chosen = 0;
    if (display_offset == 0)
    {
        int64_t largest = -1;
        for (size_t i = 0; i < screen_areas_.size(); ++i)
        {
            const int64_t area = int64_t(screen_areas_[i].width) * screen_areas_[i].height;
            if (area > largest)
            {
                largest = area;
                chosen = i;
            }
        }
    }
    else
    {
        const vector2i size = top_container->get_size();
        const double centre_x =
            ((top_container->position_.x() + size.x() / 2.0 + pan_x) - half_w) * zoom + half_w;
        const double centre_y =
            ((top_container->position_.y() + size.y() / 2.0 + pan_y) - half_h) * zoom + half_h;
        double nearest = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < screen_areas_.size(); ++i)
        {
            const screen_rect& a = screen_areas_[i];
            const double dx = a.x + a.width / 2.0 - centre_x;
            const double dy = a.y + a.height / 2.0 - centre_y;
            const double distance = dx * dx + dy * dy;
            if (distance < nearest)
            {
                nearest = distance;
                chosen = i;
            }
        }
        const int64_t moved = int64_t(chosen) + display_offset;
        if (moved < 0 || moved >= int64_t(screen_areas_.size()))
            return false;
        chosen = size_t(moved);
    }

    const screen_rect& area = screen_areas_[chosen];
    auto to_ui_x = [&](double x) { return ((x - half_w) / zoom + half_w) - pan_x; };
    auto to_ui_y = [&](double y) { return ((y - half_h) / zoom + half_h) - pan_y; };
    const double left = to_ui_x(area.x);
    const double top = to_ui_y(area.y);
    rect.x = int32_t(left);
    rect.y = int32_t(top);
    rect.width = int32_t(to_ui_x(double(area.x) + area.width) - left);
    rect.height = int32_t(to_ui_y(double(area.y) + area.height) - top);
    return true;
}

void kglui_interface::maximize_top_container(container* top_container, int32_t display_offset)
{
    screen_rect rect;
    if (top_container == nullptr || !top_container->maximisable_ ||
        !get_display_rect(top_container, rect, display_offset))
        return;
    const bool auto_size = top_container->auto_size_;
    top_container->old_position_ = top_container->position_;
    top_container->save_restore_sizes();
    const int32_t menu_height = menu_ != nullptr ? menu_->get_size().y() : 0;
    const int32_t status_height = status_bar_ != nullptr ? status_bar_->get_size().y() : 0;
    top_container->set_position(rect.x, rect.y + menu_height);
    top_container->set_size(rect.width, rect.height - menu_height - status_height);
    top_container->maximised_ = true;
    event resized;
    resized.et = resized_event;
    resized.id = top_container->id_;
    resized.s_id = top_container->string_id_;
    resized.ad = top_container->size_.x();
    resized.bd = top_container->size_.y();
    handle_event(std::move(resized));
    top_container->set_auto_size(auto_size);
}

void kglui_interface::restore_top_container(container* top_container, int32_t display_offset)
{
    screen_rect rect;
    if (top_container == nullptr || !top_container->maximisable_ ||
        !get_display_rect(top_container, rect, display_offset))
        return;
    const bool auto_size = top_container->auto_size_;
    if (top_container->old_position_)
        top_container->set_position(top_container->old_position_->x(), top_container->old_position_->y());
    top_container->maximised_ = false;
    auto put_back = [](container* c)
    {
        if (c->old_size_)
            c->size_ = *c->old_size_;
        if (c->old_container_size_)
            c->content_size_ = *c->old_container_size_;
        c->maximised_ = false;
        c->update_size();
    };
    put_back(top_container);
    for_each_nested_container(top_container,
                              [&put_back](container* nested)
                              {
                                  if (!nested->auto_size_)
                                      put_back(nested);
                              });
    event resized;
    resized.et = resized_event;
    resized.id = top_container->id_;
    resized.s_id = top_container->string_id_;
    resized.ad = top_container->size_.x();
    resized.bd = top_container->size_.y();
    handle_event(std::move(resized));
    top_container->set_auto_size(auto_size);
}

} // namespace krel::kglui
