#pragma once

// Primitives of every kind built in code with their values away from the
// defaults, for the XML and scene tests. Stored frames keep exact rotations
// (and angles that print exactly), so that what the writers derive from them
// prints the same after a read at the stream's default precision.

#include "krel/sg/device_model_library.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/virtual_camera.h"
#include "tests/krel/calibration_tools/calibration_cases.h"

#include <memory>
#include <sstream>
#include <string>

namespace krel::sg::test
{

inline std::string text_of(const primitive& p, bool with_children = true)
{
    std::ostringstream os;
    p.save(os, with_children);
    return os.str();
}

inline calibration_tools::calibration_3d_interface solved_record(double seed)
{
    return calibration_tools::test::make_solved_record(
        calibration_tools::test::make_known_camera({0.5 * seed, 0.5, 3.0}, {0, 0, 0}, 30.0 + seed, 1.5));
}

inline void fill_view(view_control& view, double seed)
{
    view.pan_ = 0.25 * seed;
    view.tilt_ = -0.125;
    view.distance_ = 3.5;
    view.view_fovy_ = 30 + seed;
    view.c_offset_ = {0.0625, -0.125};
    view.pyramid_length_ = 1.5;
    view.gl_far_ = 120;
}

inline void fill_key(projector_animation_key& key, double seed)
{
    fill_view(*key.get_current_view_control(), seed);
    view_control& second = key.add_view_control();
    fill_view(second, seed + 1);
    second.prim_ref_id_ = 3;
    second.calib_interface_ = solved_record(seed);
    second.fix_data_.linked_ids = {{3, false}, {4, true}};
    fix_data& preset = key.add_fixture_preset();
    preset.pan = 10 * seed;
    preset.tilt_v2 = -45.5;
    preset.linked_ids = {{6, false}};
    preset.bpd.black_level = 0.0625;
    key.cur_vc_ = 1;
    key.cur_fd_ = -1;
    key.fix_track_mode = 2;
    key.fix_screen_id = 5;
    key.fix_hal_id = 7;
    key.fix_st_enable = true;
    key.fix_target_diameter = 0.5;
    key.fix_flip_fade_angle = 25.5;
    key.fix_flip_quick_tilt = false;
    key.fix_fade_input_dimmer = true;
    key.blob_time = 1.25;
    key.tracker_lost_fade_in = 0.75;
    key.tracker_lost_fade_out = 1.5;
    key.fix_center = {1, 2, 3};
    key.fix_pt = {0.5, -0.5};
    key.fix_to = {-1, 0, 1};
    key.fix_rt_calib = true;
    key.set_fixture_id(11);
    key.twister.set_active(true);
    key.twister.select_point(8);
    key.twister.move_points(0.0625, -0.03125, 0.0f);
}

// A projector of a kind with two keys, each with two views (one calibrated)
// and a fixture preset, and a moved, active warp.
inline std::shared_ptr<projector> make_projector(int32_t type, const std::string& label, double seed)
{
    auto p = std::make_shared<projector>("");
    p->set_type(type);
    p->set_label(label);
    fill_key(*p->get_current_projector_key(), seed);
    p->set_translation_abs({1.5 * seed, 2, -3}, true);
    p->get_keys().add_key("Cue 2");
    p->get_current_projector_key()->views[0].distance_ = 6.5;
    p->get_keys().set_current_id(1);
    fill_view(p->view_control_, seed + 2);
    p->brightness_ = 0.25;
    p->contrast_ = 0.75;
    p->mlvi_ = 0.5;
    p->mlf_ = 0.3;
    p->mlgi_ = 3;
    p->mlgs_ = 1.5;
    p->ml_iris_ = 0.625;
    p->view_flip_ = 4;
    p->view_rotation_ = 2;
    p->calib_view_ = false;
    p->blend_channel_ = 2;
    p->light_channel_ = 1;
    p->projector_resolution_ = {1280, 800};
    p->shadow_map_resolution_ = {1024, 256};
    p->enable_shading_ = true;
    p->texture_projection_mix_ = 0.5;
    p->beam_opacity_ = 0.25;
    p->projector_power_ = 35;
    p->linked_camera_data_id_ = 9;
    p->device_model_ = device_model_library::instance().find_by_name("Barco UDX", 4);
    p->array_ = {3, 2, 1, 1.5, 0.5, 1.0, 2.5, true};
    return p;
}

inline std::shared_ptr<virtual_camera> make_camera(const std::string& label)
{
    auto c = std::make_shared<virtual_camera>("");
    c->set_label(label);
    c->set_translation_abs({-2, 1.5, 4}, true);
    fill_view(c->get_view_control(), 3);
    c->projection_color_ = {0.5, 0.25, 1.0, 1.0};
    c->texture_colorize_ = 0.125;
    c->enable_shadow_map_ = false;
    c->shadow_map_z_offset_ = 0.005;
    c->portal_density_ = 2;
    c->portal_intensity_ = 0.5;
    c->beam_noise_scale_ = 3;
    return c;
}

inline std::shared_ptr<object> make_object(const std::string& model, const std::string& label)
{
    auto o = std::make_shared<object>(model);
    o->set_label(label);
    o->set_translation_abs({0.5, -1, 2}, true);
    o->set_rotation_abs({0, 45, 0}, true);
    o->blending_threshold = 0.25;
    o->blending_transition_time = 2.5;
    o->blending_transition_threshold = 40;
    o->blend_mode = 5;
    o->ignore_blending = true;
    o->normal_based_blending = true;
    o->normal_culling = true;
    o->normal_invert = true;
    o->swap_zy = true;
    o->tex_repeat = true;
    o->shadow_check = false;
    o->center_pivot = false;
    o->comp_blend_mode = 7;
    o->convergence = 1.5;
    o->set_calibration_texture_name("grid  with blanks");
    o->display_mode = 2;
    o->hierarchy_mode = 1;
    o->preview_transformation = true;
    o->display_bbox_ = true;
    o->led_panels_count = {8, 4};
    o->led_panels_res = {256, 128};
    o->use_led_panels_res = true;
    return o;
}

} // namespace krel::sg::test
