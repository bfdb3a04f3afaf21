#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::kglui
{

class pop_up_widget;

// The toolkit's text item: captions, value displays, multi-line text blocks,
// and, when editable, the text entry field.
class label : public item
{
  public:
    // One display line of the text.
    struct text_line
    {
        font_manager::text_data cache_;
        std::string label_string_;
        int32_t width_ = 0;
    };

    label(const std::string& name, int32_t id);
    label(const label& other);
    // Reports an edit still in progress.
    ~label() override;

    int32_t get_type() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Its skin picture and its text.
    void on_draw(const vector2i& position, double alpha) override;
    // Ignored while the label is being edited; otherwise sets the text.
    void set_label(const std::string& text) override;
    // Grows to the text while editing.
    vector2i get_size() const override;
    void update_size() override;
    // A text edit (7) addressed to the label sets its text.
    void apply_event(const event& e) override;

    // Replaces the text and rebuilds the display lines and the text size.
    void set_text(const std::string& text);
    // Skin types 15, 16, 18, 46, 95 and 185 draw their own frame and keep
    // any size; others take the size of their skin texture.
    void set_skin_type(int32_t type) override;
    void set_text_mode(int32_t mode, const std::string& placeholder);
    // Sends the text-edited event (7): the text and the text before the edit.
    void send_text_event();

    bool editable_ = false;
    bool editing_ = false;
    bool ignore_next_char_ = false;
    std::vector<text_line> label_text_lines_;
    int32_t anchor_pos_ = 0;
    int32_t marker_pos_ = 0;
    int32_t blink_counter_ = 0;
    bool mouse_selecting_ = false;
    int32_t text_margin_x_ = 4;
    int32_t text_margin_y_ = 2;
    int32_t text_mode_ = 0;
    std::string validation_pattern_;
    std::string placeholder_;
};

} // namespace krel::kglui
