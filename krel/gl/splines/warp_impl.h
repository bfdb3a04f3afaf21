#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::gl::splines
{

// A 2D warp: a lattice of control points with one extra ring of points around
// it, refined by Catmull-Rom splines into a dense grid of sample vertices.
// Positions are normalised: the undistorted lattice spans 0 to 1 on both
// axes. Projector animation keys own one each (their twister); the scene
// editor picks and drags the points. Main thread only; no locks.
//
// Every operation that changes control points, counts or divisors recomputes
// the grid at once and sets the changed flag, which consumers clear.
class warp
{
  public:
    struct control_point
    {
        float x = 0.0f; // current position
        float y = 0.0f;
        float u = 0.0f; // rest position on the regular lattice
        float v = 0.0f;
        float distance = 0.0f; // lattice distance to the picked point
        bool selected = false;
    };

    // One sample of the dense grid: warped position, then texture coordinate.
    struct grid_vertex
    {
        float x = 0.0f;
        float y = 0.0f;
        float u = 0.0f;
        float v = 0.0f;
    };

    // 3 x 3 control points (5 x 5 with the ring), divisors 10, targets 128 x
    // 128, no selection, the grid computed.
    warp();

    // c0 + t (c1 + t (c2 + t c3)) with c_r the basis row r applied to p0..p3.
    double evaluate_segment(float t, float p0, float p1, float p2, float p3) const;

    // Every point, ring included, back to its rest position (x = u, y = v);
    // distances and selection stay.
    void reset_lattice();
    // Lattice distances from the picked point; nothing when no point is picked.
    void update_distances();
    // Clears the line selection; with a non-zero mode selects the point
    // nearest to (x, y) alone and, for mode 1, its column, for mode 2, its row.
    void select_nearest_control_point(float x, float y, int32_t mode);
    // Picks the point nearest to (x, y): it alone becomes selected, or with
    // `add` its flag flips and the others keep theirs.
    void pick_control_point(float x, float y, bool add);

    int32_t get_x_resolution() const { return x_axis_cp_; }
    int32_t get_y_resolution() const { return y_axis_cp_; }
    int32_t get_x_axis_divisor() const { return x_axis_divisor_; }
    int32_t get_y_axis_divisor() const { return y_axis_divisor_; }
    // New control point counts keep the warped shape; both divisors go back to
    // their defaults. Counts below 2 are refused.
    void set_x_resolution(int32_t size);
    void set_y_resolution(int32_t size);
    // Divisors below 2 are refused.
    void set_x_axis_divisor(int32_t value);
    void set_y_axis_divisor(int32_t value);

    // New counts (each at least 2) and divisors (-1: the target size divided
    // by the count, at least 1); without `reset` the lattice is resampled so
    // that the shape stays, with it the lattice is the undistorted one.
    void resize(int32_t x_count, int32_t y_count, int32_t x_divisor, int32_t y_divisor, bool reset);
    // Back to the undistorted lattice.
    void reset();

    // Moves the points by (dx, dy): with a radius, every point by its Gaussian
    // weight of its distance to the picked point; without, the selected ones.
    void move_points(float dx, float dy, float radius);
    // As move_points by the way from the last position to (x, y).
    void move_to(float x, float y, float radius);
    // Moves the rows and columns of the selected points by the way from the
    // last position; a negative coordinate keeps the last one.
    void move_lines(float x, float y);
    // Selects the point at that position in the control point list alone.
    void select_point(int32_t position);
    // Kind 1 selects row line `index`, kind 2 column line `index`.
    void set_selected_line(int32_t index, int32_t kind);

    void update_grid();

    // The control points' positions and flags as the <data> text.
    std::string to_xml() const;
    // Reads a <data> text into the current lattice (the owner sets the counts
    // first). A text not starting with "<data>" changes nothing; values past
    // the lattice are ignored and reported.
    void from_xml(const std::string& text);

    // The <warp> element of the scene files: divisors, counts, the control
    // point text, the active flag and the selections. Reading applies them in
    // file order through the operations above, keeps counts and divisors
    // within what the grid can hold, and puts a stream whose first token is
    // not <warp> back where it was.
    void write_xml(std::ostream& os) const;
    void read_xml(std::istream& is);

    const std::vector<control_point>& get_control_points() const { return control_points_; }
    const std::vector<grid_vertex>& get_grid() const { return grid_; }
    int32_t get_grid_width() const { return grid_width_; }
    int32_t get_grid_height() const { return grid_height_; }
    int32_t get_selected_point() const { return sel_p_index_; }
    int32_t get_selected_row() const { return sel_lx_index_; }
    int32_t get_selected_column() const { return sel_ly_index_; }
    float get_last_x() const { return last_x_; }
    float get_last_y() const { return last_y_; }
    bool is_active() const { return is_active_; }
    void set_active(bool active) { is_active_ = active; }
    bool is_changed() const { return changed_; }
    void set_changed(bool changed) { changed_ = changed; }

  private:
    // The warped position at (u, v) (already nudged below 1) of the current
    // control points, counts and divisors; false when the cell lies outside
    // the lattice (reported).
    bool sample(double u, double v, float& x, float& y) const;
    void resize_grid();
    int32_t default_divisor(int32_t target, int32_t count) const;

    std::vector<control_point> control_points_;
    std::vector<grid_vertex> grid_;
    std::array<std::array<double, 4>, 4> basis_;
    float last_x_ = 0.0f;
    float last_y_ = 0.0f;
    int32_t sel_p_index_ = -1;
    int32_t sel_lx_index_ = -1;
    int32_t sel_ly_index_ = -1;
    int32_t x_axis_divisor_ = 10;
    int32_t y_axis_divisor_ = 10;
    int32_t grid_width_ = 0;
    int32_t grid_height_ = 0;
    int32_t x_axis_cp_ = 3;
    int32_t y_axis_cp_ = 3;
    int32_t target_width_ = 128;
    int32_t target_height_ = 128;
    bool is_active_ = false;
    bool changed_ = true;
};

} // namespace krel::gl::splines
