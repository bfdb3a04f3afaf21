#pragma once

#include "krel/font/cp1252.h"
#include "krel/singleton.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;

namespace krel::gl
{
class texture_rectangle;
namespace cg
{
class fragment_program;
}
} // namespace krel::gl

namespace krel
{

// A font at a size: the key of the font cache and the font of every
// user-interface item.
struct font_description
{
    std::string name;    // a font file name, with or without extension, or a path
    int32_t size = 11;   // pixels
    float scale = 1.0f;  // applied to measured widths and heights (and drawn geometry)
    bool distance_field = false;

    bool operator==(const font_description& other) const
    {
        return name == other.name && size == other.size && scale == other.scale &&
               distance_field == other.distance_field;
    }
};

struct font_description_hash
{
    size_t operator()(const font_description& description) const;
};

// The text renderer of the user interface. Fonts are loaded with FreeType,
// their 256 Windows-1252 characters rendered into one atlas per font (16 x 16
// cells), either as signed distance fields at 32 pixels (scaled when drawn)
// or as coverage bitmaps at the requested size. Fonts are cached for the run.
//
// Windows font names are mapped onto the fonts this machine has: the
// "default_font", Tahoma, Verdana, Segoe UI and Trebuchet onto DejaVu Sans,
// Arial, Times New Roman and Courier New onto the metric-compatible
// Liberation fonts.
//
// Everything but instance(), the constructor and the setters belongs to the
// thread of the user interface.
class font_manager : public singleton<font_manager>
{
public:
    static constexpr int32_t distance_field_size = 32;

    struct glyph
    {
        int32_t character = 0;
        int32_t code_point = 0;
        float atlas_x = 0, atlas_y = 0; // the glyph's cell in the atlas, atlas pixels
        float width = 0, height = 0;
        float bearing_x = 0, bearing_y = 0;
        float advance = 0; // the digits all take the widest digit's advance
        int32_t bitmap_width = 0;
        int32_t bitmap_rows = 0;
    };

    struct font
    {
        font_description description;
        int32_t line_height = 0;
        // The atlas as an RGBA image, rows from the top, each byte of the
        // glyph bitmap repeated in the four channels; it is uploaded to the GPU
        // when the text is first drawn.
        std::vector<uint8_t> atlas_pixels;
        uint32_t distance_field_texture = 0;
        // Bitmap mode: the atlas as a rectangle texture, made on first draw.
        std::shared_ptr<gl::texture_rectangle> atlas;
        uint32_t atlas_width = 0;
        uint32_t atlas_height = 0;
        std::array<glyph, 256> glyphs{};

        int32_t get_text_width(const std::string& text) const;
        int32_t get_line_height() const;
        // The glyph's advance at the font's scale, not rounded.
        float get_char_advance(uint8_t byte) const { return glyphs[byte].advance * description.scale; }
    };

    // One vertex of a laid-out text: texture coordinates, then position.
    struct vertex
    {
        float s, t, x, y;
    };

    // One laid-out line of text: 6 vertices (two triangles) per byte.
    struct text_data
    {
        std::string text;
        const font* source = nullptr; // the font whose atlas the vertices use
        std::shared_ptr<const std::vector<vertex>> vertices;
        float scale = 1.0f;
        bool distance_field = false;
        uint32_t distance_field_texture = 0;
    };

    font_manager();
    ~font_manager();

    void set_font_directory(const std::string& path) { font_directory_ = path; }
    const std::string& get_font_directory() const { return font_directory_; }

    // The cached font, loaded on first use; null when it cannot be loaded.
    font* get_font(const font_description& description);
    int32_t get_line_height(const font_description& description);
    int32_t get_text_width(const std::string& text, const font_description& description);
    // Fits the text into the width, cut and followed by the suffix when too
    // long; true when it was cut.
    bool elide_text(const std::string& text, int32_t max_width, const font_description& description,
                    std::string& result, int32_t& result_width, const std::string& suffix);

    // Lays a text out in the font at the origin (the vertices of draw_text).
    text_data build_text_data(const std::string& text, const font_description& description);
    // Where draw_text puts a text for a point and an alignment (0-8: top,
    // middle, bottom rows of left, centre, right; 6, and others, leave it).
    void get_aligned_position(const std::string& text, const font_description& description, int32_t alignment,
                              float& x, float& y);

    // Lays the text out, draws it at once at the aligned point in the current
    // GL colour (user-interface pixels, y growing downwards) and returns the
    // layout for drawing it again; an empty layout when the font is missing.
    // Uploads the font's atlas on first use. Needs a current GL context.
    text_data draw_text(const std::string& text, float x, float y, const font_description& description,
                        int32_t alignment);
    // Draws a layout with its origin at (x, y), without alignment.
    void draw_text_data(const text_data& data, float x, float y);

    // Another renderer's fragment programs for text (the user-interface
    // root's text drawing modes): `begin` is called with the atlas kind once
    // the atlas is bound on texture unit 0, before a layout's triangles are
    // drawn, and answers whether it took the fragment stage over; `end`
    // follows when it did. Without a scheme, or when it declines, text is
    // drawn with the manager's own.
    struct text_program_scheme
    {
        std::function<bool(bool distance_field)> begin;
        std::function<void()> end;
    };
    void set_text_program_scheme(text_program_scheme scheme) { text_program_scheme_ = std::move(scheme); }

    // The file name of a font name: ".ttf" is appended unless the name
    // contains ".otf", ".otc", ".ttf" or ".ttc".
    static std::string get_font_file_name(const std::string& name);
    // The file a font name is loaded from.
    std::string resolve_font_path(const std::string& name) const;

    std::string default_font_name_ = "default_font";
    int32_t default_font_size_ = 11;
    bool use_distance_field_ = true;

private:
    friend class singleton<font_manager>;
    font* load_font(const font_description& key);
    // The font's atlas on the GPU, uploaded on first use; false when the
    // font has none.
    bool upload_atlas(font& f);

    // Draws distance-field text when no text program scheme takes it over.
    std::shared_ptr<gl::cg::fragment_program> distance_field_program_;
    text_program_scheme text_program_scheme_;
    bool distance_field_program_failed_ = false;

    FT_LibraryRec_* font_library_ = nullptr;
    std::unordered_map<font_description, std::unique_ptr<font>, font_description_hash> fonts_;
    std::string font_directory_;
};

} // namespace krel
