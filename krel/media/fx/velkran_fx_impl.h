#pragma once

#include "krel/media/fx/light_fx.h"
#include "krel/signal.h"

#include <array>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>

namespace krel::sg
{
class virtual_camera;
}

namespace krel::media::fx
{

// "Velkran": brings the 3D scene into a layer. One model of the scene, chosen
// by its primitive id, is drawn as seen through one virtual camera or
// projector, chosen by its primitive id:
// - preview (velkran_rendering off): the model in the camera's view,
//   textured with the input;
// - bake (velkran_rendering on): the model's texture layout, every texel
//   coloured with the input thrown onto the model through the camera, as a
//   projector would throw it.
// Without a scene, or when the camera id names no virtual camera, the input
// passes through unchanged. With the option `vp_transformation_delay` at D >
// 0, the camera and its parent pose drawn are those of D frames earlier (a
// history per model and camera pair).
//
// The scene is the one the effect factory holds (it may be null). Virtual
// Projector clips drive one instance through the direct setters below.
//
// Main thread only, with the drawing context current.
class velkran_fx : public light_fx
{
  public:
    // Parameter ids.
    enum parameter_id : int32_t
    {
        id_scale_x = 3,
        id_scale_y = 4,
        id_scale_z = 5,
        id_rotation_x = 6,
        id_rotation_y = 7,
        id_rotation_z = 8,
        id_translation_x = 9,
        id_translation_y = 10,
        id_translation_z = 11,
        id_perspective = 12,
        id_velkran_rendering = 14,
        id_preview_area = 22,
        id_current_model = 23,
        id_world_transform = 24,
        id_world_scale = 25,
        id_virtual_camera = 26,
        id_background_as_alpha = 27,
        id_use_shadows = 28,
        id_normal_shading = 29,
        id_inner_fade = 30,
        id_outer_fade = 31,
        id_vertex_clipping_distance = 32,
    };

    velkran_fx();
    ~velkran_fx() override;

    void init() override {}
    void release() override {}
    void process(int32_t width, int32_t height) override;
    // The generic panel inside a widget of its own (base id + 1), its model
    // and camera combos filled from the scene and showing the chosen ids.
    void build_panel(kglui::container* container, bool single_column) override;
    // Drags over the preview item (base id + 22) turn and move the stored
    // view: left button rotation, middle distance, right translation.
    bool handle_mouse(const kglui::mouse_data& mouse) override;
    // Refills the model and camera choices after a scene change.
    void refresh_custom_panel(kglui::container* container) override;
    void apply_parameters() override;
    void publish_members() override;
    // The effect's own element "<velkran_fx>" with one tag per member.
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;

    // Each stores its argument and nothing else: the parameter records are
    // not updated and no signal is raised.
    void set_current_model(int32_t id) { current_model_ = id; }
    void set_current_virtual_camera(int32_t id) { current_virtual_camera_ = id; }
    void set_velkran_rendering(bool on) { velkran_rendering_ = on; }
    void set_world_transform(bool on) { world_transform_ = on; }
    void set_use_shadows(bool on) { use_shadows_ = on; }
    void set_normal_shading(double value) { normal_shading_ = value; }
    void set_inner_fade(double value) { inner_fade_ = value; }
    void set_outer_fade(double value) { outer_fade_ = value; }
    void set_vertex_clipping_distance(double value) { vertex_clipping_distance_ = value; }

    int32_t get_current_model() const { return current_model_; }
    int32_t get_current_virtual_camera() const { return current_virtual_camera_; }
    bool get_velkran_rendering() const { return velkran_rendering_; }
    bool get_world_transform() const { return world_transform_; }
    bool get_use_shadows() const { return use_shadows_; }
    double get_normal_shading() const { return normal_shading_; }
    double get_inner_fade() const { return inner_fade_; }
    double get_outer_fade() const { return outer_fade_; }
    double get_vertex_clipping_distance() const { return vertex_clipping_distance_; }
    bool are_lists_dirty() const { return lists_dirty_; }

    // The history key of a (model, camera) pair: model low, camera high.
    static uint64_t history_key(int32_t model, int32_t camera);
    // Entries held for a pair (cameras; poses are kept alike).
    size_t get_history_size(int32_t model, int32_t camera) const;

    // Compiles the baking programs once per process (kept when loaded) and
    // frees them; a context of their share group must be current.
    static void prepare_programs();
    static void release_programs();

    // The projection code the baking programs take for a view projection
    // mode and the vertex clipping distance.
    static int32_t projection_code(int32_t projection_mode, double vertex_clipping_distance);

  private:
    using pose = std::array<double, 12>;

    void draw_model(bool bake, sg::virtual_camera& camera, const pose& parent);
    void bake_model(sg::virtual_camera& camera, int32_t mode, bool culling, bool invert, bool shadows,
                    const std::array<float, 6>& lens);

    double scale_x_ = 1.0;
    double scale_y_ = 1.0;
    double scale_z_ = 1.0;
    double rotation_x_ = 0.0;
    double rotation_y_ = 0.0;
    double rotation_z_ = 0.0;
    double translation_x_ = 0.0;
    double translation_y_ = 0.0;
    double translation_z_ = 10.0;
    double perspective_ = 60.0;
    int32_t current_model_ = 0;
    int32_t current_virtual_camera_ = 0;
    bool velkran_rendering_ = false;
    bool background_as_alpha_ = false;
    bool world_transform_ = false;
    bool use_shadows_ = false;
    double normal_shading_ = 0.0;
    double world_scale_ = 1.0;
    double inner_fade_ = 0.0;
    double outer_fade_ = 0.0;
    double vertex_clipping_distance_ = 0.0;

    std::map<uint64_t, std::deque<std::unique_ptr<sg::virtual_camera>>> camera_history_;
    std::map<uint64_t, std::deque<pose>> pose_history_;
    signal_token scene_changed_token_;
    bool lists_dirty_ = true;
};

} // namespace krel::media::fx
