// Keys and characters of the root: key observers, the press kinds, the
// root's own keys, the focus chain, shortcuts bound to item ids and to the
// application, the shortcut filter, and the fullscreen switch that lets native
// dialogs show over the output window.
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/key_names.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/system/desktop_control.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

namespace krel::kglui
{

namespace
{

constexpr int32_t shortcut_event = 6;
constexpr int32_t escape_key = 27;
constexpr int32_t left_key = 37;
constexpr int32_t up_key = 38;
constexpr int32_t right_key = 39;
constexpr int32_t f3_key = 114;
constexpr int32_t f4_key = 115;
constexpr int32_t f9_key = 120;

// The press kind of the last key event (1 press, 2 repeat, 3 release) and
// its key, for the whole process.
struct press_state
{
    int32_t kind = 3;
    int32_t last_key = 0;
};

press_state& presses()
{
    static press_state state;
    return state;
}

// The fullscreen switch, shared with the application's actions.
struct fullscreen_state
{
    bool active = true;
    bool suspended = false;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

fullscreen_state& fullscreen()
{
    static fullscreen_state state;
    return state;
}

// The window in front: the one with the keyboard, else the one drawing, else
// the program's first.
SDL_Window* foreground_window()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return nullptr;
    if (SDL_Window* focused = SDL_GetKeyboardFocus())
        return focused;
    if (SDL_Window* drawing = SDL_GL_GetCurrentWindow())
        return drawing;
    const std::vector<gl::gl_window*>& windows = gl::gl_window::get_windows();
    return windows.empty() || windows.front() == nullptr
               ? nullptr
               : static_cast<SDL_Window*>(windows.front()->get_hwnd());
}

void place_window(int32_t width, int32_t height)
{
    if (SDL_Window* window = foreground_window())
    {
        SDL_SetWindowPosition(window, 0, 0);
        SDL_SetWindowSize(window, width, height);
    }
}

void print_rect(const fullscreen_state& state)
{
    std::cout << "Fullscreen - Rect : " << state.right << " x " << state.bottom << std::endl;
}

void suspend(fullscreen_state& state)
{
    state.active = false;
    state.suspended = true;
    if (SDL_Window* window = foreground_window())
    {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        state.left = x;
        state.top = y;
        state.right = x + w;
        state.bottom = y + h;
    }
    print_rect(state);
    place_window(state.right - state.left + 1, state.bottom - state.top + 1);
    std::cout << "Fullscreen disabled " << std::endl;
}

void restore(fullscreen_state& state)
{
    place_window(state.right - state.left, state.bottom - state.top);
    state.active = true;
    print_rect(state);
    std::cout << "Fullscreen restored " << std::endl;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::vector<std::string> words_of(const std::string& filter)
{
    std::vector<std::string> words;
    std::istringstream is(lower(filter));
    std::string word;
    while (std::getline(is, word, ' '))
        if (!word.empty())
            words.push_back(word);
    return words;
}

bool passes(const key_entry& entry, const std::vector<std::string>& words)
{
    const std::string text = lower(entry.name + " " + entry.category + " " + get_shortcut_text(entry));
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

void put_shortcut(std::vector<key_entry>& entries, const key_entry& entry)
{
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const key_entry& other) { return other.is_same_shortcut(entry); });
    if (same != entries.end())
        entries.erase(same);
    entries.push_back(entry);
}

bool mask_has(uint32_t mask, int32_t kind)
{
    if (kind < 0 || kind >= 32)
        return false;
    return ((mask >> kind) & 1u) != 0;
}

// Same key and modifiers, and the press kind's bit in the mask.
bool same_keys(const key_entry& entry, const key_entry& pressed, int32_t kind)
{
    return entry.key == pressed.key && entry.ctrl == pressed.ctrl && entry.alt == pressed.alt &&
           entry.shift == pressed.shift && mask_has(entry.action_mask, kind);
}

// The first entry of an item id's list that the press fires, or null.
const key_entry* first_match(const std::map<int32_t, std::vector<key_entry>>& keys, int32_t item_id,
                             const key_entry& pressed, int32_t kind)
{
    auto found = keys.find(item_id);
    if (found == keys.end())
        return nullptr;
    for (const key_entry& entry : found->second)
        if (same_keys(entry, pressed, kind))
            return &entry;
    return nullptr;
}

} // namespace

// -------------------------------------------------------------------- keys

void kglui_interface::queue_shortcut(const key_entry& entry, int32_t key, const std::string& string_id)
{
    event e;
    e.et = shortcut_event;
    e.id = entry.event_id;
    e.s_id = string_id;
    e.i = key;
    e.kms.ctrl_down = mouse_state_.ctrl;
    e.kms.alt_down = mouse_state_.alt;
    e.kms.shift_down = mouse_state_.shift;
    queue_event(e);
}

bool kglui_interface::handle_key(int32_t key, int32_t state)
{
    {
        std::lock_guard<std::recursive_mutex> lock(*key_listeners_mutex_);
        for (auto listener = key_listeners_.begin(); listener != key_listeners_.end();)
        {
            auto next = std::next(listener);
            if (listener->second)
                listener->second(key, state);
            listener = next;
        }
    }
    if (key == 16)
        mouse_state_.shift = state == 1;
    else if (key == 17)
        mouse_state_.ctrl = state == 1;
    else if (key == 18)
        mouse_state_.alt = state == 1;

    press_state& press = presses();
    if (state == 3)
        press.kind = 3;
    else if (key == press.last_key && (press.kind == 1 || press.kind == 2))
        press.kind = 2;
    else
        press.kind = 1;
    press.last_key = key;
    const int32_t kind = press.kind;

    if (dragging_)
    {
        if (drop_target_ != nullptr && drop_target_->enabled_)
            drop_target_->on_drag_enter(drag_data_,
                                        mouse_state_.position - drop_target_->get_absolute_position());
        process_events();
        return false;
    }

    const system::key_modifiers_state held = system::get_modifier_keys();
    key_entry pressed;
    pressed.key = key;
    pressed.ctrl = held.ctrl_down;
    pressed.alt = held.alt_down;
    pressed.shift = held.shift_down;
    pressed.event_id = invalid_id;
    pressed.action_mask = kind < 32 ? 1u << kind : 0u;

    if (state == 1)
    {
        const bool all_held = held.ctrl_down && held.alt_down && held.shift_down;
        bool own = true;
        if (key == f9_key && all_held)
            skin_.load(skin_.name_);
        else if (key == f3_key)
            gather_windows();
        else if ((key == left_key || key == up_key || key == right_key) && all_held)
            maximize_top_container(get_top_container(), key == up_key ? 0 : (key == left_key ? -1 : 1));
        else if (key == f4_key && mouse_state_.ctrl && mouse_state_.alt)
            take_screenshots(mouse_state_.shift);
        else
            own = false;
        if (own)
        {
            process_events();
            return true;
        }
    }

    bool taken = false;
    // The focus chain: the focused item, its parents, and the owners of
    // pop-ups and tab pages. Owners are not trusted to end the chain.
    int32_t steps = 0;
    for (item* it = focus_item_; it != nullptr && !taken && steps < 10000; ++steps)
    {
        if (it->on_key(key, kind))
        {
            taken = true;
            break;
        }
        if (const key_entry* entry = first_match(item_keys_, it->id_, pressed, kind))
        {
            queue_shortcut(*entry, key, it->string_id_);
            taken = true;
            break;
        }
        item* next = it->parent_;
        if (next == nullptr)
        {
            if (it->get_type() == item_type::pop_up_widget)
                next = static_cast<pop_up_widget*>(it)->owner_item_;
            else if (it->get_type() == item_type::widget)
                next = static_cast<widget*>(it)->owner_;
        }
        it = next;
    }

    if (!taken)
    {
        container* front = get_top_container();
        if (front != nullptr && front->visible_ && front->enabled_)
        {
            if (front->on_key(key, kind))
                taken = true;
            else if (const key_entry* entry = first_match(item_keys_, front->id_, pressed, kind))
            {
                // Under a modal box only modal-ok entries fire; the others
                // leave the key to the application's table.
                if (!modal_box_up() || entry->modal_ok)
                {
                    queue_shortcut(*entry, key, front->string_id_);
                    taken = true;
                }
            }
        }
        if (!taken)
        {
            const auto entry = std::find_if(application_keys_.begin(), application_keys_.end(),
                                            [&](const key_entry& e) { return same_keys(e, pressed, kind); });
            // The first matching entry decides, also when a modal box stops it.
            if (entry != application_keys_.end() && (!modal_box_up() || entry->modal_ok))
            {
                queue_shortcut(*entry, key, std::string());
                taken = true;
            }
        }
    }

    if (!taken && state == 1 && key == escape_key && pop_up_ != nullptr)
    {
        set_active_pop_up(nullptr);
        taken = true;
    }
    process_events();
    return taken;
}

bool kglui_interface::handle_char(uint32_t character)
{
    bool taken = false;
    if (!dragging_)
        for (item* it = focus_item_; it != nullptr; it = it->parent_)
            if (it->on_char(character))
            {
                taken = true;
                break;
            }
    process_events();
    return taken;
}

// --------------------------------------------------------------- shortcuts

void kglui_interface::add_application_key(const key_entry& entry)
{
    put_shortcut(application_keys_, entry);
}

void kglui_interface::add_global_key(int32_t item_id, const key_entry& entry)
{
    put_shortcut(item_keys_[item_id], entry);
}

std::vector<key_entry> kglui_interface::get_keys_of_event(int32_t event_id) const
{
    std::vector<key_entry> keys;
    for (const key_entry& entry : application_keys_)
        if (entry.event_id == event_id)
            keys.push_back(entry);
    for (const auto& [item_id, entries] : item_keys_)
        for (const key_entry& entry : entries)
            if (entry.event_id == event_id)
                keys.push_back(entry);
    return keys;
}

std::vector<key_entry> kglui_interface::get_application_keys(const std::string& filter) const
{
    if (filter.empty())
        return application_keys_;
    const std::vector<std::string> words = words_of(filter);
    std::vector<key_entry> keys;
    for (const key_entry& entry : application_keys_)
        if (passes(entry, words))
            keys.push_back(entry);
    return keys;
}

std::map<int32_t, std::vector<key_entry>> kglui_interface::get_item_keys(const std::string& filter) const
{
    if (filter.empty())
        return item_keys_;
    const std::vector<std::string> words = words_of(filter);
    std::map<int32_t, std::vector<key_entry>> keys;
    for (const auto& [item_id, entries] : item_keys_)
        for (const key_entry& entry : entries)
            if (passes(entry, words))
                keys[item_id].push_back(entry);
    return keys;
}

// -------------------------------------------------------------- fullscreen

bool kglui_interface::suspend_fullscreen()
{
    fullscreen_state& state = fullscreen();
    if (!state.active)
        return false;
    suspend(state);
    return true;
}

bool kglui_interface::restore_fullscreen()
{
    fullscreen_state& state = fullscreen();
    if (state.active)
        return false;
    restore(state);
    return true;
}

bool kglui_interface::is_fullscreen() const
{
    return fullscreen().active;
}

void kglui_interface::clear_fullscreen_suspension()
{
    fullscreen().suspended = false;
}

bool kglui_interface::defer_event_if_fullscreen(event& e)
{
    fullscreen_state& state = fullscreen();
    if (!state.active)
        return false;
    suspend(state);
    delayed_events_.push_back(e);
    return true;
}

// ------------------------------------------------------------------- pump

void kglui_interface::process_events()
{
    std::vector<std::pair<event, event_callback>> internal;
    internal.swap(internal_events_);
    for (auto& [e, callback] : internal)
    {
        callback(e);
        drain_internal_events();
    }

    fullscreen_state& state = fullscreen();
    bool restore_afterwards = false;
    if (!delayed_events_.empty() && !state.suspended)
    {
        event_queue_.insert(event_queue_.end(), delayed_events_.begin(), delayed_events_.end());
        delayed_events_.clear();
        restore_afterwards = true;
    }

    std::vector<event> queued;
    queued.swap(event_queue_);
    for (const event& e : queued)
    {
        handle_event(e);
        // What the handlers sent meanwhile runs right after the event that
        // caused it: item callbacks first, then queued events (which may
        // in turn send more).
        drain_internal_events();
        for (size_t i = 0; i < event_queue_.size(); ++i)
        {
            handle_event(event(event_queue_[i]));
            drain_internal_events();
        }
        event_queue_.clear();
    }

    if (restore_afterwards && !state.active)
        restore(state);
}

} // namespace krel::kglui
