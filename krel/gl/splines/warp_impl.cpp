#include "krel/gl/splines/warp_impl.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace krel::gl::splines
{

namespace
{

// The value 1 of a sample coordinate is nudged inside the last cell, so that
// the cell index stays within the lattice.
double nudge(double value)
{
    return value == 1.0 ? 1.0 - 0.0001 : value;
}

double lattice_value(int32_t index, int32_t count)
{
    return double(index - 1) / double(count - 1);
}

} // namespace

warp::warp()
    : basis_{{{0.0, 1.0, 0.0, 0.0}, {-0.5, 0.0, 0.5, 0.0}, {1.0, -2.5, 2.0, -0.5}, {-0.5, 1.5, -1.5, 0.5}}}
{
    control_points_.resize(size_t(x_axis_cp_ + 2) * size_t(y_axis_cp_ + 2));
    resize_grid();
    reset_lattice();
    update_grid();
}

double warp::evaluate_segment(float t, float p0, float p1, float p2, float p3) const
{
    const double p[4] = {p0, p1, p2, p3};
    double c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = basis_[r][0] * p[0] + basis_[r][1] * p[1] + basis_[r][2] * p[2] + basis_[r][3] * p[3];
    const double s = t;
    return c[0] + s * (c[1] + s * (c[2] + s * c[3]));
}

void warp::reset_lattice()
{
    const int32_t columns = x_axis_cp_ + 2;
    for (int32_t r = 0; r < y_axis_cp_ + 2; ++r)
        for (int32_t k = 0; k < columns; ++k)
        {
            control_point& p = control_points_[size_t(r * columns + k)];
            p.x = p.u = float(lattice_value(k, x_axis_cp_));
            p.y = p.v = float(lattice_value(r, y_axis_cp_));
        }
}

void warp::update_distances()
{
    if (sel_p_index_ < 0 || size_t(sel_p_index_) >= control_points_.size())
        return;
    const int32_t columns = x_axis_cp_ + 2;
    const double selected_u = lattice_value(sel_p_index_ % columns, x_axis_cp_);
    const double selected_v = lattice_value(sel_p_index_ / columns, y_axis_cp_);
    for (size_t i = 0; i < control_points_.size(); ++i)
    {
        const double du = lattice_value(int32_t(i) % columns, x_axis_cp_) - selected_u;
        const double dv = lattice_value(int32_t(i) / columns, y_axis_cp_) - selected_v;
        control_points_[i].distance = float(std::sqrt(du * du + dv * dv));
    }
    changed_ = true;
}

void warp::select_nearest_control_point(float x, float y, int32_t mode)
{
    sel_lx_index_ = -1;
    sel_ly_index_ = -1;
    if (mode != 0)
    {
        last_x_ = x;
        last_y_ = y;
        const int32_t columns = x_axis_cp_ + 2;
        int32_t best = -1;
        double best_distance = 0.0;
        for (size_t i = 0; i < control_points_.size(); ++i)
        {
            control_point& p = control_points_[i];
            p.selected = false;
            const double dx = double(p.x) - double(x);
            const double dy = double(p.y) - double(y);
            const double d = dx * dx + dy * dy;
            if (best < 0 || d < best_distance)
            {
                best = int32_t(i);
                best_distance = d;
                if (mode == 1)
                    sel_ly_index_ = best % columns;
                else if (mode == 2)
                    sel_lx_index_ = best / columns;
            }
        }
        if (best >= 0)
        {
            control_points_[size_t(best)].selected = true;
            sel_p_index_ = best;
            update_distances();
        }
    }
    changed_ = true;
}

void warp::pick_control_point(float x, float y, bool add)
{
    last_x_ = x;
    last_y_ = y;
    int32_t best = -1;
    double best_distance = 0.0;
    for (size_t i = 0; i < control_points_.size(); ++i)
    {
        control_point& p = control_points_[i];
        if (!add)
            p.selected = false;
        const double dx = double(p.x) - double(x);
        const double dy = double(p.y) - double(y);
        const double d = dx * dx + dy * dy;
        if (best < 0 || d < best_distance)
        {
            best = int32_t(i);
            best_distance = d;
        }
    }
    if (best >= 0)
    {
        control_point& p = control_points_[size_t(best)];
        p.selected = add ? !p.selected : true;
        sel_p_index_ = best;
        update_distances();
    }
    changed_ = true;
}

void warp::set_x_resolution(int32_t size)
{
    KREL_ASSERT(size > 1);
    if (size > 1 && size != x_axis_cp_)
        resize(size, y_axis_cp_, -1, -1, false);
}

void warp::set_y_resolution(int32_t size)
{
    KREL_ASSERT(size > 1);
    if (size > 1 && size != y_axis_cp_)
        resize(x_axis_cp_, size, -1, -1, false);
}

void warp::set_x_axis_divisor(int32_t value)
{
    KREL_ASSERT(value > 1);
    if (value < 2)
        return;
    x_axis_divisor_ = value;
    resize_grid();
    update_grid();
    changed_ = true;
}

void warp::set_y_axis_divisor(int32_t value)
{
    KREL_ASSERT(value > 1);
    if (value < 2)
        return;
    y_axis_divisor_ = value;
    resize_grid();
    update_grid();
    changed_ = true;
}

int32_t warp::default_divisor(int32_t target, int32_t count) const
{
    // Counts above the target size would give 0, and a grid of one column
    // whose sampling divides by zero.
    return std::max(1, target / count);
}

void warp::resize(int32_t x_count, int32_t y_count, int32_t x_divisor, int32_t y_divisor, bool reset)
{
    if (x_count < 2 || y_count < 2)
        return;
    if (!reset)
    {
        const int32_t x_resolution = x_count;
        const int32_t y_resolution = y_count;
        KREL_ASSERT(x_resolution >= 2 && y_resolution >= 2);
        const int32_t columns = x_count + 2;
        std::vector<control_point> lattice(size_t(columns) * size_t(y_count + 2));
        for (int32_t r = 0; r < y_count + 2; ++r)
            for (int32_t k = 0; k < columns; ++k)
            {
                control_point& p = lattice[size_t(r * columns + k)];
                p.x = p.u = float(lattice_value(k, x_count));
                p.y = p.v = float(lattice_value(r, y_count));
            }
        // The interior follows the old shape, sampled where the new points rest.
        for (int32_t r = 1; r <= y_count; ++r)
            for (int32_t k = 1; k <= x_count; ++k)
            {
                const double u = nudge(lattice_value(k, x_count));
                const double v = nudge(lattice_value(r, y_count));
                control_point& p = lattice[size_t(r * columns + k)];
                float x = 0.0f, y = 0.0f;
                if (sample(u, v, x, y))
                {
                    p.x = x;
                    p.y = y;
                }
                p.u = float(u);
                p.v = float(v);
            }
        control_points_ = std::move(lattice);
    }
    x_axis_cp_ = x_count;
    y_axis_cp_ = y_count;
    x_axis_divisor_ = x_divisor == -1 || x_divisor < 1 ? default_divisor(target_width_, x_count) : x_divisor;
    y_axis_divisor_ = y_divisor == -1 || y_divisor < 1 ? default_divisor(target_height_, y_count) : y_divisor;
    if (reset)
    {
        control_points_.clear();
        control_points_.resize(size_t(x_count + 2) * size_t(y_count + 2));
        reset_lattice();
    }
    resize_grid();
    update_grid();
    changed_ = true;
}

void warp::reset()
{
    reset_lattice();
    resize_grid();
    update_grid();
    changed_ = true;
}

void warp::move_points(float dx, float dy, float radius)
{
    for (control_point& p : control_points_)
    {
        if (radius > 0.0f)
        {
            const double d = p.distance;
            const double r = radius;
            const double w = std::exp(-(d * d) / (2.0 * r * r));
            p.x += float(double(dx) * w);
            p.y += float(double(dy) * w);
        }
        else if (p.selected)
        {
            p.x += dx;
            p.y += dy;
        }
    }
    update_grid();
    changed_ = true;
}

void warp::move_to(float x, float y, float radius)
{
    const float dx = x - last_x_;
    const float dy = y - last_y_;
    last_x_ = x;
    last_y_ = y;
    move_points(dx, dy, radius);
}

void warp::move_lines(float x, float y)
{
    if (x < 0.0f)
        x = last_x_;
    if (y < 0.0f)
        y = last_y_;
    const float dx = x - last_x_;
    const float dy = y - last_y_;
    last_x_ = x;
    last_y_ = y;
    const int32_t columns = x_axis_cp_ + 2;
    const int32_t rows = y_axis_cp_ + 2;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t k = 0; k < columns; ++k)
        {
            if (!control_points_[size_t(r * columns + k)].selected)
                continue;
            for (int32_t j = 0; j < columns; ++j)
                control_points_[size_t(r * columns + j)].y += dy;
            for (int32_t i = 0; i < rows; ++i)
                control_points_[size_t(i * columns + k)].x += dx;
        }
    update_grid();
    changed_ = true;
}

void warp::select_point(int32_t position)
{
    for (size_t i = 0; i < control_points_.size(); ++i)
        control_points_[i].selected = int32_t(i) == position;
    if (position < 0 || size_t(position) >= control_points_.size())
        return;
    last_x_ = control_points_[size_t(position)].x;
    last_y_ = control_points_[size_t(position)].y;
    sel_p_index_ = position;
}

void warp::set_selected_line(int32_t index, int32_t kind)
{
    sel_lx_index_ = -1;
    sel_ly_index_ = -1;
    if (kind == 1)
        sel_lx_index_ = index;
    else if (kind == 2)
        sel_ly_index_ = index;
}

void warp::resize_grid()
{
    grid_width_ = (x_axis_cp_ - 1) * x_axis_divisor_ + 1;
    grid_height_ = (y_axis_cp_ - 1) * y_axis_divisor_ + 1;
    grid_.resize(size_t(grid_width_) * size_t(grid_height_));
}

bool warp::sample(double u, double v, float& x, float& y) const
{
    const int32_t e = int32_t(v * double(grid_height_ - 1) / double(y_axis_divisor_));
    const float f = float(v * double(y_axis_cp_ - 1) - double(e));
    const int32_t c = int32_t(u * double(grid_width_ - 1) / double(x_axis_divisor_));
    const float o = float(u * double(x_axis_cp_ - 1) - double(c));

    // The cell reads rows e .. e + 3 and columns c .. c + 3 (ring included).
    for (const int32_t corner : {0, 3})
    {
        const int32_t posx_offset = c + corner;
        const int32_t posy_offset = e + corner;
        const bool inside = KREL_ASSERT(posx_offset < (x_axis_cp_ + 2)) & KREL_ASSERT(posx_offset >= 0) &
                            KREL_ASSERT((posy_offset) < (y_axis_cp_ + 2)) & KREL_ASSERT((posy_offset) >= 0);
        if (!inside)
            return false;
    }

    const int32_t columns = x_axis_cp_ + 2;
    auto at = [&](int32_t row, int32_t column) -> const control_point&
    { return control_points_[size_t(row * columns + column)]; };
    float a[4], b[4];
    for (int32_t l = 0; l < 4; ++l)
    {
        a[l] = (1.0f - o) * at(e + l, c + 1).x + o * at(e + l, c + 2).x;
        b[l] = (1.0f - f) * at(e + 1, c + l).y + f * at(e + 2, c + l).y;
    }
    x = float(evaluate_segment(f, a[0], a[1], a[2], a[3]));
    y = float(evaluate_segment(o, b[0], b[1], b[2], b[3]));
    return true;
}

void warp::update_grid()
{
    if (grid_width_ < 2 || grid_height_ < 2)
        return;
    for (int32_t i = 0; i < grid_height_; ++i)
    {
        const double v = nudge(double(i) / double(grid_height_ - 1));
        for (int32_t j = 0; j < grid_width_; ++j)
        {
            const double u = nudge(double(j) / double(grid_width_ - 1));
            grid_vertex& g = grid_[size_t(i * grid_width_ + j)];
            if (sample(u, v, g.x, g.y))
            {
                g.u = float(u);
                g.v = float(v);
            }
        }
    }
}

std::string warp::to_xml() const
{
    std::ostringstream os;
    os << " <data> ";
    const int32_t columns = x_axis_cp_ + 2;
    for (int32_t r = 0; r < y_axis_cp_ + 2; ++r)
    {
        os << " <row> ";
        for (int32_t k = 0; k < columns; ++k)
        {
            const control_point& p = control_points_[size_t(r * columns + k)];
            os << " <elem> "
               << " <x>\n"
               << p.x << "\n</x> "
               << " <y>\n"
               << p.y << "\n</y> "
               << " <sel>\n"
               << (p.selected ? 1 : 0) << "\n</sel> "
               << " </elem> ";
        }
        os << " </row> ";
    }
    os << " </data> ";
    return os.str();
}

void warp::from_xml(const std::string& text)
{
    std::istringstream is(text);
    std::string token;
    if (!(is >> token) || token != "<data>")
        return;

    const int32_t columns = x_axis_cp_ + 2;
    const int32_t rows = y_axis_cp_ + 2;
    int32_t row = -1;
    size_t surplus = 0;
    // Every loop also ends with the text: a cut text reads what it holds.
    while (is >> token && token != "</data>")
    {
        if (token != "<row>")
            continue;
        ++row;
        int32_t column = -1;
        while (is >> token && token != "</row>")
        {
            if (token != "<elem>")
                continue;
            ++column;
            // The positions come from the text; the lattice size does not.
            control_point* p = row >= 0 && row < rows && column < columns
                                   ? &control_points_[size_t(row * columns + column)]
                                   : nullptr;
            if (!p)
                ++surplus;
            while (is >> token && token != "</elem>")
            {
                if (token == "<x>")
                {
                    float value = 0.0f;
                    if (is >> value && p)
                        p->x = value;
                    is >> token;
                    KREL_ASSERT(token == "</x>");
                }
                else if (token == "<y>")
                {
                    float value = 0.0f;
                    if (is >> value && p)
                        p->y = value;
                    is >> token;
                    KREL_ASSERT(token == "</y>");
                }
                else if (token == "<sel>")
                {
                    bool value = false;
                    if (is >> value && p)
                        p->selected = value;
                    is >> token;
                    KREL_ASSERT(token == "</sel>");
                }
            }
            KREL_ASSERT(token == "</elem>");
        }
        KREL_ASSERT(token == "</row>");
    }
    KREL_ASSERT(token == "</data>");
    if (surplus > 0)
        log_stream::warning() << "warp::from_xml : " << surplus << " element(s) lie outside the "
                              << x_axis_cp_ << " x " << y_axis_cp_ << " lattice and are ignored.";
    update_grid();
    changed_ = true;
}

} // namespace krel::gl::splines
