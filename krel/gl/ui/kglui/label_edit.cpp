#include "krel/clipboard.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/system/desktop_control.h"

#include <algorithm>

namespace krel::kglui
{

namespace
{

constexpr int32_t key_backspace = 8;
constexpr int32_t key_tab = 9;
constexpr int32_t key_enter = 13;
constexpr int32_t key_escape = 27;
constexpr int32_t key_space = 32;
constexpr int32_t key_end = 35;
constexpr int32_t key_home = 36;
constexpr int32_t key_left = 37;
constexpr int32_t key_up = 38;
constexpr int32_t key_right = 39;
constexpr int32_t key_down = 40;
constexpr int32_t key_delete = 46;

int32_t first_space(const std::string& text)
{
    const size_t p = text.find(' ');
    return p == std::string::npos ? -1 : int32_t(p);
}

bool is_cut_character(char c)
{
    return c == '\\' || c == '/' || c == ':' || c == ',' || c == '.' || c == ';' || c == ' ' || c == '\t';
}

} // namespace

char label::word_separator() const
{
    return text_mode_ == 6 ? ':' : ' ';
}

void label::set_ends(int32_t anchor, int32_t marker)
{
    const int32_t length = int32_t(label_.size());
    anchor_pos_ = std::clamp(anchor, 0, length);
    marker_pos_ = std::clamp(marker, 0, length);
}

void label::set_edit_mode(bool on)
{
    if (on == editing_)
        return;
    if (on)
    {
        editing_ = true;
        ignore_next_char_ = true;
        previous_label_ = label_;
        blink_counter_ = 0;
        anchor_pos_ = 0;
        marker_pos_ = int32_t(label_.size());
        if (text_mode_ == 4 && first_space(label_) >= 0)
            marker_pos_ = first_space(label_);
        mouse_selecting_ = false;
        return;
    }
    editing_ = false;
    mouse_selecting_ = false;
    convert_on_leave();
    set_text(label_);
    set_ends(anchor_pos_, marker_pos_);
    cursor_ = arrow_cursor;
    send_text_event();
}

void label::on_focus_out(item* new_focus)
{
    if (focused_)
        set_edit_mode(false);
    item::on_focus_out(new_focus);
}

void label::remove_range(int32_t from, int32_t to)
{
    std::string text = label_;
    text.erase(size_t(from), size_t(to - from));
    set_text(text);
    set_ends(from, from);
    if (text_mode_ == 1)
        send_text_event();
}

bool label::on_key(int32_t key, const int32_t& action)
{
    const bool shortcut = item::on_key(key, action);
    if (!(editable_ && editing_))
        return shortcut;
    if (mouse_selecting_ || shortcut)
        return true;
    ignore_next_char_ = false;
    const int32_t remembered_blink = blink_counter_;
    blink_counter_ = 0;
    if (action != 1 && action != 2)
        return true;
    const system::key_modifiers_state mods = system::get_modifier_keys();
    const bool ctrl = mods.ctrl_down;
    const bool shift = mods.shift_down;
    const bool alt = mods.alt_down;

    switch (key)
    {
    case key_escape:
        label_ = previous_label_;
        display_label_ = previous_label_;
        previous_label_.clear();
        set_ends(anchor_pos_, marker_pos_);
        set_edit_mode(false);
        return true;
    case key_enter:
        if (ctrl && (text_mode_ == 2 || text_mode_ == 8))
            insert_text("\n");
        else
            set_edit_mode(false);
        return true;
    default:
        break;
    }
    if (ctrl && !shift && !alt)
    {
        if (key == 'A')
        {
            set_ends(0, int32_t(label_.size()));
            return true;
        }
        if (key == 'C')
        {
            const int32_t from = std::min(anchor_pos_, marker_pos_);
            const int32_t to = std::max(anchor_pos_, marker_pos_);
            if (to > from)
                clipboard::instance()->set_data(
                    clipboard_data::from_text(label_.substr(size_t(from), size_t(to - from))));
            return true;
        }
        if (key == 'V')
        {
            const clipboard_data record = clipboard::instance()->get_data();
            if (record.get_type() == "text_type")
            {
                const std::string text = record.to_text();
                if (!text.empty())
                    insert_text(text);
            }
            return true;
        }
    }
    const bool handled = anchor_pos_ == marker_pos_ ? handle_key_without_selection(key, ctrl, shift)
                                                    : handle_key_with_selection(key, ctrl, shift);
    if (handled)
        return true;
    blink_counter_ = remembered_blink;
    return !key_to_text(key, shift).empty();
}

bool label::handle_key_without_selection(int32_t key, bool ctrl, bool shift)
{
    const int32_t p = marker_pos_;
    const int32_t length = int32_t(label_.size());
    const char separator = word_separator();
    switch (key)
    {
    case key_delete:
        if (p < length && !(text_mode_ == 4 && p == first_space(label_)))
            remove_range(p, p + 1);
        return true;
    case key_backspace:
        if (p <= 0)
            return true;
        if (text_mode_ == 4 && p - 1 == first_space(label_))
            return true;
        if (!ctrl || text_mode_ == 4)
        {
            remove_range(p - 1, p);
        }
        else
        {
            int32_t cut = 0;
            for (int32_t i = length - 1; i >= 0; --i)
                if (is_cut_character(label_[size_t(i)]))
                {
                    cut = i;
                    break;
                }
            remove_range(cut, length);
        }
        return true;
    case key_tab:
        if (text_mode_ == 4 || text_mode_ == 6)
            select_next_part(shift);
        return true;
    case key_space:
        if (text_mode_ == 4 && first_space(label_) >= 0 && anchor_pos_ <= first_space(label_))
        {
            set_ends(first_space(label_) + 1, length);
            return true;
        }
        return false;
    case key_home:
    case key_up:
        if (p <= 0)
            return false;
        set_ends(shift ? anchor_pos_ : 0, 0);
        return true;
    case key_end:
    case key_down:
        if (p >= length)
            return false;
        set_ends(shift ? anchor_pos_ : length, length);
        return true;
    default:
        break;
    }
    if (key != key_left && key != key_right)
        return false;
    const vector2i lc = to_line_column(p);
    const std::string& line =
        label_text_lines_.empty() ? label_ : label_text_lines_[size_t(lc.x())].label_string_;
    int32_t line_index = lc.x();
    int32_t column = lc.y();
    if (key == key_left)
    {
        if (ctrl)
        {
            int32_t target = 0;
            for (int32_t i = column - 1; i >= 0; --i)
                if (line[size_t(i)] == separator)
                {
                    target = i + 1;
                    break;
                }
            if (target == column && column > 0)
                target = column - 1;
            column = target;
        }
        else if (column > 0)
        {
            --column;
        }
        else if (line_index > 0)
        {
            --line_index;
            column = int32_t(label_text_lines_[size_t(line_index)].label_string_.size());
        }
    }
    else
    {
        const int32_t line_length = int32_t(line.size());
        if (ctrl)
        {
            int32_t target = line_length;
            if (column < line_length && line[size_t(column)] == separator)
                target = column + 1;
            else
                for (int32_t i = column; i < line_length; ++i)
                    if (line[size_t(i)] == separator)
                    {
                        target = i;
                        break;
                    }
            column = target;
        }
        else if (column < line_length)
        {
            ++column;
        }
        else if (size_t(line_index) + 1 < label_text_lines_.size())
        {
            ++line_index;
            column = 0;
        }
    }
    const int32_t target = to_text_position(line_index, column);
    set_ends(shift ? anchor_pos_ : target, target);
    return true;
}

bool label::handle_key_with_selection(int32_t key, bool ctrl, bool shift)
{
    const int32_t a = anchor_pos_;
    const int32_t m = marker_pos_;
    const int32_t low = std::min(a, m);
    const int32_t high = std::max(a, m);
    const int32_t length = int32_t(label_.size());
    switch (key)
    {
    case key_delete:
    case key_backspace:
        remove_range(low, high);
        return true;
    case key_tab:
        if (text_mode_ == 4 || text_mode_ == 6)
            select_next_part(shift);
        return true;
    case key_space:
        if (text_mode_ == 4 && first_space(label_) >= 0 && a <= first_space(label_))
        {
            set_ends(first_space(label_) + 1, length);
            return true;
        }
        return false;
    case key_end:
        if (shift)
            set_ends(low, length);
        else
            set_ends(length, length);
        return true;
    case key_home:
        if (shift)
            set_ends(high, 0);
        else
            set_ends(0, 0);
        return true;
    default:
        break;
    }
    if (!shift)
    {
        if (key == key_left || key == key_up)
        {
            set_ends(low, low);
            return true;
        }
        if (key == key_right || key == key_down)
        {
            set_ends(high, high);
            return true;
        }
        return false;
    }
    if (key == key_left || key == key_right)
    {
        // The caret moves as without a selection; the anchor stays.
        anchor_pos_ = marker_pos_;
        handle_key_without_selection(key, ctrl, false);
        anchor_pos_ = a;
        return true;
    }
    if (key == key_up || key == key_down)
    {
        const vector2i lc = to_line_column(m);
        const int32_t line = key == key_up ? std::max(0, lc.x() - 1)
                                           : std::min(int32_t(label_text_lines_.size()) - 1, lc.x() + 1);
        const int32_t column =
            std::min(lc.y(), int32_t(label_text_lines_[size_t(std::max(line, 0))].label_string_.size()));
        set_ends(a, to_text_position(line, column));
        return true;
    }
    return false;
}

bool label::on_char(uint32_t character)
{
    if (!editable_ || !editing_ || ignore_next_char_)
        return false;
    if (mouse_selecting_)
        return true;
    const system::key_modifiers_state mods = system::get_modifier_keys();
    if (mods.ctrl_down != mods.alt_down)
        return true;
    if (character < 32 || character > 255)
        return true;
    insert_text(std::string(1, char(character)));
    return true;
}

vector2i label::clicked_place(const vector2i& position) const
{
    const int32_t line_height = font_manager::instance()->get_line_height(font_);
    const int32_t lines = std::max(1, int32_t(label_text_lines_.size()));
    const int32_t line = std::clamp(position.y() / line_height, 0, lines - 1);
    return {line, column_at(line, position.x())};
}

bool label::on_mouse(const mouse_event& state)
{
    if (font_manager::instance()->get_font(font_) == nullptr ||
        font_manager::instance()->get_line_height(font_) <= 0)
        return false;
    const vector2i& p = state.position_in_item;
    if (!editing_)
    {
        if (state.type != 0 || !editable_)
            return false;
        if (skin_type_ == 185)
            return search_box_click(p);
        system::cursor_manager::instance()->set_cursor(ibeam_cursor);
        set_edit_mode(true);
        return true;
    }
    const vector2i place = clicked_place(p);
    switch (state.type)
    {
    case 4:
    {
        const std::string& line = label_text_lines_[size_t(place.x())].label_string_;
        const char separator = word_separator();
        const int32_t length = int32_t(line.size());
        int32_t column = std::min(place.y(), length);
        if (column >= length)
        {
            // Past the end: the last word, unless the line ends in a separator.
            if (length == 0 || line[size_t(length - 1)] == separator)
                return true;
            column = length - 1;
        }
        // On a separator or a run of them: the word before it.
        while (column >= 0 && line[size_t(column)] == separator)
            --column;
        if (column < 0)
            return true;
        int32_t begin = column;
        while (begin > 0 && line[size_t(begin - 1)] != separator)
            --begin;
        int32_t end = column;
        while (end < int32_t(line.size()) && line[size_t(end)] != separator)
            ++end;
        set_ends(to_text_position(place.x(), begin), to_text_position(place.x(), end));
        blink_counter_ = 0;
        return true;
    }
    case 0:
    {
        if (skin_type_ == 185)
            search_box_click(p);
        if (!editing_)
            return true;
        const int32_t at = to_text_position(place.x(), place.y());
        set_ends(at, at);
        blink_counter_ = 0;
        mouse_selecting_ = true;
        return true;
    }
    case 1:
    case 3:
    {
        if (!mouse_selecting_)
            return false;
        int32_t at = to_text_position(place.x(), place.y());
        if (text_mode_ == 4)
        {
            const int32_t space = first_space(label_);
            if (space >= 0)
                at = anchor_pos_ <= space ? std::clamp(at, 0, space)
                                          : std::clamp(at, space + 1, int32_t(label_.size()));
        }
        set_ends(anchor_pos_, at);
        if (state.type == 1)
            mouse_selecting_ = false;
        return true;
    }
    default:
        return false;
    }
}

int32_t label::hit_zone(const vector2i& position) const
{
    skin& s = kglui_interface::instance()->skin_;
    int32_t w183 = 0;
    int32_t h183 = 0;
    int32_t w184 = 0;
    int32_t h184 = 0;
    if (!s.get_texture_size(183, 1, w183, h183) || !s.get_texture_size(184, 1, w184, h184))
        return 3;
    const vector2i size = get_size();
    const int32_t x = position.x();
    if (!(0 < position.y() && position.y() < size.y()))
        return 3;
    if (size.x() - 3 - 5 - w184 - w183 < x && x < size.x() - w184)
        return 1;
    if (size.x() - 3 - w184 < x && x < size.x())
        return 2;
    return 3;
}

bool label::search_box_click(const vector2i& position)
{
    switch (hit_zone(position))
    {
    case 1:
        // One report either way: the end of the edit, or the clearing itself.
        if (editing_)
        {
            set_text("");
            set_ends(0, 0);
            set_edit_mode(false);
        }
        else
        {
            previous_label_ = label_;
            set_text("");
            set_ends(0, 0);
            send_text_event();
        }
        return true;
    case 3:
        set_edit_mode(true);
        return true;
    default:
        return false;
    }
}

void label::on_mouse_enter(const vector2i& position)
{
    item::on_mouse_enter(position);
    if (skin_type_ != 185)
        return;
    hot_zone_ = hit_zone(position);
    system::cursor_manager::instance()->set_cursor(hot_zone_ == 3 ? ibeam_cursor : arrow_cursor);
}

void label::on_mouse_leave()
{
    item::on_mouse_leave();
    if (skin_type_ != 185)
        return;
    hot_zone_ = 0;
    system::cursor_manager::instance()->set_cursor(arrow_cursor);
}

std::string label::key_to_text(int32_t key, bool shift)
{
    if (key == 32)
        return " ";
    if (key >= '0' && key <= '9')
    {
        static const char* const shifted = ")!@#$%^&*(";
        return std::string(1, shift ? shifted[key - '0'] : char(key));
    }
    if (key >= 'A' && key <= 'Z')
        return std::string(1, shift ? char(key) : char(key - 'A' + 'a'));
    if (key >= 96 && key <= 111)
    {
        if (shift)
            return {};
        if (key <= 105)
            return std::string(1, char('0' + key - 96));
        switch (key)
        {
        case 106:
            return "*";
        case 107:
            return "+";
        case 109:
            return "-";
        case 110:
            return ".";
        case 111:
            return "/";
        default:
            return {};
        }
    }
    struct pair
    {
        int32_t key;
        const char* plain;
        const char* shifted;
    };
    static const pair table[] = {{186, ";", ":"},  {187, "=", "+"}, {188, ",", "<"}, {189, "-", "_"},
                                 {190, ".", ">"},  {191, "/", "?"}, {192, "`", "~"}, {219, "[", "{"},
                                 {220, "\\", "|"}, {221, "]", "}"}, {222, "'", "\""}};
    for (const pair& p : table)
        if (p.key == key)
            return shift ? p.shifted : p.plain;
    return {};
}

} // namespace krel::kglui
