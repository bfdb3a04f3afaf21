#include "krel/sg/model_manager.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/timed_transition.h"
#include "krel/timing/clock.h"
#include "tests/krel/sg/pose_cases.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace krel::sg
{
namespace
{

using math::affine_3x4;
using math::vector2d;
using math::vector3d;
using test::build;
using test::expect_matrix;
using test::make_cases;
using test::oracle_input;
using test::pose_case;
using test::pose_oracle;
using test::posed_primitive;

using pose_test = krel::test::log_capture;

double angle_difference(double a, double b)
{
    const double d = std::fmod(a - b, 360.0);
    return std::min(std::fabs(d), 360.0 - std::fabs(d));
}

TEST_F(pose_test, matrices_match_an_independent_numpy_composition)
{
    const std::vector<pose_case> cases = make_cases();
    const std::vector<double> truth =
        krel::test::parse_numbers(krel::test::run_python(pose_oracle, oracle_input(cases)));
    ASSERT_EQ(truth.size(), cases.size() * 36);
    const auto nodes = build(cases);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const std::string what = "case " + std::to_string(i);
        const posed_primitive& p = *nodes[i];
        expect_matrix(p.get_local_matrix(true), truth, i * 36, 1e-9, what + " local");
        expect_matrix(p.get_world_matrix(true), truth, i * 36 + 12, 1e-8, what + " world");
        expect_matrix(p.get_world_transform(true), truth, i * 36 + 24, 1e-8, what + " world transform");
        // The inverse undoes the world matrix; points go through it.
        const affine_3x4 product = p.get_world_matrix(false) * p.get_inverse_world_matrix(false);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-9) << what;
        const vector3d point(0.3, -1.2, 2.5);
        const vector3d moved = p.transform_point(point, false);
        for (int r = 0; r < 3; ++r)
        {
            const size_t w = i * 36 + 12 + size_t(r) * 4;
            EXPECT_NEAR(moved[r], truth[w] * 0.3 + truth[w + 1] * -1.2 + truth[w + 2] * 2.5 + truth[w + 3],
                        1e-8);
        }
        // The parent's world matrix: identity for a root or with ipt.
        const affine_3x4 parent_world = p.get_parent_world_matrix(false);
        if (cases[i].parent < 0 || cases[i].ipt)
            EXPECT_EQ(parent_world,
                      []
                      {
                          affine_3x4 m;
                          m.set_identity();
                          return m;
                      }())
                << what;
        else
            expect_matrix(parent_world, truth, size_t(cases[i].parent) * 36 + 12, 1e-8, what + " parent");
        // The world rotation is orthonormal and the translation is the
        // world matrix's.
        math::matrix_3x3 rotation;
        vector3d translation;
        p.get_world_rotation_translation(false, rotation, translation);
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_NEAR(translation[r], truth[i * 36 + 12 + size_t(r) * 4 + 3], 1e-8);
            for (int c = 0; c < 3; ++c)
            {
                double dot = 0;
                for (int k = 0; k < 3; ++k)
                    dot += rotation(k, r) * rotation(k, c);
                EXPECT_NEAR(dot, r == c ? 1.0 : 0.0, 1e-12);
            }
        }
    }
    // Defaults give the identity; a primitive with no parent has the identity
    // as its parent's world matrix.
    null_primitive plain("pose");
    affine_3x4 identity;
    identity.set_identity();
    EXPECT_EQ(plain.get_local_matrix(false), identity);
    EXPECT_EQ(plain.get_world_matrix(false), identity);
    EXPECT_EQ(plain.get_parent_world_matrix(false), identity);
    EXPECT_EQ(plain.get_full_pose(), identity);
}

TEST_F(pose_test, solving_a_local_matrix_gives_back_translation_scale_and_rotation)
{
    const std::vector<pose_case> cases = make_cases();
    const auto nodes = build(cases);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        posed_primitive& p = *nodes[i];
        const affine_3x4 local = p.get_local_matrix(false);
        const affine_3x4 world = p.get_world_matrix(false);
        if (p.swap)
            continue; // the exchange of columns is no rotation to solve
        if (cases[i].axis == vector3d() && cases[i].alpha != 0.0)
            continue; // a zero axis scales by cos(alpha): no rotation to take back
        posed_primitive solved("pose");
        solved.pivot = p.pivot;
        solved.set_axis_rotation(p.get_axis_rotation());
        solved.set_axis_rotation_angle(p.get_axis_rotation_angle(), false);
        solved.scale_freeze_ = p.scale_freeze_;
        solved.set_init_pose(p.get_init_pose());
        solved.set_pose_matrix(p.get_pose_matrix());
        solved.transformation_freeze_ = p.transformation_freeze_;
        solved.set_local_matrix(local, false);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(solved.get_translation_abs()[k], cases[i].t[k], 1e-9) << "case " << i;
            EXPECT_NEAR(solved.get_scale_abs()[k], cases[i].s[k], 1e-9) << "case " << i;
            EXPECT_LT(angle_difference(solved.get_rotation_abs()[k], cases[i].r[k]), 1e-7) << "case " << i;
        }
        // The same through the world matrix under the same parent.
        p.set_translation_abs({}, false);
        p.set_rotation_abs({}, false);
        p.set_world_matrix(world, false);
        const affine_3x4 again = p.get_world_matrix(false);
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(again.data_[k], world.data_[k], 1e-8) << "case " << i;
    }
}

TEST_F(pose_test, rotations_and_the_object_column_exchange)
{
    posed_primitive p("pose");
    p.set_rotation_abs({90, 0, 0}, false);
    const affine_3x4 l = p.get_local_matrix(false);
    EXPECT_NEAR(l(0, 1), 0.0, 1e-15);
    EXPECT_NEAR(l(1, 1), 0.0, 1e-15);
    EXPECT_NEAR(l(2, 1), 1.0, 1e-15) << "local Y maps to world Z";

    // Only an object exchanges columns 1 and 2; the translation stays.
    p.set_rotation_abs({20, 30, 40}, false);
    p.set_translation_abs({1, 2, 3}, false);
    const affine_3x4 plain = p.get_local_matrix(false);
    for (const int32_t type : {int32_t(primitive_type_virtual_camera), int32_t(primitive_type_object)})
    {
        p.type = type;
        p.swap = true;
        const affine_3x4 m = p.get_local_matrix(false);
        for (int r = 0; r < 3; ++r)
        {
            const bool exchanged = type == primitive_type_object;
            EXPECT_EQ(m(r, 0), plain(r, 0));
            EXPECT_EQ(m(r, 1), exchanged ? plain(r, 2) : plain(r, 1)) << type;
            EXPECT_EQ(m(r, 2), exchanged ? plain(r, 1) : plain(r, 2)) << type;
            EXPECT_EQ(m(r, 3), plain(r, 3));
        }
    }
}

TEST_F(pose_test, setters_clamp_reduce_and_update_the_current_key)
{
    null_primitive p("setters");
    primitive_animation_key* key = p.get_keys().get_current_key();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name, "Preset 1");

    p.set_opacity(1.5, true);
    EXPECT_EQ(p.get_opacity(), 1.0);
    EXPECT_EQ(key->opacity, 1.0);
    p.set_opacity(-2, false);
    EXPECT_EQ(p.get_opacity(), 0.0);
    EXPECT_EQ(key->opacity, 1.0) << "no key update asked";

    p.set_rotation_abs({370, -370, 720}, true);
    EXPECT_EQ(p.get_rotation_abs(), vector3d(10, -10, 0));
    EXPECT_EQ(key->rotate, vector3d(10, -10, 0));
    p.set_axis_rotation_angle(-400, true);
    EXPECT_EQ(p.get_axis_rotation_angle(), -40.0);
    EXPECT_EQ(key->axis_rotate_angle, -40.0);
    p.set_translation_abs({1, 2, 3}, true);
    p.set_scale_abs({2, 2, 2}, true);
    EXPECT_EQ(key->translate, vector3d(1, 2, 3));
    EXPECT_EQ(key->scale, vector3d(2, 2, 2));

    // With the auto-save lock on, only the members change.
    p.get_keys().set_auto_save_locked(true);
    p.set_translation_abs({4, 5, 6}, true);
    p.set_opacity(0.5, true);
    EXPECT_EQ(p.get_translation_abs(), vector3d(4, 5, 6));
    EXPECT_EQ(key->translate, vector3d(1, 2, 3));
    EXPECT_EQ(key->opacity, 1.0);
    p.get_keys().set_auto_save_locked(false);
    // Of two keys with the current id the last one is updated.
    p.get_keys().append_key(std::make_unique<primitive_animation_key>("twin", 1));
    p.set_translation_abs({7, 7, 7}, true);
    EXPECT_EQ(p.get_keys().get_key(1)->translate, vector3d(7, 7, 7));
    EXPECT_EQ(key->translate, vector3d(1, 2, 3));

    // Limits ignore negatives; the others clamp.
    const struct
    {
        const char* what;
        std::function<void(double)> set;
        std::function<double()> get;
        double start, input, expected;
    } table[] = {
        {"max_speed_t", [&](double v) { p.set_max_speed_t(v); }, [&] { return p.get_max_speed_t(); }, 5, -1,
         5},
        {"max_acc_t", [&](double v) { p.set_max_acc_t(v); }, [&] { return p.get_max_acc_t(); }, 2, -0.5, 2},
        {"max_speed_r", [&](double v) { p.set_max_speed_r(v); }, [&] { return p.get_max_speed_r(); }, 5, 0,
         0},
        {"max_acc_r", [&](double v) { p.set_max_acc_r(v); }, [&] { return p.get_max_acc_r(); }, 2, -3, 2},
        {"max_speed_s", [&](double v) { p.set_max_speed_s(v); }, [&] { return p.get_max_speed_s(); }, 5, 9,
         9},
        {"max_acc_s", [&](double v) { p.set_max_acc_s(v); }, [&] { return p.get_max_acc_s(); }, 2, -1, 2},
        {"v_fade_time", [&](double v) { p.set_v_fade_time(v); }, [&] { return p.get_v_fade_time(); }, 1, -1,
         0},
        {"v_gauss_norm high", [&](double v) { p.set_v_gauss_norm(v); }, [&] { return p.get_v_gauss_norm(); },
         1, 2, 1},
        {"v_gauss_norm low", [&](double v) { p.set_v_gauss_norm(v); }, [&] { return p.get_v_gauss_norm(); },
         1, -1, 0},
        {"silhouette_opacity", [&](double v) { p.set_silhouette_opacity(v); },
         [&] { return p.get_silhouette_opacity(); }, 0, 3, 1},
        {"silhouette_pj_size", [&](double v) { p.set_silhouette_pj_size(v); },
         [&] { return p.get_silhouette_pj_size(); }, 0, -2, 0},
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(row.get(), row.start) << row.what << " default";
        row.set(row.input);
        EXPECT_EQ(row.get(), row.expected) << row.what;
    }
}

TEST_F(pose_test, values_that_are_not_numbers_never_reach_the_pose)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto parent = std::make_shared<null_primitive>("parent");
    auto child = std::make_shared<null_primitive>("child");
    parent->add_child(child);
    parent->set_translation_abs({1, 2, 3}, true);
    parent->set_scale_abs({2, 2, 2}, true);
    parent->set_rotation_abs({10, 20, 30}, true);
    parent->set_axis_rotation_angle(15, true);
    parent->set_opacity(0.5, true);
    const affine_3x4 world = child->get_world_matrix(false);
    affine_3x4 poisoned;
    poisoned.set_identity();
    poisoned(1, 3) = nan;

    for (const double bad : {nan, inf, -inf})
    {
        parent->set_translation_abs({bad, 0, 0}, true);
        parent->set_scale_abs({1, bad, 1}, true);
        parent->set_rotation_abs({0, 0, bad}, true);
        parent->set_axis_rotation({bad, 1, 1});
        parent->set_axis_rotation_angle(bad, true);
        parent->set_opacity(bad, true);
        parent->set_silhouette_opacity(bad);
    }
    parent->set_init_pose(poisoned);
    parent->set_pose_matrix(poisoned);
    parent->set_local_matrix(poisoned, true);
    child->set_world_matrix(poisoned, true);
    EXPECT_EQ(child->get_world_matrix(false), world) << "every matrix below stays as it was";
    EXPECT_EQ(parent->get_opacity(), 0.5);
    const primitive_animation_key* key = parent->get_keys().get_current_key();
    EXPECT_EQ(key->translate, vector3d(1, 2, 3));
    EXPECT_EQ(key->opacity, 0.5);
    EXPECT_EQ(key->axis_rotate_angle, 15.0);
}

TEST_F(pose_test, resets_and_texture_windows)
{
    null_primitive p("resets");
    p.set_translation_abs({1, 1, 1}, false);
    p.set_axis_rotation({0, 0, 1});
    p.tco_ = {3, 3, 3};
    p.scale_freeze_ = {2, 2, 2};
    affine_3x4 pose;
    pose.set_identity();
    pose(0, 3) = 9;
    p.set_pose_matrix(pose);
    p.set_tex_transfer_start({0.2, 0.3});
    p.reset_transform();
    EXPECT_EQ(p.get_translation_abs(), vector3d());
    EXPECT_EQ(p.get_axis_rotation(), vector3d(1, 1, 1));
    EXPECT_EQ(p.get_tex_transfer_start(), vector2d(0, 0));
    EXPECT_EQ(p.tco_, vector3d(3, 3, 3)) << "the transform reset keeps tco, freeze and poses";
    EXPECT_EQ(p.get_pose_matrix(), pose);
    p.reference_points_.push_back({1, 0, 0, 0});
    p.csbbo_ = {0.5, 0.5};
    p.reset();
    EXPECT_EQ(p.tco_, vector3d());
    EXPECT_EQ(p.scale_freeze_, vector3d(1, 1, 1));
    EXPECT_EQ(p.get_pose_matrix()(0, 3), 0.0);
    EXPECT_TRUE(p.init_pose_unset_);
    EXPECT_TRUE(p.reference_points_.empty());
    EXPECT_EQ(p.csbbo_, vector2d(0, 0));
    p.set_init_pose(pose);
    EXPECT_FALSE(p.init_pose_unset_);
    EXPECT_EQ(p.get_freeze_translation(), vector3d());

    // Texture windows: the members without a model; through the model's
    // texture bounds (or the unit square when normalised) with one.
    p.set_tex_transfer_start({0.1, 0.2});
    p.set_tex_transfer_end({0.6, 0.8});
    EXPECT_EQ(p.get_model_tex_start(), vector2d(0.1, 0.2));
    EXPECT_EQ(p.get_model_tex_end(), vector2d(0.6, 0.8));
    auto model = std::make_shared<model_3d>();
    model->set_name("pose_test textured");
    model->add_texcoord({0.25, 0.5, 0});
    model->add_texcoord({0.75, 1.0, 0});
    model->update_bounds();
    model_manager::instance()->add_model(model);
    p.set_model_name("pose_test textured", false);
    EXPECT_NEAR(p.get_model_tex_start().x(), 0.1 + 0.25 * 0.5, 1e-15);
    EXPECT_NEAR(p.get_model_tex_start().y(), 0.2 + 0.5 * 0.6, 1e-15);
    EXPECT_NEAR(p.get_model_tex_end().x(), 0.1 + 0.75 * 0.5, 1e-15);
    EXPECT_NEAR(p.get_model_tex_end().y(), 0.2 + 1.0 * 0.6, 1e-15);
    p.set_normalize_tex(true);
    EXPECT_EQ(p.get_model_tex_start(), vector2d(0.1, 0.2));
    EXPECT_NEAR(p.get_model_tex_end().x(), 0.6, 1e-15);
    model_manager::instance()->remove_model("pose_test textured");
}

class transition_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }
    timing::manual_clock clock_{50'000};
};

TEST_F(transition_test, values_move_linearly_after_their_delay)
{
    timed_transition t(1.0);
    EXPECT_EQ(t.get_progress(), 1.0);
    t.set_target(1, 0, 0);
    EXPECT_EQ(t.get_value(), 1.0);
    EXPECT_EQ(t.get_progress(), 1.0);

    // 1 -> 0 over 2 s.
    t.set_target(0, 2, 0);
    EXPECT_EQ(t.get_value(), 1.0);
    clock_.advance_ms(1000);
    EXPECT_DOUBLE_EQ(t.get_value(), 0.5);
    clock_.advance_ms(1000);
    EXPECT_EQ(t.get_value(), 0.0);
    clock_.advance_ms(5000);
    EXPECT_EQ(t.get_value(), 0.0);
    EXPECT_GT(t.get_progress(), 1.0) << "the progress is not clamped";

    // With a delay of 1 s: the start value stays for 1 s, then 2 s of movement.
    t.set_target(1, 0, 0);
    t.set_target(0, 2, 1);
    clock_.advance_ms(999);
    EXPECT_EQ(t.get_value(), 1.0);
    EXPECT_EQ(t.get_progress(), 0.0);
    clock_.advance_ms(1001);
    EXPECT_DOUBLE_EQ(t.get_value(), 0.5);
    clock_.advance_ms(1000);
    EXPECT_EQ(t.get_value(), 0.0);

    // The same target again only changes the speed of the running movement.
    t.set_target(1, 0, 0);
    t.set_target(0, 4, 0);
    clock_.advance_ms(1000); // a quarter
    t.set_target(0, 2, 0);
    EXPECT_DOUBLE_EQ(t.get_value(), 0.5) << "one of two seconds, from the original start";

    // A new target mid-way starts from the value reached.
    t.set_target(1, 0, 0);
    t.set_target(0, 2, 0);
    clock_.advance_ms(500); // value 0.75
    t.set_target(1, 1, 0);
    EXPECT_DOUBLE_EQ(t.get_value(), 0.75);
    clock_.advance_ms(500);
    EXPECT_DOUBLE_EQ(t.get_value(), 0.875);
    clock_.advance_ms(500);
    EXPECT_EQ(t.get_value(), 1.0);
}

TEST_F(transition_test, a_delay_without_duration_jumps_when_it_ends)
{
    timed_transition t(1.0);
    t.set_target(0, 0, 2);
    EXPECT_EQ(t.get_progress(), 0.0);
    EXPECT_EQ(t.get_value(), 1.0);
    clock_.advance_ms(1999);
    EXPECT_EQ(t.get_value(), 1.0);
    clock_.advance_ms(1);
    EXPECT_EQ(t.get_progress(), 1.0);
    EXPECT_EQ(t.get_value(), 0.0);
    // A negative duration behaves the same.
    t.set_target(1, -1, 0.5);
    EXPECT_EQ(t.get_value(), 0.0);
    clock_.advance_ms(500);
    EXPECT_EQ(t.get_value(), 1.0);
    EXPECT_TRUE(std::isfinite(t.get_progress()));
}

} // namespace
} // namespace krel::sg
