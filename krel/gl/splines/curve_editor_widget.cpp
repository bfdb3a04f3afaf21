#include "krel/gl/splines/curve_editor_widget.h"

#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>

namespace krel::gl::splines
{

namespace
{

const char* const source_file = "krel/gl/splines/curve_editor_widget_impl";

void log_warning(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_warning, "", timing::date_time(timing::date_time::now),
                                         "");
}

} // namespace

curve_editor_widget::curve_editor_widget(std::string name, int32_t id) : item(name, id)
{
    auto_size_ = false;
    set_min_size(256, 256);
}

curve_editor_widget::~curve_editor_widget() = default;

int32_t curve_editor_widget::get_type() const
{
    return kglui::item_type::curves_editor;
}

void curve_editor_widget::set_grid_divisions(int32_t divisions)
{
    if (divisions <= 0)
    {
        log_warning("curve_editor_widget::set_grid_divisions : invalid division");
        return;
    }
    grid_divisions_ = divisions;
}

math::vector2d curve_editor_widget::to_screen(const math::vector2d& p) const
{
    return {cached_rect_[2] * p.x() + cached_rect_[0], cached_rect_[3] * (1 - p.y()) + cached_rect_[1]};
}

void curve_editor_widget::refresh_drag_start()
{
    if (valid_index(current_index_))
        drag_start_point_ = edited_curve_.curve.control_points_[size_t(current_index_)];
}

void curve_editor_widget::send_curve_event(bool final_event)
{
    std::ostringstream text;
    edited_curve_.curve.write(text);
    kglui::event e;
    e.type = get_type();
    e.et = 12;
    e.id = id_;
    e.s_id = string_id_;
    e.i = edited_curve_.id;
    e.s = text.str();
    e.b = final_event;
    send_event(std::move(e));
}

// ------------------------------------------------------------------ handles

void curve_editor_widget::place_handles()
{
    auto& points = edited_curve_.curve.control_points_;
    const double X = cached_rect_[0], Y = cached_rect_[1], W = cached_rect_[2], H = cached_rect_[3];
    for (size_t i = 0; i < points.size(); ++i)
    {
        control_point& p = points[i];
        const control_point& prev = i > 0 ? points[i - 1] : p;
        const control_point& next = i + 1 < points.size() ? points[i + 1] : p;
        const double px = p.position.x(), py = p.position.y();
        if (p.interpolation_type != 0 && prev != p)
        {
            const double e = (px - prev.position.x()) / 3;
            const math::vector2d old = p.ease_in;
            p.ease_in.x() = px - e;
            if (px - old.x() != 0 && e != 0)
                p.ease_in.y() = py - (py - old.y()) / (px - old.x()) * e;
            const double dy = py - p.ease_in.y();
            const double dx = e;
            const double length = std::sqrt(dx * dx + dy * dy);
            if (length != 0)
                p.draw_ease_in = {W * px + X - (dx / length) * 50, H * (1 - py) + Y + (dy / length) * 50};
        }
        if (p.interpolation_type != 0 && next != p)
        {
            const double g = (next.position.x() - px) / 3;
            const math::vector2d old = p.ease_out;
            p.ease_out.x() = px + g;
            if (px - old.x() != 0 && g != 0)
                p.ease_out.y() = py + (py - old.y()) / (px - old.x()) * g;
            const double dy = py - p.ease_out.y();
            const double dx = -g;
            const double length = std::sqrt(dx * dx + dy * dy);
            if (length != 0)
                p.draw_ease_out = {W * px + X - (dx / length) * 50, H * (1 - py) + Y + (dy / length) * 50};
        }
    }
    if (valid_index(current_index_))
        edited_curve_.curve.find_nearest(points[size_t(current_index_)].position, edited_curve_.highlight_index,
                                         edited_curve_.highlight_part);
}

// --------------------------------------------------------------------- pick

void curve_editor_widget::pick(const kglui::vector2i& pointer)
{
    if (!edited_curve_.active)
        return;
    auto& points = edited_curve_.curve.control_points_;
    if (points.empty())
    {
        current_part_ = -1;
        return;
    }
    for (control_point& p : points)
        p.selected = false;
    const double W = size_.x(), H = size_.y();
    const double u = pointer.x() / W, v = pointer.y() / H;
    const kglui::vector2i absolute = get_absolute_position();
    double best = 999999999.0;
    int32_t best_part = -1;
    int32_t best_index = -1;
    auto consider = [&](double d, int32_t part, size_t i)
    {
        if (d < best)
        {
            best = d;
            best_part = part;
            best_index = int32_t(i);
            drag_start_point_ = points[i];
        }
    };
    for (size_t i = 0; i < points.size(); ++i)
    {
        const control_point& p = points[i];
        const double dv = v - (1 - p.position.y());
        const double du = u - p.position.x();
        consider(dv * dv + du * du, 0, i);
        if (!show_handles_)
            continue;
        auto handle = [&](const math::vector2d& h)
        {
            const double hx = (h.x() - pointer.x() - absolute.x()) / W;
            const double hy = (h.y() - pointer.y() - absolute.y()) / H;
            return hx * hx + hy * hy;
        };
        consider(handle(p.draw_ease_in), 1, i);
        consider(handle(p.draw_ease_out), 2, i);
    }
    if (best <= 0.0005)
    {
        current_part_ = best_part;
        current_index_ = best_index;
        points[size_t(best_index)].selected = true;
        edited_curve_.curve.find_nearest(points[size_t(best_index)].position, edited_curve_.highlight_index,
                                         edited_curve_.highlight_part);
    }
    else
        current_part_ = -1;
}

// ------------------------------------------------------------------ editing

void curve_editor_widget::move_current_control_point(double dx, double dy)
{
    auto& points = edited_curve_.curve.control_points_;
    if (!valid_index(current_index_))
    {
        log_warning("curve_editor_widget::move_current_control_point : invalid control point");
        return;
    }
    size_t i = size_t(current_index_);
    const size_t count = points.size();
    control_point& p = points[i];
    const double in_dx = p.position.x() - p.ease_in.x();
    const double out_dx = p.ease_out.x() - p.position.x();
    const double s_in = in_dx != 0 ? (p.position.y() - p.ease_in.y()) / in_dx : 0.0;
    const double s_out = out_dx != 0 ? (p.ease_out.y() - p.position.y()) / out_dx : 0.0;
    if (i > 0 && i + 1 < count)
        p.position.x() = std::clamp(drag_start_point_.position.x() + dx, 0.000001, 0.999999);
    p.position.y() = drag_start_point_.position.y() + dy;
    p.position.x() = std::clamp(p.position.x(), 0.0, 1.0);
    p.position.y() = std::clamp(p.position.y(), 0.0, 1.0);
    if (i > 0)
    {
        const double c = (points[i - 1].position.x() - p.position.x()) / 3;
        p.ease_in = {p.position.x() + c, p.position.y() + c * s_in};
    }
    if (i + 1 < count)
    {
        const double c = (points[i + 1].position.x() - p.position.x()) / 3;
        p.ease_out = {p.position.x() + c, p.position.y() + c * s_out};
    }
    while (i > 1 && points[i - 1].position.x() > points[i].position.x())
    {
        std::swap(points[i - 1], points[i]);
        --i;
    }
    while (i + 2 < count && points[i].position.x() > points[i + 1].position.x())
    {
        std::swap(points[i], points[i + 1]);
        ++i;
    }
    current_index_ = int32_t(i);
    place_handles();
}

void curve_editor_widget::drag(const kglui::mouse_event& state)
{
    auto& points = edited_curve_.curve.control_points_;
    const double W = size_.x(), H = size_.y();
    const size_t i = size_t(current_index_);
    control_point& p = points[i];
    const double mx = state.position_in_item.x() / W;
    const double my = 1 - state.position_in_item.y() / H;
    if (current_part_ == 0)
    {
        const double dx = state.shift ? 0.0 : (state.position.x() - state.press_position.x()) / W;
        const double dy = state.ctrl ? 0.0 : -(state.position.y() - state.press_position.y()) / H;
        move_current_control_point(dx, dy);
        return;
    }
    // The slope from the point to the pointer; with the pointer straight above
    // or below the point it has no value and the handle stays as it is.
    if (mx == p.position.x())
        return;
    if (current_part_ == 1 && i > 0)
    {
        const double c = std::min((points[i - 1].position.x() - p.position.x()) / 3, -0.000002);
        const double s = (my - p.position.y()) / (mx - p.position.x());
        p.ease_in = {p.position.x() + c, p.position.y() + c * s};
        place_handles();
    }
    else if (current_part_ == 2 && i + 1 < points.size())
    {
        const double c = std::max((points[i + 1].position.x() - p.position.x()) / 3, 0.000002);
        const double s = (p.position.y() - my) / (p.position.x() - mx);
        p.ease_out = {p.position.x() + c, p.position.y() + c * s};
        place_handles();
    }
}

void curve_editor_widget::add_point(const kglui::vector2i& pointer)
{
    auto& points = edited_curve_.curve.control_points_;
    control_point added;
    added.interpolation_type = 1;
    added.position = {pointer.x() / double(size_.x()), 1 - pointer.y() / double(size_.y())};
    const math::vector2d on_curve = edited_curve_.curve.evaluate(added.position.x());
    if (on_curve.x() >= 0 && on_curve.y() >= 0)
        added.position = on_curve;
    points.push_back(added);
    size_t i = points.size() - 1;
    current_part_ = 0;
    while (i > 1 && points[i - 1].position.x() > points[i].position.x())
    {
        std::swap(points[i - 1], points[i]);
        --i;
    }
    current_index_ = int32_t(i);
    control_point& p = points[i];
    const double x = p.position.x();
    const double y = p.position.y();
    // Flat handles on the point; a point between two others takes the old
    // segment's direction just beside it.
    p.ease_in = {x, y};
    p.ease_out = {x, y};
    if (i > 0 && i + 1 < points.size())
    {
        const control_point& prev = points[i - 1];
        const control_point& next = points[i + 1];
        const double span = next.position.x() - prev.position.x();
        auto old_y = [&](double at_x)
        {
            const double t = (at_x - prev.position.x()) / span;
            return t < 0 ? -1.0 : curve_interface::bezier(prev, next, t).y();
        };
        p.ease_in.x() = x - (x - prev.position.x()) / 30;
        p.ease_in.y() = old_y(p.ease_in.x());
        p.ease_out.x() = x + (next.position.x() - x) / 30;
        p.ease_out.y() = old_y(p.ease_out.x());
    }
    place_handles();
    send_curve_event(false);
}

// ------------------------------------------------------------------- mouse

bool curve_editor_widget::on_mouse(const kglui::mouse_event& state)
{
    item::on_mouse(state);
    const int32_t action = state.type;
    if (action == 5 || action == 6)
    {
        kglui::event e;
        e.type = get_type();
        e.et = 26;
        e.id = id_;
        e.i = action == 5 ? -1 : 1;
        e.ad = state.position_in_item.x();
        e.bd = state.position_in_item.y();
        send_event(std::move(e));
        return true;
    }
    if (state.button == 1)
    {
        if (action == 0)
            last_middle_position_ = state.position;
        else if (action == 3)
        {
            kglui::event e;
            e.type = get_type();
            e.et = 8;
            e.id = id_;
            e.ad = state.position.x() - last_middle_position_.x();
            e.bd = state.position.y() - last_middle_position_.y();
            send_event(std::move(e));
            last_middle_position_ = state.position;
        }
        else if (action == 1)
            last_middle_position_ = {-1, -1};
        return true;
    }
    if (state.button == 0)
    {
        switch (action)
        {
        case 0:
            pick(state.position_in_item);
            send_curve_event(true);
            return false;
        case 4:
            pick(state.position_in_item);
            if (edited_curve_.active && current_part_ == -1)
                add_point(state.position_in_item);
            return true;
        case 1:
            refresh_drag_start();
            current_part_ = -1;
            return true;
        case 3:
            if (valid_index(current_index_) && cached_rect_[2] != 0 && cached_rect_[3] != 0)
                drag(state);
            send_curve_event(false);
            return true;
        default:
            return false;
        }
    }
    if (state.button == 2)
    {
        switch (action)
        {
        case 0:
        {
            pick(state.position_in_item);
            auto& points = edited_curve_.curve.control_points_;
            if (current_part_ != -1 && current_index_ > 0 && size_t(current_index_) + 1 < points.size())
            {
                edited_curve_.curve.erase(points.begin() + current_index_);
                send_curve_event(false);
            }
            place_handles();
            return true;
        }
        case 1:
            current_part_ = -1;
            return true;
        case 3:
            return true;
        default:
            return false;
        }
    }
    return false;
}

void curve_editor_widget::on_mouse_enter(const kglui::vector2i& position)
{
    hovered_ = true;
}

void curve_editor_widget::on_mouse_leave()
{
    hovered_ = false;
}

// ----------------------------------------------------------------- drawing

void curve_editor_widget::on_draw(const kglui::vector2i& position, double alpha)
{
    gl::debug_group_scope group("curve_editor_widget::on_draw()");
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    GFX* gfx = GFX::instance();
    const float a = float(alpha);
    const int32_t X = position.x(), Y = position.y(), W = size_.x(), H = size_.y();
    const double zoom = double(root->zui_zoom) * double(root->system_zoom);

    root->set_drawing_mode(4);
    root->set_draw_color({0.1, 0.1, 0.1, 1}, 4, a, 1.0f, false);
    gfx->draw_filled_rect(float(X), float(Y), float(W), float(H));

    glColor4f(0.3f, 0.3f, 0.3f, a);
    std::vector<gl_vertex_v2f> grid;
    const int32_t n = grid_divisions_;
    for (int32_t i = 1; i < n; ++i)
    {
        const float gx = float(X + i * W / n);
        const float gy = float(Y + i * H / n);
        grid.push_back({gx, float(Y)});
        grid.push_back({gx, float(Y + H)});
        grid.push_back({float(X), gy});
        grid.push_back({float(X + W), gy});
    }
    gfx->draw_vertex_array(grid, GL_LINES);

    if (cached_rect_ != std::array<int32_t, 4>{X, Y, W, H})
    {
        cached_rect_ = {X, Y, W, H};
        place_handles();
    }

    const kglui::color& c = edited_curve_.color;
    const bool on = edited_curve_.active;
    const float dim = on ? 1.0f : 0.25f;
    const std::array<float, 3> curve_colour{float(c[0]) * dim, float(c[1]) * dim, float(c[2]) * dim};
    const std::array<float, 3> point_colour{0.0f, 0.0f, on ? 0.6f : 0.15f};
    const std::array<float, 3> handle_colour{dim, dim, 0.0f};

    glEnable(GL_POINT_SMOOTH);
    glPointSize(float(zoom * 5));
    glLineWidth(float(zoom * 3));
    state_keeper keep_size(gs_point_size);
    state_keeper keep_width(gs_line_width);
    state_keeper keep_point_smooth(gs_point_smooth);
    state_keeper keep_colour(gs_current_color);
    state_keeper keep_multisample(gs_multisample);
    state_keeper keep_line_smooth(gs_line_smooth);
    glDisable(GL_MULTISAMPLE);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);

    const auto& points = edited_curve_.curve.control_points_;
    glLineWidth(3.0f);
    glColor4f(curve_colour[0], curve_colour[1], curve_colour[2], a);
    glEnable(GL_MAP1_VERTEX_3);
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const math::vector2d corners[4] = {to_screen(points[i].position), to_screen(points[i].ease_out),
                                           to_screen(points[i + 1].ease_in), to_screen(points[i + 1].position)};
        double control[12];
        for (int k = 0; k < 4; ++k)
        {
            control[3 * k] = corners[k].x();
            control[3 * k + 1] = corners[k].y();
            control[3 * k + 2] = 0.0;
        }
        glMap1d(GL_MAP1_VERTEX_3, 0.0, 1.0, 3, 4, control);
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j <= 30; ++j)
            glEvalCoord1d(j / 30.0);
        glEnd();
    }
    glDisable(GL_MAP1_VERTEX_3);

    if (show_handles_)
    {
        glLineWidth(2.0f);
        glColor4f(handle_colour[0], handle_colour[1], handle_colour[2], a);
        std::vector<gl_vertex_v2f> lines;
        for (size_t i = 0; i < points.size(); ++i)
        {
            const math::vector2d s = to_screen(points[i].position);
            if (i > 0)
            {
                lines.push_back({float(s.x()), float(s.y())});
                lines.push_back({float(points[i].draw_ease_in.x()), float(points[i].draw_ease_in.y())});
            }
            if (i + 1 < points.size())
            {
                lines.push_back({float(s.x()), float(s.y())});
                lines.push_back({float(points[i].draw_ease_out.x()), float(points[i].draw_ease_out.y())});
            }
        }
        gfx->draw_vertex_array(lines, GL_LINES);
    }

    for (size_t j = 0; j < points.size(); ++j)
    {
        const bool highlighted = int32_t(j) == edited_curve_.highlight_index;
        glPointSize(float(zoom * (highlighted ? 9 : 7)));
        std::vector<gl_vertex_c4f_v2f> dots;
        const math::vector2d s = to_screen(points[j].position);
        if (highlighted)
            dots.push_back({1, 0, 0, 1, float(s.x()), float(s.y())});
        else
            dots.push_back({point_colour[0], point_colour[1], point_colour[2], a, float(s.x()), float(s.y())});
        if (show_handles_)
        {
            const auto h = handle_colour;
            if (j > 0)
                dots.push_back(
                    {h[0], h[1], h[2], a, float(points[j].draw_ease_in.x()), float(points[j].draw_ease_in.y())});
            if (j + 1 < points.size())
                dots.push_back(
                    {h[0], h[1], h[2], a, float(points[j].draw_ease_out.x()), float(points[j].draw_ease_out.y())});
        }
        gfx->draw_vertex_array(dots, GL_POINTS);
    }
    root->set_drawing_mode(1);
}

// --------------------------------------------------------------------- XML

std::ostream& curve_editor_widget::write(std::ostream& os) const
{
    os << "<curve_editor_widget>\n";
    os << "<base> ";
    item::write(os);
    os << " </base> ";
    os << "</curve_editor_widget>\n";
    return os;
}

void curve_editor_widget::read(std::istream& is)
{
    if (!kglui::open_block(is, "<curve_editor_widget>"))
        return;
    std::string token;
    while (is >> token && token != "</curve_editor_widget>")
    {
        if (token == "<base>")
        {
            item::read(is);
            kglui::expect_closing_tag(is, "</base>", source_file);
        }
    }
    report_assertion(token == "</curve_editor_widget>", "token == \"</curve_editor_widget>\"", source_file,
                     __LINE__);
}

} // namespace krel::gl::splines
