#pragma once

#include "krel/math/bbox.h"
#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace krel::sg
{

class primitive;
class scene_graph;

// What real-time blending needs of one projector view that lights an object.
struct blend_view_record
{
    int32_t projector_id = -1;
    int32_t projector_index = 0;
    double weight = 1.0;
    bool depth_check = true;
    math::matrix_4x4 view_projection; // row-major
    double modelview[16] = {};        // GL order, with lens distortion only
    double projection[16] = {};       // GL order, with lens distortion only
    double lens_k1 = 0.0;
    double lens_k2 = 0.0;
    bool fisheye = false;
    bool has_distortion = false;
    math::vector3d position;
    math::vector3d direction;
};

// The projector views that light one object, and the one dynamic blending
// chose (-1 none).
struct blend_object_entry
{
    int32_t selected = 0;
    std::vector<blend_view_record> views;
};

} // namespace krel::sg

namespace krel::blending
{

// Blending type codes: 0 to 6 are legacy types that are only named.
inline constexpr int32_t blending_type_real_time = 7;
inline constexpr int32_t blending_type_static = 8;

// The display name of a blending type; empty outside 0-8.
std::string blending_type_name(int32_t code);

// The scene-wide blending settings.
struct blending_options
{
    bool enable_blending = true;
    bool show_blending_debug = false;
    int32_t mask_width = 512;
    int32_t mask_height = 512;
    // The types the editor offers; never written.
    std::set<int32_t> offered_types{6, 7, 8};
    int32_t blending_type = blending_type_real_time;
    double preset_mix_time = 0.0;
    double blending_blur = 0.0;
    double blending_zone_size = 0.0;
};

// The <blending_options> element; a first token that is not its opening tag is
// put back and nothing changes. Any integer is taken as the type; the offered
// types are left alone.
void read_blending_options(std::istream& is, blending_options& options);
void write_blending_options(std::ostream& os, const blending_options& options);

// Blend channel -> object id -> the projector views that light the object.
using gpu_cache_map = std::map<int32_t, std::map<int32_t, sg::blend_object_entry>>;

// The scene's blending settings and the per-object projector data that
// real-time blending draws from.
class blending_interface
{
  public:
    // The <bi> element. Reading it empties the GPU cache, with or without a
    // <bo> child; a first token that is not <bi> leaves everything alone.
    void read(std::istream& is);
    void write(std::ostream& os) const;

    // Dynamic blending, once per frame: every object whose blend mode is 6
    // is lit by the projector that sees it best (how squarely it faces the
    // object's normal, how much of the object's outline it sees unhidden by
    // a nearer dynamic object); weights move one step a frame towards it.
    // Every other object's weights are 1.
    void dynamic_blending(sg::scene_graph& scene);
    // The 2D box of the object's own calibration points (ids from 1) in the
    // view's image, 0..1; clipped to the image when asked. Points behind the
    // view are left out. A warning (at most once a second for all objects)
    // when the object has no reference points.
    static math::bbox projected_box(const sg::blend_view_record& record, sg::primitive& object, bool clipped);

    blending_options& get_options() { return options_; }
    const blending_options& get_options() const { return options_; }
    gpu_cache_map gpu_cache;

  private:
    blending_options options_;
};

} // namespace krel::blending
