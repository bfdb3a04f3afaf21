#pragma once

#include "krel/gl/cg/cg_program.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/math/matrix.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace krel::sg
{

class primitive;
class view_control;

// Soft shadows for the projector programs: per projector, the silhouettes of
// the shadow-casting objects (blend mode 5) seen from the projector are grown
// frame after frame into a field of offsets to the nearest shadowed pixel, and
// each projector's field is copied into its tile of one wide atlas, which the
// projector program samples.
//
// Main thread only, with the drawing context current.
class shadow_blender
{
  public:
    struct projector_record
    {
        gl::texture_rectangle silhouette{true};
        // Exactly two: the source and the target of the next step, in turn.
        std::vector<gl::texture_rectangle> diffusion;
        int32_t step_counter = 0;
        int32_t frame_count = 0;
    };

    shadow_blender();
    shadow_blender(const shadow_blender&) = delete;
    shadow_blender& operator=(const shadow_blender&) = delete;

    // One silhouette render and one diffusion step for the projector, from
    // its view (loaded under the parent matrix), at its output resolution;
    // the result goes into the projector's tile of the atlas.
    void run(int32_t projector_id, const std::vector<primitive*>& primitives,
             const math::affine_3x4& parent_matrix, view_control& view,
             const std::array<int32_t, 2>& resolution);
    // Draws a diffusion result into the tile of a slot (a slot outside the
    // tiles is reported and changes nothing).
    void copy_to_atlas(int32_t projector_id, int32_t slot, const gl::texture& texture);

    const gl::texture_rectangle& get_atlas() const { return atlas_; }
    int32_t get_projector_count() const { return static_cast<int32_t>(records_.size()); }
    const std::map<int32_t, int32_t>& get_slots() const { return slots_; }
    const std::map<int32_t, projector_record>& get_records() const { return records_; }
    int32_t get_width() const { return width_; }
    int32_t get_height() const { return height_; }

    gl::cg::fragment_program shadow_diffusion_fp;

  private:
    gl::framebuffer render_framebuffer_;
    gl::framebuffer atlas_framebuffer_;
    gl::texture_rectangle atlas_{true};
    std::map<int32_t, projector_record> records_;
    std::map<int32_t, int32_t> slots_;
    int32_t width_ = 1920;
    int32_t height_ = 1080;
};

} // namespace krel::sg
