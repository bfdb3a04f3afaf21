#include "krel/gl/ui/kglui/menu.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/krel_assert.h"

#include <algorithm>

namespace krel::kglui
{

menu::menu(const std::string& name, int32_t id)
    : container(name, id, true, false, true, {0, 0}), caption_(std::make_unique<label>("", invalid_id))
{
    layout_mode_ = 1;
    update_size();
    h_alignment_ = 1;
    set_margin(1);
    set_spacing(1);
    background_without_bar_ = true;
    horizontal_scroll_mode_ = 1;
    update_size();
    vertical_scroll_mode_ = 1;
    update_size();
    set_height(14);
}

menu::~menu()
{
    remove_all_items(false);
    for (container* drop_down : sub_menus_)
        delete drop_down;
    sub_menus_.clear();
    sub_menu_toggles_.clear();
    // Another bar may be the root's current menu: its menu mode stays.
    if (kglui_interface::has_instance() && kglui_interface::instance()->active_menu_ == this)
    {
        kglui_interface* root = kglui_interface::instance();
        root->menu_mode_ = false;
        root->active_menu_ = nullptr;
    }
}

bool menu::is_current_menu() const
{
    const kglui_interface* root = kglui_interface::instance();
    return root->menu_mode_ && root->active_menu_ == this;
}

void menu::open_drop_down(sub_menu_toggle* entry)
{
    if (entry->index_ < 0 || size_t(entry->index_) >= sub_menus_.size())
        return;
    entry->value_ = true;
    container* drop_down = sub_menus_[size_t(entry->index_)];
    const vector2i origin = get_absolute_position();
    drop_down->position_ = {origin.x() + entry->position_.x() - margin_,
                            origin.y() + entry->position_.y() + margin_ + entry->get_size().y()};
    drop_down->placement_ = 0;
    drop_down->show();
    if (drop_down->get_type() == item_type::contextual_menu)
        static_cast<contextual_menu*>(drop_down)->send_opened_event();
    drop_down->set_zoomable(zoomable_, true);
    kglui_interface::instance()->set_active_pop_up(drop_down);
}

bool menu::on_mouse(const mouse_event& state)
{
    kglui_interface* root = kglui_interface::instance();
    switch (state.type)
    {
    case 0:
    case 4:
    {
        if (is_current_menu())
        {
            for (sub_menu_toggle* entry : sub_menu_toggles_)
                entry->value_ = false;
            for (container* drop_down : sub_menus_)
                drop_down->hide();
            root->menu_mode_ = false;
            set_visible(true);
            root->active_menu_ = nullptr;
            return true;
        }
        item* under = get_item_at_point(state.position_in_item, hit_test_options{false, true, false});
        for (sub_menu_toggle* entry : sub_menu_toggles_)
        {
            if (entry != under || !entry->enabled_)
                continue;
            entry->highlighted_ = true;
            if (!entry->value_)
                open_drop_down(entry);
            root->menu_mode_ = true;
            root->active_menu_ = this;
            return true;
        }
        return false;
    }
    case 1:
    {
        item* under = get_item_at_point(state.position_in_item, hit_test_options{false, true, false});
        for (sub_menu_toggle* entry : sub_menu_toggles_)
            if (entry == under)
                return false;
        return true;
    }
    case 3:
        return true;
    default:
        return false;
    }
}

void menu::on_mouse_enter(const vector2i& position)
{
    item::on_mouse_enter(position);
    item* under = get_item_at_point(position, hit_test_options{false, true, false});
    if (under == nullptr || under == this)
        return;
    const bool current = is_current_menu();
    for (sub_menu_toggle* entry : sub_menu_toggles_)
    {
        if (entry == under && entry->enabled_)
        {
            entry->highlighted_ = true;
            if (current && !entry->value_)
                open_drop_down(entry);
        }
        else
        {
            entry->highlighted_ = false;
            if (current && entry->value_)
            {
                entry->value_ = false;
                if (entry->index_ >= 0 && size_t(entry->index_) < sub_menus_.size())
                    sub_menus_[size_t(entry->index_)]->hide();
            }
        }
    }
}

void menu::on_mouse_leave()
{
    item::on_mouse_leave();
    for (sub_menu_toggle* entry : sub_menu_toggles_)
        entry->highlighted_ = false;
}

int32_t menu::get_type() const
{
    return item_type::menu;
}

void menu::set_visible(bool on)
{
    for (container* drop_down : sub_menus_)
        drop_down->hide();
    for (sub_menu_toggle* entry : sub_menu_toggles_)
        entry->value_ = false;
    container::set_visible(on);
}

void menu::set_zoomable(bool zoomable, bool pass_through)
{
    container::set_zoomable(zoomable, pass_through);
    for (container* drop_down : sub_menus_)
        drop_down->set_zoomable(zoomable, pass_through);
    for (sub_menu_toggle* entry : sub_menu_toggles_)
        entry->zoomable_ = zoomable;
}

std::vector<item*> menu::get_items() const
{
    std::vector<item*> all = items_;
    all.insert(all.end(), sub_menus_.begin(), sub_menus_.end());
    return all;
}

bool menu::contains(const item* it) const
{
    if (container::contains(it))
        return true;
    for (const container* drop_down : sub_menus_)
        if (drop_down->contains(it))
            return true;
    return false;
}

void menu::set_string_id_tree(const std::string& text, bool recursive)
{
    string_id_ = text;
    if (!recursive)
        return;
    for (item* child : items_)
    {
        if (child == nullptr)
            continue;
        if (child->get_kind() == kind_container)
            static_cast<container*>(child)->set_string_id(text, true, true);
        else
            child->string_id_ = text;
    }
    for (container* drop_down : sub_menus_)
        drop_down->set_string_id(text, true, true);
    for (sub_menu_toggle* entry : sub_menu_toggles_)
        entry->string_id_ = text;
}

std::vector<item*> menu::find_items_by_id(int32_t id, int32_t type)
{
    std::vector<item*> found;
    if (id_ == id)
        found.push_back(this);
    for (item* child : items_)
    {
        if (child == nullptr)
            continue;
        if (child->get_kind() == kind_container)
        {
            std::vector<item*> inner = static_cast<container*>(child)->find_items(id, 0);
            found.insert(found.end(), inner.begin(), inner.end());
        }
        else if (child->id_ == id)
        {
            found.push_back(child);
        }
    }
    for (container* drop_down : sub_menus_)
    {
        std::vector<item*> inner = drop_down->find_items(id, 0);
        found.insert(found.end(), inner.begin(), inner.end());
    }
    if (type != 0)
        std::erase_if(found, [type](item* it) { return !check_item_type(it, type); });
    return found;
}

item* menu::find_item_by_id_and_string_id(int32_t id, const std::string& string_id, int32_t type)
{
    auto accept = [type](item* it) { return type == 0 || it->get_type() == type ? it : nullptr; };
    if (id_ == id && string_id_ == string_id)
        return accept(this);
    for (item* child : items_)
    {
        if (child == nullptr)
            continue;
        if (child->id_ == id && child->string_id_ == string_id)
            return accept(child);
        if (child->get_kind() == kind_container)
            if (item* inner = static_cast<container*>(child)->find_item(id, string_id, 0))
                return accept(inner);
    }
    for (container* drop_down : sub_menus_)
        if (item* inner = drop_down->find_item(id, string_id, 0))
            return accept(inner);
    return nullptr;
}

item* menu::find_item_by_id(int32_t id, int32_t type)
{
    auto accept = [type](item* it) { return type == 0 || it->get_type() == type ? it : nullptr; };
    if (id == invalid_id)
        return nullptr;
    if (id_ == id)
        return accept(this);
    for (item* child : items_)
    {
        if (child == nullptr)
            continue;
        if (child->id_ == id)
            return accept(child);
        if (child->get_kind() == kind_container)
            if (item* inner = static_cast<container*>(child)->find_item(id, 0))
                return accept(inner);
    }
    for (container* drop_down : sub_menus_)
        if (item* inner = drop_down->find_item(id, 0))
            return accept(inner);
    return nullptr;
}

void menu::clear()
{
    remove_all_items(true);
    for (container* drop_down : sub_menus_)
        delete drop_down;
    sub_menus_.clear();
    sub_menu_toggles_.clear();
}

void menu::add_sub_menu(container* drop_down)
{
    if (drop_down == nullptr)
        return;
    // A second entry for the same drop-down, or one owned elsewhere, would
    // delete it twice.
    const bool held = std::find(sub_menus_.begin(), sub_menus_.end(), drop_down) != sub_menus_.end();
    if (!report_assertion(!held && drop_down->get_parent() == nullptr && drop_down != this,
                          "sub_menu->get_parent() == 0", "krel/gl/ui/kglui/menu", __LINE__,
                          "menu::add_sub_menu : container already has an owner"))
        return;
    drop_down->placement_ = 0;
    drop_down->hide();
    auto* entry = new sub_menu_toggle(drop_down->label_, invalid_id, false);
    entry->index_ = int32_t(sub_menus_.size());
    entry->zoomable_ = zoomable_;
    entry->placement_ = 1;
    entry->set_size(entry->get_size());
    add_item(entry);
    sub_menus_.push_back(drop_down);
    sub_menu_toggles_.push_back(entry);
}

void menu::container_draw(const vector2i& p, double a)
{
    gl::debug_group_scope group("menu::container_draw()");
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    if (w <= 0 || h <= 0 || minimised_)
        return;
    kglui_interface* root = kglui_interface::instance();
    const float a_min = std::min(float(a), fade_alpha_);
    root->set_draw_color(3, a_min * root->widget_opacity, 0.4f, false);
    const float k = parent_ != nullptr ? 1.0f : 0.0f;
    color fill = {root->draw_color_[0] * 0.55, root->draw_color_[1] * 0.55, root->draw_color_[2] * 0.55,
                  double(a_min) * double(root->widget_opacity)};
    const float bar_h = float(get_bar_size().y());
    draw_color_quad(float(p.x()) + k, float(p.y()) + bar_h * 0.5f, float(p.x() + w) - k, float(p.y() + h),
                    fill, fill, fill, fill);
    draw_children_clipped(p, a_min,
                          [&]
                          {
                              if (label_.empty() || !caption_)
                                  return;
                              caption_->set_label(label_);
                              caption_->zoomable_ = zoomable_;
                              const vector2i s = caption_->get_size();
                              caption_->draw_frame(p + vector2i(w - s.x(), (h - s.y()) / 2), a_min);
                          });
}

} // namespace krel::kglui
