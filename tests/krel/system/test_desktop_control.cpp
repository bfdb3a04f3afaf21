#include "krel/system/desktop_control.h"
#include "tests/support/log_capture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace krel::system
{
namespace
{

// SDL's video under the test's virtual X server, with one window of the program.
class desktop_control_test : public test::log_capture
{
protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no display: " << SDL_GetError();
        window = SDL_CreateWindow("desktop", 0, 0, 64, 48, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        cursor_manager::destroy();
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
        log_capture::TearDown();
    }

    std::vector<SDL_Event> take_events(Uint32 first, Uint32 last)
    {
        std::vector<SDL_Event> events(16);
        const int n = SDL_PeepEvents(events.data(), int(events.size()), SDL_GETEVENT, first, last);
        events.resize(size_t(std::max(n, 0)));
        return events;
    }

    SDL_Window* window = nullptr;
};

TEST_F(desktop_control_test, keys_are_sent_into_the_programs_own_queue)
{
    EXPECT_EQ(send_key('A', 0), 1u);
    EXPECT_EQ(send_key(0x1B, 3), 1u);
    EXPECT_EQ(send_key(0x07, 0), 0u); // a code without a key
    const auto events = take_events(SDL_KEYDOWN, SDL_KEYUP);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, SDL_KEYDOWN);
    EXPECT_EQ(events[0].key.keysym.scancode, SDL_SCANCODE_A);
    EXPECT_EQ(events[1].type, SDL_KEYUP);
    EXPECT_EQ(events[1].key.keysym.scancode, SDL_SCANCODE_ESCAPE);
}

TEST_F(desktop_control_test, modifier_keys_are_set_and_read_back)
{
    EXPECT_TRUE(set_modifier_keys(true, false, true)); // ctrl, shift, alt
    key_modifiers_state state = get_modifier_keys();
    EXPECT_TRUE(state.ctrl_down);
    EXPECT_TRUE(state.alt_down);
    EXPECT_FALSE(state.shift_down);
    set_modifier_keys(false, true, false);
    state = get_modifier_keys();
    EXPECT_FALSE(state.ctrl_down);
    EXPECT_FALSE(state.alt_down);
    EXPECT_TRUE(state.shift_down);
}

TEST_F(desktop_control_test, the_cursor_hides_with_one_call_and_takes_system_shapes)
{
    auto* cursors = cursor_manager::instance();
    for (int i = 0; i < 3; ++i)
        cursors->show_cursor();
    cursors->hide_cursor();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    cursors->show_cursor();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    SDL_Cursor* before = SDL_GetCursor();
    cursors->set_cursor(32649);
    EXPECT_NE(SDL_GetCursor(), before);
    SDL_Cursor* hand = SDL_GetCursor();
    cursors->set_cursor(147);
    EXPECT_NE(SDL_GetCursor(), hand);
    cursors->set_cursor(32649); // cached
    EXPECT_EQ(SDL_GetCursor(), hand);
}

TEST_F(desktop_control_test, clicks_go_to_the_programs_window_only_for_known_buttons)
{
    cursor_manager::instance()->click(2);
    cursor_manager::instance()->click(7);
    const auto events = take_events(SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(events[0].button.button, SDL_BUTTON_RIGHT);
    EXPECT_EQ(events[1].type, SDL_MOUSEBUTTONUP);
}

TEST_F(desktop_control_test, task_bar_and_composition_calls_are_logged_no_ops)
{
    testing::internal::CaptureStdout();
    hide_taskbar();
    EXPECT_FALSE(is_composition_enabled());
    EXPECT_EQ(set_composition(false), 0);
    EXPECT_FALSE(set_desktop_color(0, 0, 0));
    show_taskbar();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(logged("there is no task bar to hide"));
    EXPECT_TRUE(logged("there is no task bar to show"));
}

} // namespace
} // namespace krel::system
