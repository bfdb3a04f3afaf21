#pragma once

#include "krel/gl/ui/kglui/widget.h"

#include <array>

namespace krel::kglui
{

// The dialog window: a title, a text, an optional content widget and up to
// four buttons. The first press sends the button's own event, then the box's
// event with the button's value, and closes the box; the root deletes it once
// it has faded out.
class message_box : public widget
{
  public:
    // One button place; an empty caption means no button there.
    struct button_entry
    {
        button_entry() = default;
        button_entry(std::string caption, int32_t value, ::krel::kglui::event e, int32_t key);

        std::string caption;
        int32_t value = 0;
        ::krel::kglui::event event;
        int32_t key = -1;
    };

    // No text, content or button row: the base of derived dialogs.
    message_box(std::string title, int32_t id, const vector2i& position, bool modal);
    message_box(std::string title, std::string text, int32_t id, const vector2i& position, bool modal,
                const button_entry& button_1, widget* content);
    message_box(std::string title, std::string text, int32_t id, const vector2i& position, bool modal,
                const button_entry& button_1, const button_entry& button_2, widget* content);
    message_box(std::string title, std::string text, int32_t id, const vector2i& position, bool modal,
                const button_entry& button_1, const button_entry& button_2, const button_entry& button_3,
                widget* content);
    message_box(std::string title, std::string text, int32_t id, const vector2i& position, bool modal,
                const button_entry& button_1, const button_entry& button_2, const button_entry& button_3,
                const button_entry& button_4, widget* content);
    ~message_box() override;

    int32_t get_type() const override;
    // A pressed key that is a place's shortcut presses the first such place.
    bool on_key(int32_t key, const int32_t& action) override;
    virtual void press_button_1(::krel::kglui::event& e);
    virtual void press_button_2(::krel::kglui::event& e);
    virtual void press_button_3(::krel::kglui::event& e);
    virtual void press_button_4(::krel::kglui::event& e);

    void add_text_label();
    // Adds the content widget given at construction (again) as a child.
    void add_content();
    // Adds the row of buttons (one "Ok" when no place has a caption) and
    // returns it.
    static widget* build_buttons(message_box* box);

    std::string title_;
    std::string text_;
    bool modal_;
    widget* content_ = nullptr;
    std::array<button_entry, 4> buttons_;
    bool armed_ = true;

  private:
    void press(size_t place);
    void finish_construction(widget* content);
};

// A one-button "Information Box" with the text, centred on the screen.
void show_message_box(const char* text, bool fixed, bool modal);

} // namespace krel::kglui
