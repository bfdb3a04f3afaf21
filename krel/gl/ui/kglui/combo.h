#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <cstdint>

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

    // Shown without a name; the text is the tooltip.
    combo(std::string tooltip, int32_t id);
    // Copies every member but the open pop-up: the copy starts closed.
    combo(const combo& other);
    ~combo() override;

    int32_t get_type() const override;
    // Its skin picture, the selected entry and the arrow.
    void on_draw(const vector2i& position, double alpha) override;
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
    list* drop_down_ = nullptr;
    label* search_label_ = nullptr;
    std::string search_text_;
    bool opens_upward_ = false;
    uint8_t flags_ = 0;
};

} // namespace krel::kglui
