#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/value_editor.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"
#include "krel/system/desktop_control.h"

#include <GL/glew.h>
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

constexpr const char* source_file = "krel/gl/ui/kglui/slider_impl";
constexpr int32_t value_event = 12;
constexpr int32_t key_f2 = 113;

// One pointer: one gesture at a time for every slider of the process.
struct drag_state
{
    bool moved = false;
    vector2i anchor{0, 0};
};

drag_state& drag()
{
    static drag_state state;
    return state;
}

// A file cannot make a text of millions of digits: -1 means six.
int32_t shown_precision(int32_t precision, int32_t fallback)
{
    if (precision < 0)
        return fallback;
    return std::min(precision, 17);
}

} // namespace

slider::slider(const std::string& name, int32_t id, double value, double min_value, double max_value)
    : item(name, id), value_(value), default_value_(value), min_value_(min_value), max_value_(max_value)
{
    set_text_alignment(1, 0);
    update_value_text();
    set_skin_type(4);
}

slider::slider(const slider& other) : item(other)
{
    value_text_ = other.value_text_;
    press_value_ = other.press_value_;
    value_ = other.value_;
    default_value_ = other.default_value_;
    min_value_ = other.min_value_;
    max_value_ = other.max_value_;
    precision_ = other.precision_;
    edit_precision_ = other.edit_precision_;
    vertical_ = other.vertical_;
    show_value_ = other.show_value_;
    editable_ = other.editable_;
    edit_unclamped_ = other.edit_unclamped_;
    undoable_ = other.undoable_;
    end_marker_ = other.end_marker_;
}

slider::~slider()
{
    if (value_editor_w_ != nullptr)
    {
        kglui_interface* root = kglui_interface::has_instance() ? kglui_interface::instance() : nullptr;
        if (root != nullptr && root->pop_up_ == value_editor_w_)
            root->pop_up_ = nullptr;
        delete value_editor_w_;
        value_editor_w_ = nullptr;
    }
}

int32_t slider::get_type() const
{
    return item_type::slider;
}

void slider::set_label(const std::string& name)
{
    if (name == label_)
        return;
    item::set_label(name);
    update_value_text();
}

vector2i slider::get_size() const
{
    return vertical_ ? vector2i(size_.y(), size_.x()) : size_;
}

void slider::set_skin_type(int32_t type)
{
    skin_type_ = type;
    int32_t texture_width = 0;
    int32_t texture_height = 0;
    kglui_interface::instance()->skin_.get_texture_size(type, 1, texture_width, texture_height);
    if (type == 4)
    {
        texture_width = size_.x();
        texture_height = std::max(texture_height, 14);
    }
    const int32_t height = texture_width > 0 && texture_height > 0 ? texture_height : size_.y();
    item::set_size(size_.x(), height);
}

void slider::update_value_text()
{
    std::ostringstream text;
    const int32_t precision = shown_precision(precision_, 2);
    text << std::fixed << std::setprecision(precision);
    // A negative zero never shows.
    if (precision == 0 && value_ > -0.5 && value_ < 0.0)
        text << 0.0;
    else
        text << value_;
    value_text_ = display_label_.empty() ? text.str() : display_label_ + ": " + text.str();
}

void slider::set_value(double value, bool no_clamp)
{
    if (value == value_)
        return;
    value_ = value;
    if (!no_clamp)
    {
        if (value_ >= max_value_)
            value_ = max_value_;
        else if (value_ <= min_value_)
            value_ = min_value_;
    }
    update_value_text();
}

void slider::clamp_value()
{
    value_ = std::clamp(value_, std::min(min_value_, max_value_), std::max(min_value_, max_value_));
}

double slider::hidden_fraction() const
{
    if (parent_ == nullptr)
        return 1.0;
    const double content = vertical_ ? parent_->content_size_.y() : parent_->content_size_.x();
    const double view = vertical_ ? parent_->size_.y() : parent_->size_.x();
    const bool scrolls = vertical_ ? parent_->vertical_scroll_shown_ : parent_->horizontal_scroll_shown_;
    if (!scrolls || content <= 0.0)
        return 0.0;
    return (content - view) / content;
}

double slider::get_knob_fraction() const
{
    if (parent_ == nullptr)
        return 0.2;
    const bool scrolls = vertical_ ? parent_->vertical_scroll_shown_ : parent_->horizontal_scroll_shown_;
    if (!scrolls)
        return 1.0;
    const double content = vertical_ ? parent_->content_size_.y() : parent_->content_size_.x();
    const double view = vertical_ ? parent_->size_.y() : parent_->size_.x();
    // No content: the knob fills the track.
    if (content <= 0.0)
        return 1.0;
    return std::clamp(view / content, 0.0, 1.0);
}

int32_t slider::get_scroll_zone(const vector2i& position) const
{
    if (skin_type_ != 6)
        return 0;
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    const int32_t g = axis(position);
    const int32_t c = cross(position);
    const int32_t a = h + 5;
    const int32_t track = w - 2 * h - 10;
    const double f = get_knob_fraction();
    const int32_t k = a + int32_t((1.0 - f) * value_ * track);
    const int32_t n = int32_t(f * track);
    const bool across = 0 < c && c < h;
    if (across && 0 < g && g < a)
        return 1;
    if (across && w - a < g && g < w)
        return 3;
    if (across && a < g && g < k)
        return 4;
    if (across && k + n < g && g < w - a)
        return 5;
    return 2;
}

std::string slider::get_tooltip() const
{
    if (skin_type_ == 6)
        return {};
    std::ostringstream text;
    text << label_ << "\n"
         << "value : " << value_ << "\n"
         << "min : " << min_value_ << "\n"
         << "max : " << max_value_;
    if (!tooltip_.empty())
        text << "\n" << tooltip_;
    return text.str();
}

void slider::send_value_event(bool final_event, bool first)
{
    event e;
    e.type = get_type();
    e.et = value_event;
    e.id = id_;
    e.s_id = string_id_;
    e.d = value_;
    e.b = first;
    e.nru = final_event;
    send_event(std::move(e));
}

void slider::send_value_event_with_undo(bool final_event, bool first, const event& undo, const event& redo)
{
    event e;
    e.type = get_type();
    e.et = value_event;
    e.id = id_;
    e.s_id = string_id_;
    e.d = value_;
    e.b = first;
    e.nru = final_event;
    e.undo_event = std::make_unique<event>(undo);
    e.redo_event = std::make_unique<event>(redo);
    send_event(std::move(e));
}

void slider::apply_event(const event& e)
{
    if (e.id != id_ || e.et != value_event || e.d == value_)
        return;
    value_ = e.d;
    update_value_text();
}

bool slider::on_key(int32_t key, const int32_t& action)
{
    if (item::on_key(key, action))
        return true;
    const system::key_modifiers_state mods = system::get_modifier_keys();
    if (action == 1 && key == key_f2 && !mods.ctrl_down && !mods.alt_down && !mods.shift_down && editable_ &&
        !edit_enable_)
        open_value_editor();
    return false;
}

void slider::on_mouse_enter(const vector2i& position)
{
    item::on_mouse_enter(position);
    if (skin_type_ == 6)
        hover_zone_ = get_scroll_zone(position);
}

void slider::on_mouse_leave()
{
    item::on_mouse_leave();
    hover_zone_ = 0;
}

bool slider::on_mouse(const mouse_event& state)
{
    kglui_interface* root = kglui_interface::instance();
    drag_state& gesture = drag();
    const double range = max_value_ - min_value_;
    if (state.type == 5 || state.type == 6)
    {
        if (!accepts_scroll_)
            return false;
        const double step = range * (state.shift ? 0.01 : 0.05);
        const bool up = state.type == 6;
        value_ += (up != vertical_) ? step : -step;
        clamp_value();
        send_value_event(false, false);
        update_value_text();
        return true;
    }
    if (state.button != 0)
        return false;
    bool handled = false;
    switch (state.type)
    {
    case 0:
    {
        system::cursor_manager::instance()->hide_cursor();
        if (state.ctrl && state.alt)
        {
            value_ = default_value_;
            update_value_text();
            send_value_event(false, true);
        }
        gesture.anchor = vertical_
                             ? vector2i(state.position.x(), state.position.y() - state.position_in_item.y())
                             : vector2i(state.position.x() - state.position_in_item.x(), state.position.y());
        press_value_ = value_;
        if (skin_type_ == 6)
        {
            pressed_zone_ = get_scroll_zone(state.position_in_item);
            const double steps[] = {0.0, -0.05, 0.0, 0.05, -0.1, 0.1};
            if (pressed_zone_ >= 1 && pressed_zone_ <= 5 && pressed_zone_ != 2)
            {
                value_ += range * steps[pressed_zone_];
                clamp_value();
            }
        }
        gesture.moved = false;
        pressed_ = true;
        handled = true;
        break;
    }
    case 3:
    {
        if (!pressed_)
            return false;
        int32_t delta = axis(state.position) - axis(state.press_position);
        if (delta == 0)
            return true;
        double moved = delta;
        if (state.shift)
            moved /= state.ctrl ? 1000.0 : 10.0;
        double divisor = size_.x();
        if (skin_type_ == 6)
            divisor = size_.x() * hidden_fraction();
        // Zero width, or a scroll bar whose parent does not scroll: no change.
        if (divisor != 0.0 && std::isfinite(divisor))
        {
            value_ += range * moved / divisor;
            if (!state.ctrl)
                clamp_value();
        }
        send_value_event(false, !gesture.moved);
        root->set_mouse_position(root->to_window_coordinates(state.press_position));
        gesture.moved = true;
        handled = true;
        break;
    }
    case 1:
    {
        if (gesture.moved)
        {
            const int32_t w = size_.x();
            int32_t along = 0;
            if (range != 0.0 && std::isfinite(range))
            {
                const double fraction = (value_ - min_value_) / range * w;
                along = std::isfinite(fraction) ? int32_t(std::clamp(fraction, 0.0, double(w))) : 0;
            }
            vector2i knob = gesture.anchor;
            if (vertical_)
                knob.y() += along;
            else
                knob.x() += along;
            root->set_mouse_position(root->to_window_coordinates(knob));
        }
        system::cursor_manager::instance()->show_cursor();
        const bool first = !gesture.moved;
        if (undoable_ && value_ != press_value_)
        {
            event undo;
            undo.type = get_type();
            undo.id = id_;
            undo.et = value_event;
            undo.s_id = string_id_;
            undo.d = press_value_;
            event redo = undo;
            redo.d = value_;
            send_value_event_with_undo(true, first, undo, redo);
        }
        else
        {
            send_value_event(true, first);
        }
        press_value_ = value_;
        gesture.moved = false;
        pressed_ = false;
        pressed_zone_ = 0;
        handled = true;
        break;
    }
    case 4:
        if (!editable_)
        {
            update_value_text();
            return false;
        }
        open_value_editor();
        gesture.moved = false;
        pressed_ = false;
        handled = true;
        break;
    default:
        break;
    }
    update_value_text();
    return handled;
}

void slider::open_value_editor()
{
    if (!report_assertion(!edit_enable_ && value_editor_w_ == nullptr,
                          "edit_enable_ == false && value_editor_w_ == 0", source_file, __LINE__))
        return;
    edit_enable_ = true;
    std::ostringstream text;
    text << std::fixed << std::setprecision(shown_precision(edit_precision_, 6)) << value_;
    auto* editor = new label("", invalid_id);
    font_description font = kglui_interface::instance()->default_font_;
    font.size = font_.size;
    editor->set_font(font);
    editor->set_text_mode(5, "");
    editor->set_text(text.str());
    editor->placement_ = 6;
    auto* pop_up = make_value_editor_pop_up(this, editor, size_.x(), [this](event& e) { on_value_edited(e); });
    const vector2i at = get_absolute_position();
    pop_up->position_ = {at.x(), at.y() + get_size().y() / 2 - editor->get_size().y() / 2};
    value_editor_w_ = pop_up;
    show_value_editor(pop_up, editor);
    press_value_ = value_;
}

void slider::close_value_editor()
{
    pop_up_widget* pop_up = value_editor_w_;
    value_editor_w_ = nullptr;
    close_value_editor_pop_up(this, pop_up);
    edit_enable_ = false;
}

void slider::on_value_edited(event& e)
{
    if (e.et == 7)
    {
        if (value_editor_w_ == nullptr)
            return;
        double typed = 0.0;
        std::istringstream in(e.s);
        const bool read = bool(in >> typed);
        // A value that is not finite (1/0) would poison every later step.
        if (read && std::isfinite(typed) && typed != value_)
        {
            value_ = typed;
            if (!edit_unclamped_)
                clamp_value();
            update_value_text();
        }
        if (undoable_ && value_ != press_value_)
        {
            event undo;
            undo.type = get_type();
            undo.id = id_;
            undo.et = value_event;
            undo.s_id = string_id_;
            undo.d = press_value_;
            event redo = undo;
            redo.d = value_;
            send_value_event_with_undo(true, true, undo, redo);
        }
        else
        {
            send_value_event(true, value_ != press_value_);
        }
        press_value_ = value_;
        close_value_editor();
    }
    else if (e.et == 23)
    {
        if (value_editor_w_ != nullptr)
            close_value_editor();
    }
}

void slider::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("slider::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    const float x = float(position.x());
    const float y = float(position.y());
    if (vertical_)
    {
        glPushMatrix();
        glTranslatef(x + float(h), y, 0.0f);
        glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
        glTranslatef(-x, -y, 0.0f);
    }
    const float b = (hovered_ ? 1.1f : 1.0f) + (pressed_ ? 0.1f : 0.0f);
    const double range = max_value_ - min_value_;
    double fill = (value_ < max_value_ && max_value_ > min_value_) ? (value_ - min_value_) / range * (w - 2)
                                                                   : double(w - 2);
    if (!std::isfinite(fill))
        fill = 0.0;
    const float f = float(int32_t(std::clamp(fill, 0.0, double(std::max(0, w - 2)))));
    const float x1 = x + float(w);
    const float y1 = y + float(h);
    switch (skin_type_)
    {
    case 4:
        fill_rect(x, y, x1, y1, {0, 0, 0, 1}, 4, alpha, 1.0f);
        fill_rect(x + 1, y + 1, x1 - 1, y1 - 1, {0.1176, 0.1176, 0.1176, 1}, 4, alpha, b);
        fill_rect(x + 1, y + 1, x + 1 + f, y1 - 1, {0.1764, 0.1764, 0.1764, 1}, 4, alpha, b);
        break;
    case 15:
    {
        const float c = (hovered_ ? 0.45f : 0.35f) + (pressed_ ? 0.1f : 0.0f);
        fill_rect(x, y, x1, y1, {0, 0, 0, 1}, 4, alpha, 1.0f);
        fill_rect(x + 1, y + 1, x1 - 1, y1 - 1, {1, 1, 1, 1}, 4, alpha, c);
        fill_rect(x + 1, y + 1, x + 1 + f, y1 - 1, interface_color(), 4, alpha, c + 0.2f);
        if (end_marker_)
            fill_rect(x1 - 2, y, x1, y1, {0.9, 0, 0, 1}, 4, alpha, 1.0f);
        break;
    }
    case 6:
    {
        const double a4 = std::min(1.0, 4.0 * alpha);
        const float a = float(h + 5);
        const int32_t track = w - 2 * h - 10;
        const double kf = get_knob_fraction();
        const float k = a + float(int32_t((1.0 - kf) * value_ * track));
        const float n = float(int32_t(kf * track));
        const color dark{0.1764, 0.1764, 0.1764, 1};
        const color light{0.55, 0.55, 0.55, 1};
        const color selected{0.2313, 0.5372, 0.396, 1};
        auto button_colour = [&](int32_t zone) {
            return pressed_zone_ == zone ? selected : hover_zone_ == zone ? light : dark;
        };
        fill_rect(x, y, x1, y1, dark, 4, a4, 1.0f);
        fill_rect(x, y, x + a, y1, button_colour(1), 4, a4, 1.0f);
        fill_rect(x + a, y, x + a + 1, y1, {0.4, 0.4, 0.4, 1}, 4, a4, 1.0f);
        fill_rect(x1 - a, y, x1 - a + 1, y1, {0.4, 0.4, 0.4, 1}, 4, a4, 1.0f);
        const color knob = (pressed_ && pressed_zone_ == 2) ? selected
                           : hover_zone_ == 2               ? light
                                                            : color{0.4, 0.4, 0.4, 1};
        fill_rect(x + k, y, x + k + n, y1, knob, 4, a4, 1.0f);
        fill_rect(x1 - a, y, x1, y1, button_colour(3), 4, a4, 1.0f);
        break;
    }
    default:
        break;
    }
    if ((skin_type_ == 4 || skin_type_ == 15) && show_value_ && !edit_enable_ && !value_text_.empty())
    {
        const color saved = root->text_color;
        if (!global_text_color_)
            root->text_color = text_color_;
        font_manager* fonts = font_manager::instance();
        const int32_t line_height = fonts->get_line_height(font_);
        const int32_t text_width = fonts->get_text_width(value_text_, font_);
        int32_t offset = 4;
        if (skin_type_ == 4 && text_h_alignment_ == 0)
            offset = (w - text_width) / 2;
        else if (skin_type_ == 4 && text_h_alignment_ == 2)
            offset = w - text_width;
        root->draw_text(text_cache_, x + float(offset), y + float(h / 2 + line_height / 2), value_text_,
                        float(alpha), font_);
        root->text_color = saved;
    }
    if (vertical_)
        glPopMatrix();
}

std::ostream& slider::write(std::ostream& os) const
{
    os << "<slider>\n";
    os << "<slider_item> ";
    item::write(os);
    os << " </slider_item> ";
    os << "<value> " << value_ << " </value> ";
    os << "<min_value> " << min_value_ << " </min_value> ";
    os << "<max_value> " << max_value_ << " </max_value> ";
    os << "<slider_precision> " << precision_ << " </slider_precision> ";
    os << "<slider_edit_precision> " << edit_precision_ << " </slider_edit_precision> ";
    os << "<vertical> " << (vertical_ ? 1 : 0) << " </vertical> ";
    os << "<show_value> " << (show_value_ ? 1 : 0) << " </show_value> ";
    os << "<editable> " << (editable_ ? 1 : 0) << " </editable> ";
    os << "</slider>\n";
    return os;
}

void slider::read(std::istream& is)
{
    if (!open_block(is, "<slider>"))
        return;
    constexpr const char* source = "krel/gl/ui/kglui/slider_impl";
    std::string token;
    while (is >> token && token != "</slider>")
    {
        if (token == "<slider_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</slider_item>", source);
            continue;
        }
        const std::string closing = "</" + token.substr(1);
        if (token == "<value>")
            is >> value_;
        else if (token == "<min_value>")
            is >> min_value_;
        else if (token == "<max_value>")
            is >> max_value_;
        else if (token == "<slider_precision>")
            is >> precision_;
        else if (token == "<slider_edit_precision>")
            is >> edit_precision_;
        else if (token == "<vertical>")
            is >> vertical_;
        else if (token == "<show_value>")
            is >> show_value_;
        else if (token == "<editable>")
            is >> editable_;
        else
            continue;
        expect_closing_tag(is, closing, source);
    }
    report_assertion(token == "</slider>", "token == \"</slider>\"", source, __LINE__);
    update_value_text();
}

} // namespace krel::kglui
