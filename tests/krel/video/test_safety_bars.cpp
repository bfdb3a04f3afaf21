// Safety bars: the default overlay probed on one 1920 x 1080 read-back, the
// colour cases on small textures, the text form with its damaged inputs,
// and the panel's events.
#include "krel/font/font_manager_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/video/safety_bars_impl.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/log_capture.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <sstream>

namespace krel::video
{
namespace
{

using gl::test::rgba;

// A texture's pixels read back, addressed in picture coordinates (y down
// from the top, as the overlay draws when the texture is not flipped).
class texture_pixels
{
  public:
    explicit texture_pixels(const gl::texture& tex) : width_(tex.get_width()), height_(tex.get_height())
    {
        bytes_.resize(size_t(width_) * size_t(height_) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(bytes_.size()), bytes_.data());
    }
    rgba at(int x, int y) const
    {
        const uint8_t* p = &bytes_[(size_t(height_ - 1 - y) * size_t(width_) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    int width_, height_;
    std::vector<uint8_t> bytes_;
};

constexpr rgba grey{128, 128, 128, 255};
constexpr rgba black{0, 0, 0, 255};
constexpr rgba blue{0, 0, 255, 255};
constexpr rgba magenta{255, 0, 255, 255};
constexpr rgba red{255, 0, 0, 255};
constexpr rgba green{0, 255, 0, 255};
constexpr rgba cyan{0, 255, 255, 255};
constexpr rgba white{255, 255, 255, 255};

class safety_bars_render_test : public gl::test::gpu_fixture
{
  protected:
    void TearDown() override
    {
        // The font atlases belong to this test's context.
        font_manager::destroy_instance();
        gpu_fixture::TearDown();
    }
    static gl::texture_rectangle filled(int width, int height, rgba colour)
    {
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::copy(colour.begin(), colour.end(), pixels.begin() + std::ptrdiff_t(i));
        gl::texture_rectangle tex(false);
        tex.put_data(width, height, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        return tex;
    }
    // Only the given marks on.
    static void only(safety_bars& bars, std::initializer_list<int32_t> keys)
    {
        for (int32_t key = 0; key < safety_bars::element_count; ++key)
            bars.get_element(key).enabled = std::find(keys.begin(), keys.end(), key) != keys.end();
    }
};

TEST_F(safety_bars_render_test, the_default_overlay_on_a_1080p_texture)
{
    const gl::texture_rectangle target = filled(1920, 1080, grey);
    safety_bars bars;
    bars.set_enabled(true);
    const gl::texture_rectangle result = bars.render(target, "NDI 1");
    EXPECT_EQ(result.get_id(), target.get_id());
    EXPECT_EQ(result.flipped_, target.flipped_);
    const texture_pixels picture(target);
    auto expect = [&](int x, int y, rgba colour)
    {
        EXPECT_TRUE(gl::test::near(picture.at(x, y), colour, 1))
            << "at (" << x << ", " << y << ") " << int(picture.at(x, y)[0]) << " " << int(picture.at(x, y)[1])
            << " " << int(picture.at(x, y)[2]);
    };

    // The ring of outer radius 540 about the centre, 6 pixels thick.
    for (const double degrees : {45.0, 135.0, 225.0, 315.0})
    {
        const double a = degrees * std::numbers::pi / 180.0;
        auto at = [&](double radius)
        {
            return std::pair{int(std::floor(960.0 + radius * std::cos(a))),
                             int(std::floor(540.0 + radius * std::sin(a)))};
        };
        const auto [x, y] = at(537.0);
        expect(x, y, blue);
        const auto [ox, oy] = at(543.5);
        expect(ox, oy, grey);
        const auto [ix, iy] = at(530.5);
        expect(ix, iy, grey);
    }
    // The ellipse through the edge midpoints, 6 pixels thick.
    for (const double degrees : {10.0, 30.0, 150.0, 210.0, 330.0})
    {
        const double a = degrees * std::numbers::pi / 180.0;
        expect(int(std::floor(960.0 + 957.0 * std::cos(a))), int(std::floor(540.0 + 537.0 * std::sin(a))),
               magenta);
    }
    expect(1910, 633, grey); // just outside it, inside the border
    // Title safe: bars 6 pixels wide centred on 5, 10, 90 and 95 % of each side.
    for (const int centre : {96, 192, 1728, 1824})
    {
        for (int x = centre - 3; x < centre + 3; ++x)
            expect(x, 400, black);
        expect(centre - 4, 400, grey);
        expect(centre + 3, 400, grey);
    }
    for (const int centre : {54, 108, 972, 1026})
    {
        for (int y = centre - 3; y < centre + 3; ++y)
            expect(760, y, black);
        expect(760, centre - 4, grey);
        expect(760, centre + 3, grey);
    }
    // The red cross through the centre, the green thirds.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{960, 200}, {960, 800}, {300, 540}, {1600, 540}, {960, 540}})
        expect(x, y, red);
    expect(956, 200, grey);
    expect(963, 200, grey);
    for (const int x : {637, 642, 1277, 1282})
    {
        expect(x, 250, green);
        expect(x, 800, green);
    }
    expect(636, 250, grey);
    expect(643, 250, grey);
    // The cyan frame, 6 pixels along every edge; no background fill.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {0, 300}, {5, 300}, {1914, 300}, {1919, 300}, {700, 0}, {700, 5}, {700, 1074}, {700, 1079}})
        expect(x, y, cyan);
    expect(6, 300, grey);
    expect(700, 6, grey);
    expect(300, 200, grey);

    // The identification text, black, centred on (960, 360).
    int left = 1920, right = -1, top = 1080, bottom = -1, count = 0;
    for (int y = 250; y < 470; ++y)
        for (int x = 640 + 4; x < 1280 - 4; ++x)
            if (picture.at(x, y) == black)
            {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                ++count;
            }
    ASSERT_GT(count, 1000);
    EXPECT_NEAR((left + right + 1) / 2.0, 960.0, 6.0);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 360.0, 8.0);
    EXPECT_GT(right - left, 150);
    EXPECT_TRUE(errors().empty());
}

TEST_F(safety_bars_render_test, the_background_fills_first_and_colours_the_text_inversely)
{
    struct colour_case
    {
        std::array<double, 4> background;
        rgba fill, text;
    };
    for (const auto& c :
         std::vector<colour_case>{{{1.0, 1.0, 1.0, 1.0}, white, black},
                                  {{0.2, 0.4, 0.6, 1.0}, {51, 102, 153, 255}, {204, 153, 102, 255}}})
    {
        const gl::texture_rectangle target = filled(192, 108, grey);
        safety_bars bars;
        bars.set_enabled(true);
        only(bars, {safety_bars::background, safety_bars::thirds});
        bars.get_element(safety_bars::background).color = c.background;
        bars.render(target, "H");
        const texture_pixels picture(target);
        EXPECT_EQ(picture.at(5, 100), c.fill);
        EXPECT_EQ(picture.at(64, 100), green); // marks are drawn over the fill
        // Every other pixel is the fill, the text colour, or a blend of both.
        int text = 0;
        for (int y = 0; y < 108; ++y)
            for (int x = 0; x < 192; ++x)
            {
                const rgba p = picture.at(x, y);
                if (p == green || (x >= 62 && x <= 66) || (x >= 126 && x <= 130))
                    continue;
                text += gl::test::near(p, c.text, 1);
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_LE(std::abs(int(p[size_t(channel)]) - c.fill[size_t(channel)]) +
                                  std::abs(int(p[size_t(channel)]) - c.text[size_t(channel)]),
                              std::abs(int(c.fill[size_t(channel)]) - c.text[size_t(channel)]) + 3)
                        << x << "," << y;
            }
        EXPECT_GT(text, 100);
    }

    // The colour of a disabled background still sets the text colour.
    const gl::texture_rectangle target = filled(192, 108, grey);
    safety_bars bars;
    bars.set_enabled(true);
    only(bars, {});
    bars.get_element(safety_bars::background).color = {0.0, 1.0, 1.0, 1.0};
    bars.render(target, "H");
    const texture_pixels picture(target);
    EXPECT_EQ(picture.at(5, 100), grey);
    int text = 0;
    for (int y = 0; y < 108; ++y)
        for (int x = 0; x < 192; ++x)
            text += picture.at(x, y) == red;
    EXPECT_GT(text, 100);
}

TEST_F(safety_bars_render_test, disabled_overlays_and_empty_targets_are_left_untouched)
{
    std::vector<uint8_t> pattern(64 * 36 * 4);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 7);
    gl::texture_rectangle target(false);
    target.put_data(64, 36, pattern.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    target.flipped_ = true;
    safety_bars bars;
    const gl::texture_rectangle result = bars.render(target, "NDI 1");
    EXPECT_EQ(texture_pixels(target).bytes(), pattern);
    EXPECT_EQ(result.get_id(), target.get_id());
    EXPECT_TRUE(result.flipped_);

    // Enabled, but with nothing to draw into.
    bars.set_enabled(true);
    gl::texture_rectangle empty(false);
    const gl::texture_rectangle none = bars.render(empty, "NDI 1");
    EXPECT_FALSE(none.is_valid());
    // Keys other than the marks are never drawn.
    only(bars, {});
    bars.set_display_ident(false);
    bars.get_element(9) = {{1.0, 0.0, 0.0, 1.0}, true, ""};
    bars.render(target, "NDI 1");
    EXPECT_EQ(texture_pixels(target).bytes(), pattern);
    EXPECT_TRUE(errors().empty());
}

TEST_F(safety_bars_render_test, thickness_one_draws_one_pixel_lines)
{
    const gl::texture_rectangle target = filled(200, 100, grey);
    safety_bars bars;
    bars.set_enabled(true);
    bars.set_display_ident(false);
    bars.set_line_thickness(1.0f);
    only(bars, {safety_bars::title_safe, safety_bars::middle_cross});
    bars.render(target, "");
    const texture_pixels picture(target);
    // Along row 30 the vertical bars, along column 37 the horizontal ones.
    std::vector<int> columns, rows;
    for (int x = 0; x < 200; ++x)
        if (picture.at(x, 30) != grey)
            columns.push_back(x);
    for (int y = 0; y < 100; ++y)
        if (picture.at(37, y) != grey)
            rows.push_back(y);
    ASSERT_EQ(columns.size(), 5u);
    ASSERT_EQ(rows.size(), 5u);
    const int nominal_x[] = {10, 20, 100, 180, 190};
    const int nominal_y[] = {5, 10, 50, 90, 95};
    for (size_t i = 0; i < 5; ++i)
    {
        // A bar from half a pixel before to half a pixel after its position
        // covers one pixel centre, on one side of it or the other.
        EXPECT_TRUE(columns[i] == nominal_x[i] || columns[i] == nominal_x[i] - 1) << columns[i];
        EXPECT_TRUE(rows[i] == nominal_y[i] || rows[i] == nominal_y[i] - 1) << rows[i];
        EXPECT_EQ(picture.at(columns[i], 30), i == 2 ? red : black);
    }
}

class safety_bars_test : public krel::test::log_capture
{
  protected:
    static std::string text_of(const safety_bars& bars)
    {
        std::ostringstream os;
        bars.write(os);
        return os.str();
    }
    int assertions() const
    {
        int count = 0;
        for (const auto& m : messages_at(log_level_error))
            count += m.message.find("KREL_ASSERT") != std::string::npos ||
                     m.message.find("Assertion:") != std::string::npos;
        return count;
    }
};

TEST_F(safety_bars_test, defaults_and_their_text_form)
{
    safety_bars bars;
    EXPECT_FALSE(bars.is_enabled());
    EXPECT_TRUE(bars.get_display_ident());
    EXPECT_EQ(bars.get_line_thickness(), 6.0f);
    ASSERT_EQ(bars.get_elements().size(), 7u);
    const std::vector<std::string> names = {"Circle", "Ellipse", "Title Safe", "Middle Cross",
                                            "Border", "Thirds",  "Background"};
    for (int32_t key = 0; key < 7; ++key)
        EXPECT_EQ(bars.get_elements().at(key).name, names[size_t(key)]);
    EXPECT_EQ(text_of(bars), "<safety_bars>\n<enabled>\n0\n</enabled>\n<elements>\n"
                             "0 1 0 0 1\n1 1 1 0 1\n2 1 0 0 0\n3 1 1 0 0\n4 1 0 1 1\n5 1 0 1 0\n6 0 1 1 1\n"
                             "\n</elements>\n<display_ident>\n1\n</display_ident>\n<line_thickness>\n6\n"
                             "</line_thickness>\n</safety_bars>\n");
}

TEST_F(safety_bars_test, written_settings_read_back_inside_the_inputs_block)
{
    safety_bars bars;
    bars.set_enabled(true);
    bars.set_display_ident(false);
    bars.set_line_thickness(2.5f);
    bars.get_element(safety_bars::circle).enabled = false;
    bars.get_element(safety_bars::thirds).color = {0.25, 0.5, 0.125, 0.75};
    bars.get_element(safety_bars::background) = {{0.2, 0.4, 0.6, 1.0}, true, "Background"};
    bars.get_element(9) = {{0.5, 0.5, 0.5, 1.0}, true, ""}; // a key from a newer file: kept

    // The input writes its own tags around the block and reads them back.
    std::stringstream file;
    file << "<input_device>\n\n<safety_bars>\n";
    bars.write(file);
    file << "\n</safety_bars>\n</input_device>\n";
    std::string token;
    file >> token >> token;
    ASSERT_EQ(token, "<safety_bars>");
    safety_bars read;
    read.read(file);
    file >> token;
    EXPECT_EQ(token, "</safety_bars>");
    EXPECT_EQ(text_of(read), text_of(bars));
    EXPECT_TRUE(read.is_enabled());
    EXPECT_FALSE(read.get_display_ident());
    EXPECT_EQ(read.get_line_thickness(), 2.5f);
    EXPECT_EQ(read.get_elements().at(safety_bars::thirds).color,
              (std::array<double, 4>{0.25, 0.5, 0.125, 1.0}));
    EXPECT_EQ(read.get_elements().at(9).name, "");
    EXPECT_EQ(read.get_elements().size(), 8u);
    EXPECT_EQ(assertions(), 0);

    // An input without the inner block: the stream stays where it was.
    std::stringstream old("<safety_bars>\n</safety_bars>\n<next>");
    old >> token;
    safety_bars untouched;
    untouched.read(old);
    old >> token;
    EXPECT_EQ(token, "</safety_bars>");
    EXPECT_EQ(text_of(untouched), text_of(safety_bars()));
    std::stringstream nothing("");
    untouched.read(nothing);
    EXPECT_EQ(assertions(), 0);
}

TEST_F(safety_bars_test, damaged_blocks_keep_what_was_read_and_end)
{
    struct damaged_case
    {
        const char* name;
        std::string text;
        bool enabled;
        std::array<double, 4> circle_colour;
        bool ellipse_enabled;
        const char* warning;
    };
    const std::vector<damaged_case> cases = {
        {"cut in the element list",
         "<safety_bars>\n<enabled>\n1\n</enabled>\n<elements>\n0 1 0.5 0.5 0.5\n1 0",
         true,
         {0.5, 0.5, 0.5, 1.0},
         false,
         "the element 1 is cut off"},
        {"cut after an element",
         "<safety_bars>\n<enabled>\n1\n</enabled>\n<elements>\n0 1 0.5 0.5 0.5\n",
         true,
         {0.5, 0.5, 0.5, 1.0},
         true,
         "the element list ends before"},
        {"a key that is not a number",
         "<safety_bars>\n<elements>\nabc 0 1 1 1\n0 1 0.5 0.5 0.5\n</elements>\n</safety_bars>\n",
         false,
         {0.5, 0.5, 0.5, 1.0},
         true,
         "the element key \"abc\" is not a number"},
        {"a value that is not a number",
         "<safety_bars>\n<enabled>\nyes\n</enabled>\n<elements>\n0 1 0.5 0.5 "
         "0.5\n</elements>\n</safety_bars>\n",
         false,
         {0.0, 0.0, 1.0, 1.0},
         true,
         nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::istringstream is(c.text);
        safety_bars bars;
        bars.read(is);
        EXPECT_EQ(bars.is_enabled(), c.enabled);
        EXPECT_EQ(bars.get_elements().at(0).color, c.circle_colour);
        EXPECT_EQ(bars.get_elements().at(1).enabled, c.ellipse_enabled);
        EXPECT_EQ(bars.get_elements().size(), 7u);
        if (c.warning)
        {
            EXPECT_TRUE(logged(c.warning));
        }
    }
    EXPECT_TRUE(logged("Assertion: token == \"</elements>\""));
    EXPECT_TRUE(logged("Assertion: token == \"</enabled>\""));
    EXPECT_TRUE(logged("Assertion: token == \"</safety_bars>\""));
    EXPECT_TRUE(logged("krel/video/safety_bars_impl"));
}

TEST_F(safety_bars_test, panel_events_change_the_settings)
{
    safety_bars bars;
    auto event_with = [](int32_t id, auto&& set)
    {
        kglui::event e;
        e.id = id;
        set(e);
        return e;
    };
    bars.on_event(event_with(1, [](kglui::event& e) { e.b = true; }));
    EXPECT_TRUE(bars.is_enabled());
    for (int32_t key = 0; key < 7; ++key)
        bars.on_event(event_with(9 + key, [key](kglui::event& e) { e.b = key == 6; }));
    for (int32_t key = 0; key < 7; ++key)
        EXPECT_EQ(bars.get_elements().at(key).enabled, key == 6) << key;
    bars.on_event(event_with(16, [](kglui::event& e) { e.d = 12.5; }));
    EXPECT_EQ(bars.get_line_thickness(), 12.5f);
    bars.on_event(event_with(18, [](kglui::event& e) { e.b = false; }));
    EXPECT_FALSE(bars.get_display_ident());

    // The colour picker's answer: the key in the string id, alpha 1.
    bars.get_element(4).color[3] = 0.5;
    bars.on_event(event_with(17,
                             [](kglui::event& e)
                             {
                                 e.s_id = "4";
                                 e.ad = 0.1, e.bd = 0.2, e.cd = 0.3;
                             }));
    EXPECT_EQ(bars.get_elements().at(4).color, (std::array<double, 4>{0.1, 0.2, 0.3, 1.0}));
    // Answers for keys that are not marks, and ids outside the section, do nothing.
    const std::string before = text_of(bars);
    for (const char* key : {"9", "7", "-1", "x", "", "4x"})
        bars.on_event(event_with(17,
                                 [key](kglui::event& e)
                                 {
                                     e.s_id = key;
                                     e.ad = e.bd = e.cd = 0.9;
                                 }));
    for (const int32_t id : {0, 19, 20, -1, 549, 2, 8})
        bars.on_event(event_with(id,
                                 [](kglui::event& e)
                                 {
                                     e.b = true;
                                     e.d = 1.0;
                                 }));
    EXPECT_EQ(text_of(bars), before);
    EXPECT_EQ(bars.get_elements().size(), 7u);
}

} // namespace
} // namespace krel::video
