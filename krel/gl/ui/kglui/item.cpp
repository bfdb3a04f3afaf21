#include "krel/gl/ui/kglui/item.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/system/desktop_control.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/item";
constexpr int32_t shortcut_event = 6;
constexpr int32_t drop_event = 10;
constexpr int32_t copy_event = 28;
constexpr int32_t paste_event = 29;

void check_close(std::istream& is, const std::string& expected, const std::string& condition)
{
    std::string token;
    is >> token;
    report_assertion(token == expected, condition.c_str(), source_file, __LINE__);
}

void check_close(std::istream& is, const char* tag)
{
    const std::string expected = std::string("</") + tag + ">";
    check_close(is, expected, "token == \"" + expected + "\"");
}

std::string without_line_breaks(const std::string& text)
{
    std::string result = text;
    std::replace(result.begin(), result.end(), '\n', ' ');
    return result;
}

// Lines up to the one that is exactly the closing tag: each non-empty line is
// kept with a line break after it; an empty line and the closing line take
// the last line break off again.
std::string read_lines(std::istream& is, const std::string& close_tag)
{
    std::string text;
    std::string line;
    while (std::getline(is, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool closing = line == close_tag;
        if (closing || line.empty())
        {
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (closing)
                break;
            continue;
        }
        text += line;
        text += '\n';
    }
    return text;
}

bool action_bit(uint32_t mask, int32_t action)
{
    const bool in_range = action >= 0 && action < 32;
    if (!report_assertion(in_range, "bit < (int)sizeof( type ) * 8", "krel/bit_field", __LINE__,
                          "bit_field::get_bit_value : invalid bit index"))
        return false;
    return ((mask >> action) & 1u) != 0;
}

bool contains_id(const std::vector<int32_t>& ids, int32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool contains_name(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

font_manager* fonts()
{
    return font_manager::instance();
}

} // namespace

bool key_entry::is_same_shortcut(const key_entry& other) const
{
    return key == other.key && ctrl == other.ctrl && alt == other.alt && shift == other.shift &&
           (action_mask & other.action_mask) != 0;
}

// ------------------------------------------------------------- construction

item::item(const std::string& name, int32_t id) : id_(id), label_(name), display_label_(name)
{
    font_ = kglui_interface::instance()->default_font_;
    report_assertion(id_ != -1, "id_ != -1", source_file, __LINE__);
    if (const font_manager::font* f = fonts()->get_font(font_))
        text_size_ = {f->get_text_width(label_), f->get_line_height()};
    size_ = {default_item_width, default_item_height};
    size_.x() = std::max(default_item_width, text_size_.x() + 8);
}

item::item(const item& other) = default;

item::~item()
{
    // The root's own destruction deletes the items it owns; it has already
    // dropped its references by then, and must not be made anew.
    if (kglui_interface::has_instance())
    {
        kglui_interface* root = kglui_interface::instance();
        if (root->focus_item_ == this)
        {
            root->focus_item_ = nullptr;
            if (parent_ != nullptr)
            {
                root->focus_item_ = parent_;
                parent_->on_focus_in(parent_);
            }
        }
        if (root->hover_item_ == this)
            root->hover_item_ = nullptr;
        if (root->drop_target_ == this)
            root->drop_target_ = nullptr;
        if (root->pop_up_ == this)
            root->pop_up_ = nullptr;
    }
    if (parent_ != nullptr)
        parent_->remove_item(this, false);
    draw_ranges_.clear();
}

int32_t item::get_kind() const
{
    return kind_item;
}

// ------------------------------------------------------------------ labels

void item::set_label(const std::string& text)
{
    if (text == label_)
        return;
    label_ = without_line_breaks(text);
    display_label_ = label_;
    if (auto_size_)
        update_size();
    else
        update_display_text();
    if (label_as_tooltip_)
        set_tooltip(text);
}

void item::set_text_alignment(const int32_t& horizontal, const int32_t& vertical)
{
    text_h_alignment_ = horizontal;
    text_v_alignment_ = vertical;
}

void item::update_display_text()
{
    if (fonts()->get_font(font_) == nullptr)
    {
        display_label_.clear();
        text_size_ = {0, 0};
        return;
    }
    std::string fitted;
    int32_t width = 0;
    fonts()->elide_text(label_, size_.x() - 8, font_, fitted, width, "...");
    display_label_ = fitted;
    text_size_ = {width, fonts()->get_line_height(font_)};
}

// ------------------------------------------------------------------- sizes

vector2i item::get_size() const
{
    return size_;
}

int32_t item::get_width() const
{
    return get_size().x();
}

int32_t item::get_height() const
{
    return get_size().y();
}

vector2i item::get_min_size() const
{
    return min_size_;
}

vector2i item::get_max_size() const
{
    return max_size_;
}

void item::set_size(int32_t width, int32_t height)
{
    if (vector2i(width, height) == size_ && !auto_size_)
        return;
    for (int axis = 0; axis < 2; ++axis)
    {
        const int32_t value = axis == 0 ? width : height;
        size_[axis] = std::min(std::max(value, min_size_[axis]), max_size_[axis]);
    }
    auto_size_ = false;
    update_size();
}

void item::set_size(const vector2i& size)
{
    set_size(size.x(), size.y());
}

void item::set_width(int32_t width)
{
    set_size(width, get_height());
}

void item::set_height(int32_t height)
{
    set_size(get_width(), height);
}

void item::set_min_size(int32_t width, int32_t height)
{
    if (vector2i(width, height) == min_size_)
        return;
    min_size_ = {width, height};
    for (int axis = 0; axis < 2; ++axis)
    {
        max_size_[axis] = std::max(max_size_[axis], min_size_[axis]);
        size_[axis] = std::max(size_[axis], min_size_[axis]);
    }
    update_size();
}

void item::set_min_size(const vector2i& size)
{
    set_min_size(size.x(), size.y());
}

void item::set_min_width(int32_t width)
{
    set_min_size(width, min_size_.y());
}

void item::set_min_height(int32_t height)
{
    set_min_size(min_size_.x(), height);
}

void item::set_max_size(int32_t width, int32_t height)
{
    if (vector2i(width, height) == max_size_)
        return;
    max_size_ = {width, height};
    for (int axis = 0; axis < 2; ++axis)
    {
        min_size_[axis] = std::min(min_size_[axis], max_size_[axis]);
        size_[axis] = std::min(size_[axis], max_size_[axis]);
    }
    update_size();
}

void item::set_max_size(const vector2i& size)
{
    set_max_size(size.x(), size.y());
}

void item::set_max_width(int32_t width)
{
    set_max_size(width, max_size_.y());
}

void item::set_max_height(int32_t height)
{
    set_max_size(max_size_.x(), height);
}

bool item::get_auto_size() const
{
    return auto_size_;
}

void item::set_auto_size(bool on)
{
    auto_size_ = on;
    if (on)
        update_size();
}

void item::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    if (auto_size_)
    {
        if (const font_manager::font* f = fonts()->get_font(font_))
        {
            const int32_t line_height = f->get_line_height();
            size_.x() = f->get_text_width(label_) + 8;
            size_.y() = int32_t(std::trunc(double(line_height) * 0.25 + double(line_height)));
        }
        else
        {
            size_ = {8, 0};
        }
        size_.x() = std::min(std::max(size_.x(), min_size_.x()), max_size_.x());
    }
    update_display_text();
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void item::lock_update_size()
{
    update_locked_ = true;
}

void item::unlock_update_size(bool update_now)
{
    update_locked_ = false;
    if (update_now)
        update_size();
}

// ------------------------------------------------------------------- state

void item::set_enabled(bool on)
{
    enabled_ = on;
}

void item::set_visible(bool on)
{
    if (on == visible_)
        return;
    visibility_time_ = uint64_t(timing::get_time_ms());
    visible_ = on;
    if (parent_ != nullptr)
        parent_->update_size();
}

void item::save_snapshot(std::string prefix) {}

void item::set_tooltip(const std::string& text)
{
    if (&text != &tooltip_)
        tooltip_ = text;
}

std::string item::get_tooltip() const
{
    return tooltip_;
}

void item::set_tooltip_picture(gl::texture& picture)
{
    tooltip_picture_.reset(picture.clone());
}

gl::texture* item::get_tooltip_picture() const
{
    return tooltip_picture_.get();
}

void item::set_contextual_menu(std::shared_ptr<contextual_menu> menu)
{
    if (menu == contextual_menu_)
        return;
    report_assertion(menu.get() == nullptr || menu->get_parent() == nullptr,
                     "c_menu.get() == 0 || c_menu->get_parent() == 0", source_file, __LINE__,
                     "item::set_contextual_menu : contextual menu already have a parent");
    contextual_menu_ = std::move(menu);
}

void item::remove_contextual_menu()
{
    contextual_menu_.reset();
}

void item::set_pointer_sensitive(bool on)
{
    pointer_sensitive_ = on;
}

bool item::contains(const vector2i& p) const
{
    const vector2i size = get_size();
    return p.x() >= 0 && p.y() >= 0 && p.x() < size.x() && p.y() < size.y();
}

void item::set_parent(container* parent)
{
    if (parent_ != nullptr)
        parent_->remove_item(this, false);
    parent_ = parent;
}

void item::set_skin_type(int32_t type)
{
    skin_type_ = type;
}

void item::set_string_id(const std::string& string_id)
{
    if (&string_id != &string_id_)
        string_id_ = string_id;
}

void item::set_position(int32_t x, int32_t y)
{
    position_ = {x, y};
    placement_ = 0;
}

vector2i item::get_absolute_position() const
{
    vector2i position(0, 0);
    for (const item* it = this; it != nullptr; it = it->parent_)
        position = position + it->position_ + it->display_offset_;
    return position;
}

void item::set_colors(const color& first, const color& second)
{
    color_ = first;
    second_color_ = second;
    auto_colors_ = false;
}

void item::set_text_color(const color& value)
{
    text_color_ = value;
    global_text_color_ = false;
}

void item::set_font(const font_description& font)
{
    if (!(font == font_))
        text_cache_ = font_manager::text_data();
    font_ = font;
    if (auto_size_)
        update_size();
    else
        update_display_text();
}

void item::set_confirmation_message(const std::string& message)
{
    confirmation_message_ = message;
}

bool item::was_drawn_this_frame() const
{
    return last_drawn_frame_ == kglui_interface::instance()->frame_counter_;
}

bool item::has_focus_within() const
{
    for (const item* it = kglui_interface::instance()->focus_item_; it != nullptr; it = it->parent_)
        if (it == this)
            return true;
    return false;
}

void item::add_draw_range(int32_t layer, const draw_range& range)
{
    if (layer < 0)
        return;
    if (draw_ranges_.size() < size_t(layer) + 1)
        draw_ranges_.resize(size_t(layer) + 1);
    draw_ranges_[size_t(layer)].push_back(range);
}

container* item::get_root_container()
{
    item* top = this;
    while (top->parent_ != nullptr)
        top = top->parent_;
    return top->get_kind() == kind_container ? static_cast<container*>(top) : nullptr;
}

bool item::is_visible_in_tree() const
{
    for (const item* it = this; it != nullptr; it = it->parent_)
        if (!it->visible_)
            return false;
    return kglui_interface::instance()->get_global_show();
}

// ----------------------------------------------------------------- drawing

void item::draw_frame(const vector2i& position, double alpha)
{
    if (!first_draw_done_)
    {
        first_draw_done_ = true;
        create_gl_resources();
    }
    if (dirty_)
    {
        pre_draw(position, alpha);
        if (cached_drawing_)
            dirty_ = false;
    }
    on_draw(position, alpha);
    last_drawn_frame_ = kglui_interface::instance()->frame_counter_;
}

void item::create_gl_resources() {}

void item::on_draw(const vector2i& position, double alpha) {}

void item::pre_draw(const vector2i& position, double alpha)
{
    draw_ranges_.clear();
}

// ------------------------------------------------------------------- input

bool item::on_key(int32_t key, const int32_t& action)
{
    const system::key_modifiers_state held = system::get_modifier_keys();
    auto matches = [&](const key_entry& entry)
    {
        return entry.key == key && action_bit(entry.action_mask, action) && entry.ctrl == held.ctrl_down &&
               entry.alt == held.alt_down && entry.shift == held.shift_down;
    };
    for (const key_entry& entry : shortcuts_)
    {
        if (!matches(entry))
            continue;
        event e;
        if (entry.event_id == invalid_id)
        {
            e.id = id_;
            e.type = get_type();
        }
        else
        {
            e.id = entry.event_id;
        }
        e.et = shortcut_event;
        e.s_id = string_id_;
        e.i = key;
        e.ad = held.ctrl_down ? 1.0 : 0.0;
        e.bd = held.alt_down ? 1.0 : 0.0;
        e.cd = held.shift_down ? 1.0 : 0.0;
        send_event(std::move(e));
        return true;
    }
    if (copy_paste_)
    {
        key_entry copy_entry;
        copy_entry.key = 'C';
        copy_entry.ctrl = true;
        copy_entry.name = "Copy";
        copy_entry.category = "Global";
        key_entry paste_entry = copy_entry;
        paste_entry.key = 'V';
        paste_entry.name = "Paste";
        for (const key_entry* entry : {&copy_entry, &paste_entry})
        {
            if (!matches(*entry))
                continue;
            event e;
            e.id = id_;
            e.type = get_type();
            e.s_id = string_id_;
            e.et = entry == &copy_entry ? copy_event : paste_event;
            send_event(std::move(e));
            return true;
        }
    }
    return false;
}

bool item::on_char(uint32_t character)
{
    return false;
}

bool item::on_mouse(const mouse_event& state)
{
    return false;
}

void item::on_mouse_enter(const vector2i& position)
{
    hovered_ = true;
    if (cursor_ != arrow_cursor)
        system::cursor_manager::instance()->set_cursor(cursor_);
}

void item::on_mouse_leave()
{
    hovered_ = false;
    if (cursor_ != arrow_cursor)
        system::cursor_manager::instance()->set_cursor(arrow_cursor);
}

void item::on_focus_in(item* focused)
{
    focused_ = focused == this;
    if (parent_ != nullptr)
        parent_->on_focus_in(focused);
}

void item::on_focus_out(item* new_focus)
{
    focused_ = false;
    if (parent_ != nullptr)
        parent_->on_focus_out(new_focus);
}

bool item::accepts_drop(const drag_data& drag, const vector2i& position)
{
    if (!accepts_drops_)
        return false;
    return contains_id(accepted_drop_ids_, drag.source_id) ||
           contains_name(accepted_drop_names_, drag.source_name);
}

void item::set_drop_acceptance(bool accepts, const std::vector<int32_t>& types,
                               const std::vector<std::string>& names)
{
    accepts_drops_ = accepts;
    accepted_drop_ids_ = types;
    accepted_drop_names_ = names;
}

void item::on_drag_enter(const drag_data& drag, const vector2i& position)
{
    drag_over_ = false;
    if (contains_id(accepted_drop_ids_, drag.source_id) ||
        contains_name(accepted_drop_names_, drag.source_name))
    {
        drop_position_ = position;
        drag_over_ = true;
    }
}

void item::on_drag_leave()
{
    drag_over_ = false;
}

void item::on_drop(const drag_data& drag, const vector2i& position)
{
    const bool by_id = contains_id(accepted_drop_ids_, drag.source_id);
    if (by_id || contains_name(accepted_drop_names_, drag.source_name))
    {
        drop_position_ = position;
        event e;
        e.id = id_;
        e.s_id = string_id_;
        e.et = drop_event;
        e.i = drag.source_id;
        e.s = drag.source_name;
        e.c_id = drag.second_id;
        e.cs_id = drag.second_name;
        e.ad = position.x();
        e.bd = position.y();
        e.lv = drag.indices;
        e.lvid = drag.custom_ids;
        if (!by_id)
            e.type = get_type();
        send_event(std::move(e));
    }
    drag_over_ = false;
}

void item::apply_event(const event& e) {}

// --------------------------------------------------------------------- XML

std::ostream& item::write(std::ostream& os) const
{
    auto flag = [](bool value) { return value ? "1" : "0"; };
    auto rgba = [&os](const color& c) { os << c[0] << ' ' << c[1] << ' ' << c[2] << ' ' << c[3]; };
    os << "<item>\n";
    os << "<id> " << id_ << " </id> ";
    os << "<st> " << skin_type_ << " </st> ";
    os << "<str_id>\n" << string_id_ << "\n</str_id>\n";
    os << "<la>\n" << label_ << "\n</la>\n";
    os << "<dl>\n" << display_label_ << "\n</dl>\n";
    os << "<sl> " << flag(show_label_) << " </sl> ";
    os << "<en> " << flag(enabled_) << " </en> ";
    os << "<vis> " << flag(visible_) << " </vis> ";
    os << "<po> " << position_.x() << ' ' << position_.y() << " </po> ";
    os << "<do> " << display_offset_.x() << ' ' << display_offset_.y() << " </do> ";
    os << "<pp> " << placement_ << " </pp> ";
    os << "<si> " << size_.x() << ' ' << size_.y() << " </si> ";
    os << "<ls> " << text_size_.x() << ' ' << text_size_.y() << " </ls> ";
    os << "<ad> " << flag(accepts_drops_) << " </ad> ";
    os << "<acb> " << flag(confirm_action_) << " </acb> ";
    os << "\n<acm>\n" << confirmation_message_ << "\n</acm>\n";
    os << "<tm>\n" << tooltip_ << "\n</tm>\n";
    os << "<ase> " << flag(accepts_scroll_) << " </ase> ";
    os << "<fmep> " << flag(forward_mouse_) << " </fmep> ";
    os << "<aco> " << flag(auto_colors_) << " </aco> ";
    os << "<fc> ";
    rgba(color_);
    os << " </fc> ";
    os << "<sc> ";
    rgba(second_color_);
    os << " </sc> ";
    os << "<af> " << flag(pointer_sensitive_) << " </af> ";
    os << "<cpe> " << flag(copy_paste_) << " </cpe> ";
    os << "<fn> " << font_.name << " </fn> ";
    os << "<fs> " << font_.size << " </fs> ";
    os << "<ulat> " << flag(label_as_tooltip_) << " </ulat> ";
    os << "</item>\n";
    return os;
}

void item::read(std::istream& is)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<item>")
    {
        is.clear();
        is.seekg(start);
        return;
    }
    auto read_flag = [&is](bool& value)
    {
        int v = 0;
        if (is >> v)
            value = v != 0;
    };
    auto read_vector = [&is](vector2i& value)
    {
        int x = 0, y = 0;
        if (is >> x >> y)
            value = {x, y};
    };
    auto read_color = [&is](color& value)
    {
        color c{};
        if (is >> c[0] >> c[1] >> c[2] >> c[3])
            value = c;
    };
    while (is >> token && token != "</item>")
    {
        if (token == "<id>")
            is >> id_, check_close(is, "id");
        else if (token == "<st>")
            is >> skin_type_, check_close(is, "st");
        else if (token == "<sl>")
            read_flag(show_label_), check_close(is, "sl");
        else if (token == "<en>")
            read_flag(enabled_), check_close(is, "en");
        else if (token == "<vis>")
        {
            bool v = visible_;
            read_flag(v);
            set_visible(v);
            check_close(is, "vis");
        }
        else if (token == "<po>")
            read_vector(position_), check_close(is, "po");
        else if (token == "<do>")
            read_vector(display_offset_), check_close(is, "do");
        else if (token == "<pp>")
        {
            // An unreadable value places the item in the flow.
            if (!(is >> placement_))
            {
                is.clear();
                placement_ = 1;
            }
            check_close(is, "pp");
        }
        else if (token == "<ap>")
        {
            int v = 1;
            if (!(is >> v))
            {
                is.clear();
                v = 1;
            }
            placement_ = v != 0 ? 1 : 0;
            check_close(is, "ap");
        }
        else if (token == "<si>")
            read_vector(size_), check_close(is, "si");
        else if (token == "<ls>")
            read_vector(text_size_), check_close(is, "ls");
        else if (token == "<ad>")
            read_flag(accepts_drops_), check_close(is, "ad");
        else if (token == "<acb>")
            read_flag(confirm_action_), check_close(is, "acb");
        else if (token == "<ase>")
            read_flag(accepts_scroll_), check_close(is, "ase");
        else if (token == "<fmep>")
            read_flag(forward_mouse_), check_close(is, "fmep");
        else if (token == "<aco>")
            read_flag(auto_colors_), check_close(is, "aco");
        else if (token == "<fc>")
            read_color(color_), check_close(is, "fc");
        else if (token == "<sc>")
            read_color(second_color_), check_close(is, "sc");
        else if (token == "<af>")
            read_flag(pointer_sensitive_), check_close(is, "af");
        else if (token == "<cpe>")
            read_flag(copy_paste_), check_close(is, "cpe");
        else if (token == "<fs>")
            is >> font_.size, check_close(is, "fs");
        else if (token == "<ulat>")
            read_flag(label_as_tooltip_), check_close(is, "ulat");
        else if (token == "<fn>")
        {
            // Font names may hold blanks ("DejaVu Sans"): every word up to
            // the closing tag, joined with single blanks.
            std::string name;
            std::string word;
            bool closed = false;
            while (is >> word)
            {
                if (word == "</fn>")
                {
                    closed = true;
                    break;
                }
                name += name.empty() ? word : " " + word;
            }
            font_.name = name;
            report_assertion(closed, "token == \"</fn>\"", source_file, __LINE__);
        }
        else if (token == "<str_id>")
            string_id_ = read_lines(is, "</str_id>");
        else if (token == "<la>")
            label_ = read_lines(is, "</la>");
        else if (token == "<dl>")
            display_label_ = read_lines(is, "</dl>");
        else if (token == "<tm>")
            tooltip_ = read_lines(is, "</tm>");
        else if (token == "<acm>")
        {
            std::string line;
            while (std::getline(is, line))
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    break;
            }
            if (line == "</acm>")
                confirmation_message_.clear();
            else
            {
                confirmation_message_ = line;
                check_close(is, "acm");
            }
        }
    }
}

// ------------------------------------------------------------------ events

void item::send_event(event e)
{
    if (e.en.empty())
        e.en = label_;
    if (e.s_id.empty())
        e.s_id = string_id_;
    e.kms = system::get_modifier_keys();
    kglui_interface* root = kglui_interface::instance();
    if (callback_)
    {
        e.ms = root->mouse_state_.type;
        // Dropped, never called, once this item is gone.
        root->internal_events_.emplace_back(std::move(e),
                                            [alive = life_.alive, handler = callback_](event& queued)
                                            {
                                                if (*alive)
                                                    handler(queued);
                                            });
    }
    else
    {
        root->queue_event(e);
    }
}

// ----------------------------------------------------------------- lookups

bool check_item_type(const item* it, int32_t expected_type)
{
    if (it != nullptr && it->get_type() == expected_type)
        return true;
    if (it != nullptr && config_singleton::instance()->get_toggle(44))
    {
        // One time stamp for the run.
        static int64_t last_report_ms = 0;
        static bool reported = false;
        const int64_t now = timing::get_time_ms();
        if (!reported || now < last_report_ms || now - last_report_ms >= 5000)
        {
            reported = true;
            last_report_ms = now;
            log_manager::instance()->add_message(
                "Unexpected UI item type for item '" + std::to_string(it->id_) + "'. Expected type '" +
                    std::to_string(expected_type) + "'. Actual type '" + std::to_string(it->get_type()) +
                    "'" + "\n(Note: This issue may have been triggered several times.)",
                log_level_warning, "", timing::date_time(timing::date_time::now), "");
        }
    }
    return false;
}

} // namespace krel::kglui
