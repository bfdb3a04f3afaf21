#include "krel/socket/network_adapter_combo.h"

#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/socket/network_adapter_manager.h"

namespace krel::socket
{

kglui::combo* fill_network_adapter_combo(uint32_t combo_id, bool force)
{
    auto* found =
        kglui::kglui_interface::instance()->find_item_by_id(int32_t(combo_id), kglui::item_type::combo);
    auto* choice = dynamic_cast<kglui::combo*>(found);
    if (choice == nullptr)
        return nullptr;
    auto* manager = network_adapter_manager::instance();
    if (choice->size() == manager->get_adapter_count() && !force)
        return choice;
    const std::string selected = choice->get_selected_name();
    choice->clear();
    for (const auto& record : manager->get_adapters())
        choice->add_entry({record.ip + " - " + record.name, record.network_id});
    if (!selected.empty())
        choice->select_by_name(selected);
    return choice;
}

} // namespace krel::socket
