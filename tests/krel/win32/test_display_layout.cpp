#include "krel/gl/win32/display_enumerator.h"
#include "krel/win32/display_layout.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace krel::gl::glx
{
bool start_video();
}

namespace krel::win32
{
namespace
{

using device = gl::display_enumerator::display_bounds;

device display(int32_t x, int32_t width, int32_t height)
{
    device d;
    d.x = x;
    d.width = width;
    d.height = height;
    return d;
}

class display_layout_test : public test::log_capture
{
  protected:
    void use(std::vector<device> devices)
    {
        gl::display_enumerator::instance()->set_display_source([devices] { return devices; });
    }
    void TearDown() override
    {
        gl::display_enumerator::instance()->set_display_source({});
        log_capture::TearDown();
    }
};

TEST_F(display_layout_test, wide_displays_split_into_heads_by_their_ratio)
{
    const struct
    {
        int32_t width, height;
        int32_t type;
        size_t heads;
        int32_t head_width;
    } cases[] = {
        {1920, 1080, 0, 1, 1920}, {3840, 1080, 1, 2, 1920}, {5760, 1080, 2, 3, 1920},
        {7680, 1080, 4, 4, 1920}, {2560, 1080, 0, 1, 2560}, // 2.37: no rule
        {1280, 1024, 0, 1, 1280},                             // 5:4, the low bound
        {1024, 768, 0, 1, 1024},                              // 4:3
        {1600, 1024, 0, 1, 1600},                             // 25:16
        {2560, 1024, 1, 2, 1280},                             // twice 5:4
        {5760, 1200, 2, 3, 1920},                             // 4.8: a third is 1.6
        {5120, 1024, 2, 3, 1706},                             // 5: a third (1.67) before a quarter (1.25)
        {6400, 1000, 4, 4, 1600},                             // 6.4: only a quarter (1.6)
        {1400, 1000, 0, 1, 1400},                             // 1.4: between the ranges, no rule either
        {1000, 1000, 0, 1, 1000},                             // square
    };
    for (const auto& c : cases)
    {
        use({display(0, c.width, c.height)});
        const std::vector<display_layout> layouts = enumerate_displays();
        ASSERT_EQ(layouts.size(), 1u) << c.width << "x" << c.height;
        EXPECT_EQ(layouts[0].type, c.type) << c.width << "x" << c.height;
        ASSERT_EQ(layouts[0].parts.size(), c.heads) << c.width << "x" << c.height;
        for (const display_part& part : layouts[0].parts)
        {
            EXPECT_EQ(part.width, c.head_width);
            EXPECT_EQ(part.height, c.height);
        }
    }
    // Just outside the ranges: 1.2499 and 1.7778+ are no single head.
    EXPECT_FALSE(is_standard_ratio(1.2499));
    EXPECT_TRUE(is_standard_ratio(1.25));
    EXPECT_TRUE(is_standard_ratio(4.0 / 3.0));
    EXPECT_FALSE(is_standard_ratio(1.34));
    EXPECT_TRUE(is_standard_ratio(1.5625));
    EXPECT_TRUE(is_standard_ratio(16.0 / 9.0));
    EXPECT_FALSE(is_standard_ratio(1.78));
}

TEST_F(display_layout_test, mirrors_and_detached_devices_are_skipped_and_heads_carry_the_display)
{
    device mirror = display(0, 1920, 1080);
    mirror.mirroring = true;
    device detached = display(0, 1920, 1080);
    detached.attached = false;
    device second = display(3840, 3840, 1080);
    second.y = 40;
    second.monitor_left = 3800;
    second.monitor_top = 0;
    second.monitor_width = 3900;
    second.monitor_height = 1200;
    second.refresh = 50;
    second.depth = 24;
    use({detached, display(0, 3840, 1080), mirror, second});

    const std::vector<display_layout> layouts = enumerate_displays();
    ASSERT_EQ(layouts.size(), 2u);
    ASSERT_EQ(layouts[1].parts.size(), 2u);
    for (const display_part& part : layouts[1].parts)
    {
        const std::vector<int32_t> fields = {part.width,         part.height,         part.x,
                                             part.y,             part.monitor_width,  part.monitor_height,
                                             part.monitor_left,  part.monitor_top};
        EXPECT_EQ(fields, (std::vector<int32_t>{1920, 1080, 3840, 40, 3900, 1200, 3800, 0}));
    }
    // Without a monitor rectangle of its own, the display's place and size.
    EXPECT_EQ(layouts[0].parts[1].monitor_width, 3840);
    EXPECT_EQ(layouts[0].parts[1].monitor_left, 0);

    // The second desktop display is the fourth device; past the end, the first device.
    const display_mode mode = get_display_mode(2);
    EXPECT_EQ(std::vector<int32_t>({mode.x, mode.y, mode.width, mode.height, mode.refresh, mode.depth}),
              std::vector<int32_t>({3840, 40, 3840, 1080, 50, 24}));
    EXPECT_EQ(get_display_mode(3).width, detached.width);

    // Heads counted through the displays: index 3 is the second head of the second.
    const struct
    {
        int32_t index, offset;
    } offsets[] = {{0, 0}, {1, 1920}, {2, 0}, {3, 1920}, {4, 0}, {-1, 0}, {100, 0}};
    for (const auto& o : offsets)
        EXPECT_EQ(get_part_offset(layouts, o.index), o.offset) << o.index;
    EXPECT_EQ(get_part_offset({}, 0), 0);
}

TEST_F(display_layout_test, a_mode_without_height_is_one_head_and_logged)
{
    use({display(0, 1920, 0), display(1920, 0, 1080)});
    const std::vector<display_layout> layouts = enumerate_displays();
    ASSERT_EQ(layouts.size(), 2u);
    for (const display_layout& layout : layouts)
    {
        EXPECT_EQ(layout.type, 0);
        EXPECT_EQ(layout.parts.size(), 1u);
    }
    EXPECT_EQ(messages_at(log_level_error).size(), 2u);
    EXPECT_TRUE(logged("has no aspect ratio"));
}

// Run by the case below under an X server of its own with one 5760 x 1080
// screen: writes the layouts SDL's display gives.
TEST(display_layout_peer, lists_the_real_display)
{
    const char* out = std::getenv("KREL_TEST_PEER_FILE");
    if (out == nullptr)
        GTEST_SKIP() << "runs as a child of display_layout_test";
    ASSERT_TRUE(gl::glx::start_video());
    std::ofstream file(out);
    for (const display_layout& layout : enumerate_displays())
    {
        file << layout.type;
        for (const display_part& part : layout.parts)
            file << " " << part.width << "x" << part.height << "@" << part.x << "," << part.y;
        file << "\n";
    }
}

TEST_F(display_layout_test, a_real_wide_screen_gives_three_heads)
{
    const std::string file = testing::TempDir() + "display_layout_" + std::to_string(::getpid());
    test::child_process child("display_layout_peer.lists_the_real_display", {"KREL_TEST_PEER_FILE=" + file},
                              {"xvfb-run", "-a", "-s", "-screen 0 5760x1080x24"});
    ASSERT_EQ(child.wait(60000), 0) << child.output();
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(file.c_str());
    EXPECT_EQ(text.str(), "2 1920x1080@0,0 1920x1080@0,0 1920x1080@0,0\n");
}

} // namespace
} // namespace krel::win32
