// The root's keyboard routing through handle_key and handle_char: press
// kinds and shortcut masks, the root's own keys, the focus chain, item,
// window and application shortcuts with the modal rule, Escape, the shortcut
// filter, and the fullscreen suspension of the pump on a real SDL window.
#include "krel/gl/ui/kglui/key_names.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gl_test_support.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

// Records the keys and characters it is offered.
class key_probe : public item
{
  public:
    key_probe(const std::string& name, int32_t id, bool takes = false) : item(name, id), takes_(takes) {}
    int32_t get_type() const override { return item_type::label; }
    bool on_key(int32_t key, const int32_t& action) override
    {
        keys.push_back({key, action});
        return takes_ || item::on_key(key, action);
    }
    bool on_char(uint32_t character) override
    {
        characters.push_back(character);
        return takes_;
    }
    std::vector<std::pair<int32_t, int32_t>> keys;
    std::vector<uint32_t> characters;

  private:
    bool takes_;
};

key_entry shortcut(int32_t key, int32_t event_id, uint32_t mask, bool ctrl = false, bool modal_ok = false)
{
    key_entry entry;
    entry.key = key;
    entry.ctrl = ctrl;
    entry.event_id = event_id;
    entry.action_mask = mask;
    entry.modal_ok = modal_ok;
    return entry;
}

class keyboard_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        // Press and repeat are told apart across roots: a case before this
        // one that left a key down would make the next press a repeat.
        root()->handle_key(0, 3);
        record_application_events();
    }

    void tap(int32_t key, int32_t repeats = 0)
    {
        root()->handle_key(key, 1);
        for (int32_t k = 0; k < repeats; ++k)
            root()->handle_key(key, 1);
        root()->handle_key(key, 3);
    }

    std::vector<int32_t> received_ids() const
    {
        std::vector<int32_t> ids;
        for (const event& e : received_)
            ids.push_back(e.id);
        return ids;
    }
};

TEST_F(keyboard_test, held_keys_press_once_then_repeat_and_masks_pick_the_kinds_that_fire)
{
    root()->add_application_key(shortcut('A', 1, 2));
    root()->add_application_key(shortcut('B', 2, 6));
    root()->add_application_key(shortcut('C', 3, 8));
    tap('A', 2);
    tap('B', 2);
    tap('C', 2);
    EXPECT_EQ(received_ids(), (std::vector<int32_t>{1, 2, 2, 2, 3}));
    ASSERT_FALSE(received_.empty());
    EXPECT_EQ(received_[0].et, 6);
    EXPECT_EQ(received_[0].i, 'A');
    EXPECT_EQ(received_[0].s_id, "");

    // The recorded modifiers travel with the event.
    received_.clear();
    root()->add_application_key(shortcut('K', 4, 2, true));
    root()->handle_key(17, 1);
    system::set_modifier_keys(true, false, false);
    root()->handle_key('K', 1);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_TRUE(received_[0].kms.ctrl_down);
    EXPECT_FALSE(received_[0].kms.shift_down);
}

TEST_F(keyboard_test, a_shortcut_replaces_the_same_one_and_one_with_a_disjoint_mask_stays_beside_it)
{
    root()->add_application_key(shortcut('A', 1, 2));
    root()->add_application_key(shortcut('A', 2, 8));
    root()->add_application_key(shortcut('A', 3, 6));
    root()->add_application_key(shortcut('A', 4, 2, true));
    std::vector<int32_t> ids;
    for (const key_entry& entry : root()->get_application_keys(""))
        ids.push_back(entry.event_id);
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4})) << "3 replaced 1; 2 and 4 differ";

    root()->add_global_key(50, shortcut('B', 5, 2));
    root()->add_global_key(20, shortcut('C', 5, 2));
    root()->add_global_key(50, shortcut('B', 6, 2));
    EXPECT_EQ(root()->item_keys_[50].size(), 1u);
    root()->add_application_key(shortcut('D', 5, 2));
    std::vector<int32_t> keys;
    for (const key_entry& entry : root()->get_keys_of_event(5))
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{'D', 'C'})) << "application keys first, then items by id";

    auto* entry = new menu_button("Open", 5);
    EXPECT_EQ(entry->shortcut_text_, "D") << "a menu entry shows its first binding";
    delete entry;
}

TEST_F(keyboard_test, the_root_keys_come_first_and_f9_alone_is_an_ordinary_key)
{
    auto* window = add_window(10);
    auto* probe = new key_probe("probe", 11);
    window->add_item(probe);
    root()->set_focus(probe);
    probe->shortcuts_ = {shortcut(120, 77, 2)};
    root()->skin_.name_ = "no such skin directory";

    EXPECT_TRUE(root()->handle_key(120, 1)) << "the item's own shortcut";
    EXPECT_EQ(received_ids(), (std::vector<int32_t>{77}));
    root()->handle_key(120, 3);

    probe->keys.clear();
    system::set_modifier_keys(true, true, true);
    EXPECT_TRUE(root()->handle_key(120, 1));
    EXPECT_TRUE(probe->keys.empty()) << "the skin reload is the root's";
    EXPECT_EQ(root()->skin_.name_, "no such skin directory");
    system::set_modifier_keys(false, false, false);

    // F3 gathers the windows.
    window->set_position(-30, 5);
    auto* bar = new menu("bar", 12);
    root()->set_menu(bar);
    bar->set_size(800, 20);
    EXPECT_TRUE(root()->handle_key(114, 1));
    EXPECT_EQ(window->position_, vector2i(0, 20));
}

TEST_F(keyboard_test, the_focus_chain_goes_up_the_parents_and_on_to_the_owners_of_pop_ups_and_pages)
{
    auto* owner_window = add_window(20, "owner");
    owner_window->set_string_id("owner window");
    auto* owner = new key_probe("owner item", 21);
    owner_window->add_item(owner);
    auto* pop_up = new pop_up_widget(owner);
    root()->add_top_container(pop_up);
    auto* inside = new key_probe("inside", 22);
    pop_up->add_item(inside);
    root()->set_focus(inside);

    root()->add_global_key(20, shortcut('Q', 30, 2));
    EXPECT_TRUE(root()->handle_key('Q', 1));
    EXPECT_EQ(inside->keys.size(), 1u);
    EXPECT_EQ(owner->keys.size(), 1u) << "the pop-up's owner";
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].id, 30);
    EXPECT_EQ(received_[0].s_id, "owner window") << "the entry's item string id";

    received_.clear();
    inside->shortcuts_ = {shortcut('Q', 31, 6)};
    root()->handle_key('Q', 1);
    EXPECT_EQ(received_ids(), (std::vector<int32_t>{31})) << "the first taker ends the routing";
}

TEST_F(keyboard_test, with_a_modal_box_up_only_modal_ok_shortcuts_fire_and_the_first_match_decides)
{
    auto* front = add_window(40);
    root()->application_keys_ = {shortcut('M', 1, 2), shortcut('M', 2, 2, false, true)};
    root()->add_global_key(40, shortcut('W', 3, 2));
    root()->add_global_key(40, shortcut('X', 4, 2, false, true));

    auto* box = new message_box("Question", "", 45, {0, 0}, true,
                                message_box::button_entry("OK", 1, event(), 13), nullptr);
    root()->show_modal(box);
    ASSERT_EQ(root()->get_top_container(), front);
    EXPECT_FALSE(root()->handle_key('M', 1)) << "the first entry is not modal ok: no later entry is tried";
    EXPECT_FALSE(root()->handle_key('W', 1));
    EXPECT_TRUE(root()->handle_key('X', 1));
    EXPECT_EQ(received_ids(), (std::vector<int32_t>{4}));

    root()->modal_ = false;
    received_.clear();
    root()->handle_key('M', 1);
    EXPECT_EQ(received_ids(), (std::vector<int32_t>{1}));
}

TEST_F(keyboard_test, escape_closes_a_pop_up_only_when_nothing_else_takes_it)
{
    auto* pop_up = new pop_up_widget(nullptr);
    root()->add_top_container(pop_up);
    root()->set_active_pop_up(pop_up);
    root()->add_application_key(shortcut(27, 9, 2));
    EXPECT_TRUE(root()->handle_key(27, 1));
    EXPECT_EQ(root()->pop_up_, pop_up) << "the application's Escape took it";
    root()->handle_key(27, 3);

    root()->application_keys_.clear();
    EXPECT_TRUE(root()->handle_key(27, 1));
    EXPECT_EQ(root()->pop_up_, nullptr);
    EXPECT_FALSE(pop_up->visible_);
    root()->handle_key(27, 3);
    EXPECT_FALSE(root()->handle_key(27, 1)) << "nothing left to close";
}

TEST_F(keyboard_test, the_shortcut_filter_matches_every_word_in_description_category_and_shortcut_text)
{
    key_entry open = shortcut(116, 1, 2, true);
    open.name = "Open project";
    open.category = "Global";
    key_entry all = shortcut(116, 2, 2, true);
    all.shift = all.alt = true;
    all.name = "Save";
    all.category = "Files";
    EXPECT_EQ(get_shortcut_text(all), "Ctrl+Shift+Alt+F5");
    root()->add_application_key(open);
    root()->add_application_key(all);
    root()->add_global_key(7, all);
    root()->add_global_key(8, open);

    struct case_row
    {
        const char* filter;
        std::vector<int32_t> ids;
    };
    for (const case_row& row : {case_row{"", {1, 2}}, case_row{"ctrl f5", {1, 2}}, case_row{"f5 global", {1}},
                                case_row{"SHIFT+alt", {2}}, case_row{"open files", {}}})
    {
        std::vector<int32_t> ids;
        for (const key_entry& entry : root()->get_application_keys(row.filter))
            ids.push_back(entry.event_id);
        EXPECT_EQ(ids, row.ids) << row.filter;
    }
    const auto by_item = root()->get_item_keys("global");
    ASSERT_EQ(by_item.size(), 1u) << "items without a passing entry are left out";
    EXPECT_EQ(by_item.begin()->first, 8);
    EXPECT_EQ(get_key_name(220), "");
    EXPECT_EQ(get_key_name(112), "F1 ");
    EXPECT_EQ(get_key_name(97), "NUM 1");
}

TEST_F(keyboard_test, characters_go_up_the_focus_chain_and_observers_see_every_key)
{
    auto* window = add_window(60);
    auto* taker = new key_probe("taker", 61, true);
    window->add_item(taker);
    root()->set_focus(taker);
    std::vector<std::pair<int32_t, int32_t>> observed;
    root()->key_listeners_[1] = [&](int32_t key, int32_t state) { observed.push_back({key, state}); };
    EXPECT_TRUE(root()->handle_char('x'));
    EXPECT_EQ(taker->characters, (std::vector<uint32_t>{'x'}));
    root()->start_drag(drag_data());
    EXPECT_FALSE(root()->handle_char('y')) << "nothing is routed during a drag";
    EXPECT_FALSE(root()->handle_key('Z', 1)) << "keys only refresh the drop target during a drag";
    EXPECT_TRUE(taker->keys.empty());
    EXPECT_EQ(observed, (std::vector<std::pair<int32_t, int32_t>>{{'Z', 1}}));
}

TEST_F(keyboard_test, a_shortcut_queued_by_a_handler_is_handled_in_the_same_pump)
{
    root()->set_event_handler(
        [this](event& e)
        {
            received_.push_back(e);
            if (e.id == 1)
            {
                event next;
                next.et = 6;
                next.id = 2;
                root()->queue_event(next);
            }
        });
    root()->add_application_key(shortcut('A', 1, 2));
    root()->handle_key('A', 1);
    EXPECT_EQ(received_ids(), (std::vector<int32_t>{1, 2}));
}

// The fullscreen switch moves a real window: a GL test window stands for the
// product's main window.
class fullscreen_test : public gl::test::gl_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gl_fixture::SetUp();
        set_up_ui();
    }
    void TearDown() override
    {
        // The switch is process-wide: leave it active for the next test.
        root()->restore_fullscreen();
        root()->clear_fullscreen_suspension();
        tear_down_ui();
        gl::test::gl_fixture::TearDown();
    }

    // The size the X server gives the window.
    static vector2i server_size(SDL_Window* window)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
            return {-1, -1};
        XSync(info.info.x11.display, False);
        XWindowAttributes attributes{};
        XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes);
        return {attributes.width, attributes.height};
    }
};

TEST_F(fullscreen_test, a_deferred_event_waits_for_the_frame_after_the_suspension_then_fullscreen_returns)
{
    std::unique_ptr<gl::gl_window> window = make_window("fullscreen", 64, 48);
    ASSERT_TRUE(window && window->has_window());
    auto* sdl_window = static_cast<SDL_Window*>(window->get_hwnd());
    ASSERT_EQ(server_size(sdl_window), vector2i(64, 48));
    record_application_events();
    ASSERT_TRUE(root()->is_fullscreen());

    testing::internal::CaptureStdout();
    event load;
    load.id = 123;
    EXPECT_TRUE(root()->defer_event_if_fullscreen(load));
    EXPECT_FALSE(root()->is_fullscreen());
    EXPECT_EQ(server_size(sdl_window), vector2i(65, 49)) << "one pixel larger while suspended";
    root()->process_events();
    EXPECT_TRUE(received_.empty()) << "held while suspended";

    root()->clear_fullscreen_suspension();
    root()->process_events();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].id, 123);
    EXPECT_TRUE(root()->is_fullscreen());
    EXPECT_EQ(server_size(sdl_window), vector2i(64, 48));
    EXPECT_NE(printed.find("Fullscreen disabled \n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Fullscreen restored \n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Fullscreen - Rect : "), std::string::npos) << printed;

    event other;
    EXPECT_FALSE(root()->restore_fullscreen()) << "already active";
    EXPECT_TRUE(root()->suspend_fullscreen());
    EXPECT_FALSE(root()->defer_event_if_fullscreen(other)) << "not active: nothing is held";
    EXPECT_TRUE(root()->delayed_events_.empty());
    EXPECT_TRUE(root()->restore_fullscreen());
}

} // namespace
} // namespace krel::kglui::test
