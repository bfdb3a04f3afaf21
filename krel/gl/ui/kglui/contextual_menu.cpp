#include "krel/gl/ui/kglui/contextual_menu.h"

#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/krel_assert.h"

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
    sub_menu->placement_ = 0;
    sub_menu->hide();
    report_assertion(sub_menu->get_parent() == nullptr, "item_->get_parent() == 0", source_file, __LINE__,
                     "contextual_menu::insert_item : contextual menu already have a parent");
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

} // namespace krel::kglui
