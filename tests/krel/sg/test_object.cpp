#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "tests/krel/sg/sg_test_kinds.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::sg
{
namespace
{

using math::affine_3x4;
using math::vector3d;

// The GL state at each draw of a model.
struct draw_record
{
    double texture[16];
    double modelview[16];
    GLboolean colour_mask[4];
    GLint depth_function;
    GLboolean cull;
    GLint cull_mode;
    float colour[4];
    bool through_list;
};

// A cube that notes the GL state whenever it is drawn, then draws.
class probe_model : public model_3d
{
  public:
    void draw(const std::vector<vector3d>* positions) override
    {
        note(true);
        // Compiling the display list draws immediately: not a draw of its own.
        compiling_ = true;
        model_3d::draw(positions);
        compiling_ = false;
    }
    void draw_immediate(const std::vector<vector3d>* positions) override
    {
        if (!compiling_)
            note(false);
        model_3d::draw_immediate(positions);
    }

    std::vector<draw_record> draws;

  private:
    void note(bool list)
    {
        draw_record r{};
        glGetDoublev(GL_TEXTURE_MATRIX, r.texture);
        glGetDoublev(GL_MODELVIEW_MATRIX, r.modelview);
        glGetBooleanv(GL_COLOR_WRITEMASK, r.colour_mask);
        glGetIntegerv(GL_DEPTH_FUNC, &r.depth_function);
        r.cull = glIsEnabled(GL_CULL_FACE);
        glGetIntegerv(GL_CULL_FACE_MODE, &r.cull_mode);
        glGetFloatv(GL_CURRENT_COLOR, r.colour);
        r.through_list = list;
        draws.push_back(r);
    }

    bool compiling_ = false;
};

std::shared_ptr<probe_model> make_probe(const std::string& name)
{
    auto m = std::make_shared<probe_model>();
    m->set_name(name);
    const std::shared_ptr<model_3d> cube = test::make_cube(name);
    for (const vector3d& p : cube->positions_)
        m->add_vertex(p);
    for (int f = 0; f < cube->face_count(); ++f)
    {
        std::vector<int> corners;
        for (const int h : cube->face_halfedges(f))
            corners.push_back(cube->halfedge_vertex(h));
        m->add_face(corners);
    }
    // Texture coordinates spanning (0.25, 0.5) to (0.75, 1.5).
    m->add_texcoord({0.25, 0.5, 0});
    m->add_texcoord({0.75, 1.5, 0});
    m->update_bounds();
    return m;
}

class object_gl_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        // A depth buffer beside the colour target.
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, target_width, target_height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        glClear(GL_DEPTH_BUFFER_BIT);
        // Looking down -Z at x from -4 to 4 and y from -3 to 3.
        glViewport(0, 0, target_width, target_height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-4, 4, -3, 3, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        if (window_ && window_->has_window())
        {
            window_->get_context()->make_current();
            glDeleteRenderbuffers(1, &depth_);
        }
        gpu_fixture::TearDown();
    }

    unsigned depth_ = 0;
};

TEST_F(object_gl_test, colour_and_alpha_come_from_the_options)
{
    const test::registered_model cube(test::make_cube("object_gl_test cube"));
    object o(cube.name());
    o.set_opacity(0.5, false);
    render_options options;
    options.color[0] = 1.0;
    options.color[1] = 0.5;
    options.color[2] = 0.25;
    options.alpha_factor = 0.8;
    o.render(options);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(32, 24), {255, 128, 64, 102}, 2));
    EXPECT_EQ(gl::test::read_pixel(2, 2)[3], 0) << "outside the cube";

    // An override of 0 counts; a negative one falls back to the opacity.
    gl::test::clear_to(0, 0, 0, 0);
    glClear(GL_DEPTH_BUFFER_BIT);
    options.opacity_override = 0.0;
    o.render(options);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(32, 24), {255, 128, 64, 0}, 2));
    options.opacity_override = 1.0;
    o.render(options);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(32, 24), {255, 128, 64, 204}, 2));

    // A negative red keeps the caller's colour.
    gl::test::clear_to(0, 0, 0, 0);
    glClear(GL_DEPTH_BUFFER_BIT);
    options.color[0] = -1.0;
    gl::GFX::instance()->set_color(0.0f, 1.0f, 0.0f, 1.0f);
    o.render(options);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(32, 24), {0, 255, 0, 255}, 2));

    // A model the library does not hold draws nothing.
    gl::test::clear_to(0, 0, 0, 0);
    object missing("no such model");
    missing.render(options);
    EXPECT_EQ(gl::test::read_pixel(32, 24)[1], 0);
}

TEST_F(object_gl_test, a_custom_draw_replaces_the_model_only_when_asked)
{
    const test::registered_model cube(test::make_cube("object_gl_test custom"));
    object o(cube.name());
    int32_t argument = -99;
    o.draw_function = [&argument](int32_t value)
    {
        argument = value;
        gl::GFX::instance()->draw_filled_rect(-4, -3, 2, 2); // the lower left corner only
    };
    render_options options;
    options.draw_argument = 7;
    options.alpha_factor = 0.5;
    o.render(options);
    EXPECT_EQ(argument, -99);
    EXPECT_EQ(gl::test::read_pixel(32, 24)[0], 0) << "neither the model";
    options.draw_custom = true;
    o.render(options);
    EXPECT_EQ(argument, 7);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(4, 4), {255, 255, 255, 128}, 2));
    EXPECT_EQ(gl::test::read_pixel(32, 24)[0], 0);
}

TEST_F(object_gl_test, a_translucent_object_shows_its_front_faces_once)
{
    const test::registered_model cube(test::make_cube("object_gl_test translucent"));
    object o(cube.name());
    o.set_rotation_abs({20, 30, 0}, false);
    render_options options;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    o.set_opacity(0.5, false);
    o.render(options);
    // The depth pre-pass keeps the faces behind from blending in as well:
    // one layer at half strength.
    EXPECT_NEAR(gl::test::read_pixel(32, 24)[0], 128, 3);
    GLint function = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    EXPECT_EQ(function, GL_LESS) << "restored";
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

TEST_F(object_gl_test, pass_states_recorded_at_each_draw)
{
    const auto probe = make_probe("object_gl_test probe");
    model_manager::instance()->add_model(probe);
    object o(probe->name_);
    o.id_ = 21;
    o.set_translation_abs({1, 0.5, 0}, false);
    render_options options;
    options.use_display_list = false;

    // Opaque, no compositing: one draw, no pre-pass.
    o.render(options);
    ASSERT_EQ(probe->draws.size(), 1u);
    EXPECT_TRUE(probe->draws[0].colour_mask[0]);
    EXPECT_FALSE(probe->draws[0].cull);
    // 0.999 and a compositing mode both draw the depth first.
    for (const auto& [opacity, mode] : {std::pair{0.999, 0}, std::pair{1.0, 2}})
    {
        probe->draws.clear();
        o.set_opacity(opacity, false);
        o.comp_blend_mode = mode;
        o.render(options);
        ASSERT_EQ(probe->draws.size(), 2u) << opacity << " " << mode;
        EXPECT_FALSE(probe->draws[0].colour_mask[0]);
        EXPECT_TRUE(probe->draws[1].colour_mask[0]);
        EXPECT_EQ(probe->draws[1].depth_function, GL_LEQUAL);
    }
    o.set_opacity(1.0, false);
    o.comp_blend_mode = 0;

    // Culling of back or front faces, off again afterwards.
    probe->draws.clear();
    o.set_model_culling(true);
    o.render(options);
    o.set_front_face_culling(true);
    o.render(options);
    ASSERT_EQ(probe->draws.size(), 2u);
    EXPECT_TRUE(probe->draws[0].cull);
    EXPECT_EQ(probe->draws[0].cull_mode, GL_BACK);
    EXPECT_EQ(probe->draws[1].cull_mode, GL_FRONT);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    o.set_model_culling(false);

    // Texture coordinates over the model's texture quad run from 0 to 1,
    // and the texture matrix is back afterwards.
    probe->draws.clear();
    o.set_normalize_tex(true);
    o.render(options);
    ASSERT_EQ(probe->draws.size(), 1u);
    const double* t = probe->draws[0].texture;
    EXPECT_NEAR(t[0], 1.0 / 0.5, 1e-6);
    EXPECT_NEAR(t[5], 1.0 / 1.0, 1e-6);
    EXPECT_NEAR(t[12], -0.25 / 0.5, 1e-6);
    EXPECT_NEAR(t[13], -0.5 / 1.0, 1e-6);
    double after[16];
    glGetDoublev(GL_TEXTURE_MATRIX, after);
    EXPECT_NEAR(after[0], 1.0, 1e-6);
    EXPECT_NEAR(after[12], 0.0, 1e-6);
    o.set_normalize_tex(false);

    // Swapping Y and Z exchanges the second and third columns, once.
    probe->draws.clear();
    o.swap_zy = true;
    o.render(options);
    o.swap_zy = false;
    o.render(options);
    ASSERT_EQ(probe->draws.size(), 2u);
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_NEAR(probe->draws[0].modelview[4 + r], probe->draws[1].modelview[8 + r], 1e-6);
        EXPECT_NEAR(probe->draws[0].modelview[8 + r], probe->draws[1].modelview[4 + r], 1e-6);
        EXPECT_NEAR(probe->draws[0].modelview[12 + r], probe->draws[1].modelview[12 + r], 1e-6);
    }
    EXPECT_NEAR(probe->draws[1].modelview[12], 1.0, 1e-6) << "the world matrix";

    // The pose ghost: a grey draw at half the alpha factor, only with an
    // offset of the translation or rotation.
    probe->draws.clear();
    options.draw_pose_ghost = true;
    options.alpha_factor = 0.6;
    o.rotation_angle_offset_ = 30;
    o.render(options);
    EXPECT_EQ(probe->draws.size(), 1u) << "an angle offset alone draws no ghost";
    o.translation_offset_ = {0.5, 0, 0};
    o.render(options);
    ASSERT_EQ(probe->draws.size(), 3u);
    EXPECT_NEAR(probe->draws[2].colour[0], 0.4f, 1e-6);
    EXPECT_NEAR(probe->draws[2].colour[3], 0.3f, 1e-6);
    EXPECT_EQ(o.translation_offset_, vector3d(0.5, 0, 0)) << "the offsets are put back";
    EXPECT_EQ(o.rotation_angle_offset_, 30.0);

    model_manager::instance()->remove_model(probe->name_);
}

TEST_F(object_gl_test, the_bounding_box_takes_the_selection_colour)
{
    const test::registered_model cube(test::make_cube("object_gl_test box"));
    object o(cube.name());
    const auto count = [](const gl::test::rgba& colour)
    {
        const std::vector<uint8_t> image = gl::test::read_region(0, 0, target_width, target_height);
        int n = 0;
        for (size_t i = 0; i < image.size(); i += 4)
            n += gl::test::near({image[i], image[i + 1], image[i + 2], 255}, colour, 3);
        return n;
    };
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    o.render_bounding_box(true);
    EXPECT_EQ(count({128, 128, 128, 255}), 0) << "without display_bbox nothing";
    o.display_bbox_ = true;
    o.render_bounding_box(true);
    EXPECT_GT(count({128, 128, 128, 255}), 20);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    gl::test::clear_to(0, 0, 0, 0);
    glClear(GL_DEPTH_BUFFER_BIT);
    o.sel_ = true;
    o.render_bounding_box(true);
    EXPECT_GT(count({245, 156, 43, 255}), 20);
    EXPECT_EQ(count({128, 128, 128, 255}), 0);
}

using object_test = krel::test::log_capture;

TEST_F(object_test, blend_targets_hierarchy_and_alpha)
{
    const struct
    {
        bool candidate;
        int hierarchy, display, blend;
        bool target;
    } cases[] = {{true, 0, 0, 0, true},  {false, 0, 0, 0, false}, {true, 2, 0, 0, false},
                 {true, 1, 0, 0, true},  {true, 0, 1, 0, false},  {true, 0, 2, 0, true},
                 {true, 0, 0, 2, false}, {true, 0, 0, 3, false},  {true, 0, 0, 1, true},
                 {true, 0, 0, 6, true}};
    for (const auto& c : cases)
    {
        object o("");
        o.set_blend_candidate(c.candidate);
        o.hierarchy_mode = c.hierarchy;
        o.display_mode = c.display;
        o.blend_mode = c.blend;
        EXPECT_EQ(o.is_blend_target(), c.target) << c.candidate << c.hierarchy << c.display << c.blend;
    }

    // Propagation reaches descendant objects only.
    auto parent = std::make_shared<object>("");
    auto group = std::make_shared<null_primitive>("");
    auto child = std::make_shared<object>("");
    auto deep = std::make_shared<object>("");
    auto light = std::make_shared<projector>("");
    parent->add_child(group);
    group->add_child(child);
    child->add_child(deep);
    parent->add_child(light);
    parent->set_hierarchy_mode(hierarchy_mode_parent, true);
    EXPECT_EQ(parent->hierarchy_mode, 1);
    EXPECT_EQ(child->hierarchy_mode, 2);
    EXPECT_EQ(deep->hierarchy_mode, 2);
    parent->set_hierarchy_mode(hierarchy_mode_none, false);
    EXPECT_EQ(child->hierarchy_mode, 2);
    parent->set_hierarchy_mode(hierarchy_mode_none, true);
    EXPECT_EQ(deep->hierarchy_mode, 0);

    // A child takes its parent's texture; without a parent its own.
    child->hierarchy_mode = hierarchy_mode_child;
    EXPECT_EQ(child->get_texture(), group->get_texture());
    object alone("");
    alone.hierarchy_mode = hierarchy_mode_child;
    EXPECT_EQ(alone.get_texture(), &alone.texture_);

    object alpha("");
    alpha.set_use_alpha(true);
    EXPECT_EQ(alpha.comp_blend_mode, 1);
    alpha.comp_blend_mode = 5;
    alpha.set_use_alpha(true);
    EXPECT_EQ(alpha.comp_blend_mode, 5);
    alpha.set_use_alpha(false);
    EXPECT_EQ(alpha.comp_blend_mode, 0);

    const object copy(*test::make_object("m", "copied"));
    EXPECT_EQ(copy.calibration_texture_name, "grid  with blanks");
    EXPECT_EQ(copy.comp_blend_mode, 7);
    EXPECT_EQ(copy.id_, -1);
}

std::shared_ptr<object> read_object(const std::string& text)
{
    auto o = std::make_shared<object>("");
    std::istringstream in(text);
    o->load(in);
    return o;
}

TEST_F(object_test, objects_round_trip_and_read_their_older_forms)
{
    const std::shared_ptr<object> o = test::make_object("object model", "Wall");
    const std::string text = test::text_of(*o);
    EXPECT_EQ(text.rfind("<object_2>\n<obj_prim>\n<primitive>\n", 0), 0u);
    EXPECT_NE(text.find("</primitive>\n\n</obj_prim>\n<blending_threshold>\n0.25\n</blending_threshold>\n"),
              std::string::npos);
    EXPECT_NE(
        text.find(
            "<splitting>\n0\n</splitting>\n<comp_blend_mode>\n7\n</comp_blend_mode>\n<convergence>\n1.5\n"
            "</convergence>\n<calibration_texture_name>\ngrid  with blanks\n</calibration_texture_name>\n"),
        std::string::npos);
    EXPECT_TRUE(
        text.ends_with("<led_panels_count>\n8 4\n</led_panels_count>\n<led_panels_res>\n256 128\n"
                       "</led_panels_res>\n<use_led_panels_res>\n1\n</use_led_panels_res>\n\n</object_2>\n"));
    const std::shared_ptr<object> read = read_object(text);
    EXPECT_EQ(test::text_of(*read), text);
    EXPECT_TRUE(read->swap_zy);
    EXPECT_TRUE(read->display_bbox_);
    EXPECT_EQ(read->get_label(), "Wall");

    // Legacy tags and their order.
    const struct
    {
        const char* tags;
        int blend_mode, display_mode, comp_blend_mode;
        const char* texture;
    } cases[] = {
        {"<blocker>\n1\n</blocker>\n<use_blending>\n1\n</use_blending>", 0, 0, 0, ""},
        {"<use_blending>\n1\n</use_blending>\n<blocker>\n1\n</blocker>", 3, 0, 0, ""},
        {"<blend_mode>\n4\n</blend_mode>\n<blocker>\n0\n</blocker>\n<use_blending>\n0\n</use_blending>", 4, 0,
         0, ""},
        {"<blender>\n1\n</blender>", 2, 0, 0, ""},
        {"<display_mode>\n3\n</display_mode>", 0, 0, 0, ""},
        {"<display_mode>\n4\n</display_mode>", 0, 4, 0, ""},
        {"<display_calibration_texture>\n1\n</display_calibration_texture>", 0, 1, 0, ""},
        {"<comp_blend_mode>\n5\n</comp_blend_mode>\n<use_alpha>\n1\n</use_alpha>", 0, 0, 5, ""},
        {"<use_alpha>\n1\n</use_alpha>\n<comp_blend_mode>\n5\n</comp_blend_mode>", 0, 0, 5, ""},
        {"<calibration_texture_name>\n\n</calibration_texture_name>", 0, 0, 0, "default"},
        {"<tracking_anchors>\n0\n</tracking_anchors>\n<soft_edge_u>\n3\n</soft_edge_u>", 0, 0, 0, ""},
        {"<tracking_anchors>\n2\n1 2 3\n4 5 6\n</tracking_anchors>\n<display_mode>\n2\n</display_mode>", 0, 2,
         0, ""},
    };
    for (const auto& c : cases)
    {
        const std::shared_ptr<object> r = read_object(std::string("<object_2>\n") + c.tags + "\n</object_2>");
        EXPECT_EQ(r->blend_mode, c.blend_mode) << c.tags;
        EXPECT_EQ(r->display_mode, c.display_mode) << c.tags;
        EXPECT_EQ(r->comp_blend_mode, c.comp_blend_mode) << c.tags;
        EXPECT_EQ(r->calibration_texture_name, c.texture) << c.tags;
    }
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // An empty name goes out as an empty line and comes back as "default".
    object unnamed("");
    EXPECT_NE(test::text_of(unnamed).find("<calibration_texture_name>\n\n</calibration_texture_name>"),
              std::string::npos);
    EXPECT_EQ(read_object(test::text_of(unnamed))->calibration_texture_name, "default");

    // A huge anchor count stops at the first missing number.
    const std::shared_ptr<object> anchors =
        read_object("<object_2>\n<tracking_anchors>\n2000000000\n1 2 3\n</tracking_anchors>\n</object_2>");
    EXPECT_TRUE(logged("token == \"</object_2>\""));
    EXPECT_EQ(anchors->display_mode, 0);
}

TEST_F(object_test, the_legacy_element_carries_the_base_inline)
{
    const std::shared_ptr<object> o = read_object(
        "<object>\n<model_name>\n\nOld Model\n</model_name>\n<label>\nOld label\n</label>\n<id>\n12\n</id>\n"
        "<translation_abs>\n1 2 3\n</translation_abs>\n<rotation_abs>\n0 90 "
        "0\n</rotation_abs>\n<scale_abs>\n2 2 2\n"
        "</scale_abs>\n<opacity>\n0.5\n</opacity>\n<normalize_tex>\n1\n</normalize_tex>\n<model_culling>\n1\n"
        "</model_culling>\n<soft_silhouette_interior_width>\n2.5\n</soft_silhouette_interior_width>\n"
        "<tex_transfer_end>\n0.5 0.75\n</tex_transfer_end>\n<blocker>\n1\n</blocker>\n<hierarchy_mode>\n2\n"
        "</hierarchy_mode>\n<swap_zy>\n1\n</swap_zy>\n<display_bbox>\n1\n</display_bbox>\n</object>\n");
    EXPECT_EQ(o->get_model_name(), "Old Model");
    EXPECT_EQ(o->get_label(), "Old label");
    EXPECT_EQ(o->id_, 12);
    EXPECT_EQ(o->get_translation_abs(), vector3d(1, 2, 3));
    EXPECT_EQ(o->get_rotation_abs(), vector3d(0, 90, 0));
    EXPECT_EQ(o->get_scale_abs(), vector3d(2, 2, 2));
    EXPECT_EQ(o->get_opacity(), 0.5);
    EXPECT_TRUE(o->get_normalize_tex());
    EXPECT_TRUE(o->get_model_culling());
    EXPECT_EQ(o->get_soft_silhouette_interior_width(), 2.5f);
    EXPECT_EQ(o->get_tex_transfer_end(), math::vector2d(0.5, 0.75));
    EXPECT_EQ(o->blend_mode, 3);
    EXPECT_EQ(o->hierarchy_mode, 2);
    EXPECT_FALSE(o->swap_zy) << "not a tag of the older element";
    EXPECT_FALSE(o->display_bbox_);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    for (const char* foreign : {"<primitive>", "<virtual_camera>", "<object_3>"})
    {
        object untouched("");
        std::istringstream in(std::string(foreign) + " 1");
        untouched.load(in);
        EXPECT_EQ(in.tellg(), 0) << foreign;
    }
}

} // namespace
} // namespace krel::sg
