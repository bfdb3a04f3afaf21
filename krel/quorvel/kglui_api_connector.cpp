#include "krel/quorvel/kglui_api_connector.h"

#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/quorvel/command_registry.h"

namespace krel::quorvel
{
namespace
{

constexpr int32_t query_event_type = 31;
constexpr int32_t text_event_type = 47;

} // namespace

kglui_api_connector::kglui_api_connector(command_registry& registry, module_server& server,
                                         query_function query, execute_function execute)
    : module_api_connector(registry, server), query_(std::move(query)), execute_(std::move(execute))
{
    if (!execute_)
        execute_ = [](const kglui::event& e) { kglui::kglui_interface::instance()->handle_event(e); };
}

void kglui_api_connector::enable()
{
    if (is_enabled())
        return;
    tokens_.push_back(registry_->query_signal.connect(
        [this](const command_info& info, const message_request& request, std::string& reply)
        {
            kglui::event e(query_event_type, info.event_id);
            if (info.converter)
                info.converter(e, request);
            if (query_ && query_(e))
                reply = e.s;
        }));
    tokens_.push_back(registry_->text_signal.connect(
        [this](const command_info& info, const message_request& request)
        {
            kglui::event e(text_event_type, info.event_id);
            e.s = request.payload;
            execute_(e);
        }));
    tokens_.push_back(registry_->event_signal.connect(
        [this](const command_info& info, const message_request& request)
        {
            kglui::event e;
            e.id = info.event_id;
            if (info.converter)
                info.converter(e, request);
            // A converter voids the event (no id) when the request names
            // nothing to do.
            if (e.id == kglui::invalid_id || e.id == -1)
                return;
            execute_(e);
        }));
}

} // namespace krel::quorvel
