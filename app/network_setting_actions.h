#pragma once

namespace krel
{
class orvane_model;

// The actions behind the network settings panel (ports, adapter, offline,
// peer-to-peer reset) and the network group dialog (the servers of a group,
// its ports, the discovery request and the removal of a server).
void connect_network_setting_actions(orvane_model& model);

} // namespace krel
