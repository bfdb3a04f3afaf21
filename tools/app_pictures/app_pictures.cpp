// Draws the program's own pictures beside the skin: the start-up picture
// (splash_velkran.png), the window icon (icon_velkran.png) and the logo shown
// in a corner of the canvas view (background_velkran.png), and the watermark of
// the LED test pattern (logo.png; its colour grid is the skin's grid_color.png).
// Same bytes on every build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <png.h>
#include <string>
#include <vector>

namespace
{
struct image
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    image(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 4, 0) {}
    void set(int x, int y, double r, double g, double b, double a)
    {
        uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = uint8_t(std::lround(r * 255));
        p[1] = uint8_t(std::lround(g * 255));
        p[2] = uint8_t(std::lround(b * 255));
        p[3] = uint8_t(std::lround(a * 255));
    }
};

bool save(const image& picture, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32_t(picture.width), uint32_t(picture.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, &picture.pixels[size_t(y) * size_t(picture.width) * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// Coverage of the product's mark, a "V" of two bars, in a unit square.
double mark(double u, double v)
{
    const double thickness = 0.11;
    // Distance to the two strokes from the top corners to the bottom middle.
    auto stroke = [&](double x0)
    {
        const double x1 = 0.5;
        const double dx = x1 - x0;
        const double dy = 1.0;
        const double t = std::clamp(((u - x0) * dx + v * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double px = x0 + t * dx - u;
        const double py = t * dy - v;
        return std::sqrt(px * px + py * py);
    };
    const double d = std::min(stroke(0.1), stroke(0.9));
    return std::clamp((thickness - d) / 0.02 + 0.5, 0.0, 1.0);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: app_pictures <folder>\n");
        return 1;
    }
    const std::string folder = argv[1];

    image splash(1015, 926);
    for (int y = 0; y < splash.height; ++y)
        for (int x = 0; x < splash.width; ++x)
        {
            const double v = double(y) / splash.height;
            double r = 0.05 + 0.05 * v;
            double g = 0.07 + 0.10 * v;
            double b = 0.10 + 0.12 * v;
            // The mark in the upper part, in the accent green.
            const double mu = (x - 357.0) / 300.0;
            const double mv = (y - 60.0) / 250.0;
            if (mu >= 0 && mu <= 1 && mv >= 0 && mv <= 1)
            {
                const double c = mark(mu, mv);
                r += (5 / 255.0 - r) * c;
                g += (215 / 255.0 - g) * c;
                b += (133 / 255.0 - b) * c;
            }
            // A band behind the progress text.
            if (y >= 566 && y < 618)
            {
                r += 0.05;
                g += 0.05;
                b += 0.05;
            }
            splash.set(x, y, r, g, b, 1.0);
        }

    image icon(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double c = mark((x + 0.5) / 64.0, (y + 0.5) / 64.0);
            icon.set(x, y, 5 / 255.0, 215 / 255.0, 133 / 255.0, c);
        }

    image logo(160, 64);
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x)
        {
            const double c = mark((x - 48 + 0.5) / 64.0, (y + 0.5) / 64.0);
            logo.set(x, y, 1, 1, 1, (x >= 48 && x < 112) ? c : 0.0);
        }

    // The LED test pattern's watermark: the mark, white on clear.
    image pattern_logo(256, 128);
    for (int y = 0; y < pattern_logo.height; ++y)
        for (int x = 0; x < pattern_logo.width; ++x)
        {
            const double c = mark((x - 64 + 0.5) / 128.0, (y + 0.5) / 128.0);
            pattern_logo.set(x, y, 1, 1, 1, (x >= 64 && x < 192) ? c : 0.0);
        }

    const bool ok = save(splash, folder + "/splash_velkran.png") &&
                    save(icon, folder + "/icon_velkran.png") &&
                    save(logo, folder + "/background_velkran.png") &&
                    save(pattern_logo, folder + "/logo.png");
    return ok ? 0 : 1;
}
