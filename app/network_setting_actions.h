#pragma once

namespace krel
{
class orvane_model;

// The actions behind the network settings panel (ports, adapter, offline,
// peer-to-peer reset) and the network group dialog (the servers of a group,
// its ports, the discovery request and the removal of a server).
void connect_network_setting_actions(orvane_model& model);
// The network settings panel shows the ports in force (fields 319 to 321)
// and this server's name and address (texts 324 and 325).
void fill_network_panel(orvane_model& model);

} // namespace krel
