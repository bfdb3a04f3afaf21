#include "krel/quorvel/registered_modules_view.h"

#include "krel/quorvel/module_api_connector.h"
#include "krel/quorvel/module_server.h"

namespace krel::quorvel
{

void registered_modules_view::build(int32_t base_id)
{
    base_id_ = base_id;
}

void registered_modules_view::refresh()
{
    // The panel's widgets are not built yet: nothing to show.
}

bool registered_modules_view::handle_event(const kglui::event& e)
{
    if (base_id_ < 0 || e.id < base_id_ || e.id >= base_id_ + id_range)
        return false;
    const int32_t offset = e.id - base_id_;
    if (offset == enable_offset)
    {
        const auto found = connectors_.find(e.s_id);
        if (found != connectors_.end() && found->second)
        {
            if (e.b)
                found->second->enable();
            else
                found->second->disable();
        }
        return true;
    }
    if (offset == logs_menu_offset)
    {
        server_.set_logging(e.b);
        return true;
    }
    if (offset == disable_all_offset)
    {
        if (module_api_connector* kglui = server_.find_connector("kglui"))
        {
            if (e.b)
                kglui->disable();
            else
                kglui->enable();
        }
        return true;
    }
    return false;
}

bool registered_modules_view::is_in_front() const
{
    return false;
}

void registered_modules_view::set_visible(bool) {}

} // namespace krel::quorvel
