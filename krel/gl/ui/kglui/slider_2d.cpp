#include "krel/gl/ui/kglui/slider_2d.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/value_editor.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"
#include "krel/system/desktop_control.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/slider_2d_impl";
constexpr int32_t value_event = 12;
constexpr int32_t key_f2 = 113;

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// One pointer: one pad gesture at a time in the process.
bool& drag_moved()
{
    static bool moved = false;
    return moved;
}

int32_t shown_precision(int32_t precision, int32_t fallback)
{
    if (precision < 0)
        return fallback;
    return std::min(precision, 17);
}

// Where the value lies in its range, 0 to 1; an empty or broken range: 0.
double fraction(double value, double min_value, double max_value)
{
    const double range = max_value - min_value;
    if (!(range > 0.0) || !std::isfinite(range))
        return 0.0;
    const double f = (std::clamp(value, min_value, max_value) - min_value) / range;
    return std::isfinite(f) ? f : 0.0;
}

std::string pair_text(const vector2d& v)
{
    std::ostringstream os;
    os << finite_or_zero(v.x()) << ' ' << finite_or_zero(v.y());
    return os.str();
}

} // namespace

slider_2d::slider_2d(const std::string& name, int32_t id, const vector2d& value, const vector2d& min_value,
                     const vector2d& max_value)
    : item(name, id), value_(value), default_value_(value), min_value_(min_value), max_value_(max_value)
{
    update_value_text();
    skin_type_ = 15;
    item::set_size(120, 40);
}

slider_2d::slider_2d(const slider_2d& other) : item(other)
{
    name_text_ = other.name_text_;
    value_text_ = other.value_text_;
    press_value_ = other.press_value_;
    value_ = other.value_;
    default_value_ = other.default_value_;
    min_value_ = other.min_value_;
    max_value_ = other.max_value_;
    mouse_precision_ = other.mouse_precision_;
    slider_size_ = other.slider_size_;
    precision_ = other.precision_;
    edit_precision_ = other.edit_precision_;
    show_value_ = other.show_value_;
    invert_y_ = other.invert_y_;
    invert_x_ = other.invert_x_;
    editable_ = other.editable_;
    edit_unclamped_ = other.edit_unclamped_;
    undoable_ = other.undoable_;
}

slider_2d::~slider_2d()
{
    if (value_editor_w_ != nullptr)
    {
        // The editor's handlers name this pad: none may run once it is gone.
        value_editor_w_->callback_ = nullptr;
        for (item* child : value_editor_w_->items_)
            if (child != nullptr && child->get_type() == item_type::label)
            {
                static_cast<label*>(child)->editing_ = false;
                child->callback_ = nullptr;
            }
        kglui_interface* root = kglui_interface::instance();
        if (root->pop_up_ == value_editor_w_)
            root->pop_up_ = nullptr;
    }
    delete value_editor_w_;
    value_editor_w_ = nullptr;
}

int32_t slider_2d::get_type() const
{
    return item_type::slider_2d;
}

void slider_2d::set_value(const vector2d& value, bool no_clamp)
{
    value_ = value;
    if (!no_clamp)
    {
        for (int axis = 0; axis < 2; ++axis)
        {
            if (value_[axis] >= max_value_[axis])
                value_[axis] = max_value_[axis];
            else if (value_[axis] <= min_value_[axis])
                value_[axis] = min_value_[axis];
        }
    }
    update_value_text();
}

void slider_2d::update_value_text()
{
    name_text_ = display_label_.empty() ? std::string() : display_label_ + " : ";
    std::ostringstream text;
    text << std::fixed << std::setprecision(shown_precision(precision_, 2)) << finite_or_zero(value_.x())
         << ' ' << finite_or_zero(value_.y());
    value_text_ = text.str();
}

vector2d slider_2d::get_point(const vector2i& position) const
{
    const vector2i size = get_size();
    double u = fraction(value_.x(), min_value_.x(), max_value_.x());
    if (invert_x_)
        u = 1.0 - u;
    double v = 1.0 - fraction(value_.y(), min_value_.y(), max_value_.y());
    if (invert_y_)
        v = 1.0 - v;
    return {position.x() + 1 + (size.x() - 3) * u, position.y() + 1 + (size.y() - 3) * v};
}

std::string slider_2d::get_tooltip() const
{
    std::ostringstream os;
    os << label_ << "\n";
    os << std::setprecision(8) << "value : " << value_.x() << " " << value_.y() << "\n";
    os << "min : " << pair_text(min_value_) << "\n";
    os << "max : " << pair_text(max_value_);
    if (!tooltip_.empty())
        os << "\n" << tooltip_;
    return os.str();
}

void slider_2d::send_value_event(bool final_event, bool first)
{
    event e;
    e.type = get_type();
    e.et = value_event;
    e.id = id_;
    e.s_id = string_id_;
    e.ad = value_.x();
    e.bd = value_.y();
    e.b = first;
    e.nru = final_event;
    send_event(std::move(e));
}

void slider_2d::send_value_event_with_undo(bool final_event, bool first, const event& undo, const event& redo)
{
    event e;
    e.type = get_type();
    e.et = value_event;
    e.id = id_;
    e.s_id = string_id_;
    e.ad = value_.x();
    e.bd = value_.y();
    e.b = first;
    e.nru = final_event;
    e.undo_event = std::make_unique<event>(undo);
    e.redo_event = std::make_unique<event>(redo);
    send_event(std::move(e));
}

void slider_2d::apply_event(const event& e)
{
    if (e.id != id_ || e.et != value_event)
        return;
    value_ = {e.ad, e.bd};
    update_value_text();
}

bool slider_2d::on_key(int32_t key, const int32_t& action)
{
    if (item::on_key(key, action))
        return true;
    const system::key_modifiers_state mods = system::get_modifier_keys();
    if (action == 1 && key == key_f2 && !mods.ctrl_down && !mods.alt_down && !mods.shift_down && editable_ &&
        !edit_enable_)
        open_value_editor();
    return false;
}

bool slider_2d::on_mouse(const mouse_event& state)
{
    if (state.button != 0 || state.type == 5 || state.type == 6)
        return false;
    kglui_interface* root = kglui_interface::instance();
    bool& moved = drag_moved();
    bool handled = false;
    switch (state.type)
    {
    case 0:
        system::cursor_manager::instance()->hide_cursor();
        if (state.ctrl && state.alt)
        {
            value_ = default_value_;
            update_value_text();
            send_value_event(false, true);
        }
        press_value_ = value_;
        moved = false;
        pressed_ = true;
        handled = true;
        break;
    case 3:
    {
        if (!pressed_)
            return false;
        int32_t dx = state.position.x() - state.press_position.x();
        int32_t dy = state.press_position.y() - state.position.y();
        if (invert_x_)
            dx = -dx;
        if (invert_y_)
            dy = -dy;
        if (dx == 0 && dy == 0)
            return true;
        const vector2i size = get_size();
        // A pad of no width or height has no step: the value stays.
        if (size.x() > 0 && size.y() > 0)
        {
            double sx = (max_value_.x() - min_value_.x()) / size.x() * dx;
            double sy = (max_value_.y() - min_value_.y()) / size.y() * dy;
            if (state.shift)
            {
                sx *= 0.1;
                sy *= 0.1;
            }
            if (state.ctrl)
            {
                double s = std::max(sx, sy);
                s = std::clamp(value_.x() + s, min_value_.x(), max_value_.x()) - value_.x();
                s = std::clamp(value_.y() + s, min_value_.y(), max_value_.y()) - value_.y();
                sx = sy = s;
            }
            if (std::isfinite(sx) && std::isfinite(sy))
            {
                value_.x() = std::clamp(value_.x() + sx, min_value_.x(), max_value_.x());
                value_.y() = std::clamp(value_.y() + sy, min_value_.y(), max_value_.y());
            }
        }
        send_value_event(false, !moved);
        root->set_mouse_position(root->to_window_coordinates(state.press_position));
        moved = true;
        handled = true;
        break;
    }
    case 1:
    {
        system::cursor_manager::instance()->show_cursor();
        if (undoable_ && (value_.x() != press_value_.x() || value_.y() != press_value_.y()))
        {
            event undo;
            undo.type = get_type();
            undo.id = id_;
            undo.et = value_event;
            undo.s_id = string_id_;
            undo.ad = press_value_.x();
            undo.bd = press_value_.y();
            event redo = undo;
            redo.ad = value_.x();
            redo.bd = value_.y();
            send_value_event_with_undo(true, false, undo, redo);
        }
        else
        {
            send_value_event(true, false);
        }
        press_value_ = value_;
        moved = false;
        pressed_ = false;
        handled = true;
        break;
    }
    case 4:
        if (editable_)
        {
            if (!edit_enable_)
                open_value_editor();
            moved = false;
            pressed_ = false;
            handled = true;
        }
        break;
    default:
        break;
    }
    update_value_text();
    return handled;
}

void slider_2d::open_value_editor()
{
    if (!report_assertion(!edit_enable_ && value_editor_w_ == nullptr,
                          "edit_enable_ == false && value_editor_w_ == 0", source_file, __LINE__))
        return;
    edit_enable_ = true;
    std::ostringstream text;
    text << std::fixed << std::setprecision(shown_precision(edit_precision_, 6)) << finite_or_zero(value_.x())
         << ' ' << finite_or_zero(value_.y());
    auto* editor = new label(text.str(), invalid_id);
    editor->set_text_mode(4, "");
    editor->set_text(text.str());
    auto* pop_up = make_value_editor_pop_up(this, editor, 0, [this](event& e) { on_value_edited(e); });
    const vector2i at = get_absolute_position();
    const vector2i size = get_size();
    const vector2i editor_size = editor->get_size();
    pop_up->position_ = {at.x() + std::max(0, size.x() / 2 - editor_size.x() / 2),
                         at.y() + size.y() / 5 + size.y() / 2 - editor_size.y() / 2};
    value_editor_w_ = pop_up;
    show_value_editor(pop_up, editor);
    press_value_ = value_;
}

void slider_2d::close_value_editor()
{
    pop_up_widget* pop_up = value_editor_w_;
    value_editor_w_ = nullptr;
    close_value_editor_pop_up(this, pop_up);
}

void slider_2d::on_value_edited(event& e)
{
    if (e.et == 7)
    {
        if (value_editor_w_ == nullptr)
            return;
        const size_t blank = e.s.find(' ');
        const std::string first = blank == std::string::npos ? e.s : e.s.substr(0, blank);
        const std::string second = blank == std::string::npos ? e.s : e.s.substr(blank + 1);
        // A part that is not a finite number keeps its coordinate.
        auto parse = [](const std::string& text, double& out)
        {
            std::istringstream in(text);
            double typed = 0.0;
            if (in >> typed && std::isfinite(typed))
                out = typed;
        };
        vector2d typed = value_;
        parse(first, typed.x());
        parse(second, typed.y());
        set_value(typed, edit_unclamped_);
        close_value_editor();
        const bool changed = value_.x() != press_value_.x() || value_.y() != press_value_.y();
        if (undoable_ && changed)
        {
            event undo;
            undo.type = get_type();
            undo.id = id_;
            undo.et = value_event;
            undo.s_id = string_id_;
            undo.ad = press_value_.x();
            undo.bd = press_value_.y();
            event redo = undo;
            redo.ad = value_.x();
            redo.bd = value_.y();
            send_value_event_with_undo(true, true, undo, redo);
        }
        else
        {
            send_value_event(true, changed);
        }
        press_value_ = value_;
        edit_enable_ = false;
    }
    else if (e.et == 23)
    {
        if (value_editor_w_ != nullptr)
            close_value_editor();
        edit_enable_ = false;
    }
}

void slider_2d::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("slider_2d::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float x = float(position.x());
    const float y = float(position.y());
    const float w = float(size.x());
    const float h = float(size.y());
    fill_rect(x, y, x + w, y + h, {0, 0, 0, 1}, 4, alpha, 1.0f);
    const float inner = (hovered_ ? 0.3f : 0.2f) + (pressed_ ? 0.1f : 0.0f);
    fill_rect(x + 1, y + 1, x + w - 1, y + h - 1, {1, 1, 1, 1}, 4, alpha, inner);
    const vector2d point = get_point(position);
    const float px = float(int32_t(point.x()));
    const float py = float(int32_t(point.y()));
    const color hair{1, 1, 1, 0.4};
    if (py - 4 >= y + 1)
        fill_rect(px, y + 1, px + 1, py - 4, hair, 4, alpha, 0.6f);
    if (y + h - 1 >= py + 4)
        fill_rect(px, py + 4, px + 1, y + h - 1, hair, 4, alpha, 0.6f);
    if (px - 4 >= x + 1)
        fill_rect(x + 1, py, px - 4, py + 1, hair, 4, alpha, 0.6f);
    if (x + w - 1 >= px + 4)
        fill_rect(px + 4, py, x + w - 1, py + 1, hair, 4, alpha, 0.6f);
    if (!show_value_)
        return;
    font_manager* fonts = font_manager::instance();
    const int32_t line = fonts->get_line_height(font_);
    const int32_t e = int32_t(std::ceil((size.y() - (name_text_.empty() ? 0 : line + 6) - line) * 0.5));
    const color saved = root->text_color;
    if (!global_text_color_)
        root->text_color = text_color_;
    if (!name_text_.empty())
    {
        const int32_t width = fonts->get_text_width(name_text_, font_);
        root->draw_text(text_cache_, x + float(size.x() / 2 - width / 2), y + float(size.y() - e - line - 6),
                        name_text_, float(alpha), font_);
    }
    const int32_t width = fonts->get_text_width(value_text_, font_);
    root->draw_text(value_text_cache_, x + float(size.x() / 2 - width / 2), y + float(size.y() - e),
                    value_text_, float(alpha), font_);
    root->text_color = saved;
}

std::ostream& slider_2d::write(std::ostream& os) const
{
    os << "<slider_2d>\n";
    os << "<slider_2d_item> ";
    item::write(os);
    os << " </slider_2d_item> ";
    os << "<value> " << pair_text(value_) << " </value> ";
    os << "<min_value> " << pair_text(min_value_) << " </min_value> ";
    os << "<max_value> " << pair_text(max_value_) << " </max_value> ";
    os << "<mouse_precision> " << mouse_precision_ << " </mouse_precision> ";
    os << "<slider_size> " << slider_size_ << " </slider_size> ";
    os << "<slider_precision> " << precision_ << " </slider_precision> ";
    os << "<slider_edit_precision> " << edit_precision_ << " </slider_edit_precision> ";
    os << "<show_value> " << (show_value_ ? 1 : 0) << " </show_value> ";
    os << "<editable> " << (editable_ ? 1 : 0) << " </editable> ";
    os << "</slider_2d>\n";
    return os;
}

void slider_2d::read(std::istream& is)
{
    if (!open_block(is, "<slider_2d>"))
        return;
    std::string token;
    while (is >> token && token != "</slider_2d>")
    {
        if (token == "<slider_2d_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</slider_2d_item>", source_file);
            continue;
        }
        const std::string closing = "</" + token.substr(1);
        if (token == "<value>")
            is >> value_.x() >> value_.y();
        else if (token == "<min_value>")
            is >> min_value_.x() >> min_value_.y();
        else if (token == "<max_value>")
            is >> max_value_.x() >> max_value_.y();
        else if (token == "<mouse_precision>")
            is >> mouse_precision_;
        else if (token == "<slider_size>")
            is >> slider_size_;
        else if (token == "<slider_precision>")
            is >> precision_;
        else if (token == "<slider_edit_precision>")
            is >> edit_precision_;
        else if (token == "<show_value>")
            is >> show_value_;
        else if (token == "<editable>")
            is >> editable_;
        else
            continue;
        expect_closing_tag(is, closing, source_file);
    }
    report_assertion(token == "</slider_2d>", "token == \"</slider_2d>\"", source_file, __LINE__);
    update_value_text();
}

} // namespace krel::kglui
