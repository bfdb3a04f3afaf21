#include "krel/quorvel/module_server.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace krel::quorvel
{
namespace
{

const char* log_module = "QUORVEL_MODULE";
const char* registration_command = "on_registered_quorvel_modules_changed";

void report_bad_member(const std::string& key, const std::string& error)
{
    report_assertion(false, "false", "krel/quorvel/module_server", 0,
                     "Exception caught while getting value for key '" + key + "' " + error);
}

} // namespace

std::string module_server::log_entry::to_string() const
{
    return time.to_string() + " - " + label + " - " + text;
}

module_server::module_server(int port, clock_function clock)
    : tcp_server(port, deferred_start_t{}), clock_(std::move(clock)), view_(connectors_, *this)
{
    set_line_delimiter(delimiter);
    set_max_message_length(max_message_bytes);
    set_max_peers(default_max_peers, max_connections_per_address);
    set_max_received_messages(int(max_messages_per_frame));
    set_message_timeout(authentication_window_ms);
    set_idle_connection_eviction(true);
    set_max_buffered_bytes(size_t(64) << 20);
    set_admission(admission_);
    // The thread starts once this object is whole: it calls back into it.
    start_tcp_server();
}

void module_server::set_allowed_clients(const std::vector<std::string>& entries)
{
    admission_->set_allowed_clients(channel, entries);
}

void module_server::set_admission(std::shared_ptr<socket::admission_service> admission)
{
    if (!admission)
        return;
    admission_ = std::move(admission);
    set_admission_window([admission = admission_](const std::string& address)
                         { return admission->is_allowed_client(channel, address); },
                         authentication_window_ms, unauthenticated_max_message);
}

module_server::~module_server()
{
    // The connectors' handlers refer to the registry: gone first.
    connectors_.clear();
    stop_tcp_server();
}

int64_t module_server::now_ms() const
{
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void module_server::update()
{
    process_messages();
    view_.refresh();
}

void module_server::process_messages()
{
    admission_->forget_closed_connections(channel, get_connections());
    for (const socket::received_message& message : take_messages(max_messages_per_frame))
    {
        const auto reply = [this, id = message.connection](const std::string& text) { send_to_connection(text, id); };
        // Cues and panels are driven only by the hosts this server trusts.
        if (admission_->handle_authentication(channel, key_credential, message.text, message.connection,
                                              message.address, reply))
        {
            if (admission_->is_client_admitted(channel, message.connection, message.address))
                admit_connection(message.connection);
            continue;
        }
        if (!admission_->admit_client(channel, message.connection, message.address))
            continue;
        handle_message(message.text);
    }
    remove_old_log_entries();
}

void module_server::send_to_admitted(const std::string& text)
{
    // Only the connections admitted (configured or authenticated) hear it.
    for (const uint64_t id : get_connections())
        if (is_connection_admitted(id))
            send_to_connection(text, id);
}

bool module_server::nesting_within(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (in_string)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        }
        else if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

void module_server::handle_message(const std::string& text)
{
    message_request request;
    try
    {
        if (!nesting_within(text, max_json_depth))
            throw std::runtime_error("nesting deeper than " + std::to_string(max_json_depth) + " levels");
        const nlohmann::json json = nlohmann::json::parse(text, nullptr, true, false);
        request.from_json(json);
    }
    catch (const std::exception& e)
    {
        log_stream::error(log_module) << "Server Json : " << e.what();
    }
    if (logging_)
        add_log_entry(request.get_description(), "Received");

    if (request.command == registration_command)
    {
        update_registered_modules(request.payload);
        return;
    }
    std::string reply;
    if (!registry_.dispatch(request, reply) || reply.empty())
        return;
    request.payload = reply;
    const std::string answer = request.to_text();
    if (logging_)
        add_log_entry(answer, "Sent");
    send_to_admitted(answer);
}

void module_server::update_registered_modules(const std::string& payload)
{
    nlohmann::json json;
    try
    {
        if (!nesting_within(payload, max_json_depth))
            throw std::runtime_error("nesting deeper than " + std::to_string(max_json_depth) + " levels");
        json = nlohmann::json::parse(payload, nullptr, true, false);
    }
    catch (const std::exception& e)
    {
        // An unreadable registration keeps what the modules registered before.
        log_stream::error(log_module) << "Server Json : " << e.what();
        return;
    }
    std::set<std::string> modules;
    const auto found = json.is_object() ? json.find("modules") : json.end();
    if (!json.is_object())
        report_bad_member("modules", "the payload is not a JSON object");
    else if (found != json.end())
    {
        if (!found->is_array())
            report_bad_member("modules", "is not an array");
        else
            for (const auto& name : *found)
            {
                if (!name.is_string())
                {
                    report_bad_member("modules", "holds an element that is not a string");
                    modules.clear();
                    break;
                }
                modules.insert(name.get<std::string>());
            }
    }
    registered_modules_ = std::move(modules);
}

void module_server::send(const std::string& text)
{
    if (logging_)
        add_log_entry(text, "Sent");
    send_to_admitted(text);
}

void module_server::add_log_entry(const std::string& text, const std::string& label)
{
    if (!logging_)
        return;
    if (log_entries_.size() >= max_log_entries)
        log_entries_.erase(log_entries_.begin(),
                           log_entries_.begin() + (log_entries_.size() - max_log_entries + 1));
    log_entries_.push_back({timing::date_time(timing::date_time::now), now_ms(), text, label});
}

void module_server::remove_old_log_entries()
{
    const int64_t now = now_ms();
    std::erase_if(log_entries_,
                  [&](const log_entry& entry) { return now - entry.time_ms > log_lifetime_ms; });
}

bool module_server::is_module_registered(const std::string& name) const
{
    return get_client_count() > 0 && registered_modules_.count(name) != 0;
}

module_api_connector& module_server::add_connector(std::unique_ptr<module_api_connector> connector)
{
    const std::string name = connector->get_name();
    auto& slot = connectors_[name];
    slot = std::move(connector);
    return *slot;
}

module_api_connector* module_server::find_connector(const std::string& name) const
{
    const auto found = connectors_.find(name);
    return found == connectors_.end() ? nullptr : found->second.get();
}

std::vector<std::string> module_server::get_connector_names() const
{
    std::vector<std::string> names;
    for (const auto& [name, connector] : connectors_)
        if (name != "kglui")
            names.push_back(name);
    return names;
}

} // namespace krel::quorvel
