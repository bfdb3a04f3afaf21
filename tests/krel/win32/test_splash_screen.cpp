#include "krel/win32/splash_screen_impl.h"
#include "tests/support/gl_test_support.h"

#include <gtest/gtest.h>

namespace
{
using krel::win32::splash_screen;

class splash_test : public krel::gl::test::gl_fixture
{
};

TEST_F(splash_test, texts_are_set_on_known_fields_only_and_single_lines_end_with_an_ellipsis)
{
    splash_screen splash;
    splash.add_text_field("progress", {1, 1, 1, 1}, "Arial", 16, 170, 576, 250, 32, 0, 1, false, 1);
    splash.add_text_field("version", {1, 1, 1, 1}, "Arial", 20, 170, 404, 60, 40, 0, 2, true, 1);
    // Never shown (as with -no_splash): the texts are kept all the same.
    splash.set_text("progress", "Network Initialization...");
    splash.set_text("nothing", "ignored");
    EXPECT_EQ(splash.get_text("progress"), "Network Initialization...");
    EXPECT_EQ(splash.get_text("nothing"), "");
    EXPECT_FALSE(splash.is_shown());

    splash.set_text("progress", std::string(200, 'W'));
    const auto cut = splash.layout_text("progress");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].substr(cut[0].size() - 3), "...");
    splash.set_text("version", "11.5 wide words wrap\n13437");
    const auto wrapped = splash.layout_text("version");
    EXPECT_GT(wrapped.size(), 2u);
    EXPECT_EQ(wrapped.back(), "13437");
}

TEST_F(splash_test, a_second_splash_is_refused_while_the_first_lives)
{
    splash_screen first;
    {
        splash_screen second;
        EXPECT_TRUE(logged("Cannot have 2 instances of splash_screen."));
        second.show();
        EXPECT_FALSE(second.is_shown());
    }
    // Once at the second's construction and once at its destruction.
    EXPECT_EQ(count_logged("Cannot have 2 instances of splash_screen."), 2);
    splash_screen third;
    EXPECT_EQ(count_logged("Cannot have 2 instances of splash_screen."), 3);
}

TEST_F(splash_test, show_fades_in_to_full_and_hide_fades_out_on_the_splash_clock)
{
    splash_screen splash;
    int64_t now = 0;
    splash.set_clock([&] { return now += 50; });
    splash.show();
    EXPECT_TRUE(splash.is_shown());
    EXPECT_EQ(splash.get_alpha(), 255);
    splash.hide();
    EXPECT_EQ(splash.get_alpha(), 0);
}
} // namespace
