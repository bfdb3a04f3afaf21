#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <functional>

namespace krel::kglui
{

// An item drawn and driven by callbacks of the code that makes it.
class custom_item : public item
{
  public:
    using draw_callback = std::function<void(const vector2i& position, float alpha, custom_item&)>;
    using mouse_callback = std::function<bool(const mouse_event&, custom_item&)>;
    using enter_callback = std::function<void(const vector2i& position, custom_item&)>;
    using leave_callback = std::function<void()>;

    custom_item(std::string name, int32_t id);
    ~custom_item() override;

    int32_t get_type() const override;
    void on_draw(const vector2i& position, double alpha) override;
    // False without a mouse callback.
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    void set_enter_callback(const enter_callback& callback) { enter_callback_ = callback; }
    void set_leave_callback(const leave_callback& callback) { leave_callback_ = callback; }

    draw_callback draw_callback_;
    mouse_callback mouse_callback_;
    enter_callback enter_callback_;
    leave_callback leave_callback_;
};

} // namespace krel::kglui
