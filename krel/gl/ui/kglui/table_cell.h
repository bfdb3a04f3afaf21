#pragma once

#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/widget.h"

#include <functional>

namespace krel::gl
{
class texture;
}

namespace krel::kglui
{

class icon;
class label;

// The common part of every table position: turns mouse input into cell
// events (1 press, 2 release, 4 drag, 34 drag start, 5 double click, 39
// enter, 40 leave) that the table binds to the cell's position, and keeps the
// cell's resting colour and highlight state.
class table_cell_base : public widget
{
  public:
    table_cell_base();
    ~table_cell_base() override;

    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    // Sizes the cell to the column width and row height and lays out its
    // content.
    virtual void set_cell_size(int32_t width, int32_t height) = 0;
    virtual void update_colors();
    // Container scale: (2, 2, 2, 1) shows as a 0.2 grey.
    void set_background_color(double r, double g, double b, double a);

    int32_t cell_id_ = invalid_id;
    bool highlight_ = false;
    bool draggable_ = false;
    bool selected_ = false;
    color base_color_{0, 0, 0, 1};

  protected:
    void send_cell_event(int32_t kind, int32_t button);
};

// A text cell: an optional icon at the left and a label inside a content
// container.
class table_cell : public table_cell_base
{
  public:
    // Passes the pointer's coming and going on to the cell.
    class cell_item_container : public widget
    {
      public:
        cell_item_container();
        void on_mouse_enter(const vector2i& position) override;
        void on_mouse_leave() override;
    };

    // The id goes to the icon and the label; the cell's own id stays invalid.
    explicit table_cell(int32_t id = invalid_id);
    ~table_cell() override;

    int32_t get_type() const override;
    // The cell's text; an equal text changes nothing.
    void set_name(const std::string& text);
    // Horizontal 0 centre, 1 left, 2 right; vertical 0 centre, others top.
    void set_text_alignment(const int32_t& horizontal, const int32_t& vertical) override;
    void set_cell_size(int32_t width, int32_t height) override;
    void set_editable(bool on);
    // The cell's text label (hides the item's text accessor on purpose: a
    // cell's text is its label's).
    label* get_label() const { return label_w_; }
    const std::string& get_text() const;
    // Horizontal offset in pixels of the icon and the content.
    void set_icon_offset(int32_t offset);
    // The icon shows the texture's data (shared, not copied).
    void set_icon(gl::texture& texture);
    void set_label_skin_type(int32_t type);

    icon* icon_ = nullptr;
    label* label_w_ = nullptr;
    cell_item_container* content_ = nullptr;
    int32_t indent_ = 0;
    bool icon_always_ = false;
};

// A cell the client fills with its own items.
class table_cell_custom : public table_cell_base
{
  public:
    table_cell_custom();
    int32_t get_type() const override;
    void set_cell_size(int32_t width, int32_t height) override;
};

// A row or column header: a text cell with a sort button in front of its
// title.
class table_header : public table_cell
{
  public:
    class sort_button : public button
    {
      public:
        sort_button();
        void on_mouse_enter(const vector2i& position) override;
        void on_mouse_leave() override;
    };

    explicit table_header(int32_t id);
    ~table_header() override;

    // Never narrower than the sort button, the title and 8 px.
    void set_width(int32_t width) override;
    // A left press on a sortable header sorts; the rest is the cell's.
    bool on_mouse(const mouse_event& state) override;
    void update_colors() override;
    // Shows the arrow of the sort state when the header is sortable.
    void update_sort_indicator();
    void set_sortable(bool on);
    // 0 none, 1 ascending, 2 descending.
    void set_sort_order(int32_t state);

    sort_button* sort_button_ = nullptr;
    std::function<void()> sort_action_;
    bool sortable_ = false;
    int32_t sort_state_ = 0;
};

// The font a header measures its title in.
font_description header_font();

} // namespace krel::kglui
