#include "krel/blending/mask_blending.h"
#include "krel/config_singleton_impl.h"
#include "krel/sg/null_primitive.h"
#include "tests/krel/sg/render_scene.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using math::vector3d;
using test::cast_pixel;

gl::texture_rectangle flat_texture(float r, float g, float b)
{
    const std::vector<float> texels{r, g, b, 1.0f, r, g, b, 1.0f, r, g, b, 1.0f, r, g, b, 1.0f};
    gl::texture_rectangle t(true);
    t.put_data(2, 2, texels.data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);
    return t;
}

// The blend mask colour correction of the projector program.
double mask_correction(double c, double contrast_exponent, double gain, double gamma)
{
    c = c * gain;
    c = c > 0.5 ? 1.0 - 0.5 * std::pow(2.0 * (1.0 - c), contrast_exponent)
                : 0.5 * std::pow(2.0 * c, contrast_exponent);
    return std::pow(c, gamma);
}

class mask_blending_test : public test::render_fixture
{
  protected:
    void SetUp() override
    {
        render_fixture::SetUp();
        prepare_scene();
    }
    void prepare_scene()
    {
        // Blending does not see occluders: the cube stays out of the
        // blending scenes.
        cube_->set_opacity(0.0, false);
        plane_->set_texture(flat_texture(0.8f, 0.6f, 0.4f));
        options().blending_type = blending::blending_type_real_time;
    }
    // A fresh scene of the wall and the cube, as SetUp leaves it.
    void fresh_scene()
    {
        scene_ = std::make_unique<scene_graph>();
        plane_ = add_object("render_plane", "wall", {0.0, 0.0, 0.0});
        cube_ = add_object("render_cube", "box", {0.0, 0.0, 0.75});
        prepare_scene();
    }

    sg_animation_key_interface& keys() { return scene_->get_key_interface(); }
    blending::blending_interface& interface() { return keys().get_blending_interface(); }
    blending::blending_options& options() { return interface().get_options(); }
    blending::gpu_cache_map& cache() { return interface().gpu_cache; }
    void prepare()
    {
        mask_blending::prepare_gpu_cache(interface(), scene_.get(), keys().get_current_state_key());
    }

    std::vector<float> output(projector& p, const blending::blending_parameters_data& data, int side = size)
    {
        projector_output_inputs inputs;
        inputs.texture_data = &data;
        inputs.blending_data = &cache();
        inputs.blending_settings = &options();
        return render_output(p, {}, inputs, side, side);
    }
    // Red: the projector's blend alpha; green: how many projectors light the
    // point.
    std::vector<float> mask(projector& p, int side = size)
    {
        blending::blending_parameters_data data;
        data.alpha_gamma_new = -1.0;
        return output(p, data, side);
    }

    // Checks, at wall points seen by the first projector, that the alphas of
    // the projectors read in their masks add up to one and that the counts
    // are the number of projectors whose image holds the point. The masks are
    // read between pixels (bilinear) in all but the first projector's image:
    // twice the usual size keeps that reading close.
    void expect_sums_to_one(const std::vector<projector*>& group)
    {
        const int side = 2 * size;
        std::vector<std::vector<float>> masks;
        std::vector<math::matrix_4x4> vps;
        for (projector* p : group)
        {
            masks.push_back(mask(*p, side));
            vps.push_back(view_projection(*p));
        }
        const std::vector<cast_pixel> seen = test::render_fixture::cast(vps[0], side, side, {plane_}, 3);
        std::vector<vector3d> points;
        for (const cast_pixel& c : seen)
            if (!c.edge && c.object == 1)
                points.push_back(c.position);

        krel::test::number_writer in;
        in << "blend" << side << side << group.size();
        for (const math::matrix_4x4& vp : vps)
            for (double v : vp.data_)
                in << v;
        for (const std::vector<float>& m : masks)
            for (size_t i = 0; i < m.size(); i += 4)
                in << m[i] << m[i + 1];
        in << points.size();
        for (const vector3d& p : points)
            in << p.x() << p.y() << p.z();
        const std::vector<double> out =
            krel::test::parse_numbers(krel::test::run_python(test::scene_raycaster_py, in.str()));
        const size_t per = group.size() + 2;
        ASSERT_EQ(out.size(), points.size() * per);

        int checked = 0, overlap = 0;
        for (size_t k = 0; k < points.size(); ++k)
        {
            // How many images hold the point, away from their borders.
            int expected = 0;
            bool near_border = false;
            for (const math::matrix_4x4& vp : vps)
            {
                const auto q = render_math::project(vp, points[k]);
                const double x = q[0] / q[3], y = q[1] / q[3];
                const bool inside = std::abs(x) < 1.0 && std::abs(y) < 1.0;
                near_border =
                    near_border || std::abs(std::abs(x) - 1.0) < 0.1 || std::abs(std::abs(y) - 1.0) < 0.1;
                expected += inside ? 1 : 0;
            }
            const double* row = &out[k * per];
            if (near_border || row[per - 1] == 0.0)
                continue;
            EXPECT_NEAR(row[0], 1.0, 0.02) << "point " << k;
            for (size_t v = 0; v < group.size(); ++v)
                if (row[1 + v] != 0.0)
                {
                    EXPECT_EQ(int(row[1 + v]), expected) << "point " << k << " image " << v;
                }
            ++checked;
            overlap += expected > 1 ? 1 : 0;
        }
        EXPECT_GT(checked, 40);
        EXPECT_GT(overlap, 10);
    }

    // A key with extra views (each a copy of the first, moved by `step`).
    static void add_views(projector& p, int count, const vector3d& step)
    {
        projector_animation_key* key = p.get_current_projector_key();
        for (int i = 1; i <= count; ++i)
        {
            view_control v = key->views.front();
            v.frame_(0, 3) += step.x() * i;
            v.frame_(1, 3) += step.y() * i;
            v.frame_(2, 3) += step.z() * i;
            key->views.push_back(v);
        }
    }
};

TEST_F(mask_blending_test, two_overlapping_projectors_sum_to_one)
{
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    projector* b = add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0);
    prepare();
    ASSERT_EQ(cache().size(), 1u);
    ASSERT_EQ(cache().at(0).at(plane_->id_).views.size(), 2u);
    expect_sums_to_one({a, b});
}

TEST_F(mask_blending_test, three_projectors_normal_based_blending_and_a_threshold_sum_to_one)
{
    projector* a = add_projector("a", {-0.7, 0.1, 4}, {-0.7, 0, 0}, {plane_});
    projector* b = add_projector("b", {0.8, -0.1, 3.2}, {0.5, 0, 0}, {plane_}, 34.0);
    projector* c = add_projector("c", {0.0, 1.2, 4.4}, {0.0, 0.4, 0}, {plane_}, 28.0, 1.3);
    prepare();
    expect_sums_to_one({a, b, c});

    plane_->normal_based_blending = true;
    plane_->blending_threshold = 0.4;
    expect_sums_to_one({a, b, c});
}

TEST_F(mask_blending_test, an_object_scaled_to_no_thickness_keeps_its_normal_for_normal_based_blending)
{
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    projector* b = add_projector("b", {0.8, -0.1, 3.5}, {0.6, 0, 0}, {plane_}, 34.0);
    plane_->normal_based_blending = true;
    for (const vector3d& scale : {vector3d{1.0, 1.0, 0.0}, vector3d{-1.0, 1.0, 1.0}})
    {
        SCOPED_TRACE(scale.z() == 0.0 ? "flattened" : "mirrored");
        plane_->set_scale_abs(scale, false);
        prepare();
        expect_sums_to_one({a, b});
    }
}

TEST_F(mask_blending_test, blend_channels_sum_to_one_on_their_own)
{
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    projector* b = add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0);
    projector* c = add_projector("c", {-0.3, 0.4, 3.8}, {-0.4, 0.2, 0}, {plane_});
    projector* d = add_projector("d", {0.7, -0.4, 4.2}, {0.5, -0.2, 0}, {plane_}, 33.0);
    c->blend_channel_ = 1;
    d->blend_channel_ = 1;
    prepare();
    ASSERT_EQ(cache().size(), 2u);
    EXPECT_EQ(cache().at(0).at(plane_->id_).views.size(), 2u);
    EXPECT_EQ(cache().at(1).at(plane_->id_).views.size(), 2u);
    expect_sums_to_one({a, b});
    expect_sums_to_one({c, d});
}

TEST_F(mask_blending_test, the_static_bake_keeps_the_real_time_mask_and_restores_what_it_borrows)
{
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0);
    prepare();
    const std::vector<float> live = mask(*a);

    options().blending_type = blending::blending_type_static;
    a->brightness_ = 0.3;
    a->get_current_projector_key()->twister.set_active(true);
    blending::blending_parameters_data& data = keys().get_current_state_key()->find_key_data(a->id_)->bpd;
    data.alpha_gamma_new = 1.7;
    a->static_snapshot_pending_ = true;
    ASSERT_TRUE(mask_blending::bake_static_mask(*scene_, *a, size, size));

    EXPECT_EQ(a->brightness_, 0.3);
    EXPECT_TRUE(a->get_current_projector_key()->twister.is_active());
    EXPECT_EQ(data.alpha_gamma_new, 1.7);
    EXPECT_EQ(options().blending_type, blending::blending_type_static);
    EXPECT_FALSE(a->static_snapshot_pending_);

    const gl::texture_rectangle& baked = keys().get_current_state_key()->find_key_data(a->id_)->mask_;
    ASSERT_TRUE(a->static_blend_texture_.is_valid());
    EXPECT_EQ(a->static_blend_texture_.get_id(), baked.get_id());
    std::vector<float> texels(size_t(size) * size * 4);
    glBindTexture(GL_TEXTURE_RECTANGLE, baked.get_id());
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    int lit = 0;
    for (size_t i = 0; i < texels.size(); i += 4)
    {
        EXPECT_NEAR(texels[i], live[i], 1e-6) << i / 4;
        EXPECT_EQ(texels[i + 1], live[i + 1]) << i / 4;
        lit += live[i + 1] > 0.0f ? 1 : 0;
    }
    EXPECT_GT(lit, 200);
}

TEST_F(mask_blending_test, mask_correction_and_black_level_follow_the_formula)
{
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0);
    add_projector("c", {0.0, 0.5, 4}, {0.0, 0.3, 0}, {plane_}, 30.0);
    prepare();
    const std::vector<float> m = mask(*a);

    struct row
    {
        double alpha_contrast, alpha_gamma, alpha_blend, black_level, black_level_gamma;
    };
    // The last row: a gamma of 0 leaves the mask uncorrected.
    for (const row& r :
         {row{1.0, 2.2, 1.0, 0.0, 2.0}, row{0.9, 1.8, 1.4, 0.05, 3.0}, row{0.7, 0.0, 2.0, 0.45, 2.9}})
    {
        blending::blending_parameters_data data;
        data.alpha_contrast = r.alpha_contrast;
        data.alpha_gamma_new = r.alpha_gamma;
        data.alpha_blend_1 = r.alpha_blend;
        data.black_level = r.black_level;
        data.black_level_gamma = r.black_level_gamma;
        const std::vector<float> image = output(*a, data);
        const double gamma = r.alpha_gamma != 0.0 ? 1.0 / r.alpha_gamma : 1.0;
        const int limit = int(r.black_level_gamma);
        int checked = 0, raised = 0;
        for (size_t i = 0; i < image.size(); i += 4)
        {
            const double alpha = m[i], count = m[i + 1];
            if (count == 0.0)
                continue;
            const double factor =
                std::clamp(mask_correction(alpha, r.alpha_blend, r.alpha_contrast, gamma), 0.0, 1.0);
            const double video[3] = {0.8, 0.6, 0.4};
            for (int c = 0; c < 3; ++c)
            {
                double expected = video[c] * factor;
                if (count > 0 && count < limit)
                    expected = std::max(expected, r.black_level / count);
                ASSERT_TRUE(std::isfinite(image[i + size_t(c)]));
                EXPECT_NEAR(image[i + size_t(c)], expected, 2e-4) << "pixel " << i / 4 << " channel " << c;
            }
            raised +=
                r.black_level > 0.0 && count < limit && video[2] * factor < r.black_level / count ? 1 : 0;
            ++checked;
        }
        EXPECT_GT(checked, 300);
        if (r.black_level > 0.1)
        {
            EXPECT_GT(raised, 10);
        }
    }
}

TEST_F(mask_blending_test, the_cache_holds_one_record_per_projector_from_the_view_it_outputs_through)
{
    object* sphere = add_object("render_sphere", "ball", {1.0, 1.0, 0.5});
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_, sphere});
    projector* b = add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0);
    add_views(*a, 2, {0.1, 0.0, 0.0});
    // A selected preset links for every view of the key; the wall is linked
    // twice.
    projector_animation_key* key = a->get_current_projector_key();
    key->cur_vc_ = 1;
    fix_data& preset = key->add_fixture_preset();
    preset.linked_ids = {{plane_->id_, false}, {sphere->id_, false}, {plane_->id_, false}};
    prepare();

    const blend_object_entry& wall = cache().at(0).at(plane_->id_);
    ASSERT_EQ(wall.views.size(), 2u);
    const blend_view_record& r = wall.views[0];
    EXPECT_EQ(r.projector_id, a->id_);
    EXPECT_EQ(r.projector_index, 0);
    view_control view = key->views[1];
    view.begin_view(a->get_parent_world_matrix(false));
    EXPECT_EQ(r.view_projection, view.view_projection_matrix_) << "the current view's";
    EXPECT_EQ(r.position, view.get_eye());
    EXPECT_EQ(r.direction, view.get_view_direction());
    EXPECT_TRUE(r.depth_check);
    EXPECT_FALSE(r.has_distortion);
    EXPECT_EQ(r.weight, 1.0);
    EXPECT_EQ(wall.views[1].projector_id, b->id_);
    EXPECT_EQ(wall.views[1].projector_index, 1);
    EXPECT_EQ(cache().at(0).at(sphere->id_).views.size(), 1u);

    // Without a preset, what the current view links; a key without views
    // links nothing.
    key->cur_fd_ = -1;
    key->views[1].fix_data_.linked_ids = {{sphere->id_, false}};
    prepare();
    EXPECT_EQ(cache().at(0).at(plane_->id_).views.size(), 1u);
    EXPECT_EQ(cache().at(0).at(sphere->id_).views.size(), 1u);
    key->views.clear();
    prepare();
    EXPECT_EQ(cache().at(0).count(sphere->id_), 0u);
    EXPECT_FALSE(mask_blending::projector_takes_part(scene_.get(), a));
}

TEST_F(mask_blending_test, keys_of_several_views_weights_and_mismatched_aspects_sum_to_one)
{
    // Alone on the wall, a projector whose key holds three views gives all
    // of the light wherever it lights the wall.
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    add_views(*a, 2, {0.15, 0.05, 0.0});
    a->get_current_projector_key()->cur_vc_ = 1;
    prepare();
    const std::vector<float> alone = mask(*a);
    int lit = 0;
    for (size_t i = 0; i < alone.size(); i += 4)
        if (alone[i + 1] > 0.0f)
        {
            ++lit;
            EXPECT_EQ(alone[i], 1.0f) << "pixel " << i / 4;
            EXPECT_EQ(alone[i + 1], 1.0f) << "pixel " << i / 4;
        }
    EXPECT_GT(lit, 300);

    struct row
    {
        const char* what;
        double contrast_a, contrast_b, aspect_a, aspect_b;
        int views_a, views_b, current_a;
    };
    for (const row& r : {row{"three views and one", 1.0, 1.0, 1.0, 1.0, 3, 1, 2},
                         row{"weights other than 1", 0.6, 0.35, 1.0, 1.0, 3, 1, 0},
                         row{"mismatched aspects", 0.8, 1.0, 16.0 / 9.0, 4.0 / 3.0, 1, 3, 0}})
    {
        SCOPED_TRACE(r.what);
        fresh_scene();
        projector* p = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_}, 30.0, r.aspect_a);
        projector* q = add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0, r.aspect_b);
        add_views(*p, r.views_a - 1, {0.1, 0.05, 0.0});
        add_views(*q, r.views_b - 1, {-0.1, 0.0, 0.1});
        p->get_current_projector_key()->cur_vc_ = r.current_a;
        p->contrast_ = r.contrast_a;
        q->contrast_ = r.contrast_b;
        prepare();
        expect_sums_to_one({p, q});
    }
}

TEST_F(mask_blending_test, only_objects_that_take_part_in_blending_get_records)
{
    auto group = std::make_shared<null_primitive>("group");
    scene_->add_primitive(group, false);
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {cube_});
    a->get_view_control().fix_data_.linked_ids.push_back({-1, false});
    a->get_view_control().fix_data_.linked_ids.push_back({9999, false});
    a->get_view_control().fix_data_.linked_ids.push_back({group->id_, false});
    projector* b = add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0);
    cube_->set_opacity(1.0, false);

    struct row
    {
        int32_t blend_mode;
        bool blocker;
        bool record;
    };
    const row rows[] = {{0, false, true},  {2, false, true},  {4, false, true},
                        {6, false, true},  {1, false, false}, {3, false, false},
                        {5, false, false}, {0, true, false},  {6, true, false}};
    for (const row& r : rows)
    {
        cube_->blend_mode = r.blend_mode;
        a->get_view_control().fix_data_.linked_ids.front().blocker = r.blocker;
        prepare();
        const bool has = cache().count(0) != 0 && cache().at(0).count(cube_->id_) != 0;
        EXPECT_EQ(has, r.record) << r.blend_mode << " " << r.blocker;
        EXPECT_EQ(mask_blending::projector_takes_part(scene_.get(), a), r.record);
        // The next participant's index counts participants only.
        EXPECT_EQ(cache().at(0).at(plane_->id_).views.front().projector_index, r.record ? 1 : 0);
        EXPECT_EQ(cache().at(0).size(), r.record ? 2u : 1u);
    }

    // No state key: an empty cache. A key without views links nothing, even
    // through a selected preset.
    mask_blending::prepare_gpu_cache(interface(), scene_.get(), nullptr);
    EXPECT_TRUE(cache().empty());
    projector_animation_key* key = b->get_current_projector_key();
    fix_data& preset = key->add_fixture_preset();
    preset.linked_ids = {{plane_->id_, false}};
    key->views.clear();
    EXPECT_FALSE(mask_blending::projector_takes_part(scene_.get(), b));
    // A current key that is not a projector key.
    a->get_keys().set_current_id(77);
    EXPECT_FALSE(mask_blending::projector_takes_part(scene_.get(), a));
    prepare();
    EXPECT_TRUE(cache().empty());
}

TEST_F(mask_blending_test, a_rebuild_keeps_selection_and_weights_by_position)
{
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    projector* b = add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0);
    prepare();
    blend_object_entry& entry = cache().at(0).at(plane_->id_);
    entry.views[0].weight = 0.3;
    entry.views[1].weight = 0.7;
    entry.selected = 1;
    // One projector fewer: position 0 (now b's record) keeps position 0's
    // weight.
    a->set_opacity(1.0, false);
    a->get_view_control().fix_data_.linked_ids.clear();
    prepare();
    const blend_object_entry& rebuilt = cache().at(0).at(plane_->id_);
    ASSERT_EQ(rebuilt.views.size(), 1u);
    EXPECT_EQ(rebuilt.views[0].projector_id, b->id_);
    EXPECT_EQ(rebuilt.views[0].weight, 0.3);
    EXPECT_EQ(rebuilt.selected, 1);

    // A new entry starts from the projector's contrast, a file value kept
    // within [0, 1].
    struct row
    {
        double contrast, weight;
    };
    for (const row& r : {row{0.4, 0.4}, row{1.7, 1.0}, row{-0.5, 0.0}, row{std::nan(""), 1.0}})
    {
        cache().clear();
        b->contrast_ = r.contrast;
        prepare();
        EXPECT_EQ(cache().at(0).at(plane_->id_).views[0].weight, r.weight) << r.contrast;
        EXPECT_EQ(cache().at(0).at(plane_->id_).selected, 0);
    }
}

TEST_F(mask_blending_test, records_of_distorting_lenses_carry_the_recorded_matrices)
{
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    auto& calibration = a->get_view_control().get_calibration_interface();
    calibration.lens_K1 = 0.1;
    calibration.lens_K2 = -0.03;
    calibration.lens_type = 1;
    prepare();
    const blend_view_record& r = cache().at(0).at(plane_->id_).views.at(0);
    EXPECT_TRUE(r.has_distortion);
    EXPECT_TRUE(r.fisheye);
    EXPECT_EQ(r.lens_k1, 0.1);
    EXPECT_EQ(r.lens_k2, -0.03);
    const view_control& view = a->get_view_control();
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ(r.modelview[k], view.modelview_matrix_[size_t(k)]);
        EXPECT_EQ(r.projection[k], view.projection_matrix_[size_t(k)]);
    }
}

TEST_F(mask_blending_test, the_frame_update_rebuilds_only_for_real_time_blending)
{
    projector* a = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0}, {plane_});
    a->static_blend_texture_ = flat_texture(1, 1, 1);
    plane_->coverage_quad.set_vertex(2, {0.5, 0.5});
    scene_->clear_modified();

    options().blending_type = blending::blending_type_static;
    cache()[5][77].selected = 3;
    scene_->request_blending_update();
    mask_blending::update(*scene_);
    EXPECT_EQ(cache().count(5), 1u) << "not rebuilt";
    EXPECT_TRUE(a->static_blend_texture_.is_valid());
    EXPECT_EQ(plane_->coverage_quad.get_vertex(2), (math::vector2d{1.0, 1.0}));
    EXPECT_FALSE(scene_->blending_update_pending());

    options().blending_type = blending::blending_type_real_time;
    mask_blending::update(*scene_);
    EXPECT_EQ(cache().count(5), 1u) << "nothing pending";
    scene_->request_blending_update();
    mask_blending::update(*scene_);
    EXPECT_EQ(cache().count(5), 0u);
    EXPECT_EQ(cache().at(0).count(plane_->id_), 1u);
    EXPECT_FALSE(a->static_blend_texture_.is_valid()) << "real-time blending uses no static masks";
}

TEST_F(mask_blending_test, more_records_than_the_program_holds_keep_the_local_projector)
{
    projector* first = nullptr;
    for (int i = 0; i < 36; ++i)
    {
        projector* p =
            add_projector("many", {-0.6 + 0.01 * i, 0.1, 4}, {-0.6 + 0.01 * i, 0, 0}, {plane_});
        first = first ? first : p;
    }
    projector* local = add_projector("local", {0.6, -0.1, 4}, {0.6, 0, 0}, {plane_}, 34.0);
    prepare();
    ASSERT_EQ(cache().at(0).at(plane_->id_).views.size(), 37u);

    renderer().load_programs();
    view_control& view = local->get_view_control();
    view.begin_view_with_pose(local->get_parent_world_matrix(false), view.get_pose());
    renderer().set_shader_reference_parameters(plane_, view, true, render_math::identity4(), nullptr,
                                               &cache(), &options(), local);
    const GLuint program = renderer().projector_render_fp.get_program_name();
    const auto uniform = [&](const char* name)
    {
        std::array<float, 4> v{};
        glGetUniformfv(program, glGetUniformLocation(program, name), v.data());
        return v;
    };
    EXPECT_EQ(uniform("blend_params_3"), (std::array<float, 4>{31.0f, 1.0f, 32.0f, 1.0f}));
    const vector3d eye = local->get_view_control().get_eye();
    EXPECT_EQ(uniform("pov_center[31]"),
              (std::array<float, 4>{float(eye.x()), float(eye.y()), float(eye.z()), 1.0f}));
    EXPECT_EQ(uniform("pov_center[0]")[0], float(first->get_view_control().get_eye().x()));

    // An empty record list sets only the zero count.
    cache().at(0).at(plane_->id_).views.clear();
    renderer().set_shader_reference_parameters(plane_, view, true, render_math::identity4(), nullptr,
                                               &cache(), &options(), local);
    EXPECT_EQ(uniform("blend_params_3"), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(uniform("pov_center[31]")[3], 1.0f) << "left as it was";
}

TEST_F(mask_blending_test, only_the_first_four_shadow_boxes_take_their_share_from_a_projector)
{
    projector* a = add_projector("a", {-1.5, 0, 4}, {-1.5, 0, 0}, {plane_});
    add_projector("b", {0, 0, 4}, {0, 0, 0}, {plane_});
    // Five small boxes of blend mode 4 just in front of b, out of a's view,
    // each shadowing a spot of the wall from b where the two images overlap.
    const double spot_x = -0.8;
    const std::vector<double> spots_y{-0.8, -0.4, 0.0, 0.4, 0.8};
    for (double y : spots_y)
    {
        object* box = add_object("render_cube", "shadow", {spot_x / 4.0, y / 4.0, 3.0});
        box->set_scale_abs({0.04, 0.04, 0.04}, false);
        box->blend_mode = 4;
    }
    prepare();
    const std::vector<float> m = mask(*a);
    EXPECT_EQ(renderer().get_shadow_box_count(), 4) << "the program holds four";

    // In the shadow of the first four boxes only a lights the wall: all of
    // the light is a's. The fifth box is not uploaded: b still lights there.
    const math::matrix_4x4 vp = view_projection(*a);
    for (size_t k = 0; k < spots_y.size(); ++k)
    {
        const auto q = render_math::project(vp, {spot_x, spots_y[k], 0.0});
        const int x = int((q[0] / q[3] + 1.0) / 2.0 * size), y = int((q[1] / q[3] + 1.0) / 2.0 * size);
        const float* at = &m[(size_t(y) * size + size_t(x)) * 4];
        if (k < 4)
        {
            EXPECT_EQ(at[0], 1.0f) << "box " << k;
            EXPECT_EQ(at[1], 1.0f) << "box " << k;
        }
        else
        {
            EXPECT_LT(at[0], 0.9f);
            EXPECT_EQ(at[1], 2.0f);
        }
    }
    EXPECT_TRUE(errors().empty()) << (errors().empty() ? "" : errors().front());
}

TEST_F(mask_blending_test, every_record_reads_its_own_projectors_shadow_tile_whatever_order_outputs_draw_in)
{
    config_singleton* config = config_singleton::instance();
    const bool was = config->get_toggle(64);
    config->set_toggle(64, true);
    // The same scene drawn with a's output first, then with b's first: a's
    // mask may not depend on that order (the blender's tiles follow it, the
    // records follow the scene).
    const auto masks = [&](bool a_first)
    {
        fresh_scene();
        cube_->set_opacity(1.0, false);
        cube_->blend_mode = 5;
        cube_->set_scale_abs({0.6, 0.6, 0.6}, false);
        projector* a = add_projector("a", {-1.0, 0.3, 4}, {-0.3, 0, 0}, {plane_});
        projector* b = add_projector("b", {1.2, -0.2, 4}, {0.3, 0.1, 0}, {plane_}, 34.0);
        a->projector_resolution_ = {size, size};
        b->projector_resolution_ = {size, size};
        prepare();
        for (int round = 0; round < 4; ++round)
            for (projector* p : a_first ? std::vector<projector*>{a, b} : std::vector<projector*>{b, a})
                mask(*p);
        EXPECT_EQ(renderer().get_shadow_blender().get_slots().at(b->id_), a_first ? 1 : 0);
        std::vector<float> both = mask(*a);
        const std::vector<float> of_b = mask(*b);
        both.insert(both.end(), of_b.begin(), of_b.end());
        return both;
    };
    const std::vector<float> in_order = masks(true);
    const std::vector<float> reversed = masks(false);
    config->set_toggle(64, was);
    ASSERT_EQ(in_order.size(), reversed.size());
    int differing = 0, lit = 0;
    for (size_t i = 0; i < in_order.size(); i += 4)
    {
        differing += std::abs(in_order[i] - reversed[i]) > 1e-4f || in_order[i + 1] != reversed[i + 1];
        lit += in_order[i + 1] > 0.0f;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 20) << "the shadow fields let light through somewhere";
}

} // namespace
} // namespace krel::sg
