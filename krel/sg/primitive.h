#pragma once

#include "krel/composite.h"
#include "krel/gl/texture_impl.h"
#include "krel/math/matrix.h"
#include "krel/math/quad.h"
#include "krel/math/vector.h"
#include "krel/sg/primitive_data.h"
#include "krel/sg/primitive_key_list.h"
#include "krel/sg/render_options.h"
#include "krel/sg/timed_transition.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel::sg
{

class model_3d;
class point_box_hierarchy;
class projector_animation_key;

// Type codes of the primitive kinds (the value of get_type).
enum primitive_type : int32_t
{
    primitive_type_object = 0,
    primitive_type_virtual_camera = 1,
    primitive_type_volumetric_model = 2,
    primitive_type_tracking = 3,
    primitive_type_projector = 4,
    primitive_type_camera = 5,
    primitive_type_led_processor = 6,
    primitive_type_null = 7,
    primitive_type_automation = 9,
    primitive_type_moving_light = 10,
    primitive_type_measurement = 11,
    primitive_type_curve = 12,
};

// The textures the show runtime hands an object per key of its output canvas;
// stored and copied only.
using region_texture_map = std::map<int32_t, std::shared_ptr<gl::texture>>;

// Multiplies the current GL matrix by a 3x4 pose expanded to 4x4.
void gl_mult_pose(const math::affine_3x4& pose);
// Rx(x) Ry(y) Rz(z) of angles in degrees.
math::matrix_3x3 rotation_from_euler(double x, double y, double z);

// A node of the 3D scene. It owns its children, carries the pose and display
// settings every kind shares, its animation keys, reference and sample
// points, and a texture. Poses are row-major 3x4 matrices; angles are
// degrees, rotations applied X, then Y, then Z on rotating axes.
//
// Main thread only; nothing here is locked.
class primitive : public composite<primitive>
{
public:
    using pointer = std::shared_ptr<primitive>;

    explicit primitive(const std::string& model_name);
    // Copies every member, keys and points included (the texture shares the
    // source's GL image); the copy is detached: id -1, no parent, no children.
    primitive(const primitive& other);
    primitive& operator=(const primitive&) = delete;
    ~primitive() override;

    // --- Tree ---------------------------------------------------------------

    // The first descendant in pre-order with the id; never this node.
    primitive* get_primitive_by_id(int32_t id) { return find_by_id(id); }
    bool find_primitive_by_id(int32_t id, pointer& out) { return find_by_id(id, out); }
    // The scene list's drag and drop, called on the root: moves the primitives
    // of the ids (their topmost entries) before or after the target, or to
    // the front of its children. False, with nothing moved, when the target
    // is missing or one of the moved primitives is its ancestor.
    bool move_primitives(const std::vector<int32_t>& ids, int32_t target_id, bool after, bool as_child);

    void set_label(const std::string& label);
    const std::string& get_label() const { return label_; }
    const std::string& get_model_name() const { return model_name_; }
    // `pix_res_` truncated.
    void get_pixel_resolution(int32_t& width, int32_t& height) const;
    // The texture member takes over the given texture's image.
    void set_texture(const gl::texture& texture);
    void set_region_textures(const region_texture_map& textures) { region_textures_ = textures; }
    const region_texture_map& get_region_textures() const { return region_textures_; }
    void set_resolution_aspect_ratio_locked(bool locked) { resolution_aspect_ratio_locked_ = locked; }
    bool get_resolution_aspect_ratio_locked() const { return resolution_aspect_ratio_locked_; }
    bool get_rse() const { return rse_; }
    void set_rse(bool rse) { rse_ = rse; }

    // Root queries over the descendant list: ids of the virtual cameras
    // (projectors included); those whose label holds every blank-separated
    // word of the keywords (case-insensitive); the number of primitives.
    void get_camera_ids(std::vector<int32_t>& ids);
    void get_camera_ids_by_keywords(const std::string& keywords, std::vector<int32_t>& ids);
    int get_primitive_count();
    // The direct children, in order; the tree keeps ownership.
    std::vector<primitive*> get_child_pointers() const;

    // --- Virtual interface --------------------------------------------------

    virtual int32_t get_type() const = 0;
    virtual bool is_a(int32_t type) const { return false; }
    // The label follows the model name while it still equals the old model's
    // label; true when the model manager has a model of that name.
    virtual bool set_model_name(const std::string& name, bool reset_transform);
    virtual void render(const render_options& options) = 0;
    // The model's vertices as smoothed points in their own colours.
    virtual void render_model_points();
    // The model's vertices as smoothed points in the current colour; the
    // colour is opaque white afterwards.
    virtual void render_model_vertices();
    virtual model_3d* get_model() const;
    virtual gl::texture* get_texture() { return &texture_; }
    virtual void reset_transform();
    virtual void reset();
    virtual void reset_translation_offset() { translation_offset_ = {}; }
    virtual void reset_rotation_offset();
    virtual void reset_tco() { tco_ = {}; }
    virtual void reset_init_pose();
    virtual void mark_init_pose_unset() { init_pose_unset_ = true; }
    virtual void set_init_pose(const math::affine_3x4& pose);
    virtual void set_pose_matrix(const math::affine_3x4& pose);
    virtual void reset_freeze();
    // Pose setters. A value that is not finite is refused (the previous one
    // stays): one NaN would spread into every matrix below the primitive.
    // With `update_key` the current animation key takes the value too, unless
    // the key list's auto-save lock is on.
    virtual void set_translation_abs(const math::vector3d& translation, bool update_key);
    virtual void set_scale_abs(const math::vector3d& scale, bool update_key);
    // Each angle reduced by the floating remainder of 360 (sign kept).
    virtual void set_rotation_abs(const math::vector3d& degrees, bool update_key);
    virtual void set_axis_rotation(const math::vector3d& axis);
    virtual void set_axis_rotation_angle(double degrees, bool update_key);
    virtual void set_tex_transfer_start(const math::vector2d& start) { tex_transfer_start_ = start; }
    virtual void set_tex_transfer_end(const math::vector2d& end) { tex_transfer_end_ = end; }
    // Clamped to [0, 1]; the opacity jumps to it.
    virtual void set_opacity(double opacity, bool update_key);
    virtual void set_silhouette_opacity(double opacity);
    // The six limits ignore negative values.
    virtual void set_max_speed_t(double value);
    virtual void set_max_acc_t(double value);
    virtual void set_max_speed_r(double value);
    virtual void set_max_acc_r(double value);
    virtual void set_max_speed_s(double value);
    virtual void set_max_acc_s(double value);
    virtual math::affine_3x4 get_init_pose() const { return init_pose_; }
    virtual math::affine_3x4 get_pose_matrix() const { return pose_matrix_; }
    virtual math::affine_3x4 get_post_pose() const;
    // init_pose * pose_matrix * post_pose.
    virtual math::affine_3x4 get_full_pose() const;
    virtual math::vector3d get_freeze_translation() const;
    virtual math::vector3d get_translation_abs() const { return translation_abs_; }
    virtual math::vector3d get_scale_abs() const { return scale_abs_; }
    virtual math::vector3d get_rotation_abs() const { return rotation_abs_; }
    virtual math::vector3d get_axis_rotation() const { return axis_rotation_; }
    virtual double get_axis_rotation_angle() const { return axis_rotation_angle_; }
    virtual math::vector3d get_pivot() const { return {}; }
    // 0 in every kind (the XML writes these values, not the members).
    virtual math::vector3d get_translation_offset() const { return {}; }
    virtual math::vector3d get_rotation_offset() const { return {}; }
    virtual double get_rotation_angle_offset() const { return 0.0; }
    virtual void render_bounding_box(bool world) {}
    // The point times get_world_matrix(world).
    virtual math::vector3d transform_point(const math::vector3d& point, bool world) const;
    // Fixed-function single-precision transform: offsets, translation, pivot,
    // axis rotation, X, Y, Z rotations, scale, back from the pivot.
    virtual void gl_apply_transform() const;
    // The current GL matrix times init_pose * pose_matrix.
    virtual void gl_mult_init_pose() const;
    // The current GL matrix times the world (or local) matrix.
    virtual void gl_mult_matrix(bool world) const;
    virtual void set_world_matrix(const math::affine_3x4& matrix, bool update_key);
    // Solves translation, scale and rotation for a desired local matrix,
    // keeping the stored poses, pivot, axis rotation and scale freeze.
    virtual void set_local_matrix(const math::affine_3x4& matrix, bool update_key);
    // The editable values without the stored poses, under the parent's world
    // matrix.
    virtual math::affine_3x4 get_world_transform(bool view) const;
    virtual math::affine_3x4 get_local_matrix(bool view) const;
    virtual math::affine_3x4 get_world_matrix(bool view) const;
    virtual math::affine_3x4 get_inverse_world_matrix(bool view) const;
    virtual math::affine_3x4 get_parent_world_matrix(bool view) const;
    virtual void get_world_rotation_translation(bool view, math::matrix_3x3& rotation,
                                                math::vector3d& translation) const;
    virtual math::vector2d get_tex_transfer_start() const { return tex_transfer_start_; }
    virtual math::vector2d get_tex_transfer_end() const { return tex_transfer_end_; }
    // The texture-transfer window mapped through the model's texture quad.
    virtual math::vector2d get_model_tex_start() const;
    virtual math::vector2d get_model_tex_end() const;
    virtual double get_opacity() const { return opacity_.get_value(); }

    virtual double get_silhouette_opacity() const { return silhouette_opacity_; }
    virtual void set_silhouette_pj_size(double size) { silhouette_pj_size_ = size < 0.0 ? 0.0 : size; }
    virtual double get_silhouette_pj_size() const { return silhouette_pj_size_; }
    virtual void set_soft_silhouette_enable(bool enable) { soft_silhouette_enable_ = enable; }
    virtual bool get_soft_silhouette_enable() const { return soft_silhouette_enable_; }
    virtual void set_soft_silhouette_interior_width(float width) { soft_silhouette_interior_width_ = width; }
    virtual void set_soft_silhouette_exterior_width(float width) { soft_silhouette_exterior_width_ = width; }
    virtual float get_soft_silhouette_interior_width() const { return soft_silhouette_interior_width_; }
    virtual float get_soft_silhouette_exterior_width() const { return soft_silhouette_exterior_width_; }
    virtual double get_max_speed_t() const { return max_speed_t_; }
    virtual double get_max_acc_t() const { return max_acc_t_; }
    virtual double get_max_speed_r() const { return max_speed_r_; }
    virtual double get_max_acc_r() const { return max_acc_r_; }
    virtual double get_max_speed_s() const { return max_speed_s_; }
    virtual double get_max_acc_s() const { return max_acc_s_; }
    virtual double get_v_radius() const { return v_radius_; }
    virtual void set_v_radius(double radius) { v_radius_ = radius; }
    virtual double get_v_sigma() const { return v_sigma_; }
    virtual void set_v_sigma(double sigma) { v_sigma_ = sigma; }
    virtual double get_v_gauss_norm() const { return v_gauss_norm_; }
    virtual void set_v_gauss_norm(double norm);
    virtual double get_v_fade_time() const { return v_fade_time_; }
    virtual void set_v_fade_time(double seconds) { v_fade_time_ = seconds < 0.0 ? 0.0 : seconds; }
    virtual double get_v_max_passive_distance() const { return v_max_passive_distance_; }
    virtual void set_v_max_passive_distance(double distance) { v_max_passive_distance_ = distance; }
    virtual int32_t get_v_max_track() const { return v_max_track_; }
    virtual void set_v_max_track(int32_t count) { v_max_track_ = count; }
    virtual bool get_v_tracking() const { return v_tracking_; }
    // A change rebuilds the sample points.
    virtual void set_v_tracking(bool tracking);
    virtual bool get_silh_aa() const { return silh_aa_; }
    virtual void set_silh_aa(bool on) { silh_aa_ = on; }
    virtual bool get_normalize_tex() const { return normalize_tex_; }
    virtual void set_normalize_tex(bool on) { normalize_tex_ = on; }
    virtual int32_t get_fade_bbox() const { return fade_bbox_; }
    virtual void set_fade_bbox(int32_t value) { fade_bbox_ = value; }
    virtual bool get_model_culling() const { return model_culling_; }
    virtual void set_model_culling(bool on) { model_culling_ = on; }
    virtual bool get_front_face_culling() const { return front_face_culling_; }
    virtual void set_front_face_culling(bool on) { front_face_culling_ = on; }

    // A copy of the model's vertex positions; empty without a model.
    virtual std::vector<math::vector3d> get_model_points() const;
    virtual std::vector<reference_point> get_extra_points() const { return {}; }
    virtual const std::vector<math::vector3d>* get_model_texture_coordinates() const;
    virtual math::vector3d get_model_center(bool world) const;
    virtual std::vector<math::vector3d> get_geometry_points(bool posed) const;
    virtual std::vector<math::vector3d> get_world_geometry_points() const;
    // Samples `count` points with normals from the model's surface (method 0
    // random clusters of vertices, edge midpoints and surface points, 1 and 2
    // the two reductions by normal direction) and appends them, in world
    // coordinates when asked. True when the model has faces (normals were
    // produced). A count below 1 gives no points.
    virtual bool compute_rigid_points(std::vector<math::vector3d>& points,
                                      std::vector<math::vector3d>& normals, int count, bool world,
                                      int method);
    virtual bool is_blend_target() const { return false; }
    virtual void set_blend_candidate(bool candidate) { blend_candidate_ = candidate; }
    virtual std::vector<reference_point> get_reference_points(bool with_descendants, bool skip_own);
    virtual std::vector<reference_point> get_world_reference_points(bool with_descendants, bool skip_own);
    // The reference points as coloured points with a label each ("C" index
    // "/ID" id for a tracked point, "R" index otherwise), in local
    // coordinates. The matrices are column-major as GL keeps them; the
    // viewport places the labels. No kind draws them differently.
    virtual void render_reference_points(const double modelview[16], const double projection[16],
                                         const int32_t viewport[4]);
    // The same in world coordinates for the primitive and its visible
    // descendants ("C:" / "R:" labels); toggle 25 draws the own points apart
    // in magenta and leaves descendants' untracked points unlabelled past the
    // number of own points.
    virtual void render_world_reference_points(const double modelview[16], const double projection[16],
                                               const int32_t viewport[4]);

    // Each kind reads and writes its own element around the base <primitive>
    // element, which these base bodies read and write.
    virtual void load(std::istream& is) = 0;
    virtual std::ostream& save(std::ostream& os, bool with_children) const = 0;

    // --- Texture quad ---------------------------------------------------------

    // The window of the texture the primitive shows: `csbbm_`, or with
    // `ucsx_` / `ucsy_` a width and origin that keep the texture at one
    // world scale, measured through the model's reference triangle. A
    // reference triangle that is degenerate or names corners the model does
    // not have keeps `csbbm_`'s values.
    math::quad get_texture_quad() const;
    // True when `csbbm_` is not the unit square (within 1e-5).
    bool has_texture_quad_transform() const;
    // Loads the GL texture matrix that maps the model's texture coordinates
    // through the texture quad onto a texture of that size (texels for
    // rectangle textures); a quad side of size 0 is left unscaled. The matrix
    // mode is the model-view afterwards.
    void load_texture_matrix(double width, double height) const;
    // Enables and binds the primitive's texture with its texture matrix;
    // nothing for an invalid texture.
    void bind_texture();

    // --- Points -------------------------------------------------------------

    std::vector<math::vector3d> get_world_reference_positions(bool with_descendants);
    // The geometry points (local, without the pose) in the boxes of the
    // point box hierarchy that a local ray meets; the hierarchy is built on
    // the first query and dropped when the model changes. Empty for a
    // direction of length 0.
    std::vector<math::vector3d> get_points_near_ray(const math::vector3d& origin, const math::vector3d& direction);
    // The hierarchy of the last query; null before the first.
    const point_box_hierarchy* get_point_boxes() const { return point_boxes_.get(); }
    void clear_point_boxes() { point_boxes_.reset(); }

    // The first reference point closer than 0.01 to the local position; -1.
    int32_t find_point_index(const math::vector3d& position) const;
    // Distances of every sample point to every reference point (through the
    // local matrix), sorted ascending.
    void compute_sample_weights();
    // One sample point per geometry point, with tracking weights or with the
    // selected sample point as the only handle.
    void rebuild_sample_points();
    // Handles of every sample point: the distances to the given sample points.
    void set_sample_handles(const std::vector<int32_t>& indices, bool add);
    // Drags one sample point to a local position; the others follow with a
    // Gaussian falloff of their handle distances (only points at distance 0
    // move when the falloff width is not positive).
    void move_sample_point(int index, const math::vector3d& position);
    // Each sample point as a GL point: the selected one yellow, the others
    // from red to green by the Gaussian weight of their handles.
    void draw_sample_points();

    // --- Keys ---------------------------------------------------------------

    primitive_key_list& get_keys() { return keys_; }
    const primitive_key_list& get_keys() const { return keys_; }
    // The current key when it is a projector key, else null.
    projector_animation_key* get_current_projector_key() const;

    // --- Members (named after their XML tags) -------------------------------

    std::string model_name_;
    std::string label_;
    primitive_key_list keys_;
    std::vector<reference_point> reference_points_;
    int32_t selected_reference_point_ = -1;
    std::vector<vertex_info> vertex_info_list_;
    int32_t sel_vertex_index_ = 0;
    std::vector<int32_t> selected_vertex_indices_;
    gl::texture_rectangle texture_;
    region_texture_map region_textures_;
    math::affine_3x4 csbbti_;
    math::quad csbbm_;
    math::vector2d csbbo_;
    bool ucsx_ = false;
    bool ucsy_ = false;
    math::affine_3x4 init_pose_;
    math::affine_3x4 pose_matrix_;
    math::affine_3x4 transformation_freeze_;
    math::vector3d translation_abs_;
    math::vector3d scale_abs_{1.0, 1.0, 1.0};
    math::vector3d rotation_abs_;
    math::vector3d axis_rotation_{1.0, 1.0, 1.0};
    double axis_rotation_angle_ = 0.0;
    math::vector3d scale_freeze_{1.0, 1.0, 1.0};
    math::vector3d tco_;
    math::vector3d translation_offset_;
    math::vector3d rotation_offset_;
    double rotation_angle_offset_ = 0.0;
    math::vector2d tex_transfer_start_;
    math::vector2d tex_transfer_end_{1.0, 1.0};
    math::vector2d pix_res_{1920.0, 1080.0};
    timed_transition opacity_{1.0};
    double silhouette_opacity_ = 0.0;
    double silhouette_pj_size_ = 0.0;
    float soft_silhouette_interior_width_ = 0.0f;
    float soft_silhouette_exterior_width_ = 0.0f;
    double max_speed_t_ = 5.0;
    double max_acc_t_ = 2.0;
    double max_speed_r_ = 5.0;
    double max_acc_r_ = 2.0;
    double max_speed_s_ = 5.0;
    double max_acc_s_ = 2.0;
    double v_radius_ = 0.5;
    double v_sigma_ = 0.1;
    double v_gauss_norm_ = 1.0;
    double v_fade_time_ = 1.0;
    double v_max_passive_distance_ = 0.0;
    int32_t v_max_track_ = 3;
    bool v_tracking_ = false;
    bool has_vertex_info_ = false;
    int32_t fade_bbox_ = -1;
    bool init_pose_unset_ = false;
    bool normalize_tex_ = false;
    bool silh_aa_ = true;
    bool soft_silhouette_enable_ = false;
    bool model_culling_ = false;
    bool front_face_culling_ = false;
    bool blend_candidate_ = true;
    bool sel_ = false;
    bool sel_anim_ = false;
    bool sample_points_changed_ = true;
    bool rse_ = false;
    bool ipt_ = false;
    math::vector3d ambiant_c_{0.1, 0.1, 0.1};
    math::vector3d diffuse_c_{0.9, 0.9, 0.9};
    math::vector3d specular_c_;
    double specular_decay_ = 0.1;
    std::string smd_;
    bool resolution_aspect_ratio_locked_ = false;
    bool scale_locked_ = false;
    bool editor_flag_ = false;
    bool display_bbox_ = false;
    float bbox_alpha_ = 1.0f;
    // The picking cache; a copy starts without one.
    std::shared_ptr<point_box_hierarchy> point_boxes_;

protected:
    // Objects exchange columns 1 and 2 of their rotation part when their
    // swap flag is set; the base kinds never do.
    virtual bool uses_swap_zy() const { return false; }
    // The current animation key when a setter is asked to update it and the
    // auto-save lock is off.
    primitive_animation_key* key_to_update(bool update_key);

private:
    // The editable part T(t) T(p) R_axis R_xyz S(s) T(-p) S(sf), with the
    // column exchange of objects.
    math::affine_3x4 get_editable_matrix() const;
    void apply_swap_zy(math::affine_3x4& m) const;
};

// Input reads the primitive's element through its load; output writes it with
// its children through save.
std::istream& operator>>(std::istream& is, primitive& p);
std::ostream& operator<<(std::ostream& os, const primitive& p);

} // namespace krel::sg
