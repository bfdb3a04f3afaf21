#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::timing
{
class time;
}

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
    // Its frame or skin picture and its text; while editing the white edit
    // box, the caret or the selection, drawn over the parent's clipping.
    void on_draw(const vector2i& position, double alpha) override;
    // Ignored while the label is being edited; otherwise sets the text.
    void set_label(const std::string& text) override;
    // Grows to the text while editing.
    vector2i get_size() const override;
    void update_size() override;
    // A text edit (7) addressed to the label sets its text.
    void apply_event(const event& e) override;
    bool on_key(int32_t key, const int32_t& action) override;
    bool on_char(uint32_t character) override;
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    // Losing the focus ends an edit.
    void on_focus_out(item* new_focus) override;

    // Replaces the text and rebuilds the display lines and the text size.
    void set_text(const std::string& text);
    // Skin types 15, 16, 18, 46, 95 and 185 draw their own frame and keep
    // any size; others take the size of their skin texture.
    void set_skin_type(int32_t type) override;
    void set_text_mode(int32_t mode, const std::string& placeholder);
    // Text mode 7 with this pattern; the current text is applied again.
    void set_input_pattern(const std::string& pattern);
    // Sends the text-edited event (7): the text and the text before the edit.
    void send_text_event();

    // Enters or leaves edit mode; leaving converts the text under its mode
    // and reports the edit once.
    void set_edit_mode(bool on);
    // Replaces the selection by the text when the text mode accepts the
    // result; false (nothing changed) when it refuses.
    bool insert_text(const std::string& text);
    // What a key types on a US layout; empty for keys that type nothing.
    static std::string key_to_text(int32_t key, bool shift);

    // A byte position as (line, column) on the display lines and back; both
    // clamp to the text.
    vector2i to_line_column(int32_t position) const;
    int32_t to_text_position(int32_t line, int32_t column) const;
    // The column of a line nearest to a pixel position inside the label.
    int32_t column_at(int32_t line, int32_t x) const;
    // Where a line of this width starts inside the label, and where the text
    // block starts from the label's top.
    int32_t line_offset_x(int32_t line_width) const;
    int32_t text_block_offset_y() const;
    // The search-box part under a point: 1 clear, 2 search, 3 text.
    int32_t hit_zone(const vector2i& position) const;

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
    std::string placeholder_ = "Search";
    int32_t hot_zone_ = 0;

  private:
    void build_lines(const std::string& text);
    // After reading: display lines that do not join back to the text are
    // rebuilt from it.
    bool lines_match_text() const;
    void set_ends(int32_t anchor, int32_t marker);
    char word_separator() const;
    bool search_box_click(const vector2i& position);
    vector2i clicked_place(const vector2i& position) const;
    void convert_on_leave();
    bool accepts(const std::string& candidate, const std::string& inserted) const;
    bool handle_key_without_selection(int32_t key, bool ctrl, bool shift);
    bool handle_key_with_selection(int32_t key, bool ctrl, bool shift);
    void select_next_part(bool backwards);
    void remove_range(int32_t from, int32_t to);
    void draw_selection(const vector2i& position, double alpha);
    void draw_lines(const vector2i& position, double alpha);
    void draw_search_box(const vector2i& position, double alpha);
};

// Parses a time code ("1:02:03:04", "123410", "+10", "-1:00") into the value:
// with a sign relative to it, otherwise replacing it. False for an empty text
// and for a result outside the time range (the value is left alone).
bool parse_time_text(const std::string& text, timing::time& value);

// True when the pattern is empty or the whole text matches it (ECMAScript);
// throws std::runtime_error for an invalid pattern.
bool validate_regex(const std::string& text, const std::string& pattern);

// Evaluates typed arithmetic; false when it does not compile or evaluate.
bool evaluate_expression(const std::string& text, double& value);

// The text forms of the number modes.
bool is_number_text(const std::string& text);
bool is_number_pair_text(const std::string& text);
bool is_time_code_text(const std::string& text);

} // namespace krel::kglui
