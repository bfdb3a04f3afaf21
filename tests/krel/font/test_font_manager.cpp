#include "krel/font/font_manager_impl.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <cmath>
#include <gtest/gtest.h>

#include <filesystem>

namespace krel
{
namespace
{

class font_manager_test : public test::log_capture
{
protected:
    void TearDown() override
    {
        font_manager::destroy_instance();
        log_capture::TearDown();
    }
    font_manager* fonts() { return font_manager::instance(); }
    font_description font(int32_t size = 11, const std::string& name = "default_font")
    {
        font_description d;
        d.name = name;
        d.size = size;
        return d;
    }
};

TEST(cp1252, maps_the_windows_bytes_to_unicode_and_back)
{
    EXPECT_EQ(cp1252_to_unicode(0x80), 0x20ACu);
    EXPECT_EQ(cp1252_to_unicode(0x9F), 0x178u);
    EXPECT_EQ(cp1252_to_unicode(0x81), 0x81u);
    EXPECT_EQ(cp1252_to_unicode(0x8D), 0x8Du);
    EXPECT_EQ(cp1252_to_unicode('A'), uint32_t('A'));
    EXPECT_EQ(cp1252_to_unicode(0xE9), 0xE9u);
    EXPECT_EQ(cp1252_to_utf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(utf8_to_cp1252("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"), "caf\xE9 \x80 ?");
    EXPECT_EQ(utf8_to_cp1252("broken \xC3"), "broken ?");
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(uint8_t(utf8_to_cp1252(cp1252_to_utf8(std::string(1, char(byte))))[0]), byte);
}

TEST(font_description, equal_descriptions_hash_alike)
{
    font_description a{"x", 11, 0.0f, false};
    font_description b{"x", 11, -0.0f, false};
    EXPECT_TRUE(a == b);
    EXPECT_EQ(font_description_hash()(a), font_description_hash()(b));
    b.distance_field = true;
    EXPECT_FALSE(a == b);
}

TEST_F(font_manager_test, names_map_onto_the_machines_fonts)
{
    EXPECT_EQ(font_manager::get_font_file_name("tahoma"), "tahoma.ttf");
    EXPECT_EQ(font_manager::get_font_file_name("font.otf"), "font.otf");
    EXPECT_EQ(font_manager::get_font_file_name("x.ttc.bin"), "x.ttc.bin");
    EXPECT_EQ(font_manager::get_font_file_name("ARIAL.TTF"), "ARIAL.TTF.ttf");

    EXPECT_EQ(fonts()->resolve_font_path("default_font"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_EQ(fonts()->resolve_font_path("tahoma.ttf"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_EQ(fonts()->resolve_font_path("Arial"), "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    EXPECT_EQ(fonts()->resolve_font_path("unknown"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

    // The font folder comes first.
    test::temp_directory folder;
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", folder.file("tahoma.ttf"));
    fonts()->set_font_directory(folder.path() + "/");
    EXPECT_EQ(fonts()->resolve_font_path("tahoma"), folder.file("tahoma.ttf"));
}

TEST_F(font_manager_test, distance_field_fonts_are_rendered_once_at_32_pixels_per_size)
{
    font_manager::font* small = fonts()->get_font(font(11));
    font_manager::font* large = fonts()->get_font(font(22));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(small, large);
    EXPECT_EQ(small->description.size, 32);
    EXPECT_FLOAT_EQ(small->description.scale, 0.34375f);
    EXPECT_FLOAT_EQ(large->description.scale, 0.6875f);
    EXPECT_TRUE(small->description.distance_field);
    EXPECT_EQ(fonts()->get_font(font(11)), small);
    // Advances scale with the font and keep their fraction.
    for (const uint8_t c : {uint8_t('W'), uint8_t('i'), uint8_t(' '), uint8_t(0xE9)})
    {
        EXPECT_FLOAT_EQ(small->get_char_advance(c), small->glyphs[c].advance * 0.34375f) << int(c);
        EXPECT_FLOAT_EQ(large->get_char_advance(c), large->glyphs[c].advance * 0.6875f) << int(c);
    }
    EXPECT_GT(small->get_char_advance('W'), 0.0f);

    // The atlas: 16 x 16 cells, glyphs in the cell of their byte, grey in RGBA.
    ASSERT_EQ(small->atlas_pixels.size(), size_t(small->atlas_width) * small->atlas_height * 4);
    EXPECT_EQ(small->atlas_width % 16, 0u);
    const auto& a = small->glyphs['A'];
    EXPECT_EQ(a.character, 'A');
    EXPECT_FLOAT_EQ(a.atlas_x, float(('A' % 16) * (small->atlas_width / 16)));
    EXPECT_FLOAT_EQ(a.atlas_y, float(('A' / 16) * (small->atlas_height / 16)));
    EXPECT_GT(a.bitmap_width, 0);
    bool inside = false, outside = false;
    for (int row = 0; row < a.bitmap_rows; ++row)
        for (int column = 0; column < a.bitmap_width; ++column)
        {
            const uint8_t* p = &small->atlas_pixels[((size_t(a.atlas_y) + row) * small->atlas_width + size_t(a.atlas_x) + column) * 4];
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]);
            inside |= p[0] > 140; // inside the outline (128 is the edge)
            outside |= p[0] < 64; // well outside it
        }
    EXPECT_TRUE(inside && outside);
    EXPECT_EQ(small->glyphs[0x80].code_point, 0x20AC);
    EXPECT_EQ(small->glyphs[0x81].code_point, 0x81);
    EXPECT_GT(small->glyphs[' '].advance, 0.0f);
    EXPECT_GT(small->line_height, 0);
}

TEST_F(font_manager_test, bitmap_fonts_are_rendered_at_their_size)
{
    fonts()->use_distance_field_ = false;
    font_manager::font* f = fonts()->get_font(font(14, "arial"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->description.size, 14);
    EXPECT_FLOAT_EQ(f->description.scale, 1.0f);
    EXPECT_FALSE(f->description.distance_field);
    EXPECT_GT(fonts()->get_text_width("Hello", font(14, "arial")), 20);
    EXPECT_EQ(fonts()->get_line_height(font(14, "arial")), f->line_height);
}

TEST_F(font_manager_test, measures_digits_alike_and_empty_text_as_nothing)
{
    const auto d = font(20);
    EXPECT_EQ(fonts()->get_text_width("1111", d), fonts()->get_text_width("8888", d));
    EXPECT_LT(fonts()->get_text_width("iiii", d), fonts()->get_text_width("WWWW", d));
    EXPECT_EQ(fonts()->get_text_width("", d), 0);
    const auto* f = fonts()->get_font(d);
    EXPECT_EQ(fonts()->get_line_height(d), int32_t(float(f->line_height) * f->description.scale));
}

TEST_F(font_manager_test, elides_text_to_the_width_with_the_suffix)
{
    const auto d = font(16);
    std::string result;
    int32_t width = 0;
    EXPECT_FALSE(fonts()->elide_text("short", 1000, d, result, width, "..."));
    EXPECT_EQ(result, "short");
    EXPECT_EQ(width, fonts()->get_text_width("short", d));

    const int32_t suffix_width = fonts()->get_text_width("...", d);
    EXPECT_TRUE(fonts()->elide_text("a long text that does not fit", suffix_width, d, result, width, "..."));
    EXPECT_EQ(result, "");
    EXPECT_EQ(width, 0);

    const std::string text = "a long text that does not fit";
    const int32_t max_width = fonts()->get_text_width(text, d) / 2;
    EXPECT_TRUE(fonts()->elide_text(text, max_width, d, result, width, "..."));
    ASSERT_GT(result.size(), 3u);
    const std::string prefix = result.substr(0, result.size() - 3);
    EXPECT_EQ(result.substr(result.size() - 3), "...");
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    EXPECT_LE(width, max_width);
    // One more character would not have fitted.
    const auto* f = fonts()->get_font(d);
    EXPECT_GT(int32_t(float(width) + f->glyphs[uint8_t(text[prefix.size()])].advance * f->description.scale), max_width);
}

TEST_F(font_manager_test, lays_text_out_in_two_triangles_per_character)
{
    const auto d = font(32);
    EXPECT_FALSE(fonts()->build_text_data("", d).vertices);
    const auto layout = fonts()->build_text_data("Ab", d);
    ASSERT_TRUE(layout.vertices);
    ASSERT_EQ(layout.vertices->size(), 12u);
    EXPECT_EQ(layout.text, "Ab");
    EXPECT_TRUE(layout.distance_field);
    EXPECT_FLOAT_EQ(layout.scale, 1.0f);
    const auto* f = fonts()->get_font(d);
    const auto& a = f->glyphs['A'];
    const auto& v = *layout.vertices;
    // At scale 1 the quad grows by one pixel on each side; texture
    // coordinates are inset by 7 texels.
    EXPECT_FLOAT_EQ(v[0].x, a.bearing_x - 1);
    EXPECT_FLOAT_EQ(v[0].y, float(f->description.size) - a.bearing_y - float(f->line_height) - 1);
    EXPECT_FLOAT_EQ(v[4].x, a.bearing_x + a.width + 1);
    EXPECT_FLOAT_EQ(v[0].s, (a.atlas_x + 7) / float(f->atlas_width));
    EXPECT_FLOAT_EQ(v[4].t, (a.atlas_y + float(a.bitmap_rows) - 7) / float(f->atlas_height));
    EXPECT_FLOAT_EQ(v[6].x, a.advance + f->glyphs['b'].bearing_x - 1); // the pen moved on
}

TEST_F(font_manager_test, aligns_a_point_by_the_width_and_line_height)
{
    const auto d = font(20);
    const int32_t w = fonts()->get_text_width("Title", d);
    const int32_t h = fonts()->get_line_height(d);
    struct
    {
        int32_t alignment;
        float x, y;
    } cases[] = {{6, 100, 50}, {0, 100, float(50 + h)}, {4, float(100 - w / 2), float(50 + h / 2)},
                 {8, float(100 - w), 50}, {9, 100, 50}, {-1, 100, 50}};
    for (const auto& c : cases)
    {
        float x = 100, y = 50;
        fonts()->get_aligned_position("Title", d, c.alignment, x, y);
        EXPECT_FLOAT_EQ(x, c.x) << c.alignment;
        EXPECT_FLOAT_EQ(y, c.y) << c.alignment;
    }
}

TEST_F(font_manager_test, a_file_freetype_cannot_open_gives_no_font_and_no_cache_entry)
{
    test::temp_directory folder;
    test::write_text_file(folder.file("broken.ttf"), "not a font");
    fonts()->set_font_directory(folder.path());
    EXPECT_EQ(fonts()->get_font(font(11, "broken")), nullptr);
    EXPECT_EQ(fonts()->get_text_width("text", font(11, "broken")), 0);
    EXPECT_FALSE(fonts()->build_text_data("text", font(11, "broken")).vertices);
    // Still none on the next try, without a message.
    EXPECT_EQ(fonts()->get_font(font(11, "broken")), nullptr);
    EXPECT_TRUE(messages().empty());
}

} // namespace
} // namespace krel
