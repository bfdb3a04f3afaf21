#pragma once

#include "krel/blending/blending_interface.h"
#include "krel/blending/blending_parameters_data.h"
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/math/matrix.h"
#include "krel/noncopyable.h"
#include "krel/sg/depth_renderer.h"
#include "krel/sg/render_options.h"
#include "krel/sg/scene_render_settings.h"
#include "krel/sg/shadow_blender.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace krel::sg
{

class object;
class object_manipulator;
struct led_processor_quad;
class calibration_grid;
class led_processor;
class primitive;
class projector;
class view_control;

// Program pairs the projection pass binds (current_program_pair).
enum program_pair : int32_t
{
    pair_shading = 0,
    pair_beam = 3,
    pair_led = 4,
    pair_single_pass = 5,
};

// The main pass render_primitives chose last.
enum class main_pass : int32_t
{
    none,
    measure,
    projection,
    wireframe_or_texture,
};

// The view-dependent inputs of the projector programs that the scene editor
// hands on unchanged: the blend mask or preview texture, the projector's mask
// correction (blending parameters), the real-time blending cache and the
// blending settings. Each may be null.
struct projector_output_inputs
{
    gl::texture* texture = nullptr;
    const blending::blending_parameters_data* texture_data = nullptr;
    const blending::gpu_cache_map* blending_data = nullptr;
    const blending::blending_options* blending_settings = nullptr;
};

// Draws the primitives of one scene for one view: it owns every GPU program
// of the scene passes, the projector depth maps and the projection tables,
// and the shadow blender. Each call of render_primitives brings the depth
// maps up to date and runs one main pass (measure, projection, or wireframe
// and texture, which is also the projector output), then the bounding boxes.
//
// One per scene graph; main thread only, with the view's GL context current.
class sg_renderer : public noncopyable
{
  public:
    sg_renderer();
    ~sg_renderer();

    void render_primitives(const std::vector<primitive*>& primitives, object_manipulator* manipulator,
                           object_manipulator* calibration_manipulator, primitive* current_primitive,
                           primitive* reference_primitive, const math::affine_3x4& parent_matrix,
                           const math::affine_3x4& view_pose, view_control& view,
                           const scene_render_settings& settings, const projector_output_inputs& inputs = {});
    // Compiles every program once; a program that fails stays invalid and is
    // never tried again.
    void load_programs();
    void invalidate_depth_maps();
    void render_bbox(const std::vector<primitive*>& primitives, const math::affine_3x4& parent_matrix,
                     view_control& view, const scene_render_settings& settings);
    // The measurement tool's pass: the scene in grey solids, the primitive
    // whose vertex is nearest the mouse ray in grey wires, and the edit of
    // the settings' measure flags with the point under the mouse (snapped
    // to that vertex while Shift is held).
    void render_measure_mode(const std::vector<primitive*>& primitives, object_manipulator* manipulator,
                             object_manipulator* calibration_manipulator, primitive* current_primitive,
                             primitive* reference_primitive, const math::affine_3x4& parent_matrix,
                             const math::affine_3x4& view_pose, view_control& view,
                             const scene_render_settings& settings);
    // The primitive's mesh laid out in its texture space over the texture
    // shown below it (lines in the texture's inverted colour, white without
    // one), in the caller's matrices; for an object that renders its
    // descendants as a hierarchy, their layouts too, the chosen one
    // (`child_id`, or all with -1) at `alpha`, the others at a tenth.
    void render_primitive_overlay(primitive* p, float alpha, bool show_points, const gl::texture* texture,
                                  bool with_children, int32_t child_id);
    // One primitive's layout, with its vertices as dots (yellow when
    // selected, else blue) when asked.
    void render_uv_overlay(primitive* p, float alpha, bool show_points, const gl::texture* texture);
    // What the LED editor asks of the output: the test pattern per output
    // (grid mode 0) or the fixed colour grid, fine or coarse.
    struct led_output_settings
    {
        int32_t grid_mode = 0;
        bool fine = false;
    };
    // The LED processor's output into the current target over the unit
    // square: each visible quad of its current key copies its picture (the
    // texture the map gives for the quad's key, or the test pattern) to its
    // destination. Nothing without an LED processor key.
    void render_led_output(led_processor* p, const std::map<std::pair<int32_t, int32_t>, const gl::texture*>& quad_textures,
                           bool show_pattern, double alpha, const led_output_settings& settings);
    calibration_grid& get_calibration_grid();
    main_pass get_last_pass() const { return last_pass_; }
    // Where the measure pass takes the mouse from: view pixels from the top
    // left and the Shift key. By default the toolkit's root, less its
    // window's origin and the 3D view's position.
    struct measure_mouse
    {
        double x = 0.0;
        double y = 0.0;
        bool shift = false;
    };
    void set_measure_mouse_source(std::function<measure_mouse()> source) { measure_mouse_ = std::move(source); }
    double get_measure_depth() const { return measure_depth_; }

    // --- Depth maps ---------------------------------------------------------

    void update_depth_maps(const std::vector<primitive*>& projectors, const std::vector<primitive*>& objects,
                           bool force);
    void check_active_depth_maps(const std::vector<primitive*>& primitives);
    // Asks for the projector's map at the next update.
    void request_depth_map(int32_t projector_id);
    void set_depth_maps_dirty() { depth_maps_dirty_ = true; }
    bool are_depth_maps_dirty() const { return depth_maps_dirty_; }
    void set_all_projector_depth_maps(bool all) { all_projector_depth_maps_ = all; }
    bool get_all_projector_depth_maps() const { return all_projector_depth_maps_; }
    // The most projectors that keep a depth map (the 3D texture's depth limit
    // of the GL and the projection study's 500, or less when set lower).
    int32_t get_depth_map_limit();
    void set_depth_map_limit(int32_t limit) { depth_map_limit_ = limit; }
    const std::map<int32_t, depth_map_entry>& get_depth_map_entries() const { return depth_map_entries_; }
    const std::map<int32_t, bool>& get_active_depth_maps() const { return active_depth_maps_; }
    const std::map<int32_t, bool>& get_depth_map_requests() const { return depth_map_requests_; }
    depth_renderer& get_depth_renderer() { return depth_renderer_; }

    // --- Projection pass ----------------------------------------------------

    void render_projection(const std::vector<primitive*>& primitives, object_manipulator* manipulator,
                           primitive* current_primitive, const math::affine_3x4& parent_matrix,
                           const math::affine_3x4& view_pose, view_control& view,
                           const scene_render_settings& settings);
    void set_light_parameters(const std::vector<primitive*>& primitives);
    void set_matrix_parameters(const math::matrix_4x4& view_projection, const math::affine_3x4& world);
    void set_pass_parameters(const math::vector3d& camera_centre, primitive* p);
    void set_single_pass_object_parameters(object* o);
    void set_single_pass_reference_parameters(view_control& view, const scene_render_settings& settings);
    void disable_current_pair();

    // --- Projector programs -------------------------------------------------

    void set_shader_reference_parameters(object* o, view_control& view, bool blend,
                                         const math::matrix_4x4& output_matrix,
                                         const gl::texture* texture = nullptr,
                                         const blending::gpu_cache_map* blending_data = nullptr,
                                         const blending::blending_options* blending_settings = nullptr,
                                         projector* p = nullptr);
    void set_shader_object_parameters(object* o, bool blend);
    void render_depth_prepass(const std::vector<primitive*>& objects, bool use_projector_program,
                              const math::matrix_4x4& output_matrix, view_control& view);
    void render_hierarchy_children(primitive* parent, const std::array<double, 4>& color, bool draw_direct,
                                   bool silhouette_blend, bool blend, projector* p);

    // --- Wireframe, texture and projector output ----------------------------

    void render_wireframe_or_texture(const std::vector<primitive*>& primitives,
                                     object_manipulator* manipulator,
                                     object_manipulator* calibration_manipulator,
                                     primitive* current_primitive, primitive* reference_primitive,
                                     const math::affine_3x4& parent_matrix, const math::affine_3x4& view_pose,
                                     view_control& view, const scene_render_settings& settings,
                                     const projector_output_inputs& inputs);
    void render_grid(double alpha);
    void render_axes(double alpha);
    // The extra projection of a view: zoom, and in the projector view the
    // output flip and rotation (row-major, applied to projected coordinates).
    static math::matrix_4x4 extra_projection_matrix(const scene_render_settings& settings);
    // One LED quad: its source rectangle of the texture (turned by its
    // orientation) drawn at its destination (mirrored by flip and flop)
    // moved by the offsets (y downwards), or at its source rectangle with
    // `positions_from_source`; `split` maps the texture coordinates into the
    // quad's coverage quad while canvas splitting is on. The outline is drawn
    // at the destination without the offsets.
    static void draw_led_quad(const led_processor_quad& quad, const gl::texture* texture, float x_offset,
                              float y_offset, const std::array<float, 4>& color, bool positions_from_source,
                              bool split, bool outline, const std::array<float, 4>& outline_color);

    // --- Mask blending ------------------------------------------------------

    // Every object's coverage quad back to the unit square (the coverage
    // target is made ready for the LED output).
    void reset_coverage(const std::vector<primitive*>& objects);

    // --- Programs and state -------------------------------------------------

    gl::cg::vertex_program shadow_gl_vp;
    gl::cg::vertex_program texture_rendering_vp;
    gl::cg::fragment_program single_pass_fp;
    gl::cg::fragment_program light_beam_fp;
    gl::cg::fragment_program led_gl_fp;
    gl::cg::fragment_program tex_coord_fp;
    gl::cg::fragment_program color_invert_fp;
    gl::cg::vertex_program shading_gl_vp;
    gl::cg::fragment_program shading_gl_fp;
    gl::cg::vertex_program projector_render_vp;
    gl::cg::fragment_program projector_render_fp;
    gl::cg::fragment_program led_processor_render_fp;

    bool are_programs_loaded() const { return programs_loaded_; }
    int32_t get_current_program_pair() const { return current_program_pair_; }
    void increment_frame_counter() { ++frame_counter_; }
    uint64_t get_frame_counter() const { return frame_counter_; }
    shadow_blender& get_shadow_blender() { return shadow_blender_; }
    gl::framebuffer& get_coverage_framebuffer() { return coverage_framebuffer_; }
    const gl::texture_rectangle& get_coverage_texture() const { return coverage_texture_; }
    // How many shadow boxes the projector program received at the last
    // projector view, and how many objects asked for one.
    int32_t get_shadow_box_count() const { return shadow_box_count_; }

  private:
    gl::framebuffer coverage_framebuffer_;
    gl::texture_rectangle coverage_texture_{true};
    depth_renderer depth_renderer_;
    std::unique_ptr<calibration_grid> calibration_grid_;
    std::function<measure_mouse()> measure_mouse_;
    // The window depth of the measure pass's last free point.
    double measure_depth_ = 0.0;
    bool depth_maps_dirty_ = true;
    std::map<int32_t, depth_map_entry> depth_map_entries_;
    std::map<int32_t, bool> active_depth_maps_;
    std::map<int32_t, bool> depth_map_requests_;
    shadow_blender shadow_blender_;
    uint64_t frame_counter_ = 0;
    int32_t current_program_pair_ = pair_shading;
    bool all_projector_depth_maps_ = false;
    bool programs_loaded_ = false;

    int32_t depth_map_limit_ = -1;
    bool depth_map_limit_reported_ = false;
    // The projection study's two tables as rectangle textures, made on first
    // use.
    gl::texture_rectangle pov_texture_{true};
    gl::texture_rectangle params_texture_{true};
    // The beams' animation clock: milliseconds of the first beam.
    bool beam_clock_started_ = false;
    uint32_t beam_clock_start_ = 0;
    int32_t shadow_box_count_ = 0;
    // The projector program reads the shadow blender's atlas in this pass.
    bool shadow_tiles_in_use_ = false;
    main_pass last_pass_ = main_pass::none;
    // The eye of the view the projection pass draws, in world coordinates.
    math::vector3d pass_camera_centre_;
    // Sets the parameters of one record list of the real-time blending cache
    // (at most the program's 32 records). While the program reads the shadow
    // blender's atlas, a record goes to the place of its projector's tile.
    void set_blend_records(const std::vector<blend_view_record>& views, int32_t local_projector_id);
};

} // namespace krel::sg
