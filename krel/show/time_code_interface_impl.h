#pragma once

#include "krel/show/show_controller_module_impl.h"

#include <cstdint>

namespace krel::show
{

// The time-code module as far as the show runtime holds it: whether this
// server follows time code and which source is selected.
class time_code_interface : public show_controller_module
{
  public:
    int32_t get_type_id() const override { return module_time_code_interface; }

    bool is_active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    int32_t get_selected_id() const { return selected_id_; }
    void set_selected_id(int32_t id) { selected_id_ = id; }

  private:
    int32_t base_id_ = -999999999;
    int32_t selected_id_ = -1;
    bool active_ = false;
};

} // namespace krel::show
