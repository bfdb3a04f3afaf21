#pragma once

#include <cstdint>

namespace krel::kglui
{
class combo;
}

namespace krel::socket
{

// The adapter choice with the UI id: refilled with "ip - name" entries whose
// ids are the network ids when its size differs from the adapter count or
// when forced, keeping the selected entry by name. Null when the user
// interface has no combo with that id.
kglui::combo* fill_network_adapter_combo(uint32_t combo_id, bool force);

} // namespace krel::socket
