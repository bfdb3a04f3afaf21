#include "krel/gl/ui/kglui/kglui_interface.h"

namespace krel::kglui
{

item* kglui_interface::find_item_by_id(int32_t id, int32_t kind) const
{
    return nullptr;
}

} // namespace krel::kglui
