#include "krel/gl/ui/kglui/slider_ltc.h"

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
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/slider_ltc_impl";
constexpr int32_t value_event = 12;
constexpr int32_t key_f2 = 113;

// One pointer: one bar gesture at a time in the process.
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

int64_t frame_of(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int64_t(std::clamp(value, -9.0e15, 9.0e15));
}

} // namespace

slider_ltc::slider_ltc(const std::string& name, int32_t id, double value, double min_value, double max_value)
    : item(name, id), value_(value), min_value_(std::max(min_value, 0.0)),
      max_value_(std::max(max_value, std::max(min_value, 0.0)))
{
    update_value_text();
    skin_type_ = 15;
    editable_ = true;
    size_ = {120, 20};
}

slider_ltc::slider_ltc(const slider_ltc& other) : item(other)
{
    time_ = other.time_;
    timecode_text_ = other.timecode_text_;
    edit_text_ = other.edit_text_;
    press_value_ = other.press_value_;
    value_ = other.value_;
    min_value_ = other.min_value_;
    max_value_ = other.max_value_;
    show_value_ = other.show_value_;
    editable_ = other.editable_;
    edit_unclamped_ = other.edit_unclamped_;
    undoable_ = other.undoable_;
}

slider_ltc::~slider_ltc()
{
    if (value_editor_w_ != nullptr)
    {
        // The editor's handlers name this bar: none may run once it is gone.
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

int32_t slider_ltc::get_type() const
{
    return item_type::slider_ltc;
}

void slider_ltc::set_value(double frames, bool no_clamp)
{
    const double value = no_clamp ? frames : std::clamp(frames, min_value_, max_value_);
    if (value == value_)
        return;
    value_ = value;
    update_value_text();
}

void slider_ltc::set_timecode(const timing::time& value, bool no_clamp)
{
    set_value(double(value.get_frame()), no_clamp);
}

void slider_ltc::set_min_value(double frames)
{
    min_value_ = std::max(frames, 0.0);
}

void slider_ltc::set_max_value(double frames)
{
    max_value_ = std::max(frames, min_value_);
}

void slider_ltc::update_value_text()
{
    time_.set_frame(frame_of(value_));
    timecode_text_ = time_.to_timecode_string();
}

int32_t slider_ltc::get_fill_width(int32_t width) const
{
    const double room = double(std::max(0, width - 2));
    double fill = (value_ < max_value_ && max_value_ > min_value_)
                      ? (value_ - min_value_) / (max_value_ - min_value_) * room
                      : room;
    if (!std::isfinite(fill))
        fill = 0.0;
    return int32_t(std::clamp(fill, 0.0, room));
}

void slider_ltc::send_value_event(bool final_event, bool first)
{
    event e(get_type(), id_, value_);
    e.et = value_event;
    e.s_id = string_id_;
    e.b = first;
    e.nru = final_event;
    send_event(std::move(e));
}

void slider_ltc::send_value_event_with_undo(bool final_event, bool first, const event& undo,
                                            const event& redo)
{
    event e(get_type(), id_, value_);
    e.et = value_event;
    e.s_id = string_id_;
    e.b = first;
    e.nru = final_event;
    e.undo_event = std::make_unique<event>(undo);
    e.redo_event = std::make_unique<event>(redo);
    send_event(std::move(e));
}

void slider_ltc::apply_event(const event& e)
{
    if (e.id != id_ || e.et != value_event || e.d == value_)
        return;
    value_ = e.d;
    update_value_text();
}

bool slider_ltc::on_key(int32_t key, const int32_t& action)
{
    if (item::on_key(key, action))
        return true;
    const system::key_modifiers_state mods = system::get_modifier_keys();
    if (action == 1 && key == key_f2 && !mods.ctrl_down && !mods.alt_down && !mods.shift_down && editable_ &&
        !edit_enable_)
        open_value_editor();
    return false;
}

bool slider_ltc::on_mouse(const mouse_event& state)
{
    if (state.button != 0 || state.type == 5 || state.type == 6)
        return false;
    kglui_interface* root = kglui_interface::instance();
    drag_state& gesture = drag();
    bool handled = false;
    switch (state.type)
    {
    case 0:
        system::cursor_manager::instance()->hide_cursor();
        gesture.anchor = {state.position.x() - state.position_in_item.x(), state.position.y()};
        press_value_ = value_;
        gesture.moved = false;
        pressed_ = true;
        handled = true;
        break;
    case 3:
    {
        if (!pressed_)
            return false;
        const int32_t dx = state.position.x() - state.press_position.x();
        if (dx == 0)
            return true;
        const int32_t w = size_.x();
        // A bar of no width has no step: the value stays.
        if (w > 0)
        {
            const double step = (max_value_ - min_value_) * dx / (state.shift ? 10.0 * w : double(w));
            if (std::isfinite(step))
                value_ = std::clamp(value_ + step, min_value_, max_value_);
        }
        send_value_event(false, !gesture.moved);
        root->set_mouse_position(root->to_window_coordinates(state.press_position));
        gesture.moved = true;
        handled = true;
        break;
    }
    case 1:
    {
        const double range = max_value_ - min_value_;
        // An empty range has no place for the value: the pointer stays.
        if (gesture.moved && range > 0.0 && std::isfinite(range))
        {
            const int32_t w = size_.x();
            const double along = (value_ - min_value_) / range * w;
            vector2i knob = gesture.anchor;
            knob.x() += std::isfinite(along) ? int32_t(std::clamp(along, 0.0, double(std::max(w, 0)))) : 0;
            root->set_mouse_position(root->to_window_coordinates(knob));
        }
        system::cursor_manager::instance()->show_cursor();
        if (undoable_ && value_ != press_value_)
        {
            event undo(get_type(), id_, press_value_);
            undo.et = value_event;
            undo.s_id = string_id_;
            event redo = undo;
            redo.d = value_;
            send_value_event_with_undo(true, false, undo, redo);
        }
        else
        {
            send_value_event(true, false);
        }
        press_value_ = value_;
        gesture.moved = false;
        pressed_ = false;
        handled = true;
        break;
    }
    case 4:
        if (editable_)
        {
            if (!edit_enable_)
                open_value_editor();
            gesture.moved = false;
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

void slider_ltc::open_value_editor()
{
    if (!report_assertion(!edit_enable_ && value_editor_w_ == nullptr,
                          "edit_enable_ == false && value_editor_w_ == 0", source_file, __LINE__))
        return;
    edit_enable_ = true;
    auto* editor = new label("", invalid_id);
    font_description font = kglui_interface::instance()->default_font_;
    font.size = font_.size;
    editor->set_font(font);
    editor->set_text_mode(6, "");
    editor->set_text(time_.to_timecode_string());
    editor->placement_ = 6;
    auto* pop_up = make_value_editor_pop_up(this, editor, size_.x(), [this](event& e) { on_value_edited(e); });
    const vector2i at = get_absolute_position();
    pop_up->position_ = {at.x(), at.y() + get_size().y() / 2 - editor->get_size().y() / 2};
    value_editor_w_ = pop_up;
    show_value_editor(pop_up, editor);
    press_value_ = value_;
}

void slider_ltc::close_value_editor()
{
    pop_up_widget* pop_up = value_editor_w_;
    value_editor_w_ = nullptr;
    close_value_editor_pop_up(this, pop_up);
}

void slider_ltc::on_value_edited(event& e)
{
    if (e.et != 7 && e.et != 23)
        return;
    if (value_editor_w_ == nullptr)
        return;
    close_value_editor();
    if (e.et == 7)
    {
        timing::time typed = time_;
        parse_time_text(e.s, typed);
        double frames = double(typed.get_frame());
        if (!edit_unclamped_)
            frames = std::clamp(frames, min_value_, max_value_);
        const bool changed = frames != value_;
        if (changed)
        {
            value_ = frames;
            update_value_text();
        }
        if (undoable_ && value_ != press_value_)
        {
            event undo(get_type(), id_, press_value_);
            undo.et = value_event;
            undo.s_id = string_id_;
            event redo = undo;
            redo.d = value_;
            send_value_event_with_undo(true, true, undo, redo);
        }
        else
        {
            send_value_event(true, changed);
        }
        press_value_ = value_;
    }
    edit_enable_ = false;
}

void slider_ltc::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("slider_ltc::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    const float x = float(position.x());
    const float y = float(position.y());
    const float c = (hovered_ ? 0.45f : 0.35f) + (pressed_ ? 0.1f : 0.0f);
    fill_rect(x, y, x + float(w), y + float(h), {0, 0, 0, 1}, 4, alpha, 1.0f);
    fill_rect(x + 1, y + 1, x + float(w) - 1, y + float(h) - 1, {1, 1, 1, 1}, 4, alpha, c);
    fill_rect(x + 1, y + 1, x + 1 + float(get_fill_width(w)), y + float(h) - 1, interface_color(), 4, alpha,
              c + 0.2f);
    const std::string& shown = edit_enable_ ? edit_text_ : timecode_text_;
    if (shown.empty())
        return;
    font_manager* fonts = font_manager::instance();
    const int32_t line = fonts->get_line_height(font_);
    const int32_t width = fonts->get_text_width(timecode_text_, font_);
    const color saved = root->text_color;
    if (!global_text_color_)
        root->text_color = text_color_;
    root->draw_text(text_cache_, x + float(w / 2 - width / 2), y + float(h / 2 + line / 2), shown,
                    float(alpha), font_);
    root->text_color = saved;
}

std::ostream& slider_ltc::write(std::ostream& os) const
{
    os << "<slider_ltc>\n";
    os << "<slider_ltc_item> ";
    item::write(os);
    os << " </slider_ltc_item> ";
    os << "<value> " << value_ << " </value> ";
    os << "<min_value> " << min_value_ << " </min_value> ";
    os << "<max_value> " << max_value_ << " </max_value> ";
    os << "<show_value> " << (show_value_ ? 1 : 0) << " </show_value> ";
    os << "<editable> " << (editable_ ? 1 : 0) << " </editable> ";
    os << "</slider_ltc>\n";
    return os;
}

void slider_ltc::read(std::istream& is)
{
    if (!open_block(is, "<slider_ltc>"))
        return;
    std::string token;
    while (is >> token && token != "</slider_ltc>")
    {
        if (token == "<slider_ltc_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</slider_ltc_item>", source_file);
            continue;
        }
        const std::string closing = "</" + token.substr(1);
        if (token == "<value>")
            is >> value_;
        else if (token == "<min_value>")
            is >> min_value_;
        else if (token == "<max_value>")
            is >> max_value_;
        else if (token == "<show_value>")
            is >> show_value_;
        else if (token == "<editable>")
            is >> editable_;
        else
            continue;
        expect_closing_tag(is, closing, source_file);
    }
    report_assertion(token == "</slider_ltc>", "token == \"</slider_ltc>\"", source_file, __LINE__);
    update_value_text();
}

} // namespace krel::kglui
