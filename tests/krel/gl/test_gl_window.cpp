// GL windows: placement and attributes, input forwarding to a fake UI root in
// the toolkit's codes, the input lock, the quit request, pixel formats and the
// worker contexts that share the windows' objects.
#include "krel/gl/ui_input_target.h"
#include "krel/gl/win32/display_enumerator.h"
#include "krel/gl/win32/virtual_keys.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace krel::gl::test
{
namespace
{

// Stands in for the toolkit's root: records what the windows forward.
class fake_ui_root : public ui_input_target
{
public:
    struct call
    {
        std::string entry;
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        int32_t d = 0;
        bool operator==(const call& other) const
        {
            return entry == other.entry && a == other.a && b == other.b && c == other.c && d == other.d;
        }
    };

    void handle_key(int32_t key, int32_t* state) override { calls.push_back({"key", key, *state}); }
    bool handle_char(int32_t character) override
    {
        calls.push_back({"char", character});
        return true;
    }
    void handle_mouse_button(int32_t x, int32_t y, int32_t button, int32_t state) override
    {
        calls.push_back({"button", x, y, button, state});
    }
    void handle_mouse_move(int32_t x, int32_t y) override { calls.push_back({"move", x, y}); }

    std::vector<call> calls;
};

std::ostream& operator<<(std::ostream& out, const fake_ui_root::call& call)
{
    return out << call.entry << "(" << call.a << ", " << call.b << ", " << call.c << ", " << call.d << ")";
}

class gl_window_test : public gl_fixture
{
protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        set_ui_input_target(&root_);
    }
    void TearDown() override
    {
        set_ui_input_target(nullptr);
        display_enumerator::instance()->set_display_source({});
        gl_fixture::TearDown();
    }

    SDL_Event key_event(uint32_t type, SDL_Keycode key, uint16_t modifiers = 0)
    {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = window_id_;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = modifiers;
        return event;
    }
    SDL_Event button_event(uint32_t type, uint8_t button, int x, int y, uint8_t clicks = 1)
    {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = window_id_;
        event.button.button = button;
        event.button.clicks = clicks;
        event.button.x = x;
        event.button.y = y;
        return event;
    }
    SDL_Event motion_event(int x, int y, uint32_t buttons)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = window_id_;
        event.motion.x = x;
        event.motion.y = y;
        event.motion.state = buttons;
        return event;
    }
    SDL_Event wheel_event(int x, int y, int delta)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = window_id_;
        event.wheel.y = delta;
        event.wheel.mouseX = x;
        event.wheel.mouseY = y;
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        return event;
    }
    SDL_Event text_event(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = window_id_;
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        return event;
    }

    fake_ui_root root_;
    uint32_t window_id_ = 0;
};

TEST_F(gl_window_test, a_window_opens_with_the_requested_attributes)
{
    gl_window window("Velkran output", 40, 30, 96, 64, SDL_WINDOW_BORDERLESS, true);
    ASSERT_TRUE(window.has_window());
    gl_window::process_events();
    EXPECT_STREQ(SDL_GetWindowTitle(window.get_hwnd()), "Velkran output");
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.get_hwnd(), &width, &height);
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 64);
    EXPECT_NE(SDL_GetWindowFlags(window.get_hwnd()) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_TRUE(window.is_visible());
    EXPECT_FALSE(window.is_minimized());
    ASSERT_EQ(gl_window::get_windows().size(), 1u);
    EXPECT_EQ(gl_window::get_windows()[0], &window);

    EXPECT_TRUE(window.show_window(gl_window::sw_hide));
    EXPECT_FALSE(window.is_visible());
    EXPECT_FALSE(window.show(true));
    EXPECT_TRUE(window.is_visible());

    // The context draws into the window; the pixels read back.
    EXPECT_TRUE(window.init_context(false, 0, true));
    glViewport(0, 0, 96, 64);
    clear_to(1.0f, 0.5f, 0.0f);
    const auto pixel = read_pixel(10, 10);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_FALSE(window.get_context()->is_high_precision());
}

TEST_F(gl_window_test, placement_is_the_requested_one_and_fits_the_first_display)
{
    gl_window window("placed", 0, 0, 64, 48, 0, false);
    EXPECT_TRUE(window.set_position(10, 20, 120, 90, 0));
    int32_t x = 0, y = 0, width = 0, height = 0;
    window.get_position(x, y, width, height);
    EXPECT_EQ(std::vector<int32_t>({x, y, width, height}), std::vector<int32_t>({10, 20, 120, 90}));

    // No display listed: the stored placement stays.
    display_enumerator::instance()->set_display_source([] { return std::vector<display_enumerator::display_bounds>{}; });
    EXPECT_TRUE(window.fit_to_display());
    window.get_position(x, y, width, height);
    EXPECT_EQ(std::vector<int32_t>({x, y, width, height}), std::vector<int32_t>({10, 20, 120, 90}));

    display_enumerator::instance()->set_display_source([] {
        return std::vector<display_enumerator::display_bounds>{{0, 0, 200, 150}, {200, 0, 320, 240}};
    });
    EXPECT_TRUE(window.fit_to_display());
    window.get_position(x, y, width, height);
    EXPECT_EQ(std::vector<int32_t>({x, y, width, height}), std::vector<int32_t>({0, 0, 200, 150}));
    gl_window::process_events();
    int live_width = 0;
    int live_height = 0;
    SDL_GetWindowSize(window.get_hwnd(), &live_width, &live_height);
    EXPECT_EQ(live_width, 200);
    EXPECT_EQ(live_height, 150);
}

TEST_F(gl_window_test, the_output_layout_lists_the_displays)
{
    const output_layout defaults = default_output_layout();
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].id, 0);
    EXPECT_EQ(defaults[0].regions[0], (std::array<int32_t, 8>{1024, 768, 0, 0, 1024, 768, 0, 0}));

    gl_window window("any", 0, 0, 16, 16, 0, false);
    output_layout layout = defaults;
    display_enumerator::instance()->get_layout(layout);
    ASSERT_EQ(layout.size(), 1u) << "one Xvfb screen";
    EXPECT_EQ(layout[0].regions[0][0], 1920);
    EXPECT_EQ(layout[0].regions[0][1], 1080);
}

TEST_F(gl_window_test, destroying_twice_finds_no_window_the_second_time)
{
    gl_window window("twice", 0, 0, 32, 32, 0, false);
    window.init_context(false, 0, true);
    EXPECT_TRUE(window.destroy());
    EXPECT_FALSE(window.has_window());
    EXPECT_TRUE(gl_window::get_windows().empty());
    EXPECT_EQ(window.get_context()->get_render_context(), nullptr);
    EXPECT_FALSE(window.destroy());
}

TEST_F(gl_window_test, keys_reach_the_ui_root_with_the_toolkits_codes)
{
    gl_window window("keys", 0, 0, 32, 32, 0, false);
    window_id_ = window.get_window_id();

    EXPECT_TRUE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_a)));
    EXPECT_TRUE(gl_window::dispatch_event(key_event(SDL_KEYUP, SDLK_a)));
    EXPECT_TRUE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_RSHIFT, KMOD_RSHIFT)));
    EXPECT_TRUE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL)));
    EXPECT_TRUE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_RALT, KMOD_RALT)));
    EXPECT_TRUE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_F9)));
    EXPECT_TRUE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_LEFT)));
    EXPECT_TRUE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_RETURN)));
    EXPECT_TRUE(gl_window::dispatch_event(text_event("a\xC3\xA9\xE2\x82\xAC\xE2\x9C\x93")));

    const std::vector<fake_ui_root::call> expected = {
        {"key", 'A', 1}, {"key", 'A', 3},  {"key", 16, 1},  {"key", 17, 1},   {"key", 18, 1},  {"key", 0x78, 1},
        {"key", 0x25, 1}, {"key", 0x0D, 1}, {"char", 13},    {"char", 'a'},    {"char", 0xE9},  {"char", 0x80},
        {"char", '?'},
    };
    EXPECT_EQ(root_.calls, expected);
}

TEST_F(gl_window_test, ctrl_shift_alt_f11_toggles_the_input_lock)
{
    gl_window window("lock", 0, 0, 32, 32, 0, false);
    window_id_ = window.get_window_id();
    const uint16_t all = KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT;

    gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_F11, all));
    EXPECT_TRUE(gl_window::is_input_locked());
    gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_b));
    gl_window::dispatch_event(key_event(SDL_KEYUP, SDLK_b));
    gl_window::dispatch_event(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 4));
    gl_window::dispatch_event(motion_event(5, 6, 0));
    gl_window::dispatch_event(wheel_event(5, 6, 1));
    gl_window::dispatch_event(text_event("z"));
    // Only the character came through.
    ASSERT_EQ(root_.calls.size(), 1u);
    EXPECT_EQ(root_.calls[0], (fake_ui_root::call{"char", 'z'}));

    gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_F11, all));
    EXPECT_FALSE(gl_window::is_input_locked());
    gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_b));
    ASSERT_EQ(root_.calls.size(), 2u);
    EXPECT_EQ(root_.calls[1], (fake_ui_root::call{"key", 'B', 1}));
    // The combination itself never reaches the root.
    for (const auto& call : root_.calls)
    {
        if (call.entry == "key")
        {
            EXPECT_NE(call.a, 0x7A);
        }
    }
}

TEST_F(gl_window_test, mouse_input_reaches_the_ui_root_in_the_toolkits_codes)
{
    gl_window window("mouse", 0, 0, 64, 64, 0, false);
    window_id_ = window.get_window_id();

    struct mouse_case
    {
        SDL_Event event;
        bool handled;
    };
    const mouse_case cases[] = {
        {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 2), true},
        {button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 2), true},
        {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 2, 2), true},
        {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 3, 4), true},
        {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 3, 4, 2), false},
        {button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 3, 4), true},
        {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 5, 6), true},
        {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 5, 6, 2), false},
        {button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 5, 6), true},
        {motion_event(7, 8, SDL_BUTTON_LMASK), true},
        {motion_event(9, 10, 0), true},
        {wheel_event(20, 40, 1), true},
        {wheel_event(20, 40, -2), true},
        {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1), false},
    };
    for (const mouse_case& c : cases)
        EXPECT_EQ(gl_window::dispatch_event(c.event), c.handled);

    const std::vector<fake_ui_root::call> expected = {
        {"button", 1, 2, 0, 0}, {"button", 1, 2, 0, 1},  {"button", 1, 2, 0, 4},   {"button", 3, 4, 2, 0},
        {"button", 3, 4, 2, 1}, {"button", 5, 6, 1, 0},  {"button", 5, 6, 1, 1},   {"button", 7, 8, -1, -1},
        {"move", 9, 10},        {"button", 20, 40, 1, 5}, {"button", 20, 40, 1, 6},
    };
    EXPECT_EQ(root_.calls, expected);
}

TEST_F(gl_window_test, events_of_other_windows_or_kinds_are_not_handled)
{
    gl_window window("other", 0, 0, 32, 32, 0, false);
    window_id_ = window.get_window_id() + 1000;
    EXPECT_FALSE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_a)));
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    EXPECT_FALSE(gl_window::dispatch_event(user));
    EXPECT_TRUE(root_.calls.empty());
}

// A window whose handler throws, as a product window might.
class throwing_window : public gl_window
{
public:
    using gl_window::gl_window;
    bool wnd_proc(const SDL_Event& event) override
    {
        if (event.type == SDL_KEYDOWN)
            throw std::runtime_error("handler failed");
        throw 42;
    }
};

TEST_F(gl_window_test, an_exception_from_a_handler_is_logged_and_the_event_left_unhandled)
{
    throwing_window window("throws", 0, 0, 16, 16, 0, false);
    window_id_ = window.get_window_id();
    EXPECT_FALSE(gl_window::dispatch_event(key_event(SDL_KEYDOWN, SDLK_a)));
    EXPECT_TRUE(logged("Main Thread : exception during gl_window_manager::window_event_callback() - handler failed"));
    EXPECT_FALSE(gl_window::dispatch_event(key_event(SDL_KEYUP, SDLK_a)));
    const auto logged_errors = errors();
    ASSERT_EQ(logged_errors.size(), 2u);
    EXPECT_EQ(logged_errors[1], "Main Thread : exception during gl_window_manager::window_event_callback()");
}

TEST_F(gl_window_test, closing_a_window_posts_the_quit_request)
{
    gl_window window("closing", 0, 0, 32, 32, 0, true);
    gl_window::process_events();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = window.get_window_id();
    ASSERT_EQ(SDL_PushEvent(&close), 1);

    bool quit = false;
    gl_window::process_events(&quit);
    if (!quit)
        gl_window::process_events(&quit);
    EXPECT_TRUE(quit);
    EXPECT_TRUE(window.has_window()) << "the window itself stays until the application ends";
}

TEST_F(gl_window_test, pixel_formats_by_context_type)
{
    gl_window window("formats", 0, 0, 32, 32, 0, false);
    EXPECT_EQ(find_pixel_format(0), -1);
    EXPECT_GE(find_pixel_format(1), 0) << "Xvfb with llvmpipe offers 4-sample visuals";
    // No float16 visuals, and no 10-bit ones on a 24-bit screen.
    EXPECT_EQ(find_pixel_format(2), -1);
    EXPECT_TRUE(logged("OPENGL FAILED to find a suitable pixel_format for context_type: 2"));
    EXPECT_EQ(find_pixel_format(3), -1);
}

TEST_F(gl_window_test, a_multisample_window_is_made_again_with_its_pixel_format)
{
    gl_window window("samples", 0, 0, 32, 32, 0, false);
    const int format = find_pixel_format(1);
    ASSERT_GE(format, 0);
    EXPECT_TRUE(window.init_context(false, 1, true));
    ASSERT_TRUE(window.has_window());
    EXPECT_EQ(window.get_context()->get_pixel_format(), format);
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    ASSERT_EQ(gl_window::get_windows().size(), 1u);

    // Back to the plain type: made again with the plain format.
    EXPECT_TRUE(window.init_context(false, 0, true));
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(gl_window_test, a_high_precision_type_without_its_format_still_gets_a_context)
{
    gl_window window("precise", 0, 0, 32, 32, 0, false);
    EXPECT_TRUE(window.init_context(false, 2, true));
    EXPECT_NE(window.get_context()->get_render_context(), nullptr);
    EXPECT_TRUE(window.get_context()->is_high_precision());
}

TEST_F(gl_window_test, a_worker_context_shares_textures_with_the_windows)
{
    auto window = make_window();
    std::unique_ptr<gl_context> worker(gl_window::create_shared_context(0));
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(gl_context::get_current_context(), window->get_context()) << "the new context is current nowhere";

    GLuint texture = 0;
    std::thread upload([&] {
        ASSERT_TRUE(worker->make_current());
        const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glFinish();
        worker->release_current();
    });
    upload.join();

    ASSERT_NE(texture, 0u);
    uint32_t read[4] = {};
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(read[0], 0xFF0000FFu);
    EXPECT_EQ(read[1], 0xFF00FF00u);
    EXPECT_EQ(read[2], 0xFFFF0000u);
    glDeleteTextures(1, &texture);
    worker.reset();
    EXPECT_TRUE(errors().empty());
}

TEST_F(gl_window_test, a_share_that_cannot_happen_is_reported_and_gives_no_context)
{
    // The first window has no context yet: nothing to share with.
    gl_window window("bare", 0, 0, 32, 32, 0, false);
    EXPECT_EQ(gl_window::create_shared_context(0), nullptr);
    EXPECT_TRUE(logged("Assertion: share_context_result"));
    EXPECT_TRUE(logged("create_shared_context() : the new context does not share the objects of the main context"));
}

TEST_F(gl_window_test, without_window_or_current_context_there_is_no_shared_context)
{
    EXPECT_EQ(gl_window::create_shared_context(0), nullptr);
    EXPECT_TRUE(errors().empty());
}

TEST_F(gl_window_test, without_windows_a_worker_shares_the_calling_threads_current_context)
{
    auto window = make_window();
    std::unique_ptr<gl_context> first(gl_window::create_shared_context(0));
    ASSERT_NE(first, nullptr);
    window.reset();
    ASSERT_TRUE(gl_window::get_windows().empty());

    // On a thread whose current context is a worker's, that context is shared.
    std::unique_ptr<gl_context> second;
    GLuint texture = 0;
    std::thread thread([&] {
        ASSERT_TRUE(first->make_current());
        second.reset(gl_window::create_shared_context(0));
        EXPECT_EQ(gl_context::get_current_context(), first.get());
        const uint32_t texel = 0xFF336699u;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
        glFinish();
        first->release_current();
    });
    thread.join();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->share_lists(second.get()));

    uint32_t read = 0;
    std::thread reader([&] {
        ASSERT_TRUE(second->make_current());
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, &read);
        glDeleteTextures(1, &texture);
        second->release_current();
    });
    reader.join();
    EXPECT_EQ(read, 0xFF336699u);
}

TEST_F(gl_window_test, virtual_key_table)
{
    struct key_case
    {
        SDL_Keycode key;
        int32_t code;
    };
    const key_case cases[] = {{SDLK_z, 'Z'},      {SDLK_7, '7'},        {SDLK_F1, 0x70},   {SDLK_F12, 0x7B},
                              {SDLK_ESCAPE, 0x1B}, {SDLK_SPACE, 0x20},  {SDLK_DELETE, 0x2E}, {SDLK_KP_5, 0x65},
                              {SDLK_LSHIFT, 16},   {SDLK_RCTRL, 17},    {SDLK_LALT, 18},   {SDLK_MINUS, 0xBD},
                              {SDLK_PAGEDOWN, 0x22}, {SDLK_UNKNOWN, 0}};
    for (const key_case& c : cases)
        EXPECT_EQ(to_virtual_key(int32_t(c.key)), c.code) << c.key;
    EXPECT_EQ(utf8_to_windows_1252("\xC5\x93\xE2\x80\x94x"), "\x9C\x97x");
    EXPECT_EQ(utf8_to_windows_1252("\xFF\xC3"), "??");
}

} // namespace
} // namespace krel::gl::test
