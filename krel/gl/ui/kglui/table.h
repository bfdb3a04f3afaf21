#pragma once

#include "krel/gl/ui/kglui/table_cell.h"
#include "krel/gl/ui/kglui/table_selection.h"
#include "krel/gl/ui/kglui/widget.h"

#include <functional>
#include <map>
#include <tuple>
#include <utility>

namespace krel::kglui
{

class line;

// A table part handed to a client by value. Releasing it tells the table
// when the part changed, so the next draw refreshes. Out-of-range requests
// get a throw-away object whose release does nothing.
template <typename T> class table_handle
{
  public:
    table_handle(T* object, std::function<void()> release) : object_(object), release_(std::move(release)) {}
    table_handle(table_handle&& other) noexcept
        : object_(other.object_), release_(std::exchange(other.release_, nullptr))
    {
    }
    table_handle(const table_handle&) = delete;
    table_handle& operator=(const table_handle&) = delete;
    table_handle& operator=(table_handle&&) = delete;
    ~table_handle()
    {
        if (release_)
            release_();
    }

    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    T* get() const { return object_; }

  private:
    T* object_;
    std::function<void()> release_;
};

// The toolkit's grid: a header row, a row-header column and a scrollable
// rows area of cells made by a client factory. Positions are (row, column);
// -1 in one component addresses a header.
class table : public container
{
  public:
    enum class event_origin : int32_t
    {
        cell = 0,
        row_header = 1,
        column_header = 2,
    };

    using cell_factory = std::function<table_cell_base*(const vector2i&)>;

    // One row of cells, with the zebra colours and the row highlight.
    class table_row : public widget
    {
      public:
        explicit table_row(int32_t index);
        void on_mouse_enter(const vector2i& position) override;
        void on_mouse_leave() override;
        void update_colors();

        int32_t index_;
        color base_color_{0, 0, 0, 1};
        bool row_highlight_ = false;
        bool row_selected_ = false;
    };

    table(const std::string& name, int32_t id);
    ~table() override;

    int32_t get_type() const override;
    bool accepts_drop(const drag_data& drag, const vector2i& position) override;
    void on_draw(const vector2i& position, double alpha) override;
    bool on_key(int32_t key, const int32_t& action) override;
    void on_drag_enter(const drag_data& drag, const vector2i& position) override;
    void on_drag_leave() override;
    void on_drop(const drag_data& drag, const vector2i& position) override;
    void layout() override;
    void draw_items(const vector2i& position, double alpha) override;
    // Forwards the end of an in-cell text edit as the table's event 7.
    virtual void on_label_event(event& e);

    // Accessors.
    table_handle<table_cell> get_cell(int32_t row, int32_t column);
    table_handle<table_cell_custom> get_custom_cell(int32_t row, int32_t column);
    table_handle<table_header> get_column_header(int32_t column);
    table_handle<table_header> get_row_header(int32_t row);
    table_handle<table_selection> get_selection();
    static table_handle<table_selection> get_selection(table* t);
    int32_t get_column_count() const;
    int32_t get_row_count() const;
    void set_cell_factory(const cell_factory& factory);
    // The widget of row r (null when out of range).
    table_row* get_row(int32_t row) const;
    // The cell widget at (row, column) of any kind (null when out of range).
    table_cell_base* get_cell_widget(int32_t row, int32_t column) const;
    // A plain holder for items a client shows with the cells: made on first
    // use, then kept for the table's life.
    widget* get_cell_container();

    // Size and shape.
    // Rows and columns. Wider parameters than the item's pixel resize on
    // purpose: a table resized as an item keeps its rows (item::set_size).
    void set_size(int64_t rows, int64_t columns);
    void set_row_count(int32_t rows);
    void set_column_count(int32_t columns);
    void insert_custom_row(int32_t index, int32_t height);
    void set_row_visible(int32_t row, bool visible);
    void set_column_visible(int32_t column, bool visible);
    void set_row_header_width(int32_t width);
    void set_cells_draggable(bool on) { cells_draggable_ = on; }
    // Both reach the headers at the next refresh.
    void set_resizable(bool on);
    void set_sortable(bool on);
    void set_row_reorder(bool on);
    void set_rows_draggable(bool on) { set_row_reorder(on); }
    // Tables keep no row filter: every row shows.
    void clear_filter();
    void begin_update_all();
    void end_update_all();
    void reset_sort_indicators();
    // Lays everything out; the next draw does it when dirty.
    void update();

    // Selection and events.
    void on_cell_event(const vector2i& position, event_origin origin, const event& e);
    void send_table_event(int32_t kind);
    event make_table_event(int32_t kind);

    // Drag and drop.
    void start_selection_drag();
    void move_selected_rows(int32_t drop_row);
    // One frame's scroll step while a row drag hovers near an edge.
    void auto_scroll();

    // Sizing and scrolling.
    void on_splitter_event(int32_t index, bool is_column, const event& e);
    void fit_to_content(int32_t index, bool is_column);
    void ensure_row_visible(int32_t row);

    int32_t row_header_width_ = 0;
    int32_t header_height_ = 0;
    table_selection selection_;
    cell_factory cell_factory_;
    widget* column_header_area_ = nullptr;
    widget* column_headers_ = nullptr;
    widget* column_splitters_ = nullptr;
    widget* row_header_area_ = nullptr;
    widget* row_headers_ = nullptr;
    widget* row_splitters_ = nullptr;
    widget* rows_ = nullptr;
    widget* cell_container_ = nullptr;
    bool dirty_ = true;
    bool cells_draggable_ = false;
    bool resizable_ = false;
    bool sortable_ = false;
    bool row_reorder_ = false;
    bool press_on_empty_selection_ = false;
    bool press_on_selected_ = false;
    int32_t drop_row_ = -1;

    using mouse_rule_key = std::tuple<int32_t, int32_t, bool, bool, int32_t>;
    using mouse_rule = std::function<void(table&, const vector2i&, event_origin, const event&)>;
    std::map<mouse_rule_key, mouse_rule> mouse_rules_;

  private:
    table_header* make_header(int32_t index, bool is_column);
    line* make_splitter(int32_t index, bool is_column);
    void sort_request(int32_t index, bool is_column);
    void build_mouse_rules();
    std::vector<vector2i> targets(const vector2i& position, event_origin origin) const;
    bool is_own_row_drag(const drag_data& drag) const;
    void mark_headers_modified();
    std::function<void()> dirty_release(bool* flag);
};

} // namespace krel::kglui
