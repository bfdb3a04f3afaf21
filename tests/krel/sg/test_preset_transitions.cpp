#include "krel/sg/led/led_processor.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_renderer.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <memory>

namespace krel::sg
{
namespace
{

using math::vector3d;

class preset_transition_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
        clock_.set_ms(start_ms);
        scene_ = std::make_unique<scene_graph>();
        auto p = std::make_shared<projector>("");
        scene_->add_primitive(p, false);
        projector_ = p.get();
        auto n = std::make_shared<null_primitive>("n");
        scene_->add_primitive(n, false);
        node_ = n.get();
        changes_ = scene_->get_changed_signal().connect([this] { ++changed_; });
        moves_ = scene_->get_primitives_moved_signal().connect([this] { ++moved_; });
    }
    void TearDown() override
    {
        changes_.reset();
        moves_.reset();
        scene_.reset();
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }

    sg_animation_key_interface& keys() { return scene_->get_key_interface(); }
    void at(double seconds) { clock_.set_ms(start_ms + int64_t(seconds * 1000.0)); }
    void step(double seconds)
    {
        at(seconds);
        keys().update_transitions();
    }

    preset_transition device(double out, double hold, double in, double from, double to)
    {
        preset_transition t;
        t.primitive_id = projector_->id_;
        t.start_time = double(start_ms);
        t.fade_out_time = out;
        t.hold_time = hold;
        t.fade_in_time = in;
        t.start_level = from;
        t.target_level = to;
        t.target_key_id = projector_->get_keys().get_current_id();
        return t;
    }

    static constexpr int64_t start_ms = 5'000'000;
    timing::manual_clock clock_;
    std::unique_ptr<scene_graph> scene_;
    projector* projector_ = nullptr;
    null_primitive* node_ = nullptr;
    int changed_ = 0;
    int moved_ = 0;
    std::unique_ptr<signal<>::token> changes_;
    std::unique_ptr<signal<>::token> moves_;
};

TEST_F(preset_transition_test, a_device_dims_out_switches_while_dark_and_dims_in)
{
    keys().add_transition(device(1.0, 0.5, 2.0, 0.8, 0.6));
    const auto& list = keys().get_transitions();

    step(0.25);
    EXPECT_DOUBLE_EQ(projector_->contrast_, 0.6);
    EXPECT_FALSE(list.at(0).applied);

    projector_->static_snapshot_pending_ = false;
    step(1.0);
    EXPECT_EQ(projector_->contrast_, 0.0);
    EXPECT_TRUE(list.at(0).applied);
    EXPECT_TRUE(projector_->static_snapshot_pending_);

    // At the end of the hold the device is still dark and applied again.
    projector_->static_snapshot_pending_ = false;
    step(1.5);
    EXPECT_EQ(projector_->contrast_, 0.0);
    EXPECT_TRUE(projector_->static_snapshot_pending_);

    projector_->static_snapshot_pending_ = false;
    step(2.5);
    EXPECT_DOUBLE_EQ(projector_->contrast_, 0.3);
    EXPECT_FALSE(projector_->static_snapshot_pending_) << "applied once in the fade-in";

    step(3.6);
    EXPECT_DOUBLE_EQ(projector_->contrast_, 0.6);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved_, 5) << "one moved signal per step with transitions";
    EXPECT_EQ(changed_, 0) << "the tree itself did not change";
    step(4.0);
    EXPECT_EQ(moved_, 5);
}

TEST_F(preset_transition_test, a_device_without_times_finishes_at_once_on_its_preset)
{
    projector_animation_key* key = projector_->get_current_projector_key();
    fix_data& first = key->add_fixture_preset();
    fix_data& second = key->add_fixture_preset();
    second.pe.set_identity();
    second.pe(0, 3) = 2.5;
    second.pee = 0.25;
    const int32_t second_id = second.id;
    (void)first;
    key->cur_fd_ = -1;

    preset_transition t = device(0.0, 0.0, 0.0, 1.0, 0.7);
    t.target_preset = second_id;
    keys().add_transition(t);
    projector_->static_snapshot_pending_ = false;
    step(0.001);
    EXPECT_DOUBLE_EQ(projector_->contrast_, 0.7);
    EXPECT_TRUE(keys().get_transitions().empty());
    EXPECT_EQ(key->cur_fd_, 1);
    const auto& calibration = key->get_current_view_control()->get_calibration_interface();
    EXPECT_EQ(calibration.pose_transform(0, 3), 2.5);
    EXPECT_EQ(calibration.p_err, 0.25);
    EXPECT_TRUE(projector_->static_snapshot_pending_);
}

TEST_F(preset_transition_test, other_primitives_glide_with_an_eased_curve)
{
    node_->set_max_speed_t(0.0);
    node_->set_max_speed_r(2.0);
    node_->set_max_speed_s(4.0);
    preset_transition t;
    t.primitive_id = node_->id_;
    t.start_time = double(start_ms);
    t.target_translation = {1.0, 2.0, 3.0};
    t.start_rotation = {10.0, 0.0, 0.0};
    t.target_rotation = {90.0, 40.0, -20.0};
    t.start_scale = {1.0, 1.0, 1.0};
    t.target_scale = {3.0, 1.0, 0.5};
    t.start_axis_angle = 0.0;
    t.target_axis_angle = 60.0;
    t.start_level = 1.0;
    t.target_level = 0.0;
    t.fade_out_time = 1.0;
    keys().add_transition(t);

    step(0.5);
    // Translation has no duration: there at once.
    EXPECT_EQ(node_->get_translation_abs(), (vector3d{1.0, 2.0, 3.0}));
    const auto ease = [](double u) { return 3 * u * u - 2 * u * u * u; };
    EXPECT_NEAR(node_->get_rotation_abs().x(), 10.0 + 80.0 * ease(0.25), 1e-9);
    EXPECT_NEAR(node_->get_axis_rotation_angle(), 60.0 * ease(0.25), 1e-9);
    EXPECT_NEAR(node_->get_scale_abs().x(), 1.0 + 2.0 * ease(0.125), 1e-9);
    EXPECT_NEAR(node_->get_opacity(), 1.0 - ease(0.5), 1e-9);
    EXPECT_EQ(keys().get_transitions().size(), 1u);

    step(2.0);
    EXPECT_EQ(node_->get_rotation_abs(), (vector3d{90.0, 40.0, -20.0}));
    EXPECT_EQ(node_->get_opacity(), 0.0);
    EXPECT_EQ(keys().get_transitions().size(), 1u) << "the scale takes four seconds";
    step(4.0);
    EXPECT_EQ(node_->get_scale_abs(), (vector3d{3.0, 1.0, 0.5}));
    EXPECT_TRUE(keys().get_transitions().empty());
}

TEST_F(preset_transition_test, lost_primitives_drop_out_and_finishing_removes_one_of_an_id)
{
    preset_transition lost;
    lost.primitive_id = 4242;
    keys().add_transition(lost);
    keys().add_transition(device(0.0, 0.0, 0.0, 1.0, 0.5));
    keys().add_transition(device(10.0, 0.0, 0.0, 1.0, 0.9));
    step(0.01);
    ASSERT_EQ(keys().get_transitions().size(), 1u);
    EXPECT_EQ(keys().get_transitions()[0].fade_out_time, 10.0) << "the later transition of the id stays";
    EXPECT_NEAR(projector_->contrast_, (1.0 - 0.001) * 1.0, 1e-12) << "the list is stepped in order";
}

TEST_F(preset_transition_test, an_led_processor_dims_out_switches_keys_while_dark_and_dims_in)
{
    auto made = std::make_shared<led_processor>("LED Processor");
    scene_->add_primitive(made, false);
    led_processor& led = *made;
    const int32_t first = led.get_keys().get_current_id();
    const int32_t second = led.get_keys().add_key("Wall B");
    led.get_keys().set_current_id(first);
    led.contrast = 0.8;

    // A scene preset that puts the processor on its second key.
    keys().pfod_ = 1.0;
    keys().pbd_ = 0.5;
    keys().pfid_ = 2.0;
    keys().create_scene_preset("B");
    scene_state_key* preset = keys().get_current_state_key();
    ASSERT_NE(preset, nullptr);
    sg_animation_key_data* entry = preset->find_key_data(led.id_);
    ASSERT_NE(entry, nullptr);
    entry->primitive_animation_key_id = second;
    entry->fix_preset_id = 7;
    keys().apply_scene_preset(preset->id_);
    const auto of_led = [&]
    {
        std::vector<preset_transition*> found;
        for (preset_transition& t : keys().get_transitions())
            if (t.primitive_id == led.id_)
                found.push_back(&t);
        return found;
    };
    ASSERT_EQ(of_led().size(), 1u);
    const preset_transition& t = *of_led().front();
    EXPECT_EQ(t.target_key_id, second);
    EXPECT_EQ(t.target_preset, -1) << "an LED key has no fixture presets";
    EXPECT_EQ(t.start_level, 0.8);

    step(0.5);
    EXPECT_DOUBLE_EQ(led.contrast, 0.4);
    EXPECT_EQ(led.get_keys().get_current_id(), first);
    EXPECT_EQ(led.get_translation_abs(), (vector3d{})) << "an LED processor does not glide";
    step(1.2);
    EXPECT_EQ(led.contrast, 0.0);
    EXPECT_EQ(led.get_keys().get_current_id(), second) << "switched while dark";

    // Recalled again half-way through the fade-in: one record, fading out
    // from the level reached.
    step(2.5);
    EXPECT_DOUBLE_EQ(led.contrast, 0.4);
    keys().add_transition(&led, entry, 1.0, 0.0, 1.0);
    ASSERT_EQ(of_led().size(), 1u);
    EXPECT_DOUBLE_EQ(of_led().front()->start_level, 0.4);
    EXPECT_DOUBLE_EQ(of_led().front()->target_level, 0.8);

    step(4.6);
    EXPECT_DOUBLE_EQ(led.contrast, 0.8);
    EXPECT_EQ(led.get_keys().get_current_id(), second);
    EXPECT_TRUE(of_led().empty());
}

TEST_F(preset_transition_test, the_frame_update_runs_its_steps_in_order)
{
    scene_->clear_modified();
    scene_->clear_blending_update_pending();
    changed_ = 0;
    scene_->update();
    EXPECT_EQ(changed_, 0) << "no change, no signal";

    // Two changes in one frame: one signal and a blending update.
    auto a = std::make_shared<null_primitive>("a");
    auto b = std::make_shared<null_primitive>("b");
    scene_->add_primitive(a, false);
    scene_->add_primitive(b, false);
    scene_->update();
    EXPECT_EQ(changed_, 1);
    EXPECT_FALSE(scene_->blending_update_pending()) << "done by the update";

    // A running opacity fade keeps the depth maps redrawn.
    scene_->get_renderer().update_depth_maps({}, {}, false);
    EXPECT_FALSE(scene_->get_renderer().are_depth_maps_dirty());
    node_->opacity_.set_target(0.0, 2.0, 0.0);
    scene_->update();
    EXPECT_TRUE(scene_->get_renderer().are_depth_maps_dirty());

    // The transitions run first: their change is seen by the same update.
    keys().add_transition(device(0.0, 0.0, 0.0, 1.0, 0.4));
    at(0.01);
    moved_ = 0;
    scene_->update();
    EXPECT_EQ(projector_->contrast_, 0.4);
    EXPECT_EQ(moved_, 1);
}

TEST_F(preset_transition_test, scene_presets_start_with_one_static_preset)
{
    scene_graph fresh;
    sg_animation_key_interface& k = fresh.get_key_interface();
    ASSERT_EQ(k.get_state_keys().size(), 1u);
    EXPECT_EQ(k.get_state_keys()[0].name_, "Scene Preset 0");
    EXPECT_EQ(k.get_current_id(), 0);
    EXPECT_EQ(k.get_blending_interface().get_options().blending_type, blending::blending_type_static);
    EXPECT_EQ(k.get_blending_interface().get_options().offered_types, std::set<int32_t>{8});

    // Added primitives get an entry in every preset; a new preset copies the
    // current one's entries under the lowest free id.
    auto p = std::make_shared<projector>("");
    fresh.add_primitive(p, false);
    k.create_scene_preset("");
    ASSERT_EQ(k.get_state_keys().size(), 2u);
    EXPECT_EQ(k.get_current_id(), 1);
    EXPECT_EQ(k.get_state_keys()[1].name_, "Scene Preset 1");
    ASSERT_NE(k.get_current_state_key()->find_key_data(p->id_), nullptr);
    k.create_scene_preset("Stage");
    EXPECT_EQ(k.get_current_state_key()->name_, "Stage");

    // Static blending asks every projector for a new mask.
    p->static_snapshot_pending_ = false;
    k.refresh_blending();
    EXPECT_TRUE(p->static_snapshot_pending_);

    std::ostringstream text;
    k.get_current_state_key()->find_key_data(p->id_)->write(text);
    EXPECT_EQ(text.str().rfind("<sakd>\n<sg_id>\n" + std::to_string(p->id_) + "\n</sg_id>\n", 0), 0u);
    EXPECT_NE(text.str().find(
                  "\n</bpd>\n<is>\n<input_settings>\n<camera>\n<zarn_input_settings>\n<gain>\n0\n</gain>"),
              std::string::npos);
    EXPECT_NE(text.str().find("</reconstruction>\n</input_settings>\n\n</is>\n</sakd>\n"), std::string::npos);
}

} // namespace
} // namespace krel::sg
