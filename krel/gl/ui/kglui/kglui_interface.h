#pragma once

#include "krel/singleton.h"

#include <atomic>
#include <cstdint>

namespace krel::kglui
{

class item;

// The root of the user-interface toolkit. Until the toolkit's containers are
// built it holds no items, so every lookup answers null.
class kglui_interface : public singleton<kglui_interface>
{
  public:
    // The item with that id (and kind code, unless `kind` is negative), or null.
    item* find_item_by_id(int32_t id, int32_t kind = -1) const;

    // False while the whole user interface is hidden.
    bool get_global_show() const { return global_show_.load(); }
    void set_global_show(bool show) { global_show_.store(show); }

  private:
    std::atomic<bool> global_show_{true};
};

} // namespace krel::kglui
