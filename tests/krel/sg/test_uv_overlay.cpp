#include "krel/gl/gfx.h"
#include "krel/sg/object.h"
#include "tests/krel/sg/render_scene.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

// The layouts of a parent object (texture space 0..1) and of two children
// squeezed into the left and the right half of texture space.
class uv_overlay_test : public test::render_fixture
{
  protected:
    static constexpr int side = 32;

    void SetUp() override
    {
        render_fixture::SetUp();
        auto left = test::make_grid_plane("uv_left", 1.0, 2), right = test::make_grid_plane("uv_right", 1.0, 2);
        for (auto& t : left->texcoords_)
            t = {t.x() * 0.4, t.y(), 0.0};
        for (auto& t : right->texcoords_)
            t = {0.6 + t.x() * 0.4, t.y(), 0.0};
        left_model_ = std::make_unique<test::registered_model>(left);
        right_model_ = std::make_unique<test::registered_model>(right);
        parent_ = add_object("render_plane", "parent", {0, 0, 0});
        parent_->hierarchy_mode = hierarchy_mode_parent;
        auto a = std::make_shared<object>("uv_left"), b = std::make_shared<object>("uv_right");
        parent_->add_child(a);
        parent_->add_child(b);
        scene_->add_primitive(a, false);
        scene_->add_primitive(b, false);
        left_ = a.get();
        right_ = b.get();
    }
    void TearDown() override
    {
        left_model_.reset();
        right_model_.reset();
        render_fixture::TearDown();
    }

    // Draws the overlay over a side x side target in texture space.
    std::vector<float> draw(primitive* p, float alpha, const gl::texture* texture, bool children, int32_t child)
    {
        test::float_target target(side, side);
        target.begin();
        gl::GFX* gfx = gl::GFX::instance();
        gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glBlendFunc(GL_ONE, GL_ZERO);
        renderer().render_primitive_overlay(p, alpha, false, texture, children, child);
        gfx->pop_projection();
        gfx->pop_modelview();
        return target.end();
    }

    // The largest value of a channel over the columns [x0, x1).
    static float peak(const std::vector<float>& pixels, int channel, int x0, int x1)
    {
        float best = 0.0f;
        for (int y = 0; y < side; ++y)
            for (int x = x0; x < x1; ++x)
                best = std::max(best, pixels[(size_t(y) * side + x) * 4 + channel]);
        return best;
    }

    std::unique_ptr<test::registered_model> left_model_, right_model_;
    object* parent_ = nullptr;
    object* left_ = nullptr;
    object* right_ = nullptr;
};

TEST_F(uv_overlay_test, lines_are_white_without_a_texture_and_inverted_over_one)
{
    // Smoothed lines cover a pixel partly: the alpha read back is `alpha`
    // times the coverage of a line drawn at alpha 1.
    const float coverage = peak(draw(left_, 1.0f, nullptr, false, -1), 3, 0, 13);
    ASSERT_GT(coverage, 0.5f);
    const std::vector<float> plain = draw(left_, 0.75f, nullptr, false, -1);
    EXPECT_NEAR(peak(plain, 0, 0, 13), 1.0f, 1e-3);
    EXPECT_NEAR(peak(plain, 1, 0, 13), 1.0f, 1e-3);
    EXPECT_NEAR(peak(plain, 3, 0, 13), 0.75f * coverage, 1e-3);
    EXPECT_EQ(peak(plain, 0, 14, side), 0.0f) << "the left child's layout stays in its half";

    // A texture of one colour: the lines take its inverse.
    gl::texture_rectangle picture(false);
    const std::vector<uint8_t> texels(8 * 8 * 4, 0);
    std::vector<uint8_t> filled = texels;
    for (size_t i = 0; i < filled.size(); i += 4)
    {
        filled[i] = 51;      // 0.2
        filled[i + 1] = 153; // 0.6
        filled[i + 2] = 255;
        filled[i + 3] = 255;
    }
    picture.put_data(8, 8, filled.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    ASSERT_TRUE(picture.is_valid());
    const std::vector<float> inverted = draw(left_, 0.5f, &picture, false, -1);
    EXPECT_NEAR(peak(inverted, 0, 0, 13), 0.8f, 0.01);
    EXPECT_NEAR(peak(inverted, 1, 0, 13), 0.4f, 0.01);
    EXPECT_NEAR(peak(inverted, 2, 0, 13), 0.0f, 0.01);
    EXPECT_NEAR(peak(inverted, 3, 0, 13), 0.5f * coverage, 0.01);
    EXPECT_TRUE(errors().empty()) << (errors().empty() ? "" : errors().front());
}

TEST_F(uv_overlay_test, descendants_other_than_the_chosen_one_are_drawn_at_a_tenth)
{
    // The parent has no model: only the children's layouts are drawn, each
    // in its part of texture space.
    const auto child_alpha = [&](const std::vector<float>& pixels, int x) { return peak(pixels, 3, x, x + 1); };
    parent_->set_model_name("uv_no_model", false);
    const std::vector<float> all = draw(parent_, 1.0f, nullptr, true, -1);
    const std::vector<float> chosen = draw(parent_, 1.0f, nullptr, true, right_->id_);
    const int left_column = int(0.4 * side) - 1, right_column = int(0.6 * side) + 1;
    const float coverage = child_alpha(all, left_column);
    ASSERT_GT(coverage, 0.5f);
    EXPECT_NEAR(child_alpha(all, right_column), coverage, 1e-3);
    EXPECT_NEAR(child_alpha(chosen, left_column), 0.1f * coverage, 1e-3);
    EXPECT_NEAR(child_alpha(chosen, right_column), coverage, 1e-3);

    // Without the hierarchy mode, or when not an object, no descendants.
    parent_->hierarchy_mode = hierarchy_mode_none;
    const std::vector<float> alone = draw(parent_, 1.0f, nullptr, true, -1);
    EXPECT_EQ(peak(alone, 3, 0, side), 0.0f);
}

} // namespace
} // namespace krel::sg
