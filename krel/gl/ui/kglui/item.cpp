#include "krel/gl/ui/kglui/item.h"

#include "krel/gl/ui/kglui/kglui_interface.h"

namespace krel::kglui
{

bool item::is_visible_in_tree() const
{
    for (const item* it = this; it != nullptr; it = it->parent_)
        if (!it->visible_)
            return false;
    return kglui_interface::instance()->get_global_show();
}

} // namespace krel::kglui
