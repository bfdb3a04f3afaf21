#include "krel/gl/ui/kglui/container.h"

#include "krel/gl/gl_vertex.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/check_box.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/slider_ltc.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/container";
constexpr const char* children_source_file = "krel/gl/ui/kglui/container_impl";

// Extents are summed in 64 bits: sizes and positions read from files, and the
// default maximum size, must not overflow the layout's arithmetic.
int32_t clamp_int(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int64_t half(int64_t value)
{
    return value / 2;
}

double scroll_value(const slider* bar)
{
    return bar != nullptr ? bar->value_ : 0.0;
}

bool is_container(const item* it)
{
    return it != nullptr && it->get_kind() == kind_container;
}

// An in-place editor about to be deleted with its owner: no callback and no
// edit report any more.
void close_label_editor(pop_up_widget* editor)
{
    editor->callback_ = nullptr;
    for (item* child : editor->items_)
        if (child != nullptr && child->get_type() == item_type::label)
        {
            static_cast<label*>(child)->editing_ = false;
            child->callback_ = nullptr;
        }
}

bool type_matches(const item* it, int32_t type)
{
    return type == 0 || it->get_type() == type;
}

} // namespace

// ------------------------------------------------------------- construction

container::container(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
                     const vector2i& position)
    : item(name, id), has_bar_(has_bar), fixed_(fixed), closable_(!fixed), minimisable_(!fixed)
{
    color_ = {1, 1, 1, 1};
    second_color_ = {1, 1, 1, 1};
    auto_colors_ = false;
    position_ = position;
    icon_size_ = {16, 16};
    bar_size_.y() = default_item_height;
    set_visible(visible);
    frame_color_ = kglui_interface::instance()->draw_color_;
    frame_color_[3] = 0.25;
}

container::~container()
{
    remove_all_items(false);
    for (slider* bar : {horizontal_scroll_bar_, vertical_scroll_bar_})
        if (bar != nullptr)
            bar->parent_ = nullptr;
    if (menu_ && menu_->parent_ == this)
        menu_->parent_ = nullptr;
    menu_.reset();
    if (label_editor_w_ != nullptr)
    {
        // The editor's callbacks name this container: they must not run
        // once it is gone, nor may the editor report its edit on the way out.
        close_label_editor(label_editor_w_);
        label_editor_w_->parent_ = nullptr;
        delete label_editor_w_;
        label_editor_w_ = nullptr;
    }
    if (kglui_interface::has_instance())
    {
        kglui_interface* root = kglui_interface::instance();
        for (slider* bar : {horizontal_scroll_bar_, vertical_scroll_bar_})
        {
            if (bar == nullptr)
                continue;
            if (root->focus_item_ == bar)
                root->focus_item_ = nullptr;
            if (root->hover_item_ == bar)
                root->hover_item_ = nullptr;
        }
    }
    id_index_.clear();
    indexed_ids_.clear();
    unfold_items_.clear();
    delete horizontal_scroll_bar_;
    delete vertical_scroll_bar_;
    horizontal_scroll_bar_ = nullptr;
    vertical_scroll_bar_ = nullptr;
}

int32_t container::get_kind() const
{
    return kind_container;
}

int32_t container::get_type() const
{
    report_assertion(false, "Call to unimplemented function", source_file, __LINE__);
    return 0;
}

vector2i container::get_size() const
{
    return minimised_ ? bar_size_ : size_;
}

// ------------------------------------------------------------------ layout

void container::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    layout();
    apply_scroll_offset();
    update_display_text();
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void container::apply_scroll_offset()
{
    const int32_t dx = horizontal_scroll_shown_
                           ? int32_t(std::trunc(double(int64_t(content_size_.x()) - size_.x()) *
                                                -scroll_value(horizontal_scroll_bar_)))
                           : 0;
    const int32_t dy = vertical_scroll_shown_
                           ? int32_t(std::trunc(double(int64_t(content_size_.y()) - size_.y()) *
                                                -scroll_value(vertical_scroll_bar_)))
                           : 0;
    for (item* child : items_)
        if (child != nullptr)
            child->display_offset_ = {dx, dy};
}

void container::create_horizontal_scroll_bar()
{
    if (horizontal_scroll_bar_ != nullptr)
        return;
    auto* bar = new slider("", invalid_id, 0.0, 0.0, 1.0);
    bar->accepts_scroll_ = true;
    bar->set_skin_type(6);
    bar->show_value_ = false;
    bar->editable_ = false;
    bar->item::set_size(bar->size_.x(), 10);
    bar->parent_ = this;
    bar->callback_ = [this](event&) { apply_scroll_offset(); };
    horizontal_scroll_bar_ = bar;
}

void container::create_vertical_scroll_bar()
{
    if (vertical_scroll_bar_ != nullptr)
        return;
    auto* bar = new slider("", invalid_id, 0.0, 0.0, 1.0);
    bar->accepts_scroll_ = true;
    bar->set_skin_type(6);
    bar->show_value_ = false;
    bar->editable_ = false;
    bar->vertical_ = true;
    bar->item::set_size(bar->size_.x(), 10);
    bar->parent_ = this;
    bar->callback_ = [this](event&) { apply_scroll_offset(); };
    vertical_scroll_bar_ = bar;
}

void container::layout()
{
    update_bar_size();
    const int64_t m = margin_;
    const int64_t sp = spacing_;
    int64_t cw = m;
    int64_t ch = m;
    int64_t menu_h = 0;
    if (menu_)
    {
        menu_->set_auto_size(true);
        const vector2i s = menu_->get_size();
        menu_h = int64_t(s.y()) + 4;
        cw = std::max<int64_t>(cw, s.x());
    }
    const int64_t bar_h = get_bar_size().y();
    const int64_t top = bar_h + menu_h + m;

    std::vector<item*> flow;
    for (item* child : items_)
    {
        if (child == nullptr || !child->visible_)
            continue;
        if (child->placement_ == 1)
        {
            flow.push_back(child);
            continue;
        }
        const vector2i s = child->get_size();
        int64_t bottom = 0;
        if (child->placement_ == 0)
        {
            cw = std::max<int64_t>(cw, int64_t(child->position_.x()) + s.x());
            bottom = int64_t(child->position_.y()) + s.y();
        }
        else
        {
            cw = std::max<int64_t>(cw, int64_t(s.x()) + m);
            bottom = top + s.y();
        }
        ch = std::max(ch, bottom);
    }

    const int64_t n = int64_t(flow.size());
    if (layout_mode_ == 0)
    {
        int64_t y = top;
        for (item* child : flow)
        {
            const vector2i s = child->get_size();
            cw = std::max<int64_t>(cw, int64_t(s.x()) + m);
            y += s.y();
        }
        if (n > 1)
            y += (n - 1) * sp;
        cw += m;
        ch = std::max(y, ch) + m;
    }
    else if (layout_mode_ == 1)
    {
        int64_t x = m;
        for (item* child : flow)
        {
            const vector2i s = child->get_size();
            x += s.x();
            ch = std::max<int64_t>(ch, top + s.y());
        }
        if (n > 1)
            x += (n - 1) * sp;
        cw = std::max(x, cw) + m;
        ch += m;
    }
    else if (layout_mode_ == 2 && n > 0)
    {
        int64_t cell_w = 1;
        int64_t cell_h = 1;
        for (item* child : flow)
        {
            const vector2i s = child->get_size();
            cell_w = std::max<int64_t>(cell_w, s.x());
            cell_h = std::max<int64_t>(cell_h, s.y());
        }
        int64_t available = int64_t(auto_size_ ? max_size_.x() : size_.x()) - 2 * m;
        if (vertical_scroll_shown_ && vertical_scroll_bar_ != nullptr)
            available -= int64_t(vertical_scroll_bar_->get_size().x()) + 2;
        // The most columns c with c * cell_w + (c - 1) * sp <= available.
        int64_t cols = n;
        if (cell_w + sp > 0)
            cols = (available + sp) / (cell_w + sp);
        cols = std::clamp<int64_t>(cols, 1, n);
        const int64_t rows = n / cols + (n % cols != 0 ? 1 : 0);
        cw = std::max(cols * cell_w + (cols - 1) * sp + m, cw) + m;
        ch = std::max(top + m + rows * cell_h + (rows - 1) * sp, ch) + m;
        int64_t x = m;
        int64_t y = top;
        int64_t column = 0;
        for (item* child : flow)
        {
            child->position_ = {clamp_int(x), clamp_int(y)};
            if (++column == cols)
            {
                column = 0;
                x = m;
                y += cell_h + sp;
            }
            else
            {
                x += cell_w + sp;
            }
        }
    }

    if (auto_size_)
    {
        size_ = {clamp_int(cw), clamp_int(ch)};
        for (int axis = 0; axis < 2; ++axis)
            size_[axis] = std::min(std::max(size_[axis], min_size_[axis]), max_size_[axis]);
    }

    horizontal_scroll_shown_ = false;
    vertical_scroll_shown_ = false;
    auto needed = [](int32_t mode, int64_t content, int64_t extent)
    { return mode == 2 || (mode == 0 && content > extent); };
    auto show_horizontal = [&]
    {
        create_horizontal_scroll_bar();
        const int64_t bar = int64_t(horizontal_scroll_bar_->get_size().y()) + 2;
        ch += bar;
        if (auto_size_)
            size_.y() = clamp_int(std::min<int64_t>(int64_t(size_.y()) + bar, max_size_.y()));
        horizontal_scroll_shown_ = true;
    };
    if (needed(horizontal_scroll_mode_, cw, size_.x()))
        show_horizontal();
    if (needed(vertical_scroll_mode_, ch, size_.y()))
    {
        create_vertical_scroll_bar();
        const int64_t bar = int64_t(vertical_scroll_bar_->get_size().x()) + 2;
        cw += bar;
        if (auto_size_)
            size_.x() = clamp_int(std::min<int64_t>(int64_t(size_.x()) + bar, max_size_.x()));
        vertical_scroll_shown_ = true;
    }
    if (!horizontal_scroll_shown_ && needed(horizontal_scroll_mode_, cw, size_.x()))
        show_horizontal();

    const int64_t w = size_.x();
    const int64_t h = size_.y();
    if (horizontal_scroll_shown_)
    {
        slider* bar = horizontal_scroll_bar_;
        const int64_t reserve = (resizable_ || vertical_scroll_shown_) ? icon_size_.x() : 0;
        const int64_t length = w - reserve - 4;
        if (length > 0)
            bar->item::set_size(clamp_int(length), bar->size_.y());
        bar->set_position(2, clamp_int(h - bar->get_size().y()));
    }
    if (vertical_scroll_shown_)
    {
        slider* bar = vertical_scroll_bar_;
        const int64_t reserve = (resizable_ || horizontal_scroll_shown_) ? icon_size_.y() : 0;
        const int64_t length = h - menu_h - reserve - bar_h - 4;
        // A vertical bar keeps its length in its width.
        if (length > 0)
            bar->item::set_size(clamp_int(length), bar->size_.y());
        bar->set_position(clamp_int(w - bar->get_size().x()), clamp_int(menu_h + 2 + bar_h));
    }

    if (!auto_size_)
    {
        cw = std::max(cw, w);
        ch = std::max(ch, h);
    }
    content_size_ = {clamp_int(cw), clamp_int(ch)};
    bar_size_.x() = size_.x();
    if (menu_)
    {
        menu_->set_size(size_.x(), menu_->get_size().y());
        menu_->set_position(0, clamp_int(bar_h));
    }
    place_items();
}

void container::place_items()
{
    const int64_t m = margin_;
    const int64_t sp = spacing_;
    const int64_t menu_h = menu_ ? int64_t(menu_->get_size().y()) + 4 : 0;
    const int64_t top = int64_t(get_bar_size().y()) + m + menu_h;
    const int64_t w = size_.x();
    const int64_t h = size_.y();
    const int64_t W = std::max<int64_t>(content_size_.x(), w);
    const int64_t H = std::max<int64_t>(content_size_.y(), h);
    const int64_t vbw = vertical_scroll_shown_ && vertical_scroll_bar_
                            ? int64_t(vertical_scroll_bar_->get_size().x()) + 2
                            : 0;
    const int64_t hbh = horizontal_scroll_shown_ && horizontal_scroll_bar_
                            ? int64_t(horizontal_scroll_bar_->get_size().y()) + 2
                            : 0;

    for (item* child : items_)
    {
        if (child == nullptr || !child->visible_ || child->placement_ < 2)
            continue;
        const vector2i s = child->get_size();
        const int64_t left = m;
        const int64_t centre_x = half(W - 2 * m - vbw) - half(s.x()) + m;
        const int64_t right = W - m - vbw - s.x();
        const int64_t middle_y = half(H - top - m - hbh) - half(s.y()) + top;
        const int64_t bottom = H - m - hbh - s.y();
        int64_t x = left;
        int64_t y = top;
        switch (child->placement_)
        {
        case 3:
            x = centre_x;
            break;
        case 4:
            x = right;
            break;
        case 5:
            y = middle_y;
            break;
        case 6:
            x = centre_x, y = middle_y;
            break;
        case 7:
            x = right, y = middle_y;
            break;
        case 8:
            y = bottom;
            break;
        case 9:
            x = centre_x, y = bottom;
            break;
        case 10:
            x = right, y = bottom;
            break;
        default:
            break;
        }
        child->position_ = {clamp_int(x), clamp_int(y)};
    }

    if (layout_mode_ != 0 && layout_mode_ != 1)
        return;
    int64_t x = m;
    int64_t y = top;
    for (item* child : items_)
    {
        if (child == nullptr || !child->visible_ || child->placement_ != 1)
            continue;
        const vector2i s = child->get_size();
        if (layout_mode_ == 0)
        {
            switch (h_alignment_)
            {
            case 0:
                x = std::max(half(w - s.x()) - half(vbw), m);
                break;
            case 2:
                x = std::max(w - s.x() - m - vbw, m);
                break;
            default:
                x = m;
                break;
            }
            child->position_ = {clamp_int(x), clamp_int(y)};
            y += int64_t(s.y()) + sp;
        }
        else
        {
            child->position_ = {clamp_int(x), clamp_int(top)};
            x += int64_t(s.x()) + sp;
        }
    }
}

void container::update_bar_size()
{
    if (!has_bar_)
        return;
    int64_t width = std::max<int64_t>(int64_t(text_size_.x()) + 40, 0);
    if (icon_ && icon_->is_valid())
        width += int64_t(text_size_.y()) + 5;
    bar_size_.x() = clamp_int(width);
}

void container::update_display_text()
{
    if (!has_bar_)
    {
        display_label_.clear();
        text_size_ = {0, 0};
        return;
    }
    display_label_ = label_;
    font_manager* fonts = font_manager::instance();
    const font_manager::font* f = fonts->get_font(font_);
    text_size_ = f != nullptr ? vector2i(f->get_text_width(label_), f->get_line_height()) : vector2i(0, 0);
    int64_t free = size_.x();
    for (bool button : {closable_, minimisable_, has_help_button_})
        if (button)
            free -= icon_size_.x();
    if (icon_ && icon_->is_valid())
        free -= int64_t(text_size_.y()) + 5;
    free -= 10;
    const int64_t e = f != nullptr ? f->get_text_width("...") : 0;
    if (free < text_size_.x() && free >= e)
    {
        int64_t width = text_size_.x();
        while (!display_label_.empty() && e + width > free)
        {
            display_label_.pop_back();
            width = f != nullptr ? f->get_text_width(display_label_) : 0;
        }
        display_label_ += "...";
        text_size_.x() = clamp_int(width + e);
    }
    else if (!display_label_.empty() && free < e)
    {
        display_label_.clear();
        text_size_.x() = 0;
    }
}

// -------------------------------------------------------------- visibility

void container::set_visible(bool on)
{
    if (on != visible_)
    {
        visibility_time_ = uint64_t(timing::get_time_ms());
        visible_ = on;
        if (parent_ != nullptr)
            parent_->update_size();
    }
    if (visible_)
    {
        if (parent_ == nullptr)
        {
            kglui_interface::instance()->set_foreground_container(this);
            restore();
        }
    }
    else
    {
        fade_alpha_ = 0.0f;
    }
}

void container::show()
{
    set_visible(true);
}

void container::hide()
{
    set_visible(false);
}

void container::minimise()
{
    if (minimised_)
        return;
    minimised_ = true;
    if (parent_ != nullptr)
        parent_->update_size();
}

void container::restore()
{
    if (!minimised_)
        return;
    minimised_ = false;
    if (parent_ != nullptr)
        parent_->update_size();
}

vector2i container::get_bar_size() const
{
    return has_bar_ ? bar_size_ : vector2i(0, 0);
}

void container::set_bar_height(int32_t height)
{
    bar_size_.y() = height;
}

void container::set_icon_size(int32_t size)
{
    icon_size_ = {size, size};
}

void container::apply_event(const event& e)
{
    if (e.id != id_)
        return;
    switch (e.et)
    {
    case 7:
        set_label(e.s);
        break;
    case 9:
    {
        set_size(int32_t(std::trunc(e.ad)), int32_t(std::trunc(e.bd)));
        container* top = this;
        while (top->parent_ != nullptr)
            top = top->parent_;
        top->maximised_ = false;
        break;
    }
    case 18:
        hide();
        break;
    case 19:
        minimise();
        break;
    case 20:
        restore();
        break;
    default:
        break;
    }
}

bool container::is_on_resize_grip(const vector2i& p) const
{
    if (!resizable_)
        return false;
    const int32_t gw = icon_size_.x();
    const int32_t gh = icon_size_.y();
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    const bool left = p.x() >= 0 && p.x() <= gw;
    const bool right = p.x() >= w - gw && p.x() <= w;
    const bool upper = p.y() >= 0 && p.y() <= gh;
    const bool lower = p.y() >= h - gh && p.y() <= h;
    switch (grip_corner_)
    {
    case 10:
        return right && lower;
    case 8:
        return left && lower;
    case 2:
        return left && upper;
    case 4:
        return right && upper;
    default:
        return false;
    }
}

void container::toggle_unfold()
{
    if (!has_unfold_button_ || unfold_items_.empty())
    {
        has_unfold_button_ = false;
        return;
    }
    const bool was_on = unfold_on_;
    unfold_on_ = !unfold_on_;
    for (item* it : unfold_items_)
        it->set_visible(was_on);
    if (parent_ != nullptr)
        parent_->update_size();
}

void container::set_unfold_items(bool on, const std::vector<item*>& items)
{
    if (!on)
    {
        unfold_items_.clear();
        has_unfold_button_ = false;
        return;
    }
    for (item* it : items)
        if (it != nullptr && contains(it))
            unfold_items_.push_back(it);
    has_unfold_button_ = !unfold_items_.empty();
}

void container::send_container_event(int32_t event_kind)
{
    event e;
    e.type = get_type();
    e.et = event_kind;
    e.id = id_;
    e.s_id = string_id_;
    e.s = label_;
    e.ad = get_size().x();
    e.bd = get_size().y();
    send_event(std::move(e));
}

container* container::find_scrollable_ancestor()
{
    for (container* c = this; c != nullptr; c = c->parent_)
        if (c->vertical_scroll_shown_)
            return c;
    return nullptr;
}

// ---------------------------------------------------------- the id index

void container::index_insert(item* it)
{
    auto found = indexed_ids_.find(it);
    if (found != indexed_ids_.end())
    {
        if (found->second == it->id_)
            return;
        index_erase(it);
    }
    id_index_[it->id_].push_back(it);
    indexed_ids_[it] = it->id_;
}

void container::index_erase(item* it)
{
    auto found = indexed_ids_.find(it);
    if (found == indexed_ids_.end())
        return;
    auto bucket = id_index_.find(found->second);
    if (bucket != id_index_.end())
    {
        std::erase(bucket->second, it);
        if (bucket->second.empty())
            id_index_.erase(bucket);
    }
    indexed_ids_.erase(found);
}

void container::register_item(container* target, item* it)
{
    if (target == nullptr || it == nullptr)
        return;
    if (it->id_ != invalid_id || !it->string_id_.empty())
        target->index_insert(it);
    if (is_container(it))
        for (item* child : static_cast<container*>(it)->items_)
            register_item(target, child);
}

void container::register_in_ancestors(container* start, item* it)
{
    for (container* c = start; c != nullptr; c = c->parent_)
        register_item(c, it);
}

void container::unregister_item(container* target, item* it)
{
    if (target == nullptr || it == nullptr)
        return;
    if (is_container(it))
    {
        const auto& children = static_cast<container*>(it)->items_;
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            unregister_item(target, *child);
    }
    // By the item, not by its id: an id changed after the item was added
    // must not leave the old entry behind.
    target->index_erase(it);
}

void container::unregister_in_ancestors(container* start, item* it)
{
    for (container* c = start; c != nullptr; c = c->parent_)
        unregister_item(c, it);
}

// --------------------------------------------------------------- children

void container::remove_all_items(bool relayout)
{
    std::vector<item*> children;
    children.swap(items_);
    for (item* child : children)
    {
        if (child == nullptr)
            continue;
        unregister_in_ancestors(parent_, child);
        unregister_item(this, child);
        child->parent_ = nullptr;
        delete child;
    }
    items_.clear();
    if (relayout)
        update_size();
}

void container::insert_item(int32_t index, item* it)
{
    if (!report_assertion(it != nullptr, "item != 0", children_source_file, __LINE__))
        return;
    it->set_parent(this);
    if (index < 0 || index >= int32_t(items_.size()))
        items_.push_back(it);
    else
        items_.insert(items_.begin() + index, it);
    register_item(this, it);
    register_in_ancestors(parent_, it);
    update_size();
}

void container::add_item(item* it)
{
    insert_item(-1, it);
}

void container::add_items(std::vector<item*> items)
{
    for (item* it : items)
    {
        if (it == nullptr)
            continue;
        it->set_parent(this);
        items_.push_back(it);
        register_item(this, it);
        register_in_ancestors(parent_, it);
    }
    update_size();
}

void container::remove_item(item* it, bool destroy)
{
    auto found = std::find(items_.begin(), items_.end(), it);
    if (found != items_.end() && it != nullptr)
    {
        unregister_in_ancestors(parent_, it);
        unregister_item(this, it);
        it->parent_ = nullptr;
        items_.erase(found);
        if (destroy)
            delete it;
    }
    update_size();
}

void container::remove_item_at(int32_t index, bool destroy)
{
    if (index < 0 || index >= int32_t(items_.size()))
        return;
    remove_item(items_[size_t(index)], destroy);
}

void container::remove_items(const std::vector<item*>& items, bool destroy)
{
    update_locked_ = true;
    for (item* it : items)
        if (it != nullptr && std::find(items_.begin(), items_.end(), it) != items_.end())
            remove_item(it, destroy);
    update_locked_ = false;
    update_size();
}

void container::remove_items_at(const std::vector<int32_t>& indices, bool destroy)
{
    std::vector<item*> chosen;
    for (int32_t index : indices)
        if (index >= 0 && index < int32_t(items_.size()))
            chosen.push_back(items_[size_t(index)]);
    remove_items(chosen, destroy);
}

void container::remove_range(int32_t start, int32_t count)
{
    if (start < 0)
        return;
    const int64_t n = std::min<int64_t>(int64_t(items_.size()) - start, count);
    if (n <= 0)
        return;
    std::vector<item*> run(items_.begin() + start, items_.begin() + start + n);
    items_.erase(items_.begin() + start, items_.begin() + start + n);
    for (item* child : run)
    {
        if (child == nullptr)
            continue;
        unregister_in_ancestors(parent_, child);
        unregister_item(this, child);
        child->parent_ = nullptr;
        delete child;
    }
    update_size();
}

void container::remove_item_by_id(int32_t id, bool destroy)
{
    remove_item(find_item(id, 0), destroy);
}

void container::set_menu(std::shared_ptr<menu> menu_bar)
{
    if (menu_bar == menu_)
        return;
    // A menu bar kept elsewhere must not point back at this container.
    if (menu_ && menu_->parent_ == this)
        menu_->parent_ = nullptr;
    menu_ = std::move(menu_bar);
    if (menu_)
        menu_->set_parent(this);
    update_size();
}

// ---------------------------------------------------------------- lookups

void container::set_string_id(const std::string& text, bool recursive, bool force)
{
    if (!force && !string_id_.empty())
        return;
    string_id_ = text;
    if (!recursive)
        return;
    for (item* child : items_)
    {
        if (child == nullptr)
            continue;
        if (is_container(child))
            static_cast<container*>(child)->set_string_id(text, true, force);
        else if (force || child->string_id_.empty())
            child->string_id_ = text;
    }
}

void container::set_zoomable(bool zoomable, bool pass_through)
{
    zoomable_ = zoomable;
    for (item* child : items_)
    {
        if (child == nullptr)
            continue;
        if (is_container(child))
            static_cast<container*>(child)->set_zoomable(zoomable, pass_through);
        else
            child->zoomable_ = zoomable;
    }
}

std::vector<item*> container::find_items(int32_t id, int32_t type)
{
    std::vector<item*> found;
    if (id == invalid_id)
        return found;
    if (id_ == id)
        found.push_back(this);
    auto bucket = id_index_.find(id);
    if (bucket != id_index_.end())
        for (item* it : bucket->second)
            if (type_matches(it, type))
                found.push_back(it);
    return found;
}

std::vector<item*> container::get_items_of_type(int32_t type)
{
    std::vector<item*> found;
    if (type_matches(this, type))
        found.push_back(this);
    for (item* child : items_)
    {
        if (child == nullptr)
            continue;
        if (is_container(child))
        {
            std::vector<item*> inner = static_cast<container*>(child)->get_items_of_type(type);
            found.insert(found.end(), inner.begin(), inner.end());
        }
        else if (type_matches(child, type))
        {
            found.push_back(child);
        }
    }
    return found;
}

std::vector<item*> container::get_items() const
{
    return items_;
}

item* container::find_item(int32_t id, const std::string& string_id, int32_t type)
{
    if (id == invalid_id && string_id.empty())
        return nullptr;
    if (id_ == id && string_id_ == string_id)
        return this;
    auto bucket = id_index_.find(id);
    if (bucket == id_index_.end())
        return nullptr;
    for (item* it : bucket->second)
        if (it->string_id_ == string_id && type_matches(it, type))
            return it;
    return nullptr;
}

item* container::find_item(int32_t id, int32_t type)
{
    if (id == invalid_id)
        return nullptr;
    if (id_ == id)
        return this;
    auto bucket = id_index_.find(id);
    if (bucket == id_index_.end())
        return nullptr;
    for (item* it : bucket->second)
        if (type_matches(it, type))
            return it;
    return nullptr;
}

item* container::get_item_at_point(const vector2i& point, const hit_test_options& options)
{
    if (!visible_ || !enabled_)
        return nullptr;
    const vector2i extent = minimised_ ? bar_size_ : size_;
    if (!unclipped_ && (point.x() < 0 || point.y() < 0 || point.x() > extent.x() || point.y() > extent.y()))
        return nullptr;
    const bool sensitive = pointer_sensitive_ || !options.pointer_sensitive_only;
    const bool own_parts = sensitive && !options.containers_only;
    if (has_bar_ && own_parts && point.y() <= get_bar_size().y())
        return this;
    if (!minimised_ && resizable_ && own_parts && is_on_resize_grip(point))
        return this;
    if (menu_ && own_parts)
        if (item* hit = menu_->get_item_at_point(point - menu_->position_, options))
            return hit;
    if (own_parts)
    {
        for (std::pair<slider*, bool> bar : {std::pair{horizontal_scroll_bar_, horizontal_scroll_shown_},
                                             std::pair{vertical_scroll_bar_, vertical_scroll_shown_}})
        {
            if (bar.first == nullptr || !bar.second)
                continue;
            const vector2i p = point - bar.first->position_;
            const vector2i s = bar.first->get_size();
            if (p.x() >= 0 && p.y() >= 0 && p.x() <= s.x() && p.y() <= s.y())
                return bar.first;
        }
    }
    const vector2i offset(
        horizontal_scroll_shown_
            ? int32_t(double(int64_t(content_size_.x()) - size_.x()) * scroll_value(horizontal_scroll_bar_))
            : 0,
        vertical_scroll_shown_
            ? int32_t(double(int64_t(content_size_.y()) - size_.y()) * scroll_value(vertical_scroll_bar_))
            : 0);
    for (auto child = items_.rbegin(); child != items_.rend(); ++child)
    {
        item* it = *child;
        if (it == nullptr || !it->visible_)
            continue;
        const vector2i p = point + offset - it->position_;
        if (is_container(it) && options.descend)
        {
            if (item* hit = static_cast<container*>(it)->get_item_at_point(p, options))
                return hit;
            continue;
        }
        if (options.containers_only || (options.pointer_sensitive_only && !it->pointer_sensitive_))
            continue;
        const vector2i s = it->get_size();
        if (p.x() >= 0 && p.y() >= 0 && p.x() <= s.x() && p.y() <= s.y() && it->contains(p))
            return it;
    }
    if (sensitive && item::contains(point))
        return this;
    return nullptr;
}

item* container::get_child(int32_t index) const
{
    if (index < 0 || index >= int32_t(items_.size()))
        return nullptr;
    return items_[size_t(index)];
}

item* container::get_child(int32_t index, int32_t type) const
{
    item* child = get_child(index);
    if (child == nullptr || type == 0)
        return child;
    return check_item_type(child, type) ? child : nullptr;
}

item* container::get_first_item_of_type(int32_t type)
{
    std::vector<item*> found = get_items_of_type(type);
    return found.empty() ? nullptr : found.front();
}

bool container::contains(const item* it) const
{
    if (it == nullptr)
        return false;
    if (it == this || it == horizontal_scroll_bar_ || it == vertical_scroll_bar_)
        return true;
    if (menu_ && menu_->contains(it))
        return true;
    for (const item* child : items_)
    {
        if (child == it)
            return true;
        if (is_container(child) && static_cast<const container*>(child)->contains(it))
            return true;
    }
    return false;
}

void container::set_children_enabled(bool on)
{
    for (item* child : items_)
        if (child != nullptr)
            child->set_enabled(on);
}

void container::set_children_visible(bool on)
{
    for (item* child : items_)
        if (child != nullptr)
            child->set_visible(on);
}

// ------------------------------------------------------- values by id

double container::get_slider_value(int32_t id)
{
    std::vector<item*> found = find_items(id, item_type::slider);
    for (item* it : found)
        if (it->get_type() == item_type::slider)
            return static_cast<slider*>(it)->value_;
    return -1.0;
}

vector2d container::get_slider_2d_value(int32_t id)
{
    for (item* it : find_items(id, item_type::slider_2d))
        if (it->get_type() == item_type::slider_2d)
            return static_cast<slider_2d*>(it)->value_;
    return {-1.0, -1.0};
}

bool container::get_toggle_value(int32_t id)
{
    for (item* it : find_items(id, item_type::toggle))
        if (it->get_type() == item_type::toggle)
            return static_cast<toggle*>(it)->value_;
    return false;
}

int32_t container::get_combo_index(int32_t id)
{
    for (item* it : find_items(id, item_type::combo))
        if (it->get_type() == item_type::combo)
            return static_cast<combo*>(it)->get_selected_index();
    return -1;
}

template <typename T, typename F> bool container::set_value(int32_t id, int32_t type, bool direct, F&& apply)
{
    if (direct)
    {
        for (item* child : items_)
        {
            if (child == nullptr || child->id_ != id)
                continue;
            if (type == 0 || child->get_type() == type)
                apply(static_cast<T*>(child));
            return true;
        }
        return false;
    }
    std::vector<item*> found = find_items(id, type);
    for (item* it : found)
        if (type == 0 || it->get_type() == type)
            apply(static_cast<T*>(it));
    return !found.empty();
}

namespace
{

void store_slider_value(double& stored, double value)
{
    if (stored != value || std::isnan(stored) || std::isnan(value))
        stored = value;
}

} // namespace

bool container::set_slider_value(int32_t id, double value, bool direct)
{
    const bool found = set_value<slider>(id, item_type::slider, direct,
                                         [value](slider* s)
                                         {
                                             store_slider_value(s->value_, value);
                                             s->update_value_text();
                                         });
    return direct ? found : true;
}

bool container::set_slider_ltc_value(int32_t id, double value, bool direct)
{
    return set_value<slider_ltc>(id, item_type::slider_ltc, direct,
                                 [value](slider_ltc* s)
                                 {
                                     store_slider_value(s->value_, value);
                                     s->update_value_text();
                                 });
}

bool container::set_slider_2d_value(int32_t id, const vector2d& value, bool direct)
{
    return set_value<slider_2d>(id, item_type::slider_2d, direct,
                                [&value](slider_2d* s)
                                {
                                    s->value_ = value;
                                    s->update_value_text();
                                });
}

bool container::set_toggle_value(int32_t id, bool state, bool direct)
{
    return set_value<toggle>(id, item_type::toggle, direct, [state](toggle* t) { t->value_ = state; });
}

bool container::set_check_box_value(int32_t id, bool state, bool direct)
{
    return set_value<check_box>(id, item_type::check_box, direct,
                                [state](check_box* c) { c->value_ = state; });
}

bool container::set_combo_index(int32_t id, int32_t index, bool direct)
{
    return set_value<combo>(id, item_type::combo, direct,
                            [index](combo* c) { c->set_selected_index(index); });
}

bool container::set_combo_id(int32_t id, int32_t entry_id, bool direct)
{
    return set_value<combo>(id, item_type::combo, direct,
                            [entry_id](combo* c) { c->select_by_id(entry_id); });
}

bool container::set_item_name(int32_t id, const std::string& text, bool direct)
{
    return set_value<item>(id, 0, direct, [&text](item* it) { it->set_label(text); });
}

void container::set_margin(int32_t margin)
{
    margin_ = margin;
    update_size();
}

void container::set_spacing(int32_t spacing)
{
    spacing_ = spacing;
    update_size();
}

// ------------------------------------------------------------ typed adds

namespace
{

template <typename T> T* add_copy(container& target, const T& prototype)
{
    auto* copy = new T(prototype);
    target.add_item(copy);
    return copy;
}

} // namespace

button* container::add(const button& prototype)
{
    return add_copy(*this, prototype);
}

combo* container::add(const combo& prototype)
{
    return add_copy(*this, prototype);
}

label* container::add(const label& prototype)
{
    return add_copy(*this, prototype);
}

line* container::add(const line& prototype)
{
    return add_copy(*this, prototype);
}

slider* container::add(const slider& prototype)
{
    return add_copy(*this, prototype);
}

slider_2d* container::add(const slider_2d& prototype)
{
    return add_copy(*this, prototype);
}

slider_ltc* container::add(const slider_ltc& prototype)
{
    return add_copy(*this, prototype);
}

toggle* container::add(const toggle& prototype)
{
    return add_copy(*this, prototype);
}

// -------------------------------------------------------- small accessors

void container::set_items_alignment(const int& horizontal, const int& vertical)
{
    h_alignment_ = horizontal;
    v_alignment_ = vertical;
    update_size();
}

void container::set_icon(gl::texture& texture)
{
    std::unique_ptr<gl::texture> copy(texture.clone());
    if (auto* picture = dynamic_cast<gl::texture_2d*>(copy.get()))
    {
        copy.release();
        icon_.reset(picture);
    }
    else
    {
        // Only 2D pictures fit the title bar's icon.
        icon_.reset();
    }
    update_size();
}

void container::set_hovered_row(int32_t index)
{
    int32_t row = 0;
    for (item* child : items_)
    {
        if (child == nullptr || child->get_type() != item_type::widget)
            continue;
        item* entry = static_cast<container*>(child)->get_child(1, item_type::list_item);
        if (entry == nullptr)
            continue;
        entry->hovered_ = row == index;
        ++row;
    }
}

} // namespace krel::kglui
