#include "krel/sg/sg_xml.h"
#include "krel/sg/volumetric_model.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/log_capture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::sg
{
namespace
{

using gl::test::rgba;

// An effect whose result is one colour over the size it was asked for.
class flat_effect : public volumetric_effect
{
  public:
    flat_effect(rgba colour, int32_t mode, float opacity, bool volumetric = true,
                std::string type = "stack_fx")
        : colour_(colour), mode_(mode), opacity_(opacity), volumetric_(volumetric), type_(std::move(type))
    {
    }
    std::string type_name() const override { return type_; }
    bool is_volumetric() const override { return volumetric_; }
    void process(int32_t width, int32_t height) override
    {
        sizes.emplace_back(width, height);
        std::vector<uint8_t> pixels;
        for (int i = 0; i < width * height; ++i)
            pixels.insert(pixels.end(), colour_.begin(), colour_.end());
        texture_.put_data(width, height, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    }
    gl::texture_rectangle result() const override { return texture_; }
    int32_t blend_mode() const override { return mode_; }
    float opacity() const override { return opacity_; }

    std::vector<std::pair<int32_t, int32_t>> sizes;

  private:
    rgba colour_;
    int32_t mode_;
    float opacity_;
    bool volumetric_;
    std::string type_;
    gl::texture_rectangle texture_{false};
};

class volumetric_test : public gl::test::gpu_fixture
{
  protected:
    void TearDown() override
    {
        volumetric_effect_registry::instance().clear();
        effects_.clear();
        gpu_fixture::TearDown();
    }

    // The view: dark blue below the middle row, grey above.
    static void paint_view()
    {
        glViewport(0, 0, target_width, target_height);
        gl::test::clear_to(0.0f, 0.0f, 0.5f, 1.0f);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, target_height / 2, target_width, target_height / 2);
        gl::test::clear_to(0.5f, 0.5f, 0.5f, 1.0f);
        glDisable(GL_SCISSOR_TEST);
    }

    std::shared_ptr<flat_effect> add(rgba colour, int32_t mode, float opacity, bool volumetric = true,
                                     std::string type = "stack_fx")
    {
        auto e = std::make_shared<flat_effect>(colour, mode, opacity, volumetric, std::move(type));
        effects_.push_back(e);
        volumetric_effect_registry::instance().add(e);
        return e;
    }

    std::vector<std::shared_ptr<flat_effect>> effects_;
};

TEST_F(volumetric_test, without_effects_nothing_changes)
{
    paint_view();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDepthMask(GL_TRUE);
    // An effect that is not volumetric, and one of another kind, take no part.
    add({255, 0, 0, 255}, 0, 1.0f, false);
    add({255, 0, 0, 255}, 0, 1.0f, true, "light_fx");
    volumetric_model model("");
    model.render(render_options());
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(5, 5), {0, 0, 128, 255}, 2));
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(5, 40), {128, 128, 128, 255}, 2));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    EXPECT_TRUE(effects_[0]->sizes.empty());
}

TEST_F(volumetric_test, effects_composite_in_order_over_the_view)
{
    paint_view();
    // Added at half strength, then green blended at half over that result.
    auto first = add({255, 0, 0, 255}, 2, 0.5f);
    auto second = add({0, 255, 0, 255}, 1, 0.5f);
    volumetric_model model("");
    model.render(render_options());
    ASSERT_EQ(first->sizes.size(), 1u);
    EXPECT_EQ(first->sizes[0], std::make_pair(target_width, target_height));
    // Bottom (0, 0, 0.5): + (0.5, 0, 0) = (0.5, 0, 0.5), then half green.
    // Colours only: the target's alpha is blended as well.
    const auto rgb = [](int x, int y)
    {
        rgba p = gl::test::read_pixel(x, y);
        p[3] = 255;
        return p;
    };
    EXPECT_TRUE(gl::test::near(rgb(5, 5), {64, 128, 64, 255}, 3));
    // Top (0.5, 0.5, 0.5): (1, 0.5, 0.5), then (0.5, 0.75, 0.25). The view
    // keeps its orientation through the copy.
    EXPECT_TRUE(gl::test::near(rgb(5, 40), {128, 191, 64, 255}, 3));

    // An effect that is gone drops out.
    effects_.clear();
    first.reset();
    second.reset();
    EXPECT_TRUE(volumetric_effect_registry::instance().live().empty());
}

class volumetric_xml_test : public krel::test::log_capture
{
};

TEST_F(volumetric_xml_test, element_round_trips_and_reports_a_missing_close)
{
    volumetric_model m("");
    m.set_label("haze");
    std::ostringstream out;
    m.save(out, true);
    EXPECT_EQ(out.str().rfind("<volumetric_model>\n<vol_object>\n", 0), 0u);
    std::istringstream in(out.str());
    volumetric_model loaded("");
    loaded.load(in);
    EXPECT_EQ(loaded.get_label(), "haze");
    std::ostringstream again;
    loaded.save(again, true);
    EXPECT_EQ(again.str(), out.str());

    std::istringstream other("<object> </object>");
    loaded.load(other);
    EXPECT_EQ(xml::read_token(other), "<object>");

    std::ostringstream base;
    m.primitive::save(base, false);
    std::istringstream broken("<volumetric_model> <vol_object> " + base.str() +
                              " </wrong> </volumetric_model>");
    volumetric_model partial("");
    partial.load(broken);
    EXPECT_TRUE(logged("token == \"</vol_object>\""));
    EXPECT_EQ(partial.get_label(), "haze");
}

} // namespace
} // namespace krel::sg
