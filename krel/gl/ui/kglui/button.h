#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <memory>

namespace krel::gl
{
class texture_rectangle;
}

namespace krel::kglui
{

// The push button: one event (et 0) per click, or a confirmation box first.
class button : public item
{
  public:
    button(std::string name, int32_t id);
    button(const button& other);
    ~button() override;

    int32_t get_type() const override;
    // "<button>"; an older block holding only the item is read too.
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Its skin picture and its text.
    void on_draw(const vector2i& position, double alpha) override;
    // Types 1, 15 and 46 draw their own face and keep any size; other types
    // take the size of their skin texture.
    void set_skin_type(const int32_t& type);
    // A left release inside (edges included) after a left press clicks;
    // leaving before the release cancels, coming back re-arms.
    bool on_mouse(const mouse_event& state) override;
    // Sends the click event, or asks the "Confirmation Box" first.
    virtual void click(const mouse_event& state);

    bool action_on_mouse_down_ = false;
    bool pressed_ = false;
    bool send_event_on_button_hold_ = false;
    vector2i last_mouse_position_{0, 0};
    std::shared_ptr<gl::texture_rectangle> texture_;
};

// The expand and collapse arrow in front of a list row.
class sub_list_button : public button
{
  public:
    sub_list_button(std::string name, int32_t id);
    ~sub_list_button() override;

    // Sends type 2, et 0 with the row index as id and the collapsed state.
    void click(const mouse_event& state) override;
    // An outlined arrow around the centre, pointing right while collapsed.
    void on_draw(const vector2i& position, double alpha) override;

    int32_t row_index_ = -1;
    bool collapsed_ = false;
};

} // namespace krel::kglui
