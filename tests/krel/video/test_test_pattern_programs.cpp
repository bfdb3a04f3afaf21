// SMPTE bars and the safety-area overlay on a real context: the bars sampled
// at each region's centre against the pattern's table, the overlay's elements
// against where each is written to paint.
#include "krel/video/test_pattern_programs.h"
#include "tests/support/program_test_support.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace krel::video
{
namespace
{

using gl::cg::fragment_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::program_inputs;
using gl::test::test_texture;
using rgb = std::array<float, 3>;

class test_pattern_test : public gl::test::program_fixture
{
};

TEST_F(test_pattern_test, smpte_bars_match_the_table_at_75_and_100_percent)
{
    const int w = 210; // bars of 30 pixels, PLUGE fields of 10
    const int h = 64;
    for (const float s : {0.75f, 1.0f})
    {
        fragment_program program;
        ASSERT_TRUE(load(program, s < 1.0f ? fp_smpte_bars_75_program() : fp_smpte_bars_100_program()));
        EXPECT_EQ(program.get_parameter_count(), 0);
        draw_options options;
        options.width = w;
        options.height = h;
        options.tex_coords = {0.0f, 0.0f, 1.0f, 1.0f};
        const auto out = gl::test::draw_program(program, {}, options);
        const float m = s * 0.96f + 0.04f;
        const rgb white{m, m, m}, yellow{m, m, 0}, cyan{0, m, m}, green{0, m, 0}, magenta{m, 0, m},
            red{m, 0, 0}, blue{0, 0, m}, black{0.04f, 0.04f, 0.04f};
        struct region
        {
            double x, y;
            rgb colour;
        };
        std::vector<region> regions;
        const rgb top[7] = {white, yellow, cyan, green, magenta, red, blue};
        const rgb middle[7] = {blue, black, magenta, black, cyan, black, white};
        for (int i = 0; i < 7; ++i)
        {
            regions.push_back({(i + 0.5) / 7, 0.6, top[i]});
            regions.push_back({(i + 0.5) / 7, 0.22, middle[i]});
        }
        const rgb fields[3] = {{0.0f, 0.13f, 0.3f}, {1, 1, 1}, {0.2f, 0.0f, 0.4f}};
        for (int j = 0; j < 3; ++j)
            regions.push_back({(j + 0.5) * 0.535 / 3, 0.1, fields[j]});
        regions.push_back({(0.535 + 5.0 / 7) / 2, 0.1, black});
        const rgb pluge[3] = {{0, 0, 0}, black, {0.08f, 0.08f, 0.08f}};
        for (int j = 0; j < 3; ++j)
            regions.push_back({5.0 / 7 + (j + 0.5) / 21, 0.1, pluge[j]});
        regions.push_back({(6.0 / 7 + 1) / 2, 0.1, black});
        for (const region& r : regions)
        {
            const auto px = out.at(int(r.x * w), int(r.y * h));
            for (size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(px[c], r.colour[c], 1e-6) << "level " << s << " at " << r.x << ", " << r.y;
            EXPECT_EQ(px[3], 1.0f);
        }
        if (s < 1.0f)
        {
            EXPECT_NEAR(out.at(5, 50)[0], 0.76f, 1e-6f) << "the white bar at 75 %";
            EXPECT_NEAR(out.at(45, 15)[1], 0.04f, 1e-6f) << "castellation black";
        }
    }
}

// The overlay's elements, by parameter id, and where each paints.
struct element
{
    const char* name;
    int id;
    std::function<bool(double x, double y, double W, double H, double t)> paints;
};

bool on_line(double c, double p, double t)
{
    return c > p - t && c < p + t;
}

const std::vector<element> elements = {
    {"title safe", 2,
     [](double x, double y, double W, double H, double t)
     {
         for (double f : {0.05, 0.1, 0.9, 0.95})
             if (on_line(x, f * W, t) || on_line(y, f * H, t))
                 return true;
         return false;
     }},
    {"middle cross", 3,
     [](double x, double y, double W, double H, double t)
     { return on_line(x, W / 2, t) || on_line(y, H / 2, t); }},
    {"thirds", 5,
     [](double x, double, double W, double, double t)
     { return on_line(x, W / 3, t) || on_line(x, 2 * W / 3, t); }},
    {"circle", 0,
     [](double x, double y, double W, double H, double t)
     {
         const double d = std::hypot(x - W / 2, y - H / 2);
         return d >= H / 2 - 2 * t && d <= H / 2;
     }},
    {"ellipse", 1,
     [](double x, double y, double W, double H, double t)
     {
         const double dx = x - W / 2, dy = y - H / 2;
         const double outer = std::pow(dx / (W / 2), 2) + std::pow(dy / (H / 2), 2);
         const double inner = std::pow(dx / (W / 2 - 2 * t), 2) + std::pow(dy / (H / 2 - 2 * t), 2);
         return outer <= 1 && inner >= 1;
     }},
    {"border", 4,
     [](double x, double y, double W, double H, double t)
     { return x <= 2 * t || x >= W - 2 * t || y <= 2 * t || y >= H - 2 * t; }},
};

TEST_F(test_pattern_test, safety_overlay_paints_each_shown_element_over_the_picture)
{
    fragment_program program;
    ASSERT_TRUE(load(program, safety_overlay_program()));
    EXPECT_TRUE(gl::test::has_parameters(program, {{"circle", type::float4},
                                                   {"ellipse", type::float4},
                                                   {"title_safe", type::float4},
                                                   {"middle_cross", type::float4},
                                                   {"border", type::float4},
                                                   {"thirds", type::float4},
                                                   {"background", type::float4},
                                                   {"u_resolution", type::float2},
                                                   {"thickness_offset", type::float1},
                                                   {"texture", type::sampler_rect}}));
    const int W = 64;
    const int H = 36;
    const float t = 1.5f;
    std::vector<float> picture;
    for (int i = 0; i < W * H; ++i)
        picture.insert(picture.end(),
                       {float(i % 7) / 7.0f, float(i % 11) / 11.0f, float(i % 13) / 13.0f, 0.5f});
    const auto texture = test_texture::from_floats(test_texture::rectangle, W, H, 4, picture);
    const std::array<rgb, 6> colours = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}}}; // by parameter id
    auto draw = [&](const std::vector<int>& shown, bool background)
    {
        program_inputs in;
        for (int id = 0; id < 6; ++id)
        {
            const bool on = std::find(shown.begin(), shown.end(), id) != shown.end();
            in.value(id, {colours[size_t(id)][0], colours[size_t(id)][1], colours[size_t(id)][2],
                          on ? 1.0f : 0.0f});
        }
        in.value(6, {0.25f, 0.5f, 0.75f, background ? 1.0f : 0.0f})
            .value(7, {float(W), float(H)})
            .value(8, {t})
            .sampler(9, texture.id());
        draw_options options;
        options.width = W;
        options.height = H;
        return gl::test::draw_program(program, in, options);
    };
    auto base = [&](int x, int y, bool background) -> std::array<float, 4>
    {
        if (background)
            return {0.25f, 0.5f, 0.75f, 1.0f};
        const size_t i = (size_t(y) * W + size_t(x)) * 4;
        return {picture[i], picture[i + 1], picture[i + 2], picture[i + 3]};
    };

    // Everything hidden: the picture, alpha included.
    const auto hidden = draw({}, false);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(hidden.at(x, y), base(x, y, false)) << x << ", " << y;

    // Each element alone, then all of them in the painting order.
    for (const bool background : {false, true})
    {
        for (const element& e : elements)
        {
            const auto out = draw({e.id}, background);
            int painted = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                {
                    const bool hit = e.paints(x + 0.5, y + 0.5, W, H, t);
                    painted += hit;
                    const auto& c = colours[size_t(e.id)];
                    const std::array<float, 4> expected =
                        hit ? std::array<float, 4>{c[0], c[1], c[2], 1.0f} : base(x, y, background);
                    ASSERT_EQ(out.at(x, y), expected) << e.name << " at " << x << ", " << y;
                }
            EXPECT_GT(painted, 0) << e.name;
        }
        const auto all = draw({0, 1, 2, 3, 4, 5}, background);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                std::array<float, 4> expected = base(x, y, background);
                for (const element& e : elements) // listed in painting order
                    if (e.paints(x + 0.5, y + 0.5, W, H, t))
                    {
                        const auto& c = colours[size_t(e.id)];
                        expected = {c[0], c[1], c[2], 1.0f};
                    }
                ASSERT_EQ(all.at(x, y), expected) << "all at " << x << ", " << y;
            }
    }
}

} // namespace
} // namespace krel::video
