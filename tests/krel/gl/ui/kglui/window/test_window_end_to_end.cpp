// The toolkit on a real SDL window driven from outside: xdotool clicks a
// button, switches a tab, drags a title bar and types a shortcut; it drives
// labels, a confirmed button, a slider, a check box and the menus; it
// expands, selects, drags and renames tree rows and searches a combo; the
// window's SDL events reach the root's entry points (as the controller will
// hand them); the picture is read with glReadPixels and captured by
// ImageMagick's import, and both are compared with reference pictures.
//
// The references in data/ were made by this test and looked at: run it with
// KREL_WRITE_REFERENCE_PICTURES=<folder> to write new ones there (by hand
// only, after a deliberate change of the drawing).
#include "krel/cue_interface.h"
#include "krel/directory_manager.h"
#include "krel/gl/gl_vbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/check_box.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/gl/ui/kglui/time_bar_widget.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui_input_target.h"
#include "krel/picture.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gl_test_support.h"
#include "tests/krel/gl/ui/kglui/window/window_support.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krel::kglui::test
{
namespace
{

namespace fs = std::filesystem;

constexpr int window_width = 320;
constexpr int window_height = 240;
constexpr int32_t play_id = 101;
constexpr int32_t shortcut_id = 555;

class window_test : public gl::test::gl_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gl_fixture::SetUp();
        set_up_ui();
        window_ = make_window("kglui end to end", width_, height_, 0, true);
        ASSERT_TRUE(window_ && window_->has_window());
        // Away from the corner where other tests' windows open.
        window_->set_position(left_, top_, width_, height_, 0);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window_->get_hwnd()), &info));
        window_id_ = std::to_string(info.info.x11.window);
        gl::set_ui_input_target(&input_);
        pictures_ = fs::temp_directory_path() / ("velkran_e2e_" + std::to_string(::getpid()));
        fs::remove_all(pictures_);
        fs::create_directories(pictures_);
    }

    void TearDown() override
    {
        gl::set_ui_input_target(nullptr);
        tear_down_ui();
        // The font atlases and pooled textures live in this window's context:
        // the next test's window makes its own.
        release_gl_ui_resources();
        fs::remove_all(pictures_);
        window_.reset();
        gl::test::gl_fixture::TearDown();
    }

    void build_panels()
    {
        root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
        root()->set_screen_size(window_width, window_height);
        root()->accent_color_ = {0.2, 0.5, 0.9, 1.0};
        root()->second_accent_color_ = {0.1, 0.1, 0.3, 1.0};
        root()->set_event_handler([this](event& e) { received_.push_back(e); });

        panel_ = new widget("Transport", 100, true, true, false, {0, 0});
        root()->add_top_container(panel_);
        panel_->set_position(10, 30);
        panel_->add(button("Play", play_id));
        panel_->add(button("Stop", 102));
        panel_->add(label("Cue 12", 103));

        tabs_ = new tab_widget("Layers", 200, true, true, false, {0, 0}, false);
        root()->add_top_container(tabs_);
        tabs_->set_position(150, 30);
        for (int32_t k = 0; k < 3; ++k)
        {
            auto* page = new widget("Tab " + std::to_string(k + 1), 201 + k, true, true, false, {0, 0});
            page->add(label("Page " + std::to_string(k + 1), 210 + k));
            tabs_->add_tab(page);
        }
        tabs_->set_show_tab_combo(false);

        auto* status = new status_bar("status", 300);
        root()->set_status_bar(status);
        root()->set_screen_size(window_width, window_height);
        status->set_left_text("Ready");

        key_entry entry;
        entry.key = 'K';
        entry.ctrl = true;
        entry.event_id = shortcut_id;
        root()->add_application_key(entry);
        clock_->advance_ms(1000);
    }

    // One frame: input, the root's draw, the swap.
    void frame()
    {
        gl::gl_window::process_events();
        window_->get_context()->make_current();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width_, height_);
        glClearColor(0.05f, 0.05f, 0.05f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        root()->draw();
        clock_->advance_ms(16);
    }

    void swap() { window_->get_context()->swap_buffers(); }

    // Frames until the condition holds (bounded: the events come from
    // another process through the X server).
    bool frames_until(const std::function<bool()>& done)
    {
        for (int k = 0; k < 3000; ++k)
        {
            frame();
            swap();
            if (done())
                return true;
        }
        return false;
    }

    bool received(const std::function<bool(const event&)>& match) const
    {
        return std::any_of(received_.begin(), received_.end(), match);
    }

    // The drawn picture from the back buffer, and the window as the X server
    // shows it after the swap; both compared with the reference.
    void check_picture(const std::string& name)
    {
        frame();
        picture_rgb8 drawn;
        glReadBuffer(GL_BACK);
        gl::texture::read_pixels_to_picture(0, 0, window_width, window_height, drawn, GL_RGB);
        swap();
        // The window gets its picture with the swap; one more frame makes
        // sure the server has it before the capture.
        frame();
        swap();
        const fs::path drawn_file = pictures_ / (name + "_drawn.png");
        ASSERT_TRUE(picture_io::save_png_rgb(drawn_file.string(), drawn));
        const fs::path captured_file = pictures_ / (name + "_captured.png");
        ASSERT_EQ(run({"import", "-window", window_id_, "-depth", "8", "PNG24:" + captured_file.string()}),
                  0);

        if (const char* folder = std::getenv("KREL_WRITE_REFERENCE_PICTURES"))
        {
            fs::copy_file(drawn_file, fs::path(folder) / (name + ".png"),
                          fs::copy_options::overwrite_existing);
            return;
        }
        picture_rgb8 reference;
        ASSERT_TRUE(picture_io::load_png_rgb(data_directory() + "/" + name + ".png", reference, false))
            << name;
        picture_rgb8 drawn_top_down;
        ASSERT_TRUE(picture_io::load_png_rgb(drawn_file.string(), drawn_top_down, false));
        picture_rgb8 captured;
        ASSERT_TRUE(picture_io::load_png_rgb(captured_file.string(), captured, false));
        const int allowed = window_width * window_height / 1000;
        const int drawn_off = differing_pixels(drawn_top_down, reference, 8);
        EXPECT_GE(drawn_off, 0) << name;
        EXPECT_LE(drawn_off, allowed) << name << ": glReadPixels against the reference";
        const int captured_off = differing_pixels(captured, reference, 8);
        EXPECT_GE(captured_off, 0) << name;
        EXPECT_LE(captured_off, allowed) << name << ": import -window against the reference";
        // ImageMagick's own count of the pixels that differ by more than 4 %.
        const long magick_off =
            magick_differing_pixels(captured_file.string(), data_directory() + "/" + name + ".png");
        EXPECT_GE(magick_off, 0) << name;
        EXPECT_LE(magick_off, allowed) << name << ": compare -metric AE against the reference";
    }

    // "compare -metric AE -fuzz 4%" prints the number of differing pixels.
    static long magick_differing_pixels(const std::string& actual, const std::string& reference)
    {
        const std::string command =
            "compare -metric AE -fuzz 4% '" + actual + "' '" + reference + "' null: 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe)
            return -1;
        char buffer[256] = {};
        if (fgets(buffer, sizeof buffer, pipe.get()) == nullptr)
            return -1;
        char* end = nullptr;
        const double count = std::strtod(buffer, &end);
        return end == buffer ? -1 : long(count);
    }

    // The middle of an item, in window pixels.
    static vector2i middle(const item* it)
    {
        return it->get_absolute_position() + vector2i(it->get_size().x() / 2, it->get_size().y() / 2);
    }

    int click_at(const vector2i& at, const std::string& button = "1")
    {
        return xdotool({"mousemove", "--window", window_id_, std::to_string(at.x()), std::to_string(at.y()),
                        "click", button});
    }

    int xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run(command);
    }

    // The window's size and place; a case that needs more room sets them in
    // its fixture's constructor.
    int width_ = window_width;
    int height_ = window_height;
    int left_ = 1200;
    int top_ = 600;
    std::unique_ptr<gl::gl_window> window_;
    std::string window_id_;
    root_input input_;
    fs::path pictures_;
    widget* panel_ = nullptr;
    tab_widget* tabs_ = nullptr;
};

TEST_F(window_test, xdotool_clicks_a_button_switches_a_tab_drags_a_title_bar_and_types_a_shortcut)
{
    build_panels();
    // The pointer starts over an empty place of the window, wherever an
    // earlier test on the same display left it.
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, "300", "150"}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 150); }));
    check_picture("window_start");

    // The button: its middle, in window pixels.
    item* play = panel_->find_item(play_id, item_type::button);
    ASSERT_NE(play, nullptr);
    const vector2i play_at =
        play->get_absolute_position() + vector2i(play->get_size().x() / 2, play->get_size().y() / 2);
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(play_at.x()),
                       std::to_string(play_at.y()), "click", "1"}),
              0);
    EXPECT_TRUE(frames_until(
        [this]
        { return received([](const event& e) { return e.id == play_id && e.et == 0 && e.type == 2; }); }));

    // The second tab's row.
    list_item* row = tabs_->tab_list_->find_item_by_custom_id(1);
    ASSERT_NE(row, nullptr);
    const vector2i row_at = row->get_absolute_position() + vector2i(8, row->get_size().y() / 2);
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(row_at.x()),
                       std::to_string(row_at.y()), "click", "1"}),
              0);
    EXPECT_TRUE(frames_until([this] { return tabs_->get_current_tab() == 1; }));
    EXPECT_TRUE(received([](const event& e) { return e.id == 200 && e.et == 13 && e.i == 1; }));

    // The panel's title bar, dragged by (30, 40).
    const vector2i title = panel_->position_ + vector2i(20, 8);
    ASSERT_EQ(
        xdotool({"mousemove", "--window", window_id_, std::to_string(title.x()), std::to_string(title.y()),
                 "mousedown", "1", "mousemove", "--window", window_id_, std::to_string(title.x() + 15),
                 std::to_string(title.y() + 20), "mousemove", "--window", window_id_,
                 std::to_string(title.x() + 30), std::to_string(title.y() + 40), "mouseup", "1"}),
        0);
    EXPECT_TRUE(frames_until([this] { return panel_->position_ == vector2i(40, 70) && !panel_->dragging_; }))
        << panel_->position_.x() << " " << panel_->position_.y();

    // Ctrl+K, an application shortcut, to the window with the keyboard.
    ASSERT_TRUE(window_->set_focus());
    frames_until([] { return SDL_GetKeyboardFocus() != nullptr; });
    ASSERT_EQ(xdotool({"key", "ctrl+k"}), 0);
    EXPECT_TRUE(
        frames_until([this] { return received([](const event& e) { return e.id == shortcut_id; }); }));
    const auto shortcut =
        std::find_if(received_.begin(), received_.end(), [](const event& e) { return e.id == shortcut_id; });
    ASSERT_NE(shortcut, received_.end());
    EXPECT_EQ(shortcut->et, 6);
    EXPECT_EQ(shortcut->i, 'K');
    EXPECT_TRUE(shortcut->kms.ctrl_down);

    check_picture("window_end");
}

TEST_F(window_test, xdotool_drives_labels_a_confirmed_button_a_slider_a_check_box_and_the_menus)
{
    root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
    root()->set_screen_size(window_width, window_height);
    root()->set_event_handler([this](event& e) { received_.push_back(e); });

    auto* bar = new menu("bar", 400);
    auto* view = new contextual_menu("View", 401, nullptr);
    view->add(menu_button("Zoom in", 402));
    bar->add_sub_menu(view);
    root()->set_menu(bar);
    root()->set_screen_size(window_width, window_height);

    panel_ = new widget("Controls", 410, true, true, false, {0, 0});
    root()->add_top_container(panel_);
    panel_->set_position(20, 40);
    label* caption = panel_->add(label("Cue 7", 411));
    caption->set_string_id("cue");
    auto clip_menu = std::make_shared<contextual_menu>("Clip", 412, nullptr);
    clip_menu->add(menu_button("Rename", 413));
    caption->set_contextual_menu(clip_menu);
    label name_field("Name", 414);
    name_field.editable_ = true;
    name_field.set_skin_type(15);
    label* name = panel_->add(name_field);
    name->set_auto_size(false);
    name->set_size(120, 18);
    button confirm("Delete", 415);
    confirm.set_confirmation_message("Delete the cue?");
    confirm.confirm_action_ = true;
    panel_->add(confirm);
    auto* level = new slider("Level", 416, 0.5, 0.0, 1.0);
    panel_->add_item(level);
    level->set_size(120, 14);
    auto* loop = new check_box("Loop", 417, false);
    panel_->add_item(loop);
    clock_->advance_ms(1000);

    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, "300", "200"}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 200); }));
    check_picture("controls_start");

    // The check box.
    ASSERT_EQ(click_at(middle(loop)), 0);
    EXPECT_TRUE(frames_until([&] { return loop->value_; }));
    EXPECT_TRUE(received([](const event& e) { return e.id == 417 && e.et == 12 && e.b; }));

    // The editable label: a click opens it, typed text replaces the whole
    // text, Enter ends the edit with one text event.
    ASSERT_TRUE(window_->set_focus());
    frames_until([] { return SDL_GetKeyboardFocus() != nullptr; });
    ASSERT_EQ(click_at(middle(name)), 0);
    EXPECT_TRUE(frames_until([&] { return name->editing_; }));
    ASSERT_EQ(xdotool({"type", "--delay", "20", "Intro 2"}), 0);
    EXPECT_TRUE(frames_until([&] { return name->get_label() == "Intro 2"; })) << name->get_label();
    ASSERT_EQ(xdotool({"key", "Home", "shift+End", "BackSpace"}), 0);
    EXPECT_TRUE(frames_until([&] { return name->get_label().empty(); })) << name->get_label();
    ASSERT_EQ(xdotool({"type", "--delay", "20", "Outro"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    EXPECT_TRUE(frames_until([&] { return !name->editing_; }));
    const auto edits = std::count_if(received_.begin(), received_.end(),
                                     [](const event& e) { return e.id == 414 && e.et == 7; });
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(received([](const event& e) { return e.id == 414 && e.et == 7 && e.s == "Outro"; }));

    // Again: Ctrl+Backspace cuts a path at its last separator, Ctrl+A selects
    // everything, Escape gives the old text back and reports it once with an
    // empty previous text. A click elsewhere first, so this one is no
    // double-click.
    ASSERT_EQ(click_at({300, 220}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 220); }));
    received_.clear();
    ASSERT_EQ(click_at(middle(name)), 0);
    EXPECT_TRUE(frames_until([&] { return name->editing_; }));
    ASSERT_EQ(xdotool({"type", "--delay", "20", "media/clips/intro"}), 0);
    EXPECT_TRUE(frames_until([&] { return name->get_label() == "media/clips/intro"; })) << name->get_label();
    ASSERT_EQ(xdotool({"key", "ctrl+BackSpace"}), 0);
    EXPECT_TRUE(frames_until([&] { return name->get_label() == "media/clips"; })) << name->get_label();
    ASSERT_EQ(xdotool({"key", "ctrl+a"}), 0);
    EXPECT_TRUE(frames_until([&] { return name->anchor_pos_ == 0 && name->marker_pos_ == 11; }));
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(frames_until([&] { return !name->editing_; }));
    EXPECT_EQ(name->get_label(), "Outro");
    ASSERT_EQ(std::count_if(received_.begin(), received_.end(), [](const event& e) { return e.id == 414; }),
              1);
    EXPECT_TRUE(received([](const event& e) { return e.id == 414 && e.s == "Outro" && e.sd.empty(); }));

    // The confirmed button: nothing until Enter answers the box.
    item* del = panel_->find_item(415, item_type::button);
    ASSERT_NE(del, nullptr);
    ASSERT_EQ(click_at(middle(del)), 0);
    EXPECT_TRUE(frames_until([this] { return !root()->modal_boxes_.empty(); }));
    EXPECT_FALSE(received([](const event& e) { return e.id == 415; }));
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    EXPECT_TRUE(frames_until([this] { return received([](const event& e) { return e.id == 415; }); }));
    const auto clicked =
        std::find_if(received_.begin(), received_.end(), [](const event& e) { return e.id == 415; });
    EXPECT_EQ(clicked->en, "Confirmation Box");
    EXPECT_TRUE(frames_until([this] { return root()->modal_boxes_.empty(); }));

    // The slider, dragged right: relative steps with the pointer put back.
    // A click far away first, so the press on the slider is not taken as the
    // second click of a double-click with the button's.
    ASSERT_EQ(click_at({300, 220}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 220); }));
    const vector2i grip = middle(level);
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(grip.x()),
                       std::to_string(grip.y()), "mousedown", "1"}),
              0);
    EXPECT_TRUE(frames_until([&] { return level->pressed_; }))
        << grip.x() << "," << grip.y() << " mouse " << root()->mouse_state_.position.x() << ","
        << root()->mouse_state_.position.y() << " focus "
        << (root()->get_focus() != nullptr ? root()->get_focus()->get_type() : -1) << " modal "
        << root()->modal_ << " boxes " << root()->modal_boxes_.size() << " pop-up "
        << (root()->pop_up_ != nullptr) << " menu mode " << root()->menu_mode_ << " mouse "
        << root()->mouse_state_.type << "/" << root()->mouse_state_.button << " hover "
        << (root()->hover_item_ != nullptr ? root()->hover_item_->get_type() : -1);
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(grip.x() + 24),
                       std::to_string(grip.y())}),
              0);
    EXPECT_TRUE(frames_until([&] { return level->value_ > 0.5; }));
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(frames_until([&] { return !level->pressed_; }));
    EXPECT_TRUE(received([](const event& e) { return e.id == 416 && e.et == 12 && e.nru; }));

    // The menu bar's drop-down and its entry.
    sub_menu_toggle* view_entry = bar->sub_menu_toggles_.at(0);
    ASSERT_EQ(click_at(middle(view_entry)), 0);
    EXPECT_TRUE(frames_until([&] { return view->visible_ && root()->menu_mode_; }));
    item* zoom = view->items_w_->items_.at(0);
    ASSERT_EQ(click_at(zoom->get_absolute_position() + vector2i(10, zoom->get_size().y() / 2)), 0);
    EXPECT_TRUE(frames_until([this] { return received([](const event& e) { return e.id == 402; }); }));
    EXPECT_TRUE(frames_until([&] { return !view->visible_ && !root()->menu_mode_; }));

    // The caption's contextual menu: its entry reports the caption.
    ASSERT_EQ(click_at(middle(caption), "3"), 0);
    EXPECT_TRUE(frames_until([&] { return root()->pop_up_ == clip_menu.get(); }));
    item* rename = clip_menu->items_w_->items_.at(0);
    ASSERT_EQ(click_at(rename->get_absolute_position() + vector2i(10, rename->get_size().y() / 2)), 0);
    EXPECT_TRUE(frames_until([this] { return received([](const event& e) { return e.id == 413; }); }));
    const auto renamed =
        std::find_if(received_.begin(), received_.end(), [](const event& e) { return e.id == 413; });
    EXPECT_EQ(renamed->c_id, 411);
    EXPECT_EQ(renamed->cs_id, "cue");

    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, "300", "200"}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 200); }));
    check_picture("controls_end");
    caption->remove_contextual_menu();
}

TEST_F(window_test, xdotool_expands_selects_drags_and_renames_tree_rows_and_searches_a_combo)
{
    root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
    root()->set_screen_size(window_width, window_height);
    root()->set_event_handler([this](event& e) { received_.push_back(e); });

    // The tree: Scene A > (Layer 1 > Clip x, Layer 2); Scene B, C, D.
    auto* tree_panel = new widget("Tree", 500, true, true, false, {0, 0});
    root()->add_top_container(tree_panel);
    tree_panel->set_position(5, 10);
    auto* tree = new list("tree", 501, true, false, true, {0, 0});
    tree->set_items_size(130, 16);
    tree->set_selection_mode(2);
    tree->set_editable(true);
    tree->items_draggable_ = true;
    tree->allow_internal_drops_ = true;
    tree_panel->add_item(tree);
    auto add = [tree](list_item* parent, const std::string& name, int32_t custom_id)
    {
        auto* it = new list_item(name, custom_id);
        tree->add_sub_item(parent, it);
        return it;
    };
    list_item* scene_a = add(nullptr, "Scene A", 1);
    list_item* layer_1 = add(scene_a, "Layer 1", 2);
    add(layer_1, "Clip x", 3);
    list_item* layer_2 = add(scene_a, "Layer 2", 4);
    list_item* scene_b = add(nullptr, "Scene B", 5);
    list_item* scene_c = add(nullptr, "Scene C", 6);
    list_item* scene_d = add(nullptr, "Scene D", 7);

    auto* controls = new widget("Controls", 510, true, true, false, {0, 0});
    root()->add_top_container(controls);
    controls->set_position(170, 10);
    auto* choice = new combo("output", 511);
    choice->set_size(140, 18);
    choice->drop_down_height_ = 120;
    controls->add_item(choice);
    for (int32_t k = 0; k < 50; ++k)
        choice->add_entry({"Entry " + std::string(k < 10 ? "0" : "") + std::to_string(k), 100 + k});
    auto* mute = new toggle("Mute", 512, true);
    controls->add_item(mute);
    auto* pad = new slider_2d("Pan", 513, {0.25, 0.75}, {0.0, 0.0}, {1.0, 1.0});
    controls->add_item(pad);
    pad->set_size(40, 40);
    auto* bar = new time_bar_widget(514);
    controls->add_item(bar);
    bar->max_time_frame_.set_frame(1800);
    bar->set_size(140, 30);
    clock_->advance_ms(1000);

    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, "300", "230"}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 230); }));
    check_picture("lists_start");

    // The expander of Scene A opens its first level.
    const item* expander = scene_a->get_parent()->items_.at(0);
    ASSERT_TRUE(expander->is_visible());
    ASSERT_EQ(click_at(middle(expander)), 0);
    EXPECT_TRUE(frames_until([&] { return !scene_a->collapsed_ && layer_2->get_parent()->is_visible(); }));
    EXPECT_TRUE(received([](const event& e) { return e.id == 501 && e.et == 20 && e.c_id == 1; }));
    EXPECT_FALSE(tree->items_[2]->is_visible()) << "Clip x stays under the collapsed Layer 1";

    // Scene B, then Shift+click on Scene D: the three scenes.
    ASSERT_EQ(click_at(middle(scene_b)), 0);
    EXPECT_TRUE(frames_until([&] { return tree->selected_indices_ == std::vector<int32_t>{4}; }));
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(middle(scene_d).x()),
                       std::to_string(middle(scene_d).y()), "keydown", "shift", "click", "1", "keyup", "shift"}),
              0);
    EXPECT_TRUE(frames_until([&] { return tree->selected_indices_.size() == 3; }));
    EXPECT_EQ(tree->selected_indices_, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(tree->current_index_, 6);
    EXPECT_EQ(tree->anchor_index_, 4);

    // Scene C dragged above Scene A: the three scenes move to the top. A
    // click far away first, so the press is not a double-click.
    ASSERT_EQ(click_at({300, 230}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 230); }));
    const vector2i grab = middle(scene_c);
    const vector2i top = scene_a->get_absolute_position() + vector2i(40, 2);
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(grab.x()), std::to_string(grab.y()),
                       "mousedown", "1", "mousemove", "--window", window_id_, std::to_string(grab.x()),
                       std::to_string(grab.y() - 10), "mousemove", "--window", window_id_,
                       std::to_string(top.x()), std::to_string(top.y() + 1), "mousemove", "--window",
                       window_id_, std::to_string(top.x()), std::to_string(top.y()), "mouseup", "1"}),
              0);
    EXPECT_TRUE(frames_until([&] { return tree->get_list_item(0) == scene_b; }));
    std::vector<std::string> order;
    for (list_item* it : tree->get_list_items())
        order.push_back(it->get_label());
    EXPECT_EQ(order, (std::vector<std::string>{"Scene B", "Scene C", "Scene D", "Scene A", "Layer 1", "Clip x",
                                               "Layer 2"}));
    EXPECT_EQ(tree->selected_indices_, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(tree->current_index_, 1) << "the current row follows Scene C";
    const auto move = std::find_if(received_.begin(), received_.end(),
                                   [](const event& e) { return e.id == 501 && e.et == 14; });
    ASSERT_NE(move, received_.end());
    EXPECT_EQ(move->ad, 0);
    EXPECT_EQ(move->bd, 1) << "Scene A's custom id";
    EXPECT_EQ(move->lv, (std::vector<int32_t>{4, 5, 6})) << "the rows before the move";

    // A double-click on Layer 2 opens its editor; typing renames it.
    ASSERT_TRUE(window_->set_focus());
    frames_until([] { return SDL_GetKeyboardFocus() != nullptr; });
    ASSERT_EQ(click_at({300, 230}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 230); }));
    const vector2i rename_at = middle(layer_2);
    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(rename_at.x()),
                       std::to_string(rename_at.y()), "click", "--repeat", "2", "--delay", "80", "1"}),
              0);
    EXPECT_TRUE(frames_until([&] { return layer_2->label_editor_w_ != nullptr; }));
    ASSERT_EQ(xdotool({"type", "--delay", "20", "Intro"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    EXPECT_TRUE(frames_until([&] { return layer_2->get_label() == "Intro"; })) << layer_2->get_label();
    EXPECT_TRUE(received([](const event& e)
                         { return e.id == 501 && e.et == 7 && e.i == 6 && e.s == "Intro" && e.sd == "Layer 2"; }));

    // The combo: open, search "37", Enter leaves the field, Down picks the
    // one match, Enter chooses it.
    ASSERT_EQ(click_at(middle(choice)), 0);
    EXPECT_TRUE(frames_until([&] { return choice->drop_down_ != nullptr; }))
        << middle(choice).x() << "," << middle(choice).y() << " mouse " << root()->mouse_state_.position.x() << ","
        << root()->mouse_state_.position.y() << " focus "
        << (root()->get_focus() != nullptr ? root()->get_focus()->get_type() : -1) << " pop-up "
        << (root()->pop_up_ != nullptr) << " menu mode " << root()->menu_mode_ << " modal " << root()->modal_
        << " dragging " << root()->dragging_;
    ASSERT_EQ(xdotool({"type", "--delay", "40", "37"}), 0);
    EXPECT_TRUE(frames_until([&] { return choice->search_text_ == "37"; })) << choice->search_text_;
    ASSERT_EQ(choice->filtered_entries_.size(), 1u);
    ASSERT_EQ(xdotool({"key", "--delay", "60", "Return", "Down", "Return"}), 0);
    EXPECT_TRUE(frames_until([&] { return choice->pop_up_ == nullptr; }));
    EXPECT_EQ(choice->get_selected_name(), "Entry 37");
    EXPECT_TRUE(received([](const event& e) { return e.id == 511 && e.et == 13 && e.i == 137; }));

    ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, "300", "230"}), 0);
    EXPECT_TRUE(frames_until([this] { return root()->mouse_state_.position == vector2i(300, 230); }));
    // Rows shown again fade in: half a second of frames on the test's clock
    // lets them reach their full look before the pictures.
    for (int k = 0; k < 32; ++k)
    {
        frame();
        swap();
    }
    check_picture("lists_end");
}

// The cue editor as the product builds it, on a window tall enough for its
// list view; one click on a cue's "Execute Cue" runs that cue.
class cue_editor_click_test : public window_test
{
  protected:
    cue_editor_click_test()
    {
        width_ = 320;
        height_ = 720;
        top_ = 200;
    }
};

TEST_F(cue_editor_click_test, xdotool_clicks_execute_cue_and_the_cue_sends_its_event)
{
    root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
    root()->set_screen_size(width_, height_);
    // No default cue file: the assets folder is this case's own.
    const std::string saved_assets = directory_manager::instance()->get_directory(dir_assets);
    directory_manager::instance()->set_directory(dir_assets, pictures_.string());

    std::vector<int32_t> replayed;
    int64_t now_ms = 0;
    {
        cue_interface cues;
        cues.set_clock([&now_ms] { return now_ms; });
        cues.set_event_sink([&replayed](event& e) { replayed.push_back(e.id); });
        root()->set_event_handler(
            [this, &cues](event& e)
            {
                received_.push_back(e);
                cues.on_kglui_event(e);
            });
        cues.create_kglui(cue_interface::editor_base_id);
        cue go;
        go.id = 4;
        go.name = "go";
        cue_event_info press;
        press.event = event(item_type::button, 20001000);
        press.event.et = 0;
        go.event_list = {press};
        cues.cue_container_.cue_list.push_back(go);
        cues.cue_playlists_.create_playlist("show");
        cues.cue_playlists_.current_playlist = 500;
        cues.update_kglui();
        cues.set_visible(true);
        cues.editor_widget_->set_position(0, 0);
        ASSERT_EQ(cues.execute_column_->get_child_count(), 1);
        item* execute = cues.execute_column_->get_child(0);
        ASSERT_TRUE(frames_until([&] { return execute->get_absolute_position().y() > 0; }));
        const vector2i at = middle(execute);
        ASSERT_LT(at.y(), height_);

        ASSERT_EQ(click_at(at), 0);
        EXPECT_TRUE(frames_until([&] { return !cues.active_events_.empty(); }));
        EXPECT_TRUE(received([](const event& e) { return e.id == 74000 && e.s_id == "4"; }));
        cues.update();
        EXPECT_EQ(replayed, std::vector<int32_t>{20001000});

        // The cue's row dragged onto the playlist's row joins that playlist.
        const kglui::list_item* cue_row = cues.cue_list_->get_list_item(0);
        const kglui::list_item* playlist_row = cues.playlist_list_->get_list_item(0);
        ASSERT_NE(cue_row, nullptr);
        ASSERT_NE(playlist_row, nullptr);
        const vector2i grab = middle(cue_row);
        const vector2i onto = middle(playlist_row);
        ASSERT_LT(grab.y(), height_);
        ASSERT_EQ(xdotool({"mousemove", "--window", window_id_, std::to_string(grab.x()), std::to_string(grab.y()),
                           "mousedown", "1", "mousemove", "--window", window_id_, std::to_string(grab.x()),
                           std::to_string(grab.y() - 10), "mousemove", "--window", window_id_,
                           std::to_string(onto.x()), std::to_string(onto.y() + 1), "mousemove", "--window",
                           window_id_, std::to_string(onto.x()), std::to_string(onto.y()), "mouseup", "1"}),
                  0);
        const playlist* show = cues.cue_playlists_.get_playlist(0);
        ASSERT_NE(show, nullptr);
        EXPECT_TRUE(frames_until([&] { return show->items.size() == 1; }));
        ASSERT_EQ(show->items.size(), 1u);
        EXPECT_EQ(show->items[0].name, "go");
        EXPECT_TRUE(received([](const event& e) { return e.id == 70600 && e.et == 10 && e.cd == 0; }));
        root()->set_event_handler([this](event& e) { received_.push_back(e); });
    }
    directory_manager::instance()->set_directory(dir_assets, saved_assets);
}

} // namespace
} // namespace krel::kglui::test
