#include "krel/network_log_manager.h"

#include "krel/log_manager_impl.h"
#include "krel/socket/mesh_network.h"

namespace krel
{

network_log_manager::network_log_manager() : network_(std::make_unique<socket::mesh_network>(port))
{
    changed_token_ = network_->changed_.connect([this] { start_when_configured(); });
}

network_log_manager::~network_log_manager()
{
    changed_token_.reset();
    network_.reset();
}

void network_log_manager::start()
{
    wanted_ = true;
    start_when_configured();
}

void network_log_manager::start_when_configured()
{
    // Without a host table there is no one to talk to: no socket is opened
    // until the network communication has named the servers.
    if (wanted_ && !network_->is_running() && !network_->get_host_names().empty())
        network_->start();
}

void network_log_manager::stop()
{
    wanted_ = false;
    network_->stop();
}

bool network_log_manager::is_running() const { return network_->is_running(); }

void network_log_manager::send(const log_message& record) {}

} // namespace krel
