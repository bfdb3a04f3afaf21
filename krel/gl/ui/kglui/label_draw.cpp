#include "krel/gl/gl_debug_group.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/monitoring/profiler_repository.h"

#include <algorithm>
#include <cmath>

namespace krel::kglui
{

namespace
{

// The scissor of the GL layer, put back when the scope ends.
class saved_scissor
{
  public:
    saved_scissor() { gl::scissor::instance()->get(rectangle_, enabled_); }
    ~saved_scissor()
    {
        gl::scissor::instance()->set(rectangle_[0], rectangle_[1], rectangle_[2], rectangle_[3]);
        gl::scissor::instance()->set_enabled(enabled_);
    }
    saved_scissor(const saved_scissor&) = delete;
    saved_scissor& operator=(const saved_scissor&) = delete;

    const int32_t* rectangle() const { return rectangle_; }
    bool enabled() const { return enabled_; }

  private:
    int32_t rectangle_[4] = {0, 0, 0, 0};
    bool enabled_ = false;
};

// The root's text colour, put back when the scope ends.
class saved_text_color
{
  public:
    saved_text_color() : saved_(kglui_interface::instance()->text_color) {}
    ~saved_text_color() { kglui_interface::instance()->text_color = saved_; }
    saved_text_color(const saved_text_color&) = delete;
    saved_text_color& operator=(const saved_text_color&) = delete;

  private:
    color saved_;
};

class profiler_scope
{
  public:
    profiler_scope()
    {
        auto* profiler = monitoring::profiler_repository::instance();
        if (profiler->is_enabled())
        {
            profiler->start_profiler("label::on_draw()");
            open_ = true;
        }
    }
    ~profiler_scope()
    {
        if (open_)
            monitoring::profiler_repository::instance()->stop_profiler("label::on_draw()");
    }
    profiler_scope(const profiler_scope&) = delete;
    profiler_scope& operator=(const profiler_scope&) = delete;

  private:
    bool open_ = false;
};

bool is_framed(int32_t skin_type)
{
    return skin_type == 15 || skin_type == 16 || skin_type == 18;
}

} // namespace

void label::draw_lines(const vector2i& position, double alpha)
{
    kglui_interface* root = kglui_interface::instance();
    const int32_t line_height = font_manager::instance()->get_line_height(font_);
    const int32_t top = position.y() + text_block_offset_y();
    for (size_t i = 0; i < label_text_lines_.size(); ++i)
    {
        text_line& line = label_text_lines_[i];
        if (line.label_string_.empty())
            continue;
        const int32_t x = position.x() + line_offset_x(line.width_);
        const int32_t baseline = top + int32_t(i + 1) * line_height;
        root->draw_text(line.cache_, float(x), float(baseline), line.label_string_, float(alpha), font_);
    }
}

void label::draw_selection(const vector2i& position, double alpha)
{
    if (label_text_lines_.empty())
        return;
    const font_manager::font* f = font_manager::instance()->get_font(font_);
    auto width = [f](const std::string& s) { return f != nullptr ? f->get_text_width(s) : 0; };
    const int32_t line_height = font_manager::instance()->get_line_height(font_);
    const vector2i a = to_line_column(anchor_pos_);
    const vector2i m = to_line_column(marker_pos_);
    const bool caret = anchor_pos_ == marker_pos_;
    const vector2i first = (a.x() < m.x() || (a.x() == m.x() && a.y() <= m.y())) ? a : m;
    const vector2i last = first == a ? m : a;
    float shown_alpha = float(alpha);
    float brightness = 1.0f;
    if (caret)
    {
        brightness = 0.5f;
        shown_alpha = (blink_counter_ % 60) < 30 ? float(alpha) : 0.0f;
    }
    else
    {
        brightness = float(0.6 + 0.4 * (0.5 + 0.25 * std::sin(double(blink_counter_) / 15.0)));
    }
    if (shown_alpha <= 0.0f)
        return;
    const int32_t h = get_size().y();
    const int32_t n = int32_t(label_text_lines_.size());
    const int32_t centre_shift = (h - n * (line_height + 2)) / 2;
    for (int32_t i = first.x(); i <= last.x() && i < n; ++i)
    {
        const std::string& s = label_text_lines_[size_t(i)].label_string_;
        const int32_t begin = i == first.x() ? std::min(first.y(), int32_t(s.size())) : 0;
        const int32_t end = i == last.x() ? std::min(last.y(), int32_t(s.size())) : int32_t(s.size());
        int32_t top = position.y() + i * line_height + 1;
        if (text_v_alignment_ == 0 && centre_shift >= 0 &&
            h >= i * line_height + 1 + (line_height + 2) + centre_shift)
            top += centre_shift - 1;
        const int32_t left = position.x() + line_offset_x(label_text_lines_[size_t(i)].width_) +
                             width(s.substr(0, size_t(begin)));
        const int32_t w = std::max(1, width(s.substr(size_t(begin), size_t(std::max(0, end - begin)))));
        fill_rect(float(left), float(top), float(left + w), float(top + line_height + 2), interface_color(),
                  3, shown_alpha, brightness);
    }
}

void label::draw_search_box(const vector2i& position, double alpha)
{
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const bool active = editing_ || !label_.empty();
    const color frame = hot_zone_ == 3 ? color{0.55, 0.55, 0.55, 1.0} : color{0.4, 0.4, 0.4, 1.0};
    text_color_ = frame;
    global_text_color_ = false;
    const float x = float(position.x());
    const float y = float(position.y());
    fill_rect(x, y, x + float(size.x()), y + float(size.y()), frame, 4, alpha, 1.0f);
    const color inner = active ? color{1, 1, 1, 1} : color{0.1176, 0.1176, 0.1176, 1.0};
    fill_rect(x + 1, y + 1, x + float(size.x() - 1), y + float(size.y() - 1), inner, 4, alpha, 1.0f);
    int32_t w184 = 0;
    int32_t h184 = 0;
    int32_t w183 = 0;
    int32_t h183 = 0;
    if (!root->skin_.get_texture_size(184, 1, w184, h184))
        return;
    const int32_t state184 = active ? 3 : (hot_zone_ == 3 ? 2 : 1);
    const vector2i search_at(position.x() + size.x() - 3 - w184, position.y() + size.y() / 2 - h184 / 2);
    draw_skin_picture(184, state184, search_at, {w184, h184}, float(alpha), 1.0f);
    if (label_.empty() || !root->skin_.get_texture_size(183, 1, w183, h183))
        return;
    const vector2i clear_at(search_at.x() - 5 - w183, position.y() + size.y() / 2 - h183 / 2);
    draw_skin_picture(183, hot_zone_ == 1 ? 2 : 1, clear_at, {w183, h183}, float(alpha), 1.0f);
}

void label::on_draw(const vector2i& position, double alpha)
{
    profiler_scope profile;
    gl::debug_group_scope group("label::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float x = float(position.x());
    const float y = float(position.y());

    if (editable_ && editing_)
    {
        // The edited text may be wider than its place: no clipping.
        saved_scissor scissor;
        saved_text_color text_colour;
        gl::scissor::instance()->set_enabled(false);
        if (skin_type_ == 185)
            draw_search_box(position, alpha);
        else
            fill_rect(x, y, x + float(size.x()), y + float(size.y()), {1, 1, 1, 1}, 4, 1.0, 1.0f);
        ++blink_counter_;
        draw_selection(position, alpha);
        root->text_color = {0, 0, 0, 1};
        if (show_label_)
            draw_lines(position, alpha);
        return;
    }

    if (is_framed(skin_type_))
    {
        const color outer = skin_type_ == 15   ? color{0, 0, 0, 1}
                            : skin_type_ == 16 ? color{0.9, 0, 0, 1}
                                               : color{0.89, 0.65, 0, 1};
        fill_rect(x, y, x + float(size.x()), y + float(size.y()), outer, 4, alpha, 1.0f);
        const bool search = text_mode_ == 1;
        const float h = search ? 1.0f : 0.55f;
        const float b = search ? 1.0f : 0.6f;
        if (auto_colors_)
        {
            const color ui = interface_color();
            fill_rect(x + 1, y + 1, x + float(size.x() - 1), y + float(size.y() - 1),
                      {ui[0] * h, ui[1] * h, ui[2] * h, 1.0}, 4, alpha, b);
        }
        else
        {
            fill_rect(x + 1, y + 1, x + float(size.x() - 1), y + float(size.y() - 1), color_, 3, alpha, b);
        }
    }
    else if (skin_type_ == 185)
    {
        draw_search_box(position, alpha);
    }
    else if (skin_type_ != 46)
    {
        gl::texture* texture = nullptr;
        if (root->skin_.get_texture(skin_type_, 1, 0, texture) && texture != nullptr && texture->is_valid())
        {
            root->use_texture(texture);
            if (auto_colors_)
                root->set_draw_color(0, float(alpha), 1.0f, false);
            else
                root->set_draw_color(color_, 1, float(alpha), 1.0f, false);
            draw_texture_quad(*texture, x, y, float(size.x()), float(size.y()), false, false);
            root->use_texture(nullptr);
        }
    }
    if (skin_type_ == 16 || skin_type_ == 18)
    {
        button glyph("", invalid_id);
        glyph.set_skin_type(skin_type_);
        const vector2i g = glyph.get_size();
        glyph.draw_frame({position.x() + size.x() - g.x() - 5, position.y() + size.y() / 2 - g.y() / 2},
                         alpha);
    }
    if (!show_label_)
        return;

    saved_scissor scissor;
    saved_text_color text_colour;
    int32_t enclosing[4] = {0, 0, root->screen_width_, root->screen_height_};
    if (scissor.enabled())
        std::copy(scissor.rectangle(), scissor.rectangle() + 4, enclosing);
    const vector2i w0 = root->to_window_coordinates(position);
    const vector2i w1 = root->to_window_coordinates(position + size);
    const int32_t left = std::max(enclosing[0], w0.x());
    const int32_t right = std::min(enclosing[0] + enclosing[2], w1.x());
    const int32_t bottom = std::max(enclosing[1], root->screen_height_ - w1.y());
    const int32_t top = std::min(enclosing[1] + enclosing[3], root->screen_height_ - w0.y());
    if (right > left && top > bottom)
    {
        gl::scissor::instance()->set(left, bottom, right - left, top - bottom);
        gl::scissor::instance()->set_enabled(true);
    }
    if (!global_text_color_)
        root->text_color = text_color_;
    if (text_mode_ != 1 || !label_.empty())
    {
        draw_lines(position, alpha);
    }
    else if (!placeholder_.empty())
    {
        const int32_t line_height = font_manager::instance()->get_line_height(font_);
        const int32_t width = font_manager::instance()->get_text_width(placeholder_, font_);
        root->draw_text(text_cache_, float(position.x() + line_offset_x(width)),
                        float(position.y() + text_block_offset_y() + line_height), placeholder_, float(alpha),
                        font_);
    }
}

} // namespace krel::kglui
