// Text drawn by the font manager on a real context: both atlas kinds, the
// alignments, the current colour, and what draws nothing.
#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_settings.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel
{
namespace
{

constexpr int side = 160;

// The smallest box around the pixels that are not black, in picture
// coordinates (y down); all -1 when there are none.
struct ink_box
{
    int left = -1, top = -1, right = -1, bottom = -1;
    int count = 0;
    double centre_x() const { return (left + right + 1) / 2.0; }
    double centre_y() const { return (top + bottom + 1) / 2.0; }
};

class font_drawing_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        big_ = std::make_unique<gl::test::raw_target>(side, side);
        big_->bind();
        glViewport(0, 0, side, side);
        gl::test::clear_to(0.0f, 0.0f, 0.0f);
        gl::GFX::instance()->push_ortho(0.0, side, side, 0.0, -1.0, 1.0);
    }
    void TearDown() override
    {
        gl::GFX::instance()->pop_projection();
        gl::GFX::instance()->pop_modelview();
        // The atlases belong to this test's context.
        font_manager::destroy_instance();
        big_.reset();
        gpu_fixture::TearDown();
    }
    static font_description bold(int32_t size = 48)
    {
        font_description d;
        d.name = "Flavin_Bold.otf";
        d.size = size;
        return d;
    }
    std::vector<uint8_t> pixels() const { return gl::test::read_region(0, 0, side, side); }
    static const uint8_t* at(const std::vector<uint8_t>& image, int x, int y)
    {
        return &image[(size_t(side - 1 - y) * side + size_t(x)) * 4];
    }
    static ink_box ink(const std::vector<uint8_t>& image)
    {
        ink_box box;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const uint8_t* p = at(image, x, y);
                if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                    continue;
                if (box.count++ == 0)
                    box = {x, y, x, y, 1};
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
        return box;
    }
    void clear() const { gl::test::clear_to(0.0f, 0.0f, 0.0f); }

    std::unique_ptr<gl::test::raw_target> big_;
};

TEST_F(font_drawing_test, both_atlas_kinds_draw_the_text_centred_in_the_current_colour)
{
    for (const bool distance_field : {true, false})
    {
        SCOPED_TRACE(distance_field ? "distance field" : "bitmap");
        font_manager* fonts = font_manager::instance();
        fonts->use_distance_field_ = distance_field;
        clear();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(0.8f, 0.6f, 0.4f, 1.0f);
        const auto layout = fonts->draw_text("HIH", 80.0f, 70.0f, bold(), 4);
        glDisable(GL_BLEND);
        EXPECT_EQ(layout.text, "HIH");
        EXPECT_EQ(layout.distance_field, distance_field);
        const auto image = pixels();
        const ink_box box = ink(image);
        ASSERT_GT(box.count, 400);
        // Capitals sit a little below the middle of the line.
        EXPECT_NEAR(box.centre_x(), 80.0, 3.0);
        EXPECT_NEAR(box.centre_y(), 70.0, 6.0);
        EXPECT_NEAR(box.bottom - box.top + 1, 35, 3); // the capital height of a 48-pixel bold face
        // Stroke pixels in the colour; the others blend it with black.
        int full = 0;
        for (int y = box.top; y <= box.bottom; ++y)
            for (int x = box.left; x <= box.right; ++x)
            {
                const uint8_t* p = at(image, x, y);
                full += gl::test::near({p[0], p[1], p[2], 255}, {204, 153, 102, 255});
                ASSERT_NEAR(p[1] * 204.0, p[0] * 153.0, 204.0 * 2) << x << "," << y;
            }
        EXPECT_GT(full, 200);
        font_manager::destroy_instance();
    }
}

TEST_F(font_drawing_test, alignments_move_the_text_by_its_measures)
{
    font_manager* fonts = font_manager::instance();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const int32_t width = fonts->get_text_width("EE", bold(32));
    const int32_t height = fonts->get_line_height(bold(32));
    std::vector<ink_box> boxes;
    for (const int32_t alignment : {6, 4, 0, 8, 9})
    {
        clear();
        fonts->draw_text("EE", 60.0f, 90.0f, bold(32), alignment);
        boxes.push_back(ink(pixels()));
        ASSERT_GT(boxes.back().count, 50) << alignment;
    }
    EXPECT_EQ(boxes[1].left - boxes[0].left, -(width / 2));
    EXPECT_EQ(boxes[1].top - boxes[0].top, height / 2);
    EXPECT_EQ(boxes[2].left, boxes[0].left);
    EXPECT_EQ(boxes[2].top - boxes[0].top, height);
    EXPECT_EQ(boxes[3].left - boxes[0].left, -width);
    EXPECT_EQ(boxes[3].top, boxes[0].top);
    EXPECT_EQ(boxes[4].left, boxes[0].left); // 9 moves nothing
    EXPECT_EQ(boxes[4].top, boxes[0].top);

    // A kept layout draws again at its own origin.
    clear();
    const auto layout = fonts->draw_text("EE", 60.0f, 90.0f, bold(32), 6);
    clear();
    fonts->draw_text_data(layout, 70.0f, 100.0f);
    const ink_box moved = ink(pixels());
    EXPECT_EQ(moved.left - boxes[0].left, 10);
    EXPECT_EQ(moved.top - boxes[0].top, 10);
}

TEST_F(font_drawing_test, nothing_is_drawn_without_text_font_or_when_fonts_are_skipped)
{
    font_manager* fonts = font_manager::instance();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(fonts->draw_text("", 80.0f, 80.0f, bold(), 4).text.empty());

    gl::get_gl_settings().set_skip_fonts(true);
    fonts->draw_text("H", 80.0f, 80.0f, bold(), 4);
    gl::get_gl_settings().set_skip_fonts(false);

    krel::test::temp_folder folder;
    krel::test::write_file(folder / "broken.ttf", "not a font");
    fonts->set_font_directory(folder.path());
    font_description broken = bold();
    broken.name = "broken";
    const auto layout = fonts->draw_text("H", 80.0f, 80.0f, broken, 4);
    EXPECT_TRUE(layout.text.empty());
    EXPECT_FALSE(layout.vertices);
    EXPECT_EQ(ink(pixels()).count, 0);
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace krel
