// The scene render effect on a real llvmpipe context. The layer picture is a
// coordinate image (each texel holds its own position), so every read-back
// pixel tells where in the picture it was sampled; the expected positions
// come from projecting the same surface points through the same camera on
// the CPU (the ray caster for the preview, the projection rules for the
// bakes).
#include "krel/config_singleton_impl.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/velkran_fx_impl.h"
#include "tests/krel/media/fx/fx_test_support.h"
#include "tests/krel/sg/render_scene.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::media::fx
{
namespace
{

using math::vector3d;

constexpr int image_size = 64;
constexpr double cube_half = 0.5;
constexpr double pi = 3.14159; // the baking programs' own value
// The cube's faces are laid out in a 3 x 2 atlas, each cell inset by this.
constexpr double atlas_inset = 0.02;

// A box whose faces each own one cell of a 3 x 2 texture atlas (face k =
// axis * 2 + (side > 0) in cell (k % 3, k / 3)), so that its bake shows
// every face apart.
std::shared_ptr<sg::model_3d> make_atlas_box(const std::string& name, double half)
{
    auto m = std::make_shared<sg::model_3d>();
    m->set_name(name);
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2)
        {
            const int face = axis * 2 + (side > 0 ? 1 : 0);
            const double ox = (face % 3) / 3.0, oy = (face / 3) / 2.0;
            const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            vector3d normal;
            normal[axis] = side;
            const int first = m->vertex_count();
            const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
            {
                vector3d p;
                p[axis] = side * half;
                p[a1] = c[0] * half;
                p[a2] = c[1] * half;
                m->add_vertex(p);
                m->add_normal(normal);
                m->add_texcoord({ox + atlas_inset + (c[0] + 1) / 2 * (1.0 / 3 - 2 * atlas_inset),
                                 oy + atlas_inset + (c[1] + 1) / 2 * (0.5 - 2 * atlas_inset), 0.0});
            }
            if (side > 0)
                m->add_face(first, first + 1, first + 2, first + 3);
            else
                m->add_face(first, first + 3, first + 2, first + 1);
        }
    sg::test::wedges_per_vertex(*m);
    m->update_bounds();
    return m;
}

// The surface point (local to the box) that the atlas places at texture
// coordinate (u, v); false between and near the cells' edges.
bool atlas_point(double u, double v, vector3d& point, int& face)
{
    const int cx = int(std::floor(u * 3)), cy = int(std::floor(v * 2));
    if (cx < 0 || cx > 2 || cy < 0 || cy > 1)
        return false;
    const double a = (u - cx / 3.0 - atlas_inset) / (1.0 / 3 - 2 * atlas_inset);
    const double b = (v - cy / 2.0 - atlas_inset) / (0.5 - 2 * atlas_inset);
    if (a < 0.04 || a > 0.96 || b < 0.04 || b > 0.96)
        return false;
    face = cy * 3 + cx;
    const int axis = face / 2, side = face % 2 ? 1 : -1;
    point = {};
    point[axis] = side * cube_half;
    point[(axis + 1) % 3] = (2 * a - 1) * cube_half;
    point[(axis + 2) % 3] = (2 * b - 1) * cube_half;
    return true;
}

// Each texel holds its own coordinates (0..1), blue 0.5 and alpha 0.8.
gl::texture_rectangle coordinate_image()
{
    return test::make_texture(image_size, image_size,
                              test::make_floats(image_size, image_size,
                                                [](int x, int y) -> test::rgba {
                                                    return {(float(x) + 0.5f) / image_size,
                                                            (float(y) + 0.5f) / image_size, 0.5f, 0.8f};
                                                }));
}

class velkran_fx_test : public sg::test::render_fixture
{
  protected:
    void SetUp() override
    {
        render_fixture::SetUp();
        fx_factory::instance()->register_effects();
        fx_factory::instance()->set_scene_graph(scene_.get());
        atlas_model_ = std::make_unique<sg::test::registered_model>(make_atlas_box("velkran_atlas_box", cube_half));
        box_ = add_object("velkran_atlas_box", "atlas box", {0.0, 0.0, 0.75});
        input_ = std::make_unique<gl::texture_rectangle>(coordinate_image());
    }

    void TearDown() override
    {
        config_singleton::instance()->set_vp_transformation_delay(0);
        input_.reset();
        fx_factory::instance()->set_scene_graph(nullptr);
        fx_factory::release_programs();
        render_fixture::TearDown();
    }

    std::unique_ptr<velkran_fx> make_effect()
    {
        std::unique_ptr<light_fx> made = fx_factory::instance()->create_fx("velkran_fx");
        auto* effect = dynamic_cast<velkran_fx*>(made.get());
        EXPECT_NE(effect, nullptr);
        made.release();
        return std::unique_ptr<velkran_fx>(effect);
    }

    // One frame of the effect into a fresh target cleared to `clear`.
    std::vector<float> run(velkran_fx& effect, int size_x = size, int size_y = size,
                           std::array<float, 4> clear = {0, 0, 0, 0})
    {
        sg::test::float_target target(size_x, size_y);
        target.begin(clear);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        effect.set_input_texture(0, *input_);
        effect.run(size_x, size_y);
        return target.end();
    }

    // A projector at the eye looking at the atlas box (square view).
    sg::projector* add_camera(const vector3d& eye, const vector3d& target = {0.0, 0.0, 0.75}, double fovy = 40.0)
    {
        return add_projector("velkran camera", eye, target, {box_}, fovy, 1.0);
    }

    static test::rgba at(const std::vector<float>& image, int width, int x, int y)
    {
        const float* p = &image[size_t(y * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    std::unique_ptr<sg::test::registered_model> atlas_model_;
    sg::object* box_ = nullptr;
    std::unique_ptr<gl::texture_rectangle> input_;
};

// --- Registration, parameters and XML ---------------------------------------------

TEST_F(velkran_fx_test, registers_with_its_parameters_in_panel_order)
{
    fx_factory& factory = *fx_factory::instance();
    EXPECT_EQ(factory.get_display_name("velkran_fx"), "Velkran");
    std::unique_ptr<velkran_fx> effect = make_effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->get_category(), 12);
    EXPECT_EQ(effect->get_name(), "Velkran");
    EXPECT_EQ(effect->get_input_count(), 1);

    struct row
    {
        const char* name;
        int32_t id;
        fx_parameter_kind kind;
        double value, min, max;
    };
    const row rows[] = {
        {"scale_x", 3, fx_parameter_kind::number, 1, -2, 2},
        {"scale_y", 4, fx_parameter_kind::number, 1, -2, 2},
        {"scale_z", 5, fx_parameter_kind::number, 1, -2, 2},
        {"rotation_x", 6, fx_parameter_kind::number, 0, -10, 10},
        {"rotation_y", 7, fx_parameter_kind::number, 0, -10, 10},
        {"rotation_z", 8, fx_parameter_kind::number, 0, -10, 10},
        {"translation_x", 9, fx_parameter_kind::number, 0, -5, 5},
        {"translation_y", 10, fx_parameter_kind::number, 0, -5, 5},
        {"translation_z", 11, fx_parameter_kind::number, 10, -10, 10},
        {"perspective", 12, fx_parameter_kind::number, 60, 0, 100},
        {"Current_3D_model", 23, fx_parameter_kind::choice, 0, 0, 100},
        {"virtual_camera", 26, fx_parameter_kind::choice, 0, 0, 100},
        {"velkran_rendering", 14, fx_parameter_kind::flag, 0, 0, 1},
        {"background_as_alpha", 27, fx_parameter_kind::flag, 0, 0, 1},
        {"world_transform", 24, fx_parameter_kind::flag, 0, 0, 1},
        {"use_shadows", 28, fx_parameter_kind::flag, 0, 0, 1},
        {"normal_shading", 29, fx_parameter_kind::number, 0, 0, 5},
        {"world_scale", 25, fx_parameter_kind::number, 1, 0, 10},
        {"inner_fade", 30, fx_parameter_kind::number, 0, 0, 5},
        {"outer_fade", 31, fx_parameter_kind::number, 0, 0, 5},
        {"vertex_clipping_distance", 32, fx_parameter_kind::number, 0, 0, 1},
    };
    const std::vector<fx_parameter>& parameters = effect->get_parameters();
    ASSERT_EQ(parameters.size(), std::size(rows));
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(parameters[i].name, rows[i].name);
        EXPECT_EQ(parameters[i].id, rows[i].id);
        EXPECT_EQ(parameters[i].kind, rows[i].kind);
        EXPECT_EQ(parameters[i].value, rows[i].value);
        EXPECT_EQ(parameters[i].default_value, rows[i].value);
        EXPECT_EQ(parameters[i].min, rows[i].min);
        EXPECT_EQ(parameters[i].max, rows[i].max);
        EXPECT_EQ(parameters[i].precision, 2);
        EXPECT_EQ(parameters[i].slider_mode, -1);
    }

    // Values reach the members (ids truncated, flags above 0.5) and back.
    effect->set_value(velkran_fx::id_virtual_camera, 7.9, true);
    effect->set_value(velkran_fx::id_use_shadows, 0.6, true);
    effect->set_value(velkran_fx::id_inner_fade, 0.25, true);
    EXPECT_EQ(effect->get_current_virtual_camera(), 7);
    EXPECT_TRUE(effect->get_use_shadows());
    EXPECT_EQ(effect->get_inner_fade(), 0.25);
    effect->set_current_model(4); // a direct setter leaves the record alone
    EXPECT_EQ(effect->get_parameter(velkran_fx::id_current_model).value, 0.0);
    effect->publish_members();
    EXPECT_EQ(effect->get_parameter(velkran_fx::id_current_model).value, 4.0);
    EXPECT_EQ(effect->get_parameter(velkran_fx::id_use_shadows).value, 1.0);
}

TEST_F(velkran_fx_test, xml_element_reads_and_writes_its_tags)
{
    std::unique_ptr<velkran_fx> effect = make_effect();
    std::ostringstream written;
    effect->write(written);
    EXPECT_EQ(written.str(),
              "<velkran_fx>\n<scale_x> 1 </scale_x> <scale_y> 1 </scale_y> <scale_z> 1 </scale_z> "
              "<rotation_x> 0 </rotation_x> <rotation_y> 0 </rotation_y> <rotation_z> 0 </rotation_z> "
              "<translation_x> 0 </translation_x> <translation_y> 0 </translation_y> "
              "<translation_z> 10 </translation_z> <perspective> 60 </perspective> "
              "<current_model> 0 </current_model> <current_camera> 0 </current_camera> "
              "<velkran_rendering> 0 </velkran_rendering> <alpha> 0 </alpha> "
              "<world_transform> 0 </world_transform> <shadows> 0 </shadows> <world_scale> 1 </world_scale> "
              "<normal_shading> 0 </normal_shading> <inner_fade> 0 </inner_fade> <outer_fade> 0 </outer_fade> "
              "<vertex_clipping_distance> 0 </vertex_clipping_distance> \n</velkran_fx>\n");

    // Only the tags present change; unknown tokens are skipped.
    {
        std::istringstream in("<velkran_fx> <odd> <current_camera> 7 </current_camera> </velkran_fx> rest");
        effect->read(in);
        EXPECT_EQ(effect->get_current_virtual_camera(), 7);
        EXPECT_EQ(effect->get_parameter(velkran_fx::id_virtual_camera).value, 7.0);
        std::ostringstream again;
        effect->write(again);
        std::string expected = written.str();
        expected.replace(expected.find("<current_camera> 0"), 18, "<current_camera> 7");
        EXPECT_EQ(again.str(), expected);
        std::string next;
        in >> next;
        EXPECT_EQ(next, "rest");
    }
    // Another effect's element leaves the stream where it was.
    {
        std::istringstream in("<stack_fx> <current_camera> 3 </current_camera> </stack_fx>");
        effect->read(in);
        EXPECT_EQ(in.tellg(), 0);
        EXPECT_EQ(effect->get_current_virtual_camera(), 7);
    }
    // A whole element read back, flags and ids included; a wrong closing tag
    // is reported and reading goes on.
    {
        std::istringstream in("<velkran_fx> <shadows> 1 </shadow> <current_model> -3 </current_model> "
                              "<outer_fade> 0.5 </outer_fade> <alpha> 1 </alpha> </velkran_fx>");
        effect->read(in);
        EXPECT_TRUE(logged("</shadows>"));
        EXPECT_TRUE(effect->get_use_shadows());
        EXPECT_EQ(effect->get_current_model(), -3);
        EXPECT_EQ(effect->get_outer_fade(), 0.5);
        EXPECT_EQ(effect->get_parameter(velkran_fx::id_background_as_alpha).value, 1.0);
    }
}

TEST_F(velkran_fx_test, choice_lists_follow_the_scene)
{
    std::unique_ptr<velkran_fx> effect = make_effect();
    sg::projector* camera = add_camera({0.0, 0.0, 4.0});
    effect->refresh_custom_panel(nullptr);
    EXPECT_FALSE(effect->are_lists_dirty());

    // A later change of the scene marks the lists and the next refresh
    // rebuilds them, the range widened to hold every id.
    sg::object* extra = add_object("render_cube", "extra", {2.0, 0.0, 0.0});
    scene_->emit_changed();
    EXPECT_TRUE(effect->are_lists_dirty());
    std::vector<int> changed;
    auto token = effect->parameter_changed_.connect([&](int id) { changed.push_back(id); });
    effect->refresh_custom_panel(nullptr);
    EXPECT_EQ(changed, (std::vector<int>{velkran_fx::id_current_model, velkran_fx::id_virtual_camera}));

    const fx_parameter models = effect->get_parameter(velkran_fx::id_current_model);
    const std::vector<std::string> labels = scene_->get_model_labels();
    const std::vector<int32_t> ids = scene_->get_model_ids();
    ASSERT_EQ(models.choices.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i)
    {
        EXPECT_EQ(models.choices[i].label, labels[i]);
        EXPECT_EQ(models.choices[i].value, ids[i]);
    }
    EXPECT_GE(models.max, double(extra->id_));
    const fx_parameter cameras = effect->get_parameter(velkran_fx::id_virtual_camera);
    ASSERT_EQ(cameras.choices.size(), 1u);
    EXPECT_EQ(cameras.choices[0].value, camera->id_);
    EXPECT_EQ(cameras.choices[0].label, "velkran camera");

    // An effect made without a scene never listens.
    fx_factory::instance()->set_scene_graph(nullptr);
    std::unique_ptr<velkran_fx> lone = make_effect();
    lone->refresh_custom_panel(nullptr);
    fx_factory::instance()->set_scene_graph(scene_.get());
    scene_->emit_changed();
    EXPECT_FALSE(lone->are_lists_dirty());
    EXPECT_TRUE(lone->get_parameter(velkran_fx::id_current_model).choices.empty());
}

TEST_F(velkran_fx_test, panel_combos_list_the_scene_and_show_the_chosen_ids)
{
    sg::projector* camera = add_camera({0.0, 0.0, 4.0});
    add_projector("other camera", {1.0, 0.0, 4.0}, {0.0, 0.0, 0.0}, {box_});
    std::unique_ptr<velkran_fx> effect = make_effect();
    effect->set_base_id(2000);
    effect->set_current_model(box_->id_);
    effect->set_current_virtual_camera(camera->id_);
    for (bool single_column : {false, true})
    {
        SCOPED_TRACE(single_column);
        kglui::container panel("panel", 7, true, false, true, {0, 0});
        panel.add_item(new kglui::container("left over", 8, true, false, true, {0, 0}));
        effect->build_panel(&panel, single_column);
        ASSERT_EQ(panel.get_items().size(), 1u);
        auto* own = dynamic_cast<kglui::container*>(panel.get_items()[0]);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->get_id(), 2001);
        if (single_column)
        {
            EXPECT_EQ(panel.get_max_size().x(), 160);
            EXPECT_EQ(panel.get_max_size().y(), 700);
        }
        kglui::combo* models = nullptr;
        kglui::combo* cameras = nullptr;
        for (kglui::item* column : own->get_items())
            if (auto* c = dynamic_cast<kglui::container*>(column))
            {
                if (!models)
                    models = dynamic_cast<kglui::combo*>(c->find_item(2000 + velkran_fx::id_current_model, 12));
                if (!cameras)
                    cameras = dynamic_cast<kglui::combo*>(c->find_item(2000 + velkran_fx::id_virtual_camera, 12));
            }
        ASSERT_NE(models, nullptr);
        ASSERT_NE(cameras, nullptr);
        const std::vector<std::string> labels = scene_->get_model_labels();
        ASSERT_EQ(models->size(), int32_t(labels.size()));
        for (int32_t i = 0; i < models->size(); ++i)
            EXPECT_EQ(models->get_entry(i)->name, labels[size_t(i)]);
        EXPECT_EQ(models->get_selected_id(), box_->id_);
        ASSERT_EQ(cameras->size(), 2);
        EXPECT_EQ(cameras->get_entry(1)->name, "other camera");
        EXPECT_EQ(cameras->get_selected_id(), camera->id_);
    }
}

TEST_F(velkran_fx_test, mouse_drags_only_over_the_preview_item)
{
    std::unique_ptr<velkran_fx> effect = make_effect();
    effect->set_base_id(1000);
    kglui::mouse_data press;
    press.item_id = 1000 + 21;
    press.state = 0;
    EXPECT_FALSE(effect->handle_mouse(press));
    press.item_id = 1000 + velkran_fx::id_preview_area;
    EXPECT_TRUE(effect->handle_mouse(press));
    kglui::mouse_data other = press;
    other.state = 1; // released: consumed, nothing changes
    EXPECT_TRUE(effect->handle_mouse(other));
    EXPECT_EQ(effect->get_parameter(velkran_fx::id_rotation_x).value, 0.0);
}

TEST(velkran_fx_codes, projection_codes_follow_the_view_mode)
{
    const int32_t expected[] = {0, 1, 3, 2, 4, 5, 0};
    for (int32_t mode = 0; mode < 7; ++mode)
    {
        EXPECT_EQ(velkran_fx::projection_code(mode, 0.0), expected[mode]) << mode;
        EXPECT_EQ(velkran_fx::projection_code(mode, 0.01), 6) << mode;
    }
    EXPECT_EQ(velkran_fx::history_key(5, 7), (uint64_t(7) << 32) | 5u);
    EXPECT_EQ(velkran_fx::history_key(-1, 0), 0xffffffffu);
}

// --- Drawing -----------------------------------------------------------------------

TEST_F(velkran_fx_test, passes_the_input_through_without_a_camera)
{
    std::unique_ptr<velkran_fx> effect = make_effect();
    // Camera id naming a plain object, then no scene at all.
    effect->set_current_virtual_camera(box_->id_);
    effect->set_current_model(box_->id_);
    for (bool with_scene : {true, false})
    {
        SCOPED_TRACE(with_scene);
        fx_factory::instance()->set_scene_graph(with_scene ? scene_.get() : nullptr);
        const std::vector<float> image = run(*effect, 32, 32);
        for (int y : {3, 16, 28})
            for (int x : {2, 17, 30})
                EXPECT_TRUE(test::near_rgba(at(image, 32, x, y),
                                            {(x + 0.5f) / 32, (y + 0.5f) / 32, 0.5f, 0.8f}, 0.02))
                    << x << "," << y;
    }
}

TEST_F(velkran_fx_test, reports_a_negative_model_and_leaves_the_target)
{
    sg::projector* camera = add_camera({0.0, 0.0, 4.0});
    std::unique_ptr<velkran_fx> effect = make_effect();
    effect->set_current_virtual_camera(camera->id_);
    effect->set_current_model(-1);
    const std::vector<float> kept = run(*effect, size, size, {0.25f, 0.5f, 0.75f, 1.0f});
    EXPECT_TRUE(logged("current_virtual_camera_ >= 0 && current_model_ >= 0"));
    EXPECT_TRUE(test::near_rgba(at(kept, size, size / 2, size / 2), {0.25f, 0.5f, 0.75f, 1.0f}, 0.0));

    // A model id naming nothing clears; so does baking a model that is not
    // an object.
    for (int32_t model : {9999, camera->id_})
    {
        effect->set_current_model(model);
        effect->set_velkran_rendering(model != 9999);
        const std::vector<float> cleared = run(*effect, size, size, {0.25f, 0.5f, 0.75f, 1.0f});
        EXPECT_TRUE(test::near_rgba(at(cleared, size, size / 2, size / 2), {0, 0, 0, 0}, 0.0)) << model;
    }
}

TEST_F(velkran_fx_test, preview_shows_the_model_through_the_camera)
{
    sg::projector* camera = add_camera({1.5, 1.2, 3.5});
    std::unique_ptr<velkran_fx> effect = make_effect();
    effect->set_current_virtual_camera(camera->id_);
    effect->set_current_model(box_->id_);
    const std::vector<float> image = run(*effect);
    const std::vector<sg::test::cast_pixel> cast = render_fixture::cast(view_projection(*camera), size, size, {box_});
    int inside = 0, outside = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const sg::test::cast_pixel& c = cast[size_t(y * size + x)];
            if (c.edge)
                continue;
            const test::rgba got = at(image, size, x, y);
            if (c.object < 0)
            {
                EXPECT_TRUE(test::near_rgba(got, {0, 0, 0, 0}, 0.0)) << x << "," << y;
                ++outside;
                continue;
            }
            EXPECT_TRUE(test::near_rgba(got, {float(c.s), float(c.t), 0.5f, 0.8f}, 0.03)) << x << "," << y;
            ++inside;
        }
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 200);
}

TEST_F(velkran_fx_test, bake_throws_the_input_onto_the_texture_layout)
{
    // A narrow view: parts of the box lie outside it.
    sg::projector* camera = add_camera({1.5, 1.2, 3.5}, {0.0, 0.0, 0.75}, 14.0);
    std::unique_ptr<velkran_fx> effect = make_effect();
    effect->set_current_virtual_camera(camera->id_);
    effect->set_current_model(box_->id_);
    effect->set_velkran_rendering(true);
    effect->set_world_transform(true);
    constexpr int out = 96;
    const math::matrix_4x4 vp = view_projection(*camera);
    for (bool clipped : {false, true})
    {
        SCOPED_TRACE(clipped);
        // Vertex clipping with a wide margin keeps every triangle of this
        // view: the same picture through code 6, whose picture coordinates
        // are interpolated along the triangles (hence the wider tolerance).
        effect->set_vertex_clipping_distance(clipped ? 0.01 : 0.0);
        const double tolerance = clipped ? 0.1 : 0.03;
        const std::vector<float> image = run(*effect, out, out);
        int lit = 0, dark = 0;
        for (int y = 0; y < out; y += 2)
            for (int x = 0; x < out; x += 2)
            {
                vector3d local;
                int face = 0;
                if (!atlas_point((x + 0.5) / out, (y + 0.5) / out, local, face))
                    continue;
                const vector3d world = local + vector3d{0.0, 0.0, 0.75};
                double clip[4];
                for (int r = 0; r < 4; ++r)
                    clip[r] = vp(r, 0) * world.x() + vp(r, 1) * world.y() + vp(r, 2) * world.z() + vp(r, 3);
                const double nx = clip[0] / clip[3], ny = clip[1] / clip[3];
                const test::rgba got = at(image, out, x, y);
                if (std::fabs(nx) > 0.97 || std::fabs(ny) > 0.97)
                {
                    if (!clipped && (std::fabs(nx) > 1.03 || std::fabs(ny) > 1.03))
                    {
                        EXPECT_TRUE(test::near_rgba(got, {0, 0, 0, 0}, 0.0)) << x << "," << y;
                        ++dark;
                    }
                    continue;
                }
                EXPECT_TRUE(
                    test::near_rgba(got, {float(nx * 0.5 + 0.5), float(ny * 0.5 + 0.5), 0.5f, 0.8f}, tolerance))
                    << x << "," << y << " face " << face;
                ++lit;
            }
        EXPECT_GT(lit, 300);
        if (!clipped)
        {
            EXPECT_GT(dark, 0);
        }
    }
    // A narrow margin (depth beyond 0.1 in normalised device units) throws
    // every vertex of this view away: nothing is drawn.
    effect->set_vertex_clipping_distance(0.9);
    const std::vector<float> image = run(*effect, out, out);
    EXPECT_EQ(*std::max_element(image.begin(), image.end()), 0.0f);
}

TEST_F(velkran_fx_test, depth_map_shadows_darken_only_perspective_bakes)
{
    sg::projector* camera = add_camera({1.5, 1.2, 3.5});
    renderer().load_programs();
    renderer().set_all_projector_depth_maps(true);
    renderer().set_depth_maps_dirty();
    glClearColor(0, 0, 0, 0);
    renderer().update_depth_maps(scene_->get_all_primitives(), scene_->get_all_primitives(), true);
    ASSERT_EQ(renderer().get_depth_map_entries().count(camera->id_), 1u);

    std::unique_ptr<velkran_fx> effect = make_effect();
    effect->set_current_virtual_camera(camera->id_);
    effect->set_current_model(box_->id_);
    effect->set_velkran_rendering(true);
    effect->set_world_transform(true);
    constexpr int out = 96;
    // Mean red of the faces turned away from the camera (-x, -y, -z) and of
    // those facing it.
    const auto face_means = [&](const std::vector<float>& image)
    {
        std::array<double, 2> sum{0, 0};
        std::array<int, 2> count{0, 0};
        for (int y = 0; y < out; y += 2)
            for (int x = 0; x < out; x += 2)
            {
                vector3d local;
                int face = 0;
                if (!atlas_point((x + 0.5) / out, (y + 0.5) / out, local, face))
                    continue;
                const int facing = face % 2; // the +x, +y, +z faces see the camera
                sum[size_t(facing)] += at(image, out, x, y)[3];
                ++count[size_t(facing)];
            }
        return std::array<double, 2>{sum[0] / count[0], sum[1] / count[1]};
    };

    const auto bake = [&](int32_t mode, bool shadows)
    {
        camera->get_view_control().projection_mode_ = mode;
        effect->set_use_shadows(shadows);
        return face_means(run(*effect, out, out));
    };
    const std::array<double, 2> planar = bake(1, false);
    const std::array<double, 2> lit = bake(0, false);
    const std::array<double, 2> shadowed = bake(0, true);
    EXPECT_TRUE(renderer().get_depth_map_requests().count(camera->id_));
    EXPECT_NEAR(shadowed[1], lit[1], 0.05);
    EXPECT_LT(shadowed[0], lit[0] * 0.5) << "hidden faces are in the camera's shadow";
    // The planar bake has no shadow test, and none is left over from the
    // perspective bake before it.
    for (bool shadows : {true, false})
    {
        const std::array<double, 2> again = bake(1, shadows);
        EXPECT_NEAR(again[0], planar[0], 1e-6) << shadows;
        EXPECT_NEAR(again[1], planar[1], 1e-6) << shadows;
    }
}

TEST_F(velkran_fx_test, panorama_bakes_sample_by_direction)
{
    // A camera inside the box: every face is seen by direction.
    const vector3d eye{0.0, 0.0, 0.75};
    sg::projector* camera = add_camera(eye, eye + vector3d{0.0, 0.0, -1.0});
    std::unique_ptr<velkran_fx> effect = make_effect();
    effect->set_current_virtual_camera(camera->id_);
    effect->set_current_model(box_->id_);
    effect->set_velkran_rendering(true);
    effect->set_world_transform(true);
    constexpr int out = 96;

    // Equirectangular (view mode 3): longitude and latitude of the direction.
    camera->get_view_control().projection_mode_ = 3;
    {
        const std::vector<float> image = run(*effect, out, out);
        int compared = 0;
        for (int y = 0; y < out; y += 3)
            for (int x = 0; x < out; x += 3)
            {
                vector3d d;
                int face = 0;
                if (!atlas_point((x + 0.5) / out, (y + 0.5) / out, d, face))
                    continue;
                const double length = std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
                const double lon = std::atan2(d.z(), d.x()) / (2 * pi) + 0.5;
                const double lat = std::asin(d.y() / length) / pi + 0.5;
                if (lon < 0.03 || lon > 0.97 || lat < 0.03 || lat > 0.97)
                    continue;
                EXPECT_TRUE(test::near_rgba(at(image, out, x, y), {float(lon), float(lat), 0.5f, 0.8f}, 0.03))
                    << x << "," << y << " face " << face;
                ++compared;
            }
        EXPECT_GT(compared, 200);
    }

    // Cube map (view mode 4): each face's centre direction samples the
    // middle of its cell of the 3 x 2 layout.
    camera->get_view_control().projection_mode_ = 4;
    {
        const std::vector<float> image = run(*effect, out, out);
        struct direction
        {
            int face; // atlas face: axis * 2 + (side > 0)
            float u, v;
        };
        const direction directions[] = {
            {3, 0.5f, 0.25f},        // +y
            {2, 1.0f / 6, 0.25f},    // -y
            {1, 1.0f / 6, 0.75f},    // +x
            {0, 5.0f / 6, 0.75f},    // -x
            {5, 5.0f / 6, 0.25f},    // +z
            {4, 0.5f, 0.75f},        // -z
        };
        for (const direction& d : directions)
        {
            // The centre of the face's atlas cell.
            const int x = int(((d.face % 3) + 0.5) / 3.0 * out);
            const int y = int(((d.face / 3) + 0.5) / 2.0 * out);
            EXPECT_TRUE(test::near_rgba(at(image, out, x, y), {d.u, d.v, 0.5f, 0.8f}, 0.03))
                << "face " << d.face;
        }
    }
}

TEST_F(velkran_fx_test, camera_history_delays_the_view)
{
    sg::projector* camera = add_camera({1.5, 1.2, 3.5});
    sg::projector* other = add_projector("second", {-1.5, 1.0, 3.5}, {0.0, 0.0, 0.75}, {box_}, 40.0, 1.0);
    std::unique_ptr<velkran_fx> effect = make_effect();
    effect->set_current_virtual_camera(camera->id_);
    effect->set_current_model(box_->id_);
    sg::view_control& view = camera->get_view_control();
    const math::affine_3x4 first_frame = view.frame_;

    const std::vector<float> before = run(*effect);
    view.frame_(0, 3) -= 0.6;
    const std::vector<float> after = run(*effect);
    ASSERT_NE(before, after);
    EXPECT_EQ(effect->get_history_size(box_->id_, camera->id_), 0u); // no copies without a delay

    view.frame_ = first_frame;
    config_singleton::instance()->set_vp_transformation_delay(2);
    EXPECT_EQ(run(*effect), before);
    EXPECT_EQ(run(*effect), before);
    view.frame_(0, 3) -= 0.6;
    EXPECT_EQ(run(*effect), before); // moved now, shown two frames later
    EXPECT_EQ(run(*effect), before);
    EXPECT_EQ(run(*effect), after);
    EXPECT_EQ(effect->get_history_size(box_->id_, camera->id_), 2u);

    // Another camera starts its own history; back on the first, its kept
    // states are drawn first.
    effect->set_current_virtual_camera(other->id_);
    run(*effect);
    EXPECT_EQ(effect->get_history_size(box_->id_, other->id_), 1u);
    EXPECT_EQ(effect->get_history_size(box_->id_, camera->id_), 2u);
    view.frame_ = first_frame;
    effect->set_current_virtual_camera(camera->id_);
    EXPECT_EQ(run(*effect), after);
}

} // namespace
} // namespace krel::media::fx
