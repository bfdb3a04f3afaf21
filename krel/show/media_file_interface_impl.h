#pragma once

#include "krel/show/show_controller_module_impl.h"

namespace krel::kglui
{
class item;
}

namespace krel::show
{

// The File Manager front end; its window exists once the widgets are built.
class media_file_interface : public show_controller_module
{
  public:
    int32_t get_type_id() const override { return module_media_file_interface; }
    kglui::item* get_window() const { return window_; }

  private:
    kglui::item* window_ = nullptr;
};

} // namespace krel::show
