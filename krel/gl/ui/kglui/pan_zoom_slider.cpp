#include "krel/gl/ui/kglui/pan_zoom_slider.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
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

constexpr const char* source_file = "krel/gl/ui/kglui/pan_zoom_slider_impl";
constexpr double min_span = 5e-6;
constexpr int32_t resize_we_cursor = 32644;

// One pointer: one pan-zoom gesture at a time in the process.
struct drag_state
{
    vector2i anchor{0, 0};
    double shift = 0.0;
};

drag_state& drag()
{
    static drag_state state;
    return state;
}

} // namespace

pan_zoom_slider::pan_zoom_slider(int32_t id, double low, double high, double min_value, double max_value)
    : item("", id), low_value_(low), high_value_(high), min_value_(min_value), max_value_(max_value)
{
    accepts_scroll_ = true;
    size_ = {120, 10};
}

pan_zoom_slider::~pan_zoom_slider() = default;

int32_t pan_zoom_slider::get_type() const
{
    return item_type::pan_zoom_slider;
}

void pan_zoom_slider::set_range(double low, double high)
{
    const double new_low = std::max(low, min_value_);
    const double new_high = std::min(high, max_value_);
    if (report_assertion(new_low < new_high, "low_value_ < high_value_", source_file, __LINE__))
    {
        low_value_ = new_low;
        high_value_ = new_high;
    }
}

void pan_zoom_slider::set_low_value(double low)
{
    const double new_low = std::max(low, min_value_);
    if (report_assertion(new_low < high_value_, "low_value_ < high_value_", source_file, __LINE__))
        low_value_ = new_low;
}

void pan_zoom_slider::set_high_value(double high)
{
    const double new_high = std::min(high, max_value_);
    if (report_assertion(low_value_ < new_high, "low_value_ < high_value_", source_file, __LINE__))
        high_value_ = new_high;
}

void pan_zoom_slider::add_marker(const marker& m)
{
    markers_[m.id] = m;
}

void pan_zoom_slider::set_marker_range(int32_t id, double low, double high)
{
    auto found = markers_.find(id);
    if (found == markers_.end())
        return;
    found->second.low = low;
    found->second.high = high;
}

void pan_zoom_slider::set_marker_color(int32_t id, const color& rgba)
{
    auto found = markers_.find(id);
    if (found != markers_.end())
        found->second.rgba = rgba;
}

const pan_zoom_slider::marker* pan_zoom_slider::get_marker(int32_t id) const
{
    auto found = markers_.find(id);
    return found == markers_.end() ? nullptr : &found->second;
}

void pan_zoom_slider::clear_markers()
{
    markers_.clear();
}

double pan_zoom_slider::limited_shift(double shift) const
{
    if (low_value_ + shift < min_value_)
        return min_value_ - low_value_;
    if (high_value_ + shift > max_value_)
        return max_value_ - high_value_;
    return shift;
}

void pan_zoom_slider::pan_to_marker(int32_t id, double fraction)
{
    const marker* m = get_marker(id);
    if (m == nullptr)
        return;
    const double shift = limited_shift(m->low - (low_value_ + (high_value_ - low_value_) * fraction));
    if (!std::isfinite(shift))
        return;
    low_value_ += shift;
    high_value_ += shift;
}

void pan_zoom_slider::send_range_event(bool final_event)
{
    event e;
    e.type = item_type::pan_zoom_slider;
    e.id = id_;
    e.et = 12;
    e.ad = low_value_;
    e.bd = high_value_;
    e.nru = final_event;
    send_event(std::move(e));
}

double pan_zoom_slider::to_pixel(double value) const
{
    if (!(max_value_ > min_value_))
        return -1.0;
    return (value - min_value_) * (size_.x() - 2 * knob_size_) / (max_value_ - min_value_) + knob_size_;
}

int32_t pan_zoom_slider::zone_at(int32_t x) const
{
    const int32_t k = knob_size_;
    const int32_t lp = int32_t(to_pixel(low_value_));
    const int32_t hp = int32_t(to_pixel(high_value_));
    if (x >= lp - k + 1 && x <= lp)
        return 2;
    if (x >= hp && x <= hp + k - 1)
        return 3;
    if (x > lp && x < hp)
        return 1;
    return 0;
}

void pan_zoom_slider::on_mouse_enter(const vector2i& position)
{
    item::on_mouse_enter(position);
    hover_zone_ = zone_at(position.x());
    if (zoom_locked_ && (hover_zone_ == 2 || hover_zone_ == 3))
        hover_zone_ = 1;
    system::cursor_manager::instance()->set_cursor(hover_zone_ == 2 || hover_zone_ == 3 ? resize_we_cursor
                                                                                        : arrow_cursor);
}

void pan_zoom_slider::on_mouse_leave()
{
    item::on_mouse_leave();
    hover_zone_ = -1;
    system::cursor_manager::instance()->set_cursor(arrow_cursor);
}

bool pan_zoom_slider::on_mouse(const mouse_event& state)
{
    kglui_interface* root = kglui_interface::instance();
    drag_state& gesture = drag();
    const int32_t track = size_.x() - 2 * knob_size_;
    const double range = max_value_ - min_value_;
    switch (state.type)
    {
    case 0:
    {
        const int32_t zone = zone_at(state.position_in_item.x());
        drag_low_ = zone == 2;
        drag_high_ = zone == 3;
        drag_middle_ = zone != 2 && zone != 3;
        if (zoom_locked_ && (drag_low_ || drag_high_))
            drag_low_ = drag_high_ = false;
        system::cursor_manager::instance()->hide_cursor();
        gesture.anchor = state.position;
        gesture.shift = 0.0;
        pressed_ = true;
        return true;
    }
    case 3:
    {
        if (!pressed_)
            return false;
        const int32_t dx = state.position.x() - state.press_position.x();
        if (dx == 0)
            return true;
        // A track of no length has no step: the window stays.
        double s = track > 0 ? range * dx / (state.shift ? 100.0 * track : double(track)) : 0.0;
        if (!std::isfinite(s))
            s = 0.0;
        if (drag_low_)
        {
            if (low_value_ + s < min_value_)
                s = min_value_ - low_value_;
            else if (low_value_ + s >= high_value_ - min_span)
                s = high_value_ - min_span - low_value_;
            low_value_ += s;
        }
        else if (drag_high_)
        {
            if (high_value_ + s > max_value_)
                s = max_value_ - high_value_;
            else if (high_value_ + s <= low_value_ + min_span)
                s = low_value_ + min_span - high_value_;
            high_value_ += s;
        }
        else if (drag_middle_)
        {
            s = limited_shift(s);
            low_value_ += s;
            high_value_ += s;
        }
        else
        {
            s = 0.0;
        }
        send_range_event(false);
        root->set_mouse_position(root->to_window_coordinates(state.press_position));
        gesture.shift += s;
        return true;
    }
    case 1:
    {
        if (gesture.shift != 0.0 && track > 0 && range > 0.0)
        {
            const double offset = gesture.shift / range * track;
            vector2i target = gesture.anchor;
            if (std::isfinite(offset))
                target.x() += int32_t(std::clamp(offset, -1.0e9, 1.0e9));
            const int32_t left = get_absolute_position().x();
            target.x() = std::clamp(target.x(), left, left + size_.x());
            root->set_mouse_position(root->to_window_coordinates(target));
        }
        drag_low_ = drag_high_ = drag_middle_ = false;
        system::cursor_manager::instance()->show_cursor();
        gesture.shift = 0.0;
        pressed_ = false;
        send_range_event(true);
        return true;
    }
    case 4:
    {
        const marker* nearest = nullptr;
        double best = double(size_.x());
        for (const auto& [id, m] : markers_)
        {
            const double distance = std::abs(to_pixel(m.low) - state.position_in_item.x());
            if (distance < best)
            {
                best = distance;
                nearest = &m;
            }
        }
        if (nearest != nullptr)
            pan_to_marker(nearest->id, 0.2);
        event e;
        e.type = item_type::pan_zoom_slider;
        e.id = id_;
        e.et = 33;
        e.ad = low_value_;
        e.bd = high_value_;
        e.nru = true;
        send_event(std::move(e));
        return true;
    }
    case 5:
    case 6:
    {
        if (!accepts_scroll_)
            return false;
        // Type 5 is the wheel turned forward (up): zoom in.
        const bool zoom_in = state.type == 5;
        const double span = high_value_ - low_value_;
        if (zoom_in)
        {
            double step = 0.125 * span * (state.shift ? 0.1 : 1.0);
            if ((high_value_ - step) - (low_value_ + step) < min_span)
                step = (span - min_span) / 2.0;
            low_value_ += step;
            high_value_ -= step;
        }
        else
        {
            const double step = span / 5.0 * (state.shift ? 0.1 : 1.0);
            low_value_ = std::max(low_value_ - step, min_value_);
            high_value_ = std::min(high_value_ + step, max_value_);
        }
        // Re-centre on the value under the pointer; without a track there is none.
        if (track > 0)
        {
            const double pointer =
                min_value_ + double(state.position_in_item.x() - knob_size_) / track * range;
            const double shift = limited_shift(pointer - (low_value_ + (high_value_ - low_value_) / 2.0));
            if (std::isfinite(shift))
            {
                low_value_ += shift;
                high_value_ += shift;
            }
        }
        send_range_event(true);
        return true;
    }
    default:
        return false;
    }
}

void pan_zoom_slider::apply_event(const event& e)
{
    if (e.id != id_)
        return;
    if (e.et == 12)
        set_range(e.ad, e.bd);
    else if (e.et == 33)
        pan_to_marker(0, 0.2);
}

void pan_zoom_slider::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("pan_zoom_slider::draw()");
    const float x = float(position.x());
    const float y = float(position.y());
    const float w = float(size_.x());
    const float h = float(size_.y());
    const float k = float(knob_size_);
    const float g = (hovered_ ? 0.2f : 0.0f) + (pressed_ ? 0.1f : 0.0f);
    const color white{1, 1, 1, 1};
    fill_rect(x, y, x + w, y + h, {0, 0, 0, 1}, 4, alpha, 1.0f);
    fill_rect(x + k, y + 1, x + w - k, y + h - 1, white, 4, alpha, hover_zone_ == 0 ? g + 0.2f : 0.2f);
    if (!(max_value_ > min_value_))
        return;
    const float lp = float(int32_t(to_pixel(low_value_)));
    const float hp = float(int32_t(to_pixel(high_value_)));
    fill_rect(x + lp - 1, y + 1, x + hp + 1, y + h - 1, interface_color(), 3, alpha,
              hover_zone_ == 1 ? 0.3f + g : 0.3f);
    fill_rect(x + lp - k + 1, y + 1, x + lp - 1, y + h - 1, white, 4, alpha,
              hover_zone_ == 2 ? 1.0f + g : 1.0f);
    fill_rect(x + hp + 1, y + 1, x + hp + k - 1, y + h - 1, white, 4, alpha,
              hover_zone_ == 3 ? 1.0f + g : 1.0f);
    for (const auto& [id, m] : markers_)
    {
        if (!m.visible)
            continue;
        const float from = x + float(to_pixel(m.low));
        const float to = x + float(to_pixel(m.high));
        if (m.low == m.high)
        {
            fill_rect(from, y + 1, from + 1, y + h - 1, m.rgba, 4, alpha, 1.0f);
            continue;
        }
        fill_rect(from, y + 1, to, y + h - 1, m.rgba, 4, alpha, 1.0f);
        fill_rect(to, y + 1, to + 1, y + h - 1, m.rgba, 3, alpha, 1.0f);
    }
}

std::ostream& pan_zoom_slider::write(std::ostream& os) const
{
    os << "<pan_zoom_slider>\n";
    os << "<pan_zoom_slider_item> ";
    item::write(os);
    os << " </pan_zoom_slider_item> ";
    os << "<low_value> " << low_value_ << " </low_value> ";
    os << "<high_value> " << high_value_ << " </high_value> ";
    os << "<min_value> " << min_value_ << " </min_value> ";
    os << "<max_value> " << max_value_ << " </max_value> ";
    os << "<knob_size> " << knob_size_ << " </knob_size> ";
    os << "</pan_zoom_slider>\n";
    return os;
}

void pan_zoom_slider::read(std::istream& is)
{
    if (!open_block(is, "<pan_zoom_slider>"))
        return;
    std::string token;
    while (is >> token && token != "</pan_zoom_slider>")
    {
        if (token == "<pan_zoom_slider_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</pan_zoom_slider_item>", source_file);
            continue;
        }
        const std::string closing = "</" + token.substr(1);
        if (token == "<low_value>")
            is >> low_value_;
        else if (token == "<high_value>")
            is >> high_value_;
        else if (token == "<min_value>")
            is >> min_value_;
        else if (token == "<max_value>")
            is >> max_value_;
        else if (token == "<knob_size>")
            is >> knob_size_;
        else
            continue;
        expect_closing_tag(is, closing, source_file);
    }
    report_assertion(token == "</pan_zoom_slider>", "token == \"</pan_zoom_slider>\"", source_file, __LINE__);
}

} // namespace krel::kglui
