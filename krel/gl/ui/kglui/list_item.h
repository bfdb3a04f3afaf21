#pragma once

#include "krel/gl/ui/kglui/toggle.h"

namespace krel::kglui
{

// The item of one list row: a toggle whose value is whether the row is
// selected, with its row index, the caller's custom id and its tree depth.
class list_item : public toggle
{
  public:
    list_item(const std::string& name, int32_t custom_id);
    ~list_item() override;

    int32_t get_type() const override;
    // A click never changes the value: the list's selection does.
    bool flip() override;
    // "<list_item>" around the toggle's block and the custom id.
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Only the side icon is the item's: a press and release on it sends
    // et 0 with the row; a double-click elsewhere opens the editor. The list
    // does the selection.
    bool on_mouse(const mouse_event& state) override;
    // Skin types 46, 57 and 123 (inset one pixel): a body in the row colour
    // and a white overlay while hovered, pressed or dragged over; 113 draws
    // the check-box picture.
    bool update_own_geometry(const vector2i& position, double alpha) override;
    bool draw_own_body(const vector2i& position, double alpha) override;
    // Both carry the row index as id and the custom id as c_id.
    void send_value_event() override;
    void send_rename_event() override;

    void set_icon(bool show, const int32_t& skin_type);
    // The selection colour when selected, else dark and lighter shades by row.
    color get_background_color() const;
    // The background with automatic colouring, else the second or first colour.
    color get_body_color() const;

    int32_t sub_text_skin_type_ = 46;
    std::vector<std::string> sub_texts_;
    int32_t row_index_ = -1;
    int32_t custom_id_;
    int32_t depth_ = 0;
    bool collapsed_ = true;
    bool has_sub_items_ = false;
    bool draggable_ = true;
};

} // namespace krel::kglui
