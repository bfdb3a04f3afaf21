#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::kglui
{

// A command entry of a menu, its text at the left and its shortcut's at the
// right. The holding menu tracks the pointer and calls activate.
class menu_button : public item
{
  public:
    menu_button(const std::string& name, int32_t id);
    ~menu_button() override;

    int32_t get_type() const override;
    // Automatic width: the text (and the shortcut text) with margins, at
    // least the default item width.
    void update_size() override;
    void on_draw(const vector2i& position, double alpha) override;
    // Sends et 0 with the menu's context in i, c_id, s and cs_id.
    virtual void activate(int32_t context_id, const std::string& context_string);

    bool highlighted_ = false;
    std::string shortcut_text_;
    vector2i shortcut_size_{0, 0};
};

// A command entry with an on/off state.
class menu_toggle : public item
{
  public:
    menu_toggle(const std::string& name, int32_t id, bool value);
    ~menu_toggle() override;

    int32_t get_type() const override;
    void update_size() override;
    void on_draw(const vector2i& position, double alpha) override;
    // Sends et 12 with the value and the menu's context.
    virtual void activate(int32_t context_id, const std::string& context_string);
    void set_shortcut_text(const std::string& text);

    bool value_;
    bool highlighted_ = false;
    std::string shortcut_text_;
    vector2i shortcut_size_{0, 0};
};

// An entry of the menu bar that opens its drop-down (value: open).
class sub_menu_toggle : public menu_toggle
{
  public:
    sub_menu_toggle(const std::string& name, int32_t id, bool value);
    ~sub_menu_toggle() override;

    int32_t get_type() const override;
    // With automatic width the drop-down arrow gets room beside the text.
    void update_size() override;
    void on_draw(const vector2i& position, double alpha) override;
    virtual void send_open_event();

    int32_t index_ = -1;
};

// An entry of a contextual menu that opens a sub-menu (value: open).
class sub_contextual_menu_toggle : public menu_toggle
{
  public:
    sub_contextual_menu_toggle(const std::string& name, int32_t id, bool value);
    ~sub_contextual_menu_toggle() override;

    int32_t get_type() const override;
    void on_draw(const vector2i& position, double alpha) override;
    virtual void send_open_event();

    int32_t index_ = -1;
};

} // namespace krel::kglui
