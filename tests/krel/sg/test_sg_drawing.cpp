#include "krel/config_singleton_impl.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/object.h"
#include "krel/sg/scene_graph.h"
#include "tests/krel/sg/pose_cases.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using gl::test::read_pixel;
using math::affine_3x4;
using math::vector3d;

class sg_drawing_test : public gl::test::gpu_fixture
{
  protected:
    void TearDown() override
    {
        // Fonts and their atlases go while the context that holds them lives.
        if (window_ && window_->has_window())
        {
            window_->get_context()->make_current();
            font_manager::destroy_instance();
        }
        gpu_fixture::TearDown();
    }

    // The modelview read back from GL, row-major 3x4.
    static affine_3x4 modelview_rows()
    {
        double m[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        affine_3x4 rows;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                rows(r, c) = m[c * 4 + r];
        EXPECT_EQ(m[3], 0.0);
        EXPECT_EQ(m[7], 0.0);
        EXPECT_EQ(m[11], 0.0);
        EXPECT_EQ(m[15], 1.0);
        return rows;
    }

    // A projection of 200 pixels per unit with the origin at the centre of
    // pixel (31, 23), so that the axis lines run through pixel centres.
    static void unit_projection()
    {
        glViewport(0, 0, target_width, target_height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-0.1575, 0.1625, -0.1175, 0.1225, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Pixels of one colour, as (x, y) from the bottom left.
    static std::vector<std::pair<int, int>> pixels_of(const gl::test::rgba& colour)
    {
        const std::vector<uint8_t> all = gl::test::read_region(0, 0, target_width, target_height);
        std::vector<std::pair<int, int>> found;
        for (int y = 0; y < target_height; ++y)
            for (int x = 0; x < target_width; ++x)
            {
                const uint8_t* p = &all[size_t(y * target_width + x) * 4];
                if (gl::test::near({p[0], p[1], p[2], 255}, colour, 3))
                    found.emplace_back(x, y);
            }
        return found;
    }
};

TEST_F(sg_drawing_test, gl_pose_helpers_multiply_the_numpy_matrices)
{
    const std::vector<test::pose_case> cases = test::make_cases();
    const std::vector<double> truth =
        krel::test::parse_numbers(krel::test::run_python(test::pose_oracle, test::oracle_input(cases)));
    ASSERT_EQ(truth.size(), cases.size() * 36);
    const auto nodes = test::build(cases);
    glMatrixMode(GL_MODELVIEW);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const std::string what = "case " + std::to_string(i);
        glLoadIdentity();
        nodes[i]->gl_mult_matrix(true);
        // The driver keeps its matrix stacks in single precision.
        test::expect_matrix(modelview_rows(), truth, i * 36 + 12, 2e-5, what + " world");
        glLoadIdentity();
        nodes[i]->gl_mult_matrix(false);
        test::expect_matrix(modelview_rows(), truth, i * 36, 2e-5, what + " local");
        // Multiplied into what is there: a translation first.
        glLoadIdentity();
        glTranslated(1.0, 2.0, 3.0);
        nodes[i]->gl_mult_init_pose();
        const affine_3x4 expected = cases[i].init * cases[i].pose;
        const affine_3x4 read = modelview_rows();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(read(r, c), expected(r, c) + (c == 3 ? r + 1.0 : 0.0), 2e-5) << what;
        // The fixed-function transform (single precision) of a root without
        // stored scale freeze is its world transform.
        if (cases[i].parent < 0 && cases[i].sf == vector3d(1, 1, 1) && !(cases[i].axis == vector3d()))
        {
            glLoadIdentity();
            nodes[i]->gl_apply_transform();
            test::expect_matrix(modelview_rows(), truth, i * 36 + 24, 2e-4, what + " fixed function");
        }
    }
}

TEST_F(sg_drawing_test, null_primitives_draw_a_cross_a_point_and_their_tracker_id)
{
    const gl::test::rgba orange = {255, 128, 0, 255};
    const gl::test::rgba label = {102, 102, 255, 255};
    render_options options;
    options.color[0] = 1.0;
    options.color[1] = 0.5;
    options.color[2] = 0.0;
    options.alpha_factor = 1.0;

    null_primitive p("cross");
    unit_projection();
    gl::test::clear_to(0, 0, 0, 1);
    p.render(options);
    // Arms of 0.05 units (10 pixels) along X and Y from the centre (31, 23);
    // the point of size 4 at the centre; nothing elsewhere.
    for (const auto& [x, y] : {std::pair{23, 23}, std::pair{39, 23}, std::pair{31, 15}, std::pair{31, 31},
                               std::pair{30, 22}, std::pair{32, 24}})
        EXPECT_TRUE(gl::test::near(read_pixel(x, y), orange, 3)) << x << ", " << y;
    for (const auto& [x, y] :
         {std::pair{19, 23}, std::pair{43, 23}, std::pair{31, 11}, std::pair{40, 32}, std::pair{5, 5}})
        EXPECT_TRUE(gl::test::near(read_pixel(x, y), {0, 0, 0, 255}, 3)) << x << ", " << y;
    EXPECT_TRUE(pixels_of(label).empty()) << "no label for an id of -1";

    // The label: the id's text with its bottom 20 pixels below and its left
    // end 5 pixels right of the projected origin, wherever the primitive is.
    font_description font;
    font.name = "tahoma";
    font.size = 12;
    const font_manager::text_data layout = font_manager::instance()->build_text_data("12", font);
    ASSERT_TRUE(layout.vertices && !layout.vertices->empty());
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const auto& v : *layout.vertices)
    {
        left = std::min(left, v.x), right = std::max(right, v.x);
        top = std::min(top, v.y), bottom = std::max(bottom, v.y);
    }
    p.lt_id = 12;
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, std::pair{0.05, 0.03}, std::pair{-0.1, 0.06}})
    {
        p.set_translation_abs({dx, dy, 0.0}, false);
        gl::test::clear_to(0, 0, 0, 1);
        p.render(options);
        const double origin_x = 31.5 + dx * 200, origin_y = 23.5 + dy * 200; // window pixels, y up
        // User-interface y grows downwards from the top of the viewport.
        const double anchor_x = origin_x + 5, anchor_y_down = target_height - origin_y + 20;
        const auto lit = pixels_of(label);
        EXPECT_GT(lit.size(), 10u) << dx << ", " << dy;
        for (const auto& [x, y] : lit)
        {
            const double y_down = target_height - 0.5 - y, x_centre = x + 0.5;
            EXPECT_GE(x_centre, anchor_x + left - 1) << dx;
            EXPECT_LE(x_centre, anchor_x + right + 1) << dx;
            EXPECT_GE(y_down, anchor_y_down + top - 1) << dy;
            EXPECT_LE(y_down, anchor_y_down + bottom + 1) << dy;
        }
        EXPECT_TRUE(gl::test::near(read_pixel(int(origin_x), int(origin_y)), orange, 3))
            << "the cross moved along";
    }

    // Ids of 0 and below draw no label; neither does a primitive behind the
    // camera.
    p.set_translation_abs({}, false);
    for (const int32_t id : {0, -5})
    {
        p.lt_id = id;
        gl::test::clear_to(0, 0, 0, 1);
        p.render(options);
        EXPECT_TRUE(pixels_of(label).empty()) << id;
    }
    p.lt_id = 12;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.1, 0.1, -0.075, 0.075, 0.1, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    p.set_translation_abs({0.0, 0.0, 1.0}, false); // eye z = +1: behind
    gl::test::clear_to(0, 0, 0, 1);
    p.render(options);
    EXPECT_TRUE(pixels_of(label).empty());
    p.set_translation_abs({0.0, 0.0, -1.0}, false); // in front: drawn
    gl::test::clear_to(0, 0, 0, 1);
    p.render(options);
    EXPECT_FALSE(pixels_of(label).empty());

    // Without apply_world_matrix the current modelview places it.
    options.apply_world_matrix = false;
    unit_projection();
    p.set_translation_abs({0.1, 0.1, 0.0}, false);
    gl::test::clear_to(0, 0, 0, 1);
    p.render(options);
    EXPECT_TRUE(gl::test::near(read_pixel(23, 23), orange, 3));
    // The GL state it changed is back.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLfloat size = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 1.0f);
    GLint mode[2];
    glGetIntegerv(GL_MATRIX_MODE, mode);
    EXPECT_EQ(mode[0], GL_MODELVIEW);
    EXPECT_TRUE(errors().empty());
}

TEST_F(sg_drawing_test, models_draw_through_display_lists_points_and_normals)
{
    // A unit square face in the XY plane, drawn white in pixel units.
    auto square = std::make_shared<model_3d>();
    square->set_name("sg_drawing square");
    for (const auto& v :
         {vector3d(8.5, 8.5, 0), vector3d(24.5, 8.5, 0), vector3d(24.5, 24.5, 0), vector3d(8.5, 24.5, 0)})
        square->add_vertex(v);
    square->add_face(0, 1, 2, 3);
    test::registered_model model(square);
    gl::GFX::instance()->set_color(1, 1, 1, 1);
    model->draw();
    EXPECT_TRUE(gl::test::near(read_pixel(16, 16), {255, 255, 255, 255}));
    EXPECT_TRUE(gl::test::near(read_pixel(30, 16), {0, 0, 0, 0}));
    // The list replays what was compiled until the model is marked changed.
    model->positions_[1] = {40.5, 8.5, 0};
    model->positions_[2] = {40.5, 24.5, 0};
    gl::test::clear_to(0, 0, 0, 0);
    model->draw();
    EXPECT_TRUE(gl::test::near(read_pixel(30, 16), {0, 0, 0, 0}));
    model->set_dirty();
    model->draw();
    EXPECT_TRUE(gl::test::near(read_pixel(30, 16), {255, 255, 255, 255}));
    // Replacement positions stand in for the model's own.
    gl::test::clear_to(0, 0, 0, 0);
    const std::vector<vector3d> moved = {{40, 30, 0}, {56, 30, 0}, {56, 46, 0}, {40, 46, 0}};
    model->draw_immediate(&moved);
    EXPECT_TRUE(gl::test::near(read_pixel(48, 38), {255, 255, 255, 255}));
    EXPECT_TRUE(gl::test::near(read_pixel(16, 16), {0, 0, 0, 0}));

    // Normals: lines of length / 5 from each corner in the given colour.
    model->add_normal({0, 0, 0});
    model->add_normal({1, 0, 0});
    for (const int h : model->face_halfedges(0))
        model->normal_wedges_[size_t(h)] = 1;
    gl::test::clear_to(0, 0, 0, 0);
    model->draw_normals(0.0, 1.0, 0.0, 25.0); // 5 pixels to the right of each corner
    EXPECT_TRUE(gl::test::near(read_pixel(10, 8), {0, 255, 0, 255}));
    EXPECT_TRUE(gl::test::near(read_pixel(16, 16), {0, 0, 0, 0}));

    // A point cloud in its vertices' colours.
    auto cloud = std::make_shared<model_3d>();
    cloud->set_name("sg_drawing cloud");
    cloud->add_vertex({10.5, 40.5, 0});
    cloud->add_vertex({20.5, 40.5, 0});
    cloud->vertex_colors_ =
        std::make_unique<std::vector<vector3d>>(std::vector<vector3d>{{255, 0, 0}, {0, 0, 255}});
    test::registered_model points(cloud);
    gl::GFX::instance()->set_point_size(1.0f);
    gl::test::clear_to(0, 0, 0, 0);
    points->draw_immediate();
    EXPECT_TRUE(gl::test::near(read_pixel(10, 40), {255, 0, 0, 255}, 40));
    EXPECT_TRUE(gl::test::near(read_pixel(20, 40), {0, 0, 255, 255}, 40));
    EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH)) << "point smoothing restored";

    // An animated model shows its frames in turn while the option is on.
    auto animated = std::make_shared<model_3d>();
    for (const double x : {4.0, 24.0, 44.0})
    {
        auto frame = std::make_shared<model_3d>();
        for (const auto& v :
             {vector3d(x, 30, 0), vector3d(x + 12, 30, 0), vector3d(x + 12, 42, 0), vector3d(x, 42, 0)})
            frame->add_vertex(v);
        frame->add_face(0, 1, 2, 3);
        animated->animation_frames_.push_back(frame);
    }
    config_singleton::instance()->set_toggle(56, true);
    gl::GFX::instance()->set_color(1, 1, 1, 1);
    const int shown[] = {10, 30, 50, 10};
    for (const int x : shown)
    {
        gl::test::clear_to(0, 0, 0, 0);
        animated->draw();
        EXPECT_TRUE(gl::test::near(read_pixel(x, 36), {255, 255, 255, 255})) << x;
    }
    config_singleton::instance()->set_toggle(56, false);

    // Text in bitmap mode (the rectangle-texture atlas): the layout's glyph
    // boxes at the aligned position, in the current colour, y growing
    // downwards from the top.
    font_manager::instance()->use_distance_field_ = false;
    font_description font;
    font.name = "tahoma";
    font.size = 14;
    gl::test::clear_to(0, 0, 0, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, target_width, target_height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gl::GFX::instance()->set_color(0, 1, 1, 1);
    const font_manager::text_data drawn = font_manager::instance()->draw_text("88", 12, 10, font, 0);
    ASSERT_TRUE(drawn.vertices);
    const int line_height = font_manager::instance()->get_line_height(font);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const auto& v : *drawn.vertices)
    {
        left = std::min(left, v.x), right = std::max(right, v.x);
        top = std::min(top, v.y), bottom = std::max(bottom, v.y);
    }
    const std::vector<uint8_t> all = gl::test::read_region(0, 0, target_width, target_height);
    int lit = 0;
    for (int y = 0; y < target_height; ++y)
        for (int x = 0; x < target_width; ++x)
        {
            const uint8_t* p = &all[size_t(y * target_width + x) * 4];
            if (p[1] < 128 || p[0] > 30)
                continue;
            ++lit;
            const double y_down = target_height - 0.5 - y;
            EXPECT_GE(x + 0.5, 12 + left - 1);
            EXPECT_LE(x + 0.5, 12 + right + 1);
            EXPECT_GE(y_down, 10 + line_height + top - 1) << "alignment 0 puts the top left at the point";
            EXPECT_LE(y_down, 10 + line_height + bottom + 1);
        }
    EXPECT_GT(lit, 20);
    EXPECT_TRUE(errors().empty());
}

TEST_F(sg_drawing_test, a_primitive_drawn_flat_stands_alone_in_its_colour_and_picking_finds_it)
{
    test::registered_model cube(test::make_cube("flat_cube"));
    scene_graph sg;
    auto left = std::make_shared<object>("flat_cube");
    auto right = std::make_shared<object>("flat_cube");
    left->set_translation_abs({-1.5, 0, 0}, false);
    left->set_scale_abs({0.5, 0.5, 0.5}, false);
    right->set_translation_abs({1.5, 0, 0}, false);
    right->set_scale_abs({0.5, 0.5, 0.5}, false);
    sg.add_primitive(left, false);
    sg.add_primitive(right, false);
    // Four units across the target, the origin at its centre.
    glViewport(0, 0, target_width, target_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2.0, 2.0, -1.5, 1.5, -5.0, 5.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_CULL_FACE); // the cubes do not cull: switched off while they draw
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    sg.render_primitive_flat(right->id_, false, false, false, true, true, false, false, 40 / 255.0,
                             80 / 255.0, 120 / 255.0, 1.0);
    // The right cube covers x 1 to 2 (pixels 48 to 63), y -0.5 to 0.5.
    const auto coloured = pixels_of({40, 80, 120, 255});
    ASSERT_FALSE(coloured.empty());
    for (const auto& [x, y] : coloured)
    {
        EXPECT_GE(x, 47);
        EXPECT_LE(y, 33);
        EXPECT_GE(y, 14);
    }
    EXPECT_EQ(coloured.size(), pixels_of({40, 80, 120, 255}).size());
    EXPECT_TRUE(pixels_of({255, 255, 255, 255}).empty()) << "nothing else drawn, not even white";
    EXPECT_EQ(read_pixel(8, 24)[0], 0) << "the other cube is not drawn";
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "states are restored";

    sg.render_primitive_flat(999, false, false, false, true, true, false, false, 1, 1, 1, 1.0);
    EXPECT_TRUE(pixels_of({255, 255, 255, 255}).empty()) << "an unknown id draws nothing";

    // Picking: list position + 1 in the colour bytes.
    double rgb[3];
    scene_graph::encode_pick_colour(0x010203 - 1, rgb);
    EXPECT_EQ(rgb[0] * 255.0, 3.0);
    EXPECT_EQ(rgb[1] * 255.0, 2.0);
    EXPECT_EQ(rgb[2] * 255.0, 1.0);
    EXPECT_EQ(sg.pick_primitive(8, 24), left.get());
    EXPECT_EQ(sg.pick_primitive(56, 24), right.get());
    EXPECT_EQ(sg.pick_primitive(32, 24), nullptr);
    right->set_opacity(0.0, false);
    EXPECT_EQ(sg.pick_primitive(56, 24), nullptr) << "transparent primitives are not picked";
}

} // namespace
} // namespace krel::sg
