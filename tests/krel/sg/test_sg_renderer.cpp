#include "krel/sg/depth_renderer.h"
#include "krel/sg/scene_programs.h"
#include "tests/krel/sg/render_scene.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using math::vector3d;
using test::cast_pixel;

class sg_renderer_test : public test::render_fixture
{
  protected:
    // The layers of the 3D depth texture, RGB floats, layer after layer.
    std::vector<float> read_layers()
    {
        const gl::texture_3d& layers = renderer().get_depth_renderer().depth_tex_3d_;
        std::vector<float> out(size_t(layers.get_width()) * layers.get_height() * layers.get_depth() * 3);
        glBindTexture(GL_TEXTURE_3D, layers.get_id());
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RGB, GL_FLOAT, out.data());
        glBindTexture(GL_TEXTURE_3D, 0);
        return out;
    }

    void update_all(bool all, bool force)
    {
        renderer().set_all_projector_depth_maps(all);
        renderer().set_depth_maps_dirty();
        glClearColor(0, 0, 0, 0);
        renderer().update_depth_maps(scene_->get_all_primitives(), scene_->get_all_primitives(), force);
    }
};

TEST_F(sg_renderer_test, programs_are_compiled_once_from_the_prepared_scene_text)
{
    EXPECT_NE(scene_programs_source.find("MAX_NUM_PJ"), std::string_view::npos);
    const std::string& prepared = prepared_scene_programs_source();
    EXPECT_EQ(prepared.find("MAX_NUM_PJ"), std::string::npos);
    EXPECT_EQ(&prepared, &prepared_scene_programs_source());

    add_projector("pj", {0, 0, 4}, {0, 0, 0}, {plane_, cube_});
    renderer().set_all_projector_depth_maps(true);
    scene_render_settings settings;
    settings.rendering_mode = 2;
    view_control camera;
    test::float_target target(16, 16);
    target.begin();
    renderer().render_primitives(scene_->get_all_primitives(), nullptr, nullptr, nullptr, nullptr,
                                 render_math::identity3x4(), camera.get_pose(), camera, settings);
    target.end();
    sg_renderer& r = renderer();
    const std::vector<const gl::cg::program_base*> programs{
        &r.shadow_gl_vp,        &r.texture_rendering_vp,
        &r.single_pass_fp,      &r.light_beam_fp,
        &r.led_gl_fp,           &r.tex_coord_fp,
        &r.color_invert_fp,     &r.shading_gl_vp,
        &r.shading_gl_fp,       &r.projector_render_vp,
        &r.projector_render_fp, &r.led_processor_render_fp,
        &r.get_shadow_blender().shadow_diffusion_fp, &r.get_depth_renderer().depth_gl_vp,
        &r.get_depth_renderer().depth_gl_fp};
    std::vector<uint32_t> names;
    for (const gl::cg::program_base* p : programs)
    {
        EXPECT_TRUE(p->is_loaded()) << p->get_entry_point();
        names.push_back(p->get_program_name());
    }
    target.begin();
    renderer().set_depth_maps_dirty();
    renderer().render_primitives(scene_->get_all_primitives(), nullptr, nullptr, nullptr, nullptr,
                                 render_math::identity3x4(), camera.get_pose(), camera, settings);
    target.end();
    for (size_t i = 0; i < programs.size(); ++i)
        EXPECT_EQ(programs[i]->get_program_name(), names[i]) << programs[i]->get_entry_point();
    EXPECT_TRUE(errors().empty()) << (errors().empty() ? "" : errors().front());
}

TEST_F(sg_renderer_test, one_main_pass_is_chosen_and_boxes_only_outside_the_projector_view)
{
    // Only the box of the cube can show: its drawing is a custom one that the
    // passes do not ask for.
    cube_->draw_function = [](int32_t) {};
    cube_->display_bbox_ = true;
    plane_->set_opacity(0.0, false);
    view_control camera;
    camera.frame_(2, 3) = 4.0;
    camera.view_fovy_ = 40.0;
    camera.view_aspect_ratio_ = 1.0;

    struct row
    {
        int32_t tool_mode;
        bool projector_output;
        int32_t rendering_mode;
        main_pass pass;
    };
    const row rows[] = {
        {6, false, 1, main_pass::measure},
        {6, true, 1, main_pass::projection},
        {6, true, 0, main_pass::wireframe_or_texture},
        {0, false, 1, main_pass::projection},
        {0, false, 2, main_pass::projection},
        {0, false, 0, main_pass::wireframe_or_texture},
        {0, false, 3, main_pass::wireframe_or_texture},
        {0, false, 7, main_pass::wireframe_or_texture},
    };
    for (const row& r : rows)
    {
        scene_render_settings settings;
        settings.tool_mode = r.tool_mode;
        settings.projector_output = r.projector_output;
        settings.rendering_mode = r.rendering_mode;
        settings.aspect = 1.0;
        test::float_target target(32, 32);
        target.begin();
        renderer().render_primitives(scene_->get_all_primitives(), nullptr, nullptr, nullptr, nullptr,
                                     render_math::identity3x4(), camera.get_pose(), camera, settings);
        const std::vector<float> pixels = target.end();
        EXPECT_EQ(renderer().get_last_pass(), r.pass) << r.tool_mode << " " << r.rendering_mode;
        int grey = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            if (std::abs(pixels[i] - 0.5f) < 0.02f && std::abs(pixels[i + 2] - 0.5f) < 0.02f)
                ++grey;
        if (r.projector_output)
            EXPECT_EQ(grey, 0) << r.tool_mode << " " << r.rendering_mode;
        else
            EXPECT_GT(grey, 20) << r.tool_mode << " " << r.rendering_mode;
    }
}

TEST_F(sg_renderer_test, each_layer_holds_the_clip_depth_and_object_index_of_a_ray_cast)
{
    projector* a = add_projector("a", {-0.6, 0.2, 4}, {-0.6, 0, 0}, {plane_, cube_});
    projector* b = add_projector("b", {0.7, -0.1, 3.5}, {0.5, 0, 0}, {plane_, cube_}, 35.0, 1.25);
    b->shadow_map_resolution_ = {256, 256};
    update_all(true, true);

    const auto& entries = renderer().get_depth_map_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at(a->id_).layer, 0);
    EXPECT_EQ(entries.at(b->id_).layer, 1);
    const gl::texture_3d& layers = renderer().get_depth_renderer().depth_tex_3d_;
    ASSERT_EQ(layers.get_width(), 512);
    ASSERT_EQ(layers.get_depth(), 2);
    const std::vector<float> texels = read_layers();

    struct map
    {
        projector* p;
        int side;
    };
    for (const map& m : {map{a, 512}, map{b, 256}})
    {
        const int layer = entries.at(m.p->id_).layer;
        const int step = 8;
        const std::vector<cast_pixel> cast = test::render_fixture::cast(view_projection(*m.p), m.side, m.side,
                                                                        {plane_, cube_}, step);
        const int n = m.side / step;
        int hits[4] = {0, 0, 0, 0};
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                const cast_pixel& c = cast[size_t(j * n + i)];
                if (c.edge)
                    continue;
                const float* t = &texels[((size_t(layer) * 512 + size_t(j * step)) * 512 + size_t(i * step)) * 3];
                const double depth = c.object < 0 ? 0.0 : c.clip_z / 100.0;
                EXPECT_NEAR(t[0], depth, 2e-6) << m.p->get_label() << " " << i << "," << j;
                EXPECT_NEAR(t[1], depth, 2e-6);
                EXPECT_EQ(t[2], c.object < 0 ? 0.0f : float(c.object));
                ++hits[c.object + 1];
            }
        EXPECT_GT(hits[2], 100) << "wall";
        EXPECT_GT(hits[3], 50) << "cube";
    }
    // Outside its 256 x 256 corner the smaller map keeps the clear colour.
    const int layer_b = entries.at(b->id_).layer;
    for (int y = 0; y < 512; y += 37)
        for (int x = 260; x < 512; x += 41)
        {
            const float* t = &texels[((size_t(layer_b) * 512 + size_t(y)) * 512 + size_t(x)) * 3];
            EXPECT_EQ(t[0] + t[1] + t[2], 0.0f) << x << "," << y;
        }
}

TEST_F(sg_renderer_test, tables_hold_one_row_per_projector_in_id_order)
{
    projector* b = add_projector("b", {0.7, -0.1, 3.5}, {0.5, 0, 0}, {plane_}, 35.0, 1.25, moving_light_type);
    projector* a = add_projector("a", {-0.6, 0.2, 4}, {-0.6, 0, 0}, {plane_});
    b->enable_shading_ = true;
    b->enable_shadow_map_ = false;
    b->blend_channel_ = 3;
    b->projector_power_ = 7.5;
    b->set_opacity(0.5, false);
    b->texture_colorize_ = 0.25;
    b->texture_projection_mix_ = 0.6;
    b->shadow_map_z_offset_ = 0.004;
    b->projector_resolution_ = {1280, 800};
    b->portal_density_ = 2.0;
    b->portal_intensity_ = 0.3;
    b->projection_color_ = {0.9, 0.8, 0.7, 1.0};
    update_all(false, false);
    EXPECT_TRUE(renderer().get_depth_map_entries().empty());

    renderer().request_depth_map(b->id_);
    renderer().request_depth_map(a->id_);
    renderer().update_depth_maps(scene_->get_all_primitives(), scene_->get_all_primitives(), false);
    const depth_renderer& d = renderer().get_depth_renderer();
    ASSERT_EQ(d.pov_table_.get_height(), 2);
    ASSERT_EQ(d.params_table_.get_width(), 6);
    ASSERT_EQ(d.params_table_.get_height(), 2);
    EXPECT_TRUE(renderer().get_depth_map_requests().empty());
    EXPECT_FALSE(renderer().are_depth_maps_dirty());

    // Rows in id order: b (the older) first.
    ASSERT_LT(b->id_, a->id_);
    const projector* rows[2] = {b, a};
    for (int r = 0; r < 2; ++r)
    {
        projector& p = const_cast<projector&>(*rows[r]);
        const math::matrix_4x4 vp = view_projection(p);
        for (int k = 0; k < 16; ++k)
            EXPECT_FLOAT_EQ(d.pov_table_.get_data()[r * 16 + k], float(vp.data_[k])) << r << " " << k;
        const view_control& v = p.get_view_control();
        const auto& entry = renderer().get_depth_map_entries().at(p.id_);
        const float expected[6][4] = {
            {float(v.frame_(0, 3)), float(v.frame_(1, 3)), float(v.frame_(2, 3)), p.enable_shadow_map_ ? 1.0f : 0.0f},
            {float(p.blend_channel_) + 0.5f, 0.0f, 0.0f, float(entry.layer)},
            {float(v.view_fovy_), float(v.view_aspect_ratio_), float(p.projector_power_ * 1000), float(p.get_opacity())},
            {p.enable_shading_ ? 1.0f : 0.0f, float(p.texture_colorize_), float(p.texture_projection_mix_),
             float(p.shadow_map_z_offset_)},
            {float(p.projector_resolution_[0]), float(p.projector_resolution_[1]), float(p.portal_density_),
             float(p.portal_intensity_)},
            {float(p.projection_color_[0]), float(p.projection_color_[1]), float(p.projection_color_[2]),
             p.get_type() == moving_light_type ? 1.0f : 0.0f},
        };
        for (int c = 0; c < 6; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(d.params_table_.get_data()[(r * 6 + c) * 4 + k], expected[c][k])
                    << "row " << r << " texel " << c << " channel " << k;
    }
}

TEST_F(sg_renderer_test, which_projectors_keep_a_depth_map)
{
    projector* plain = add_projector("plain", {0, 0, 4}, {0, 0, 0}, {plane_});
    projector* dark = add_projector("dark", {1, 0, 4}, {1, 0, 0}, {plane_});
    projector* light = add_projector("light", {-1, 0, 4}, {-1, 0, 0}, {plane_}, 30, 1, moving_light_type);
    projector* camera = add_projector("camera", {0, 1, 4}, {0, 1, 0}, {plane_}, 30, 1, camera_type);
    dark->set_opacity(0.0, false);

    const auto active = [&] { return renderer().get_active_depth_maps(); };
    update_all(true, false);
    EXPECT_EQ(active().count(plain->id_), 1u);
    EXPECT_EQ(active().count(dark->id_), 0u);
    EXPECT_EQ(active().count(light->id_), 0u) << "a moving light without shading";
    EXPECT_EQ(active().count(camera->id_), 0u);
    EXPECT_EQ(renderer().get_depth_map_entries().size(), 1u);

    light->enable_shading_ = true;
    update_all(true, false);
    EXPECT_EQ(active().count(light->id_), 1u);
    EXPECT_EQ(renderer().get_depth_map_entries().size(), 2u);

    // Without the all-projector switch only requests count; entries of the
    // others go at the next dirty update.
    renderer().set_all_projector_depth_maps(false);
    renderer().request_depth_map(light->id_);
    renderer().update_depth_maps(scene_->get_all_primitives(), scene_->get_all_primitives(), false);
    EXPECT_EQ(active().size(), 1u);
    EXPECT_EQ(renderer().get_depth_map_entries().count(light->id_), 1u);

    // No active projector: the texture keeps its size, the tables have no rows.
    const int depth = renderer().get_depth_renderer().depth_tex_3d_.get_depth();
    update_all(false, false);
    EXPECT_TRUE(renderer().get_depth_map_entries().empty());
    EXPECT_EQ(renderer().get_depth_renderer().depth_tex_3d_.get_depth(), depth);
    EXPECT_EQ(renderer().get_depth_renderer().pov_table_.get_height(), 0);
    EXPECT_EQ(renderer().get_depth_renderer().params_table_.get_height(), 0);

    // A clean renderer does nothing.
    renderer().request_depth_map(plain->id_);
    renderer().update_depth_maps(scene_->get_all_primitives(), scene_->get_all_primitives(), false);
    renderer().request_depth_map(dark->id_);
    const auto requests = renderer().get_depth_map_requests();
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(sg_renderer_test, projectors_beyond_the_layer_limit_get_no_map_and_one_report)
{
    add_projector("a", {-1, 0, 4}, {-1, 0, 0}, {plane_});
    add_projector("b", {0, 0, 4}, {0, 0, 0}, {plane_});
    add_projector("c", {1, 0, 4}, {1, 0, 0}, {plane_});
    renderer().set_depth_map_limit(2);
    update_all(true, true);
    update_all(true, true);
    EXPECT_EQ(renderer().get_depth_map_entries().size(), 2u);
    EXPECT_EQ(renderer().get_depth_renderer().depth_tex_3d_.get_depth(), 2);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(count_logged("over the limit of 2 depth maps"), 1);
}

TEST_F(sg_renderer_test, objects_without_shadow_check_stay_out_of_a_map)
{
    add_projector("p", {0, 0, 4}, {0, 0, 0}, {plane_});
    cube_->shadow_check = false;
    update_all(true, true);
    std::vector<float> texels = read_layers();
    const auto at = [&](int x, int y) { return &texels[(size_t(y) * 512 + size_t(x)) * 3]; };
    // The centre of the image looks through the cube at the wall (object 1).
    EXPECT_EQ(at(256, 256)[2], 1.0f);

    cube_->shadow_check = true;
    update_all(true, true);
    texels = read_layers();
    EXPECT_EQ(at(256, 256)[2], 2.0f);
}

} // namespace
} // namespace krel::sg
