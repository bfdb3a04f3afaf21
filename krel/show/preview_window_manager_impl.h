#pragma once

#include "krel/show/show_controller_module_impl.h"

#include <cstdint>
#include <vector>

namespace krel::show
{

// The preview windows as far as the show runtime reads them: preview i is
// the floating window with UI id (id base + 37 + i).
class preview_window_manager : public show_controller_module
{
  public:
    struct preview_record
    {
        int32_t kind = 0; // 1: shows the show's output
    };

    int32_t get_type_id() const override { return module_preview_window_manager; }

    std::vector<preview_record>& get_previews() { return previews_; }
    int32_t get_id_base() const { return id_base_; }
    void set_id_base(int32_t base) { id_base_ = base; }

  private:
    std::vector<preview_record> previews_;
    int32_t id_base_ = 0;
};

} // namespace krel::show
