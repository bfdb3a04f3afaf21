#include "krel/blending/blending_interface.h"
#include "krel/config_singleton_impl.h"
#include "krel/sg/object.h"
#include "krel/sg/render_math.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/timing/clock.h"
#include "tests/krel/sg/scene_raycaster.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <cmath>
#include <gtest/gtest.h>

namespace krel::blending
{
namespace
{

using math::bbox;
using math::matrix_4x4;
using math::vector3d;
using sg::blend_view_record;

// A perspective view from the eye towards the target (y up), as the GL
// builds it: the row-major view-projection.
matrix_4x4 look(const vector3d& eye, const vector3d& target, double fovy_degrees, double aspect)
{
    const vector3d f = math::normalize(target - eye);
    const vector3d s = math::normalize(sg::render_math::cross(f, {0.0, 1.0, 0.0}));
    const vector3d u = sg::render_math::cross(s, f);
    matrix_4x4 view = sg::render_math::identity4();
    for (int k = 0; k < 3; ++k)
    {
        view(0, k) = s[k];
        view(1, k) = u[k];
        view(2, k) = -f[k];
    }
    view(0, 3) = -sg::render_math::dot(s, eye);
    view(1, 3) = -sg::render_math::dot(u, eye);
    view(2, 3) = sg::render_math::dot(f, eye);
    const double t = 1.0 / std::tan(fovy_degrees * 3.14159265358979 / 360.0);
    const double n = 0.1, far = 100.0;
    matrix_4x4 p;
    p(0, 0) = t / aspect;
    p(1, 1) = t;
    p(2, 2) = (far + n) / (n - far);
    p(2, 3) = 2 * far * n / (n - far);
    p(3, 2) = -1.0;
    return p * view;
}

blend_view_record record(int32_t id, const vector3d& eye, const vector3d& target, double fovy = 40.0)
{
    blend_view_record r;
    r.projector_id = id;
    r.view_projection = look(eye, target, fovy, 1.0);
    r.position = eye;
    r.direction = target - eye;
    r.weight = 0.5;
    return r;
}

class dynamic_blending_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
        // The warning's rate limit is process-wide: start a second beyond
        // any earlier test's clock.
        static int64_t start = 10'000'000;
        start += 10'000;
        clock_.set_ms(start);
        model_ = std::make_unique<sg::test::registered_model>(sg::test::make_cube("dyn_cube"));
        a_ = add("a", {0.0, 0.0, 0.0});
        b_ = add("b", {0.2, 0.1, 2.5});
    }
    void TearDown() override
    {
        scene_.reset();
        model_.reset();
        timing::set_clock_source(nullptr);
        config_singleton::instance()->set_toggle(44, false);
        log_capture::TearDown();
    }

    // An object of the cube model (corners at +-1) whose corners are its
    // calibration points 1 to 8, blend mode 6, facing +z.
    sg::object* add(const std::string& label, const vector3d& at)
    {
        auto o = std::make_shared<sg::object>("dyn_cube");
        o->set_label(label);
        o->set_translation_abs(at, false);
        for (int i = 0; i < 8; ++i)
            o->reference_points_.push_back(
                {i + 1, i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0, 0.0, nullptr});
        o->blend_mode = 6;
        o->blending_transition_time = 0.0;
        scene_->add_primitive(o, false);
        return o.get();
    }

    // Messages holding the text, from the mark on.
    int count_logged(const std::string& text) const
    {
        const std::vector<log_message> all = messages();
        int n = 0;
        for (size_t i = mark_; i < all.size(); ++i)
            n += all[i].message.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    void clear_messages() { mark_ = messages().size(); }

    blending_interface& interface() { return scene_->get_key_interface().get_blending_interface(); }
    sg::blend_object_entry& entry(sg::object* o) { return interface().gpu_cache[0][o->id_]; }

    timing::manual_clock clock_;
    std::unique_ptr<sg::test::registered_model> model_;
    std::unique_ptr<sg::scene_graph> scene_ = std::make_unique<sg::scene_graph>();
    sg::object* a_ = nullptr;
    sg::object* b_ = nullptr;
    size_t mark_ = 0;
};

TEST_F(dynamic_blending_test, projected_boxes_match_numpy)
{
    struct row
    {
        vector3d eye, target;
        bool clipped_empty;
    };
    const row rows[] = {
        {{0.5, 0.3, 6.0}, {0.0, 0.0, 0.0}, false},
        {{2.0, 0.5, 3.0}, {1.5, 1.2, 0.0}, false}, // partly outside the image
        {{0.0, 0.0, 6.0}, {8.0, 0.0, 0.0}, true},  // beside the image
        {{0.0, 0.0, 1.5}, {0.0, 0.0, 6.0}, true},  // every corner behind the view
    };
    for (const row& r : rows)
    {
        const blend_view_record rec = record(1, r.eye, r.target);
        krel::test::number_writer in;
        in << "project" << 8;
        for (double v : rec.view_projection.data_)
            in << v;
        for (const sg::reference_point& p : a_->get_world_reference_points(false, false))
            in << p.x << p.y << p.z;
        const std::vector<double> out =
            krel::test::parse_numbers(krel::test::run_python(sg::test::scene_raycaster_py, in.str()));
        ASSERT_EQ(out.size(), 24u);
        bbox expected;
        for (size_t k = 0; k < 8; ++k)
            if (out[k * 3 + 2] > 0.0)
                expected.include({out[k * 3], out[k * 3 + 1]});
        const bbox full = blending_interface::projected_box(rec, *a_, false);
        ASSERT_EQ(full.valid_, expected.valid_);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_NEAR(full.min_[k], expected.min_[k], 1e-7);
            EXPECT_NEAR(full.max_[k], expected.max_[k], 1e-7);
        }
        const bbox clipped = blending_interface::projected_box(rec, *a_, true);
        EXPECT_EQ(clipped.valid_, !r.clipped_empty);
        if (clipped.valid_)
            for (int k = 0; k < 2; ++k)
            {
                EXPECT_NEAR(clipped.min_[k], std::clamp(expected.min_[k], 0.0, 1.0), 1e-7);
                EXPECT_NEAR(clipped.max_[k], std::clamp(expected.max_[k], 0.0, 1.0), 1e-7);
            }
    }
}

TEST_F(dynamic_blending_test, the_best_projector_fades_in_one_step_a_frame)
{
    b_->set_opacity(0.0, false);
    sg::blend_object_entry& e = entry(a_);
    e.views = {record(1, {3.0, 0.0, 3.0}, {0.0, 0.0, 0.0}), record(2, {0.0, 0.0, 5.0}, {0.0, 0.0, 0.0})};
    e.views[0].weight = 1.0;
    e.views[1].weight = 0.0;
    for (int frame = 1; frame <= 70; ++frame)
    {
        interface().dynamic_blending(*scene_);
        ASSERT_EQ(e.selected, 1) << "straight on and fully seen";
        EXPECT_NEAR(e.views[1].weight, std::min(1.0, frame / 60.0), 1e-12);
        EXPECT_NEAR(e.views[0].weight, std::max(0.0, 1.0 - frame / 60.0), 1e-12);
    }
    // A transition time sets the step; opacity 0 or another mode: weights 1.
    a_->blending_transition_time = 0.5;
    e.views[1].weight = 0.0;
    interface().dynamic_blending(*scene_);
    EXPECT_NEAR(e.views[1].weight, 1.0 / 30.0, 1e-12);
    for (const auto& change : std::vector<std::function<void()>>{[&] { a_->set_opacity(0.0, false); },
                                                                 [&] { a_->blend_mode = 0; }})
    {
        a_->set_opacity(1.0, false);
        a_->blend_mode = 6;
        e.views[0].weight = 0.2;
        e.views[1].weight = 0.3;
        change();
        interface().dynamic_blending(*scene_);
        EXPECT_EQ(e.views[0].weight, 1.0);
        EXPECT_EQ(e.views[1].weight, 1.0);
        EXPECT_EQ(e.selected, 1) << "left as it was";
    }
}

TEST_F(dynamic_blending_test, ties_keep_the_first_and_the_bonus_keeps_the_choice)
{
    b_->set_opacity(0.0, false);
    sg::blend_object_entry& e = entry(a_);
    // Mirror images: the same scores.
    e.views = {record(1, {2.0, 0.0, 5.0}, {0.0, 0.0, 0.0}), record(2, {-2.0, 0.0, 5.0}, {0.0, 0.0, 0.0})};
    e.selected = -1;
    interface().dynamic_blending(*scene_);
    EXPECT_EQ(e.selected, 0);
    e.selected = 1;
    a_->blending_transition_threshold = 1.0;
    interface().dynamic_blending(*scene_);
    EXPECT_EQ(e.selected, 1) << "the bonus of the previous choice";

    // Facing away from the normal: no orientation score and no bonus.
    e.views = {record(1, {0.0, 0.0, 5.0}, {0.0, 0.0, 0.0}), record(2, {0.0, 0.0, -5.0}, {0.0, 0.0, 0.0})};
    e.selected = 1;
    a_->blending_transition_threshold = 50.0;
    interface().dynamic_blending(*scene_);
    EXPECT_EQ(e.selected, 0);
}

TEST_F(dynamic_blending_test, a_nearer_dynamic_object_hides_part_of_the_box)
{
    // b stands between the projector and a, covering part of a's box.
    b_->set_scale_abs({0.4, 0.4, 0.4}, false);
    sg::blend_object_entry& e = entry(a_);
    e.views = {record(1, {0.0, 0.0, 8.0}, {0.0, 0.0, 0.0}), record(2, {6.0, 0.0, 6.0}, {0.0, 0.0, 0.0})};
    entry(b_).views = e.views;
    const bbox full = blending_interface::projected_box(e.views[0], *a_, false);
    const bbox seen = blending_interface::projected_box(e.views[0], *a_, true);
    const bbox cover = blending_interface::projected_box(e.views[0], *b_, true);
    const double hidden = bbox::intersection(seen, cover).area();
    ASSERT_GT(hidden, 0.0);
    ASSERT_LT(hidden, seen.area());
    config_singleton::instance()->set_toggle(44, true);
    interface().dynamic_blending(*scene_);
    const std::string expected = "occlusion score : " + [&]
    {
        std::ostringstream s;
        s << (seen.area() - hidden) / full.area();
        return s.str();
    }();
    EXPECT_EQ(count_logged("Obj : \"a\" / PJ : 1 | orientation score : "), 1);
    EXPECT_EQ(count_logged(expected), 1) << expected;

    // A second occluder hiding less: the smaller score counts, not the sum.
    sg::object* c = add("c", {-0.6, -0.2, 3.0});
    c->set_scale_abs({0.2, 0.2, 0.2}, false);
    entry(c).views = e.views;
    clear_messages();
    interface().dynamic_blending(*scene_);
    EXPECT_EQ(count_logged(expected), 1);

    // An occluder id that no longer resolves is reported and skipped.
    interface().gpu_cache[0][9999].views = e.views;
    clear_messages();
    interface().dynamic_blending(*scene_);
    EXPECT_EQ(count_logged("o2 != 0"), 6) << "three objects, two records each";
}

TEST_F(dynamic_blending_test, boxes_without_area_or_points_count_as_unseen)
{
    b_->set_opacity(0.0, false);
    sg::blend_object_entry& e = entry(a_);
    e.views = {record(1, {0.0, 0.0, 8.0}, {0.0, 0.0, 0.0}), record(2, {0.5, 0.0, 8.0}, {0.5, 0.0, 0.0})};
    // Every point on one line through the image: a box of no area.
    for (sg::reference_point& p : a_->reference_points_)
    {
        p.x = 0.0;
        p.z = 0.0;
    }
    interface().dynamic_blending(*scene_);
    for (const blend_view_record& r : e.views)
        EXPECT_TRUE(std::isfinite(r.weight));
    EXPECT_EQ(e.selected, 0) << "both unseen: the orientation decides";

    // No calibration points at all: a warning at most once a second.
    a_->reference_points_.clear();
    interface().dynamic_blending(*scene_);
    interface().dynamic_blending(*scene_);
    EXPECT_EQ(count_logged("Dynamic Blending - no rigid-points for object : a"), 1);
    clock_.advance_ms(999);
    interface().dynamic_blending(*scene_);
    EXPECT_EQ(count_logged("Dynamic Blending - no rigid-points for object : a"), 1);
    clock_.advance_ms(1);
    interface().dynamic_blending(*scene_);
    EXPECT_EQ(count_logged("Dynamic Blending - no rigid-points for object : a"), 2);
}

} // namespace
} // namespace krel::blending
