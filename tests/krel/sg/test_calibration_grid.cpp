#include "krel/directory_manager.h"
#include "krel/font/font_manager_impl.h"
#include "krel/sg/calibration_grid.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace krel::sg
{
namespace
{

using gl::test::rgba;

class calibration_grid_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        // An empty picture folder: no logo over the cells.
        folder_ = std::filesystem::temp_directory_path() / ("grid_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        previous_ = directory_manager::instance()->get_directory(dir_skins);
        directory_manager::instance()->set_directory(dir_skins, folder_.string() + "/");
    }
    void TearDown() override
    {
        directory_manager::instance()->set_directory(dir_skins, previous_);
        std::filesystem::remove_all(folder_);
        if (window_ && window_->has_window())
        {
            window_->get_context()->make_current();
            grid_.reset();
            font_manager::destroy_instance();
        }
        gpu_fixture::TearDown();
    }

    // The texture's pixels, top row first (as the pattern is drawn).
    static std::vector<uint8_t> read_texture(const gl::texture_rectangle& texture)
    {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE,
                               texture.get_id(), 0);
        const int w = texture.get_width(), h = texture.get_height();
        std::vector<uint8_t> bottom_up = gl::test::read_region(0, 0, w, h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
        glDeleteFramebuffers(1, &fbo);
        std::vector<uint8_t> top_down(bottom_up.size());
        for (int y = 0; y < h; ++y)
            std::copy_n(&bottom_up[size_t(h - 1 - y) * w * 4], size_t(w) * 4, &top_down[size_t(y) * w * 4]);
        return top_down;
    }

    static rgba at(const std::vector<uint8_t>& pixels, int width, int x, int y)
    {
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], 255};
    }

    // The colour of cell (h, f) of a pattern of b columns.
    static rgba cell_colour(int h, int f, int b)
    {
        const double l = b > 0 ? 1.0 - std::fabs(2.0 * h / b - 1.0) : 1.0, m = (l + 1) / 2;
        const double table[6][3] = {{l, l, 1}, {l, 1, 1}, {l, 1, l}, {1, 1, l}, {1, m, l}, {m, l, 1}};
        const double* c = table[f % 6];
        return {uint8_t(std::lround(c[0] * 255)), uint8_t(std::lround(c[1] * 255)),
                uint8_t(std::lround(c[2] * 255)), 255};
    }

    static size_t black_in(const std::vector<uint8_t>& pixels, int width, int x0, int y0, int x1, int y1)
    {
        size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += gl::test::near(at(pixels, width, x, y), {0, 0, 0, 255}, 40);
        return n;
    }

    std::filesystem::path folder_;
    std::string previous_;
    std::unique_ptr<calibration_grid> grid_ = std::make_unique<calibration_grid>();
};

TEST_F(calibration_grid_test, full_hd_output_has_ten_by_six_labelled_cells)
{
    const gl::texture_rectangle& texture = grid_->get_grid_texture(false, 7, {1920, 1080});
    ASSERT_TRUE(texture.is_valid());
    ASSERT_EQ(texture.get_width(), 1920);
    ASSERT_EQ(texture.get_height(), 1080);
    const std::vector<uint8_t> pixels = read_texture(texture);
    for (int f = 0; f <= 5; ++f)
        for (int h = 0; h <= 9; ++h)
        {
            // Inside the cell, clear of its lines and label.
            EXPECT_TRUE(gl::test::near(at(pixels, 1920, h * 200 + 25, f * 200 + 25), cell_colour(h, f, 9), 2))
                << h << "-" << f;
            // A label around the centre of every cell whose centre is inside.
            if (f < 5)
            {
                EXPECT_GT(black_in(pixels, 1920, h * 200 + 60, f * 200 + 70, h * 200 + 140, f * 200 + 130),
                          50u)
                    << h + 1 << "-" << f + 1;
            }
        }
    // "10-1" is wider than "1-1".
    EXPECT_GT(black_in(pixels, 1920, 9 * 200 + 30, 70, 9 * 200 + 170, 130),
              black_in(pixels, 1920, 30, 70, 170, 130) + 100);
    // Lines: 20 pixels wide on every cell border, and at the right and
    // bottom edges.
    for (const auto& [x, y] : {std::pair{200, 50}, std::pair{209, 50}, std::pair{1919, 50},
                               std::pair{50, 400}, std::pair{50, 1075}, std::pair{0, 50}})
        EXPECT_TRUE(gl::test::near(at(pixels, 1920, x, y), {0, 0, 0, 255}, 2)) << x << ", " << y;
}

TEST_F(calibration_grid_test, outputs_of_one_size_share_a_texture)
{
    const uint32_t shared = grid_->get_grid_texture(false, 1, {640, 360}).get_id();
    EXPECT_EQ(grid_->get_grid_texture(false, 2, {640, 360}).get_id(), shared);
    // Asked again: nothing is redrawn or made.
    EXPECT_EQ(grid_->get_grid_texture(false, 1, {640, 360}).get_id(), shared);
    // One output changes size: the other keeps the texture.
    const gl::texture_rectangle& other = grid_->get_grid_texture(false, 1, {320, 200});
    EXPECT_NE(other.get_id(), shared);
    EXPECT_EQ(other.get_width(), 320);
    EXPECT_EQ(grid_->texture_for(true, 2).get_id(), shared);
    EXPECT_TRUE(grid_->texture_for(true, 2).is_valid());
    EXPECT_EQ(grid_->texture_for(true, 1).get_width(), 320);
    // An unknown output has an empty pattern; the colour picture is missing.
    EXPECT_FALSE(grid_->texture_for(true, 99).is_valid());
    EXPECT_FALSE(grid_->texture_for(false, 1).is_valid());
    // Fine mode forgets every pattern.
    grid_->get_grid_texture(true, 3, {100, 100});
    EXPECT_FALSE(grid_->texture_for(true, 2).is_valid());
}

TEST_F(calibration_grid_test, narrow_outputs_and_bad_cell_sizes_still_draw)
{
    // Narrower than a cell: one bright column instead of a division by 0.
    grid_->line_width = 2;
    std::vector<uint8_t> pixels = read_texture(grid_->get_grid_texture(false, 1, {150, 120}));
    EXPECT_TRUE(gl::test::near(at(pixels, 150, 10, 10), cell_colour(0, 0, 0), 2));
    EXPECT_TRUE(gl::test::near(at(pixels, 150, 10, 10), {255, 255, 255, 255}, 2));
    // A cell size of 0 is the default 200.
    grid_->clear();
    grid_->cell_size = 0;
    pixels = read_texture(grid_->get_grid_texture(false, 1, {450, 250}));
    EXPECT_TRUE(gl::test::near(at(pixels, 450, 210, 10), cell_colour(1, 0, 2), 2));
    EXPECT_TRUE(gl::test::near(at(pixels, 450, 200, 10), {0, 0, 0, 255}, 2));
}

TEST_F(calibration_grid_test, the_label_font_stands_in_for_the_bold_face)
{
    EXPECT_EQ(std::filesystem::path(font_manager::instance()->resolve_font_path(grid_->font.name)).filename(),
              "DejaVuSans-Bold.ttf");
}

} // namespace
} // namespace krel::sg

namespace krel::sg
{
namespace
{

TEST_F(calibration_grid_test, pictures_drawn_at_build_time_give_the_logo_and_the_colour_grid)
{
    directory_manager::instance()->set_directory(dir_skins, KREL_SKIN_DIR);
    const gl::texture_rectangle& colours = grid_->texture_for(false, 1);
    // The colour grid is the skin's picture of that name.
    ASSERT_TRUE(colours.is_valid());
    EXPECT_GT(colours.get_width(), 0);
    EXPECT_GT(colours.get_height(), 0);

    // The logo lies at 0.4 over the cells around each fifth of the output:
    // the pattern is brighter there than the same pattern without it, and
    // the same elsewhere.
    const std::vector<uint8_t> with_logo = read_texture(grid_->get_grid_texture(false, 1, {1000, 1000}));
    directory_manager::instance()->set_directory(dir_skins, folder_.string() + "/");
    calibration_grid plain_grid;
    const std::vector<uint8_t> without = read_texture(plain_grid.get_grid_texture(false, 1, {1000, 1000}));
    const auto brightness = [](const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1)
    {
        long sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int k = 0; k < 3; ++k)
                    sum += pixels[(size_t(y) * 1000 + x) * 4 + k];
        return sum;
    };
    for (const auto& [cx, cy] :
         {std::pair{200, 200}, std::pair{800, 200}, std::pair{200, 800}, std::pair{800, 800}})
        EXPECT_GT(brightness(with_logo, cx - 100, cy - 50, cx + 100, cy + 50),
                  brightness(without, cx - 100, cy - 50, cx + 100, cy + 50) + 100000)
            << cx << ", " << cy;
    EXPECT_EQ(brightness(with_logo, 400, 400, 600, 600), brightness(without, 400, 400, 600, 600));
}

} // namespace
} // namespace krel::sg
