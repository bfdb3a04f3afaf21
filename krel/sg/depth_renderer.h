#pragma once

#include "krel/gl/cg/cg_program.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "krel/math/matrix.h"
#include "krel/picture.h"
#include "krel/sg/view_control.h"

#include <array>
#include <cstdint>

namespace krel::sg
{

class projector;

// What the renderer keeps of one projector that has a depth map: a copy of
// its view, the view-projection matrix of that view, the projector and the
// layer of the 3D depth texture its map was last rendered into.
struct depth_map_entry
{
    depth_map_entry();

    view_control view;
    math::matrix_4x4 view_projection; // row-major
    projector* projector_ = nullptr;  // not owned
    int32_t layer = 0;
};

// The depth-map side of the renderer: the two depth programs, the float
// colour target each projector's map is drawn into, the 3D texture holding
// one 512 x 512 layer per map, and the two tables the projection study reads
// per projector (view-projection rows; centre, channel, lens, power, colour).
//
// Main thread only, with the drawing context current.
class depth_renderer
{
  public:
    // Side of one layer of the 3D texture.
    static constexpr int32_t layer_size = 512;
    // Texels per row of the parameter table.
    static constexpr int32_t params_width = 6;

    depth_renderer();
    depth_renderer(const depth_renderer&) = delete;
    depth_renderer& operator=(const depth_renderer&) = delete;

    // Sizes the colour target (RGB32F) and attaches it with a depth buffer;
    // compiles the depth programs at the first call.
    void prepare(int32_t width, int32_t height);

    const gl::texture_rectangle& get_depth_tex() const { return color_target_; }

    gl::cg::vertex_program depth_gl_vp;
    gl::cg::fragment_program depth_gl_fp;
    gl::framebuffer framebuffer_;
    gl::texture_rectangle color_target_{true};
    gl::enable_record saved_depth_test_;
    gl::texture_3d depth_tex_3d_{true};
    // One row per entry: the 16 elements of its view-projection matrix.
    picture<float, 16> pov_table_;
    // One row per entry: six RGBA texels.
    picture_rgba32f params_table_;
    std::array<int32_t, 4> saved_viewport_{0, 0, 0, 0};
    int32_t prepared_width_ = 0;
    int32_t prepared_height_ = 0;
};

} // namespace krel::sg
