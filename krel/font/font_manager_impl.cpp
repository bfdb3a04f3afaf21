#include "krel/font/font_manager_impl.h"

#include "krel/file_utils.h"
#include "krel/krel_assert.h"
#include "krel/string_utils.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace krel
{

namespace
{

constexpr const char* debian_fonts = "/usr/share/fonts/truetype";
constexpr const char* fallback_font = "dejavu/DejaVuSans.ttf";

// Windows font files by base name, and the Debian font that stands in for each.
const std::map<std::string, std::string>& font_map()
{
    static const std::map<std::string, std::string> map = {
        {"default_font", "dejavu/DejaVuSans.ttf"},
        {"tahoma", "dejavu/DejaVuSans.ttf"},
        {"tahomabd", "dejavu/DejaVuSans-Bold.ttf"},
        {"verdana", "dejavu/DejaVuSans.ttf"},
        {"verdanab", "dejavu/DejaVuSans-Bold.ttf"},
        {"verdanai", "dejavu/DejaVuSans-Oblique.ttf"},
        {"verdanaz", "dejavu/DejaVuSans-BoldOblique.ttf"},
        {"segoeui", "dejavu/DejaVuSans.ttf"},
        {"segoeuib", "dejavu/DejaVuSans-Bold.ttf"},
        {"trebuc", "dejavu/DejaVuSans.ttf"},
        {"trebucbd", "dejavu/DejaVuSans-Bold.ttf"},
        {"consola", "dejavu/DejaVuSansMono.ttf"},
        {"consolab", "dejavu/DejaVuSansMono-Bold.ttf"},
        {"lucon", "dejavu/DejaVuSansMono.ttf"},
        {"arial", "liberation2/LiberationSans-Regular.ttf"},
        {"arialbd", "liberation2/LiberationSans-Bold.ttf"},
        {"ariali", "liberation2/LiberationSans-Italic.ttf"},
        {"arialbi", "liberation2/LiberationSans-BoldItalic.ttf"},
        {"times", "liberation2/LiberationSerif-Regular.ttf"},
        {"timesbd", "liberation2/LiberationSerif-Bold.ttf"},
        {"timesi", "liberation2/LiberationSerif-Italic.ttf"},
        {"timesbi", "liberation2/LiberationSerif-BoldItalic.ttf"},
        {"cour", "liberation2/LiberationMono-Regular.ttf"},
        {"courbd", "liberation2/LiberationMono-Bold.ttf"},
        {"couri", "liberation2/LiberationMono-Italic.ttf"},
        {"courbi", "liberation2/LiberationMono-BoldItalic.ttf"},
        // The safety bars' identification font.
        {"flavin_bold", "dejavu/DejaVuSans-Bold.ttf"},
    };
    return map;
}

bool is_file(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

uint64_t fnv1a(const void* data, size_t size)
{
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

bool is_white_space(int byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

} // namespace

size_t font_description_hash::operator()(const font_description& d) const
{
    const float scale = d.scale == 0.0f ? 0.0f : d.scale; // -0.0 hashes as 0.0
    const uint8_t distance_field = d.distance_field ? 1 : 0;
    return size_t(fnv1a(d.name.data(), d.name.size()) + fnv1a(&d.size, sizeof(d.size)) + fnv1a(&scale, sizeof(scale)) +
                  fnv1a(&distance_field, 1));
}

int32_t font_manager::font::get_text_width(const std::string& text) const
{
    if (text.empty())
        return 0;
    int32_t width = 0;
    for (const char c : text)
        width = int32_t(float(width) + glyphs[uint8_t(c)].advance);
    return int32_t(float(width) * description.scale);
}

int32_t font_manager::font::get_line_height() const { return int32_t(float(line_height) * description.scale); }

font_manager::font_manager()
{
    KREL_ASSERT(FT_Init_FreeType(&font_library_) == 0);
}

font_manager::~font_manager()
{
    fonts_.clear();
    if (font_library_)
        FT_Done_FreeType(font_library_);
    font_directory_.clear();
    default_font_name_.clear();
}

std::string font_manager::get_font_file_name(const std::string& name)
{
    for (const char* extension : {".otf", ".otc", ".ttf", ".ttc"})
        if (name.find(extension) != std::string::npos)
            return name;
    return name + ".ttf";
}

std::string font_manager::resolve_font_path(const std::string& name) const
{
    const std::string file = get_font_file_name(name);
    if (!file.empty() && file[0] == '/' && is_file(file))
        return file;
    const std::string in_directory = file_utils::make_path(font_directory_, file);
    if (is_file(in_directory))
        return in_directory;
    // The Windows fonts folder has its stand-ins among the machine's fonts.
    std::string base = string_utils::to_lower(string_utils::get_file_name(file));
    const auto mapped = font_map().find(base);
    if (mapped != font_map().end())
    {
        const std::string path = file_utils::make_path(debian_fonts, mapped->second);
        if (is_file(path))
            return path;
    }
    return file_utils::make_path(debian_fonts, fallback_font);
}

font_manager::font* font_manager::get_font(const font_description& description)
{
    font_description key = description;
    key.distance_field = use_distance_field_;
    if (use_distance_field_)
    {
        key.scale = float(description.size) / float(distance_field_size);
        key.size = distance_field_size;
    }
    const auto found = fonts_.find(key);
    if (found != fonts_.end())
        return found->second.get();
    return load_font(key);
}

font_manager::font* font_manager::load_font(const font_description& key)
{
    if (!font_library_)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(font_library_, resolve_font_path(key.name).c_str(), 0, &face) != 0)
        return nullptr;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(key.size) * 64, 0, 0) != 0)
    {
        FT_Done_Face(face);
        return nullptr;
    }
    font* f = fonts_.emplace(key, std::make_unique<font>()).first->second.get();
    f->description = key;

    const bool sdf = key.distance_field;
    const FT_Int32 flags = sdf ? (FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) : FT_LOAD_RENDER;
    auto load = [&](int byte) { return FT_Load_Char(face, cp1252_to_unicode(uint8_t(byte)), flags); };
    auto render_sdf = [&] { return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF) == 0; };

    // Measuring pass: the cell is as large as the largest glyph. What each
    // character gave is kept, so the filling pass need not render it again.
    struct rendered_glyph
    {
        bool loaded = false;
        bool rendered = false;
        FT_Glyph_Metrics metrics{};
        uint32_t width = 0, rows = 0;
        std::vector<uint8_t> bitmap; // rows of `width` bytes
    };
    std::vector<rendered_glyph> rendered(256);
    uint32_t cell_width = 0, cell_height = 0;
    float digit_advance = 0;
    for (int byte = 0; byte < 256; ++byte)
    {
        const FT_Error err = load(byte);
        if (!KREL_ASSERT(err == 0))
            continue;
        rendered_glyph& r = rendered[size_t(byte)];
        r.loaded = true;
        r.rendered = !sdf || render_sdf();
        const FT_GlyphSlot slot = face->glyph;
        r.metrics = slot->metrics;
        r.width = slot->bitmap.width;
        r.rows = slot->bitmap.rows;
        r.bitmap.resize(size_t(r.width) * r.rows);
        for (uint32_t row = 0; row < r.rows; ++row)
            std::memcpy(r.bitmap.data() + size_t(row) * r.width, slot->bitmap.buffer + ptrdiff_t(row) * slot->bitmap.pitch,
                        r.width);
        if (!r.rendered)
            continue;
        cell_width = std::max(cell_width, r.width);
        cell_height = std::max(cell_height, r.rows);
        if (byte >= '0' && byte <= '9')
            digit_advance = std::max(digit_advance, float(r.metrics.horiAdvance) / 64.0f);
    }
    if (cell_width * cell_height < 1)
    {
        FT_Done_Face(face);
        return f;
    }

    const uint32_t width = 16 * cell_width;
    const uint32_t height = 16 * cell_height;
    f->atlas_pixels.assign(size_t(width) * height * 4, 0);
    for (int byte = 0; byte < 256; ++byte)
    {
        const rendered_glyph& r = rendered[size_t(byte)];
        if (!r.loaded || (!r.rendered && !is_white_space(byte)))
            continue;
        glyph& g = f->glyphs[size_t(byte)];
        g.character = byte;
        g.code_point = int32_t(cp1252_to_unicode(uint8_t(byte)));
        g.atlas_x = float((byte % 16) * cell_width);
        g.atlas_y = float((byte / 16) * cell_height);
        g.width = float(r.metrics.width) / 64.0f;
        g.height = float(r.metrics.height) / 64.0f;
        g.bearing_x = float(r.metrics.horiBearingX) / 64.0f;
        g.bearing_y = float(r.metrics.horiBearingY) / 64.0f;
        g.advance = byte >= '0' && byte <= '9' ? digit_advance : float(r.metrics.horiAdvance) / 64.0f;
        g.bitmap_width = int32_t(r.width);
        g.bitmap_rows = int32_t(r.rows);
        const uint32_t copy_width = std::min(r.width, cell_width);
        const uint32_t copy_rows = std::min(r.rows, cell_height);
        for (uint32_t row = 0; row < copy_rows; ++row)
        {
            const uint8_t* source = r.bitmap.data() + size_t(row) * r.width;
            uint8_t* target = f->atlas_pixels.data() + ((size_t(g.atlas_y) + row) * width + size_t(g.atlas_x)) * 4;
            for (uint32_t column = 0; column < copy_width; ++column)
                std::memset(target + column * 4, source[column], 4);
        }
    }
    f->line_height = int32_t(face->size->metrics.height >> 6);
    f->atlas_width = width;
    f->atlas_height = height;
    FT_Done_Face(face);
    return f;
}

int32_t font_manager::get_line_height(const font_description& description)
{
    const font* f = get_font(description);
    return f ? f->get_line_height() : 0;
}

int32_t font_manager::get_text_width(const std::string& text, const font_description& description)
{
    const font* f = get_font(description);
    return f ? f->get_text_width(text) : 0;
}

bool font_manager::elide_text(const std::string& text, int32_t max_width, const font_description& description,
                              std::string& result, int32_t& result_width, const std::string& suffix)
{
    const font* f = get_font(description);
    const int32_t width = f ? f->get_text_width(text) : 0;
    result_width = width;
    if (width <= max_width)
    {
        result = text;
        return false;
    }
    const float suffix_width = float(f ? f->get_text_width(suffix) : 0);
    if (!f || float(max_width) <= suffix_width)
    {
        result.clear();
        result_width = 0;
        return true;
    }
    result.clear();
    float total = suffix_width;
    for (const char c : text)
    {
        const float next = total + f->glyphs[uint8_t(c)].advance * f->description.scale;
        if (int32_t(next) > max_width)
            break;
        result += c;
        total = next;
    }
    result += suffix;
    result_width = int32_t(total);
    return true;
}

font_manager::text_data font_manager::build_text_data(const std::string& text, const font_description& description)
{
    text_data data;
    const font* f = get_font(description);
    if (text.empty() || !f)
        return data;
    const bool sdf = f->description.distance_field;
    const float scale = f->description.scale;
    auto vertices = std::make_shared<std::vector<vertex>>();
    vertices->reserve(text.size() * 6);
    float pen = 0;
    for (const char c : text)
    {
        const glyph& g = f->glyphs[uint8_t(c)];
        float top = float(f->description.size) - g.bearing_y - float(f->line_height);
        float left = pen + g.bearing_x;
        float right = left + g.width;
        float bottom = top + g.height;
        float s0, t0, s1, t1;
        if (sdf)
        {
            top = (top - 1) * scale;
            left = (left - 1) * scale;
            right = (right + 1) * scale;
            bottom = (bottom + 1) * scale;
            const float w = float(std::max(f->atlas_width, 1u));
            const float h = float(std::max(f->atlas_height, 1u));
            s0 = (g.atlas_x + 7) / w;
            t0 = (g.atlas_y + 7) / h;
            s1 = (g.atlas_x + float(g.bitmap_width) - 7) / w;
            t1 = (g.atlas_y + float(g.bitmap_rows) - 7) / h;
        }
        else
        {
            s0 = g.atlas_x;
            t0 = g.atlas_y;
            s1 = g.atlas_x + float(g.bitmap_width);
            t1 = g.atlas_y + float(g.bitmap_rows);
        }
        vertices->insert(vertices->end(), {{s0, t0, left, top},
                                           {s0, t1, left, bottom},
                                           {s1, t0, right, top},
                                           {s0, t1, left, bottom},
                                           {s1, t1, right, bottom},
                                           {s1, t0, right, top}});
        pen += g.advance;
    }
    data.text = text;
    data.source = f;
    data.vertices = std::move(vertices);
    data.scale = scale;
    data.distance_field = sdf;
    data.distance_field_texture = f->distance_field_texture;
    return data;
}

void font_manager::get_aligned_position(const std::string& text, const font_description& description,
                                        int32_t alignment, float& x, float& y)
{
    if (alignment == 6 || alignment < 0 || alignment > 8)
        return;
    const int32_t w = get_text_width(text, description);
    const int32_t h = get_line_height(description);
    const int32_t column = alignment % 3;
    const int32_t row = alignment / 3;
    x -= float(column == 1 ? w / 2 : column == 2 ? w : 0);
    y += float(row == 0 ? h : row == 1 ? h / 2 : 0);
}

} // namespace krel
