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
    // A plate in the selection colour when selected, then the text at 4 px.
    void on_draw(const vector2i& position, double alpha) override;
    // A click never changes the value: the list's selection does.
    bool flip() override;
    // "<list_item>" around the toggle's block and the custom id.
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // A left press selects the row in its list (which sends the selection).
    bool on_mouse(const mouse_event& state) override;
    // Both carry the row index as id and the custom id as c_id.
    void send_value_event() override;
    void send_rename_event() override;

    void set_icon(bool show, const int32_t& skin_type);
    color get_background_color() const;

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
