#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <cstdint>
#include <memory>

namespace krel::gl
{
struct gl_vertex_v2f;
template <typename T> class gl_vertex_array;
} // namespace krel::gl

namespace krel::kglui
{

class label;
class list;
class pop_up_widget;

// The drop-down choice among entries of a name and an id.
class combo : public item
{
  public:
    struct entry
    {
        std::string name;
        int32_t id = 0;
    };
    // The list of the open pop-up (combo_drop_down.h).
    class combo_drop_down;

    // Shown without a name; the text is the tooltip.
    combo(std::string tooltip, int32_t id);
    // Copies every member but the open pop-up: the copy starts closed.
    combo(const combo& other);
    ~combo() override;

    int32_t get_type() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    void init_gl();
    // The frame and background quads (outer, then inset by one pixel).
    void update_geometry(const vector2i& position);
    // The frame, the background, the arrow and the selected entry's name.
    void on_draw(const vector2i& position, double alpha) override;
    // Up and Down step the selection (or browse the open drop-down).
    bool on_key(int32_t key, const int32_t& action) override;
    // A left press opens or closes the pop-up; the wheel steps with `<ase>`.
    bool on_mouse(const mouse_event& state) override;
    // A selection event (13) for the combo's id selects the entry at `ad`.
    void apply_event(const event& e) override;
    // The open drop-down list, or null.
    virtual list* get_drop_down() const;
    // Sends the selected entry (et 13) when the selection changed.
    virtual void send_selection_event();

    void add_entry(const entry& value);
    void remove_entry(int32_t index);
    // Removes every entry; the selection becomes -1 (the shown text stays).
    void clear();
    int32_t size() const { return int32_t(entries_.size()); }
    const entry* get_entry(int32_t index) const;
    const entry* find_entry(int32_t id) const;
    // -1 when the selection names no entry.
    int32_t get_selected_index() const;
    int32_t get_selected_id() const;
    std::string get_selected_name() const;
    // Sends no event.
    void set_selected_index(int32_t index);
    bool select_by_id(int32_t id);
    bool select_by_name(const std::string& name);
    bool select_by_id_and_name(int32_t id, const std::string& name);
    void step_selection(bool forward);

    // The pop-up: a search field over (or under) the list of entries.
    void open_drop_down();
    void close_drop_down();
    // Keeps the open pop-up on the combo (above it when it opens upward).
    void place_pop_up();
    // Lists the entries whose names hold the text, ignoring ASCII case.
    void filter(const std::string& text);
    void clear_search();
    void add_drop_down_row(const entry& value);
    // The entry a row of the filtered drop-down names (same name and id).
    int32_t filtered_to_entry_index(int32_t row) const;
    void on_drop_down_event(event& e);
    void on_search_event(event& e);

    // Flag bits.
    static constexpr uint8_t search_only = 1;
    static constexpr uint8_t keep_text = 2;
    static constexpr uint8_t keep_search_text = 4;

    std::vector<entry> entries_;
    std::vector<entry> filtered_entries_;
    int32_t selected_index_ = -1;
    int32_t highlighted_index_ = -1;
    int32_t previous_index_ = -1;
    int32_t index_at_open_ = -1;
    int32_t drop_down_height_ = 320;
    // Skin type of the arrow at the right end (the item's own is 3).
    int32_t arrow_skin_type_ = 74;
    pop_up_widget* pop_up_ = nullptr;
    combo_drop_down* drop_down_ = nullptr;
    std::unique_ptr<gl::gl_vertex_array<gl::gl_vertex_v2f>> vertices_;
    label* search_label_ = nullptr;
    std::string search_text_;
    bool opens_upward_ = false;
    uint8_t flags_ = 0;

  private:
    // Deletes the pop-up with its list and search field, its handlers first.
    void delete_pop_up();
    // A key the drop-down hands back for the search field goes round once.
    bool refeeding_key_ = false;
};

} // namespace krel::kglui
