// The multi-preview grid: cells laid out in a grid, counts and sizes, and
// previews rendered into the cells and read back (a wide texture fitted with
// bands, an invalid one in green, the highlight border, cells out of view or
// without size left alone).
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/multipreview_widget.h"
#include "krel/gl/ui/kglui/widget_gl.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <vector>

namespace krel::kglui::test
{
namespace
{

using gl::test::rgba;

class multipreview_test : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
        font_manager::destroy_instance();
        root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
        root()->init_ui_programs();
        grid_ = new multipreview_widget("Devices MultiPreview", 60, 61, true, false, false);
        grid_->set_auto_size(false);
        grid_->set_size(320, 400);
        root()->add_top_container(grid_);
        // A wide source: red, with a white left half of the top row.
        std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = 255;
            pixels[i + 3] = 255;
        }
        wide_.put_data(1920, 1080, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    }

    void TearDown() override
    {
        tear_down_ui();
        font_manager::destroy_instance();
        gl::test::gpu_fixture::TearDown();
    }

    widget_gl* cell(int index) { return static_cast<widget_gl*>(grid_->get_items()[size_t(index)]); }

    // The cell's rendered picture, row 0 at the top.
    std::vector<rgba> picture(int index, int& width, int& height)
    {
        widget_gl* c = cell(index);
        width = c->picture_->get_width();
        height = c->picture_->get_height();
        std::vector<uint8_t> raw(size_t(width) * height * 4);
        c->picture_->bind();
        glGetTexImage(c->picture_->get_target(), 0, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        c->picture_->unbind();
        std::vector<rgba> rows(size_t(width) * height);
        // Rendered with y downwards into a framebuffer whose first row is the bottom.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const uint8_t* p = &raw[(size_t(height - 1 - y) * width + size_t(x)) * 4];
                rows[size_t(y) * width + size_t(x)] = {p[0], p[1], p[2], 255};
            }
        return rows;
    }

    multipreview_widget* grid_ = nullptr;
    gl::texture_2d wide_{true};
};

TEST_F(multipreview_test, four_cells_in_a_grid_and_counts_that_change_nothing)
{
    EXPECT_EQ(grid_->get_type(), 47);
    grid_->set_preview_count(4);
    ASSERT_EQ(grid_->get_items().size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(cell(i)->get_size(), (vector2i{150, 150}));
        EXPECT_EQ(cell(i)->get_id(), 61);
    }
    grid_->layout();
    EXPECT_EQ(cell(1)->position_.x() - cell(0)->position_.x(), 152);
    EXPECT_EQ(cell(1)->position_.y(), cell(0)->position_.y());
    EXPECT_EQ(cell(2)->position_.y() - cell(0)->position_.y(), 152);

    grid_->set_preview_count(-1);
    EXPECT_EQ(grid_->get_items().size(), 4u);
    grid_->set_preview_count(2);
    EXPECT_EQ(grid_->get_items().size(), 2u);

    // The same size lays nothing out again.
    cell(0)->position_ = {999, 999};
    grid_->set_preview_size({150, 150});
    EXPECT_EQ(cell(0)->position_, (vector2i{999, 999}));
    grid_->set_preview_size({100, 80});
    EXPECT_EQ(grid_->get_preview_size(), (std::pair<int32_t, int32_t>{100, 80}));

    EXPECT_EQ(multipreview_widget::size_text({1920, 1080}, 0), "1920x1080");
    EXPECT_EQ(multipreview_widget::size_text({1280, 720}, 25), "1280x720@25");
}

TEST_F(multipreview_test, a_wide_texture_is_drawn_full_width_with_bands_and_a_border)
{
    grid_->set_preview_count(4);
    grid_->layout();
    grid_->set_preview(&wide_, {1920, 1080}, 0, "", 7, 0, false);
    EXPECT_EQ(cell(0)->get_string_id(), "7");
    int w = 0, h = 0;
    auto p = picture(0, w, h);
    ASSERT_GT(w, 100);
    const auto at = [&](int x, int y) { return p[size_t(y) * w + size_t(x)]; };
    // Fitted: full width, height w * 1080 / 1920, centred.
    const double band = (h - w * 1080.0 / 1920.0) / 2;
    EXPECT_TRUE(gl::test::near(at(w / 2, h / 2), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(gl::test::near(at(w / 2, int(band) + 3), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(gl::test::near(at(w / 2, int(band) - 3), {0, 0, 0, 255}, 2)) << "band above";
    EXPECT_TRUE(gl::test::near(at(30, h - int(band) + 3), {0, 0, 0, 255}, 2)) << "band below";
    // A one-pixel green border.
    EXPECT_TRUE(gl::test::near(at(w / 2, 0), {0, 255, 0, 255}, 2) ||
                gl::test::near(at(w / 2, 1), {0, 255, 0, 255}, 2));

    // Highlighted: a two-pixel black border.
    grid_->set_preview(&wide_, {1920, 1080}, 25, "cam", 8, 0, true);
    p = picture(0, w, h);
    EXPECT_TRUE(gl::test::near(at(0, h / 2), {0, 0, 0, 255}, 2));
    EXPECT_TRUE(gl::test::near(at(w - 1, h / 2), {0, 0, 0, 255}, 2));
    EXPECT_TRUE(gl::test::near(at(w / 2, h / 2), {255, 0, 0, 255}, 2));
}

TEST_F(multipreview_test, invalid_textures_are_green_and_missing_or_hidden_cells_are_left_alone)
{
    grid_->set_preview_count(4);
    grid_->layout();
    grid_->set_preview(nullptr, {640, 480}, 0, "", 1, 1, false);
    int w = 0, h = 0;
    auto p = picture(1, w, h);
    EXPECT_TRUE(gl::test::near(p[size_t(h / 2) * w + size_t(w / 2)], {0, 255, 0, 255}, 2));

    grid_->set_preview(&wide_, {1920, 1080}, 0, "", 5, 5, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(cell(i)->get_string_id(), "5");

    // Out of the view (the second row starts at 152 in a 100 high grid).
    grid_->set_size(320, 100);
    grid_->set_preview(&wide_, {1920, 1080}, 0, "", 3, 3, false);
    EXPECT_FALSE(cell(3)->picture_->is_valid()) << "nothing rendered";

    // Cells without size: only the background, no division by zero.
    grid_->set_preview_size({0, 0});
    grid_->set_preview(&wide_, {1920, 1080}, 0, "", 2, 0, false);
    ASSERT_LE(cell(0)->content_size_.x(), 0);
    p = picture(0, w, h);
    for (const rgba& c : p)
        EXPECT_FALSE(gl::test::near(c, {255, 0, 0, 255}, 2)) << "no texture drawn";
}

} // namespace
} // namespace krel::kglui::test
