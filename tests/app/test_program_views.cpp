// The program's views play the show onto the outputs through the project's
// scene: pixels are read back from a real window under llvmpipe.
#include "app/orvane_model.h"
#include "app/orvane_view.h"
#include "krel/blending/blending_interface.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_ui.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace
{
using krel::math::vector3d;

// One output's square: the two projectors' images side by side.
constexpr int side = 64;

krel::gl::texture_rectangle flat_texture(float r, float g, float b)
{
    const std::vector<float> texels{r, g, b, 1.0f, r, g, b, 1.0f, r, g, b, 1.0f, r, g, b, 1.0f};
    krel::gl::texture_rectangle t(true);
    t.put_data(2, 2, texels.data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);
    return t;
}

class program_views_test : public krel::gl::test::gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        window_ = make_window("program views", 2 * side, side);
        ASSERT_TRUE(window_->has_window());
        wall_model_ =
            std::make_unique<krel::sg::test::registered_model>(krel::sg::test::make_grid_plane("views_wall", 2.0, 8));
        auto wall = std::make_shared<krel::sg::object>("views_wall");
        wall->set_label("wall");
        scene().add_primitive(wall, false);
        wall_ = wall.get();
        a_ = add_projector("a", {-0.6, 0.1, 4}, {-0.6, 0, 0});
        b_ = add_projector("b", {0.6, -0.1, 4}, {0.6, 0, 0});
        server().orvane_type = 4;
        server().ui.projector_resolution_x = side;
        server().ui.projector_resolution_y = side;
        server().outputs.assign(2, krel::orvane_output{});
        server().outputs[0].linked_output = a_->id_;
        server().outputs[1].linked_output = b_->id_;
    }
    void TearDown() override
    {
        if (window_ && window_->has_window())
            window_->get_context()->make_current();
        model_.reset();
        krel::gl::tex_manager::instance()->clear_pools();
        krel::gl::tex_manager::instance()->gc_release();
        wall_model_.reset();
        window_.reset();
        gl_fixture::TearDown();
    }

    krel::sg::scene_graph& scene() { return model_->get_project().scene_graph(); }
    krel::orvane_data& server() { return model_->local_orvane_data(); }
    krel::show::show_interface& show() { return model_->get_project().show_interface(); }

    krel::sg::projector* add_projector(const std::string& label, const vector3d& eye, const vector3d& target)
    {
        auto made = std::make_shared<krel::sg::projector>("");
        made->set_label(label);
        scene().add_primitive(made, false);
        made->sel_ = false;
        krel::sg::view_control& view = made->get_view_control();
        view.frame_.set_identity();
        view.frame_(0, 3) = eye.x();
        view.frame_(1, 3) = eye.y();
        view.frame_(2, 3) = eye.z();
        view.pan_ = view.tilt_ = 0.0;
        view.look_at(target);
        view.view_fovy_ = 30.0;
        view.view_aspect_ratio_ = 1.0;
        made->translation_abs_ = eye;
        view.fix_data_.linked_ids.push_back({wall_->id_, false});
        return made.get();
    }

    // Both outputs side by side into the window's back buffer, as the output
    // window draws them, after the frame's scene update.
    void draw_outputs()
    {
        scene().request_blending_update();
        scene().update();
        velkran::projector_view view({0, 1});
        view.set_model(model_.get());
        view.set_size(2 * side, side);
        krel::gl::test::clear_to(0, 0, 0);
        view.draw(0, side);
        glFinish();
        glReadBuffer(GL_BACK);
    }

    std::unique_ptr<krel::orvane_model> model_ = std::make_unique<krel::orvane_model>();
    std::unique_ptr<krel::gl::gl_window> window_;
    std::unique_ptr<krel::sg::test::registered_model> wall_model_;
    krel::sg::object* wall_ = nullptr;
    krel::sg::projector* a_ = nullptr;
    krel::sg::projector* b_ = nullptr;
};

TEST_F(program_views_test, two_overlapping_projectors_throw_the_walls_picture_and_share_the_overlap)
{
    wall_->set_texture(flat_texture(0.8f, 0.6f, 0.4f));
    draw_outputs();
    // Projector a lights the wall from x = -1.67 to 0.47, b from -0.47 to
    // 1.67: a quarter into a's image only a lights the wall, three quarters
    // in both do (and the other way round in b's image).
    const auto a_alone = krel::gl::test::read_pixel(side / 4 - 2, side / 2);
    const auto a_shared = krel::gl::test::read_pixel(3 * side / 4 + 2, side / 2);
    const auto b_shared = krel::gl::test::read_pixel(side + side / 4 - 2, side / 2);
    const auto b_alone = krel::gl::test::read_pixel(side + 3 * side / 4 + 2, side / 2);
    EXPECT_NEAR(a_alone[0], 204, 3);
    EXPECT_NEAR(a_alone[1], 153, 3);
    EXPECT_NEAR(a_alone[2], 102, 3);
    EXPECT_NEAR(b_alone[0], 204, 3);
    // Where both project, each gives part of the light: the blend masks.
    EXPECT_LT(a_shared[0], a_alone[0] - 40);
    EXPECT_LT(b_shared[0], b_alone[0] - 40);
    EXPECT_GT(a_shared[0], 10);
    EXPECT_GT(b_shared[0], 10);
    EXPECT_TRUE(errors().empty()) << (errors().empty() ? "" : errors().front());
}

TEST_F(program_views_test, master_contrast_dims_and_a_missing_or_unlinked_output_draws_nothing)
{
    wall_->set_texture(flat_texture(0.8f, 0.6f, 0.4f));
    model_->set_master_contrast(0.5);
    server().outputs[1].linked_output = 999;
    draw_outputs();
    EXPECT_NEAR(krel::gl::test::read_pixel(side / 4 - 2, side / 2)[0], 102, 4);
    EXPECT_EQ(krel::gl::test::read_pixel(side + side / 2, side / 2)[0], 0);

    velkran::projector_view view({0, 5});
    view.set_model(model_.get());
    EXPECT_TRUE(view.draw_output(0, 0, side, side));
    EXPECT_FALSE(view.draw_output(1, 5, side, side));
}

TEST_F(program_views_test, an_output_linked_to_an_object_shows_the_objects_picture)
{
    wall_->set_texture(flat_texture(0.0f, 1.0f, 0.0f));
    server().outputs[0].linked_output = wall_->id_;
    draw_outputs();
    const auto pixel = krel::gl::test::read_pixel(5, 5);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[0], 0);
}

TEST_F(program_views_test, the_show_renders_a_canvas_for_each_scene_object_and_the_object_projects_it)
{
    krel::show::sequence_interface& sequences = show().get_settings().get_sequence_interface();
    if (sequences.get_sequences_size() == 0)
        sequences.create_sequence(true);
    krel::show::sequence* first = sequences.get_sequence(0);
    ASSERT_NE(first, nullptr);
    first->update_data();
    krel::show::sub_sequence* screen = first->find_sub_sequence_by_screen(wall_->id_);
    ASSERT_NE(screen, nullptr) << "the wall has a sub-sequence of its own";
    EXPECT_EQ(screen->get_name(), "wall");
    EXPECT_EQ(first->find_sub_sequence_by_screen(a_->id_), nullptr) << "projectors are no screens";

    model_->select_rendered_objects();
    show().render(false);
    ASSERT_TRUE(screen->get_output_texture().is_valid());
    EXPECT_EQ(wall_->get_texture()->get_id(), screen->get_output_texture().get_id());

    // A tracking server renders no canvases; a display only those its
    // outputs' projectors see.
    server().orvane_type = 3;
    EXPECT_TRUE(model_->get_rendered_object_ids().empty());
    server().orvane_type = 2;
    EXPECT_EQ(model_->get_rendered_object_ids(), (std::vector<int32_t>{wall_->id_, wall_->id_}));
    server().outputs.clear();
    EXPECT_TRUE(model_->get_rendered_object_ids().empty());
    server().orvane_type = 0;
    EXPECT_EQ(model_->get_rendered_object_ids(), (std::vector<int32_t>{wall_->id_}));
}

TEST_F(program_views_test, the_main_views_scene_layout_draws_the_scene_from_the_editors_view)
{
    krel::sg::view_control& view = model_->get_scene_editor().get_free_view();
    view.frame_.set_identity();
    view.frame_(2, 3) = 6.0;
    view.pan_ = view.tilt_ = 0.0;
    view.look_at({0, 0, 0});
    server().ui.layout_mode = 3;
    velkran::orvane_view main;
    main.set_model(model_.get());
    main.set_size(2 * side, side);
    krel::gl::test::clear_to(0, 0, 0);
    main.draw(true);
    glFinish();
    glReadBuffer(GL_BACK);
    EXPECT_EQ(main.last_parts_.scene, (velkran::viewport_rect{0, 0, 2 * side, side}));
    // The wall's wire mesh (8 x 8 cells over 4 x 4 units, seen from 6 units)
    // lies across the middle of the view; left and right of it nothing is.
    int lit_inside = 0, lit_outside = 0;
    for (int x = 0; x < 2 * side; ++x)
    {
        const auto pixel = krel::gl::test::read_pixel(x, side / 2);
        const bool lit = pixel[0] + pixel[1] + pixel[2] > 60;
        if (x > side - 20 && x < side + 20)
            lit_inside += lit ? 1 : 0;
        else if (x < side - 30 || x > side + 30)
            lit_outside += lit ? 1 : 0;
    }
    EXPECT_GE(lit_inside, 3);
    EXPECT_EQ(lit_outside, 0);
}

} // namespace
