#include "krel/gl/ui/kglui/time_bar_widget.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/time_bar_widget_impl";

// One pointer: the frame the current drag started from.
int64_t& drag_origin()
{
    static int64_t origin = 0;
    return origin;
}

int64_t readable_multiple(int64_t v)
{
    return v < 2 ? 1 : (v < 10 ? 2 : (v < 30 ? 5 : 15));
}

timing::time at_frame(int64_t frame)
{
    timing::time t;
    t.set_frame(frame);
    return t;
}

} // namespace

time_bar_widget::time_bar_widget(int32_t id) : item("", id)
{
    size_ = {120, 30};
}

time_bar_widget::~time_bar_widget() = default;

int32_t time_bar_widget::get_type() const
{
    return item_type::time_bar;
}

double time_bar_widget::frame_offset(double frames, int32_t width) const
{
    const int64_t total = max_time_frame_.get_frame();
    if (total <= 0 || width <= 0)
        return 0.0;
    return frames / double(total) * width;
}

time_bar_widget::divisions time_bar_widget::compute_divisions(int32_t width, int32_t x_in_parent,
                                                              int32_t visible_width) const
{
    divisions d;
    const int64_t total = max_time_frame_.get_frame();
    if (total <= 0 || width <= 0)
        return d;
    const double raw = double(division_interval_) / width * double(total);
    const timing::time raw_time = at_frame(int64_t(raw));
    double readable = raw;
    const int64_t hours = raw_time.get_hours();
    const int64_t minutes = raw_time.get_minutes();
    const int64_t seconds = raw_time.get_seconds();
    const int64_t frames = raw_time.get_frame_in_second();
    if (hours >= 1)
        readable = double(timing::time(hours, 0, 0, 0).get_frame());
    else if (minutes >= 1)
        readable = double(timing::time(0, minutes - minutes % readable_multiple(minutes), 0, 0).get_frame());
    else if (seconds >= 1)
        readable = double(timing::time(0, 0, seconds - seconds % readable_multiple(seconds), 0).get_frame());
    else if (frames >= 1)
        readable = double(frames - frames % readable_multiple(frames));
    double m = std::max(readable, 4.0);
    double s = width * m / double(total);
    if (s < min_division_interval_)
    {
        m = double(int64_t(std::max(2.0 * m, 1.0)));
        s = std::max(2.0 * s, 1.0);
    }
    d.step_frames = m;
    d.spacing = s;
    d.first = std::max<int64_t>(0, int64_t((-double(x_in_parent) - 100.0) / s));
    // Only what the parent shows: 100 pixels to the left of it, one interval
    // to the right, and never past the bar's own end.
    const double right = std::min(double(visible_width) - x_in_parent + division_interval_,
                                  double(width) + division_interval_);
    double offset = double(d.first) * s;
    double frame = double(d.first) * m;
    while (offset < right)
    {
        d.frames.push_back(int64_t(frame));
        d.offsets.push_back(offset);
        frame += m;
        offset += s;
    }
    return d;
}

void time_bar_widget::send_time_event(bool final_event)
{
    event e(item_type::time_bar, id_, double(current_time_.get_frame()));
    e.et = 12;
    e.nru = final_event;
    send_event(std::move(e));
}

void time_bar_widget::apply_event(const event& e)
{
    if (e.id != id_ || e.et != 12 || !std::isfinite(e.d))
        return;
    current_time_ = at_frame(int64_t(std::clamp(e.d, -9.0e15, 9.0e15)));
}

bool time_bar_widget::on_mouse(const mouse_event& state)
{
    const int64_t total = max_time_frame_.get_frame();
    const int32_t w = size_.x();
    // Without a duration or a width there is no time under the pointer.
    const bool usable = total > 0 && w > 0;
    auto set_frame = [this](int64_t frame)
    {
        const int64_t rate = current_time_.get_frame_rate();
        current_time_.set_frame(frame);
        current_time_.set_frame_rate(rate);
    };
    switch (state.type)
    {
    case 0:
        drag_origin() = current_time_.get_frame();
        pressed_ = true;
        return true;
    case 3:
    {
        if (!pressed_)
            return false;
        if (!usable)
            return true;
        const double moved = double(state.position.x() - state.press_position.x()) / w * double(total);
        const int64_t frame = std::clamp<int64_t>(int64_t(moved) + drag_origin(), 0, total);
        set_frame(frame);
        send_time_event(false);
        return true;
    }
    case 1:
        if (usable)
            send_time_event(true);
        pressed_ = false;
        return true;
    case 4:
        if (usable)
        {
            set_frame(int64_t(double(total) * state.position_in_item.x() / w));
            drag_origin() = current_time_.get_frame();
            send_time_event(true);
        }
        pressed_ = true;
        return true;
    default:
        return false;
    }
}

void time_bar_widget::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("time_bar_widget::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const float x = float(position.x());
    const float y = float(position.y());
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    const float bottom = y + float(h);
    fill_rect(x, y, x + float(w), bottom, {0, 0, 0, 1}, 4, alpha, 1.0f);
    const int64_t total = max_time_frame_.get_frame();
    if (total <= 0 || w <= 0)
        return;
    const int32_t visible = parent_ != nullptr ? parent_->get_size().x() : 0;
    const divisions d = compute_divisions(w, position_.x(), visible);
    if (label_caches_.size() < d.frames.size())
        label_caches_.resize(d.frames.size());
    const color white{1, 1, 1, 1};
    font_manager* fonts = font_manager::instance();
    const float s = float(d.spacing);
    for (size_t i = 0; i < d.frames.size(); ++i)
    {
        const float px = x + float(int32_t(d.offsets[i]));
        fill_rect(px, bottom - float(h) / 3.0f, px + 1, bottom, white, 4, alpha, 1.0f);
        fill_rect(px + s / 4, bottom - float(h) / 8.0f, px + s / 4 + 1, bottom, white, 4, alpha, 1.0f);
        fill_rect(px + s / 2, bottom - float(h) / 4.0f, px + s / 2 + 1, bottom, white, 4, alpha, 1.0f);
        fill_rect(px + 3 * s / 4, bottom - float(h) / 8.0f, px + 3 * s / 4 + 1, bottom, white, 4, alpha,
                  1.0f);
        const std::string text = at_frame(d.frames[i]).to_timecode_string();
        const int32_t width = fonts->get_text_width(text, font_);
        root->draw_text(label_caches_[i], px - float(width / 2), bottom - float(h) / 3.0f - 4.0f, text,
                        float(alpha), font_);
    }
    if (show_current_time_)
    {
        const float p = x + float(frame_offset(double(current_time_.get_frame()), w));
        const color c = current_time_color_;
        root->set_draw_color(c, 4, float(0.8 * alpha), 1.0f, false);
        const color shown{c[0], c[1], c[2], c[3] * 0.8 * alpha};
        glBegin(GL_TRIANGLES);
        glColor4d(shown[0], shown[1], shown[2], shown[3]);
        glVertex2f(p, bottom);
        glVertex2f(p + float(h) / 4.0f, bottom - float(h) / 3.0f);
        glVertex2f(p - float(h) / 4.0f, bottom - float(h) / 3.0f);
        glEnd();
    }
    reference_time_alpha_ = show_reference_time_ ? std::min(1.0f, reference_time_alpha_ + 0.1f)
                                                 : std::max(0.0f, reference_time_alpha_ - 0.1f);
    if (reference_time_alpha_ <= 0.0f)
        return;
    const float f = reference_time_alpha_;
    const float r = x + float(frame_offset(double(reference_time_.get_frame()), w));
    const std::string text = reference_time_.to_timecode_string();
    const float g = float(fonts->get_text_width(text, font_));
    fill_rect(r - 0.8f * g, y, r + 0.8f * g, y + 0.666f * float(h), {0, 0, 0, 0.8}, 4, f * alpha, 1.0f);
    fill_rect(r, y + float(h) - 0.125f * float(h), r + 1, y + float(h), {1, 0, 0, 1}, 4, f * alpha, 1.0f);
    const color saved = root->text_color;
    root->text_color = {1, 0, 0, 1};
    root->draw_text(text_cache_, r - g / 2, y + float(h / 2 + 3), text, float(f * alpha), font_);
    root->text_color = saved;
}

std::ostream& time_bar_widget::write(std::ostream& os) const
{
    os << "<time_bar_widget>\n";
    os << "<time_bar_item> ";
    item::write(os);
    os << " </time_bar_item> ";
    os << "<current_time> ";
    timing::write_time_xml(os, current_time_);
    os << " </current_time> ";
    os << "<reference_time> ";
    timing::write_time_xml(os, reference_time_);
    os << " </reference_time> ";
    os << "<max_time_frame> ";
    timing::write_time_xml(os, max_time_frame_);
    os << " </max_time_frame> ";
    os << "<division_interval> " << division_interval_ << " </division_interval> ";
    os << "<min_division_interval> " << min_division_interval_ << " </min_division_interval> ";
    os << "<show_reference_time> " << (show_reference_time_ ? 1 : 0) << " </show_reference_time> ";
    os << "<reference_time_alpha> " << reference_time_alpha_ << " </reference_time_alpha> ";
    os << "</time_bar_widget>\n";
    return os;
}

void time_bar_widget::read(std::istream& is)
{
    if (!open_block(is, "<time_bar_widget>"))
        return;
    std::string token;
    while (is >> token && token != "</time_bar_widget>")
    {
        if (token == "<time_bar_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</time_bar_item>", source_file);
            continue;
        }
        const std::string closing = "</" + token.substr(1);
        if (token == "<current_time>")
            timing::read_time_xml(is, current_time_);
        else if (token == "<reference_time>")
            timing::read_time_xml(is, reference_time_);
        else if (token == "<max_time_frame>")
            timing::read_time_xml(is, max_time_frame_);
        else if (token == "<division_interval>")
            is >> division_interval_;
        else if (token == "<min_division_interval>")
            is >> min_division_interval_;
        else if (token == "<show_reference_time>")
            is >> show_reference_time_;
        else if (token == "<reference_time_alpha>")
            is >> reference_time_alpha_;
        else
            continue;
        expect_closing_tag(is, closing, source_file);
    }
    report_assertion(token == "</time_bar_widget>", "token == \"</time_bar_widget>\"", source_file, __LINE__);
}

} // namespace krel::kglui
