// Draws the skin pictures: every file that the skin's file table names, as a
// small picture made of simple shapes, into the directory given as the only
// argument. The output depends on nothing but the table, so every build makes
// the same bytes.
#include "krel/gl/ui/kglui/skin_file_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <png.h>
#include <string>
#include <vector>

namespace
{

using krel::kglui::skin_file_row;
using krel::kglui::skin_file_table;

constexpr int picture_size = 64;
// Points per pixel side when shapes are sampled (their edges are smoothed).
constexpr int samples = 4;

struct rgba
{
    uint8_t r, g, b, a;
};

struct picture
{
    int width = picture_size;
    int height = picture_size;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(picture_size) * picture_size * 4, 0);

    // Blends a colour over the pixels by the shape's coverage; the shape is
    // a test on a point of the 64 x 64 design space.
    void fill(const std::function<bool(double, double)>& inside, rgba colour)
    {
        const double scale_x = double(picture_size) / width;
        const double scale_y = double(picture_size) / height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                int hits = 0;
                for (int j = 0; j < samples; ++j)
                    for (int i = 0; i < samples; ++i)
                        if (inside((x + (i + 0.5) / samples) * scale_x, (y + (j + 0.5) / samples) * scale_y))
                            ++hits;
                if (hits == 0)
                    continue;
                const double coverage = double(hits) / (samples * samples) * colour.a / 255.0;
                uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                const double below = p[3] / 255.0;
                const double out_alpha = coverage + below * (1.0 - coverage);
                auto mix = [&](uint8_t top, uint8_t bottom)
                {
                    if (out_alpha <= 0.0)
                        return uint8_t(0);
                    const double value = (top * coverage + bottom * below * (1.0 - coverage)) / out_alpha;
                    return uint8_t(std::lround(std::clamp(value, 0.0, 255.0)));
                };
                p[0] = mix(colour.r, p[0]);
                p[1] = mix(colour.g, p[1]);
                p[2] = mix(colour.b, p[2]);
                p[3] = uint8_t(std::lround(out_alpha * 255.0));
            }
    }
};

// --------------------------------------------------------------- shapes

using shape = std::function<bool(double, double)>;

shape rect(double x0, double y0, double x1, double y1)
{
    return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

shape rounded_rect(double x0, double y0, double x1, double y1, double r)
{
    return [=](double x, double y)
    {
        if (x < x0 || x >= x1 || y < y0 || y >= y1)
            return false;
        const double cx = std::clamp(x, x0 + r, x1 - r);
        const double cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}

shape frame(double x0, double y0, double x1, double y1, double t)
{
    shape outer = rect(x0, y0, x1, y1);
    shape inner = rect(x0 + t, y0 + t, x1 - t, y1 - t);
    return [=](double x, double y) { return outer(x, y) && !inner(x, y); };
}

shape disc(double cx, double cy, double r)
{
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

shape ring(double cx, double cy, double r, double t)
{
    return [=](double x, double y)
    {
        const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        return d <= r && d >= r - t;
    };
}

// Distance of a point from a segment below half the thickness.
shape stroke(double ax, double ay, double bx, double by, double t)
{
    return [=](double x, double y)
    {
        const double dx = bx - ax;
        const double dy = by - ay;
        const double length = dx * dx + dy * dy;
        double k = length > 0 ? ((x - ax) * dx + (y - ay) * dy) / length : 0.0;
        k = std::clamp(k, 0.0, 1.0);
        const double px = ax + k * dx - x;
        const double py = ay + k * dy - y;
        return px * px + py * py <= t * t / 4.0;
    };
}

shape triangle(double ax, double ay, double bx, double by, double cx, double cy)
{
    return [=](double x, double y)
    {
        auto side = [](double x0, double y0, double x1, double y1, double x2, double y2)
        { return (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0); };
        const double d0 = side(ax, ay, bx, by, x, y);
        const double d1 = side(bx, by, cx, cy, x, y);
        const double d2 = side(cx, cy, ax, ay, x, y);
        return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
    };
}

shape any_of(std::vector<shape> parts)
{
    return [parts](double x, double y)
    {
        for (const shape& part : parts)
            if (part(x, y))
                return true;
        return false;
    };
}

// ------------------------------------------------------------ pictures

// The colours of a state: the plate behind the glyph and the glyph.
struct palette
{
    rgba plate;
    rgba glyph;
};

palette palette_of(int state)
{
    switch (state)
    {
    case 2: // hover: lighter
        return {{112, 112, 112, 255}, {255, 255, 255, 255}};
    case 3: // selected: the selection green
        return {{59, 137, 101, 255}, {255, 255, 255, 255}};
    default:
        return {{64, 64, 64, 255}, {200, 200, 200, 255}};
    }
}

bool has(const std::string& name, const char* word)
{
    return name.find(word) != std::string::npos;
}

shape arrow(int direction) // 0 left, 1 up, 2 right, 3 down
{
    switch (direction)
    {
    case 0:
        return triangle(16, 32, 44, 14, 44, 50);
    case 1:
        return triangle(32, 16, 14, 44, 50, 44);
    case 2:
        return triangle(48, 32, 20, 14, 20, 50);
    default:
        return triangle(32, 48, 14, 20, 50, 20);
    }
}

// The glyph of a file, chosen by the words of its name; null for the plain
// framed glyph.
shape glyph_of(const std::string& name)
{
    if (has(name, "minimize") || has(name, "minus"))
        return rect(16, 29, 48, 36);
    if (has(name, "maximize"))
        return frame(16, 16, 48, 48, 5);
    if (has(name, "close_pin") || has(name, "free_pin") || has(name, "widget_pin"))
        return any_of({disc(32, 24, 10), stroke(32, 30, 32, 52, 5)});
    if (has(name, "close") || has(name, "cancel") || has(name, "delete") || has(name, "not_valid") ||
        has(name, "error"))
        return any_of({stroke(18, 18, 46, 46, 7), stroke(46, 18, 18, 46, 7)});
    if (has(name, "pause"))
        return any_of({rect(19, 16, 28, 48), rect(36, 16, 45, 48)});
    if (has(name, "play"))
        return triangle(22, 14, 22, 50, 50, 32);
    if (has(name, "check") || has(name, "valid"))
        return any_of({stroke(16, 34, 28, 46, 7), stroke(28, 46, 50, 18, 7)});
    if (has(name, "eye"))
        return any_of({ring(32, 32, 18, 4), disc(32, 32, 7)});
    if (has(name, "unlock"))
        return any_of({rect(18, 30, 46, 50), ring(40, 22, 10, 4)});
    if (has(name, "lock"))
        return any_of({rect(18, 30, 46, 50), ring(32, 24, 10, 4)});
    if (has(name, "folder"))
        return any_of({rect(12, 20, 30, 26), rect(12, 24, 52, 48)});
    if (has(name, "triangle_opened"))
        return arrow(3);
    if (has(name, "triangle_closed"))
        return arrow(2);
    if (has(name, "left") || has(name, "previous") || has(name, "back"))
        return arrow(0);
    if (has(name, "right") || has(name, "next") || has(name, "go_free") || has(name, "go_selected"))
        return arrow(2);
    if (has(name, "up"))
        return arrow(1);
    if (has(name, "down"))
        return arrow(3);
    return nullptr;
}

picture draw(const std::string& name, int state)
{
    picture p;
    const palette colours = palette_of(state);
    if (name == krel::kglui::unscaled_skin_file)
    {
        // A grid of 8 x 4 colours, 5 pixels each.
        p.width = 40;
        p.height = 20;
        p.pixels.assign(size_t(p.width) * p.height * 4, 0);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
            {
                const int cell = (y / 5) * 8 + x / 5;
                uint8_t* out = &p.pixels[(size_t(y) * p.width + x) * 4];
                out[0] = uint8_t((cell & 1) ? 255 : (cell * 37) % 256);
                out[1] = uint8_t((cell & 2) ? 255 : (cell * 71) % 256);
                out[2] = uint8_t((cell & 4) ? 255 : (cell * 113) % 256);
                out[3] = 255;
            }
        return p;
    }
    if (has(name, "widget_bar") || has(name, "widget_invalid_bar"))
    {
        // A title bar: a band, lighter at the top.
        for (int band = 0; band < 8; ++band)
        {
            const int lift = (7 - band) * 6;
            rgba c = colours.plate;
            c.r = uint8_t(std::min(255, c.r + lift));
            c.g = uint8_t(std::min(255, c.g + lift));
            c.b = uint8_t(std::min(255, c.b + lift));
            p.fill(rect(0, band * 8, 64, band * 8 + 8), c);
        }
        return p;
    }
    if (has(name, "widget_scroll"))
    {
        p.fill(rounded_rect(0, 0, 64, 64, 24), colours.plate);
        p.fill(rounded_rect(8, 8, 56, 56, 18), colours.glyph);
        return p;
    }
    if (has(name, "resize"))
    {
        // The grip of the bottom-right corner: three diagonal strokes.
        for (int k = 0; k < 3; ++k)
            p.fill(stroke(60 - k * 16, 60, 60, 60 - k * 16, 6), colours.glyph);
        return p;
    }
    if (has(name, "button") && !has(name, "button_clip") && !has(name, "button_keyframe"))
    {
        p.fill(rounded_rect(0, 0, 64, 64, 10), colours.plate);
        p.fill(frame(2, 2, 62, 62, 3), colours.glyph);
        return p;
    }
    if (has(name, "combo"))
    {
        p.fill(rounded_rect(0, 0, 64, 64, 8), colours.plate);
        p.fill(arrow(3), colours.glyph);
        return p;
    }
    p.fill(rounded_rect(2, 2, 62, 62, 10), colours.plate);
    if (shape glyph = glyph_of(name))
    {
        p.fill(glyph, colours.glyph);
        return p;
    }
    // The plain framed glyph: a frame and a diamond.
    p.fill(frame(8, 8, 56, 56, 4), colours.glyph);
    p.fill([](double x, double y) { return std::abs(x - 32) + std::abs(y - 32) <= 12; }, colours.glyph);
    return p;
}

bool write_png(const std::string& path, const picture& p)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, &p.pixels[size_t(y) * p.width * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: skin_generator OUTPUT_DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    // A file serving several rows is drawn for the first of them.
    std::map<std::string, int> states;
    for (const skin_file_row& row : skin_file_table)
        states.try_emplace(std::string(row.file), row.state);
    for (const auto& [file, state] : states)
    {
        const std::string path = directory + "/" + file;
        if (!write_png(path, draw(file, state)))
        {
            std::fprintf(stderr, "skin_generator: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
