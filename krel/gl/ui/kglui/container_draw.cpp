// How a container draws itself each frame: the fade, the live or cached
// picture, the background, the children clipped to the client area, the menu
// bar and scroll bars, the outline, the title bar with its icon, caption and
// buttons, the resize grip; the rounded background, offscreen snapshots.
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_vertex.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/picture.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <functional>

namespace krel::kglui
{

namespace
{

constexpr float fade_duration_ms = 300.0f;
constexpr int32_t title_bar_skin = 7;
constexpr int32_t maximise_skin = 11;
constexpr int32_t minimise_skin = 10;
constexpr int32_t unfold_on_skin = 144;
constexpr int32_t unfold_off_skin = 145;
constexpr int32_t help_skin = 229;
constexpr int32_t grip_skin = 41;
constexpr int32_t rounded_background_skin = 207;

kglui_interface* root()
{
    return kglui_interface::instance();
}

int32_t half(int32_t value)
{
    return value / 2;
}

// The map between the user-interface space of a container and window pixels
// (origin top-left): the zoomable space under the user zoom and pan, or the
// fixed layer under the system zoom alone.
struct view_transform
{
    double centre_x = 0.0;
    double centre_y = 0.0;
    double factor = 1.0;
    vector2i shift{0, 0};

    explicit view_transform(bool zoomable)
    {
        kglui_interface* r = root();
        centre_x = double(half(r->screen_width_));
        centre_y = double(half(r->screen_height_));
        if (zoomable)
        {
            factor = std::max(0.1, double(r->zui_zoom) * double(r->system_zoom));
            shift = r->zui_pan + r->system_offset_;
        }
        else
        {
            if (r->system_zoom < 1.0f)
                r->system_zoom = 1.0f;
            factor = double(r->system_zoom);
            shift = r->system_offset_;
        }
    }

    // A far corner: one pixel more under any zoom but 1.
    vector2i to_window(const vector2i& q, bool far) const
    {
        const int32_t grow = far && factor != 1.0 ? 1 : 0;
        return {int32_t((double(int64_t(q.x()) + shift.x()) - centre_x) * factor + centre_x) + grow,
                int32_t((double(int64_t(q.y()) + shift.y()) - centre_y) * factor + centre_y) + grow};
    }

    vector2i to_ui(const vector2i& w) const
    {
        return {int32_t((double(w.x()) - centre_x) / factor + centre_x) - shift.x(),
                int32_t((double(w.y()) - centre_y) / factor + centre_y) - shift.y()};
    }
};

// The scissor of the GL layer, restored when the scope ends.
class scissor_scope
{
  public:
    scissor_scope() { gl::scissor::instance()->get(rectangle_, enabled_); }
    ~scissor_scope()
    {
        gl::scissor::instance()->set(rectangle_[0], rectangle_[1], rectangle_[2], rectangle_[3]);
        gl::scissor::instance()->set_enabled(enabled_);
    }
    scissor_scope(const scissor_scope&) = delete;
    scissor_scope& operator=(const scissor_scope&) = delete;

    const int32_t* rectangle() const { return rectangle_; }
    bool enabled() const { return enabled_; }

  private:
    int32_t rectangle_[4] = {0, 0, 0, 0};
    bool enabled_ = false;
};

color scaled(const color& c, double factor)
{
    return {c[0] * factor, c[1] * factor, c[2] * factor, c[3]};
}

} // namespace

bool container::is_front() const
{
    const kglui_interface* r = root();
    if (r->modal_boxes_.empty())
        return !r->top_containers_.empty() && r->top_containers_.back() == this;
    return static_cast<const container*>(r->modal_boxes_.back()) == this;
}

void container::create_gl_resources()
{
    background_quad_ = std::make_unique<gl::gl_vertex_array<gl::gl_vertex_c4f_v2f>>(true);
    background_quad_->init(5, GL_STREAM_DRAW);
}

void container::pre_draw(const vector2i& position, double alpha)
{
    item::pre_draw(position, alpha);
    if (cached_drawing_ && cached_image_)
        cached_image_->reset_shared_data();
}

void container::on_draw(const vector2i& p, double a)
{
    gl::debug_group_scope group(label_.empty() ? std::string("container::on_draw()") : label_);
    kglui_interface* r = root();
    const bool shown = is_visible_in_tree();
    if (!shown && fade_alpha_ <= 0.0f)
        return;
    if (int64_t(visibility_time_) < r->ui_enabled_changed_)
        visibility_time_ = uint64_t(r->ui_enabled_changed_);
    const float elapsed = float(timing::get_time_ms() - int64_t(visibility_time_));
    if ((!shown || minimised_) && fade_alpha_ > 0.0f)
        fade_alpha_ = std::max(0.0f, 1.0f - elapsed / fade_duration_ms);
    else if ((!shown || !minimised_) && fade_alpha_ < 1.0f)
        fade_alpha_ = std::min(1.0f, elapsed / fade_duration_ms);
    bar_size_.x() = std::max(bar_size_.x(), size_.x());

    if (!cached_drawing_ || fade_alpha_ < 0.99f)
    {
        container_draw(p, a);
        return;
    }
    if (!cached_image_ || !cached_image_->is_valid())
    {
        draw_cached(p, a);
        return;
    }
    r->use_texture(cached_image_.get());
    const double zoom = double(r->zui_zoom) * double(r->system_zoom);
    const float width = float(double(cached_image_->get_width()) / zoom);
    const float height = float(double(cached_image_->get_height()) / zoom);
    vector2i window = r->to_window_coordinates(p);
    window = {std::max(0, window.x()), std::max(0, window.y())};
    const vector2i at = view_transform(true).to_ui(window);
    r->set_draw_color({1.0, 0.0, 0.0, 1.0}, 0, float(a), 1.0f, false);
    const float brightness = r->global_brightness;
    r->set_global_brightness(1.0f);
    draw_texture_quad(*cached_image_, float(at.x()), float(at.y()), width, height, false, true);
    r->set_global_brightness(brightness);
}

void container::container_draw(const vector2i& p, double a)
{
    kglui_interface* r = root();
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    if (w <= 0 || h <= 0)
        return;
    const bool front = is_front();
    const float a_min = std::min(float(a), fade_alpha_);
    const float a_text = is_visible_in_tree() ? float(a) : a_min;
    const int32_t bar_h = get_bar_size().y();
    const int32_t bar_w = bar_size_.x();

    if (!minimised_)
    {
        if (has_bar_ || background_without_bar_)
        {
            r->set_draw_color(4, 1.0f, 1.0f, false);
            color fill = auto_colors_ ? (front ? scaled(r->draw_color_, 0.1) : color{0.1, 0.1, 0.1, 1.0})
                                      : scaled(color_, 0.1);
            fill[3] = double(a_min) * double(r->widget_opacity);
            const float x0 = float(p.x());
            const float x1 = float(p.x()) + float(w);
            const float y0 = float(p.y()) + float(bar_h) * 0.5f;
            const float y1 = float(p.y()) + float(h);
            if (skin_type_ == rounded_background_skin)
            {
                const int32_t top = int32_t(std::trunc(float(p.y()) + float(bar_h) * 0.5f));
                draw_rounded_rect({p.x(), top}, {w, h - (top - p.y())}, fill);
            }
            else if (background_quad_ && background_quad_->size() >= 4)
            {
                if (gl::gl_vertex_c4f_v2f* v = background_quad_->map_buffer())
                {
                    const float c[4] = {float(fill[0]), float(fill[1]), float(fill[2]), float(fill[3])};
                    v[0] = {c[0], c[1], c[2], c[3], x0, y0};
                    v[1] = {c[0], c[1], c[2], c[3], x0, y1};
                    v[2] = {c[0], c[1], c[2], c[3], x1, y0};
                    v[3] = {c[0], c[1], c[2], c[3], x1, y1};
                    background_quad_->unmap_buffer();
                    background_quad_->draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
                }
            }
        }

        draw_children_clipped(p, a_min, nullptr);

        if (menu_)
            menu_->draw_frame(p + menu_->position_, a_min);
        for (slider* bar : {horizontal_scroll_shown_ ? horizontal_scroll_bar_ : nullptr,
                            vertical_scroll_shown_ ? vertical_scroll_bar_ : nullptr})
            if (bar != nullptr)
                bar->draw_frame(p + bar->position_, a_min * 0.2);
    }

    if ((parent_ == nullptr && front) || own_frame_color_)
    {
        color outline = own_frame_color_ ? frame_color_ : r->accent_color_;
        if (!own_frame_color_)
            outline[3] = 0.5;
        r->set_draw_color(3, float(a), 1.0f, false);
        glColor4f(float(outline[0]), float(outline[1]), float(outline[2]), float(outline[3]) * fade_alpha_);
        gl::GFX* gfx = gl::GFX::instance();
        const float x = float(p.x());
        const float y = float(p.y());
        gfx->draw_filled_rect(x, y, 1.0f, float(h));
        gfx->draw_filled_rect(x + 1.0f, y + float(h) - 1.0f, float(w - 2), 1.0f);
        gfx->draw_filled_rect(x + float(w) - 1.0f, y, 1.0f, float(h));
        gfx->draw_filled_rect(x + 1.0f, y, float(w - 2), 1.0f);
        r->set_draw_color(1, float(a), 1.0f, false);
    }

    if (has_bar_)
    {
        if (parent_ == nullptr && front)
        {
            r->set_draw_color(3, a_min, 1.0f, false);
            const color base = scaled(r->draw_color_, 0.4);
            glColor4f(float(base[0]), float(base[1]), float(base[2]), a_text);
            gl::GFX::instance()->draw_filled_rect(float(p.x()), float(p.y()), float(bar_w), float(bar_h));
            r->set_draw_color(3, a_min, 1.0f, false);
            color left = scaled(r->accent_color_, 0.8);
            color right = scaled(r->second_accent_color_, 0.8);
            color left_top = left;
            color right_top = right;
            left_top[3] = left[3] * a;
            right_top[3] = right[3] * a;
            color left_bottom = left;
            color right_bottom = right;
            left_bottom[3] = a;
            right_bottom[3] = a;
            draw_color_quad(float(p.x()), float(p.y()), float(p.x() + w), float(p.y() + bar_h), left_top,
                            left_bottom, right_top, right_bottom);
        }
        else
        {
            gl::texture* bar_texture = nullptr;
            if (r->skin_.get_texture(title_bar_skin, dragging_ ? 3 : 1, 0, bar_texture) &&
                bar_texture != nullptr && bar_texture->is_valid())
            {
                if (flat_bar_)
                {
                    r->set_draw_color({0.26, 0.26, 0.26, 1.0}, 4, a_text, 1.0f, false);
                    gl::GFX::instance()->draw_filled_rect(float(p.x()), float(p.y()), float(bar_w),
                                                          float(bar_h));
                }
                else
                {
                    r->use_texture(bar_texture);
                    r->set_draw_color(2, a_text, parent_ != nullptr ? 0.55f : 0.485f, false);
                    draw_texture_quad(*bar_texture, float(p.x()), float(p.y()), float(bar_w), float(bar_h),
                                      false, false);
                }
            }
        }

        const int32_t text_height = text_size_.y();
        int32_t caption_offset = 5;
        if (icon_ && icon_->is_valid())
        {
            r->use_texture(icon_.get());
            r->set_draw_color(0, a_text, 1.0f, false);
            draw_texture_quad(*icon_, float(p.x() + 5), float(p.y() + half(bar_h - text_height)),
                              float(text_height), float(text_height), false, false);
            caption_offset = text_height + 10;
        }
        const int32_t line_height = font_manager::instance()->get_line_height(font_);
        r->draw_text(text_cache_, float(p.x() + caption_offset),
                     float(p.y() + half(bar_h) + half(line_height)), display_label_, a_text, font_);

        title_buttons_ = {icon_size_.x(), a_text, p};
        if (closable_)
            draw_title_button(close_skin_type_, 1, close_pressed_);
        if (maximisable_)
            draw_title_button(maximise_skin, maximised_ ? 3 : 1, maximise_pressed_);
        if (minimisable_)
            draw_title_button(minimise_skin, minimised_ ? 3 : 1, minimise_pressed_);
        if (has_unfold_button_)
            draw_title_button(unfold_on_ ? unfold_on_skin : unfold_off_skin, 1, unfold_pressed_);
        if (has_help_button_)
            draw_title_button(help_skin, 1, help_pressed_);
    }

    if (visible_ && !minimised_ && resizable_)
    {
        gl::texture* grip = nullptr;
        r->skin_.get_texture(grip_skin, hovered_ ? 2 : 1, 0, grip);
        const vector2i is = icon_size_;
        vector2i at(0, 0);
        bool mirror_x = false;
        bool mirror_y = false;
        switch (grip_corner_)
        {
        case 10:
            at = {p.x() + w - is.x() + 2, p.y() + h - is.y() + 2};
            break;
        case 8:
            at = {p.x(), p.y() + h - is.y() + 2};
            mirror_x = true;
            break;
        case 2:
            at = p;
            mirror_x = true;
            mirror_y = true;
            break;
        case 4:
            at = {p.x() + w - is.x() + 2, p.y()};
            mirror_y = true;
            break;
        default:
            break;
        }
        float brightness = resizing_ ? 0.8f : 0.6f;
        if (hovered_)
        {
            const vector2i mouse = r->mouse_state_.position - get_absolute_position();
            if (mouse.x() >= w - is.x() + 2 && mouse.x() <= w - 2 && mouse.y() >= h - is.y() + 2 &&
                mouse.y() <= h - 2)
                brightness += 0.2f;
        }
        if (grip != nullptr && grip->is_valid())
        {
            r->use_texture(grip);
            if (resizing_)
                r->set_draw_color({0.2313, 0.5372, 0.396, 1.0}, 2, a_min, brightness, false);
            else
                r->set_draw_color(0, a_min, brightness, false);
            draw_texture_quad(*grip, float(at.x()), float(at.y()), float(is.x() - 4), float(is.y() - 4),
                              mirror_x, mirror_y);
        }
    }
}

void container::draw_children_clipped(const vector2i& p, float alpha, const std::function<void()>& also)
{
    kglui_interface* r = root();
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    const int32_t bar_h = get_bar_size().y();
    scissor_scope saved;
    int32_t enclosing[4] = {0, 0, r->screen_width_, r->screen_height_};
    if (saved.enabled() && !unclipped_)
        std::copy(saved.rectangle(), saved.rectangle() + 4, enclosing);
    const int32_t inset = std::min(margin_, 1);
    vector2i top_left(p.x() + inset, p.y() + bar_h + inset);
    vector2i bottom_right(p.x() + w - inset, p.y() + h - inset);
    if (horizontal_scroll_shown_ && horizontal_scroll_bar_ != nullptr)
        bottom_right.y() -= horizontal_scroll_bar_->get_size().y() + 2;
    if (vertical_scroll_shown_ && vertical_scroll_bar_ != nullptr)
        bottom_right.x() -= vertical_scroll_bar_->get_size().x() + 2;
    const view_transform view(zoomable_);
    const vector2i w0 = zoomable_ ? r->to_window_coordinates(top_left) : view.to_window(top_left, true);
    const vector2i w1 = view.to_window(bottom_right, true);
    const int32_t left = std::max(enclosing[0], w0.x());
    const int32_t bottom = std::max(enclosing[1], r->screen_height_ - w1.y());
    const int32_t right = std::min(enclosing[0] + enclosing[2], w1.x());
    const int32_t top = std::min(enclosing[1] + enclosing[3], r->screen_height_ - w0.y());
    if (right > left && top > bottom)
    {
        gl::scissor::instance()->set(left, bottom, right - left, top - bottom);
        gl::scissor::instance()->set_enabled(true);
        draw_items(p, alpha);
        if (also)
            also();
    }
}

void container::draw_title_button(int32_t skin_type, int32_t state, bool pressed)
{
    kglui_interface* r = root();
    title_button_context& context = title_buttons_;
    gl::texture* texture = nullptr;
    if (r->skin_.get_texture(skin_type, state, 0, texture) && texture != nullptr && texture->is_valid())
    {
        r->use_texture(texture);
        float brightness = pressed ? 0.8f : 1.0f;
        const int32_t x = bar_size_.x() - context.offset;
        if (hovered_)
        {
            const vector2i mouse = r->mouse_state_.position - get_absolute_position();
            if (mouse.x() >= x && mouse.x() <= x + icon_size_.x() && mouse.y() >= 0 &&
                mouse.y() <= icon_size_.y())
                brightness -= 0.2f;
        }
        r->set_draw_color(0, context.text_alpha, brightness, false);
        draw_texture_quad(*texture, float(context.position.x() + x), float(context.position.y()),
                          float(icon_size_.x()), float(icon_size_.y()), false, false);
    }
    context.offset += icon_size_.x();
}

void container::draw_items(const vector2i& p, double a)
{
    if (items_.empty())
        return;
    kglui_interface* r = root();
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = size_.x();
    int32_t bottom = size_.y();
    int32_t rectangle[4];
    bool enabled = false;
    gl::scissor::instance()->get(rectangle, enabled);
    if (enabled)
    {
        const view_transform view(zoomable_);
        const vector2i near_corner =
            view.to_ui({rectangle[0], r->screen_height_ - (rectangle[1] + rectangle[3])}) - p;
        const vector2i far_corner =
            view.to_ui({rectangle[0] + rectangle[2], r->screen_height_ - rectangle[1]}) - p;
        left = near_corner.x();
        top = near_corner.y();
        right = far_corner.x();
        bottom = far_corner.y();
    }
    // Children may be removed while they draw (a closing pop-up): a copy.
    const std::vector<item*> children = items_;
    for (item* child : children)
    {
        if (child == nullptr || !child->visible_)
            continue;
        const vector2i q = child->position_ + child->display_offset_;
        const vector2i s = child->get_size();
        if (int64_t(q.x()) + s.x() < left || q.x() > right || int64_t(q.y()) + s.y() < top || q.y() > bottom)
            continue;
        child->draw_frame(p + q, child->enabled_ ? a : a * 0.5);
    }
}

void container::draw_rounded_rect(const vector2i& position, const vector2i& size, const color& fill)
{
    const float x = float(position.x());
    const float y = float(position.y());
    const float width = float(size.x());
    const float height = float(size.y());
    const int32_t radius = int32_t(std::trunc(width * 0.15f));
    const float r = float(radius);
    gl::GFX* gfx = gl::GFX::instance();
    glColor4f(float(fill[0]), float(fill[1]), float(fill[2]), float(fill[3]));

    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    gfx->draw_filled_rect(x + r, y, width - 2.0f * r, height);
    gfx->draw_filled_rect(x, y + r, width, height - 2.0f * r);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gfx->draw_filled_rect(x, y, width, height);
    glDisable(GL_STENCIL_TEST);

    const int32_t px = position.x();
    const int32_t py = position.y();
    const int32_t w = size.x();
    const int32_t h = size.y();
    gfx->draw_pie({px + w - radius, py + radius}, radius, 10, 0.0f, 90.0f);
    gfx->draw_pie({px + radius, py + radius}, radius, 10, 90.0f, 180.0f);
    gfx->draw_pie({px + radius, py + h - radius}, radius, 10, 180.0f, 270.0f);
    gfx->draw_pie({px + w - radius, py + h - radius}, radius, 10, 270.0f, 360.0f);
}

void container::draw_cached(const vector2i& p, double a)
{
    kglui_interface* r = root();
    const vector2i far(p.x() + size_.x(), p.y() + size_.y());
    vector2i w0 = p;
    vector2i w1 = far;
    if (zoomable_)
    {
        const view_transform view(true);
        w0 = view.to_window(p, false);
        w1 = view.to_window(far, true);
    }
    const int32_t x0 = std::max(0, w0.x());
    const int32_t y0 = std::max(0, w0.y());
    const int32_t x1 = std::min(r->screen_width_, w1.x());
    const int32_t y1 = std::min(r->screen_height_, w1.y());
    container_draw(p, a);
    const int32_t width = x1 - x0;
    const int32_t height = y1 - y0;
    if (width <= 0 || height <= 0)
        return;
    cached_image_ = std::make_shared<gl::texture_rectangle>(true);
    cached_image_->read_gl_buffer(x0, r->screen_height_ - y1, width, height, GL_RGB, GL_RGB,
                                  GL_UNSIGNED_BYTE);
}

void container::save_snapshot(std::string prefix)
{
    std::string name = label_;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string file_name = prefix + "_" + name + ".png";
    const vector2i size = get_size();
    if (size.x() <= 0 || size.y() <= 0)
        return;

    // The picture is drawn as if the framebuffer were the screen, so that the
    // children's clipping lands on it.
    kglui_interface* r = root();
    const int32_t screen_width = r->screen_width_;
    const int32_t screen_height = r->screen_height_;
    const float zoom = r->zui_zoom;
    const float system_zoom = r->system_zoom;
    const vector2i pan = r->zui_pan;
    const vector2i offset = r->system_offset_;
    r->screen_width_ = size.x();
    r->screen_height_ = size.y();
    r->zui_zoom = 1.0f;
    r->system_zoom = 1.0f;
    r->zui_pan = {0, 0};
    r->system_offset_ = {0, 0};

    gl::framebuffer target(0, false);
    gl::texture_rectangle picture_texture(false);
    picture_texture.ensure_size(size.x(), size.y(), GL_RGB);
    target.bind();
    target.attach_texture(picture_texture, 0, 0);
    target.push_viewport(0, 0, size.x(), size.y());
    gl::GFX::instance()->push_ortho(0.0, double(size.x()), double(size.y()), 0.0, -1.0, 1.0);
    update_size();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_frame({0, 0}, 1.0);
    picture_rgb8 picture;
    gl::texture::read_pixels_to_picture(0, 0, size.x(), size.y(), picture, GL_RGB);
    picture_io::save_png_rgb(file_name, picture);
    gl::GFX::instance()->pop_projection();
    gl::GFX::instance()->pop_modelview();
    target.pop_viewport();
    target.unbind();

    r->screen_width_ = screen_width;
    r->screen_height_ = screen_height;
    r->zui_zoom = zoom;
    r->system_zoom = system_zoom;
    r->zui_pan = pan;
    r->system_offset_ = offset;
}

// ----------------------------------------------------------------- the root

void kglui_interface::use_texture(gl::texture* texture)
{
    if (texture == nullptr)
    {
        release_program();
        return;
    }
    set_drawing_mode(texture->is_rectangle() ? 1 : 2);
}

} // namespace krel::kglui
