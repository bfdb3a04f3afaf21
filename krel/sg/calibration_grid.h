#pragma once

#include "krel/font/font_manager_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/texture_impl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace krel::sg
{

// The test pattern of LED outputs: numbered colour cells, black grid lines
// and the logo, drawn once per output size into a texture that every output
// of that size shares, or the fixed "grid_color.png" picture.
//
// Main thread, with the drawing context current.
class calibration_grid
{
  public:
    using size_type = std::pair<int32_t, int32_t>;
    static constexpr int32_t default_cell_size = 200;

    calibration_grid();
    ~calibration_grid();

    // The pattern for an output of the given size, drawn when no output of
    // that size had one; a change of fine mode forgets every pattern.
    gl::texture_rectangle& get_grid_texture(bool fine, int32_t output_id, const size_type& size);
    // Per output: the pattern of the size last asked for that output (an
    // unknown id gets an empty one); else the grid colour picture.
    gl::texture_rectangle& texture_for(bool per_output, int32_t output_id);
    void clear();

    // The drawing steps, in a y-down pixel projection of the pattern.
    void draw_cells(const size_type& size);
    void draw_lines(bool fine, const size_type& size);
    void draw_logos(const size_type& size);

    // A cell edge below 1 pixel is taken as the default.
    int32_t effective_cell_size() const { return cell_size >= 1 ? cell_size : default_cell_size; }

    font_description font;
    int32_t cell_size = default_cell_size;
    int32_t line_width = 20;
    int32_t fine_line_width = 5;

  private:
    struct grid_entry
    {
        std::set<int32_t> ids;
        gl::texture_rectangle texture{false};
    };

    gl::texture_rectangle logo_texture_{false};
    gl::texture_rectangle grid_color_texture_{false};
    std::unique_ptr<gl::framebuffer> framebuffer_;
    bool fine_ = false;
    std::map<int32_t, size_type> output_sizes_;
    std::map<size_type, grid_entry> grid_textures_;
};

} // namespace krel::sg
