#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::kglui
{

// The small on/off box with its text beside it.
class check_box : public item
{
  public:
    check_box(const std::string& name, int32_t id, bool value);
    ~check_box() override;

    int32_t get_type() const override;
    // Its skin picture and its text.
    void on_draw(const vector2i& position, double alpha) override;
    void apply_event(const event& e) override;
    virtual void send_value_event();

    bool value_;
};

} // namespace krel::kglui
