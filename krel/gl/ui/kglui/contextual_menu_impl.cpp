#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <cmath>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/contextual_menu_impl";
constexpr int32_t opened_event = 24;

} // namespace

contextual_menu::contextual_menu(const std::string& name, int32_t id, item* owner) : pop_up_widget(owner)
{
    id_ = id;
    label_ = name;
    display_label_ = name;
    margin_ = 0;
    spacing_ = 0;
    make_entries_panel();
}

contextual_menu::~contextual_menu() = default;

int32_t contextual_menu::get_type() const
{
    return item_type::contextual_menu;
}

void contextual_menu::make_entries_panel()
{
    items_w_ = new widget("", invalid_id, true, false, true, {0, 0});
    items_w_->background_without_bar_ = true;
    items_w_->set_position(0, 0);
    items_w_->pointer_sensitive_ = false;
    add_item(items_w_);
}

void contextual_menu::set_visible(bool on)
{
    for (contextual_menu* sub : sub_menus_)
        sub->hide();
    for (sub_contextual_menu_toggle* toggle : sub_menu_toggles_)
        toggle->value_ = false;
    container::set_visible(on);
}

void contextual_menu::set_margin(int32_t margin)
{
    if (items_w_ != nullptr)
        items_w_->set_margin(margin);
}

void contextual_menu::set_spacing(int32_t spacing)
{
    if (items_w_ != nullptr)
        items_w_->set_spacing(spacing);
}

void contextual_menu::send_opened_event()
{
    event e;
    e.type = item_type::contextual_menu;
    e.et = opened_event;
    e.id = id_;
    e.s_id = string_id_;
    e.i = context_id_;
    e.c_id = context_id_;
    e.s = context_string_;
    e.cs_id = context_string_;
    send_event(std::move(e));
}

void contextual_menu::fit_entry(item* entry)
{
    entry->placement_ = 1;
    const int32_t width = entry->get_size().x();
    if (width < item_width_)
    {
        entry->set_size(item_width_, entry->get_size().y());
    }
    else if (width > item_width_)
    {
        item_width_ = width;
        for (item* other : items_w_->items_)
            if (other != nullptr)
                other->set_size(item_width_, other->get_size().y());
    }
}

void contextual_menu::add(const menu_button& prototype)
{
    if (items_w_ == nullptr)
        return;
    auto* entry = new menu_button(prototype);
    fit_entry(entry);
    items_w_->add_item(entry);
}

void contextual_menu::add(const menu_toggle& prototype)
{
    if (items_w_ == nullptr)
        return;
    auto* entry = new menu_toggle(prototype);
    fit_entry(entry);
    items_w_->add_item(entry);
}

void contextual_menu::add_separator()
{
    if (items_w_ == nullptr)
        return;
    line separator("", invalid_id);
    separator.set_size(item_width_, 6);
    separator.set_colors({1, 1, 1, 0.2}, {1, 1, 1, 0.2});
    items_w_->add(separator);
}

void contextual_menu::insert_item(contextual_menu* sub_menu)
{
    if (sub_menu == nullptr)
        return;
    // A menu with a parent would get two owners; this menu or one of its
    // ancestors would make a cycle.
    bool cycle = false;
    for (const item* it = this; it != nullptr; it = it->get_parent())
        cycle = cycle || it == sub_menu;
    if (!report_assertion(sub_menu->get_parent() == nullptr && !cycle, "item_->get_parent() == 0",
                          source_file, __LINE__,
                          "contextual_menu::insert_item : contextual menu already have a parent"))
        return;
    sub_menu->placement_ = 0;
    sub_menu->hide();
    container::add_item(sub_menu);
    sub_menu->set_context(context_id_, context_string_);
    auto* entry = new sub_contextual_menu_toggle(sub_menu->label_, invalid_id, false);
    entry->index_ = int32_t(sub_menus_.size());
    if (items_w_ != nullptr)
    {
        fit_entry(entry);
        items_w_->add_item(entry);
    }
    sub_menus_.push_back(sub_menu);
    sub_menu_toggles_.push_back(entry);
}

void contextual_menu::set_context(int32_t id, const std::string& string_id)
{
    context_id_ = id;
    context_string_ = string_id;
    for (contextual_menu* sub : sub_menus_)
        sub->set_context(id, string_id);
}

void contextual_menu::clear()
{
    items_w_ = nullptr;
    remove_all_items(true);
    sub_menus_.clear();
    sub_menu_toggles_.clear();
    item_width_ = 0;
    make_entries_panel();
}

namespace
{

constexpr hit_test_options any_item{false, true, false};

} // namespace

bool contextual_menu::on_mouse(const mouse_event& state)
{
    if (container::on_mouse(state))
        return true;
    if (!report_assertion(items_w_ != nullptr, "items_w_ != 0", source_file, __LINE__))
        return false;
    switch (state.type)
    {
    case 0:
    case 4:
    case 3:
        return true;
    case 1:
    {
        item* under = get_item_at_point(state.position_in_item, any_item);
        if (under == nullptr || under->get_parent() != items_w_ || !under->enabled_)
            return false;
        if (under->get_type() == item_type::menu_toggle)
        {
            auto* toggle = static_cast<menu_toggle*>(under);
            toggle->value_ = !toggle->value_;
            toggle->activate(context_id_, context_string_);
            return true;
        }
        if (under->get_type() == item_type::menu_button)
        {
            static_cast<menu_button*>(under)->activate(context_id_, context_string_);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void contextual_menu::open_sub_menu(sub_contextual_menu_toggle* toggle)
{
    if (toggle->index_ < 0 || size_t(toggle->index_) >= sub_menus_.size())
        return;
    contextual_menu* sub = sub_menus_[size_t(toggle->index_)];
    kglui_interface* root = kglui_interface::instance();
    const int32_t margin = items_w_->margin_;
    const vector2i entry = toggle->position_ + items_w_->position_;
    const vector2i sub_size = sub->get_size();
    vector2i at(entry.x() + toggle->get_size().x() + margin, entry.y() - margin);
    opens_left_ = false;
    if (root->zui_zoom < 1.0f)
        root->zui_zoom = 1.0f;
    const vector2i origin = get_absolute_position();
    const vector2i far_corner = root->to_window_coordinates(origin + at + sub_size);
    const bool parent_opens_left = parent_ != nullptr && parent_->get_type() == item_type::contextual_menu &&
                                   static_cast<contextual_menu*>(parent_)->opens_left_;
    if (parent_opens_left || far_corner.x() > root->screen_width_)
    {
        at.x() = entry.x() - margin - sub_size.x();
        opens_left_ = true;
    }
    const int32_t status_height =
        root->get_status_bar() != nullptr ? root->get_status_bar()->get_size().y() : 0;
    const int32_t overshoot = far_corner.y() - (root->screen_height_ - status_height);
    if (overshoot > 0)
    {
        const double zoom = std::max(0.1, double(root->zui_zoom) * double(root->system_zoom));
        const int32_t up = int32_t(std::ceil(double(overshoot) / zoom));
        // Not above the top of the screen.
        at.y() = std::max(at.y() - up, -origin.y());
    }
    sub->position_ = at;
    sub->placement_ = 0;
    sub->show();
    sub->send_opened_event();
}

void contextual_menu::on_mouse_enter(const vector2i& position)
{
    item::on_mouse_enter(position);
    if (!report_assertion(items_w_ != nullptr, "items_w_ != 0", source_file, __LINE__))
        return;
    item* under = get_item_at_point(position, any_item);
    if (under == nullptr || under == this || under == items_w_)
        return;
    for (item* entry : items_w_->items_)
    {
        if (entry == nullptr)
            continue;
        const bool here = entry == under && entry->enabled_;
        switch (entry->get_type())
        {
        case item_type::sub_contextual_menu_toggle:
        {
            auto* toggle = static_cast<sub_contextual_menu_toggle*>(entry);
            toggle->highlighted_ = here;
            if (here && !toggle->value_)
            {
                toggle->value_ = true;
                open_sub_menu(toggle);
            }
            else if (!here && toggle->value_)
            {
                toggle->value_ = false;
                if (toggle->index_ >= 0 && size_t(toggle->index_) < sub_menus_.size())
                    sub_menus_[size_t(toggle->index_)]->hide();
            }
            break;
        }
        case item_type::menu_toggle:
            static_cast<menu_toggle*>(entry)->highlighted_ = here;
            break;
        case item_type::menu_button:
            static_cast<menu_button*>(entry)->highlighted_ = here;
            break;
        default:
            break;
        }
    }
}

void contextual_menu::on_mouse_leave()
{
    item::on_mouse_leave();
    if (!report_assertion(items_w_ != nullptr, "items_w_ != 0", source_file, __LINE__))
        return;
    for (item* entry : items_w_->items_)
    {
        if (entry == nullptr)
            continue;
        const int32_t type = entry->get_type();
        if (type == item_type::sub_contextual_menu_toggle || type == item_type::menu_toggle)
            static_cast<menu_toggle*>(entry)->highlighted_ = false;
        else if (type == item_type::menu_button)
            static_cast<menu_button*>(entry)->highlighted_ = false;
    }
}

bool contextual_menu::contains_point(const vector2i& point) const
{
    if (items_w_ == nullptr)
        return false;
    const vector2i p = point - items_w_->position_;
    const vector2i s = items_w_->get_size();
    if (p.x() >= 0 && p.y() >= 0 && p.x() < s.x() && p.y() < s.y())
        return true;
    for (const contextual_menu* sub : sub_menus_)
        if (sub->visible_ && sub->contains_point(point - sub->position_))
            return true;
    return false;
}

} // namespace krel::kglui
