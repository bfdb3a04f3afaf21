#include "krel/gl/ui/kglui/tab_widget.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/tab_widget";
constexpr int32_t scroll_left_skin = 75;
constexpr int32_t scroll_right_skin = 76;
constexpr int32_t new_tab_skin = 77;
constexpr int32_t tab_combo_skin = 74;
constexpr int32_t tab_row_skin = 78;
constexpr int32_t docked_icon_skin = 101;
constexpr int32_t floating_icon_skin = 102;
constexpr int32_t pin_skin = 13;
constexpr int32_t close_skin = 12;

kglui_interface* root()
{
    return kglui_interface::instance();
}

std::string file_name_part(std::string text)
{
    std::replace(text.begin(), text.end(), '/', '_');
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

// A widget of the bar: no title bar, fixed, no margins, a row, no scroll bars.
widget* make_bar_widget()
{
    auto* w = new widget("", invalid_id, true, false, true, {0, 0});
    w->set_margin(0);
    w->set_spacing(0);
    w->layout_mode_ = 1;
    w->horizontal_scroll_mode_ = 1;
    w->vertical_scroll_mode_ = 1;
    w->update_size();
    return w;
}

button* make_bar_button(int32_t skin_type)
{
    auto* b = new button("default button", invalid_id);
    b->show_label_ = false;
    b->set_skin_type(skin_type);
    b->set_visible(false);
    return b;
}

void set_width_limits(item* it, int32_t width)
{
    it->set_min_width(width);
    it->set_max_width(width);
}

void check_close(std::istream& is, const char* expected)
{
    std::string token;
    is >> token;
    report_assertion(token == expected, (std::string("token == \"") + expected + "\"").c_str(), source_file,
                     __LINE__);
}

} // namespace

tab_widget::tab_widget(std::string name, int32_t id, bool visible, bool has_bar, bool fixed,
                       vector2i position, bool tabs_draggable)
    : container(name, id, visible, has_bar, fixed, position), tab_width_(default_item_width),
      tabs_draggable_(tabs_draggable)
{
    set_margin(0);
    set_spacing(0);
    update_size();
}

tab_widget::~tab_widget()
{
    // Floating pages stay with the root: they forget the tab widget.
    for (container* page : pages_)
    {
        if (page == nullptr || page->parent_ == this)
            continue;
        page->callback_ = nullptr;
        if (page->get_type() == item_type::widget)
            static_cast<widget*>(page)->owner_ = nullptr;
    }
    tab_contextual_menu_.reset();
    pages_.clear();
    pages_.shrink_to_fit();
}

int32_t tab_widget::get_type() const
{
    return item_type::tab_widget;
}

// ------------------------------------------------------------------- pages

void tab_widget::add_tab(container* page)
{
    if (page == nullptr)
        return;
    page->has_bar_ = false;
    page->fixed_ = true;
    page->update_size();
    page->hide();
    if (page->get_type() == item_type::widget)
        static_cast<widget*>(page)->owner_ = this;
    pages_.push_back(page);
    container::add_item(page);
    if (current_page_ == nullptr)
        set_current_tab(0);
    update_size();
}

void tab_widget::add_item(item* it)
{
    if (it != nullptr && it->get_type() == item_type::widget)
        add_tab(static_cast<container*>(it));
}

void tab_widget::add_items(std::vector<item*> items)
{
    for (item* it : items)
        add_item(it);
}

void tab_widget::remove_all_items(bool relayout)
{
    clear();
}

void tab_widget::clear()
{
    current_tab_ = -1;
    current_page_ = nullptr;
    std::vector<container*> pages;
    pages.swap(pages_);
    kglui_interface* r = root();
    for (container* page : pages)
    {
        if (page == nullptr)
            continue;
        if (page->parent_ != this &&
            std::find(r->top_containers_.begin(), r->top_containers_.end(), page) != r->top_containers_.end())
            r->remove_top_container(page, true);
        else
            delete page;
    }
    update_size();
}

container* tab_widget::get_tab_page(int32_t index) const
{
    return valid_index(index) ? pages_[size_t(index)] : nullptr;
}

bool tab_widget::is_tab_floating(int32_t index) const
{
    const container* page = get_tab_page(index);
    return page != nullptr && page->parent_ != this;
}

list_item* tab_widget::row_of(int32_t index) const
{
    return tab_list_ != nullptr ? tab_list_->find_item_by_custom_id(index) : nullptr;
}

void tab_widget::set_current_tab(int32_t index)
{
    if (!valid_index(index))
        return;
    container* page = pages_[size_t(index)];
    kglui_interface* r = root();
    if (index == current_tab_)
    {
        if (page->parent_ == nullptr)
        {
            page->show();
            page->fade_alpha_ = 1.0f;
            r->set_foreground_container(page);
            return;
        }
        if (!drop_down_pages_)
            return;
        // A drop-down page folds and unfolds under its tab.
        if (page->visible_)
        {
            page->hide();
            page->fade_alpha_ = 0.0f;
            update_size();
            item::set_size(size_.x(), content_size_.y());
        }
        else
        {
            page->show();
            page->fade_alpha_ = 1.0f;
            update_size();
            item::set_size(size_.x(),
                           std::max(content_size_.y(), page->position_.y() + page->get_size().y()));
        }
        return;
    }
    for (container* other : pages_)
    {
        if (other->parent_ != this)
            continue;
        other->hide();
        other->fade_alpha_ = 0.0f;
    }
    current_tab_ = index;
    current_page_ = page;
    page->show();
    page->fade_alpha_ = 1.0f;
    if (page->parent_ == nullptr)
        r->set_foreground_container(page);
    if (tab_list_ != nullptr)
    {
        list_item* row = row_of(index);
        tab_list_->set_selected_index(row != nullptr ? row->row_index_ : -1);
    }
    if (tab_combo_ != nullptr)
        tab_combo_->select_by_id(index);
    update_size();
    if (drop_down_pages_)
    {
        item::set_size(size_.x(), page->position_.y() + page->get_size().y());
        if (tab_list_ != nullptr)
        {
            const int32_t x = index == 0
                                  ? 0
                                  : int32_t(std::trunc((index + 0.5) * double(tab_list_->items_size_.x()) -
                                                       double(page->get_size().x() / 2)));
            page->set_position(x, page->position_.y());
        }
    }
}

void tab_widget::next_tab(bool wrap)
{
    const int32_t count = int32_t(pages_.size());
    if (count == 0)
        return;
    if (wrap)
        set_current_tab((current_tab_ + 1) % count);
    else
        set_current_tab(std::min(count - 1, current_tab_ + 1));
}

void tab_widget::set_tab_enabled(int32_t index, bool enabled)
{
    if (tab_list_ == nullptr)
        return;
    if (item* row = tab_list_->get_child(index))
        row->set_enabled(enabled);
}

void tab_widget::set_new_tab_button_enabled(bool enabled)
{
    if (new_tab_button_ != nullptr)
        new_tab_button_->set_enabled(enabled);
}

void tab_widget::set_show_new_tab_button(bool show)
{
    show_new_tab_button_ = show;
    update_size();
}

void tab_widget::set_show_tab_combo(bool show)
{
    show_tab_combo_ = show;
    update_size();
}

void tab_widget::set_fit_to_tabs(bool fit)
{
    fit_to_tabs_ = fit;
    update_size();
}

void tab_widget::set_tab_width(int32_t width)
{
    tab_width_ = width;
    update_size();
}

void tab_widget::set_list_mode(int32_t columns)
{
    bar_mode_ = 1;
    list_columns_ = columns;
    update_size();
}

void tab_widget::set_tab_list_margin(int32_t margin)
{
    if (tab_list_ != nullptr)
        tab_list_->set_margin(margin);
}

void tab_widget::edit_tab_name(int32_t index)
{
    if (tab_list_ == nullptr)
        return;
    list_item* row = tab_list_->get_list_item(index);
    if (row == nullptr || !row->editable_)
        return;
    tab_list_->set_selected_index(index);
    row->start_label_edit();
}

void tab_widget::set_tab_contextual_menu(std::shared_ptr<contextual_menu> menu)
{
    tab_contextual_menu_ = std::move(menu);
    if (tab_list_ == nullptr)
        return;
    tab_list_->items_contextual_menu_ = tab_contextual_menu_;
    for (list_item* row : tab_list_->get_list_items())
        row->set_contextual_menu(tab_contextual_menu_);
}

void tab_widget::set_tabs_editable(bool editable)
{
    tabs_editable_ = editable;
    if (tab_list_ != nullptr)
        tab_list_->set_editable(editable);
}

// --------------------------------------------------------- floating pages

void tab_widget::set_tab_floating(int32_t index, bool floating)
{
    if (!valid_index(index))
        return;
    container* page = pages_[size_t(index)];
    const bool docked = page->parent_ == this;
    kglui_interface* r = root();
    if (floating && docked)
    {
        remove_item(page, false);
        page->has_bar_ = true;
        page->update_size();
        page->fixed_ = false;
        page->closable_ = true;
        page->close_skin_type_ = pin_skin;
        page->minimisable_ = true;
        page->show();
        page->set_string_id(std::to_string(index), false, true);
        page->callback_ = [this](event& e) { on_floating_page_event(e); };
        if (list_item* row = row_of(index))
            row->set_icon(true, floating_icon_skin);
        r->add_top_container(page);
    }
    else if (!floating && !docked)
    {
        r->remove_top_container(page, false);
        page->fixed_ = true;
        page->has_bar_ = false;
        page->update_size();
        page->closable_ = false;
        page->close_skin_type_ = close_skin;
        page->minimisable_ = false;
        if (page->minimised_)
            page->restore();
        page->hide();
        if (list_item* row = row_of(index))
            row->set_icon(true, docked_icon_skin);
        container::add_item(page);
        current_tab_ = -1;
        set_current_tab(index);
        show();
        if (container* top = get_root_container())
            r->set_foreground_container(top);
    }
}

void tab_widget::toggle_tab_floating(int32_t page_id)
{
    for (size_t i = 0; i < pages_.size(); ++i)
    {
        if (pages_[i]->id_ != page_id)
            continue;
        set_tab_floating(int32_t(i), pages_[i]->parent_ == this);
        return;
    }
}

// ---------------------------------------------------------------- layout

void tab_widget::layout()
{
    update_bar_size();
    update_tab_bar();
    content_size_ = {0, 0};
    const bool current_docked = current_page_ != nullptr && current_page_->parent_ == this;
    if (current_docked)
        content_size_.x() = std::max(0, current_page_->get_size().x());
    if (auto_size_)
        size_.x() = std::min(std::max(content_size_.x(), min_size_.x()), max_size_.x());
    bar_size_.x() = size_.x();
    position_tab_bar();
    double y = double(get_bar_size().y()) + 2.0;
    if (tab_bar_ != nullptr)
        y += tab_bar_->get_size().y();
    content_size_.y() = int32_t(std::trunc(y + 10.0));
    for (container* page : pages_)
    {
        if (page->parent_ != this)
            continue;
        page->position_ = {drop_down_pages_ ? page->position_.x() : 0, int32_t(std::trunc(y))};
        page->placement_ = 0;
    }
    if (current_docked && current_page_->visible_)
        content_size_.y() =
            std::max(content_size_.y(), current_page_->position_.y() + current_page_->get_size().y());
    if (auto_size_)
        size_.y() = std::min(std::max(content_size_.y(), min_size_.y()), max_size_.y());
}

void tab_widget::update_tab_bar()
{
    kglui_interface* r = root();
    if (tab_bar_ == nullptr)
    {
        tab_bar_ = make_bar_widget();
        tab_bar_->set_position(0, get_bar_size().y() + 2);
        tab_bar_->background_without_bar_ = true;
        scroll_left_button_ = make_bar_button(scroll_left_skin);
        scroll_right_button_ = make_bar_button(scroll_right_skin);
        new_tab_button_ = make_bar_button(new_tab_skin);
        scroll_left_button_->callback_ = [this](event& e) { on_scroll_left(e); };
        scroll_right_button_->callback_ = [this](event& e) { on_scroll_right(e); };
        new_tab_button_->callback_ = [this](event& e) { on_new_tab_clicked(e); };
        tab_list_holder_ = make_bar_widget();
        tab_list_ = new list("", invalid_id, true, false, true, {0, 0});
        tab_list_->set_margin(0);
        tab_list_->set_spacing(0);
        tab_list_->layout_mode_ = 1;
        tab_list_->callback_ = [this](event& e) { on_tab_list_event(e); };
        tab_list_->placement_ = 0;
        tab_list_->set_editable(tabs_editable_);
        if (tabs_draggable_)
        {
            tab_list_->items_draggable_ = true;
            tab_list_->allow_internal_drops_ = true;
            tab_list_->drop_into_with_ctrl_ = true;
        }
        tab_list_->items_contextual_menu_ = tab_contextual_menu_;
        tab_list_holder_->add_item(tab_list_);
        tab_combo_ = new combo("", invalid_id);
        tab_combo_->arrow_skin_type_ = tab_combo_skin;
        int32_t width = 0;
        int32_t height = 0;
        if (!r->skin_.get_texture_size(tab_combo_skin, 1, width, height))
            width = height = 0;
        tab_combo_->item::set_size(width, height);
        tab_combo_->callback_ = [this](event& e) { on_tab_combo_event(e); };
        for (item* part : std::initializer_list<item*>{scroll_left_button_, tab_list_holder_,
                                                       scroll_right_button_, new_tab_button_, tab_combo_})
            tab_bar_->add_item(part);
        container::add_item(tab_bar_);
    }

    // The rows: one per enabled page, reused from the last layout.
    int32_t m = 0;
    for (size_t i = 0; i < pages_.size(); ++i)
    {
        container* page = pages_[i];
        if (!page->enabled_)
            continue;
        list_item* row = tab_list_->get_list_item(m);
        if (row == nullptr)
        {
            row = new list_item(page->label_, int32_t(i));
            row->set_skin_type(tab_row_skin);
            row->set_min_width(tab_width_);
            row->set_string_id(std::to_string(i));
            tab_list_->insert_item(row, int32_t(tab_list_->get_list_items().size()), 0);
        }
        row->set_tooltip(page->get_tooltip());
        if (page->icon_ && page->icon_->is_valid())
        {
            row->set_texture(*page->icon_, 0.9);
        }
        else
        {
            gl::texture_rectangle empty(false);
            row->set_texture(empty, 0.9);
        }
        row->set_label(page->label_);
        row->custom_id_ = int32_t(i);
        row->set_string_id(std::to_string(i));
        row->set_icon(true, page->parent_ == this ? docked_icon_skin : floating_icon_skin);
        ++m;
    }
    for (list_item* surplus = tab_list_->get_list_item(m); surplus != nullptr;
         surplus = tab_list_->get_list_item(m))
        tab_list_->remove_item(surplus);

    if (bar_mode_ == 0)
    {
        tab_list_->layout_mode_ = 1;
        tab_list_->update_size();
        tab_combo_->clear();
        for (size_t i = 0; i < pages_.size(); ++i)
            if (pages_[i]->enabled_)
                tab_combo_->add_entry({pages_[i]->label_, int32_t(i)});
        tab_combo_->select_by_id(current_tab_);
        tab_combo_->set_visible(show_tab_combo_);
        new_tab_button_->set_visible(show_new_tab_button_);
        int32_t base = 0;
        if (fit_to_tabs_)
        {
            base = tab_list_->get_size().x();
        }
        else
        {
            base = tab_width_;
            for (const button* scroll : {scroll_left_button_, scroll_right_button_})
                if (scroll->visible_)
                    base += scroll->get_size().x();
        }
        if (show_tab_combo_)
            base += tab_combo_->get_size().x();
        if (show_new_tab_button_)
            base += new_tab_button_->get_size().x();
        set_min_size(base, min_size_.y());
    }
    else
    {
        tab_list_->layout_mode_ = 2;
        tab_list_->update_size();
        int32_t w = tab_width_;
        if (list_columns_ > 0)
        {
            w = std::max(tab_width_, list_columns_ * tab_list_->items_size_.x() + 20);
            set_width_limits(tab_list_holder_, w);
            set_width_limits(tab_list_, w);
        }
        set_min_size(w, min_size_.y());
        tab_combo_->clear();
        tab_combo_->set_visible(false);
        new_tab_button_->set_visible(false);
        scroll_left_button_->set_visible(false);
        scroll_right_button_->set_visible(false);
    }
}

void tab_widget::position_tab_bar()
{
    if (tab_bar_ == nullptr)
        return;
    const int32_t width = size_.x();
    tab_bar_->set_position(0, get_bar_size().y() + 2);
    set_width_limits(tab_bar_, width);
    if (bar_mode_ != 0)
    {
        tab_list_->set_position(0, 0);
        if (list_columns_ <= 0)
        {
            set_width_limits(tab_list_holder_, width);
            set_width_limits(tab_list_, width);
        }
        return;
    }
    const int32_t combo_width = tab_combo_->get_size().x();
    const int32_t new_tab_width = new_tab_button_->get_size().x();
    tab_combo_->set_position(width - combo_width, 0);
    const int32_t list_width = tab_list_->get_size().x();
    int32_t needed = list_width;
    if (show_tab_combo_)
        needed += combo_width;
    if (show_new_tab_button_)
        needed += new_tab_width;
    if (width < needed)
    {
        scroll_left_button_->set_visible(true);
        scroll_right_button_->set_visible(true);
        int32_t room = width - scroll_left_button_->get_size().x() - scroll_right_button_->get_size().x();
        if (show_tab_combo_)
            room -= combo_width;
        if (show_new_tab_button_)
            room -= new_tab_width;
        set_width_limits(tab_list_holder_, room);
        const int32_t holder_width = tab_list_holder_->get_size().x();
        int32_t offset = tab_scroll_offset_;
        if (list_width - offset < holder_width)
            offset = std::max(0, list_width - holder_width);
        tab_list_->set_position(-offset, 0);
    }
    else
    {
        scroll_left_button_->set_visible(false);
        scroll_right_button_->set_visible(false);
        set_width_limits(tab_list_holder_, list_width);
        tab_list_->set_position(0, 0);
    }
}

// --------------------------------------------------------------- callbacks

void tab_widget::on_scroll_left(event& e)
{
    if (tab_bar_ == nullptr)
        return;
    tab_scroll_offset_ = std::max(0, tab_scroll_offset_ - tab_width_);
    tab_list_->set_position(-tab_scroll_offset_, 0);
}

void tab_widget::on_scroll_right(event& e)
{
    if (tab_bar_ == nullptr)
        return;
    tab_scroll_offset_ += tab_width_;
    const int32_t list_width = tab_list_->get_size().x();
    const int32_t holder_width = tab_list_holder_->get_size().x();
    if (list_width - tab_scroll_offset_ < holder_width)
        tab_scroll_offset_ = std::max(0, list_width - holder_width);
    tab_list_->set_position(-tab_scroll_offset_, 0);
}

void tab_widget::on_new_tab_clicked(event& e)
{
    if (tab_bar_ == nullptr)
        return;
    event request;
    request.id = id_;
    request.type = item_type::tab_widget;
    request.et = 0;
    send_event(std::move(request));
}

void tab_widget::on_tab_combo_event(event& e)
{
    if (tab_bar_ == nullptr || e.et != 13 || !valid_index(e.i))
        return;
    set_current_tab(e.i);
    event selected;
    selected.id = id_;
    selected.type = item_type::tab_widget;
    selected.et = 13;
    selected.i = current_tab_;
    send_event(std::move(selected));
}

void tab_widget::on_tab_list_event(event& e)
{
    if (tab_bar_ == nullptr)
        return;
    const int32_t index = e.c_id;
    auto reselect_current = [this]
    {
        list_item* row = row_of(current_tab_);
        tab_list_->set_selected_index(row != nullptr ? row->row_index_ : -1);
    };
    if (e.et == 14)
    {
        event moved;
        moved.id = id_;
        moved.et = 14;
        moved.ad = e.ad;
        moved.cd = e.cd;
        // The list's move event may come without entries: -1 stands for none.
        moved.lv = {e.lv.empty() ? -1 : e.lv.back()};
        moved.lvid = {e.lvid.empty() ? -1 : e.lvid.front()};
        send_event(std::move(moved));
        return;
    }
    if (!valid_index(index))
        return;
    container* page = pages_[size_t(index)];
    switch (e.et)
    {
    case 13:
    {
        const int32_t mouse_button = root()->get_mouse_button();
        if (mouse_button == 0 || mouse_button == 1)
            set_current_tab(index);
        else
            reselect_current();
        event selected(e);
        selected.id = id_;
        selected.type = item_type::tab_widget;
        selected.et = 13;
        selected.i = current_tab_;
        selected.cs_id = std::to_string(index);
        if (valid_index(current_tab_))
            selected.c_id = pages_[size_t(current_tab_)]->id_;
        send_event(std::move(selected));
        break;
    }
    case 7:
    {
        page->set_label(e.s);
        event renamed(e);
        renamed.id = id_;
        renamed.type = item_type::tab_widget;
        renamed.et = 7;
        renamed.i = index;
        renamed.c_id = page->id_;
        send_event(std::move(renamed));
        reselect_current();
        break;
    }
    case 0:
    {
        set_tab_floating(index, page->parent_ == this);
        event pinned(e);
        pinned.id = id_;
        pinned.type = item_type::tab_widget;
        pinned.et = 0;
        pinned.i = index;
        pinned.c_id = page->id_;
        send_event(std::move(pinned));
        break;
    }
    default:
        break;
    }
}

void tab_widget::on_floating_page_event(event& e)
{
    if (e.et != 18)
    {
        send_event(e);
        return;
    }
    // The page's string id is its index; any other text names no page.
    int32_t index = -1;
    const char* first = e.s_id.data();
    const char* last = first + e.s_id.size();
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error == std::errc() && end == last)
        index = parsed;
    set_tab_floating(index, false);
    event docked(e);
    docked.id = id_;
    docked.type = item_type::tab_widget;
    docked.et = 18;
    docked.i = index;
    docked.cs_id = e.s_id;
    if (valid_index(index))
        docked.c_id = pages_[size_t(index)]->id_;
    send_event(std::move(docked));
}

// -------------------------------------------------------- events, pictures

void tab_widget::apply_event(const event& e)
{
    if (e.id == id_)
        container::apply_event(e);
    if (e.et == 13 && valid_index(e.i))
        set_current_tab(e.i);
    else if (e.et == 7 && valid_index(e.i))
        pages_[size_t(e.i)]->set_label(e.s);
}

void tab_widget::save_snapshot(std::string prefix)
{
    const std::string name = prefix + "_" + file_name_part(label_);
    const int32_t previous = current_tab_;
    for (size_t i = 0; i < pages_.size(); ++i)
    {
        set_current_tab(int32_t(i));
        container::save_snapshot(name + "_" + file_name_part(pages_[i]->label_));
    }
    if (valid_index(previous))
    {
        // set_current_tab does nothing for the current index.
        current_tab_ = -1;
        set_current_tab(previous);
    }
    update_size();
}

// ------------------------------------------------------------------- XML

void tab_widget::write_children(std::ostream& os) const
{
    for (const container* page : pages_)
    {
        os << "<ii> ";
        page->write(os);
        os << " </ii>\n";
    }
}

std::ostream& tab_widget::write(std::ostream& os) const
{
    os << "<tab_widget>\n";
    os << "<container_widget> ";
    container::write(os);
    os << " </container_widget> ";
    os << "<current_tab_id> " << current_tab_ << " </current_tab_id> ";
    os << "</tab_widget>\n";
    return os;
}

void tab_widget::read(std::istream& is)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<tab_widget>")
    {
        is.clear();
        is.seekg(start);
        return;
    }
    clear();
    while (is >> token && token != "</tab_widget>")
    {
        if (token == "<container_widget>")
        {
            container::read(is);
            check_close(is, "</container_widget>");
        }
        else if (token == "<current_tab_id>")
        {
            int32_t index = -1;
            is >> index;
            set_current_tab(index);
            check_close(is, "</current_tab_id>");
        }
    }
    report_assertion(token == "</tab_widget>", "token == \"</tab_widget>\"", source_file, __LINE__);
}

} // namespace krel::kglui
