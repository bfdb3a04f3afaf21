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
using render_math::dot;
using render_math::length;

gl::texture_rectangle coded_texture(int width, int height)
{
    std::vector<float> texels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texels.insert(texels.end(), {(x + 0.5f) / width, (y + 0.5f) / height, 0.5f, 1.0f});
    gl::texture_rectangle t(true);
    t.put_data(width, height, texels.data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);
    return t;
}

double ramp(double coordinate, int texels)
{
    return std::clamp(coordinate * texels, 0.5, texels - 0.5) / texels;
}

vector3d clamp01(const vector3d& v)
{
    return {std::clamp(v.x(), 0.0, 1.0), std::clamp(v.y(), 0.0, 1.0), std::clamp(v.z(), 0.0, 1.0)};
}

// Whether the segment from a to b passes through the axis-aligned box.
bool segment_hits_box(const vector3d& a, const vector3d& b, const vector3d& lo, const vector3d& hi)
{
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 3; ++k)
    {
        const double d = b[k] - a[k];
        if (std::abs(d) < 1e-12)
        {
            if (a[k] < lo[k] || a[k] > hi[k])
                return false;
            continue;
        }
        double u = (lo[k] - a[k]) / d, v = (hi[k] - a[k]) / d;
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1)
            return false;
    }
    return true;
}

class projection_pass_test : public test::render_fixture
{
  protected:
    void SetUp() override
    {
        render_fixture::SetUp();
        camera_.frame_.set_identity();
        camera_.frame_(0, 3) = 0.3;
        camera_.frame_(1, 3) = -0.2;
        camera_.frame_(2, 3) = 6.0;
        camera_.look_at({0.1, 0.0, 0.0});
        camera_.view_fovy_ = 40.0;
        camera_.view_aspect_ratio_ = 1.0;
        plane_->set_texture(coded_texture(32, 32));
        plane_->specular_c_ = {0.2, 0.1, 0.05};
        plane_->specular_decay_ = 4.0;
        renderer().set_all_projector_depth_maps(true);
    }

    projector* add_light_projector()
    {
        projector* p = add_projector("p", {0.4, 0.3, 4.0}, {0.2, 0.1, 0.0}, {plane_, cube_}, 32.0, 1.2);
        p->beam_opacity_ = 0.0;
        // Its frustum would be drawn translucent over the wall.
        p->set_silhouette_opacity(0.0);
        p->portal_intensity_ = 0.0;
        p->projection_color_ = {0.9, 0.7, 0.5, 1.0};
        p->texture_colorize_ = 0.3;
        p->texture_projection_mix_ = 0.7;
        p->projector_power_ = 20.0;
        return p;
    }

    std::vector<float> render(scene_render_settings settings)
    {
        settings.aspect = 1.0;
        settings.lux_max = 8000;
        test::float_target target(size, size);
        target.begin();
        renderer().set_depth_maps_dirty();
        renderer().render_primitives(scene_->get_all_primitives(), nullptr, nullptr, nullptr, nullptr,
                                     render_math::identity3x4(), camera_.get_pose(), camera_, settings);
        return target.end();
    }

    std::vector<cast_pixel> cast_camera(const std::vector<object*>& objects)
    {
        camera_.begin_view_with_pose(render_math::identity3x4(), camera_.get_pose());
        return test::render_fixture::cast(camera_.view_projection_matrix_, size, size, objects);
    }

    // The light a projector adds at a wall point (the rules of the one-pass
    // projection study, without blending, shadow or portal).
    vector3d expected_light(projector& p, const cast_pixel& c, int lux_max)
    {
        const view_control& view = p.get_view_control();
        const vector3d pos = c.position;
        const vector3d centre = view.get_eye();
        const vector3d video{ramp(c.s, 32), ramp(c.t, 32), 0.5};
        const vector3d colour{p.projection_color_[0], p.projection_color_[1], p.projection_color_[2]};
        vector3d light;
        for (int k = 0; k < 3; ++k)
        {
            const double tinted = video[k] * colour[k];
            const double mixed = video[k] + (tinted - video[k]) * p.texture_colorize_;
            light[k] = colour[k] + (mixed - colour[k]) * p.texture_projection_mix_;
        }
        const double power = p.projector_power_ * 1000.0 * p.get_opacity();
        const double d = length(centre - pos);
        const double height = 2.0 * d * std::tan(view.view_fovy_ * 3.1416 / 180.0 / 2.0);
        const double lux = power / (height * view.view_aspect_ratio_ * height);
        light = light * std::clamp(lux / lux_max, 0.0, 1.0);
        light = clamp01(light * p.get_opacity());
        const vector3d n{0.0, 0.0, 1.0};
        const vector3d l = math::normalize(centre - pos);
        const vector3d e = math::normalize(camera_.get_eye() - pos);
        const double diffuse = std::clamp(std::abs(dot(n, l)), 0.0, 1.0);
        const double specular = std::pow(std::clamp(std::abs(dot(n, e)), 0.0, 1.0), plane_->specular_decay_);
        for (int k = 0; k < 3; ++k)
            light[k] *= diffuse * plane_->diffuse_c_[k] + specular * plane_->specular_c_[k];
        return light;
    }

    view_control camera_;
};

TEST_F(projection_pass_test, one_projector_adds_the_light_of_the_study_formulas)
{
    cube_->set_opacity(0.0, false);
    projector* p = add_light_projector();
    scene_render_settings settings;
    settings.rendering_mode = 1;
    const std::vector<float> lit = render(settings);
    p->set_opacity(0.0, false);
    const std::vector<float> dark = render(settings);
    p->set_opacity(1.0, false);

    const math::matrix_4x4 vp = view_projection(*p);
    int inside = 0, outside = 0;
    const std::vector<cast_pixel> cast = cast_camera({plane_});
    for (size_t i = 0; i < cast.size(); ++i)
    {
        const cast_pixel& c = cast[i];
        if (c.edge || c.object != 1)
            continue;
        const auto q = render_math::project(vp, c.position);
        const double x = q[0] / q[3], y = q[1] / q[3];
        if (std::abs(std::abs(x) - 1.0) < 0.05 || std::abs(std::abs(y) - 1.0) < 0.05)
            continue;
        const bool in_image = std::abs(x) < 1.0 && std::abs(y) < 1.0;
        const vector3d expected = in_image ? expected_light(*p, c, 8000) : vector3d{};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lit[i * 4 + size_t(k)] - dark[i * 4 + size_t(k)], expected[k], 2e-3)
                << "pixel " << i << " channel " << k << (in_image ? " lit" : " outside");
        (in_image ? inside : outside) += 1;
    }
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 100);
}

TEST_F(projection_pass_test, the_cube_shadows_the_wall_from_the_projector)
{
    projector* p = add_light_projector();
    scene_render_settings settings;
    settings.rendering_mode = 2;
    const math::matrix_4x4 vp = view_projection(*p);
    const vector3d eye = p->get_view_control().get_eye();
    const vector3d centre{0.0, 0.0, 0.75};

    for (double offset : {0.001, 0.0})
    {
        p->shadow_map_z_offset_ = offset;
        p->set_opacity(1.0, false);
        const std::vector<float> lit = render(settings);
        p->set_opacity(0.0, false);
        const std::vector<float> dark = render(settings);
        p->set_opacity(1.0, false);

        const std::vector<cast_pixel> cast = cast_camera({plane_, cube_});
        int shadowed = 0, open = 0, open_lit = 0;
        for (size_t i = 0; i < cast.size(); ++i)
        {
            const cast_pixel& c = cast[i];
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(std::isfinite(lit[i * 4 + size_t(k)])) << "offset " << offset << " pixel " << i;
            if (c.edge || c.object != 1)
                continue;
            const auto q = render_math::project(vp, c.position);
            const double x = q[0] / q[3], y = q[1] / q[3];
            if (std::abs(x) > 0.9 || std::abs(y) > 0.9)
                continue;
            const vector3d inner{0.45, 0.45, 0.45}, outer{0.55, 0.55, 0.55};
            const bool deep = segment_hits_box(eye, c.position, centre - inner, centre + inner);
            const bool clear = !segment_hits_box(eye, c.position, centre - outer, centre + outer);
            const double added = lit[i * 4] - dark[i * 4];
            if (deep)
            {
                EXPECT_NEAR(added, 0.0, 1e-4) << "offset " << offset << " pixel " << i;
                ++shadowed;
            }
            else if (clear)
            {
                if (offset > 0.0)
                {
                    EXPECT_NEAR(added, expected_light(*p, c, 8000)[0], 2e-3) << "pixel " << i;
                }
                open_lit += added > 0.01 ? 1 : 0;
                ++open;
            }
        }
        EXPECT_GT(shadowed, 8) << offset;
        EXPECT_GT(open, 80) << offset;
        // Without an offset the depths are compared plainly: lit where the
        // wall is the nearest surface, however close the two depths lie.
        EXPECT_GT(open_lit, open / 2) << offset;
    }
}

TEST_F(projection_pass_test, a_blocker_is_shaded_never_projected_onto_and_outlined_in_black)
{
    projector* p = add_light_projector();
    scene_render_settings settings;
    settings.rendering_mode = 1;
    settings.silhouette_color = {1.0, 1.0, 1.0, 1.0};
    const std::vector<cast_pixel> cast = cast_camera({plane_, cube_});

    struct row
    {
        int32_t blend_mode;
        bool projected;
        bool black_outline;
    };
    for (const row& r : {row{0, true, false}, row{3, false, true}, row{5, false, true}})
    {
        cube_->blend_mode = r.blend_mode;
        cube_->set_silhouette_opacity(0.0);
        p->set_opacity(1.0, false);
        const std::vector<float> lit = render(settings);
        p->set_opacity(0.0, false);
        const std::vector<float> dark = render(settings);
        p->set_opacity(1.0, false);
        int cube_pixels = 0, projected = 0;
        for (size_t i = 0; i < cast.size(); ++i)
        {
            if (cast[i].edge || cast[i].object != 2)
                continue;
            ++cube_pixels;
            EXPECT_GT(dark[i * 4] + dark[i * 4 + 1] + dark[i * 4 + 2], 0.1f) << "shaded";
            projected += lit[i * 4] - dark[i * 4] > 1e-4f ? 1 : 0;
        }
        EXPECT_GT(cube_pixels, 40);
        if (r.projected)
            EXPECT_GT(projected, cube_pixels / 2) << r.blend_mode;
        else
            EXPECT_EQ(projected, 0) << r.blend_mode;

        cube_->set_silhouette_opacity(1.0);
        const std::vector<float> outlined = render(settings);
        int darker = 0, brighter = 0;
        for (size_t i = 0; i < outlined.size(); i += 4)
        {
            const float before = lit[i] + lit[i + 1] + lit[i + 2];
            const float after = outlined[i] + outlined[i + 1] + outlined[i + 2];
            darker += after < before - 0.05f ? 1 : 0;
            brighter += after > before + 0.05f ? 1 : 0;
        }
        if (r.black_outline)
        {
            EXPECT_GT(darker, 20) << r.blend_mode;
            EXPECT_EQ(brighter, 0) << r.blend_mode;
        }
        else
        {
            EXPECT_GT(brighter, 20) << r.blend_mode;
            EXPECT_EQ(darker, 0) << r.blend_mode;
        }
    }
}

TEST_F(projection_pass_test, lights_are_found_by_their_label)
{
    scene_render_settings settings;
    settings.rendering_mode = 1;
    const std::vector<float> none = render(settings);

    auto lamp = std::make_shared<null_primitive>("");
    scene_->add_primitive(lamp, false);
    lamp->sel_ = false;
    lamp->set_translation_abs({0.5, 0.5, 2.0}, false);
    lamp->ambiant_c_ = {1.0, 0.5, 0.25};
    struct row
    {
        const char* label;
        bool light;
    };
    for (const row& r : {row{"Key Light", true}, row{"Moving Light 2", false}, row{"lamp", false}})
    {
        lamp->set_label(r.label);
        const std::vector<float> image = render(settings);
        int brighter = 0;
        for (size_t i = 0; i < image.size(); i += 4)
            brighter += image[i] > none[i] + 0.01f ? 1 : 0;
        if (r.light)
            EXPECT_GT(brighter, 500) << r.label;
        else
            EXPECT_EQ(brighter, 0) << r.label;
    }
}

TEST_F(projection_pass_test, beams_only_where_the_light_has_a_length)
{
    projector* p = add_light_projector();
    camera_.frame_.set_identity();
    camera_.frame_(0, 3) = 5.0;
    camera_.frame_(1, 3) = 1.0;
    camera_.frame_(2, 3) = 3.0;
    camera_.look_at({0.0, 0.0, 2.0});
    scene_render_settings settings;
    settings.rendering_mode = 1;

    struct row
    {
        double power, aspect, fovy;
        int32_t type;
        bool beam;
    };
    const row rows[] = {
        {20.0, 1.2, 32.0, projector_type, true},   {0.0, 1.2, 32.0, projector_type, false},
        {20.0, 0.0, 32.0, projector_type, false},  {20.0, -1.0, 32.0, projector_type, false},
        {20.0, 1.2, 32.0, moving_light_type, true}, {20.0, 1.2, 190.0, moving_light_type, false},
    };
    for (const row& r : rows)
    {
        p->set_type(r.type);
        p->set_silhouette_opacity(0.0);
        view_control& view = p->get_view_control();
        view.view_aspect_ratio_ = r.aspect;
        view.view_fovy_ = r.fovy;
        p->projector_power_ = r.power;
        p->beam_opacity_ = 0.0;
        const std::vector<float> without = render(settings);
        p->beam_opacity_ = 1.0;
        const std::vector<float> image = render(settings);
        int changed = 0;
        for (size_t i = 0; i < image.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(image[i])) << i;
            changed += std::abs(image[i] - without[i]) > 1e-3f ? 1 : 0;
        }
        if (r.beam)
            EXPECT_GT(changed, 20) << r.power << " " << r.aspect << " " << r.fovy;
        else
            EXPECT_EQ(changed, 0) << r.power << " " << r.aspect << " " << r.fovy;
    }
}

} // namespace
} // namespace krel::sg
