#include "app/orvane_dialog.h"

#include "app/orvane_controller.h"
#include "app/orvane_model.h"
#include "app/orvane_view.h"
#include "app/product.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/win32/virtual_keys.h"
#include "krel/krel_assert.h"
#include "krel/picture.h"
#include "krel/system/desktop_control.h"
#include "krel/timing/date_time.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

namespace krel
{
namespace
{
const char* const source_name = "app/orvane_dialog";

void post_quit()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// The event's modifiers become SDL's (the toolkit reads the live state, which
// SDL has already moved on for later queued events).
void hold_event_modifiers(const SDL_Keysym& key)
{
    int mod = SDL_GetModState() & ~(KMOD_CTRL | KMOD_SHIFT | KMOD_ALT);
    mod |= key.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT);
    SDL_SetModState(SDL_Keymod(mod));
}

int64_t make_lparam(int32_t x, int32_t y)
{
    return int64_t((uint32_t(uint16_t(int16_t(x)))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}

uint64_t button_bits(uint32_t state)
{
    uint64_t bits = 0;
    if ((state & SDL_BUTTON_LMASK) != 0)
        bits |= wm::mk_lbutton;
    if ((state & SDL_BUTTON_RMASK) != 0)
        bits |= wm::mk_rbutton;
    if ((state & SDL_BUTTON_MMASK) != 0)
        bits |= wm::mk_mbutton;
    return bits;
}
} // namespace

orvane_dialog::orvane_dialog(velkran::orvane_view* main_view, velkran::projector_view* projector,
                             velkran::orvane_controller* controller)
    : gl::gl_window(velkran::product_name, 0, 0, 1920, 1080, SDL_WINDOW_BORDERLESS, true),
      main_view_(main_view), projector_view_(projector), orvane_controller_(controller)
{
    set_focus();
    // The window icon lies beside the skin; without it the window keeps the
    // system's default icon.
    picture_rgba8 icon;
    const std::string path =
        file_utils::make_path(directory_manager::instance()->get_directory(2), "icon_velkran.png");
    if (get_hwnd() != nullptr && file_utils::file_exists(path) && picture_io::load_png(path, icon, false))
    {
        SDL_SetWindowTitle(get_hwnd(), velkran::product_name);
        if (SDL_Surface* surface =
                SDL_CreateRGBSurfaceWithFormatFrom(icon.get_data(), icon.get_width(), icon.get_height(), 32,
                                                   icon.get_width() * 4, SDL_PIXELFORMAT_RGBA32))
        {
            SDL_SetWindowIcon(get_hwnd(), surface);
            SDL_FreeSurface(surface);
        }
    }
}

orvane_dialog::~orvane_dialog()
{
    if (get_context()->get_render_context() != nullptr && get_context()->make_current())
        get_context()->swap_buffers();
    main_view_ = nullptr;
    projector_view_ = nullptr;
    orvane_controller_ = nullptr;
    destroy();
}

int32_t orvane_dialog::client_width() const
{
    int width = 0;
    int height = 0;
    if (get_hwnd() != nullptr)
        SDL_GetWindowSize(get_hwnd(), &width, &height);
    return width;
}

int32_t orvane_dialog::client_height() const
{
    int width = 0;
    int height = 0;
    if (get_hwnd() != nullptr)
        SDL_GetWindowSize(get_hwnd(), &width, &height);
    return height;
}

void orvane_dialog::draw()
{
    report_assertion(orvane_controller_ != nullptr, "orvane_controller_ != 0", source_name, __LINE__);
    if (orvane_controller_ == nullptr || !has_window() || !is_visible() || is_minimized())
        return;
    if (!get_context()->make_current())
        return;
    internal_draw();
    get_context()->swap_buffers();
}

void orvane_dialog::internal_draw()
{
    gl::push_debug_group("orvane_dialog::internal_draw()");
    const int32_t width = client_width();
    const int32_t height = client_height();
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(1);

    orvane_model* model = orvane_controller_ != nullptr ? orvane_controller_->get_model() : nullptr;
    if (main_view_ != nullptr)
        main_view_->draw(canvas_flag_);
    if (projector_view_ != nullptr && model != nullptr)
    {
        const orvane_data& server = model->local_orvane_data();
        const int32_t offset =
            (main_view_ != nullptr && !server.auto_window_creation && server.ui.draw_canvas_view)
                ? main_view_->get_width()
                : 0;
        projector_view_->draw(offset, height);
    }

    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    bool ui_drawn = false;
    if (main_view_ != nullptr && model != nullptr)
    {
        const int32_t ui_width = main_view_->get_width();
        gl::push_debug_group("orvane_dialog - UI rendering");
        root->set_origin({0, 0});
        glViewport(0, 0, ui_width, height);
        glColor4f(1, 1, 1, 1);
        root->set_screen_size(ui_width, height);
        root->draw();
        ui_drawn = true;
        if (kglui::status_bar* bar = root->get_status_bar())
        {
            const timing::date_time now(timing::date_time::now);
            bar->set_right_text(std::string(velkran::version_text) + "    -    " + now.get_date_string() +
                                "     " + now.get_time_string());
        }
        gl::pop_debug_group();

        // Screen colour picking: with the colour picker in front and Ctrl held,
        // the pixel under the cursor (after a plain move) or its final value
        // (after a release) goes to the picker.
        if (root->is_color_picker_in_front() && (SDL_GetModState() & KMOD_CTRL) != 0)
        {
            int cursor_x = 0;
            int cursor_y = 0;
            SDL_GetMouseState(&cursor_x, &cursor_y);
            unsigned char rgb[3] = {0, 0, 0};
            glReadPixels(cursor_x, height - cursor_y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
            const kglui::color picked{rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0};
            const int32_t type = root->get_mouse_state().type;
            if (type == 2)
                root->set_color_picker_color(picked);
            else if (type == 1)
                root->push_color_picker_color(picked);
        }

        // Overlays of the lock and sleep states.
        const int32_t mode = model->get_input_lock_mode();
        const bool locked = ui_drawn && mode == 2;
        const bool sleep = mode == 1;
        if ((locked || sleep) && (canvas_flag_ || root->ui_enabled_))
        {
            const std::string text = locked ? "SYSTEM LOCKED" : "SYSTEM SLEEP";
            glViewport(0, 0, ui_width, height);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glOrtho(0, ui_width, height, 0, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(0, 0, 1, 0.5f);
            glRecti(0, 0, ui_width, height);
            font_description font;
            font.name = "Verdana";
            font.size = 48;
            font_manager* fonts = font_manager::instance();
            const int32_t text_width = fonts->get_text_width(text, font);
            const int32_t text_height = fonts->get_line_height(font);
            glColor4f(1, 1, 1, 1);
            fonts->draw_text(text, float(ui_width / 2 - text_width / 2), float(height / 2 - text_height / 2),
                             font, 0);
            glDisable(GL_BLEND);
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
        }
    }

    glViewport(0, 0, width, height);
    if (fade_level_ < 1.0)
    {
        glClear(GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(0, 0, 0, float(1.0 - fade_level_));
        glRectf(0, 0, 1, 1);
        glDisable(GL_BLEND);
        glColor4f(1, 1, 1, 1);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    gl::pop_debug_group();
}

bool orvane_dialog::cursor_should_show() const
{
    if (main_view_ == nullptr)
        return false;
    if (projector_view_ == nullptr)
        return true;
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    if (!canvas_flag_)
        return root->ui_enabled_;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    return x < main_view_->get_width() && y < main_view_->get_height();
}

void orvane_dialog::update_cursor()
{
    const bool visible = cursor_should_show();
    if (visible)
    {
        const int32_t type = kglui::kglui_interface::instance()->get_mouse_state().type;
        if (type == 0 || type == 3)
            return;
    }
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void orvane_dialog::mouse_step(uint32_t message, uint64_t wparam, int64_t lparam)
{
    if (!report_assertion(orvane_controller_ != nullptr, "orvane_controller_ != 0", source_name, __LINE__))
        return;
    update_cursor();
    if (main_view_ == nullptr)
        return;
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(get_hwnd(), &left, &top);
    orvane_controller_->on_mouse(message, wparam, lparam, client_width(), client_height(), left, top);
}

bool orvane_dialog::wnd_proc(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE:
            post_quit();
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            system::cursor_manager::instance()->set_cursor(32512);
            return true;
        default:
            return false;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        hold_event_modifiers(event.key.keysym);
        if (!report_assertion(orvane_controller_ != nullptr, "orvane_controller_ != 0", source_name,
                              __LINE__))
            return true;
        const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
        const bool down = event.type == SDL_KEYDOWN;
        const uint32_t message =
            down ? (alt ? wm::syskeydown : wm::keydown) : (alt ? wm::syskeyup : wm::keyup);
        orvane_controller_->on_key(message, gl::to_virtual_key(event.key.keysym));
        // Keys that type a control character (Backspace, Tab, Enter, Escape,
        // Ctrl+letter) also send it, as the system's translation does.
        if (down)
        {
            const SDL_Keycode sym = event.key.keysym.sym;
            int32_t character = 0;
            if (sym == SDLK_BACKSPACE)
                character = 8;
            else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)
                character = 13;
            else if (sym == SDLK_ESCAPE)
                character = 27;
            else if ((event.key.keysym.mod & KMOD_CTRL) != 0 && !alt && sym >= SDLK_a && sym <= SDLK_z)
                character = int32_t(sym - SDLK_a + 1);
            if (character != 0)
                orvane_controller_->on_key(wm::char_message, character);
        }
        return true;
    }
    case SDL_TEXTINPUT:
        if (orvane_controller_ != nullptr)
            for (char byte : gl::utf8_to_windows_1252(event.text.text))
                orvane_controller_->on_key(wm::char_message, int32_t(static_cast<unsigned char>(byte)));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const uint8_t button = event.button.button;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        const bool double_click = down && event.button.clicks >= 2 && event.button.clicks % 2 == 0;
        uint32_t message = 0;
        if (button == SDL_BUTTON_LEFT)
            message = down ? (double_click ? wm::lbuttondblclk : wm::lbuttondown) : wm::lbuttonup;
        else if (button == SDL_BUTTON_RIGHT)
            message = down ? (double_click ? wm::rbuttondblclk : wm::rbuttondown) : wm::rbuttonup;
        else if (button == SDL_BUTTON_MIDDLE)
            message = down ? (double_click ? wm::mbuttondblclk : wm::mbuttondown) : wm::mbuttonup;
        else
            return false;
        SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE);
        mouse_step(message, button_bits(SDL_GetMouseState(nullptr, nullptr)),
                   make_lparam(event.button.x, event.button.y));
        return true;
    }
    case SDL_MOUSEMOTION:
        mouse_step(wm::mousemove, button_bits(event.motion.state),
                   make_lparam(event.motion.x, event.motion.y));
        return true;
    case SDL_MOUSEWHEEL:
    {
        if (event.wheel.y == 0)
            return false;
        int32_t delta = event.wheel.y * 120;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            delta = -delta;
        int left = 0;
        int top = 0;
        SDL_GetWindowPosition(get_hwnd(), &left, &top);
        // The wheel message carries screen coordinates.
        mouse_step(wm::mousewheel, uint64_t(uint16_t(int16_t(delta))) << 16,
                   make_lparam(event.wheel.mouseX + left, event.wheel.mouseY + top));
        return true;
    }
    default:
        return false;
    }
}
} // namespace krel
