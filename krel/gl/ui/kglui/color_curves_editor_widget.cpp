#include "krel/gl/ui/kglui/color_curves_editor_widget.h"

#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_tools.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

namespace krel::kglui
{

namespace
{

const char* const source_file = "krel/gl/ui/kglui/color_curves_editor_widget_impl";

double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

color_curves_editor_widget::color_curves_editor_widget(std::string name, int32_t id) : item(name, id)
{
    auto_size_ = false;
    set_min_size(256, 256);
}

color_curves_editor_widget::~color_curves_editor_widget() = default;

int32_t color_curves_editor_widget::get_type() const
{
    return item_type::curves_editor;
}

void color_curves_editor_widget::set_curves(const std::array<point_list, 4>& curves)
{
    for (size_t k = 0; k < 4; ++k)
        if (&curves[k] != &curves_[k])
            curves_[k] = curves[k];
    hovered_indices_.fill(-1);
    rebuild_screen_curves();
}

void color_curves_editor_widget::rebuild_screen_curves()
{
    const double x0 = cached_rect_[0];
    const double y0 = cached_rect_[1];
    const double w = cached_rect_[2];
    const double h = cached_rect_[3];
    auto to_screen = [&](math::vector2d& p) { p = {w * p.x() + x0, (1 - p.y()) * h + y0}; };
    for (size_t k = 0; k < 4; ++k)
    {
        auto points = gl::splines::to_control_points(gl::splines::make_control_points(curves_[k]));
        for (gl::splines::control_point& p : points)
        {
            to_screen(p.position);
            to_screen(p.ease_in);
            to_screen(p.ease_out);
        }
        screen_curves_[k].control_points_ = std::move(points);
    }
}

void color_curves_editor_widget::update_hover(const vector2i& pointer)
{
    for (size_t k = 0; k < 4; ++k)
    {
        hovered_indices_[k] = -1;
        if (!edit_curves_[k])
            continue;
        const auto& points = screen_curves_[k].control_points_;
        for (size_t i = 0; i < points.size(); ++i)
            if (std::abs(pointer.x() - points[i].position.x()) < 15 &&
                std::abs(pointer.y() - points[i].position.y()) < 15)
            {
                hovered_indices_[k] = int32_t(i);
                hovered_points_[k] = points[i];
                break;
            }
    }
}

std::string color_curves_editor_widget::curves_text() const
{
    std::ostringstream text;
    for (const point_list& curve : curves_)
    {
        text << curve.size() << " ";
        for (const vector2d& p : curve)
            text << finite_or_zero(p.x()) << " " << finite_or_zero(p.y()) << " ";
    }
    return text.str();
}

void color_curves_editor_widget::send_curves_event(bool final_event)
{
    event e;
    e.type = get_type();
    e.et = 12;
    e.id = id_;
    e.s_id = string_id_;
    e.s = curves_text();
    e.b = final_event;
    send_event(std::move(e));
}

// ----------------------------------------------------------------- drawing

void color_curves_editor_widget::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("automation_curves_editor_widget::on_draw()");
    kglui_interface* root = kglui_interface::instance();
    gl::GFX* gfx = gl::GFX::instance();
    const double a = alpha * opacity_;
    const int32_t x = position.x();
    const int32_t y = position.y();
    const int32_t w = size_.x();
    const int32_t h = size_.y();

    root->set_drawing_mode(4);
    root->set_draw_color({0, 0, 0, 1}, 4, float(a * background_alpha_), 1.0f, false);
    gfx->draw_filled_rect(float(x), float(y), float(w), float(h));

    glColor4f(0.5f, 0.5f, 0.5f, float(a));
    std::vector<gl::gl_vertex_v2f> grid;
    for (int32_t i = 1; i <= 3; ++i)
    {
        const float gx = float(x + i * w / 4);
        const float gy = float(y + i * h / 4);
        grid.push_back({gx, float(y)});
        grid.push_back({gx, float(y + h)});
        grid.push_back({float(x), gy});
        grid.push_back({float(x + w), gy});
    }
    gfx->draw_vertex_array(grid, GL_LINES);

    if (cached_rect_ != std::array<int32_t, 4>{x, y, w, h})
    {
        cached_rect_ = {x, y, w, h};
        rebuild_screen_curves();
    }

    for (size_t k = 0; k < 4; ++k)
    {
        const double v = edit_curves_[k] ? 0.8 : 0.2;
        const double r = (k == 0 || k == 3) ? v : 0.0;
        const double g = (k == 1 || k == 3) ? v : 0.0;
        const double b = (k == 2 || k == 3) ? v : 0.0;
        screen_curves_[k].draw(r, g, b, 2.0, true, false, float(a), 1.0,
                               double(root->zui_zoom) * double(root->system_zoom));
    }

    {
        gl::state_keeper keep_size(gl::gs_point_size);
        gl::state_keeper keep_smooth(gl::gs_point_smooth);
        glPointSize(10.0f);
        glEnable(GL_POINT_SMOOTH);
        glColor4f(1.0f, 1.0f, 1.0f, float(a));
        std::vector<gl::gl_vertex_v2f> hovered;
        for (size_t k = 0; k < 4; ++k)
        {
            const int32_t i = hovered_indices_[k];
            const auto& points = screen_curves_[k].control_points_;
            if (i >= 0 && size_t(i) < points.size())
                hovered.push_back({float(points[size_t(i)].position.x()), float(points[size_t(i)].position.y())});
        }
        gfx->draw_vertex_array(hovered, GL_POINTS);
    }
    root->set_drawing_mode(1);
}

// ------------------------------------------------------------------- mouse

bool color_curves_editor_widget::add_points(const mouse_event& state)
{
    update_hover(state.position);
    const double w = size_.x();
    const double h = size_.y();
    bool added = false;
    for (size_t k = 0; k < 4; ++k)
    {
        if (!edit_curves_[k] || hovered_indices_[k] >= 0 || w <= 0 || h <= 0)
            continue;
        curves_[k].push_back({state.position_in_item.x() / w, 1 - state.position_in_item.y() / h});
        rebuild_screen_curves();
        update_hover(state.position);
        // The new point goes to its place in x order, never before the first.
        size_t i = curves_[k].size() - 1;
        while (i > 1 && curves_[k][i].x() < curves_[k][i - 1].x())
        {
            std::swap(curves_[k][i], curves_[k][i - 1]);
            --i;
        }
        added = true;
    }
    if (added)
        rebuild_screen_curves();
    return added;
}

bool color_curves_editor_widget::drag_points(const mouse_event& state)
{
    const double x0 = cached_rect_[0];
    const double y0 = cached_rect_[1];
    const double w = cached_rect_[2];
    const double h = cached_rect_[3];
    if (w == 0 || h == 0)
        return false;
    const vector2i offset = state.position - state.press_position;
    bool changed = false;
    for (size_t k = 0; k < 4; ++k)
    {
        int32_t i = hovered_indices_[k];
        point_list& curve = curves_[k];
        if (i < 0 || size_t(i) >= curve.size())
            continue;
        const int32_t count = int32_t(curve.size());
        vector2d& p = curve[size_t(i)];
        if (i != 0 && i != count - 1)
            p.x() = std::clamp((offset.x() + hovered_points_[k].position.x() - x0) / w, 0.0, 1.0);
        p.y() = std::clamp(1 - (offset.y() + hovered_points_[k].position.y() - y0) / h, 0.0, 1.0);
        while (i > 1 && curve[size_t(i - 1)].x() > curve[size_t(i)].x())
        {
            std::swap(curve[size_t(i - 1)], curve[size_t(i)]);
            --i;
        }
        while (i < count - 2 && curve[size_t(i)].x() > curve[size_t(i + 1)].x())
        {
            std::swap(curve[size_t(i + 1)], curve[size_t(i)]);
            ++i;
        }
        hovered_indices_[k] = i;
        changed = true;
    }
    return changed;
}

bool color_curves_editor_widget::remove_points(const mouse_event& state)
{
    update_hover(state.position);
    bool removed = false;
    for (size_t k = 0; k < 4; ++k)
    {
        const int32_t i = hovered_indices_[k];
        if (i <= 0 || i >= int32_t(curves_[k].size()) - 1)
            continue;
        curves_[k].erase(curves_[k].begin() + i);
        hovered_indices_[k] = -1;
        removed = true;
    }
    return removed;
}

bool color_curves_editor_widget::on_mouse(const mouse_event& state)
{
    const int32_t action = state.type;
    if (state.button == 1)
        return true;
    if (action == 5 || action == 6)
        return true;
    if (state.button == 0 && (action == 0 || action == 4))
    {
        if (add_points(state))
            send_curves_event(true);
        else
            send_curves_event(action == 0);
        return true;
    }
    if (state.button == 0 && action == 3)
    {
        if (drag_points(state))
        {
            rebuild_screen_curves();
            send_curves_event(false);
        }
        return true;
    }
    if ((state.button == 0 || state.button == 2) && action == 1)
    {
        hovered_indices_.fill(-1);
        return true;
    }
    if (state.button == 2 && action == 0)
    {
        if (remove_points(state))
        {
            rebuild_screen_curves();
            send_curves_event(true);
        }
        return true;
    }
    if (state.button == 2 && action == 3)
        return true;
    return false;
}

void color_curves_editor_widget::on_mouse_enter(const vector2i& position)
{
    hovered_ = true;
    update_hover(position + get_absolute_position());
}

void color_curves_editor_widget::on_mouse_leave()
{
    hovered_ = false;
    hovered_indices_.fill(-1);
}

// --------------------------------------------------------------------- XML

std::ostream& color_curves_editor_widget::write(std::ostream& os) const
{
    os << "<color_curves_editor_widget>\n";
    os << "<base> ";
    item::write(os);
    os << " </base> ";
    os << "</color_curves_editor_widget>\n";
    return os;
}

void color_curves_editor_widget::read(std::istream& is)
{
    if (!open_block(is, "<color_curves_editor_widget>"))
        return;
    std::string token;
    while (is >> token && token != "</color_curves_editor_widget>")
    {
        if (token == "<base>")
        {
            item::read(is);
            expect_closing_tag(is, "</base>", source_file);
        }
    }
    report_assertion(token == "</color_curves_editor_widget>", "token == \"</color_curves_editor_widget>\"",
                     source_file, __LINE__);
}

} // namespace krel::kglui
