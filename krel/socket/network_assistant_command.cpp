#include "krel/socket/network_assistant_command.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/socket/network_communication.h"
#include "krel/string_utils.h"
#include "krel/system/process_control.h"
#include "krel/system/registry.h"
#include "krel/system/restart.h"
#include "krel/system/system_info.h"
#include "krel/timing/date_time.h"

#include <limits>
#include <sstream>

namespace krel::socket
{

namespace
{

void log_at(int32_t level, const std::string& text)
{
    log_manager::instance()->add_message(text, level, "", timing::date_time(timing::date_time::now), "");
}

bool read_command(const std::string& text, int32_t& type, std::string& value, std::string* binary)
{
    std::istringstream in(text);
    std::string token;
    if (!(in >> token) || token != network_assistant_command::identifier)
        return false;
    bool has_type = false;
    std::string last = token;
    while (in >> token)
    {
        last = token;
        if (token != "<command>")
            continue;
        while (in >> token)
        {
            last = token;
            if (token == "</command>")
                break;
            if (token == "<type>")
            {
                // Written unsigned, read signed: 4294967295 reads as -1.
                long long number = 0;
                if (!(in >> number) || number < std::numeric_limits<int32_t>::min() ||
                    number > std::numeric_limits<uint32_t>::max())
                    return false;
                token.clear();
                in >> token;
                last = token;
                report_assertion(token == "</type>", "get_close_tag( \"type\" ) == token", __FILE__,
                                 __LINE__);
                type = int32_t(uint32_t(number));
                has_type = true;
            }
            else if (token == "<value>")
            {
                value = string_utils::read_until_close_tag(in, "</value>");
                last = "</value>";
            }
            else if (token == "<bin>")
            {
                long long length = 0;
                if (!(in >> length))
                    return false;
                in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
                const std::streamoff at = in.tellg();
                const long long remaining = at < 0 ? 0 : (long long)(text.size()) - (long long)(at);
                // The length is the sender's claim: it is checked against the
                // datagram before anything is reserved for it.
                if (length < 0 || length > remaining)
                {
                    log_at(log_level_error, "network_assistant_command : the binary part claims " +
                                                std::to_string(length) + " bytes where the command holds " +
                                                std::to_string(remaining) + "; the command is refused");
                    return false;
                }
                if (length > 0)
                {
                    std::string bytes(size_t(length), '\0');
                    in.read(bytes.data(), std::streamsize(length));
                    if (binary != nullptr)
                        *binary = std::move(bytes);
                }
                token.clear();
                in >> token;
                last = token;
                report_assertion(token == "</bin>", "get_close_tag( \"bin\" ) == token", __FILE__, __LINE__);
            }
        }
    }
    report_assertion(last == network_assistant_command::identifier, "token == identifier", __FILE__,
                     __LINE__);
    return has_type;
}

} // namespace

std::string network_assistant_command::write(int32_t type, const std::string& value,
                                             const std::string& binary)
{
    std::ostringstream out;
    out << identifier << "\n<command>\n<type>\n" << uint32_t(type) << "\n</type>\n";
    if (!value.empty())
        out << "<value>\n" << value << "\n</value>\n";
    if (!binary.empty())
        out << "<bin>\n" << binary.size() << "\n" << binary << "\n</bin>\n";
    out << "</command>\n" << identifier;
    return out.str();
}

bool network_assistant_command::read(const std::string& text, int32_t& type, std::string& value,
                                     std::string& binary)
{
    return read_command(text, type, value, &binary);
}

bool network_assistant_command::read_without_bin(const std::string& text, int32_t& type, std::string& value)
{
    return read_command(text, type, value, nullptr);
}

void process_network_assistant_messages(network_communication& communication,
                                        const std::function<void(int32_t event_id)>& execute_event)
{
    for (const auto& text : communication.get_network_assistant_messages())
    {
        int32_t type = -1;
        std::string value;
        if (!network_assistant_command::read_without_bin(text, type, value))
            continue;
        if (type == 7)
        {
            if (execute_event)
                execute_event(242); // save the project and quit
        }
        else if (type == 1)
            communication.send_network_assistant_message(network_assistant_command::write(
                2, string_utils::get_file_name(system::get_executable_path(), true), ""));
        else
            log_at(log_level_error, "Received invalid Network Assistant command : " + std::to_string(type));
    }
}

std::string network_communication::network_assistant_name()
{
    return "Qyx Network Assistant";
}

std::string network_communication::get_network_assistant_path()
{
    std::string folder;
    if (!system::enumerate_registry_values(system::get_product_registry_key(network_assistant_name()),
                                           "InstallDir", folder, system::hklm))
        return {};
    if (!folder.empty())
    {
        while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        folder += "/";
    }
    return folder + network_assistant_name();
}

bool network_communication::start_network_assistant()
{
    const std::string name = network_assistant_name();
    for (const int32_t id : system::list_processes())
        if (system::get_process_name(id) == name)
        {
            log_at(log_level_info, name + " is already running");
            return true;
        }
    const std::string path = get_network_assistant_path();
    if (path.empty())
        return false;
    system::process_launch launch;
    launch.command = {path};
    return system::launch_process(launch);
}

} // namespace krel::socket
