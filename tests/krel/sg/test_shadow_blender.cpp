#include "krel/sg/shadow_blender.h"
#include "tests/krel/sg/render_scene.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using test::cast_pixel;

// The projector's shadow field grown on the CPU by the rule the diffusion
// program follows, one step from the previous field and this frame's
// silhouette (RGBA floats, bottom row first).
std::vector<float> diffuse_on_cpu(const std::vector<float>& prev, const std::vector<float>& silhouette, int w,
                                  int h, float frame_count)
{
    std::vector<float> out(prev.size());
    const int offsets[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
            float* o = &out[at];
            if (silhouette[at] > 0.5f)
            {
                o[0] = o[1] = 0.0f;
                o[2] = frame_count;
                o[3] = 1.0f;
                continue;
            }
            std::copy_n(&prev[at], 4, o);
            float best = prev[at + 2];
            for (int k = 0; k < 4; ++k)
            {
                // Rectangle reads clamp to the edge: a missing neighbour is
                // the texel itself and never wins.
                const int nx = x + offsets[k][0], ny = y + offsets[k][1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                const float* n = &prev[(size_t(ny) * size_t(w) + size_t(nx)) * 4];
                if (n[2] > best)
                {
                    best = n[2];
                    o[0] = n[0] + (k < 2 ? 1.0f : 0.0f);
                    o[1] = n[1] + (k < 2 ? 0.0f : 1.0f);
                    o[2] = n[2] + 0.99f;
                    o[3] = n[3] + 1.0f;
                }
            }
        }
    return out;
}

class shadow_blender_test : public test::render_fixture
{
  protected:
    static std::vector<float> read(const gl::texture& texture)
    {
        std::vector<float> out(size_t(texture.get_width()) * size_t(texture.get_height()) * 4);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture.get_id());
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_FLOAT, out.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        return out;
    }

    // The tile of a slot cut out of the atlas.
    std::vector<float> tile(int slot, int w, int h)
    {
        const gl::texture_rectangle& atlas = blender().get_atlas();
        const std::vector<float> all = read(atlas);
        std::vector<float> out;
        for (int y = 0; y < h; ++y)
        {
            const float* row = &all[(size_t(y) * size_t(atlas.get_width()) + size_t(slot * w)) * 4];
            out.insert(out.end(), row, row + size_t(w) * 4);
        }
        return out;
    }

    void run(projector& p, int w, int h)
    {
        blender().run(p.id_, scene_->get_all_primitives(), p.get_parent_world_matrix(false),
                      p.get_view_control(), {w, h});
    }

    const gl::texture_rectangle& last_field(projector& p)
    {
        const shadow_blender::projector_record& r = blender().get_records().at(p.id_);
        return r.diffusion[size_t(r.step_counter % 2)];
    }

    shadow_blender& blender() { return renderer().get_shadow_blender(); }

    void SetUp() override
    {
        render_fixture::SetUp();
        // The renderer loads the diffusion program with the others.
        scene_render_settings settings;
        settings.rendering_mode = 3;
        view_control camera;
        test::float_target target(8, 8);
        target.begin();
        renderer().render_primitives(scene_->get_all_primitives(), nullptr, nullptr, nullptr, nullptr,
                                     render_math::identity3x4(), camera.get_pose(), camera, settings);
        target.end();
        ASSERT_TRUE(blender().shadow_diffusion_fp.is_loaded());
    }
};

TEST_F(shadow_blender_test, silhouettes_of_blend_mode_five_grow_into_the_field_of_the_cpu_rule)
{
    constexpr int w = 36, h = 24;
    projector* p = add_projector("p", {0.3, 0.2, 4}, {0.3, 0.2, 0}, {plane_, cube_}, 30.0, double(w) / h);
    plane_->blend_mode = 4; // shadow boxes only: no silhouette
    cube_->blend_mode = 5;
    run(*p, w, h);

    const shadow_blender::projector_record& record = blender().get_records().at(p->id_);
    const std::vector<float> silhouette = read(record.silhouette);
    const std::vector<cast_pixel> hits = cast(view_projection(*p), w, h, {plane_, cube_});
    int covered = 0;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        if (hits[i].edge)
            continue;
        const float expected = hits[i].object == 2 ? 1.0f : 0.0f;
        EXPECT_EQ(silhouette[i * 4], expected) << "pixel " << i % w << "," << i / w;
        covered += hits[i].object == 2;
    }
    ASSERT_GT(covered, 20);

    // Step after step the GPU field equals one CPU step from the previous
    // GPU field, and the atlas tile holds it.
    std::vector<float> field = read(last_field(*p));
    for (int frame = 1; frame <= 6; ++frame)
    {
        const std::vector<float> expected =
            diffuse_on_cpu(field, silhouette, w, h, float(record.frame_count));
        run(*p, w, h);
        field = read(last_field(*p));
        ASSERT_EQ(field.size(), expected.size());
        int differing = 0;
        for (size_t i = 0; i < field.size(); ++i)
            differing += std::abs(field[i] - expected[i]) > 1e-4f;
        EXPECT_EQ(differing, 0) << "step " << frame;
        EXPECT_EQ(tile(0, w, h), field) << "step " << frame;
    }
    EXPECT_EQ(record.frame_count, 7);
    EXPECT_EQ(record.step_counter, 7);
    EXPECT_EQ(record.diffusion.size(), 2u);

    // Six steps out, the field reaches pixels up to six steps from the cube
    // and carries their offsets.
    const size_t centre = (size_t(h / 2) * w + w / 2) * 4;
    EXPECT_EQ(field[centre + 2], 6.0f) << "a seed stamped with the last count";
    int reached = 0;
    for (size_t i = 0; i < field.size(); i += 4)
        if (silhouette[i] < 0.5f && field[i + 3] > 0.0f)
        {
            ++reached;
            EXPECT_LE(field[i] + field[i + 1], 6.0f);
            EXPECT_EQ(field[i + 3], field[i] + field[i + 1] + 1.0f)
                << "alpha counts the steps from the seed's 1";
        }
    EXPECT_GT(reached, 40);

    // Without an object of blend mode 5 nothing is covered.
    cube_->blend_mode = 4;
    run(*p, w, h);
    const std::vector<float> none = read(record.silhouette);
    for (size_t i = 0; i < none.size(); i += 4)
        ASSERT_EQ(none[i], 0.0f) << "pixel " << i / 4 % w << "," << i / 4 / w;
    EXPECT_TRUE(errors().empty()) << (errors().empty() ? "" : errors().front());
}

TEST_F(shadow_blender_test, tiles_follow_first_use_and_the_atlas_grows_with_them)
{
    projector* a = add_projector("a", {0, 0, 4}, {0, 0, 0}, {plane_, cube_});
    projector* b = add_projector("b", {0.5, 0, 4}, {0.5, 0, 0}, {plane_, cube_});
    cube_->blend_mode = 5;

    run(*b, 16, 16);
    EXPECT_EQ(blender().get_slots().at(b->id_), 0) << "the first projector seen";
    EXPECT_EQ(blender().get_atlas().get_width(), 16);
    const std::vector<float> b_tile = tile(0, 16, 16);

    run(*a, 16, 16);
    EXPECT_EQ(blender().get_slots().at(a->id_), 1);
    EXPECT_EQ(blender().get_projector_count(), 2);
    EXPECT_EQ(blender().get_atlas().get_width(), 32);
    EXPECT_EQ(blender().get_atlas().get_height(), 16);
    EXPECT_EQ(tile(1, 16, 16), read(last_field(*a)));

    run(*b, 16, 16);
    EXPECT_EQ(blender().get_slots().at(b->id_), 0) << "slots are kept";
    EXPECT_NE(tile(0, 16, 16), b_tile) << "a second step moved b's field on";
    EXPECT_EQ(tile(0, 16, 16), read(last_field(*b)));

    // A run at another resolution sizes the tiles by itself.
    run(*a, 24, 12);
    EXPECT_EQ(blender().get_atlas().get_width(), 48);
    EXPECT_EQ(blender().get_atlas().get_height(), 12);
    EXPECT_EQ(tile(1, 24, 12), read(last_field(*a)));

    // A slot outside the tiles is reported and changes nothing.
    const std::vector<float> before = read(blender().get_atlas());
    blender().copy_to_atlas(a->id_, 2, last_field(*a));
    EXPECT_EQ(count_logged("pj_idx >= 0 && pj_idx < count"), 1);
    EXPECT_EQ(read(blender().get_atlas()), before);
}

} // namespace
} // namespace krel::sg
