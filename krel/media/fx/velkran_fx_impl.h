#pragma once

#include "krel/media/fx/light_fx.h"

#include <cstdint>

namespace krel::media::fx
{

// "Velkran": brings the 3D scene into a layer. One model of the scene, chosen
// by its primitive id, is drawn as seen through one virtual camera or
// projector, or (bake mode) the layer picture is thrown onto the model
// through the camera and laid out in the model's texture space. Virtual
// Projector clips drive one instance through the direct setters below.
//
// This form holds the settings the clips hand over and passes its input
// through unchanged, which is also what the effect does without a scene or
// when the camera id names no virtual camera; drawing the scene joins with
// the scene renderer's depth maps and baking programs.
class velkran_fx : public light_fx
{
  public:
    velkran_fx();
    ~velkran_fx() override;

    void init() override {}
    void release() override {}
    // The input drawn over the bound target (unit coordinates).
    void process(int32_t width, int32_t height) override;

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

  private:
    int32_t current_model_ = 0;
    int32_t current_virtual_camera_ = 0;
    bool velkran_rendering_ = false;
    bool world_transform_ = false;
    bool use_shadows_ = false;
    double normal_shading_ = 0.0;
    double inner_fade_ = 0.0;
    double outer_fade_ = 0.0;
    double vertex_clipping_distance_ = 0.0;
};

} // namespace krel::media::fx
