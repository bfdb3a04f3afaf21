#pragma once

#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/list.h"

namespace krel::kglui
{

// The list of a combo's open pop-up: the row under the pointer follows a
// held button and is chosen on the release; letters and digits go to the
// search field, Escape closes, Up and Down browse.
class combo::combo_drop_down : public list
{
  public:
    combo_drop_down();
    ~combo_drop_down() override;

    bool on_key(int32_t key, const int32_t& action) override;
    bool on_mouse(const mouse_event& state) override;
    void on_focus_in(item* focused) override;

    bool tracking_ = false;

  private:
    // The drop-down's own events carry only `et` and `i`.
    void send_drop_down_event(int32_t kind, int32_t value);
};

} // namespace krel::kglui
