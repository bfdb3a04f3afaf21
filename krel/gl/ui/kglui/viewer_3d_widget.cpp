#include "krel/gl/ui/kglui/viewer_3d_widget.h"

#include "krel/gl/gfx.h"
#include "krel/gl/gl_camera.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/system/desktop_control.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>

namespace krel::kglui
{

namespace
{

constexpr int32_t key_r = 'R';

math::vector3d times(const math::matrix_3x3& m, const math::vector3d& v)
{
    return {m(0, 0) * v.x() + m(0, 1) * v.y() + m(0, 2) * v.z(), m(1, 0) * v.x() + m(1, 1) * v.y() + m(1, 2) * v.z(),
            m(2, 0) * v.x() + m(2, 1) * v.y() + m(2, 2) * v.z()};
}

double length(const math::vector3d& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

} // namespace

viewer_widget::~viewer_widget() = default;

viewer_3d_widget::viewer_3d_widget(const std::string& name, int32_t id)
    : viewer_widget(name, id, true, false, true, {0, 0}), capture_texture_(std::make_unique<gl::texture_rectangle>(true)),
      mode_combo_("View Control Mode", -999999999)
{
    mode_combo_.parent_ = this;
    for (const combo::entry& e : {combo::entry{"orbit mode", 2}, combo::entry{"dolly mode", 4},
                                  combo::entry{"pan mode", 5}, combo::entry{"look at mode", 1},
                                  combo::entry{"travel mode", 3}, combo::entry{"zoom mode", 6},
                                  combo::entry{"Reset View", 7}})
        mode_combo_.add_entry(e);
    mode_combo_.set_colors({0.4, 0.4, 0.4, 1.0}, {0.4, 0.4, 0.4, 1.0});
    mode_combo_.auto_colors_ = false;
    mode_combo_.position_ = {0, 0};
    mode_combo_.select_by_id(control_mode_);
    mode_combo_.visible_ = false;
    mode_combo_.callback_ = [this](event& e) { on_mode_selected(e); };
}

viewer_3d_widget::~viewer_3d_widget()
{
    // The combo is a member, not a child: it must not withdraw itself from a
    // parent that is already being destroyed.
    mode_combo_.parent_ = nullptr;
}

int32_t viewer_3d_widget::get_type() const
{
    return item_type::viewer_3d;
}

// ------------------------------------------------------------------ camera

math::affine_3x4 viewer_3d_widget::camera_frame() const
{
    const double d = distance_;
    const double cy = std::cos(yaw_), sy = std::sin(yaw_), cp = std::cos(pitch_), sp = std::sin(pitch_);
    const math::vector3d right{cy, 0.0, -sy};
    const math::vector3d up{-sy * sp, cp, -cy * sp};
    const math::vector3d back{cp * sy, sp, cp * cy};
    math::affine_3x4 frame;
    for (int r = 0; r < 3; ++r)
    {
        frame(r, 0) = right[r] * d;
        frame(r, 1) = up[r] * d;
        frame(r, 2) = back[r] * d;
        frame(r, 3) = target_[r];
    }
    return frame;
}

math::vector3d viewer_3d_widget::get_eye() const
{
    const math::affine_3x4 f = camera_frame();
    return {f(0, 3) + f(0, 2), f(1, 3) + f(1, 2), f(2, 3) + f(2, 2)};
}

void viewer_3d_widget::pan(double a, double b)
{
    const math::affine_3x4 f = camera_frame();
    for (int r = 0; r < 3; ++r)
        target_[r] += -f(r, 0) * a + f(r, 1) * b;
}

void viewer_3d_widget::travel(double k)
{
    const math::affine_3x4 f = camera_frame();
    for (int r = 0; r < 3; ++r)
        target_[r] -= f(r, 2) * k;
}

void viewer_3d_widget::look_around(double a, double b)
{
    const math::affine_3x4 f = camera_frame();
    const math::vector3d eye = get_eye();
    const math::vector3d up = math::normalize({f(0, 1), f(1, 1), f(2, 1)});
    const math::vector3d right = math::normalize({f(0, 0), f(1, 0), f(2, 0)});
    math::vector3d v = target_ - eye;
    v = times(math::rotation_matrix(-a, up), v);
    v = times(math::rotation_matrix(-b, right), v);
    look_at(eye, eye + v);
}

double viewer_3d_widget::look_at(const math::vector3d& eye, const math::vector3d& target)
{
    target_ = target;
    const math::vector3d d = eye - target;
    distance_ = length(d);
    yaw_ = std::atan2(d.x(), d.z());
    pitch_ = std::atan2(d.y(), std::sqrt(d.x() * d.x() + d.z() * d.z()));
    return pitch_;
}

void viewer_3d_widget::reset_camera()
{
    fov_ = 60.0f;
    yaw_ = 0.0;
    pitch_ = 0.0;
    distance_ = 1.0;
    target_ = {0.0, 0.0, 0.0};
}

void viewer_3d_widget::zoom_step(double f, bool ctrl)
{
    if (ctrl)
        travel(-f);
    else
        distance_ = std::clamp(distance_ * std::exp(f), 0.000001, 1000000.0);
}

bool viewer_3d_widget::is_drag_over() const
{
    return kglui_interface::has_instance() && kglui_interface::instance()->dragging_ && drag_over_;
}

void viewer_3d_widget::on_mode_selected(event& e)
{
    const int32_t n = e.i;
    if (n < reset_view_entry)
        control_mode_ = n;
    else if (n == reset_view_entry)
    {
        if (on_mouse_3d_)
        {
            mouse_event reset;
            reset.type = 4;
            reset.button = 2;
            on_mouse_3d_(reset, size_.x(), size_.y());
        }
        else
            reset_camera();
    }
    mode_combo_.visible_ = false;
}

// ------------------------------------------------------------------- input

bool viewer_3d_widget::on_key(int32_t key, const int32_t& action)
{
    if (container::on_key(key, action))
        return true;
    const system::key_modifiers_state held = system::get_modifier_keys();
    if (action == 1 && key == key_r && !held.ctrl_down && !held.shift_down && !held.alt_down)
    {
        reset_camera();
        return true;
    }
    return false;
}

bool viewer_3d_widget::on_mouse(const mouse_event& state)
{
    if (container::on_mouse(state))
        return true;
    const vector2i previous = has_last_position_ ? last_position_ : state.position;
    last_position_ = state.position;
    has_last_position_ = true;
    pointer_position_ = state.position_in_item;

    const vector2i p = state.position_in_item;
    const vector2i c = mode_combo_.position_;
    const vector2i cs = mode_combo_.get_size();
    if (mode_combo_.visible_ && p.x() >= c.x() && p.x() <= c.x() + cs.x() + 200 && p.y() >= c.y() &&
        p.y() <= c.y() + 2 * cs.y())
    {
        mouse_event local = state;
        local.position_in_item = p - c;
        const bool taken = mode_combo_.on_mouse(local);
        if (state.type == 1)
            mode_combo_.visible_ = false;
        if (taken)
            return true;
    }
    if (on_mouse_3d_ && on_mouse_3d_(state, size_.x(), size_.y()))
        return true;

    const double dx = state.position.x() - previous.x();
    const double dy = state.position.y() - previous.y();
    const double s = state.shift ? 0.1 : 1.0;
    const bool drag = state.type == 3 || state.type == -1;
    if (state.type == 5 || state.type == 6)
    {
        zoom_step(state.type == 5 ? -(0.25 * s) : 0.25 * s, state.ctrl);
        return true;
    }
    switch (state.button)
    {
    case 0:
        if (drag)
        {
            const double k = 0.005 * s;
            if (state.ctrl)
                look_around(dx * k, dy * k);
            else
            {
                yaw_ -= dx * k;
                pitch_ += dy * k;
            }
            return true;
        }
        if (state.type == 0 || state.type == 1)
            return true;
        if (state.type == 4)
        {
            event e;
            e.type = item_type::viewer_3d;
            e.et = 5;
            e.id = id_;
            e.s_id = string_id_;
            send_event(std::move(e));
            return true;
        }
        return false;
    case 1:
        if (drag)
        {
            zoom_step(-(0.025 * s * dy), state.ctrl);
            return true;
        }
        return state.type == 0 || state.type == 1 || state.type == 4;
    case 2:
        if (drag)
        {
            pan(dx * 0.0025 * s, dy * 0.0025 * s);
            return true;
        }
        return state.type == 0 || state.type == 1 || state.type == 4;
    default:
        return false;
    }
}

void viewer_3d_widget::on_mouse_enter(const vector2i& position)
{
    container::on_mouse_enter(position);
    if (on_enter_3d_)
        on_enter_3d_(position, size_.x(), size_.y());
}

void viewer_3d_widget::on_mouse_leave()
{
    container::on_mouse_leave();
    if (on_leave_3d_)
        on_leave_3d_();
}

void viewer_3d_widget::on_drag_enter(const drag_data& drag, const vector2i& position)
{
    item::on_drag_enter(drag, position);
    if (drag_over_)
        pointer_position_ = position;
}

void viewer_3d_widget::on_drop(const drag_data& drag, const vector2i& position)
{
    container::on_drop(drag, position);
    if (on_drop_3d_)
        on_drop_3d_(position, drag.source_id, modelview_, projection_, viewport_);
}

// ----------------------------------------------------------------- drawing

void viewer_3d_widget::draw_grid(float alpha) const
{
    gl::GFX* gfx = gl::GFX::instance();
    float width_before = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &width_before);
    glLineWidth(1.0f);
    glColor4f(0.1f, 0.1f, 0.1f, alpha);
    std::vector<gl::gl_vertex_v3f> lines;
    for (int i = -20; i <= 20; ++i)
    {
        lines.push_back({float(i), 0.0f, -20.0f});
        lines.push_back({float(i), 0.0f, 20.0f});
        lines.push_back({-20.0f, 0.0f, float(i)});
        lines.push_back({20.0f, 0.0f, float(i)});
    }
    gfx->draw_vertex_array(lines, GL_LINES);
    glLineWidth(3.0f);
    glColor4f(0.0f, 0.0f, 0.0f, alpha);
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{{0, 0, -20}, {0, 0, 20}, {-20, 0, 0}, {20, 0, 0}},
                           GL_LINES);
    glLineWidth(width_before);
}

void viewer_3d_widget::draw_axes(const math::vector3d& at, float alpha) const
{
    float width_before = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &width_before);
    glLineWidth(2.0f);
    const float x = float(at.x()), y = float(at.y()), z = float(at.z());
    gl::GFX::instance()->draw_vertex_array(
        std::vector<gl::gl_vertex_c4f_v3f>{{1, 0, 0, alpha, x, y, z},
                                           {1, 0, 0, alpha, x + 1, y, z},
                                           {0, 1, 0, alpha, x, y, z},
                                           {0, 1, 0, alpha, x, y + 1, z},
                                           {0, 0, 1, alpha, x, y, z},
                                           {0, 0, 1, alpha, x, y, z + 1}},
        GL_LINES);
    glLineWidth(width_before);
}

void viewer_3d_widget::draw_magnifier() const
{
    const double w = size_.x(), h = size_.y();
    // A widget without size has no patch to show.
    if (w <= 0 || h <= 0 || !capture_texture_->is_valid())
        return;
    const double a = pointer_position_.x() / w;
    const double b = pointer_position_.y() / h;
    if (!(a > 0 && a < 1 && b > 0 && b < 1))
        return;
    const double c = 1 - b;
    const double patch_h = 0.12 * w / h;
    constexpr double sigma = 0.04;
    const double tw = capture_texture_->get_width(), th = capture_texture_->get_height();
    gl::GFX* gfx = gl::GFX::instance();
    gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glActiveTexture(GL_TEXTURE0);
    capture_texture_->enable();
    capture_texture_->bind();
    glColor4f(1, 1, 1, 1);
    auto vertex = [&](double x, double y)
    {
        const double r2 = (x - a) * (x - a) + (y - c) * (y - c);
        const double g = std::exp(-r2 / (2 * sigma * sigma));
        glTexCoord2d(tw * (x + (a - x) * g), th * (y + (c - y) * g));
        glVertex2d(x, y);
    };
    for (int row = 0; row < 60; ++row)
    {
        const double y0 = c - patch_h / 2 + patch_h * row / 60.0;
        const double y1 = c - patch_h / 2 + patch_h * (row + 1) / 60.0;
        glBegin(GL_TRIANGLE_STRIP);
        for (int i = 0; i < 30; ++i)
        {
            const double x = a - 0.06 + 0.12 * i / 29.0;
            vertex(x, y0);
            vertex(x, y1);
        }
        glEnd();
    }
    capture_texture_->unbind();
    glDisable(capture_texture_->get_target());
    glColor4f(1, 0, 0, 1);
    glBegin(GL_LINE_LOOP);
    glVertex2d(a - 0.06, c - patch_h / 2);
    glVertex2d(a + 0.06, c - patch_h / 2);
    glVertex2d(a + 0.06, c + patch_h / 2);
    glVertex2d(a - 0.06, c + patch_h / 2);
    glEnd();
    glColor4f(1, 1, 1, 1);
    gfx->pop_projection();
    gfx->pop_modelview();
}

void viewer_3d_widget::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("viewer_3d_widget::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    const int32_t mode_before = control_mode_;
    if (is_drag_over())
        control_mode_ = zoom_mode;
    const int32_t drawing_mode_before = root->drawing_mode_;
    const float a = float(alpha);
    const int32_t x = position.x(), y = position.y(), w = size_.x(), h = size_.y();

    root->set_drawing_mode(4);
    if (border_)
        fill_rect(float(x), float(y), float(x + w), float(y + h), {1, 1, 1, 1}, 4, a, 1.0f);
    const int32_t inset = border_ ? 1 : 0;
    const color back{background_[0], background_[1], background_[2], 1.0};
    fill_rect(float(x + inset), float(y + inset), float(x + w - inset), float(y + h - inset), back, 4, a, 1.0f);

    if (on_draw_scene_)
    {
        GLint saved_viewport[4];
        glGetIntegerv(GL_VIEWPORT, saved_viewport);
        const vector2i top_left = root->to_window_coordinates({x + inset, y + inset});
        const vector2i bottom_right = root->to_window_coordinates({x + w - inset, y + h - inset});
        const int32_t vw = std::max(0, bottom_right.x() - top_left.x());
        const int32_t vh = std::max(0, bottom_right.y() - top_left.y());
        glViewport(top_left.x(), root->screen_height_ - bottom_right.y(), vw, vh);
        if (camera_)
        {
            const math::affine_3x4 f = camera_frame();
            // A widget without height has no aspect ratio: a square one stands in.
            const double aspect = h > 0 && w > 0 ? double(w) / double(h) : 1.0;
            gl::set_camera(fov_, aspect, get_eye(), target_, math::normalize({f(0, 1), f(1, 1), f(2, 1)}),
                           far_plane_);
            if (control_mode_ == zoom_mode)
            {
                glGetFloatv(GL_MODELVIEW_MATRIX, modelview_.data());
                glGetFloatv(GL_PROJECTION_MATRIX, projection_.data());
                glGetIntegerv(GL_VIEWPORT, viewport_.data());
            }
        }
        {
            gl::state_keeper keep_depth(gl::gs_depth_test);
            glEnable(GL_DEPTH_TEST);
            glClear(GL_DEPTH_BUFFER_BIT);
            if (grid_)
                draw_grid(a);
            if (axes_)
                draw_axes(get_eye() * (1.0 / 1024.0), a);
            on_draw_scene_(w, h, a);
            if (camera_)
                gl::pop_projection_and_modelview();
            glDisable(GL_DEPTH_TEST);
            if (control_mode_ == zoom_mode && vw > 0 && vh > 0)
            {
                std::vector<uint8_t> pixels(size_t(vw) * size_t(vh) * 3);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(top_left.x(), root->screen_height_ - bottom_right.y(), vw, vh, GL_RGB,
                             GL_UNSIGNED_BYTE, pixels.data());
                capture_texture_->put_data(vw, vh, pixels.data(), GL_RGB, GL_RGB8, GL_UNSIGNED_BYTE, false);
                draw_magnifier();
            }
        }
        glViewport(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
    }
    if (control_mode_ != 0 && mode_combo_.visible_)
        mode_combo_.draw_frame(position + mode_combo_.position_, alpha);
    root->set_drawing_mode(drawing_mode_before);
    draw_items(position, alpha);
    control_mode_ = mode_before;
}

} // namespace krel::kglui
